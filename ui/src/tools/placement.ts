// Where the source lands on the C64 screen, without the page: the framing of a render, the
// handles of the placement's rectangle, the snap targets, a drag's new placement with and without
// Shift and Alt, equality, the way back to Crop to fill or Fit inside, the wheel's scale and
// keeping the placement in view. A placement is [x0, y0, x1, y1] in fractions of the screen
// rectangle: the picture and, left of it, the FLI band's columns.

import { placementUnit } from '../panels/frame_rules';

export type Place = [number, number, number, number];
export type Handle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w' | 'move';

export interface Framing {
  // In picture pixels, the band included.
  screen: [number, number];
  band: number;
  place: Place;
  fill: Place;
  fit: Place;
}

// A rectangle in CSS pixels.
export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const handleTolerance = 7;
export const snapTolerance = 6;
export const startDistance = 3;
export const backToFramingPixels = 0.49;
export const wheelHoldMs = 800;
const sameWithin = 1e-6;
const duplicateWithin = 1e-9;

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function finitePlace(p: unknown): p is Place {
  return Array.isArray(p) && p.length === 4 && p.every(finite);
}

function positiveSize(s: unknown): s is [number, number] {
  return Array.isArray(s) && s.length === 2 && s.every((v) => finite(v) && v > 0);
}

// What a render says of where things land, as far as a placement needs it.
export interface FramedPicture {
  w: number;
  h: number;
  crop: readonly number[];
  src_size: readonly number[];
  frame?: unknown;
}

// The render's framing; a render without one is framed by its crop: the screen is the picture,
// no band, and the source lands where the crop's scale puts its corners.
export function framingOf(pic: FramedPicture): Framing | null {
  const f = pic.frame;
  if (typeof f === 'object' && f !== null) {
    const screen: unknown = Reflect.get(f, 'screen');
    const band: unknown = Reflect.get(f, 'band');
    const place: unknown = Reflect.get(f, 'place');
    const fill: unknown = Reflect.get(f, 'fill');
    const fit: unknown = Reflect.get(f, 'fit');
    if (positiveSize(screen) && finite(band) && band >= 0 && band < screen[0] && finitePlace(place) && finitePlace(fill) && finitePlace(fit))
      return { screen: [screen[0], screen[1]], band, place: [...place], fill: [...fill], fit: [...fit] };
  }
  const [c0, c1, c2, c3] = pic.crop;
  const size = pic.src_size;
  if (!(pic.w > 0 && pic.h > 0) || !positiveSize(size) || ![c0, c1, c2, c3].every(finite)) return null;
  const cw = c2 - c0;
  const ch = c3 - c1;
  if (!(cw > 0 && ch > 0)) return null;
  const place: Place = [-c0 / cw, -c1 / ch, (size[0] - c0) / cw, (size[1] - c1) / ch];
  if (!finitePlace(place)) return null;
  return { screen: [pic.w, pic.h], band: 0, place, fill: [...place], fit: [...place] };
}

// The placement in force: the settings' free placement when set, else the framing's.
export function placementInForce(settingsPlace: unknown, framing: Framing): Place {
  return finitePlace(settingsPlace) ? [...settingsPlace] : [...framing.place];
}

// Equal when every coordinate differs by less than a millionth of a screen pixel.
export function samePlacement(a: Place | null | undefined, b: Place | null | undefined, screen: [number, number]): boolean {
  if (!a || !b) return !a && !b;
  return a.every((v, i) => Math.abs(v - b[i]) * screen[i % 2] < sameWithin);
}

// "fill" or "fit" when the placement is within half a screen pixel of that rectangle.
export function nearFraming(p: Place, framing: Framing): 'fill' | 'fit' | null {
  const near = (r: Place) => p.every((v, i) => Math.abs(v - r[i]) * framing.screen[i % 2] <= backToFramingPixels);
  if (near(framing.fill)) return 'fill';
  if (near(framing.fit)) return 'fit';
  return null;
}

