// Turning, flipping, scaling, outlining and shadowing the floating piece. Every change is worked
// out again from the pixels the piece floated with, so six turns of 10° are one turn of 60° and
// 1:1 gives the pixels back; the changes form a local undo and redo of their own until the piece
// is placed. Outline and shadow also work on a plain selection, where they paint at once.

import { PaintStroke } from '../paint/paint_stroke';
import {
  copyPiece,
  flipPiece,
  outlinePiece,
  resizePiece,
  roughness,
  shadowPiece,
  turnPiece,
  type Piece,
  type PixelSize,
} from '../paint/piece';
import { preparedSourceOf, rotatePiece } from '../paint/rotsprite';
import { transformOptions } from '../paint/transform_options';
import { documentStore, type Picture } from '../store/document';
import { showToast, toastMark } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import {
  copyTransform,
  liftSelection,
  setFloat,
  transformSlot,
  type PieceTransform,
  type PieceUndoStep,
  type ShapeEffect,
} from './floating';
import { normaliseAngle } from './move_handles';
import { currentFloat, currentMask, seeThroughColour, selectFirst, selectionPiece, type FloatingPiece } from './selection';

export const maxPieceSide = 1024;
const roughLimit = 0.06;

const warn = (text: string) => void showToast(text, { kind: 'warn' });

// Halves round up, negative ones too, as everywhere in the transforms.
const roundHalfUp = (v: number) => Math.floor(v + 0.5);

function pictureShape(): { px: PixelSize; aspect: number } {
  const s = documentStore.getState();
  const px = s.pic?.px ?? [1, 1];
  const frame = s.doc?.settings.frame.aspect;
  return { px: [px[0], px[1]], aspect: frame === 'pal' ? 0.9365 : frame === 'ntsc' ? 0.75 : 1 };
}

// The scaled source and its turning method, kept while the source and the size rule stay.
let scaledCache: { src: Piece; key: string; piece: Piece; method: 'rotsprite' | 'nearest' } | null = null;

function scaledSource(s: PieceTransform): { piece: Piece; method: 'rotsprite' | 'nearest' } {
  const down = transformOptions.get().down;
  const key = `${s.w}x${s.h}/${down}/${s.blocks?.join('x') ?? '-'}`;
  if (scaledCache?.src === s.src && scaledCache.key === key) return scaledCache;
  const piece = resizePiece(s.src, s.w, s.h, down, s.blocks ?? 0);
  scaledCache = { src: s.src, key, piece, method: roughness(piece) > roughLimit ? 'nearest' : 'rotsprite' };
  return scaledCache;
}

function applyEffect(p: Piece, e: ShapeEffect) {
  if (e.kind === 'outline') return outlinePiece(p, { where: e.where ?? 'outside', conn: e.conn ?? 8, colour: e.colour, clear: e.clear });
  return shadowPiece(p, { dx: e.dx ?? 1, dy: e.dy ?? 1, colour: e.colour, clear: e.clear });
}

// Renders the state into the piece it stands for; the state records what the rotation chose.
function renderState(s: PieceTransform, f: FloatingPiece): FloatingPiece {
  const scaled = scaledSource(s);
  const rot = transformOptions.get().rot;
  const method = rot === 'auto' ? scaled.method : rot;
  const { px, aspect } = pictureShape();
  const quarter = Math.abs(s.angle % 90) < 1e-9;
  const half = Math.abs(s.angle % 180) < 1e-9;
  const square = px[0] * aspect === px[1];
  const source = method === 'rotsprite' && (!quarter || (!square && !half)) ? preparedSourceOf(scaled.piece, px) : undefined;
  const turned = rotatePiece(scaled.piece, s.angle, {
    method,
    px,
    aspect,
    source,
    search: transformSlot.dragging ? 'drag' : 'full',
    previousShift: s.shift,
  });
  s.shift = turned.shift;
  s.method = turned.method;
  let piece = turned.piece;
  let left = 0;
  let top = 0;
  for (const e of s.effects) {
    const placed = applyEffect(piece, e);
    piece = placed.piece;
    left += placed.offset[0];
    top += placed.offset[1];
  }
  const x = roundHalfUp(s.cx - turned.centre[0]) - left;
  const y = roundHalfUp(s.cy - turned.centre[1]) - top;
  s.pix = piece.pix;
  s.at = [x, y];
  s.body = [left, top, turned.piece.w, turned.piece.h];
  return { ...f, w: piece.w, h: piece.h, pix: piece.pix, x, y };
}

