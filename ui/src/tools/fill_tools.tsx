// The Fill, Gradient and Replace color tools. Fill paints a region in the Fill tool's style with
// one click; Gradient lays a live, editable line over a region that renders once an animation
// frame (quick in cell mode "allow" while a drag goes on where full renders are slow) and paints
// only when applied; Replace turns every pixel of the clicked colour into the paint colour. Each
// lands as one stroke solved for whole cells.

import { useSyncExternalStore } from 'react';
import { useStore } from 'zustand';
import { paletteLab } from '../colour/lab';
import { fillGrid } from '../fills/fill_grid';
import { defaultGeometry, isGradient, noTileText, prepareFill, rampForPainting, type FillStyle } from '../fills/fill_style';
import { isEmptyTile } from '../fills/tile';
import { PaintStroke } from '../paint/paint_stroke';
import { Segmented } from '../panels/controls';
import { documentStore, formatRowOf, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import type { ViewGeometry } from '../views/geometry';
import { redraw, setPreview } from '../views/overlay';
import type { Ctx, PicturePointer } from '../views/view_extensions';
import { ditherLevelKey, FillStyleControl } from './fill_style_control';
import type { Point } from './footprint';
import { constrainEnd, lineAngle, lineLabel, lineLength, segmentDistance, turnLine } from './gradient_line';
import { CellsChoice, Separator } from './option_controls';
import { paintColours, pixelShapeOf } from './pencil';
import { isRegionOption, regionAt, type RegionOption } from './regions';
import { ToolStateSlot, toolWithState, type StateHandlers, type Tool } from './registry';

type Owner = 'fill' | 'gradient';

const selectionMask = (): Uint8Array | null => {
  const mask = toolStore.getState().sel.mask;
  return mask instanceof Uint8Array ? mask : null;
};

const regionOption = (owner: Owner): RegionOption => {
  const v = owner === 'fill' ? toolStore.getState().fillRegion : toolStore.getState().gradRegion;
  return isRegionOption(v) ? v : owner === 'fill' ? 'contig' : 'all';
};

function bounds(region: Int32Array, w: number): [number, number, number, number] {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (let k = 0; k < region.length; k++) {
    const i = region[k];
    const y = (i / w) | 0;
    const x = i - y * w;
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
  }
  return [x0, y0, x1, y1];
}

function warn(text: string): void {
  showToast(text, { kind: 'warn' });
}

function report(err: unknown): void {
  documentStore.say(String(err), 'error');
}

// ---- Fill ----

export function fillRegion(pic: Picture, e: PicturePointer): PaintStroke | null {
  const style = toolStore.fillOf('fill');
  if (style.kind === 'tile' && isEmptyTile(style.tile)) {
    warn(noTileText);
    return null;
  }
  const region = regionAt(pic, e.x, e.y, regionOption('fill'), selectionMask());
  if (region.length === 0) return null;
  const [first, second] = paintColours(e);
  const [x0, y0, x1, y1] = bounds(region, pic.w);
  const px = pixelShapeOf(pic);
  const fill = prepareFill(style, fillGrid.current(), {
    primary: first,
    secondary: second,
    aspect: px,
    geometry: defaultGeometry(style, px, x0, y0, x1, y1),
  });
  // Committed whole: past its first recolouring the stroke only asks, as the commit solves every
  // cell again.
  const stroke = new PaintStroke(pic, { whole: true });
  const w = pic.w;
  for (let k = 0; k < region.length; k++) {
    const i = region[k];
    const y = (i / w) | 0;
    const x = i - y * w;
    const v = fill(x, y);
    if (v >= 0) stroke.set(x, y, v);
  }
  return stroke;
}

// ---- Replace color ----

export function colourName(c: number): string {
  return documentStore.getState().init?.color_names[c] ?? String(c);
}

export function replaceColour(pic: Picture, e: PicturePointer): { stroke: PaintStroke; label: string } | null {
  if (!e.inside) return null;
  const a = pic.shown[e.y * pic.w + e.x] & 15;
  const b = paintColours(e)[0];
  if (a === b) return null;
  const stroke = new PaintStroke(pic);
  for (let i = 0; i < pic.w * pic.h; i++) if ((pic.shown[i] & 15) === a) stroke.set(i % pic.w, Math.floor(i / pic.w), b);
  return { stroke, label: `Replace ${colourName(a)} with ${colourName(b)}` };
}

// ---- the live gradient ----

interface LiveGradient {
  owner: Owner;
  pic: Picture;
  mode: RegionOption;
  p0: Point;
  reg: Int32Array;
  inReg: Uint8Array;
  a: Point;
  b: Point;
  right: boolean;
  stroke: PaintStroke | null;
  quick: boolean;
  slow: boolean;
}

type DragWhat = 'new' | 'a' | 'b' | 'move' | 'aside' | 'away';

interface GradientDrag {
  moved: boolean;
  from: Point;
  at0: PicturePointer;
  off: Point;
  owner: Owner;
  what: DragWhat;
  last: PicturePointer;
  was: [Point, Point] | null;
}

export const droppedForSize = 'The gradient was dropped: the picture changed size.';
export const droppedForStyle = 'The gradient was dropped: the fill style is no longer a gradient.';

// Formats whose full render took over 60 ms, for as long as the page lives.
const slowFormats = new Set<string>();
const slowMs = 60;

// The Fill and Gradient tools' state: idle, or a live gradient (started by a press, edited by
// drags and option changes, then applied or dropped) with the drag of its line or an end while the
// button is down; the render waiting for the next animation frame; the view's geometry last seen.
interface GradientToolState {
  live: LiveGradient | null;
  drag: GradientDrag | null;
  geometry: ViewGeometry | null;
  frame: (() => void) | null;
  frameQuick: boolean;
  // The time of the last Escape or Ctrl+Z, taken before any other handler sees the key.
  lastCancelKey: number;
  // The style's angle set from the line: its change must not turn the line back.
  settingAngle: boolean;
  // Counts the live line's renders, applies and drops, for the option bar.
  version: number;
}

const gradientSlot = new ToolStateSlot<GradientToolState>(() => ({
  live: null,
  drag: null,
  geometry: null,
  frame: null,
  frameQuick: true,
  lastCancelKey: 0,
  settingAngle: false,
  version: 0,
}));

const formatKey = () => documentStore.getState().doc?.settings.format ?? '';

// The option bar shows the live line, which no store holds: it listens here for every render,
// apply and drop.
const liveListeners = new Set<() => void>();

function liveChanged(gs: GradientToolState): void {
  gs.version += 1;
  for (const listener of liveListeners) listener();
}

function subscribeLive(listener: () => void): () => void {
  liveListeners.add(listener);
  return () => liveListeners.delete(listener);
}

export function hasLiveGradient(): boolean {
  return gradientSlot.state.live !== null;
}

export function liveGradientOwner(): Owner | null {
  return gradientSlot.state.live?.owner ?? null;
}

export function liveGradientInfo(): { owner: Owner; angle: number; length: number } | null {
  const live = gradientSlot.state.live;
  if (!live) return null;
  return { owner: live.owner, angle: lineAngle(live.a, live.b, pixelShapeOf(live.pic)), length: lineLength(live.a, live.b) };
}

// The live line's ends (fractional picture coordinates) and whether the right button drew it.
export function liveGradientLine(): { a: Point; b: Point; right: boolean } | null {
  const live = gradientSlot.state.live;
  return live ? { a: [...live.a], b: [...live.b], right: live.right } : null;
}

function regionOf(pic: Picture, p: Point, mode: RegionOption): Int32Array {
  const x = Math.min(pic.w - 1, Math.max(0, Math.floor(p[0])));
  const y = Math.min(pic.h - 1, Math.max(0, Math.floor(p[1])));
  return regionAt(pic, x, y, mode, selectionMask());
}

function flags(reg: Int32Array, n: number): Uint8Array {
  const inReg = new Uint8Array(n);
  for (const i of reg) inReg[i] = 1;
  return inReg;
}

// Starts a live gradient at a press; false when the press finds no region.
function startGradient(gs: GradientToolState, owner: Owner, pic: Picture, e: PicturePointer): boolean {
  const mode = regionOption(owner);
  if (!e.inside && mode !== 'all') return false;
  const p0: Point = [e.fx, e.fy];
  const reg = regionOf(pic, p0, mode);
  if (reg.length === 0) return false;
  if (gs.live && gs.live.owner !== owner) applyGradient();
  const [x0, y0, x1, y1] = bounds(reg, pic.w);
  const style = toolStore.fillOf(owner);
  const g = defaultGeometry(style, pixelShapeOf(pic), x0, y0, x1, y1);
  gs.live = {
    owner,
    pic,
    mode,
    p0,
    reg,
    inReg: flags(reg, pic.w * pic.h),
    a: [g.ax, g.ay],
    b: [g.bx, g.by],
    right: e.button === 2,
    stroke: null,
    quick: false,
    slow: slowFormats.has(formatKey()),
  };
  requestRender(gs, false);
  return true;
}

// The stroke of the gradient as it stands: quick in cell mode "allow", else solved for whole cells.
export function renderGradient(g: LiveGradient, quick: boolean): PaintStroke {
  const s = documentStore.getState();
  const pic = g.pic;
  const [primary, secondary] = [s.primary, s.secondary];
  const reverse = toolStore.getState().gradReverse !== g.right;
  const allowed = s.doc?.settings.allowed ?? Array.from({ length: 16 }, () => true);
  let style: FillStyle = rampForPainting(toolStore.fillOf(g.owner), pic.palette, primary, secondary, allowed, reverse);
  const letter = formatRowOf(s)?.painting.paints === 'letter';
  const light = paletteLab(pic.palette).map((l) => l[0]);
  if (letter) {
    const r = style.ramp;
    const darkFirst = (light[r[0]] ?? 0) <= (light[r[r.length - 1]] ?? 0);
    style = { ...style, ramp: darkFirst ? [0, 1] : [1, 0] };
  }
  const fill = prepareFill(style, fillGrid.current(), {
    primary,
    secondary,
    aspect: pixelShapeOf(pic),
    geometry: { ax: g.a[0], ay: g.a[1], bx: g.b[0], by: g.b[1] },
  });
  const stroke = new PaintStroke(pic, quick ? { mode: 'allow' } : { whole: true });
  const { reg } = g;
  const w = pic.w;
  for (let k = 0; k < reg.length; k++) {
    const i = reg[k];
    const y = (i / w) | 0;
    const x = i - y * w;
    let v = fill(x, y);
    if (v < 0) continue;
    if (letter) v = (light[v] ?? 0) < 50 ? 0 : 1;
    stroke.set(x, y, v);
  }
  return quick ? stroke : stroke.wholeResult();
}

function requestRender(gs: GradientToolState, quick: boolean): void {
  gs.frameQuick = gs.frame === null ? quick : gs.frameQuick && quick;
  if (gs.frame !== null) return;
  const run = () => {
    gs.frame = null;
    renderNow(gs, gs.frameQuick);
  };
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(run);
    gs.frame = () => cancelAnimationFrame(id);
  } else {
    const id = setTimeout(run, 0);
    gs.frame = () => clearTimeout(id);
  }
}

