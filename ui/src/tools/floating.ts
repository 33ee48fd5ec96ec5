// The floating piece's life: lifted from the selection (the picture untouched until it lands),
// moved, placed or stamped through one paint stroke, put back, dropped; its own undo memory; what
// the views draw while it floats; and the rule that a change of the picture's size or format
// puts it back. The transform state of the piece lives here too, so that every road that ends a
// piece ends its transforms.

import { PaintStroke, storeContext, type CommitOutcome, type StrokeContext } from '../paint/paint_stroke';
import type { Piece } from '../paint/piece';
import { unclearedText } from '../paint/stroke_report';
import { documentStore, type Picture } from '../store/document';
import { currentToast, dismissToast, showToast, toastMark } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import {
  currentFloat,
  currentMask,
  leaveColour,
  seeThroughColour,
  selectFirst,
  selectionCellStep,
  selectionPiece,
  shiftMask,
  type FloatingPiece,
  type SelectionMask,
} from './selection';

export interface ShapeEffect {
  kind: 'outline' | 'shadow';
  where?: 'outside' | 'inside';
  conn?: 4 | 8;
  dx?: number;
  dy?: number;
  colour: number;
  clear: number | null;
}

// How the floating piece was made from the pixels it floated with.
export interface PieceTransform {
  src: Piece;
  w: number;
  h: number;
  angle: number;
  effects: ShapeEffect[];
  cx: number;
  cy: number;
  pix: Uint8Array;
  at: [number, number];
  body: [number, number, number, number];
  shift: readonly [number, number] | null;
  method: 'rotsprite' | 'nearest' | null;
  blocks: [number, number] | null;
}

export interface PieceUndoStep {
  label: string;
  before: FloatingPiece;
  state: PieceTransform;
  after: FloatingPiece;
}

export interface PieceRedoStep {
  step: PieceUndoStep;
  state: PieceTransform;
}

// The transform state of the current piece with its local undo and redo stacks; `dragging` while
// the Move tool drags a handle (turns take the quick search meanwhile).
export const transformSlot: { state: PieceTransform | null; undo: PieceUndoStep[]; redo: PieceRedoStep[]; dragging: boolean } = {
  state: null,
  undo: [],
  redo: [],
  dragging: false,
};

export function clearTransforms(stacksOnly = false): void {
  if (!stacksOnly) transformSlot.state = null;
  transformSlot.undo = [];
  transformSlot.redo = [];
}

export function copyTransform(t: PieceTransform): PieceTransform {
  return { ...t, effects: t.effects.map((e) => ({ ...e })), at: [...t.at], body: [...t.body] };
}

// A kept dither source of a pasted outside picture (see clip).
export const pasteSourceSlot: { clear(): void } = { clear: () => undefined };

const warn = (text: string) => void showToast(text, { kind: 'warn' });

// The messages that name the floating piece (a paste's notice, the pixels a lift left behind):
// they go with the piece, so that none outlives what it names.
const aboutPiece = new Set<number>();

export function floatNotice(text: string, since: number, kind: 'info' | 'warn' = 'info'): void {
  aboutPiece.add(showToast(text, { kind, join: since }).id);
}

function forgetFloatNotices(): void {
  const t = currentToast();
  if (t && !t.ask && aboutPiece.has(t.id)) dismissToast();
  aboutPiece.clear();
}

function picture(): Picture | null {
  return documentStore.getState().pic;
}

export function setFloat(f: FloatingPiece | null, mask?: SelectionMask | null): void {
  if (f === null && currentFloat() !== null) forgetFloatNotices();
  toolStore.setSel(mask === undefined ? { float: f } : { float: f, mask });
}

// Whether a stroke of the whole picture takes every pixel it is asked, so lifting needs no trial:
// the cells are not kept (no rule, or clashes allowed), or they are recoloured and one colour always
// fits a cell that shares nothing with others and has no pairs, sprite units or colour rules.
export function takesEveryPixel(context: Pick<StrokeContext, 'rule' | 'mode'>): boolean {
  const r = context.rule;
  if (!r || context.mode === 'allow') return true;
  return context.mode === 'recolor' && !r.fs && !r.ks && !r.legal && r.shared === 0 && r.limit >= 1;
}