function newState(f: FloatingPiece): PieceTransform {
  return {
    src: copyPiece(f),
    w: f.w,
    h: f.h,
    angle: 0,
    effects: [],
    cx: f.x + f.w / 2,
    cy: f.y + f.h / 2,
    pix: f.pix,
    at: [f.x, f.y],
    body: [0, 0, f.w, f.h],
    shift: null,
    method: null,
    blocks: null,
  };
}

// The state of the piece that floats now, followed to where it was moved since.
function stateOf(f: FloatingPiece): PieceTransform {
  const s = transformSlot.state;
  if (!s || s.pix !== f.pix) return newState(f);
  if (s.at[0] !== f.x || s.at[1] !== f.y) {
    s.cx += f.x - s.at[0];
    s.cy += f.y - s.at[1];
    s.at = [f.x, f.y];
  }
  return s;
}

const samePiece = (a: FloatingPiece, b: FloatingPiece) =>
  a.w === b.w && a.h === b.h && a.x === b.x && a.y === b.y && a.pix.every((v, i) => v === b.pix[i]);

// The one road of every transform: lift when needed, change the state, render, record the step.
export function transformStep(label: string, change: (s: PieceTransform) => boolean, merge = false, record = true): boolean {
  if (!documentStore.getState().pic) return false;
  if (!currentFloat() && !liftSelection()) return false;
  const f = currentFloat();
  if (!f) return false;
  const top = transformSlot.undo.at(-1);
  if (top && top.after.pix !== f.pix) transformSlot.undo = [];
  const state = stateOf(f);
  const before = copyTransform(state);
  if (!change(state)) {
    transformSlot.state = transformSlot.state === state ? before : transformSlot.state;
    return false;
  }
  const result = renderState(state, f);
  if (!record && samePiece(result, f)) {
    transformSlot.state = transformSlot.state === state ? before : transformSlot.state;
    return false;
  }
  transformSlot.state = state;
  transformSlot.redo = [];
  setFloat(result);
  const last = transformSlot.undo.at(-1);
  if (merge && last && last.label === label) last.after = result;
  else transformSlot.undo.push({ label, before: f, state: before, after: result });
  return true;
}

export function turnOrFlip(kind: 'rotate' | 'flipH' | 'flipV'): boolean {
  return transformStep(kind === 'rotate' ? 'Turn 90°' : 'Flip', (s) => {
    if (kind === 'rotate') {
      s.src = turnPiece(s.src, 1);
      [s.w, s.h] = [s.h, s.w];
      if (s.blocks) s.blocks = [s.blocks[1], s.blocks[0]];
    } else {
      s.src = flipPiece(s.src, kind === 'flipH');
      if (s.angle !== 0 && s.angle !== 180) s.angle = -s.angle;
    }
    return true;
  });
}

export function rotateFloat(angle: number, merge = false): boolean {
  const a = normaliseAngle(angle);
  return transformStep(
    'Rotate',
    (s) => {
      if (s.angle === a) return false;
      s.angle = a;
      return true;
    },
    merge,
  );
}

const tooBig = (w: number, h: number) => `That would be ${w} × ${h}: a floating piece can be at most ${maxPieceSide} pixels each way.`;