function cancelFrame(gs: GradientToolState): void {
  gs.frame?.();
  gs.frame = null;
}

function renderNow(gs: GradientToolState, quick: boolean): void {
  const g = gs.live;
  if (!g) return;
  const s = documentStore.getState();
  const pic = s.pic;
  if (!pic || pic.w !== g.pic.w || pic.h !== g.pic.h || pic.doc !== g.pic.doc) {
    const sameDoc = pic !== null && pic.doc === g.pic.doc;
    dropGradient(sameDoc ? droppedForSize : undefined);
    return;
  }
  if (!isGradient(toolStore.fillOf(g.owner).kind)) {
    dropGradient(droppedForStyle);
    return;
  }
  g.pic = pic;
  const t0 = performance.now();
  g.stroke = renderGradient(g, quick);
  g.quick = quick;
  if (!quick) {
    g.slow = performance.now() - t0 > slowMs;
    if (g.slow) slowFormats.add(formatKey());
  }
  setPreview(g.stroke.changes);
  redraw();
  liveChanged(gs);
}

export function applyGradient(): void {
  const gs = gradientSlot.state;
  const g = gs.live;
  if (!g) return;
  cancelFrame(gs);
  if (g.stroke === null || g.quick) renderNow(gs, false);
  const stroke = gs.live?.stroke ?? null;
  gs.live = null;
  gs.drag = null;
  setPreview(null);
  redraw();
  liveChanged(gs);
  if (stroke) void stroke.commit('Gradient', true).catch(report);
}

