// The selection: a mask of the picture's pixels (1 = selected) kept in the tool store, the ways a
// new mask combines with it, the rectangle and polygon masks the tools make, its outline for the
// marching ants, the cut-out as a piece, and the colours lifting and placing use. The floating
// piece's record is defined here too: the selection and the piece are one state.

import type { Piece } from '../paint/piece';
import { cellRule, freeEverywhere } from '../paint/cell_rule';
import { documentStore, type Picture } from '../store/document';
import { toolStore } from '../toolstate/tool_store';

export type SelectionMask = Uint8Array;
export type SelectionMode = 'new' | 'add' | 'sub' | 'and';

export interface FloatingPiece extends Piece {
  x: number;
  y: number;
  // Picture pixels the piece was lifted from (cleared when it is placed); null for a paste.
  from: Int32Array | null;
  mask0: SelectionMask | null;
  label: string;
}

// The pixel shape a clip was copied in travels with it.
export interface Clip extends Piece {
  px: readonly [number, number];
}

// The reason a control is off (a tooltip), and the warning a refused action gives.
export const selectFirstWhy = 'Select something first (Ctrl+A selects everything)';
export const selectFirst = `${selectFirstWhy}.`;

export function isSelectionMode(v: unknown): v is SelectionMode {
  return v === 'new' || v === 'add' || v === 'sub' || v === 'and';
}

// Shift and Alt of a gesture, else the default mode.
export function selectionMode(shift: boolean, alt: boolean, fallback: unknown = toolStore.getState().selMode): SelectionMode {
  if (shift && alt) return 'and';
  if (shift) return 'add';
  if (alt) return 'sub';
  return isSelectionMode(fallback) ? fallback : 'new';
}

function anySet(m: Uint8Array): boolean {
  for (let i = 0; i < m.length; i++) if (m[i] !== 0) return true;
  return false;
}

// The new mask combined with the present one; null when nothing is left selected.
export function combineMasks(present: SelectionMask | null, next: SelectionMask, mode: SelectionMode): SelectionMask | null {
  let out: Uint8Array;
  if (mode === 'new') out = next;
  else if (present === null || present.length !== next.length) {
    if (mode !== 'add') return null;
    out = next;
  } else {
    out = new Uint8Array(next.length);
    for (let i = 0; i < out.length; i++) {
      const a = present[i] !== 0;
      const b = next[i] !== 0;
      out[i] = Number(mode === 'add' ? a || b : mode === 'sub' ? a && !b : a && b);
    }
  }
  return anySet(out) ? out : null;
}

export function currentFloat(): FloatingPiece | null {
  const f = toolStore.getState().sel.float;
  return isFloatingPiece(f) ? f : null;
}

function isFloatingPiece(v: unknown): v is FloatingPiece {
  return typeof v === 'object' && v !== null && 'pix' in v && 'mask0' in v && v.pix instanceof Uint8Array;
}

// The selection mask when it fits the picture; one that doesn't is dropped.
export function currentMask(pic: Pick<Picture, 'w' | 'h'> | null = documentStore.getState().pic): SelectionMask | null {
  const m = toolStore.getState().sel.mask;
  if (!(m instanceof Uint8Array)) return null;
  if (pic && m.length !== pic.w * pic.h) {
    toolStore.setSel({ mask: null });
    return null;
  }
  return m;
}

export function hasSelection(): boolean {
  return currentFloat() !== null || currentMask() !== null;
}

export function combineSelection(mask: SelectionMask, mode: SelectionMode): void {
  toolStore.setSel({ mask: combineMasks(currentMask(), mask, mode) });
}

// The rectangle between two pixel corners, both included, clipped to the picture.
export function rectMask(w: number, h: number, x0: number, y0: number, x1: number, y1: number): SelectionMask {
  const m = new Uint8Array(w * h);
  const left = Math.max(0, Math.min(x0, x1));
  const right = Math.min(w - 1, Math.max(x0, x1));
  const top = Math.max(0, Math.min(y0, y1));
  const bottom = Math.min(h - 1, Math.max(y0, y1));
  for (let y = top; y <= bottom; y++) m.fill(1, y * w + left, right >= left ? y * w + right + 1 : y * w + left);
  return m;
}

type CanvasLike = { getContext(kind: '2d'): OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D | null };