// The screen rectangle in the view: the picture and the band's columns left of it.
export function screenBox(g: { ox: number; oy: number; sw: number; W: number; H: number }, band: number): Box {
  return { x: g.ox - band * g.sw, y: g.oy, w: g.W + band * g.sw, h: g.H };
}

// A placement's rectangle in the view.
export function placementBox(p: Place, screen: Box): Box {
  return { x: screen.x + p[0] * screen.w, y: screen.y + p[1] * screen.h, w: (p[2] - p[0]) * screen.w, h: (p[3] - p[1]) * screen.h };
}

// The handle at a view position: edges within the tolerance (and within the other axis's extent
// widened by it), their corner where two meet, else "move".
export function handleAt(b: Box, x: number, y: number, tol = handleTolerance): Handle {
  const [l, t, r, btm] = [b.x, b.y, b.x + b.w, b.y + b.h];
  let across = '';
  let down = '';
  if (y >= t - tol && y <= btm + tol) {
    const nearL = Math.abs(x - l) <= tol;
    const nearR = Math.abs(x - r) <= tol;
    if (nearL && nearR) across = x < (l + r) / 2 ? 'w' : 'e';
    else if (nearL) across = 'w';
    else if (nearR) across = 'e';
  }
  if (x >= l - tol && x <= r + tol) {
    const nearT = Math.abs(y - t) <= tol;
    const nearB = Math.abs(y - btm) <= tol;
    if (nearT && nearB) down = y < (t + btm) / 2 ? 'n' : 's';
    else if (nearT) down = 'n';
    else if (nearB) down = 's';
  }
  return handleNames[down + across] ?? 'move';
}

const handleNames: Record<string, Handle> = { nw: 'nw', n: 'n', ne: 'ne', e: 'e', se: 'se', s: 's', sw: 'sw', w: 'w' };

function dedupe(values: number[]): number[] {
  const out: number[] = [];
  for (const v of values) if (finite(v) && !out.some((o) => Math.abs(o - v) <= duplicateWithin)) out.push(v);
  return out;
}

// The lines a drag snaps to, across and down.
export function snapTargets(f: Framing): { x: number[]; y: number[] } {
  const [sw] = f.screen;
  const x = [0, 1, (f.band + (sw - f.band) / 2) / sw, f.fill[0], f.fill[2], f.fit[0], f.fit[2]];
  if (f.band > 0) x.push(f.band / sw, 0.5);
  const y = [0, 1, 0.5, f.fill[1], f.fill[3], f.fit[1], f.fit[3]];
  return { x: dedupe(x), y: dedupe(y) };
}

export interface Snapping {
  minW: number;
  minH: number;
  // One screen pixel, or 0 for none.
  gridX: number;
  gridY: number;
  targetsX: number[];
  targetsY: number[];
  tolX: number;
  tolY: number;
}

// How a drag snaps: Alt drops the targets and the grid; the source view has the grid alone.
export function snapping(f: Framing, screen: Box, how: 'result' | 'alt' | 'source'): Snapping {
  const t = how === 'result' ? snapTargets(f) : { x: [], y: [] };
  return {
    minW: 1 / f.screen[0],
    minH: 1 / f.screen[1],
    gridX: how === 'alt' ? 0 : 1 / f.screen[0],
    gridY: how === 'alt' ? 0 : 1 / f.screen[1],
    targetsX: t.x,
    targetsY: t.y,
    tolX: screen.w > 0 ? snapTolerance / screen.w : 0,
    tolY: screen.h > 0 ? snapTolerance / screen.h : 0,
  };
}

interface Hit {
  offset: number;
  target: number;
}

// The nearest pair of (value, target) within the tolerance.
function nearest(values: readonly number[], targets: readonly number[], tol: number): Hit | null {
  let best: Hit | null = null;
  let bestDistance = Infinity;
  for (const v of values)
    for (const t of targets) {
      const d = Math.abs(t - v);
      if (d <= tol && d < bestDistance) {
        bestDistance = d;
        best = { offset: t - v, target: t };
      }
    }
  return best;
}