export function dropGradient(notice?: string): void {
  const gs = gradientSlot.state;
  if (!gs.live) return;
  cancelFrame(gs);
  gs.live = null;
  gs.drag = null;
  setPreview(null);
  redraw();
  liveChanged(gs);
  if (notice) showToast(notice, { kind: 'info' });
}

documentStore.pendingPlaceables.add({ has: hasLiveGradient, place: applyGradient });

// ---- the gradient's pointer handling ----

// A point in CSS pixels of the view last drawn (as is before the first drawing).
const css = (gs: GradientToolState, p: Point): Point => (gs.geometry ? [p[0] * gs.geometry.sw, p[1] * gs.geometry.sh] : p);
const cssDistance = (gs: GradientToolState, p: Point, q: Point) => Math.hypot(css(gs, p)[0] - css(gs, q)[0], css(gs, p)[1] - css(gs, q)[1]);

function hitOf(gs: GradientToolState, g: LiveGradient, e: PicturePointer): 'a' | 'b' | 'line' | null {
  const p: Point = [e.fx, e.fy];
  if (cssDistance(gs, p, g.b) <= 9) return 'b';
  if (cssDistance(gs, p, g.a) <= 9) return 'a';
  if (segmentDistance(css(gs, p), css(gs, g.a), css(gs, g.b)) <= 5) return 'line';
  return null;
}