function selectedPixels(mask: SelectionMask): Int32Array {
  let n = 0;
  for (let p = 0; p < mask.length; p++) if (mask[p] !== 0) n++;
  const out = new Int32Array(n);
  n = 0;
  for (let p = 0; p < mask.length; p++) if (mask[p] !== 0) out[n++] = p;
  return out;
}

// Lifts the selected pixels into a floating piece; the picture is painted only when it lands.
export function liftSelection(duplicate = false): boolean {
  const pic = picture();
  if (!pic) return false;
  if (currentFloat()) return true;
  const mask = currentMask(pic);
  if (!mask) {
    warn(selectFirst);
    return false;
  }
  // Nothing floats here, so the cut-out is the mask's.
  const b = selectionPiece(pic);
  if (!b) return false;
  const pix = b.pix;
  let from: Int32Array | null = null;
  if (!duplicate) {
    const context = storeContext(pic);
    if (takesEveryPixel(context)) from = selectedPixels(mask);
    else {
      // A trial stroke: what the cells let go of lifts, the rest stays in the picture.
      const trial = new PaintStroke(pic, { clip: false }, context);
      const leave = leaveColour();
      const taken: number[] = [];
      let refused = 0;
      for (let p = 0; p < mask.length; p++) {
        if (mask[p] === 0) continue;
        const x = p % pic.w;
        const y = Math.floor(p / pic.w);
        if (trial.set(x, y, leave)) taken.push(p);
        else {
          pix[(y - b.y) * b.w + x - b.x] = 255;
          refused++;
        }
      }
      from = Int32Array.from(taken);
      if (refused > 0) floatNotice(unclearedText(refused), toastMark(), 'warn');
    }
  }
  clearTransforms();
  forgetPutBack();
  setFloat({ w: b.w, h: b.h, pix, x: b.x, y: b.y, from, mask0: mask, label: duplicate ? 'Duplicate' : 'Move' }, null);
  return true;
}

// The piece's pixels that show: not transparent, not the see-through colour, inside the picture.
export function eachShown(f: FloatingPiece, w: number, h: number, visit: (p: number, colour: number) => void): void {
  const clear = seeThroughColour();
  for (let y = 0; y < f.h; y++) {
    const py = f.y + y;
    if (py < 0 || py >= h) continue;
    for (let x = 0; x < f.w; x++) {
      const px = f.x + x;
      const v = f.pix[y * f.w + x];
      if (px < 0 || px >= w || v === 255 || v === clear) continue;
      visit(py * w + px, v);
    }
  }
}

// Paints the piece into the picture as one history step; what its commit did (null: nothing
// floats). Stamping leaves it floating as a paste. `since`: the mark of the action that places it;
// `named`: that action is another (a paste), so what the placing says names its step.
export async function placeFloat(stamp = false, since = toastMark(), named = false): Promise<CommitOutcome | null> {
  const f = currentFloat();
  const pic = picture();
  if (!f || !pic) return null;
  const stroke = new PaintStroke(pic, { clip: false, whole: true });
  const leave = leaveColour();
  const placed = new Uint8Array(pic.w * pic.h);
  let any = false;
  eachShown(f, pic.w, pic.h, (p) => {
    placed[p] = 1;
    any = true;
  });
  // Only the origin the piece no longer covers is cleared: clearing a pixel the piece paints
  // anyway could let the leave colour take its cell's room, and a piece put down where it was
  // would not fit back.
  if (f.from) for (const p of f.from) if (placed[p] === 0) stroke.set(p % pic.w, Math.floor(p / pic.w), leave);
  eachShown(f, pic.w, pic.h, (p, c) => stroke.set(p % pic.w, Math.floor(p / pic.w), c));
  if (stamp) {
    clearTransforms(true);
    setFloat({ ...f, from: null, label: 'Paste' });
  } else {
    clearTransforms();
    pasteSourceSlot.clear();
    setFloat(null, null);
  }
  const label = stamp ? 'Stamp' : f.label;
  const version = toolStore.getState().selVersion;
  const out = await stroke.commit(label, true, named ? `${label}:` : '', since);
  if (!stamp && any) {
    // The placed pixels become the selection once they land (after the cells' question, when it
    // asks), unless the selection changed meanwhile.
    void out.landed.then((landed) => {
      if (landed !== null && toolStore.getState().selVersion === version && !currentFloat()) toolStore.setSel({ mask: placed });
    });
  }
  return out;
}