export function scaleFloat(w: number, h: number, merge = false, centre?: readonly [number, number], blocks?: [number, number] | null): boolean {
  const nw = Math.max(1, Math.round(w));
  const nh = Math.max(1, Math.round(h));
  if (nw > maxPieceSide || nh > maxPieceSide) {
    warn(tooBig(nw, nh));
    return false;
  }
  return transformStep(
    'Scale',
    (s) => {
      if (s.w === nw && s.h === nh && (!centre || (s.cx === centre[0] && s.cy === centre[1]))) return false;
      s.w = nw;
      s.h = nh;
      s.blocks = blocks ?? null;
      if (centre) [s.cx, s.cy] = centre;
      return true;
    },
    merge,
  );
}

// The block of a whole-fraction shrink along one axis, or 0.
function blockOf(size: number, next: number): number {
  const d = roundHalfUp(size / next);
  return d >= 2 && Math.ceil(size / d) === next ? d : 0;
}

export function scaleFloatBy(factor: number): boolean {
  if (!currentFloat()) {
    if (!documentStore.getState().pic) return false;
    // Too big is refused before anything is lifted.
    const piece = selectionPiece();
    if (piece && factor >= 1 && (piece.w * factor > maxPieceSide || piece.h * factor > maxPieceSide)) {
      warn(tooBig(Math.round(piece.w * factor), Math.round(piece.h * factor)));
      return false;
    }
    if (!liftSelection()) return false;
  }
  const info = transformInfo();
  if (!info) return false;
  const next = (v: number) => (factor >= 1 ? v * factor : Math.ceil(v * factor - 1e-9));
  const w = next(info.w);
  const h = next(info.h);
  let blocks: [number, number] | null = null;
  if (factor < 1) {
    const bx = blockOf(info.w, w);
    const by = blockOf(info.h, h);
    if (bx > 0 && by > 0) blocks = [bx, by];
  }
  return scaleFloat(w, h, false, undefined, blocks);
}

export interface TransformInfo {
  angle: number;
  w: number;
  h: number;
  srcW: number;
  srcH: number;
  body: [number, number, number, number];
  cx: number;
  cy: number;
  method: 'rotsprite' | 'nearest' | null;
}

export function transformInfo(): TransformInfo | null {
  const f = currentFloat();
  if (!f) return null;
  const s = transformSlot.state;
  if (!s || s.pix !== f.pix)
    return { angle: 0, w: f.w, h: f.h, srcW: f.w, srcH: f.h, body: [f.x, f.y, f.w, f.h], cx: f.x + f.w / 2, cy: f.y + f.h / 2, method: null };
  const dx = f.x - s.at[0];
  const dy = f.y - s.at[1];
  return {
    angle: s.angle,
    w: s.w,
    h: s.h,
    srcW: s.src.w,
    srcH: s.src.h,
    body: [f.x + s.body[0], f.y + s.body[1], s.body[2], s.body[3]],
    cx: s.cx + dx,
    cy: s.cy + dy,
    method: Math.abs(s.angle % 90) < 1e-9 ? null : s.method,
  };
}

// A step (and its state) carried along by the piece's travel since.
function shiftPiece(p: FloatingPiece, dx: number, dy: number): FloatingPiece {
  return dx === 0 && dy === 0 ? p : { ...p, x: p.x + dx, y: p.y + dy };
}

function shiftState(s: PieceTransform, dx: number, dy: number): PieceTransform {
  const c = copyTransform(s);
  c.cx += dx;
  c.cy += dy;
  c.at = [c.at[0] + dx, c.at[1] + dy];
  return c;
}