const toGrid = (v: number, g: number) => (g > 0 ? Math.round(v / g) * g : v);

export interface Dragged {
  place: Place;
  // The targets snapped to, shown as guide lines.
  guidesX: number[];
  guidesY: number[];
}

// The placement after a drag of the handle by (dx, dy) fractions of the screen rectangle. `box` is
// the screen rectangle in CSS pixels (a corner with Shift weights its axes by their sides there).
export function dragPlacement(start: Place, handle: Handle, dx: number, dy: number, shift: boolean, s: Snapping, box: Box): Dragged {
  if (handle === 'move') return moved(start, dx, dy, s);
  if (shift) return scaled(start, handle, dx, dy, s, box);
  return stretched(start, handle, dx, dy, s);
}

function moved(start: Place, dx: number, dy: number, s: Snapping): Dragged {
  const [x0, y0, x1, y1] = [start[0] + dx, start[1] + dy, start[2] + dx, start[3] + dy];
  const guidesX: number[] = [];
  const guidesY: number[] = [];
  const axis = (a: number, b: number, targets: number[], tol: number, grid: number, guides: number[]) => {
    const hit = nearest([a, b, (a + b) / 2], targets, tol);
    if (hit) {
      guides.push(hit.target);
      return hit.offset;
    }
    return toGrid(a, grid) - a;
  };
  const ox = axis(x0, x1, s.targetsX, s.tolX, s.gridX, guidesX);
  const oy = axis(y0, y1, s.targetsY, s.tolY, s.gridY, guidesY);
  return { place: [x0 + ox, y0 + oy, x1 + ox, y1 + oy], guidesX, guidesY };
}

function stretched(start: Place, handle: Handle, dx: number, dy: number, s: Snapping): Dragged {
  const p: Place = [...start];
  const guides: (number | null)[] = [null, null, null, null];
  const side = (i: 0 | 1 | 2 | 3, delta: number) => {
    const x = i % 2 === 0;
    const v = p[i] + delta;
    const hit = nearest([v], x ? s.targetsX : s.targetsY, x ? s.tolX : s.tolY);
    if (hit) {
      p[i] = hit.target;
      guides[i] = hit.target;
    } else p[i] = toGrid(v, x ? s.gridX : s.gridY);
  };
  const w = handle.includes('w');
  const e = handle.includes('e');
  const n = handle.includes('n');
  const south = handle.includes('s');
  if (w) side(0, dx);
  if (e) side(2, dx);
  if (n) side(1, dy);
  if (south) side(3, dy);
  // A side closer than the minimum to its opposite stops at the minimum.
  const keep = (moving: 0 | 1 | 2 | 3, other: 0 | 1 | 2 | 3, min: number, sign: 1 | -1) => {
    if ((p[Math.max(moving, other)] - p[Math.min(moving, other)]) >= min) return;
    p[moving] = p[other] + sign * min;
    guides[moving] = null;
  };
  if (w) keep(0, 2, s.minW, -1);
  if (e) keep(2, 0, s.minW, 1);
  if (n) keep(1, 3, s.minH, -1);
  if (south) keep(3, 1, s.minH, 1);
  const guidesX = [guides[0], guides[2]].filter((g): g is number => g !== null);
  const guidesY = [guides[1], guides[3]].filter((g): g is number => g !== null);
  return { place: p, guidesX, guidesY };
}

