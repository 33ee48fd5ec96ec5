// How the Characters panel's edits land: merging near-duplicates and redrawing a character become
// hand edits committed locally on the character pictures, and the charset commands on the logo
// (its pixels shown until the answer comes); then the message. Apart from the panel, which only
// draws and hands the edits over.

import { pickCharacter, type PictureCharset } from '../paint/char_picks';
import { editsToPixels, glyphKey, mergeColours, sameGlyphAfterEdit, toEditValues, type CharEdit, type CharPick } from '../paint/charset_model';
import { commitLocal } from '../paint/paint_stroke';
import { documentStore, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { setPreview } from '../views/overlay';
import { mergedText, mergeLabel, sameAsText, targetName, type Counts } from './characters_texts';

// A logo command: its pixels shown until the answer; the pixels it changed, or null when refused
// or it changed nothing.
async function logoCommand(preview: Map<number, number>, send: () => Promise<boolean>): Promise<number | null> {
  setPreview(preview);
  try {
    const ok = await send();
    const pixels = documentStore.getState().doc?.pixels ?? 0;
    return ok && pixels > 0 ? pixels : null;
  } finally {
    setPreview(null);
  }
}

// The edits as the picture's hand edits, or the logo's command; how many pixels changed, or null
// when nothing landed.
async function commitEdits(
  pic: Picture,
  cs: PictureCharset,
  logo: boolean,
  edits: CharEdit[],
  label: string,
  command: () => Promise<boolean>,
): Promise<number | null> {
  if (logo) return logoCommand(editsToPixels(cs.model, pic.w, edits, pic.shown), command);
  const changes = toEditValues(pic.base, editsToPixels(cs.model, pic.w, edits, pic.shown), true);
  const done = commitLocal(pic, changes, label);
  if (done === null) return null;
  await done;
  return changes.size;
}

// The cells of the characters `from` take the pattern of character `into`.
export async function mergeCharacters(pic: Picture, cs: PictureCharset, counts: Counts, from: number[], into: number): Promise<void> {
  const m = cs.model;
  const t = m.chars[into];
  const sources = from.filter((f) => f !== into);
  if (sources.length === 0) return;
  const perChar = m.model?.perChar === true;
  const colours = mergeColours(m, into, sources);
  const edits: CharEdit[] = sources.map((f, k) => ({ index: f, bytes: t.bytes, colors: perChar ? colours[k] : undefined }));
  const cells = sources.reduce((s, f) => s + m.chars[f].cells.length, 0);
  const pixels = await commitEdits(pic, cs, counts.logo, edits, mergeLabel(sources.length), () =>
    documentStore.apply('charset_merge', { from: sources.map((f) => Array.from(m.chars[f].bytes)), into: Array.from(t.bytes) }),
  );
  if (pixels === null) return;
  const before = sources.filter((f) => f < into).length;
  const target = targetName(t.fixed, counts.reserved + into - before, counts.max, 'its near-duplicate');
  showToast(mergedText(sources.length, target, cells, pixels, counts.total, counts.limit));
}

// Character `index` drawn as `bytes` in the editor; the pick follows the new pattern, and goes back
// to `picked` when nothing landed.
export async function redrawCharacter(pic: Picture, cs: PictureCharset, counts: Counts, index: number, bytes: Uint8Array, picked: CharPick | null): Promise<void> {
  const m = cs.model;
  const ch = m.chars[index];
  if (glyphKey(bytes) === glyphKey(ch.bytes)) return;
  const same = sameGlyphAfterEdit(m, index, bytes);
  const suffix = ch.key.length > 16 && !/^0+$/.test(glyphKey(bytes)) ? ch.key.slice(16) : '';
  pickCharacter({ key: glyphKey(bytes) + suffix, cell: ch.cells[0] ?? -1 });
  const pixels = await commitEdits(pic, cs, counts.logo, [{ index, bytes }], 'Edit character', () =>
    documentStore.apply('charset_set', { pairs: [[Array.from(ch.bytes), Array.from(bytes)]], label: 'Edit character' }),
  );
  if (pixels === null) {
    pickCharacter(picked);
    return;
  }
  if (same >= 0) {
    const o = m.chars[same];
    showToast(sameAsText(targetName(o.fixed, counts.reserved + same - (index < same ? 1 : 0), counts.max, 'another character')));
  }
}