function inRegion(g: LiveGradient, e: PicturePointer): boolean {
  return e.inside && g.inReg[e.y * g.pic.w + e.x] === 1;
}

function gradientDown(gs: GradientToolState, owner: Owner, e: PicturePointer, pic: Picture): void {
  if (gs.live && gs.live.owner !== owner) applyGradient();
  const g = gs.live;
  const off: Point = [0, 0];
  const base = { moved: false, at0: e, owner, last: e, off };
  if (!g) {
    if (startGradient(gs, owner, pic, e)) gs.drag = { ...base, from: [e.fx, e.fy], what: 'new', was: null };
    return;
  }
  const hit = hitOf(gs, g, e);
  const was: [Point, Point] = [g.a, g.b];
  if ((hit === 'a' || hit === 'b') && e.ctrl) {
    gs.drag = { ...base, from: hit === 'a' ? g.a : g.b, what: 'new', was };
  } else if (hit === 'a' || hit === 'b') {
    const end = hit === 'a' ? g.a : g.b;
    gs.drag = { ...base, from: end, off: [end[0] - e.fx, end[1] - e.fy], what: hit, was };
  } else if (hit === 'line') {
    gs.drag = { ...base, from: [e.fx, e.fy], what: 'move', was };
  } else if (inRegion(g, e)) {
    gs.drag = { ...base, from: [e.fx, e.fy], what: 'new', was };
  } else {
    gs.drag = { ...base, from: [e.fx, e.fy], what: g.mode === 'all' ? 'aside' : 'away', was };
  }
}