function pictureCanvas(w: number, h: number): CanvasLike {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(w, h);
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

// The polygon through fractional picture points, filled even-odd with the canvas's antialiasing:
// a pixel is in when at least half of it is covered.
export function polygonMask(w: number, h: number, points: readonly (readonly [number, number])[]): SelectionMask {
  const m = new Uint8Array(w * h);
  if (points.length < 3 || w <= 0 || h <= 0) return m;
  const ctx = pictureCanvas(w, h).getContext('2d');
  if (!ctx) return m;
  ctx.fillStyle = '#000';
  ctx.beginPath();
  ctx.moveTo(points[0][0], points[0][1]);
  for (let i = 1; i < points.length; i++) ctx.lineTo(points[i][0], points[i][1]);
  ctx.closePath();
  ctx.fill('evenodd');
  const data = ctx.getImageData(0, 0, w, h).data;
  for (let i = 0; i < m.length; i++) m[i] = Number(data[i * 4 + 3] >= 128);
  return m;
}

export interface MaskBounds {
  x: number;
  y: number;
  w: number;
  h: number;
}

export function maskBounds(mask: SelectionMask, w: number): MaskBounds | null {
  const h = Math.floor(mask.length / w);
  let x0 = w;
  let y0 = h;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++)
      if (mask[y * w + x] !== 0) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        y1 = y;
      }
  return x1 < 0 ? null : { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

// Boundary segments (x0, y0, x1, y1 in pixel corners) of the pixels that pass the test:
// horizontal runs first, then vertical ones, each merged along its line.
export function maskOutline(w: number, h: number, inside: (i: number) => boolean): number[] {
  const out: number[] = [];
  // The test asked once per pixel, into a plane with a clear border row and column on each side.
  const stride = w + 2;
  const plane = new Uint8Array(stride * (h + 2));
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) if (inside(y * w + x)) plane[(y + 1) * stride + x + 1] = 1;
  const on = (x: number, y: number) => plane[(y + 1) * stride + x + 1];
  for (let y = 0; y <= h; y++) {
    let start = -1;
    for (let x = 0; x <= w; x++) {
      const edge = x < w && on(x, y) !== on(x, y - 1);
      if (edge && start < 0) start = x;
      else if (!edge && start >= 0) {
        out.push(start, y, x, y);
        start = -1;
      }
    }
  }
  for (let x = 0; x <= w; x++) {
    let start = -1;
    for (let y = 0; y <= h; y++) {
      const edge = y < h && on(x, y) !== on(x - 1, y);
      if (edge && start < 0) start = y;
      else if (!edge && start >= 0) {
        out.push(x, start, x, y);
        start = -1;
      }
    }
  }
  return out;
}

const outlines = new WeakMap<Uint8Array, number[]>();

// The outline of a mask's set bytes, worked out once per mask array.
export function maskOutlineCached(mask: Uint8Array, w: number, h: number, test: (v: number) => boolean = (v) => v !== 0): number[] {
  const known = outlines.get(mask);
  if (known) return known;
  const segs = maskOutline(w, h, (i) => test(mask[i]));
  outlines.set(mask, segs);
  return segs;
}

// The step of Shift+arrows: the cell of the picture's cell rule, else 8 screen pixels' worth.
export function selectionCellStep(pic: Picture | null = documentStore.getState().pic): [number, number] {
  const rule = cellRule(pic);
  if (rule) return [rule.cw, rule.ch];
  const [pw, ph] = pic?.px ?? [1, 1];
  return [Math.max(1, Math.floor(8 / pw)), Math.max(1, Math.floor(8 / ph))];
}

// The mask moved by (dx, dy); pixels leaving the picture are dropped; null when none is left.
export function shiftMask(mask: SelectionMask, w: number, h: number, dx: number, dy: number): SelectionMask | null {
  const out = new Uint8Array(w * h);
  let any = false;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      if (mask[y * w + x] === 0) continue;
      const nx = x + dx;
      const ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      out[ny * w + nx] = 1;
      any = true;
    }
  return any ? out : null;
}

// The secondary paint colour and the settings' background, read where they are kept.
export function backgroundColour(): number {
  const s = documentStore.getState();
  return s.doc?.settings.cells.bg ?? s.pic?.bg ?? 0;
}

// The "Leaves" option's tooltip. Where the format's cell rule never refuses the background (or
// painting has no cell limits) leaving it never clashes; elsewhere (a hires bitmap's two colours of
// a cell, ECM's four backgrounds, the sprite strip of FLI with sprites) it can be refused as any
// colour can.
export function leavesTooltip(pic: Picture | null): string {
  const what = 'What moving or cutting the selected pixels leaves behind.';
  const rule = cellRule(pic);
  if (!rule || freeEverywhere(rule, backgroundColour())) return `${what} The background color is free in every cell, so it never clashes.`;
  const format = documentStore.getState().doc?.settings.format;
  const name = format ? documentStore.formatInfo(format)?.name : undefined;
  return `${what} ${name ? `${name}: the` : 'The'} background color isn't free in every cell, so it can clash like any other color.`;
}

export function leaveColour(): number {
  const leave = toolStore.getState().leave;
  if (leave === 'conversion') return 255;
  if (leave === 'secondary') return documentStore.getState().secondary;
  return backgroundColour();
}

export function seeThroughColour(): number {
  const t = toolStore.getState().transparent;
  return t === -2 ? documentStore.getState().secondary : t;
}

// The selection as a piece at its place: the floating piece (its see-through colour made
// transparent), else the mask's box with each selected pixel's shown colour.
export function selectionPiece(pic: Picture | null = documentStore.getState().pic): (Piece & { x: number; y: number }) | null {
  const f = currentFloat();
  if (f) {
    const clear = seeThroughColour();
    const pix = f.pix.map((v) => (v === clear ? 255 : v));
    return { w: f.w, h: f.h, pix, x: f.x, y: f.y };
  }
  if (!pic) return null;
  const mask = currentMask(pic);
  if (!mask) return null;
  const b = maskBounds(mask, pic.w);
  if (!b) return null;
  const pix = new Uint8Array(b.w * b.h).fill(255);
  for (let y = 0; y < b.h; y++)
    for (let x = 0; x < b.w; x++) {
      const p = (b.y + y) * pic.w + b.x + x;
      if (mask[p] !== 0) pix[y * b.w + x] = pic.shown[p] & 15;
    }
  return { w: b.w, h: b.h, pix, x: b.x, y: b.y };
}