// The piece goes without a trace (nothing was painted when it was lifted); the selection it came
// from returns.
export function putBackFloat(): boolean {
  const f = currentFloat();
  if (!f) return false;
  const pic = picture();
  const mask0 = f.mask0 && pic && f.mask0.length === pic.w * pic.h ? f.mask0 : null;
  clearTransforms();
  pasteSourceSlot.clear();
  setFloat(null, mask0);
  return true;
}

// Cut and Clear of a floating piece: its origin takes the leave colour, the piece goes.
export async function dropFloat(label: string): Promise<void> {
  const f = currentFloat();
  const pic = picture();
  if (!f) return;
  clearTransforms();
  pasteSourceSlot.clear();
  setFloat(null, null);
  if (!f.from || !pic) return;
  const stroke = new PaintStroke(pic, { clip: false });
  const leave = leaveColour();
  for (const p of f.from) stroke.set(p % pic.w, Math.floor(p / pic.w), leave);
  await stroke.commit(label);
}

// What a move of the piece also needs (a pasted picture dithered again at its new place).
export const moveHooks: { moved(f: FloatingPiece): void } = { moved: () => undefined };

export function moveFloat(x: number, y: number): void {
  const f = currentFloat();
  if (!f || (f.x === x && f.y === y)) return;
  const moved = { ...f, x, y };
  setFloat(moved);
  moveHooks.moved(moved);
}

// The arrow keys: the piece, or the selection's outline, a pixel (or a cell) at a time.
export function nudgeSelection(dx: number, dy: number, byCell: boolean, lift: boolean): boolean {
  const pic = picture();
  if (!pic || (!currentFloat() && !currentMask(pic))) return false;
  const [sx, sy] = byCell ? selectionCellStep(pic) : [1, 1];
  if (!currentFloat() && lift && !liftSelection()) return true;
  const f = currentFloat();
  if (f) {
    moveFloat(f.x + dx * sx, f.y + dy * sy);
    return true;
  }
  const mask = currentMask(pic);
  if (mask) toolStore.setSel({ mask: shiftMask(mask, pic.w, pic.h, dx * sx, dy * sy) });
  return true;
}

// Recolours the piece pixel by pixel; a negative answer leaves the pixel.
export function recolorFloat(colourAt: (colour: number, x: number, y: number) => number): void {
  const f = currentFloat();
  if (!f) return;
  const pix = f.pix.slice();
  for (let y = 0; y < f.h; y++)
    for (let x = 0; x < f.w; x++) {
      const i = y * f.w + x;
      if (pix[i] === 255) continue;
      const c = colourAt(pix[i], f.x + x, f.y + y);
      if (c >= 0) pix[i] = c;
    }
  clearTransforms();
  pasteSourceSlot.clear();
  setFloat({ ...f, pix });
}

// Undo of a floating piece without local steps puts it back, remembered so Redo can bring it
// back while neither the selection nor the document changed since.
interface PutBackMemory {
  piece: FloatingPiece;
  state: PieceTransform | null;
  redo: PieceRedoStep[];
  mask: SelectionMask | null;
  key: string;
}

let putBack: PutBackMemory | null = null;

function forgetPutBack(): void {
  putBack = null;
}

function documentKey(): string {
  const s = documentStore.getState();
  const steps = (s.doc?.history ?? []).map((h) => `${h.label}:${h.done ? 1 : 0}`).join('|');
  return `${s.pic?.doc ?? -1}/${s.pic?.w ?? 0}x${s.pic?.h ?? 0}/${steps}`;
}