function placeDrag(gs: GradientToolState, e: PicturePointer): void {
  const g = gs.live;
  const d = gs.drag;
  if (!g || !d) return;
  const px = pixelShapeOf(g.pic);
  const p: Point = [e.fx, e.fy];
  if (d.what === 'new') {
    g.a = d.from;
    g.b = constrainEnd(d.from, p, px, e.shift);
  } else if (d.what === 'move' && d.was) {
    const dx = e.fx - d.at0.fx;
    const dy = e.fy - d.at0.fy;
    g.a = [d.was[0][0] + dx, d.was[0][1] + dy];
    g.b = [d.was[1][0] + dx, d.was[1][1] + dy];
  } else if (d.what === 'a') {
    g.a = constrainEnd(g.b, [p[0] + d.off[0], p[1] + d.off[1]], px, e.shift);
  } else if (d.what === 'b') {
    g.b = constrainEnd(g.a, [p[0] + d.off[0], p[1] + d.off[1]], px, e.shift);
  }
  requestRender(gs, g.slow);
}

function gradientDrag(gs: GradientToolState, e: PicturePointer, pic: Picture): void {
  const d = gs.drag;
  if (!d) return;
  d.last = e;
  if (!d.moved) {
    if (cssDistance(gs, [e.fx, e.fy], [d.at0.fx, d.at0.fy]) < 3) return;
    d.moved = true;
    if (d.what === 'away') {
      applyGradient();
      if (!startGradient(gs, d.owner, pic, d.at0)) {
        gs.drag = null;
        return;
      }
      gs.drag = { ...d, what: 'new', was: null, moved: true, from: [d.at0.fx, d.at0.fy] };
    } else if (d.what === 'aside') {
      gs.drag = { ...d, what: 'new' };
    }
    if (gs.drag?.what === 'new' && gs.live) gs.live.right = d.at0.button === 2;
  }
  placeDrag(gs, e);
}

function gradientUp(gs: GradientToolState): void {
  const d = gs.drag;
  gs.drag = null;
  const g = gs.live;
  if (!d || !g) return;
  if (!d.moved) {
    if (d.what === 'aside' || d.what === 'away') {
      applyGradient();
      return;
    }
    if (d.was) [g.a, g.b] = d.was;
  }
  gs.settingAngle = true;
  toolStore.setFill(g.owner, { angle: lineAngle(g.a, g.b, pixelShapeOf(g.pic)) });
  gs.settingAngle = false;
  requestRender(gs, false);
}

function gradientCancel(gs: GradientToolState): void {
  const d = gs.drag;
  const recent = performance.now() - gs.lastCancelKey <= 200;
  if (d && recent) {
    gs.drag = null;
    const g = gs.live;
    if (!g) return;
    if (d.what === 'aside' || d.what === 'away') return;
    if (d.was) {
      [g.a, g.b] = d.was;
      requestRender(gs, false);
    } else dropGradient();
    return;
  }
  applyGradient();
}

function gradientKey(gs: GradientToolState, e: KeyboardEvent, owner: Owner): boolean {
  if (e.ctrlKey || e.metaKey || e.altKey || gs.live?.owner !== owner) return false;
  if (e.key === 'Enter') {
    applyGradient();
    return true;
  }
  if (e.key === 'Escape') {
    dropGradient();
    return true;
  }
  return false;
}

// Shift pressed or released while a drag moves: the last position again with the new Shift.
export function gradientShift(shift: boolean): void {
  const gs = gradientSlot.state;
  const d = gs.drag;
  if (!d || !d.moved || !gs.live || d.last.shift === shift) return;
  d.last = { ...d.last, shift };
  placeDrag(gs, d.last);
}

// The key's time is taken before any other handler sees it.
if (typeof window !== 'undefined') {
  window.addEventListener(
    'keydown',
    (e) => {
      if (e.key === 'Escape' || ((e.ctrlKey || e.metaKey) && (e.key === 'z' || e.key === 'Z'))) gradientSlot.state.lastCancelKey = performance.now();
      if (e.key === 'Shift') gradientShift(true);
    },
    { capture: true },
  );
  window.addEventListener('keyup', (e) => {
    if (e.key === 'Shift') gradientShift(false);
  });
}

