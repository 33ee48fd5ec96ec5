// The selection kept by name in the document (save, update, load with a combination, rename,
// delete), the pixels where the source is see-through, and growing or shrinking the selection.
// Selection changes are no history steps; saving, renaming and deleting are document calls.

import { askConfirm, askText } from '../dialogs/ask';
import { requestChain } from '../store/chain';
import { callBackend } from '../store/call';
import { documentStore, type Picture } from '../store/document';
import { findNamed, namesEqual, storedSelectionName } from '../store/given_names';
import { writeLocal } from '../store/local';
import { createStore } from 'zustand/vanilla';
import { showToast } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import { eachShown, placeFloat } from '../tools/floating';
import { combineSelection, currentFloat, currentMask, selectFirst, selectionMode, type SelectionMode } from '../tools/selection';
import { selectionTools } from '../tools/registry';
import { savedSelectionOps } from '../panels/SelectionsPanel';
import type { SelectionEditRow } from '../views/view_extensions';
import { anySelected, morphMask, morphNote, morphOptionsKey, type MorphOptions } from './grow_shrink';
import { defaultSelectionName, loadTooltip, savedSizeNote, transparentWhy } from './selection_texts';

const pic = (): Picture | null => documentStore.getState().pic;
const saved = (): readonly { name: string }[] => documentStore.getState().doc?.selections ?? [];
const warn = (text: string) => void showToast(text, { kind: 'warn' });
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

// The mask to save: the selection mask when it fits, plus the floating piece's shown pixels;
// null when nothing is set.
export function maskToSave(p: Picture): Uint8Array<ArrayBuffer> | null {
  const out = new Uint8Array(p.w * p.h);
  const mask = currentMask(p);
  if (mask) for (let i = 0; i < out.length; i++) out[i] = mask[i] !== 0 ? 1 : 0;
  const f = currentFloat();
  if (f) eachShown(f, p.w, p.h, (i) => void (out[i] = 1));
  return anySelected(out) ? out : null;
}

async function store(name: string, said: string): Promise<boolean> {
  const p = pic();
  const body = p ? maskToSave(p) : null;
  if (!p || !body) {
    warn(selectFirst);
    return false;
  }
  const ok = await documentStore.apply('save_selection', { name, w: p.w, h: p.h, px: [p.px[0], p.px[1]] }, body);
  if (ok) documentStore.say(`${said} ${storedSelectionName(name)}.`);
  return ok;
}

// Save selection…: asks for a name (again while a taken one isn't to be replaced).
export async function saveSelection(): Promise<void> {
  const p = pic();
  if (!p || !maskToSave(p)) return warn(selectFirst);
  let typed = defaultSelectionName(saved());
  for (;;) {
    const name = await askText(
      'Save selection',
      'A name to load it by later (Select ▸ Load selection, or the Selections panel).',
      'Save',
      typed,
      'Selection name',
    );
    if (name === null) return;
    const taken = findNamed(saved(), storedSelectionName(name));
    if (
      taken &&
      !(await askConfirm(
        'Replace the selection?',
        `There's already a selection called ${taken.name}. Replace it with the current selection?`,
        'Replace',
      ))
    ) {
      typed = name;
      continue;
    }
    await store(name, 'Saved the selection');
    return;
  }
}

export async function updateSelection(name: string): Promise<void> {
  await store(name, 'Updated the selection');
}

// The fitted mask combined with the selection; nothing when the picture changed size meanwhile.
export async function loadSelection(name: string, mode: SelectionMode): Promise<void> {
  if (!pic()) return;
  if (currentFloat()) await placeFloat();
  const p = pic();
  if (!p) return;
  try {
    const { bytes } = await requestChain.run(() => callBackend('load_selection', { name, w: p.w, h: p.h, px: [p.px[0], p.px[1]] }));
    combineArrived(bytes, `Nothing of ${name} is inside this picture.`, mode);
  } catch (e) {
    documentStore.say(errorText(e), 'error');
  }
}