export function undoTransform(): boolean {
  const f = currentFloat();
  const top = transformSlot.undo.at(-1);
  if (!f || !top || top.after.pix !== f.pix) {
    transformSlot.undo = [];
    transformSlot.redo = [];
    return false;
  }
  transformSlot.undo.pop();
  const dx = f.x - top.after.x;
  const dy = f.y - top.after.y;
  const step: PieceUndoStep = {
    label: top.label,
    before: shiftPiece(top.before, dx, dy),
    state: shiftState(top.state, dx, dy),
    after: shiftPiece(top.after, dx, dy),
  };
  const current = transformSlot.state ? shiftState(transformSlot.state, 0, 0) : newState(step.after);
  transformSlot.redo.push({ step, state: current });
  transformSlot.state = { ...copyTransform(step.state), pix: step.before.pix, at: [step.before.x, step.before.y] };
  setFloat(step.before);
  return true;
}

export function redoTransform(): boolean {
  const f = currentFloat();
  const top = transformSlot.redo.at(-1);
  if (!f || !top || top.step.before.pix !== f.pix) {
    transformSlot.redo = [];
    return false;
  }
  transformSlot.redo.pop();
  const dx = f.x - top.step.before.x;
  const dy = f.y - top.step.before.y;
  const step: PieceUndoStep = {
    label: top.step.label,
    before: shiftPiece(top.step.before, dx, dy),
    state: shiftState(top.step.state, dx, dy),
    after: shiftPiece(top.step.after, dx, dy),
  };
  transformSlot.undo.push(step);
  transformSlot.state = { ...shiftState(top.state, dx, dy), pix: step.after.pix, at: [step.after.x, step.after.y] };
  setFloat(step.after);
  return true;
}

export function undoTransformLabel(): string | null {
  const f = currentFloat();
  const top = transformSlot.undo.at(-1);
  return f && top && top.after.pix === f.pix ? top.label : null;
}

export function redoTransformLabel(): string | null {
  const f = currentFloat();
  const top = transformSlot.redo.at(-1);
  return f && top && top.step.before.pix === f.pix ? top.step.label : null;
}

// The piece rendered again from its state (a new method or shrink rule, or the full search after
// a drag), the last step's after following it.
export function rerenderTransform(): void {
  const f = currentFloat();
  const s = transformSlot.state;
  if (!f || !s || s.pix !== f.pix) return;
  const top = transformSlot.undo.at(-1);
  const result = renderState(stateOf(f), f);
  setFloat(result);
  if (top && top.after.pix === f.pix) top.after = result;
}

// A drag of the handles: quick rotations meanwhile, and a way back to how it was.
export function beginLiveTransform(): () => void {
  transformSlot.dragging = true;
  const piece = toolStore.getState().sel.float;
  const length = transformSlot.undo.length;
  const topAfter = transformSlot.undo.at(-1)?.after ?? null;
  const state = transformSlot.state ? copyTransform(transformSlot.state) : null;
  const redo = transformSlot.redo.slice();
  return () => {
    transformSlot.dragging = false;
    transformSlot.undo.length = Math.min(length, transformSlot.undo.length);
    const top = transformSlot.undo.at(-1);
    if (top && topAfter) top.after = topAfter;
    transformSlot.state = state;
    transformSlot.redo = redo;
    toolStore.setSel({ float: piece });
  };
}

export function endLiveTransform(): void {
  if (!transformSlot.dragging) return;
  transformSlot.dragging = false;
  rerenderTransform();
}

type EffectKind = 'outline' | 'shadow';

const effectWhat = (kind: EffectKind) => (kind === 'outline' ? 'outline' : 'drop shadow');

function effectOf(kind: EffectKind): ShapeEffect {
  const o = transformOptions.get();
  const colour = documentStore.getState().secondary;
  const clear = seeThroughColour();
  const c = clear < 0 ? null : clear;
  return kind === 'outline'
    ? { kind, where: o.outlineWhere, conn: o.outlineConn, colour, clear: c }
    : { kind, dx: o.shadowDx, dy: o.shadowDy, colour, clear: c };
}