// ---- reactions ----

toolStore.subscribe((s, p) => {
  const gs = gradientSlot.state;
  const g = gs.live;
  if (!g) return;
  if (s.tool !== p.tool && s.tool !== g.owner) {
    applyGradient();
    return;
  }
  const regionKey = g.owner === 'fill' ? 'fillRegion' : 'gradRegion';
  if (s.selVersion !== p.selVersion || s[regionKey] !== p[regionKey]) {
    const mode = regionOption(g.owner);
    const reg = regionOf(g.pic, g.p0, mode);
    if (reg.length > 0) {
      g.mode = mode;
      g.reg = reg;
      g.inReg = flags(reg, g.pic.w * g.pic.h);
    }
    requestRender(gs, false);
    return;
  }
  const style = s.fills[g.owner];
  if (style !== p.fills[g.owner]) {
    if (!gs.settingAngle && style.angle !== p.fills[g.owner].angle) g.b = turnLine(g.a, g.b, style.angle, pixelShapeOf(g.pic));
    requestRender(gs, false);
    return;
  }
  if (s.cellMode !== p.cellMode || s.gradReverse !== p.gradReverse) requestRender(gs, false);
});

documentStore.subscribe((s, p) => {
  const gs = gradientSlot.state;
  if (!gs.live) return;
  if (s.pic !== p.pic || s.primary !== p.primary || s.secondary !== p.secondary) requestRender(gs, false);
});

// ---- the overlay ----

function drawGradient(ctx: Ctx, g: ViewGeometry, lg: LiveGradient): void {
  const X = (p: Point): Point => [g.ox + p[0] * g.sw, g.oy + p[1] * g.sh];
  const [ax, ay] = X(lg.a);
  const [bx, by] = X(lg.b);
  ctx.save();
  ctx.setLineDash([]);
  for (const [width, colour] of [
    [3, 'rgba(0,0,0,.6)'],
    [1, '#fff'],
  ] as const) {
    ctx.beginPath();
    ctx.moveTo(ax, ay);
    ctx.lineTo(bx, by);
    ctx.lineWidth = width;
    ctx.strokeStyle = colour;
    ctx.stroke();
  }
  const len = Math.hypot(bx - ax, by - ay);
  if (len > 24) {
    const ux = (bx - ax) / len;
    const uy = (by - ay) / len;
    const tx = bx - ux * 9;
    const ty = by - uy * 9;
    ctx.beginPath();
    ctx.moveTo(tx, ty);
    ctx.lineTo(tx - ux * 7 - uy * 4, ty - uy * 7 + ux * 4);
    ctx.lineTo(tx - ux * 7 + uy * 4, ty - uy * 7 - ux * 4);
    ctx.closePath();
    ctx.fillStyle = '#fff';
    ctx.strokeStyle = 'rgba(0,0,0,.6)';
    ctx.lineWidth = 1;
    ctx.fill();
    ctx.stroke();
  }
  const s = documentStore.getState();
  const style = rampForPainting(
    toolStore.fillOf(lg.owner),
    lg.pic.palette,
    s.primary,
    s.secondary,
    s.doc?.settings.allowed ?? [],
    toolStore.getState().gradReverse !== lg.right,
  );
  const colourOf = (c: number | undefined) => {
    const rgb = lg.pic.palette[c ?? 0] ?? [0, 0, 0];
    return `rgb(${rgb[0]},${rgb[1]},${rgb[2]})`;
  };
  const marker = (x: number, y: number, colour: string) => {
    const inside = x >= g.ox && x <= g.ox + g.W && y >= g.oy && y <= g.oy + g.H;
    ctx.beginPath();
    if (inside) ctx.arc(x, y, 5, 0, 2 * Math.PI);
    else {
      const cx = Math.min(g.ox + g.W - 8, Math.max(g.ox + 8, x));
      const cy = Math.min(g.oy + g.H - 8, Math.max(g.oy + 8, y));
      const r = Math.atan2(y - cy, x - cx);
      ctx.moveTo(cx + Math.cos(r) * 6, cy + Math.sin(r) * 6);
      ctx.lineTo(cx + Math.cos(r + 2.4) * 6, cy + Math.sin(r + 2.4) * 6);
      ctx.lineTo(cx + Math.cos(r - 2.4) * 6, cy + Math.sin(r - 2.4) * 6);
      ctx.closePath();
    }
    ctx.fillStyle = colour;
    ctx.fill();
    ctx.lineWidth = 3;
    ctx.strokeStyle = 'rgba(0,0,0,.6)';
    ctx.stroke();
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = '#fff';
    ctx.stroke();
  };
  marker(ax, ay, colourOf(style.ramp[0]));
  marker(bx, by, colourOf(style.ramp[style.ramp.length - 1]));
  const text = lineLabel(lg.a, lg.b, pixelShapeOf(lg.pic));
  ctx.font = '11px system-ui';
  const width = ctx.measureText(text).width;
  const lx = Math.min(bx + 10, g.ox + g.W - 4 - width, ctx.canvas.width - 4 - width);
  const ly = Math.max(by - 10, 14);
  ctx.lineWidth = 3;
  ctx.strokeStyle = 'rgba(0,0,0,.8)';
  ctx.strokeText(text, lx, ly);
  ctx.fillStyle = '#fff';
  ctx.fillText(text, lx, ly);
  ctx.restore();
}

