// The Pencil and the Eraser: strokes with the usual brush (square or round, in the format's own
// pixels), mirrored or turned about a movable centre, a pixel-perfect filter for one-pixel lines,
// Shade (a step along a ramp) and Spray (the airbrush). Every stroke is one `PaintStroke`, shown as
// a preview while the button is held and committed at release as one history step.

import { useStore } from 'zustand';
import { fillGrid } from '../fills/fill_grid';
import { isGradient, noTileText, prepareFill, type FillKind, type PixelFill } from '../fills/fill_style';
import { rampLibrary } from '../fills/libraries';
import { isEmptyTile } from '../fills/tile';
import { PaintStroke } from '../paint/paint_stroke';
import { sketchDrawing, sketchStore, skipColour } from '../paint/sketch';
import { CheckBox, Segmented, Select, Slider } from '../panels/controls';
import { aspectFactor, documentStore, formatRowOf, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import type { ViewGeometry } from '../views/geometry';
import { redraw, setPreview } from '../views/overlay';
import { viewExtensions, type Ctx, type PicturePointer } from '../views/view_extensions';
import { brushHandle, brushStore, transformBrush, usualBrush, type BrushPiece } from './brush_store';
import { chooseKind, DitherMapChoice, ditherLevelKey, fillEditorSlot } from './fill_style_control';
import { footprintBox, footprintOffsets, linePixels, PixelPerfectTrack, type PixelShape, type Point } from './footprint';
import { centreNotice, mappedPixel, mirrorCentre, mirrorMaps, mirrorPointsOf, pointKey, type MirrorMap } from './mirror';
import { BrushSize, CellsChoice, MirrorChoice, Separator } from './option_controls';
import { ToolStateSlot, toolWithState, type StateHandlers } from './registry';
import { lightnesses, shadeCandidates, shadeRamp, shadeRampChoices, shadeStep } from './shade';
import { softBox, softFootprint, softFrom, softThreshold } from './soft_brush';
import { mulberry32, sprayArea, sprayCount, sprayPosition, spraySeed, sprayTickMs } from './spray';

const none = 255;
const handleRadius = 7.5;
const dragThreshold = 4;

// The paint colours of a press: [primary, secondary], swapped for the right button.
export function paintColours(e: { button: number }): [number, number] {
  const { primary, secondary } = documentStore.getState();
  return e.button === 2 ? [secondary, primary] : [primary, secondary];
}

export function pixelShapeOf(pic: Pick<Picture, 'px'>): PixelShape {
  const [x, y] = pic.px;
  return x > 0 && y > 0 ? [x, y] : [1, 1];
}

// The pixel's width over its height as seen on the display.
function seenAspect(px: PixelShape): number {
  return (px[0] * aspectFactor(documentStore.getState())) / px[1];
}

// Of every four picture columns the third and fourth are one pixel (Hires 240).
function tiedColumns(): boolean {
  return formatRowOf(documentStore.getState())?.painting.tied === true;
}

// The Pencil's mode as it paints: Shade steps the picture's own colours, so on the sketch layer it draws.
function pencilModeOn(mode: string, sketch: boolean): string {
  return sketch && mode === 'shade' ? 'draw' : mode;
}

export function centreOf(pic: Pick<Picture, 'w' | 'h'>): Point {
  return mirrorCentre(pic.w, pic.h, brushStore.getState().center, tiedColumns());
}

export function mirrorMapsOf(pic: Pick<Picture, 'w' | 'h' | 'px'>): MirrorMap[] {
  return mirrorMaps(toolStore.getState().mirror, centreOf(pic), pixelShapeOf(pic));
}

// The pixel and its mirror copies under the current mirror option.
export function mirrorPoints(pic: Pick<Picture, 'w' | 'h' | 'px'>, x: number, y: number): Point[] {
  return mirrorPointsOf(mirrorMapsOf(pic), pixelShapeOf(pic), x, y);
}

export function setMirrorCentre(point: Point | null, pic: Pick<Picture, 'w' | 'h'>): void {
  brushStore.setState({ center: point ? [point[0] / pic.w, point[1] / pic.h] : null });
}

interface Track {
  map: MirrorMap | null;
  filter: PixelPerfectTrack | null;
  last: Point | null;
}

interface Spray {
  timer: ReturnType<typeof setInterval>;
  random: () => number;
  carry: number;
  at: Point;
  tick: number;
}

// One stroke of the Pencil or the Eraser, from pointer-down to release.
export class BrushStroke {
  readonly stroke: PaintStroke;
  readonly label: string;
  private readonly pic: Picture;
  private readonly px: PixelShape;
  private readonly size: number;
  private readonly round: boolean;
  private readonly maps: MirrorMap[];
  private readonly exact: boolean;
  private readonly tracks: Track[];
  private readonly painted = new Set<number>();
  // Each pixel's mirror copies, kept for the stroke: footprints side by side cover the same
  // pixels many times, and a turn's copies take dozens of samples.
  private readonly copies = new Map<number, Point[]>();
  private readonly colour: number;
  // The pencil's fill style at each unmirrored pixel, when it paints one.
  private readonly pattern: PixelFill | null;
  // The brush picked up from the selection, with the colour its shape takes on the right button.
  private readonly custom: { brush: BrushPiece; colour: number | null; clear: number | null } | null;
  // The soft brush: the pixel's width over its height as seen, and the dither map's threshold.
  private readonly soft: { aspect: number; threshold: (x: number, y: number) => number } | null;
  private readonly shade: { direction: 1 | -1; ramp: number[] | null; stepped: Set<number>; light: number[] } | null;
  private spray: Spray | null = null;
  private pointer: Point;

  constructor(pic: Picture, e: PicturePointer, eraser: boolean, from: Point | null) {
    const t = toolStore.getState();
    const sketch = sketchDrawing();
    const mode = eraser ? 'draw' : pencilModeOn(t.pencilMode, sketch);
    const [first, second] = paintColours(e);
    this.pic = pic;
    this.px = pixelShapeOf(pic);
    this.size = Math.min(32, Math.max(1, Math.round(Number(t.brush) || 1)));
    this.round = brushStore.getState().round;
    this.maps = mirrorMapsOf(pic);
    const style = t.fills.pencil;
    const tileRight = !eraser && t.pencilPattern && style.kind === 'tile' && e.button === 2;
    this.colour = eraser || tileRight ? none : first;
    this.pattern =
      !eraser && !tileRight && t.pencilPattern && mode !== 'shade' && !isGradient(style.kind)
        ? prepareFill(style, fillGrid.current(), { primary: first, secondary: second, aspect: pixelShapeOf(pic) })
        : null;
    const custom = !eraser && mode === 'draw' ? brushStore.getState().custom : null;
    // Secondary clear leaves out the secondary colour itself, whichever button paints.
    const clear = t.secondaryClear ? documentStore.getState().secondary : null;
    this.custom = custom ? { brush: custom, colour: e.button === 2 ? first : null, clear } : null;
    this.soft =
      t.soft && this.size >= softFrom && !custom && mode !== 'spray'
        ? { aspect: seenAspect(this.px), threshold: softThreshold(style.dither, fillGrid.current()) }
        : null;
    this.label = eraser ? 'Eraser' : custom ? 'Brush' : mode === 'shade' ? 'Shade' : mode === 'spray' ? 'Spray' : 'Pencil';
    // On the sketch layer the second colour is left clear, but a picked-up brush paints its shape.
    const skip = sketch && !eraser && !custom ? skipColour(this.pattern ? style : null, first, second) : null;
    this.stroke = new PaintStroke(pic, { sketch, skip });
    this.shade =
      mode === 'shade'
        ? { direction: e.button === 2 ? -1 : 1, ramp: null, stepped: new Set(), light: lightnesses(pic.palette) }
        : null;
    this.exact = this.size === 1 && !custom && mode !== 'spray' && (t.mirror === 'r4' || t.mirror === 'r8');
    const perfect = this.size === 1 && !custom && mode === 'draw' && !eraser && t.pixelPerfect;
    const maps: (MirrorMap | null)[] = this.exact ? [null, ...this.maps] : [null];
    this.tracks = maps.map((map) => ({ map, filter: perfect ? new PixelPerfectTrack() : null, last: null }));
    this.pointer = [e.x, e.y];
    if (mode === 'spray') {
      this.startSpray(e);
      return;
    }
    const start = from ?? this.pointer;
    // A line from the last stroke in Shade doesn't step its first pixel again.
    if (from && this.shade) this.painted.add(pointKey(from[0], from[1]));
    this.lineTo(start, true);
    this.lineTo(this.pointer, false);
    this.show();
  }

  drag(e: PicturePointer): void {
    const p: Point = [e.x, e.y];
    if (this.spray) {
      this.spray.at = p;
      return;
    }
    if (p[0] === this.pointer[0] && p[1] === this.pointer[1]) return;
    this.pointer = p;
    this.lineTo(p, false);
    this.show();
  }

  // Paints the line from each track's last point to the pointer pixel (that point not again).
  private lineTo(p: Point, first: boolean): void {
    for (const track of this.tracks) {
      const m = mappedPixel(track.map, p[0], p[1]);
      const line = track.last && !first ? linePixels(track.last[0], track.last[1], m[0], m[1]).slice(1) : [m];
      track.last = m;
      for (const q of line) {
        const out = track.filter ? track.filter.push(q) : [q];
        for (const r of out) this.place(track, r);
      }
    }
  }

  private place(track: Track, q: Point): void {
    // Each copy's own track paints its pixels as they are; otherwise the footprint is mirrored.
    if (track.map !== null || this.exact) {
      const src = track.map ? track.map.inverse(q[0] + 0.5, q[1] + 0.5) : null;
      const c = src ? this.colourAt(Math.floor(src[0]), Math.floor(src[1])) : this.colourAt(q[0], q[1]);
      if (c >= 0) this.setPixel(q[0], q[1], c);
    } else this.footprintAt(q[0], q[1]);
  }

  // What the brush puts at an unmirrored pixel: its colour, or the pattern's value there (negative:
  // nothing).
  private colourAt(x: number, y: number): number {
    return this.pattern ? this.pattern(x, y) : this.colour;
  }

  private footprintAt(x: number, y: number): void {
    const key = pointKey(x, y);
    if (this.painted.has(key)) return;
    this.painted.add(key);
    if (this.custom) {
      this.brushAt(x, y, this.custom);
      return;
    }
    const soft = this.soft;
    const pixels = soft
      ? softFootprint(this.size, soft.aspect, x, y, soft.threshold)
      : footprintOffsets(this.size, this.round, this.px).map(([dx, dy]): Point => [x + dx, y + dy]);
    for (const [px, py] of pixels) {
      const c = this.colourAt(px, py);
      if (c < 0) continue;
      const at = pointKey(px, py);
      let copies = this.copies.get(at);
      if (!copies) {
        copies = mirrorPointsOf(this.maps, this.px, px, py);
        this.copies.set(at, copies);
      }
      for (const [mx, my] of copies) this.setPixel(mx, my, c);
    }
  }

  // The picked-up brush with its handle on the pixel: its own colours (the secondary one clear when
  // asked), or its shape in one colour.
  private brushAt(x: number, y: number, custom: NonNullable<BrushStroke['custom']>): void {
    const { brush, colour, clear } = custom;
    const [hx, hy] = brushHandle(brush);
    const x0 = x - hx;
    const y0 = y - hy;
    for (let by = 0; by < brush.h; by++)
      for (let bx = 0; bx < brush.w; bx++) {
        const v = brush.pix[by * brush.w + bx];
        if (v === none || v === clear) continue;
        for (const [mx, my] of mirrorPointsOf(this.maps, this.px, x0 + bx, y0 + by)) this.setPixel(mx, my, colour ?? v);
      }
  }

  private setPixel(x: number, y: number, colour: number): void {
    const shade = this.shade;
    if (!shade) {
      this.stroke.set(x, y, colour);
      return;
    }
    if (x < 0 || y < 0 || x >= this.pic.w || y >= this.pic.h) return;
    const p = y * this.pic.w + x;
    if (shade.stepped.has(p)) return;
    shade.stepped.add(p);
    const now = this.stroke.color(p);
    if (!shade.ramp) {
      const allowed = documentStore.getState().doc?.settings.allowed ?? [];
      shade.ramp = shadeRamp(toolStore.getState().shadeRamp, now, shade.light, allowed, rampLibrary().list());
    }
    const next = shadeStep(shadeCandidates(shade.ramp, now, shade.direction, shade.light), now, (c) =>
      this.stroke.fits(x, y, c),
    );
    if (next !== null) this.stroke.set(x, y, next);
  }

  private startSpray(e: PicturePointer): void {
    const random = mulberry32(spraySeed());
    this.spray = { timer: setInterval(() => this.sprayTick(), sprayTickMs), random, carry: 1, at: [e.x, e.y], tick: performance.now() };
    this.sprayTick();
  }

  private sprayTick(now: number = performance.now()): void {
    const spray = this.spray;
    if (!spray) return;
    const dt = (now - spray.tick) / 1000;
    spray.tick = now;
    const aspect = seenAspect(this.px);
    const flow = Math.min(100, Math.max(1, Number(toolStore.getState().sprayFlow) || 30));
    const { count, carry } = sprayCount(sprayArea(this.size, aspect), flow, dt, spray.carry);
    spray.carry = carry;
    const box = footprintBox(this.size, spray.at[0], spray.at[1], this.px);
    const before = this.stroke.changes.size;
    for (let i = 0; i < count; i++) {
      const [x, y] = sprayPosition(box, aspect, spray.random);
      const key = pointKey(x, y);
      if (this.painted.has(key)) continue;
      this.painted.add(key);
      const c = this.colourAt(x, y);
      if (c < 0) continue;
      for (const [mx, my] of mirrorPointsOf(this.maps, this.px, x, y)) this.setPixel(mx, my, c);
    }
    if (this.stroke.changes.size !== before) this.show();
  }

  private stopSpray(): void {
    if (this.spray) clearInterval(this.spray.timer);
    this.spray = null;
  }

  // The preview: the stroke's changes, with the pixels the pixel-perfect filter holds back.
  private show(): void {
    const held = this.tracks.flatMap((t) => (t.filter?.held ? [t.filter.held] : []));
    if (held.length === 0) {
      setPreview(this.stroke.changes, this.stroke.sketch);
      return;
    }
    const map = new Map(this.stroke.changes);
    for (const [x, y] of held) {
      if (x < 0 || y < 0 || x >= this.pic.w || y >= this.pic.h) continue;
      for (const [mx, my] of this.exact ? [[x, y] as const] : mirrorPointsOf(this.maps, this.px, x, y))
        if (mx >= 0 && my >= 0 && mx < this.pic.w && my < this.pic.h) map.set(my * this.pic.w + mx, this.colour);
    }
    setPreview(map, this.stroke.sketch);
  }

  // Release: the held pixels are painted, the preview goes and the stroke lands. Its end pixel.
  finish(): Point {
    this.stopSpray();
    for (const track of this.tracks) for (const q of track.filter?.flush() ?? []) this.place(track, q);
    setPreview(null);
    void this.stroke.commit(this.label).catch((err: unknown) => documentStore.say(String(err), 'error'));
    return this.pointer;
  }

  cancel(): void {
    this.stopSpray();
    setPreview(null);
  }
}

// ---- the tool ----

// The Pencil's and the Eraser's state: idle, a stroke (down; committed at up, dropped at cancel) or
// a centre drag (down on the handle, moved beyond 4 px; the notice at up). Between strokes the end
// of the last one, for Shift+click lines; and the pointer and the view's geometry last seen.
interface BrushToolState {
  stroke: BrushStroke | null;
  lastEnd: Point | null;
  centreDrag: { from: [number, number]; moving: boolean } | null;
  hover: PicturePointer | null;
  geometry: ViewGeometry | null;
}

const brushToolSlot = new ToolStateSlot<BrushToolState>(() => ({ stroke: null, lastEnd: null, centreDrag: null, hover: null, geometry: null }));

function overHandle(e: PicturePointer, pic: Picture, s: BrushToolState): boolean {
  const geometry = s.geometry;
  if (toolStore.getState().mirror === 'none' || !geometry) return false;
  const c = centreOf(pic);
  return Math.hypot((e.fx - c[0]) * geometry.sw, (e.fy - c[1]) * geometry.sh) <= handleRadius;
}

function brushTool(eraser: boolean): StateHandlers<BrushToolState> {
  return {
    down(e, pic, s) {
      s.stroke?.cancel();
      const t = toolStore.getState();
      if (!eraser && t.pencilPattern && t.pencilMode !== 'shade' && t.fills.pencil.kind === 'tile' && isEmptyTile(t.fills.pencil.tile)) {
        s.stroke = null;
        showToast(noTileText, { kind: 'warn' });
        return;
      }
      s.centreDrag = overHandle(e, pic, s) && s.geometry ? { from: [e.fx * s.geometry.sw, e.fy * s.geometry.sh], moving: false } : null;
      const from = e.shift && s.lastEnd ? s.lastEnd : null;
      s.stroke = new BrushStroke(pic, e, eraser, from);
    },
    drag(e, pic, s) {
      s.hover = e;
      const centreDrag = s.centreDrag;
      if (centreDrag && s.geometry) {
        const moved = Math.hypot(e.fx * s.geometry.sw - centreDrag.from[0], e.fy * s.geometry.sh - centreDrag.from[1]);
        if (!centreDrag.moving && moved > dragThreshold) {
          centreDrag.moving = true;
          s.stroke?.cancel();
          s.stroke = null;
        }
        if (centreDrag.moving) {
          setMirrorCentre([e.fx, e.fy], pic);
          redraw();
          return;
        }
      }
      s.stroke?.drag(e);
    },
    up(_e, pic, s) {
      if (s.centreDrag?.moving) {
        s.centreDrag = null;
        showToast(centreNotice(centreOf(pic), pic.w, pic.h), {
          actions: [{ label: 'Reset', run: () => brushStore.setState({ center: null }) }],
        });
        return;
      }
      s.centreDrag = null;
      const stroke = s.stroke;
      s.stroke = null;
      if (stroke) s.lastEnd = stroke.finish();
    },
    hover(e, _pic, s) {
      s.hover = e;
      redraw();
    },
    cancel(s) {
      s.stroke?.cancel();
      s.stroke = null;
      s.centreDrag = null;
    },
    cursor(e, s) {
      const pic = documentStore.getState().pic;
      if (s.centreDrag?.moving || (e && pic && overHandle(e, pic, s))) return 'move';
      return 'crosshair';
    },
    overlay(ctx, g, pic, s) {
      s.geometry = g;
      drawMirrorGuides(ctx, g, pic, true);
      if (s.hover?.inside && !s.centreDrag?.moving) drawBrushOutline(ctx, g, pic, s.hover.x, s.hover.y, { tool: eraser ? 'eraser' : 'pencil' });
    },
  };
}

// ---- over the picture ----

const guideColour = 'rgba(64,224,255,.6)';

export function drawMirrorGuides(ctx: Ctx, g: ViewGeometry, pic: Picture, handle: boolean): void {
  const mode = toolStore.getState().mirror;
  if (mode === 'none') return;
  const [cx, cy] = centreOf(pic);
  const px = pixelShapeOf(pic);
  const X = (x: number) => g.ox + x * g.sw;
  const Y = (y: number) => g.oy + y * g.sh;
  ctx.save();
  ctx.beginPath();
  ctx.rect(g.ox, g.oy, g.W, g.H);
  ctx.clip();
  ctx.setLineDash([6, 4]);
  ctx.strokeStyle = guideColour;
  ctx.lineWidth = 1;
  ctx.beginPath();
  if (mode !== 'v') {
    ctx.moveTo(X(cx), g.oy);
    ctx.lineTo(X(cx), g.oy + g.H);
  }
  if (mode !== 'h') {
    ctx.moveTo(g.ox, Y(cy));
    ctx.lineTo(g.ox + g.W, Y(cy));
  }
  if (mode === 'r8') {
    // One hires pixel across for each line.
    const slope = px[1] / px[0];
    const far = pic.h;
    for (const s of [1, -1]) {
      ctx.moveTo(X(cx - s * slope * far), Y(cy - far));
      ctx.lineTo(X(cx + s * slope * far), Y(cy + far));
    }
  }
  ctx.stroke();
  ctx.restore();
  if (!handle) return;
  const hx = X(cx);
  const hy = Y(cy);
  const gap = mode === 'r4' || mode === 'r8' ? 0.3 : 0;
  ctx.save();
  for (const [width, colour] of [
    [3, 'rgba(0,0,0,.6)'],
    [1.5, 'rgba(64,224,255,.95)'],
  ] as const) {
    ctx.beginPath();
    ctx.arc(hx, hy, 6, gap / 2, 2 * Math.PI - gap / 2);
    ctx.lineWidth = width;
    ctx.strokeStyle = colour;
    ctx.stroke();
  }
  ctx.fillStyle = 'rgba(64,224,255,.95)';
  ctx.fillRect(hx - 1.5, hy - 1.5, 3, 3);
  ctx.restore();
}

// Which brush an outline shows: the Pencil's or the Eraser's as their options say, or the Shapes
// tool's square one of a given size.
export type OutlineBrush = { tool: 'pencil' | 'eraser' } | { tool: 'shapes'; size: number };

const darkLine = 'rgba(0,0,0,.6)';
const lightLine = (own: boolean) => (own ? 'rgba(255,255,255,.9)' : 'rgba(255,255,255,.55)');

export function drawBrushOutline(ctx: Ctx, g: ViewGeometry, pic: Picture, x: number, y: number, brush: OutlineBrush): void {
  const t = toolStore.getState();
  const n = Math.min(32, Math.max(1, Math.round(Number(brush.tool === 'shapes' ? brush.size : t.brush) || 1)));
  const mode = brush.tool === 'pencil' ? pencilModeOn(t.pencilMode, sketchDrawing()) : 'draw';
  const custom = brush.tool === 'pencil' && mode === 'draw' ? brushStore.getState().custom : null;
  const px = pixelShapeOf(pic);
  const maps = mirrorMapsOf(pic);
  const X = (v: number) => g.ox + v * g.sw;
  const Y = (v: number) => g.oy + v * g.sh;
  ctx.save();
  ctx.setLineDash([]);
  if (custom) {
    drawCustomBrush(ctx, g, pic, custom, x, y, maps);
    ctx.restore();
    return;
  }
  // The Shapes tool's brush is n × n pixels whatever their shape.
  const box = footprintBox(n, x, y, brush.tool === 'shapes' ? [1, 1] : px);
  const usual = brush.tool !== 'shapes';
  const a = seenAspect(px);
  let ellipse: { cx: number; cy: number; rows: number } | null = null;
  if (usual && n > 2 && mode === 'spray') ellipse = { cx: box.cx, cy: box.cy, rows: Math.max(1, Math.round(n * a)) };
  else if (usual && n > 2 && t.soft) {
    const soft = softBox(n, x, y, a);
    ellipse = { cx: soft.cx, cy: soft.cy, rows: soft.rows };
  } else if (usual && n > 2 && brushStore.getState().round) ellipse = { cx: box.cx, cy: box.cy, rows: box.rows };
  if (ellipse) {
    const { rows } = ellipse;
    const centres: Point[] = [[ellipse.cx, ellipse.cy], ...maps.map((m) => m.map(ellipse.cx, ellipse.cy))];
    centres.forEach(([cx, cy], i) => {
      for (const [grow, colour] of [
        [1, darkLine],
        [0, lightLine(i === 0)],
      ] as const) {
        ctx.beginPath();
        ctx.ellipse(X(cx), Y(cy), (n / 2) * g.sw + grow, (rows / 2) * g.sh + grow, 0, 0, 2 * Math.PI);
        ctx.lineWidth = 1;
        ctx.strokeStyle = colour;
        ctx.stroke();
      }
    });
    ctx.restore();
    return;
  }
  const corners: Point[] = [
    [box.left, box.top],
    [box.left + box.cols, box.top],
    [box.left + box.cols, box.top + box.rows],
    [box.left, box.top + box.rows],
  ];
  const copies: Point[][] = [corners, ...maps.map((m) => corners.map(([a, b]) => m.map(a, b)))];
  copies.forEach((c, i) => outlineCorners(ctx, g, c, lightLine(i === 0)));
  ctx.restore();
}

// A box's four corners (picture coordinates) outlined: a rectangle when they stay axis-aligned
// (dark line 1 px outside), else a polygon (3 px dark, then 1 px light).
function outlineCorners(ctx: Ctx, g: ViewGeometry, c: readonly Point[], light: string): void {
  const X = (v: number) => g.ox + v * g.sw;
  const Y = (v: number) => g.oy + v * g.sh;
  const xs = c.map((p) => p[0]);
  const ys = c.map((p) => p[1]);
  const aligned = c.every((p, k) => {
    const q = c[(k + 1) % 4];
    return Math.abs(p[0] - q[0]) < 1e-9 || Math.abs(p[1] - q[1]) < 1e-9;
  });
  if (aligned) {
    const l = X(Math.min(...xs));
    const tp = Y(Math.min(...ys));
    const w = (Math.max(...xs) - Math.min(...xs)) * g.sw;
    const h = (Math.max(...ys) - Math.min(...ys)) * g.sh;
    ctx.lineWidth = 1;
    ctx.strokeStyle = darkLine;
    ctx.strokeRect(l - 1.5, tp - 1.5, w + 3, h + 3);
    ctx.strokeStyle = light;
    ctx.strokeRect(l - 0.5, tp - 0.5, w + 1, h + 1);
    return;
  }
  for (const [width, colour] of [
    [3, darkLine],
    [1, light],
  ] as const) {
    ctx.beginPath();
    c.forEach(([a, b], k) => (k === 0 ? ctx.moveTo(X(a), Y(b)) : ctx.lineTo(X(a), Y(b))));
    ctx.closePath();
    ctx.lineWidth = width;
    ctx.strokeStyle = colour;
    ctx.stroke();
  }
}

// The picked-up brush's picture in the palette's colours (what it paints: the secondary colour
// left out while it is clear), made again only when one of those changes.
let brushImage: { key: unknown[]; canvas: HTMLCanvasElement } | null = null;

function brushCanvas(brush: BrushPiece, palette: readonly (readonly number[])[], clear: number | null): HTMLCanvasElement {
  const key = [brush, palette, clear];
  if (brushImage && brushImage.key.every((k, i) => k === key[i])) return brushImage.canvas;
  const canvas = document.createElement('canvas');
  canvas.width = brush.w;
  canvas.height = brush.h;
  const c = canvas.getContext('2d');
  if (c) {
    const image = c.createImageData(brush.w, brush.h);
    brush.pix.forEach((v, i) => {
      if (v === none || v === clear) return;
      const rgb = palette[v & 15] ?? [0, 0, 0];
      image.data.set([rgb[0], rgb[1], rgb[2], 255], i * 4);
    });
    c.putImageData(image, 0, 0);
  }
  brushImage = { key, canvas };
  return canvas;
}

// The picked-up brush at 80 % over the picture, at the pointer and through each mirror map (which
// are affine: three points give each), clipped to the picture, each copy outlined.
function drawCustomBrush(ctx: Ctx, g: ViewGeometry, pic: Picture, brush: BrushPiece, x: number, y: number, maps: readonly MirrorMap[]): void {
  const clear = toolStore.getState().secondaryClear ? documentStore.getState().secondary : null;
  const image = brushCanvas(brush, pic.palette, clear);
  const [hx, hy] = brushHandle(brush);
  const x0 = x - hx;
  const y0 = y - hy;
  const identity = { map: (u: number, v: number): Point => [u, v] };
  const corners: Point[] = [
    [x0, y0],
    [x0 + brush.w, y0],
    [x0 + brush.w, y0 + brush.h],
    [x0, y0 + brush.h],
  ];
  ctx.save();
  ctx.beginPath();
  ctx.rect(g.ox, g.oy, g.W, g.H);
  ctx.clip();
  for (const m of [identity, ...maps]) {
    const o = m.map(x0, y0);
    const u = m.map(x0 + 1, y0);
    const v = m.map(x0, y0 + 1);
    ctx.save();
    ctx.globalAlpha = 0.8;
    ctx.imageSmoothingEnabled = false;
    ctx.transform((u[0] - o[0]) * g.sw, (u[1] - o[1]) * g.sh, (v[0] - o[0]) * g.sw, (v[1] - o[1]) * g.sh, g.ox + o[0] * g.sw, g.oy + o[1] * g.sh);
    ctx.drawImage(image, 0, 0);
    ctx.restore();
  }
  ctx.restore();
  [identity, ...maps].forEach((m, i) =>
    outlineCorners(
      ctx,
      g,
      corners.map(([a, b]) => m.map(a, b)),
      lightLine(i === 0),
    ),
  );
}

// ---- option bars ----

const modeOptions = (onSketch: boolean) => [
  { value: 'draw', label: 'Draw', tooltip: 'Paint with the brush' },
  {
    value: 'shade',
    label: 'Shade',
    tooltip: onSketch
      ? 'Shade steps the picture’s own colors along a ramp: not on the sketch layer (S draws on the picture again)'
      : 'Each pass a step along a ramp: left button lighter, right button darker; a pixel steps once a stroke',
    disabled: onSketch,
  },
  { value: 'spray', label: 'Spray', tooltip: 'The airbrush: pixels at random within the brush while the button is down, in what the brush paints' },
];

const rampTooltip =
  'The colors shading steps through, darkest to lightest. Auto: the classic C64 ramp of the color a stroke starts on (grays, blues, purple, reds, browns to yellow, greens). A color not on the ramp joins it first, at its nearest step that way. Keeping the cell limits, a step goes on to the next color that way its cell can take.';

function ShapeChoice() {
  const size = useStore(toolStore.store, (s) => s.brush);
  const round = useStore(brushStore, (s) => s.round);
  const soft = useStore(toolStore.store, (s) => s.soft);
  // The soft brush is round already.
  if (soft && size >= softFrom) return null;
  return (
    <Segmented
      label="Brush shape"
      options={[
        { value: 'square', label: 'Square', tooltip: 'A square brush (in the format’s pixels: on wide pixels twice the lines, square on the screen)' },
        {
          value: 'round',
          label: 'Round',
          tooltip: size < 3 ? 'A round brush with hard edges: sizes 3 and up' : 'A round brush with hard edges (a 3 is a plus)',
          disabled: size < 3,
        },
      ]}
      value={round && size >= 3 ? 'round' : 'square'}
      onChange={(v) => brushStore.setState({ round: v === 'round' })}
    />
  );
}

// "Soft", with the dither of its edge beside it unless the Pencil paints a dither mix (whose own
// map is that one, chosen in its editor).
function SoftChoice({ eraser }: { eraser: boolean }) {
  const soft = useStore(toolStore.store, (s) => s.soft);
  const size = useStore(toolStore.store, (s) => s.brush);
  const mix = useStore(toolStore.store, (s) => !eraser && s.pencilMode !== 'shade' && s.pencilPattern && s.fills.pencil.kind === 'dither');
  return (
    <span className="opt-group soft-choice">
      <CheckBox
        label="Soft"
        checked={soft}
        tooltip="A round brush with soft edges, dithered: the paint thins out toward its edge (sizes 3 and up)"
        onChange={(v) => toolStore.setOptions({ soft: v })}
      />
      {soft && size >= softFrom && !mix && (
        <span className="soft-dither" title="How the soft edge thins out: the dither of its pixels">
          <DitherMapChoice owner="pencil" withNone={false} />
        </span>
      )}
    </span>
  );
}

const paintsKinds: { value: FillKind; label: string }[] = [
  { value: 'solid', label: 'Primary color' },
  { value: 'pattern', label: 'Pattern' },
  { value: 'tile', label: 'Pattern in its own colors' },
  { value: 'dither', label: 'Dither mix' },
  { value: 'generated', label: 'Generated (maze, bricks…)' },
];

// What the brush paints: the plain colour, or the pencil's fill style with its editor beside it.
function PaintsChoice() {
  const on = useStore(toolStore.store, (s) => s.pencilPattern);
  const kind = useStore(toolStore.store, (s) => s.fills.pencil.kind);
  const value: FillKind = on && paintsKinds.some((k) => k.value === kind) ? kind : 'solid';
  const Editor = fillEditorSlot.Button;
  return (
    <span
      className="opt-group paints-choice"
      title="What the brush paints: the primary color (right button: the secondary); a pattern of the two; a pattern in its own colors (picked up from the selection; the right button erases); or the dither brush, a mix of the two at a level (Shift+[ and Shift+]: a level less or more)"
    >
      <span className="opt-label">Paints</span>
      <Select<FillKind>
        label="Paints"
        value={value}
        options={paintsKinds}
        onChange={(v) => {
          if (v === 'solid') toolStore.setOptions({ pencilPattern: false });
          else {
            chooseKind('pencil', v);
            toolStore.setOptions({ pencilPattern: true });
          }
        }}
      />
      {value !== 'solid' && Editor && <Editor owner="pencil" />}
    </span>
  );
}

// The brush picked up from the selection: its size, flips and turn, Secondary clear, Usual brush.
function CustomBrushItems({ brush }: { brush: BrushPiece }) {
  const clear = useStore(toolStore.store, (s) => s.secondaryClear);
  return (
    <>
      <span className="opt-group custom-brush">
        <span className="opt-label" title="The brush picked up from the selection (Ctrl+B); clear outside the selection. Right button: its shape in the secondary color.">
          {`Brush ${brush.w} × ${brush.h}`}
        </span>
        <button type="button" className="btn small" aria-label="Flip the brush left ↔ right" title="Flip the brush left ↔ right (Shift+H)" onClick={() => transformBrush('flipH')}>
          ⇆
        </button>
        <button type="button" className="btn small" aria-label="Flip the brush top ↕ bottom" title="Flip the brush top ↕ bottom (Shift+V)" onClick={() => transformBrush('flipV')}>
          ⇅
        </button>
        <button
          type="button"
          className="btn small"
          aria-label="Turn the brush 90° clockwise"
          title="Turn the brush 90° clockwise (Shift+R), in the format's own pixels as the selection's Rotate does: nothing is lost, but on wide pixels it comes out stretched"
          onClick={() => transformBrush('rotate')}
        >
          ↻
        </button>
      </span>
      <CheckBox
        label="Secondary clear"
        checked={clear}
        tooltip="The secondary color is clear too, so the brush paints only its other colors (as the background color is in a classic brush-based paint program)"
        onChange={(v) => toolStore.setOptions({ secondaryClear: v })}
      />
      <button type="button" className="btn small" title="Back to the usual brush (square, round or soft)" onClick={usualBrush}>
        Usual brush
      </button>
    </>
  );
}

function BrushFromSelection() {
  const selected = useStore(toolStore.store, (s) => s.sel.mask instanceof Uint8Array || s.sel.float !== null);
  return (
    <button
      type="button"
      className="btn small"
      data-priority="low"
      disabled={!selected}
      title={selected ? 'Use the selected pixels as the brush (Ctrl+B)' : 'Select pixels first, then use them as the brush (Ctrl+B)'}
      onClick={() => void viewExtensions.selectionEdits.actions.get('brushFromSel')?.()}
    >
      Brush from selection
    </button>
  );
}

function PencilOptions() {
  const mode = useStore(toolStore.store, (s) => s.pencilMode);
  const size = useStore(toolStore.store, (s) => s.brush);
  const perfect = useStore(toolStore.store, (s) => s.pixelPerfect);
  const ramp = useStore(toolStore.store, (s) => s.shadeRamp);
  const flow = useStore(toolStore.store, (s) => s.sprayFlow);
  const custom = useStore(brushStore, (s) => s.custom);
  const onSketch = useStore(sketchStore, (s) => s.draw);
  const shown = pencilModeOn(mode, onSketch);
  const rampChoices = shadeRampChoices(rampLibrary().list());
  const rampValue = rampChoices.some((c) => c.value === ramp) ? ramp : '';
  const picked = shown === 'draw' ? custom : null;
  return (
    <>
      {!onSketch && <CellsChoice />}
      {!onSketch && <Separator />}
      <Segmented label="Mode" options={modeOptions(onSketch)} value={shown} onChange={(v) => toolStore.setOptions({ pencilMode: v })} />
      {shown === 'shade' && (
        <label className="opt-group" title={rampTooltip}>
          <span className="opt-label">Ramp</span>
          <Select label="Ramp" value={rampValue} options={rampChoices} onChange={(v) => toolStore.setOptions({ shadeRamp: v })} />
        </label>
      )}
      {shown === 'spray' && (
        <span className="opt-group flow">
          <Slider
            label="Flow"
            value={flow}
            min={1}
            max={100}
            step={1}
            def={30}
            format={(v) => `${Math.round(v)}%`}
            tooltip="How fast the airbrush puts pixels down: a share of the brush's area a second (double-click: 30%)"
            onChange={(v) => toolStore.setOptions({ sprayFlow: Math.round(v) })}
          />
        </span>
      )}
      {picked ? (
        <CustomBrushItems brush={picked} />
      ) : (
        <>
          <BrushSize />
          {shown !== 'spray' && <ShapeChoice />}
          {shown !== 'spray' && <SoftChoice eraser={false} />}
          {shown === 'draw' && (
            <CheckBox
              label="Pixel-perfect"
              checked={perfect}
              disabled={size !== 1}
              tooltip={`Pixel-perfect: a size 1 stroke leaves out the corner pixels freehand drawing makes, so its lines are one pixel thin${size !== 1 ? ' (size 1 only)' : ''}`}
              onChange={(v) => toolStore.setOptions({ pixelPerfect: v })}
            />
          )}
        </>
      )}
      <Separator />
      <MirrorChoice />
      {shown !== 'shade' && !picked && <Separator />}
      {shown !== 'shade' && !picked && <PaintsChoice />}
      {shown === 'draw' && !picked && <BrushFromSelection />}
    </>
  );
}

function EraserOptions() {
  return (
    <>
      <BrushSize />
      <ShapeChoice />
      <SoftChoice eraser />
      <Separator />
      <MirrorChoice />
    </>
  );
}

// Shift+H, Shift+V and Shift+R flip and turn the picked-up brush while nothing is selected.
function pickedBrushKey(e: KeyboardEvent): boolean {
  if (!e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return false;
  const sel = toolStore.getState().sel;
  if (sel.mask !== null || sel.float !== null) return false;
  const kind = ({ h: 'flipH', v: 'flipV', r: 'rotate' } as const)[e.key.toLowerCase()];
  return kind !== undefined && transformBrush(kind);
}

export const pencilTool = toolWithState('pencil', brushToolSlot, {
  onKey: (e) => pickedBrushKey(e) || (toolStore.getState().pencilPattern && ditherLevelKey(e, 'pencil')),
  tip: 'Paint pixels: left button the primary color, right the secondary. Shift+click: a straight line from the last stroke. Shade: left lightens, right darkens. Spray: the airbrush. Alt+click: pick a color.',
  icon: 'pencil',
  ...brushTool(false),
  Options: PencilOptions,
});

export const eraserTool = toolWithState('eraser', brushToolSlot, {
  tip: 'Take hand edits away: the conversion shows again. Shift+click: a straight line from the last stroke. [ and ]: the brush size.',
  icon: 'eraser',
  ...brushTool(true),
  Options: EraserOptions,
});

// ---- reactions to the document ----

function sourceName(s: ReturnType<typeof documentStore.getState>): string | null {
  return s.doc?.source?.name ?? null;
}

documentStore.subscribe((s, p) => {
  if (s.doc !== p.doc && s.doc && p.doc) {
    const fresh = s.doc.history.length === 0 && p.doc.history.length > 0;
    if (fresh || s.doc.path !== p.doc.path || sourceName(s) !== sourceName(p)) {
      brushStore.setState({ center: null });
      brushToolSlot.state.lastEnd = null;
    }
  }
});