// The colour most common along a piece's top and bottom rows (the first of equals).
function edgeColour(p: Piece): number {
  const counts = new Uint32Array(256);
  for (let x = 0; x < p.w; x++) {
    counts[p.pix[x]]++;
    if (p.h > 1) counts[p.pix[(p.h - 1) * p.w + x]]++;
  }
  let best = 0;
  for (let c = 1; c < 256; c++) if (counts[c] > counts[best]) best = c;
  return best;
}

function colourName(c: number): string {
  return documentStore.getState().init?.color_names[c] ?? String(c);
}

function effect(kind: EffectKind): boolean {
  const since = toastMark();
  const pic = documentStore.getState().pic;
  if (!pic) return false;
  const what = effectWhat(kind);
  if (!currentFloat() && !currentMask(pic)) {
    warn(selectFirst);
    return false;
  }
  const o = transformOptions.get();
  if (kind === 'shadow' && o.shadowDx === 0 && o.shadowDy === 0) {
    warn('The shadow has no offset (Shadow ▾ sets it).');
    return false;
  }
  const e = effectOf(kind);
  if (e.colour === seeThroughColour()) showToast(`The secondary color is the see-through color: the ${what} won't show.`, { kind: 'warn', join: since });
  if (currentFloat()) {
    const done = transformStep(kind === 'outline' ? 'Outline' : 'Drop shadow', (s) => (s.effects.push(e), true), false, false);
    if (!done) {
      showToast(`The ${what} changes nothing here.`, { join: since });
      return false;
    }
    const src = transformSlot.state?.src;
    if (kind === 'outline' && src && src.pix.every((v) => v !== 255 && v !== e.clear))
      showToast(`The outline goes around the whole box: set See-through to ${colourName(edgeColour(src))} (the color around it) to outline only what's on it.`, { join: since });
    return true;
  }
  paintEffect(pic, kind, e, since);
  return true;
}

function paintEffect(pic: Picture, kind: EffectKind, e: ShapeEffect, since: number): void {
  const cut = selectionPiece(pic);
  const mask = currentMask(pic);
  if (!cut || !mask) return;
  const placed = applyEffect(cut, e);
  const ox = cut.x - placed.offset[0];
  const oy = cut.y - placed.offset[1];
  const stroke = new PaintStroke(pic, { clip: false });
  const added: number[] = [];
  // The effect's pixels that fall off the picture's edges.
  let beyond = 0;
  for (let y = 0; y < placed.piece.h; y++)
    for (let x = 0; x < placed.piece.w; x++) {
      const v = placed.piece.pix[y * placed.piece.w + x];
      const px = ox + x;
      const py = oy + y;
      if (v === 255) continue;
      if (px < 0 || py < 0 || px >= pic.w || py >= pic.h) {
        beyond++;
        continue;
      }
      const cx = px - cut.x;
      const cy = py - cut.y;
      const under = cx >= 0 && cy >= 0 && cx < cut.w && cy < cut.h ? cut.pix[cy * cut.w + cx] : 255;
      if (v === under) continue;
      stroke.set(px, py, v);
      added.push(py * pic.w + px);
    }
  if (added.length === 0) {
    const why =
      beyond > 0 && mask.includes(0)
        ? 'it falls outside the picture'
        : 'the selection holds nothing but the see-through color, or it is the whole picture';
    showToast(`No ${effectWhat(kind)}: ${why}.`, { join: since });
    return;
  }
  // The selection grows by the pixels that land, once they do (a question may come first), and
  // only while it is still the one the effect was drawn around.
  void stroke.commit(kind === 'outline' ? 'Outline' : 'Drop shadow', true, '', since).then(async (out) => {
    const landed = await out.landed;
    if (!landed || toolStore.getState().sel.mask !== mask || currentFloat()) return;
    const grown = mask.slice();
    let grew = false;
    for (const p of added)
      if (landed.has(p)) {
        grown[p] = 1;
        grew = true;
      }
    if (grew) toolStore.setSel({ mask: grown });
  });
}

export const outlineSelection = (): boolean => effect('outline');
export const shadowSelection = (): boolean => effect('shadow');

