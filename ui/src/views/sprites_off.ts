// Sprites off (Q): the picture view shows the bitmap of a picture that mixes a bitmap with sprites
// alone. The report's bitmap text serves where it has one digit a pixel; otherwise the back end's
// `bitmap_only` is asked once per picture and its bytes are used when they come for that picture.

import { callBackend } from '../store/call';
import { requestChain } from '../store/chain';
import { documentStore, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import { redraw } from './overlay';

// Whether the current format has sprites to turn off (the catalogue's families with sprites over
// or behind a bitmap).
export function spritesOffOffered(): boolean {
  const s = documentStore.getState();
  const format = s.doc?.settings.format;
  const family = format ? documentStore.formatInfo(format)?.family : undefined;
  return family === 'bitmap_sprites' || family === 'fli_sprites';
}

export function toggleSprites(): void {
  const hidden = !toolStore.getState().spritesHidden;
  toolStore.setOptions({ spritesHidden: hidden });
  showToast(hidden ? 'Sprites off: the bitmap alone (Q shows them again).' : 'Sprites on.');
}

// The report's bitmap text as colour indexes, or null when it hasn't one digit a pixel.
export function bitmapFromText(text: unknown, w: number, h: number): Uint8Array | null {
  if (typeof text !== 'string' || text.length !== w * h) return null;
  const out = new Uint8Array(w * h);
  for (let i = 0; i < out.length; i++) {
    const v = parseInt(text[i], 16);
    if (Number.isNaN(v)) return null;
    out[i] = v & 15;
  }
  return out;
}

// The bitmap of one picture: worked out or asked for once, kept while that picture is shown.
interface Kept {
  pic: Picture;
  bytes: Uint8Array | null;
}
let kept: Kept | null = null;

export type BitmapAsk = (pic: Picture) => Promise<{ w: number; h: number; bytes: Uint8Array }>;

const askBackend: BitmapAsk = async () => {
  const { json, bytes } = await requestChain.run(() => callBackend('bitmap_only'));
  return { w: json.w, h: json.h, bytes };
};

export function bitmapOnly(pic: Picture, ask: BitmapAsk = askBackend): Uint8Array | null {
  if (kept?.pic === pic) return kept.bytes;
  const fromText = bitmapFromText(pic.report?.bitmap, pic.w, pic.h);
  const entry: Kept = { pic, bytes: fromText };
  kept = entry;
  if (fromText || !spritesOffOffered()) return fromText;
  ask(pic).then(
    ({ w, h, bytes }) => {
      // Bytes of another size, or for a picture no longer shown, are dropped: the full picture stays.
      if (kept !== entry || documentStore.getState().pic !== pic || w !== pic.w || h !== pic.h || bytes.length !== w * h) return;
      entry.bytes = bytes.slice();
      redraw();
    },
    () => undefined,
  );
  return null;
}