function scaled(start: Place, handle: Handle, dx: number, dy: number, s: Snapping, box: Box): Dragged {
  const [x0, y0, x1, y1] = start;
  const w = x1 - x0;
  const h = y1 - y0;
  const movesX = handle.includes('w') || handle.includes('e');
  const movesY = handle.includes('n') || handle.includes('s');
  // The anchor is the side opposite the handle; the moved side's distance to it gives the scale.
  const ax = handle.includes('w') ? x1 : x0;
  const sideX = handle.includes('w') ? x0 : x1;
  const ay = handle.includes('n') ? y1 : y0;
  const sideY = handle.includes('n') ? y0 : y1;
  const ratio = (moved: number, side: number, anchor: number) => (side !== anchor ? (moved - anchor) / (side - anchor) : 1);
  const sx = movesX ? ratio(sideX + dx, sideX, ax) : 1;
  const sy = movesY ? ratio(sideY + dy, sideY, ay) : 1;
  let scale: number;
  if (movesX && movesY) {
    const wc = (w * box.w) ** 2;
    const hc = (h * box.h) ** 2;
    scale = wc + hc > 0 ? (sx * wc + sy * hc) / (wc + hc) : (sx + sy) / 2;
  } else scale = movesX ? sx : sy;
  let guideX: number | null = null;
  let guideY: number | null = null;
  const tryAxis = (moves: boolean, side: number, anchor: number, targets: number[], tol: number) => {
    if (!moves || side === anchor) return null;
    const hit = nearest([anchor + scale * (side - anchor)], targets, tol);
    if (!hit) return null;
    return { scale: (hit.target - anchor) / (side - anchor), share: tol > 0 ? Math.abs(hit.offset) / tol : 0, target: hit.target };
  };
  const hx = tryAxis(movesX, sideX, ax, s.targetsX, s.tolX);
  const hy = tryAxis(movesY, sideY, ay, s.targetsY, s.tolY);
  if (hx && (!hy || hx.share <= hy.share)) {
    scale = hx.scale;
    guideX = hx.target;
  } else if (hy) {
    scale = hy.scale;
    guideY = hy.target;
  } else if (movesX && sideX !== ax) {
    scale = (toGrid(ax + scale * (sideX - ax), s.gridX) - ax) / (sideX - ax);
  } else if (movesY && sideY !== ay) {
    scale = (toGrid(ay + scale * (sideY - ay), s.gridY) - ay) / (sideY - ay);
  }
  const least = Math.max(w > 0 ? s.minW / w : 0, h > 0 ? s.minH / h : 0);
  if (!(scale >= least)) {
    scale = least;
    guideX = null;
    guideY = null;
  }
  const nw = w * scale;
  const nh = h * scale;
  const span = (moves: boolean, fromEnd: boolean, anchor: number, a: number, b: number, size: number): [number, number] => {
    if (!moves) {
      const mid = (a + b) / 2;
      return [mid - size / 2, mid + size / 2];
    }
    return fromEnd ? [anchor - size, anchor] : [anchor, anchor + size];
  };
  const [nx0, nx1] = span(movesX, handle.includes('w'), ax, x0, x1, nw);
  const [ny0, ny1] = span(movesY, handle.includes('n'), ay, y0, y1, nh);
  return { place: [nx0, ny0, nx1, ny1], guidesX: guideX === null ? [] : [guideX], guidesY: guideY === null ? [] : [guideY] };
}

// The wheel's scale for a wheel movement in pixels.
export function wheelFactor(deltaY: number): number {
  return Math.pow(1.0015, -deltaY);
}

// The placement scaled about a point (fractions of the screen rectangle).
export function scaleAbout(p: Place, at: [number, number], factor: number): Place {
  return [
    at[0] + (p[0] - at[0]) * factor,
    at[1] + (p[1] - at[1]) * factor,
    at[0] + (p[2] - at[0]) * factor,
    at[1] + (p[3] - at[1]) * factor,
  ];
}

// A point of the source (in its pixels) as a fraction of the screen rectangle.
export function sourcePointToScreen(p: Place, source: [number, number], sx: number, sy: number): [number, number] {
  return [p[0] + (sx / source[0]) * (p[2] - p[0]), p[1] + (sy / source[1]) * (p[3] - p[1])];
}

// A source-view drag in CSS pixels as fractions of the screen: the crop follows the pointer over
// the fixed source, so the placement moves the other way.
export function sourceDragDelta(start: Place, source: [number, number], k: number, mx: number, my: number): [number, number] {
  return [(-mx / k / source[0]) * (start[2] - start[0]), (-my / k / source[1]) * (start[3] - start[1])];
}