export function undoFloat(): boolean {
  const f = currentFloat();
  if (!f) return false;
  const memory = { piece: f, state: transformSlot.state, redo: transformSlot.redo };
  putBackFloat();
  putBack = { ...memory, mask: toolStore.getState().sel.mask instanceof Uint8Array ? currentMask() : null, key: documentKey() };
  return true;
}

export function canRedoFloat(): boolean {
  if (!putBack || currentFloat()) return false;
  const mask = toolStore.getState().sel.mask;
  return (mask === putBack.mask || (mask === null && putBack.mask === null)) && documentKey() === putBack.key;
}

export function redoFloat(): boolean {
  const memory = putBack;
  const ok = canRedoFloat();
  putBack = null;
  if (!ok || !memory) return false;
  transformSlot.state = memory.state;
  transformSlot.undo = [];
  transformSlot.redo = memory.redo;
  setFloat(memory.piece, null);
  return true;
}

// The piece over the picture: its origin in the leave colour, its shown pixels on top.
let overlayCache: { pic: Picture; version: number; leave: number; clear: number; map: Map<number, number> } | null = null;

export function floatOverlay(pic: Picture): Map<number, number> | null {
  const f = currentFloat();
  if (!f) return null;
  const version = toolStore.getState().selVersion;
  const leave = leaveColour();
  const clear = seeThroughColour();
  const c = overlayCache;
  if (c && c.pic === pic && c.version === version && c.leave === leave && c.clear === clear) return c.map;
  const map = new Map<number, number>();
  visitOverlay(f, pic, leave, (p, v) => map.set(p, v));
  overlayCache = { pic, version, leave, clear, map };
  return map;
}

function visitOverlay(f: FloatingPiece, pic: Picture, leave: number, visit: (p: number, v: number) => void): void {
  if (f.from) for (const p of f.from) visit(p, leave);
  eachShown(f, pic.w, pic.h, visit);
}

// The overlay written straight into a picture's colour indexes (255, the conversion, shows the
// base), without building the map: a whole picture's piece moves every frame.
export function paintFloat(indexes: Uint8Array, pic: Picture): void {
  const f = currentFloat();
  if (!f) return;
  const leave = leaveColour();
  if (f.from) for (const p of f.from) indexes[p] = leave === 255 ? pic.base[p] : leave;
  const clear = seeThroughColour();
  const x0 = Math.max(0, -f.x);
  const x1 = Math.min(f.w, pic.w - f.x);
  for (let y = Math.max(0, -f.y); y < Math.min(f.h, pic.h - f.y); y++) {
    const row = y * f.w;
    const at = (f.y + y) * pic.w + f.x;
    for (let x = x0; x < x1; x++) {
      const v = f.pix[row + x];
      if (v !== 255 && v !== clear) indexes[at + x] = v;
    }
  }
}

// A new render: a mask of another size goes; a piece on a picture of another size, pixel shape or
// format goes back where it came from.
let lastKey: string | null = null;

function pictureKey(pic: Picture): string {
  return `${pic.w}x${pic.h}/${pic.px[0]}x${pic.px[1]}/${documentStore.getState().doc?.settings.format ?? ''}`;
}

export function pictureChanged(pic: Picture): void {
  currentMask(pic);
  const key = pictureKey(pic);
  const before = lastKey;
  lastKey = key;
  if (before === null || before === key) return;
  const f = currentFloat();
  if (!f) return;
  putBackFloat();
  showToast(
    f.from !== null || f.label === 'Duplicate'
      ? 'The picture changed size or format: the floating piece went back where it came from.'
      : 'The picture changed size or format: the pasted piece was dropped.',
  );
}

export function resetSelection(): void {
  clearTransforms();
  pasteSourceSlot.clear();
  putBack = null;
  overlayCache = null;
  toolStore.setSel({ mask: null, float: null });
}

documentStore.resetHooks.add(resetSelection);
documentStore.pendingPlaceables.add({ has: () => currentFloat() !== null, place: async () => void (await placeFloat()) });