// A mask that arrived for the picture as it is now: none set says so, else it joins the selection.
function combineArrived(bytes: Uint8Array, empty: string, mode: SelectionMode, count?: number): void {
  const now = pic();
  if (!now || bytes.length !== now.w * now.h) return;
  if (count === 0 || !anySelected(bytes)) return void showToast(empty);
  combineSelection(Uint8Array.from(bytes, (v) => (v !== 0 ? 1 : 0)), mode);
}

export async function renameSelection(name: string): Promise<void> {
  let text = `A new name for ${name}.`;
  let typed = name;
  for (;;) {
    const to = await askText('Rename selection', text, 'Rename', typed, 'Selection name');
    if (to === null || to === name) return;
    const other = saved().find((s) => namesEqual(s.name, storedSelectionName(to)) && !namesEqual(s.name, name));
    if (!other) {
      await documentStore.apply('rename_selection', { name, to });
      return;
    }
    text = `There's already a selection called ${other.name}. Another name for ${name}?`;
    typed = to;
  }
}

export async function deleteSelection(name: string): Promise<void> {
  await documentStore.apply('delete_selection', { name });
}

// The Shift and Alt of the last pointer press, for the actions that combine with the selection.
const lastPress = { shift: false, alt: false };

// Gives the Selections panel its operations and watches the pointer presses' keys; the returned
// function stops the watching.
export function installSavedSelections(target: Window): () => void {
  Object.assign(savedSelectionOps, {
    save: () => void saveSelection(),
    update: (name: string) => void updateSelection(name),
    load: (name: string, shift: boolean, alt: boolean) => void loadSelection(name, selectionMode(shift, alt, 'new')),
    rename: (name: string) => void renameSelection(name),
    remove: (name: string) => void deleteSelection(name),
    selecting: (tool: string) => selectionTools.includes(tool),
    loadTooltip,
    sizeNote: savedSizeNote,
  });
  const onDown = (e: PointerEvent) => {
    lastPress.shift = e.shiftKey;
    lastPress.alt = e.altKey;
  };
  target.addEventListener('pointerdown', onDown, { capture: true });
  return () => target.removeEventListener('pointerdown', onDown, { capture: true });
}

export const pressMode = (): SelectionMode => selectionMode(lastPress.shift, lastPress.alt, 'new');

export async function selectTransparent(mode: SelectionMode = pressMode()): Promise<void> {
  const why = transparentWhy(documentStore.getState().doc, pic() !== null);
  if (why) return void documentStore.say(why, 'error');
  if (currentFloat()) await placeFloat();
  try {
    const { json, bytes } = await requestChain.run(() => callBackend('transparent_mask'));
    const now = pic();
    if (!now || json.w !== now.w || json.h !== now.h) return;
    combineArrived(bytes, 'Nothing in this framing is transparent in the source.', mode, json.count);
  } catch (e) {
    documentStore.say(errorText(e), 'error');
  }
}

// The grow or shrink dialog, one at a time: opening it again shows the new direction.
export type MorphDirection = 'grow' | 'shrink';
export const morphDialog = createStore<{ direction: MorphDirection | null; id: number }>()(() => ({ direction: null, id: 0 }));

export function openMorphDialog(direction: MorphDirection): void {
  morphDialog.setState((s) => ({ direction, id: s.id + 1 }));
}

export const closeMorphDialog = () => morphDialog.setState({ direction: null });

// The grow or shrink dialog's button: the options kept, the piece placed, the mask replaced.
export async function applyMorph(grow: boolean, opts: MorphOptions): Promise<void> {
  writeLocal(morphOptionsKey, JSON.stringify(opts));
  if (currentFloat()) await placeFloat();
  const p = pic();
  const mask = p ? currentMask(p) : null;
  if (!p || !mask) return warn(selectFirst);
  const after = morphMask(mask, p.w, p.h, opts.n, grow, opts);
  toolStore.setSel({ mask: anySelected(after) ? after : null });
  const note = morphNote(mask, after, opts.n, grow);
  if (note) showToast(note);
}

// The Select menu's rows run these (the actions' table finds them under their ids).
export const savedSelectionEdits: readonly SelectionEditRow[] = [
  ['saveSel', saveSelection],
  ['selTransparent', () => selectTransparent()],
  ['selGrow', () => openMorphDialog('grow')],
  ['selShrink', () => openMorphDialog('shrink')],
];
