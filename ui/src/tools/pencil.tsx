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
import { aspectFactor, documentStore, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import type { ViewGeometry } from '../views/geometry';
import { redraw, setPreview } from '../views/overlay';
import type { Ctx, PicturePointer } from '../views/view_extensions';
import { brushStore, transformBrush, type BrushPiece } from './brush_store';
import { ditherLevelKey } from './fill_style_control';
import { footprintBox, footprintOffsets, linePixels, PixelPerfectTrack, type PixelShape, type Point } from './footprint';
import { centreNotice, mappedPixel, mirrorCentre, mirrorMaps, mirrorPointsOf, pointKey, type MirrorMap } from './mirror';
import { BrushSize, CellsChoice, MirrorChoice, Separator } from './option_controls';
import { registerTool } from './registry';
import { lightnesses, shadeCandidates, shadeRamp, shadeRampChoices, shadeStep } from './shade';
import { mulberry32, sprayArea, sprayCount, sprayPosition, spraySeed, sprayTickMs } from './spray';

const none = 255;
const handleRadius = 7.5;
const dragThreshold = 4;

// The paint colours of a press: [primary, secondary], swapped for the right button.
export function paintColours(e: { button: number }): [number, number] {
  const { primary, secondary } = documentStore.getState();
  return e.button === 2 ? [secondary, primary] : [primary, secondary];
}

// The charset logo paints with 0 and 1 only: a colour other than 0 becomes 1, and two equal
// colours become different.
export function ecmPaintColours(primary: number, secondary: number): [number, number] {
  const p = primary !== 0 ? 1 : 0;
  let s = secondary !== 0 ? 1 : 0;
  if (s === p) s = 1 - p;
  return [p, s];
}

export function pixelShapeOf(pic: Pick<Picture, 'px'>): PixelShape {
  const [x, y] = pic.px;
  return x > 0 && y > 0 ? [x, y] : [1, 1];
}

// The pixel's width over its height as seen on the display.
function seenAspect(px: PixelShape): number {
  return (px[0] * aspectFactor(documentStore.getState())) / px[1];
}

function isHires240(): boolean {
  return documentStore.getState().doc?.settings.format === 'hires240';
}

export function centreOf(pic: Pick<Picture, 'w' | 'h'>): Point {
  return mirrorCentre(pic.w, pic.h, brushStore.getState().center, isHires240());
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
  private readonly shade: { direction: 1 | -1; ramp: number[] | null; stepped: Set<number>; light: number[] } | null;
  private spray: Spray | null = null;
  private pointer: Point;

  constructor(pic: Picture, e: PicturePointer, eraser: boolean, from: Point | null) {
    const t = toolStore.getState();
    const mode = eraser ? 'draw' : t.pencilMode;
    const sketch = sketchDrawing();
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
    this.custom = custom ? { brush: custom, colour: e.button === 2 ? first : null, clear: t.secondaryClear ? second : null } : null;
    this.label = eraser ? 'Eraser' : custom ? 'Brush' : mode === 'shade' && !sketch ? 'Shade' : mode === 'spray' ? 'Spray' : 'Pencil';
    this.stroke = new PaintStroke(pic, { sketch, skip: sketch && !eraser ? skipColour(this.pattern ? style : null, first, second) : null });
    this.shade =
      mode === 'shade' && !sketch && !eraser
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
    for (const [dx, dy] of footprintOffsets(this.size, this.round, this.px)) {
      const c = this.colourAt(x + dx, y + dy);
      if (c < 0) continue;
      const at = pointKey(x + dx, y + dy);
      let copies = this.copies.get(at);
      if (!copies) {
        copies = mirrorPointsOf(this.maps, this.px, x + dx, y + dy);
        this.copies.set(at, copies);
      }
      for (const [mx, my] of copies) this.setPixel(mx, my, c);
    }
  }

  // The picked-up brush centred on the pixel: its own colours (the secondary one clear when asked),
  // or its shape in one colour.
  private brushAt(x: number, y: number, custom: NonNullable<BrushStroke['custom']>): void {
    const { brush, colour, clear } = custom;
    const x0 = x - Math.floor(brush.w / 2);
    const y0 = y - Math.floor(brush.h / 2);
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

let current: BrushStroke | null = null;
// Where the last stroke ended, for Shift+click lines.
let lastEnd: Point | null = null;
let centreDrag: { from: [number, number]; moving: boolean } | null = null;
let hover: PicturePointer | null = null;
let geometry: ViewGeometry | null = null;

function overHandle(e: PicturePointer, pic: Picture): boolean {
  if (toolStore.getState().mirror === 'none' || !geometry) return false;
  const c = centreOf(pic);
  return Math.hypot((e.fx - c[0]) * geometry.sw, (e.fy - c[1]) * geometry.sh) <= handleRadius;
}

function brushTool(eraser: boolean) {
  return {
    down(e: PicturePointer, pic: Picture) {
      current?.cancel();
      const t = toolStore.getState();
      if (!eraser && t.pencilPattern && t.pencilMode !== 'shade' && t.fills.pencil.kind === 'tile' && isEmptyTile(t.fills.pencil.tile)) {
        current = null;
        showToast(noTileText, { kind: 'warn' });
        return;
      }
      centreDrag = overHandle(e, pic) && geometry ? { from: [e.fx * geometry.sw, e.fy * geometry.sh], moving: false } : null;
      const from = e.shift && lastEnd ? lastEnd : null;
      current = new BrushStroke(pic, e, eraser, from);
    },
    drag(e: PicturePointer, pic: Picture) {
      hover = e;
      if (centreDrag && geometry) {
        const moved = Math.hypot(e.fx * geometry.sw - centreDrag.from[0], e.fy * geometry.sh - centreDrag.from[1]);
        if (!centreDrag.moving && moved > dragThreshold) {
          centreDrag.moving = true;
          current?.cancel();
          current = null;
        }
        if (centreDrag.moving) {
          setMirrorCentre([e.fx, e.fy], pic);
          redraw();
          return;
        }
      }
      current?.drag(e);
    },
    up(_e: PicturePointer, pic: Picture) {
      if (centreDrag?.moving) {
        centreDrag = null;
        showToast(centreNotice(centreOf(pic), pic.w, pic.h), {
          actions: [{ label: 'Reset', run: () => brushStore.setState({ center: null }) }],
        });
        return;
      }
      centreDrag = null;
      const stroke = current;
      current = null;
      if (stroke) lastEnd = stroke.finish();
    },
    hover(e: PicturePointer | null) {
      hover = e;
      redraw();
    },
    cancel() {
      current?.cancel();
      current = null;
      centreDrag = null;
    },
    cursor(e: PicturePointer | null) {
      const pic = documentStore.getState().pic;
      if (centreDrag?.moving || (e && pic && overHandle(e, pic))) return 'move';
      return 'crosshair';
    },
    overlay(ctx: Ctx, g: ViewGeometry, pic: Picture) {
      geometry = g;
      drawMirrorGuides(ctx, g, pic, true);
      if (hover?.inside && !centreDrag?.moving) drawBrushOutline(ctx, g, pic, hover.x, hover.y);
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

// `square`: the Shapes tool's brush, n × n pixels whatever their shape, never round.
export function drawBrushOutline(ctx: Ctx, g: ViewGeometry, pic: Picture, x: number, y: number, size?: number, square = false): void {
  const t = toolStore.getState();
  const n = Math.min(32, Math.max(1, Math.round(Number(size ?? t.brush) || 1)));
  const px = pixelShapeOf(pic);
  const maps = mirrorMapsOf(pic);
  const box = footprintBox(n, x, y, square ? [1, 1] : px);
  const X = (v: number) => g.ox + v * g.sw;
  const Y = (v: number) => g.oy + v * g.sh;
  ctx.save();
  ctx.setLineDash([]);
  const round = !square && (brushStore.getState().round || t.pencilMode === 'spray') && n > 2;
  if (round) {
    const rows = t.pencilMode === 'spray' ? Math.max(1, Math.round(n * seenAspect(px))) : box.rows;
    const centres: Point[] = [[box.cx, box.cy], ...maps.map((m) => m.map(box.cx, box.cy))];
    centres.forEach(([cx, cy], i) => {
      for (const [grow, colour] of [
        [1, 'rgba(0,0,0,.6)'],
        [0, i === 0 ? 'rgba(255,255,255,.9)' : 'rgba(255,255,255,.55)'],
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
  copies.forEach((c, i) => {
    const light = i === 0 ? 'rgba(255,255,255,.9)' : 'rgba(255,255,255,.55)';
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
      ctx.strokeStyle = 'rgba(0,0,0,.6)';
      ctx.strokeRect(l - 1.5, tp - 1.5, w + 3, h + 3);
      ctx.strokeStyle = light;
      ctx.strokeRect(l - 0.5, tp - 0.5, w + 1, h + 1);
      return;
    }
    for (const [width, colour] of [
      [3, 'rgba(0,0,0,.6)'],
      [1, light],
    ] as const) {
      ctx.beginPath();
      c.forEach(([a, b], k) => (k === 0 ? ctx.moveTo(X(a), Y(b)) : ctx.lineTo(X(a), Y(b))));
      ctx.closePath();
      ctx.lineWidth = width;
      ctx.strokeStyle = colour;
      ctx.stroke();
    }
  });
  ctx.restore();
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

const paintsKinds: { value: FillKind; label: string }[] = [
  { value: 'solid', label: 'Primary color' },
  { value: 'pattern', label: 'Pattern' },
  { value: 'tile', label: 'Pattern in its own colors' },
  { value: 'dither', label: 'Dither mix' },
  { value: 'generated', label: 'Generated (maze, bricks…)' },
];

// What the brush paints: the plain colour, or the pencil's fill style.
function PaintsChoice() {
  const on = useStore(toolStore.store, (s) => s.pencilPattern);
  const kind = useStore(toolStore.store, (s) => s.fills.pencil.kind);
  const value: FillKind = on && paintsKinds.some((k) => k.value === kind) ? kind : 'solid';
  return (
    <label
      className="opt-group"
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
            toolStore.setFill('pencil', { kind: v });
            toolStore.setOptions({ pencilPattern: true });
          }
        }}
      />
    </label>
  );
}

function PencilOptions() {
  const mode = useStore(toolStore.store, (s) => s.pencilMode);
  const size = useStore(toolStore.store, (s) => s.brush);
  const perfect = useStore(toolStore.store, (s) => s.pixelPerfect);
  const ramp = useStore(toolStore.store, (s) => s.shadeRamp);
  const flow = useStore(toolStore.store, (s) => s.sprayFlow);
  const onSketch = useStore(sketchStore, (s) => s.draw);
  const shown = onSketch && mode === 'shade' ? 'draw' : mode;
  const rampChoices = shadeRampChoices(rampLibrary().list());
  const rampValue = rampChoices.some((c) => c.value === ramp) ? ramp : '';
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
      {shown !== 'shade' && <PaintsChoice />}
      <BrushSize />
      {shown !== 'spray' && <ShapeChoice />}
      {shown === 'draw' && (
        <CheckBox
          label="Pixel-perfect"
          checked={perfect}
          disabled={size !== 1}
          tooltip={`Pixel-perfect: a size 1 stroke leaves out the corner pixels freehand drawing makes, so its lines are one pixel thin${size !== 1 ? ' (size 1 only)' : ''}`}
          onChange={(v) => toolStore.setOptions({ pixelPerfect: v })}
        />
      )}
      <Separator />
      <MirrorChoice />
    </>
  );
}

function EraserOptions() {
  return (
    <>
      <BrushSize />
      <ShapeChoice />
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

registerTool('pencil', {
  onKey: (e) => pickedBrushKey(e) || (toolStore.getState().pencilPattern && ditherLevelKey(e, 'pencil')),
  tip: 'Paint pixels: left button the primary color, right the secondary. Shift+click: a straight line from the last stroke. Shade: left lightens, right darkens. Spray: the airbrush. Alt+click: pick a color.',
  icon: '✎',
  ...brushTool(false),
  Options: PencilOptions,
});

registerTool('eraser', {
  tip: 'Take hand edits away: the conversion shows again. Shift+click: a straight line from the last stroke. [ and ]: the brush size.',
  icon: '⌫',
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
      lastEnd = null;
    }
  }
  const format = s.doc?.settings.format;
  if (format === 'ecm' && p.doc?.settings.format !== 'ecm') {
    const [primary, secondary] = ecmPaintColours(s.primary, s.secondary);
    if (primary !== s.primary || secondary !== s.secondary) documentStore.set({ primary, secondary });
  }
});