function gradientCursor(e: PicturePointer | null, gs: GradientToolState): string {
  const drag = gs.drag;
  if (drag && drag.moved && drag.what !== 'new') return 'grabbing';
  if (!gs.live || !e) return 'crosshair';
  const hit = hitOf(gs, gs.live, e);
  if (hit === 'a' || hit === 'b') return e.ctrl ? 'crosshair' : 'grab';
  return hit === 'line' ? 'move' : 'crosshair';
}

// ---- option bars ----

const regionChoices = [
  { value: 'contig', label: 'The area clicked', tooltip: 'The area of one color clicked (in the selection)' },
  { value: 'color', label: 'That color everywhere', tooltip: 'Every pixel of the color clicked (in the selection)' },
  { value: 'all', label: 'The selection', tooltip: 'The selection, or the whole picture when nothing is selected' },
];

function RegionChoice({ owner }: { owner: Owner }) {
  const key = owner === 'fill' ? 'fillRegion' : 'gradRegion';
  const value = useStore(toolStore.store, (s) => s[key]);
  const lead = owner === 'fill' ? 'What a click fills' : 'What the gradient fills: a change shows at once on a live one';
  return (
    <span className="opt-group" title={`${lead}: the area clicked, every pixel of that color, or the selection (the whole picture when nothing is selected)`}>
      <span className="opt-label">Fills</span>
      <Segmented label="Fills" options={regionChoices} value={value} onChange={(v) => toolStore.setOptions({ [key]: v })} />
    </span>
  );
}

// Read again on every render of the line, and when it is applied or dropped.
function useLiveInfo(): ReturnType<typeof liveGradientInfo> {
  useSyncExternalStore(subscribeLive, () => gradientSlot.state.version);
  return liveGradientInfo();
}

function GradientControls({ owner }: { owner: Owner }) {
  const reverse = useStore(toolStore.store, (s) => s.gradReverse);
  const info = useLiveInfo();
  const mine = info !== null && info.owner === owner;
  const none = 'Draw a gradient first: drag where it goes';
  return (
    <>
      <label className="opt-check" title="Reverse: the ramp's other end first (the right button reverses one gradient too)">
        <input type="checkbox" checked={reverse} onChange={(e) => toolStore.setOptions({ gradReverse: e.currentTarget.checked })} />
        Reverse
      </label>
      <button type="button" disabled={!mine} title={mine ? 'Apply: put the gradient in (Enter, or a click outside what it fills)' : none} onClick={applyGradient}>
        Apply
      </button>
      <button type="button" disabled={!mine} title={mine ? 'Cancel: drop the gradient (Esc)' : none} onClick={() => dropGradient()}>
        Cancel
      </button>
      {mine ? (
        <span
          className="opt-hint"
          title="Drag an end to move it (Shift: whole 15° angles; Ctrl: a new line from there) · drag the line to move it · drag elsewhere in its area to draw it again · the colors, the ramp and Fills show at once · Enter or Apply puts it in, Esc or Cancel drops it"
        >{`${info.angle}° · ${info.length} px · Enter applies`}</span>
      ) : (
        <span
          className="opt-hint"
          title="Press where the gradient starts and drag to where it ends (Shift: whole 15° angles); a click places it at its angle. Then drag its ends to adjust it."
        >
          Drag where the gradient goes
        </span>
      )}
    </>
  );
}