// The options bar's badge of a free placement, with its tooltip.
export function freeBadge(p: Place, f: Framing, px: [number, number]): { text: string; tooltip: string } {
  const [sw, sh] = f.screen;
  const x = Math.round(p[0] * sw - f.band);
  const y = Math.round(p[1] * sh);
  const w = Math.round((p[2] - p[0]) * sw);
  const h = Math.round((p[3] - p[1]) * sh);
  const { unit } = placementUnit(px);
  const bandNote = f.band > 0 ? ' (negative x: behind the FLI bug)' : '';
  return {
    text: `Free ${w} × ${h} px at ${x}, ${y}`,
    tooltip:
      `The source is stretched to a rectangle of the screen: its size and its top left corner, in ${unit} from the picture's top left${bandNote}, ` +
      'as the status bar counts (Frame panel: its numbers). Crop to fill or Fit inside go back to its own shape.',
  };
}

// ---- keeping the placement in view ----

export interface ViewFit {
  zoom: number;
  pan: [number, number];
  fit: boolean;
}

// The automatic zoom in force: the user's view before it, the zoom it set, the placement it was for.
export interface AutoZoom {
  user: ViewFit;
  zoom: number;
  place: Place;
}

export interface KeepInput {
  view: ViewFit;
  css: [number, number];
  // The device-pixel ratio the zoom is turned into whole device pixels with.
  q: number;
  screen: Box;
  placement: Box;
  place: Place;
  screenSize: [number, number];
  auto: AutoZoom | null;
}

export const keepInside = 6;
const keepMargin = 64;

// The nine points of the rectangle (corners, side middles, centre) at least 6 CSS pixels inside.
export function ninePointsInside(b: Box, css: [number, number]): boolean {
  for (const x of [b.x, b.x + b.w / 2, b.x + b.w])
    for (const y of [b.y, b.y + b.h / 2, b.y + b.h])
      if (!(x >= keepInside && x <= css[0] - keepInside && y >= keepInside && y <= css[1] - keepInside)) return false;
  return true;
}

// A zoom turned into whole device pixels per unit, as fitting does.
export function wholeDeviceZoom(t: number, q: number): number {
  if (t * q >= 1) return Math.floor(t * q + 1e-9) / q;
  return t >= 0.5 ? 0.5 : 0.25;
}

// What keeping the placement in view does: the view to set (or none) and the automatic zoom after.
export function keepInView(k: KeepInput): { set: ViewFit | null; auto: AutoZoom | null } {
  const inside = ninePointsInside(k.placement, k.css);
  if (inside && (!k.auto || samePlacement(k.auto.place, k.place, k.screenSize))) return { set: null, auto: k.auto };
  const x0 = Math.min(k.screen.x, k.placement.x);
  const y0 = Math.min(k.screen.y, k.placement.y);
  const x1 = Math.max(k.screen.x + k.screen.w, k.placement.x + k.placement.w);
  const y1 = Math.max(k.screen.y + k.screen.h, k.placement.y + k.placement.h);
  const uw = x1 - x0;
  const uh = y1 - y0;
  if (!(uw > 0 && uh > 0)) return { set: null, auto: k.auto };
  const z = k.view.zoom * Math.min((k.css[0] - keepMargin) / uw, (k.css[1] - keepMargin) / uh);
  const cap = inside && k.auto ? k.auto.user.zoom : k.view.zoom;
  const zoom = wholeDeviceZoom(Math.min(z, cap), k.q);
  if (k.auto && inside && zoom >= k.auto.user.zoom) return { set: { ...k.auto.user, pan: [...k.auto.user.pan] }, auto: null };
  if (inside && Math.abs(zoom - k.view.zoom) < 1e-9) return { set: null, auto: k.auto ? { ...k.auto, place: [...k.place] } : null };
  const user = k.auto?.user ?? { ...k.view, pan: [...k.view.pan] };
  // The union's centre goes to the view's centre.
  const cx = (x0 + x1) / 2 - (k.css[0] / 2 + k.view.pan[0]);
  const cy = (y0 + y1) / 2 - (k.css[1] / 2 + k.view.pan[1]);
  const r = zoom / k.view.zoom;
  const set: ViewFit = { zoom, pan: [-cx * r, -cy * r], fit: false };
  if (!set.pan.every(Number.isFinite)) return { set: null, auto: k.auto };
  return { set, auto: { user, zoom, place: [...k.place] } };
}