function FillOptions() {
  const kind = useStore(toolStore.store, (s) => s.fills.fill.kind);
  return (
    <>
      <CellsChoice />
      <Separator />
      <RegionChoice owner="fill" />
      <Separator />
      <FillStyleControl owner="fill" />
      {isGradient(kind) && (
        <>
          <Separator />
          <GradientControls owner="fill" />
        </>
      )}
    </>
  );
}

function GradientOptions() {
  return (
    <>
      <CellsChoice />
      <Separator />
      <RegionChoice owner="gradient" />
      <Separator />
      <FillStyleControl owner="gradient" tooltip="The gradient: its kind, and its colors and settings" />
      <Separator />
      <GradientControls owner="gradient" />
    </>
  );
}

// ---- the tools ----

function gradientParts(owner: Owner): StateHandlers<GradientToolState> {
  return {
    busy: (gs) => gs.live?.owner === owner,
    cancel: gradientCancel,
    cursor: gradientCursor,
    overlay(ctx, g, _pic, gs) {
      gs.geometry = g;
      if (gs.live && gs.live.owner === owner) drawGradient(ctx, g, gs.live);
    },
  };
}

const fillStyleIsGradient = () => isGradient(toolStore.fillOf('fill').kind);

export const fillTool = toolWithState('fill', gradientSlot, {
  tip: 'Fill an area of one color in the fill style (a gradient: the Gradient tool, Shift+G).',
  icon: 'fill',
  ...gradientParts('fill'),
  down(e, pic, gs) {
    if (fillStyleIsGradient()) {
      gradientDown(gs, 'fill', e, pic);
      return;
    }
    applyGradient();
    if (!e.inside) return;
    const stroke = fillRegion(pic, e);
    if (stroke) void stroke.commit('Fill', true).catch(report);
  },
  drag(e, pic, gs) {
    if (gs.drag?.owner === 'fill') gradientDrag(gs, e, pic);
  },
  up(_e, _pic, gs) {
    if (gs.drag?.owner === 'fill') gradientUp(gs);
  },
  onKey(e, gs) {
    return gradientKey(gs, e, 'fill') || ditherLevelKey(e, 'fill');
  },
  Options: FillOptions,
});

export const gradientTool = toolWithState('gradient', gradientSlot, {
  tip: 'Fill the selection (or the whole picture) with a gradient: drag where it goes, then drag its ends to adjust; Enter applies it.',
  icon: 'gradient',
  ...gradientParts('gradient'),
  down: (e, pic, gs) => gradientDown(gs, 'gradient', e, pic),
  drag: (e, pic, gs) => gradientDrag(gs, e, pic),
  up: (_e, _pic, gs) => gradientUp(gs),
  onKey: (e, gs) => gradientKey(gs, e, 'gradient'),
  Options: GradientOptions,
});

export const replaceTool: Tool = {
  id: 'replace',
  tip: 'Click a pixel: its color becomes the primary everywhere (inside the selection); right-click: the secondary',
  icon: 'replace',
  down(e, pic) {
    const r = replaceColour(pic, e);
    if (r) void r.stroke.commit(r.label, true).catch(report);
  },
  cursor: () => 'crosshair',
  Options: () => <CellsChoice />,
};