// ---- a drag ----

export interface DragStart {
  // The pointer at the start, in the view's CSS pixels.
  x: number;
  y: number;
  handle: Handle;
  // The placement in force and the settings' own free placement (null: none) at the start.
  start: Place;
  setting: Place | null;
  framing: Framing;
  // The screen rectangle in the view (result view).
  screen: Box;
  // A source-view drag: the source's size and the view's scale.
  source: { size: [number, number]; k: number } | null;
}

export interface Modifiers {
  shift: boolean;
  alt: boolean;
}

// A change a drag asks of the settings: the free placement (null: none), or back to a framing
// mode (no free placement, Scale 1, centred).
export interface PlacementChange {
  label: string;
  merge: boolean;
  settle: boolean;
  place: Place | null;
  mode?: 'fill' | 'fit';
}

// One drag of the placement: nothing until the pointer has moved 3 CSS pixels; then every new
// placement goes out merged after the first; release goes back to a framing it is next to, or
// settles a drag that ends where it began; Escape puts the start back.
export class PlacementDrag {
  moved = false;
  sent: Place | null = null;
  current: Place;
  guidesX: number[] = [];
  guidesY: number[] = [];
  private last: { x: number; y: number } | null = null;

  constructor(readonly d: DragStart) {
    this.current = [...d.start];
  }

  get label(): string {
    return this.d.handle === 'move' ? 'Move the source' : 'Free placement';
  }

  // The pointer at (x, y) with these modifiers: the change to send, or null.
  move(x: number, y: number, mods: Modifiers): PlacementChange | null {
    this.last = { x, y };
    const mx = x - this.d.x;
    const my = y - this.d.y;
    if (!this.moved && Math.hypot(mx, my) < startDistance) return null;
    this.moved = true;
    const d = this.d;
    let next: Dragged;
    if (d.source) {
      const [dx, dy] = sourceDragDelta(d.start, d.source.size, d.source.k, mx, my);
      next = dragPlacement(d.start, 'move', dx, dy, false, snapping(d.framing, d.screen, 'source'), d.screen);
    } else {
      if (!(d.screen.w > 0 && d.screen.h > 0)) return null;
      const s = snapping(d.framing, d.screen, mods.alt ? 'alt' : 'result');
      next = dragPlacement(d.start, d.handle, mx / d.screen.w, my / d.screen.h, mods.shift, s, d.screen);
    }
    if (!finitePlace(next.place)) return null;
    this.guidesX = next.guidesX;
    this.guidesY = next.guidesY;
    this.current = next.place;
    if (samePlacement(next.place, this.sent ?? d.start, d.framing.screen)) return null;
    const merge = this.sent !== null;
    this.sent = next.place;
    return { label: this.label, merge, settle: false, place: [...next.place] };
  }

  // The same position with other modifiers.
  remodify(mods: Modifiers): PlacementChange | null {
    return this.last ? this.move(this.last.x, this.last.y, mods) : null;
  }

  release(): PlacementChange | null {
    const final = this.sent;
    if (!final) return null;
    const near = nearFraming(final, this.d.framing);
    if (near) return { label: this.label, merge: true, settle: true, place: null, mode: near };
    const { setting } = this.d;
    if (setting && samePlacement(final, setting, this.d.framing.screen))
      return { label: this.label, merge: true, settle: true, place: [...setting] };
    return null;
  }

  cancel(): PlacementChange | null {
    if (!this.sent) return null;
    return { label: this.label, merge: true, settle: true, place: this.d.setting ? [...this.d.setting] : null };
  }
}
