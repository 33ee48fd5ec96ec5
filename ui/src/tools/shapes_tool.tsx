// The Shapes tool: lines, curves, rectangles, rounded rectangles, ellipses and polygons, outlined
// with a square brush or filled in the Shapes fill style, mirrored by the mirror option, shown
// as a preview while drawn and committed as one step named after the shape (on the picture or on
// the sketch layer).

import { useStore } from 'zustand';
import { fillGrid } from '../fills/fill_grid';
import { defaultGeometry, prepareFill, type PixelFill } from '../fills/fill_style';
import { PaintStroke, type CommitOutcome } from '../paint/paint_stroke';
import { sketchDrawing, sketchStore, skipColour } from '../paint/sketch';
import { CheckBox, Segmented } from '../panels/controls';
import { Icon, isIconName, type IconName } from '../panels/icons';
import { documentStore, type Picture } from '../store/document';
import { showToast, toastMark } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import type { ViewGeometry } from '../views/geometry';
import { redraw, setPreview } from '../views/overlay';
import type { Ctx, PicturePointer } from '../views/view_extensions';
import { ditherLevelKey, FillStyleControl } from './fill_style_control';
import type { PixelShape, Point } from './footprint';
import { linePoints, runsOf, snapEnd, snappedSide, type AngleSet } from './lines';
import type { MirrorMap } from './mirror';
import { BrushSize, CellsChoice, MirrorChoice, Separator, Stepper } from './option_controls';
import { drawBrushOutline, drawMirrorGuides, mirrorMapsOf, paintColours, pixelShapeOf } from './pencil';
import { ToolStateSlot, toolWithState } from './registry';
import {
  boxOf,
  boxEnd,
  cubicThrough,
  curvePixels,
  ellipsePixels,
  mappedBoxPixels,
  nearestRadius,
  polygonFill,
  polygonOutline,
  quadraticThrough,
  radiusSteps,
  rectPixels,
  roundedPixels,
  shownRadius,
  stepRadius,
  type Box,
} from './shape_raster';
import { shapeRow, shapeRows, shapesStore, type ShapeRow } from './shapes_store';

const isFilled = (row: ShapeRow) => row.kind === 'filled';

// ---- what a shape paints ----

interface Colours {
  first: number;
  second: number;
}

// The pixels of one copy of a shape, from its defining points already in the copy's place.
type Drawer = (m: MirrorMap | null) => Point[];

const mapPoint = (m: MirrorMap | null, p: Point): Point => {
  if (!m) return p;
  const q = m.map(p[0] + 0.5, p[1] + 0.5);
  return [Math.floor(q[0]), Math.floor(q[1])];
};

function boxDrawer(id: string, b: Box, px: PixelShape): Drawer {
  const filled = id === 'box' || id === 'rbox' || id === 'disc';
  const radius = shownRadius(shapesStore.getState().radius, radiusSteps(px));
  const kind = id === 'rect' || id === 'box' ? 'rect' : id === 'ellipse' || id === 'disc' ? 'ellipse' : 'rounded';
  return (m) => {
    if (m) return mappedBoxPixels(kind, b, m, radius, px, filled);
    if (kind === 'rect') return rectPixels(b, filled);
    if (kind === 'ellipse') return ellipsePixels(b, filled);
    return roundedPixels(b, radius, px, filled);
  };
}

// Paints every copy of a shape into a new stroke: outlines with the square brush in the first
// colour, filled shapes in the style at each pixel's unmirrored place.
function paintShape(pic: Picture, row: ShapeRow, draw: Drawer, colours: Colours): PaintStroke {
  const t = toolStore.getState();
  const sketch = sketchDrawing();
  const style = t.fills.shapes;
  const filled = isFilled(row);
  const stroke = new PaintStroke(pic, { sketch, skip: sketch ? skipColour(filled ? style : null, colours.first, colours.second) : null });
  const px = pixelShapeOf(pic);
  const maps = mirrorMapsOf(pic);
  const own = draw(null);
  if (filled) {
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (const [x, y] of own) {
      x0 = Math.min(x0, x);
      y0 = Math.min(y0, y);
      x1 = Math.max(x1, x);
      y1 = Math.max(y1, y);
    }
    if (own.length === 0) return stroke;
    const fill: PixelFill = prepareFill(style, fillGrid.current(), {
      primary: colours.first,
      secondary: colours.second,
      aspect: px,
      geometry: defaultGeometry(style, px, x0, y0, x1, y1),
    });
    const put = (x: number, y: number, sx: number, sy: number) => {
      const v = fill(sx, sy);
      if (v >= 0) stroke.set(x, y, v);
    };
    for (const [x, y] of own) put(x, y, x, y);
    for (const m of maps)
      for (const [x, y] of draw(m)) {
        const [u, v] = m.inverse(x + 0.5, y + 0.5);
        put(x, y, Math.round(u - 0.5), Math.round(v - 0.5));
      }
    return stroke;
  }
  const n = Math.min(32, Math.max(1, Math.round(Number(t.brush) || 1)));
  const off = -Math.floor((n - 1) / 2);
  // Each pixel the brush covers is painted once, however many dabs cover it. The dab before
  // covered all of its square, so only what lies outside that square is looked at.
  const covered = new Uint8Array(pic.w * pic.h);
  let lastX = -Infinity;
  let lastY = -Infinity;
  const dab = (x: number, y: number) => {
    const left = x + off;
    const right = left + n - 1;
    for (let j = 0; j < n; j++) {
      const py = y + off + j;
      if (py < 0 || py >= pic.h) continue;
      let from = left;
      let to = right;
      if (py >= lastY + off && py < lastY + off + n) {
        if (lastX <= x) from = Math.max(left, lastX + off + n);
        else to = Math.min(right, lastX + off - 1);
      }
      for (let px = Math.max(0, from); px <= Math.min(pic.w - 1, to); px++) {
        if (covered[py * pic.w + px]) continue;
        covered[py * pic.w + px] = 1;
        stroke.set(px, py, colours.first);
      }
    }
    lastX = x;
    lastY = y;
  };
  for (const [x, y] of own) dab(x, y);
  for (const m of maps) for (const [x, y] of draw(m)) dab(x, y);
  return stroke;
}

// ---- drawing states ----

interface Dragged {
  pic: Picture;
  row: ShapeRow;
  start: Point;
  end: Point;
  colours: Colours;
  stroke: PaintStroke | null;
  label: string;
  // What the stroke was drawn from: a move within the same pixel draws nothing new.
  drawn: readonly unknown[] | null;
}

interface Bending {
  pic: Picture;
  a: Point;
  b: Point;
  bends: Point[];
  cur: Point;
  colours: Colours;
  stroke: PaintStroke | null;
}

interface Polygon {
  pic: Picture;
  row: ShapeRow;
  pts: Point[];
  starts: Point[];
  snapped: boolean[];
  cur: Point;
  curStart: Point;
  curSnapped: boolean;
  colours: Colours;
  stroke: PaintStroke | null;
  // The press that started it: its release adds no second corner.
  first: boolean;
  // The last release and its pixel: a second one there soon after is a double click.
  lastUp: number;
  lastUpAt: Point;
  // The second click of a double click that finished the polygon before.
  doubled: boolean;
}

// The Shapes tool's state: idle, or one drawing at a time: a dragged shape (down to up), a curve
// being bent (after its line's release, until a click ends it) or a polygon (clicks, until it is
// finished or dropped). With it whether the button is down, the last finish of a polygon (for
// the double click's second click), where a dragged shape's label goes, and the pointer and the
// view's geometry last seen.
interface ShapesToolState {
  dragged: Dragged | null;
  bending: Bending | null;
  polygon: Polygon | null;
  pressed: boolean;
  lastFinish: number;
  lastFinishAt: Point | null;
  labelEnd: Point | null;
  hover: PicturePointer | null;
  geometry: ViewGeometry | null;
}

const shapesSlot = new ToolStateSlot<ShapesToolState>(() => ({
  dragged: null,
  bending: null,
  polygon: null,
  pressed: false,
  lastFinish: 0,
  lastFinishAt: null,
  labelEnd: null,
  hover: null,
  geometry: null,
}));
const doubleClickMs = 400;

const snapOn = (e: PicturePointer) => e.shift || shapesStore.getState().snap;
const anglesNow = (): AngleSet => shapesStore.getState().angles;

function show(stroke: PaintStroke | null): void {
  setPreview(stroke?.changes ?? null, stroke?.sketch ?? false);
}

// Commits the shape; what the commit did, or null when there was nothing to commit.
function commit(stroke: PaintStroke | null, row: ShapeRow | string, since = toastMark()): Promise<CommitOutcome | null> {
  setPreview(null);
  if (!stroke) return Promise.resolve(null);
  const name = typeof row === 'string' ? row : row.name;
  const whole = typeof row !== 'string' && isFilled(row);
  return stroke.commit(name, whole, '', since).catch((err: unknown) => {
    documentStore.say(String(err), 'error');
    return null;
  });
}

// A dragged line or box, with its label.
function drawDragged(sh: ShapesToolState, d: Dragged, e: PicturePointer | null): void {
  const from = [d.end[0], d.end[1], e?.shift === true, toolStore.getState(), shapesStore.getState(), d.pic];
  if (d.stroke && d.drawn?.every((v, i) => v === from[i])) return;
  d.drawn = from;
  const px = pixelShapeOf(d.pic);
  const row = d.row;
  let end = d.end;
  if (row.kind === 'line') {
    if (e && snapOn(e)) end = snapEnd(d.start, d.end, anglesNow(), px).end;
    const [a, b] = [d.start, end];
    d.stroke = paintShape(d.pic, row, (m) => {
      const p = mapPoint(m, a);
      const q = mapPoint(m, b);
      return linePoints(p[0], p[1], q[0], q[1]);
    }, d.colours);
    const w = Math.abs(b[0] - a[0]) + 1;
    const h = Math.abs(b[1] - a[1]) + 1;
    const runs = runsOf(a, b);
    const extra =
      h === 1 && w > 1 ? ' · level' : w === 1 && h > 1 ? ' · upright' : runs && w > 1 && h > 1 ? ` · ${slopeText(a, b, px)}` : '';
    d.label = `${w} × ${h}${extra}`;
    sh.labelEnd = b;
  } else {
    const b = boxOf(d.start, d.end, e?.shift === true, px);
    d.stroke = paintShape(d.pic, row, boxDrawer(row.id, b, px), d.colours);
    d.label = `${b.x1 - b.x0 + 1} × ${b.y1 - b.y0 + 1}`;
    sh.labelEnd = boxEnd(d.start, b);
  }
  show(d.stroke);
}

// The run slope as seen, reduced: across:down.
function slopeText(a: Point, b: Point, px: PixelShape): string {
  const u = (Math.abs(b[0] - a[0]) + 1) * px[0];
  const v = (Math.abs(b[1] - a[1]) + 1) * px[1];
  const g = gcd(u, v) || 1;
  return `${u / g}:${v / g}`;
}
const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

function drawCurve(c: Bending): void {
  const controls = (m: MirrorMap | null) => {
    const a = mapPoint(m, c.a);
    const b = mapPoint(m, c.b);
    const inner = [...c.bends, c.cur].map((p): Point => {
      if (!m) return p;
      const q = m.map(p[0] + 0.5, p[1] + 0.5);
      return [q[0] - 0.5, q[1] - 0.5];
    });
    return inner.length === 1 ? quadraticThrough(a, b, inner[0]) : cubicThrough(a, inner[0], inner[1], b);
  };
  c.stroke = paintShape(c.pic, shapeRow('curve'), (m) => curvePixels(controls(m)), c.colours);
  show(c.stroke);
}

function drawPolygon(p: Polygon): void {
  const pts = [...p.pts, p.cur];
  const starts = [...p.starts, p.curStart];
  const snapped = [...p.snapped, p.curSnapped];
  const last = pts[pts.length - 1];
  const closed = pts.length >= 2 && last[0] === pts[pts.length - 2][0] && last[1] === pts[pts.length - 2][1];
  const corners = closed ? p.pts : pts;
  p.stroke = paintShape(p.pic, p.row, (m) => {
    const cs = corners.map((q) => mapPoint(m, q));
    if (isFilled(p.row)) return polygonFill(cs);
    return polygonOutline(cs, starts.slice(0, cs.length).map((q) => mapPoint(m, q)), snapped);
  }, p.colours);
  show(p.stroke);
}

// The polygon's current point from the pointer, snapped from the last corner.
function movePolygon(sh: ShapesToolState, p: Polygon, e: PicturePointer): void {
  const px = pixelShapeOf(p.pic);
  const corner = p.pts[p.pts.length - 1];
  const raw: Point = [e.x, e.y];
  if (snapOn(e) && !overCorner(sh, p, e, p.pts.length - 1) && !(p.pts.length >= 3 && overCorner(sh, p, e, 0))) {
    const prevStart = p.pts.length >= 2 ? p.starts[p.starts.length - 1] : null;
    const side = snappedSide(prevStart, corner, raw, anglesNow(), px);
    p.cur = side.end;
    p.curStart = side.start;
    p.curSnapped = true;
  } else {
    p.cur = raw;
    p.curStart = corner;
    p.curSnapped = false;
  }
  drawPolygon(p);
}

function overCorner(sh: ShapesToolState, p: Polygon, e: PicturePointer, i: number): boolean {
  const c = p.pts[i];
  if (!c) return false;
  const geometry = sh.geometry;
  if (!geometry) return e.x === c[0] && e.y === c[1];
  const half = Math.max(3, Math.min(geometry.sw, geometry.sh) / 2 + 2);
  const reachX = Math.max(half + 0.5, geometry.sw / 2);
  const reachY = Math.max(half + 0.5, geometry.sh / 2);
  return Math.abs((e.fx - c[0] - 0.5) * geometry.sw) <= reachX && Math.abs((e.fy - c[1] - 0.5) * geometry.sh) <= reachY;
}

// Ends the polygon as drawn (at least 2 corners), or drops it.
// Commits the polygon as drawn (it needs 2 corners); what the commit did, or null.
function finishPolygon(sh: ShapesToolState, since = toastMark()): Promise<CommitOutcome | null> {
  const p = sh.polygon;
  sh.polygon = null;
  if (!p) return Promise.resolve(null);
  if (p.pts.length < 2) {
    setPreview(null);
    return Promise.resolve(null);
  }
  p.cur = p.pts[p.pts.length - 1];
  p.curStart = p.cur;
  p.curSnapped = false;
  drawPolygon(p);
  return commit(p.stroke, p.row, since);
}

function finishCurve(sh: ShapesToolState, since = toastMark()): Promise<CommitOutcome | null> {
  const c = sh.bending;
  sh.bending = null;
  return c ? commit(c.stroke, 'Curve', since) : Promise.resolve(null);
}

function dropAll(sh: ShapesToolState): void {
  sh.dragged = null;
  sh.bending = null;
  sh.polygon = null;
  setPreview(null);
  redraw();
}

// ---- pointer handling ----

function down(e: PicturePointer, pic: Picture, sh: ShapesToolState): void {
  sh.pressed = true;
  const row = shapeRow(toolStore.getState().shape);
  const [first, second] = paintColours(e);
  const colours = { first, second };
  if (sh.bending) {
    if (shapesStore.getState().bends === 2 && sh.bending.bends.length === 0) {
      sh.bending.bends = [sh.bending.cur];
      drawCurve(sh.bending);
    } else void finishCurve(sh);
    return;
  }
  if (row.clicked) {
    if (sh.polygon) return;
    const doubled = sh.lastFinishAt !== null && performance.now() - sh.lastFinish < doubleClickMs && sh.lastFinishAt[0] === e.x && sh.lastFinishAt[1] === e.y;
    const at: Point = [e.x, e.y];
    sh.polygon = { pic, row, pts: [at], starts: [], snapped: [], cur: at, curStart: at, curSnapped: false, colours, stroke: null, first: true, lastUp: 0, lastUpAt: at, doubled };
    drawPolygon(sh.polygon);
    return;
  }
  sh.dragged = { pic, row, start: [e.x, e.y], end: [e.x, e.y], colours, stroke: null, label: '', drawn: null };
  drawDragged(sh, sh.dragged, e);
}

function drag(e: PicturePointer, sh: ShapesToolState): void {
  sh.hover = e;
  if (sh.dragged) {
    sh.dragged.end = [e.x, e.y];
    drawDragged(sh, sh.dragged, e);
  } else if (sh.bending) {
    sh.bending.cur = [e.fx - 0.5, e.fy - 0.5];
    drawCurve(sh.bending);
  } else if (sh.polygon) movePolygon(sh, sh.polygon, e);
}

function up(e: PicturePointer, sh: ShapesToolState): void {
  sh.pressed = false;
  if (sh.dragged) {
    const d = sh.dragged;
    sh.dragged = null;
    d.end = [e.x, e.y];
    drawDragged(sh, d, e);
    if (d.row.id === 'curve') {
      const px = pixelShapeOf(d.pic);
      const end = snapOn(e) ? snapEnd(d.start, d.end, anglesNow(), px).end : d.end;
      if (end[0] === d.start[0] && end[1] === d.start[1]) {
        void commit(d.stroke, d.row);
        return;
      }
      sh.bending = { pic: d.pic, a: d.start, b: end, bends: [], cur: [(d.start[0] + end[0]) / 2, (d.start[1] + end[1]) / 2], colours: d.colours, stroke: null };
      drawCurve(sh.bending);
      return;
    }
    void commit(d.stroke, d.row);
    sh.labelEnd = null;
    return;
  }
  const p = sh.polygon;
  if (!p) return;
  const now = performance.now();
  if (p.first) {
    p.first = false;
    if (p.doubled) {
      // The second click of the double click that finished the polygon before.
      sh.polygon = null;
      setPreview(null);
      return;
    }
    p.lastUp = now;
    p.lastUpAt = [e.x, e.y];
    return;
  }
  const double = now - p.lastUp < doubleClickMs && p.lastUpAt[0] === e.x && p.lastUpAt[1] === e.y;
  p.lastUp = now;
  p.lastUpAt = [e.x, e.y];
  const closing = (p.pts.length >= 3 && overCorner(sh, p, e, 0)) || (p.pts.length >= 2 && overCorner(sh, p, e, p.pts.length - 1));
  if (closing || (double && p.pts.length >= 2)) {
    sh.lastFinish = now;
    sh.lastFinishAt = [e.x, e.y];
    void finishPolygon(sh);
    return;
  }
  const last = p.pts[p.pts.length - 1];
  if (p.cur[0] !== last[0] || p.cur[1] !== last[1]) {
    p.starts.push(p.curStart);
    p.snapped.push(p.curSnapped);
    p.pts.push(p.cur);
    p.curStart = p.cur;
    p.curSnapped = false;
  }
  drawPolygon(p);
}

function cancel(sh: ShapesToolState): void {
  if (sh.pressed || (!sh.polygon && !sh.bending)) {
    sh.pressed = false;
    dropAll(sh);
    return;
  }
  const name = sh.polygon ? sh.polygon.row.name : 'Curve';
  const since = toastMark();
  const done = sh.polygon ? finishPolygon(sh, since) : finishCurve(sh, since);
  redraw();
  // Said only of a shape that landed, after what its stroke said (the pixels its cells refused),
  // its Undo taking back that step; a cell-limit question speaks for itself.
  void done.then(async (out) => {
    if (!out || out.asked || (await out.landed) === null) return;
    showToast(`${name} kept as drawn.`, { actions: [{ label: 'Undo', run: () => void documentStore.apply('undo') }], join: since });
  });
}

function onKey(e: KeyboardEvent, sh: ShapesToolState): boolean {
  if (e.ctrlKey || e.metaKey || e.altKey) return false;
  if (sh.polygon || sh.bending) {
    if (e.key === 'Escape') {
      dropAll(sh);
      return true;
    }
    if (e.key === 'Enter') {
      if (sh.polygon) void finishPolygon(sh);
      else void finishCurve(sh);
      return true;
    }
    if (e.key === 'Backspace') {
      if (sh.polygon) {
        sh.polygon.pts.pop();
        sh.polygon.starts.pop();
        sh.polygon.snapped.pop();
        if (sh.polygon.pts.length === 0) dropAll(sh);
        else {
          sh.polygon.curStart = sh.polygon.pts[sh.polygon.pts.length - 1];
          drawPolygon(sh.polygon);
        }
      } else if (sh.bending) {
        const bend = sh.bending.bends.pop();
        if (bend) {
          sh.bending.cur = bend;
          drawCurve(sh.bending);
        } else dropAll(sh);
      }
      return true;
    }
    return false;
  }
  return isFilled(shapeRow(toolStore.getState().shape)) && ditherLevelKey(e, 'shapes');
}

// Choosing another shape: a polygon turns into the other polygon kind in place, else it and a
// bent curve are finished as drawn.
toolStore.subscribe((s, p) => {
  if (s.shape === p.shape) return;
  const sh = shapesSlot.state;
  const row = shapeRow(s.shape);
  if (sh.polygon && row.clicked) {
    sh.polygon.row = row;
    drawPolygon(sh.polygon);
    return;
  }
  if (sh.polygon) void finishPolygon(sh);
  if (sh.bending) void finishCurve(sh);
});

// ---- overlay ----

function dashed(ctx: Ctx, g: ViewGeometry, pts: Point[]): void {
  const X = (p: Point): Point => [g.ox + (p[0] + 0.5) * g.sw, g.oy + (p[1] + 0.5) * g.sh];
  ctx.save();
  ctx.setLineDash([4, 4]);
  for (const [width, colour] of [
    [3, 'rgba(0,0,0,.5)'],
    [1, 'rgba(255,255,255,.8)'],
  ] as const) {
    ctx.beginPath();
    pts.forEach((p, i) => (i === 0 ? ctx.moveTo(...X(p)) : ctx.lineTo(...X(p))));
    ctx.lineWidth = width;
    ctx.strokeStyle = colour;
    ctx.stroke();
  }
  ctx.restore();
}

function handle(ctx: Ctx, g: ViewGeometry, p: Point, lit: boolean): void {
  const half = Math.max(3, Math.min(g.sw, g.sh) / 2 + 2);
  const x = g.ox + (p[0] + 0.5) * g.sw;
  const y = g.oy + (p[1] + 0.5) * g.sh;
  ctx.save();
  ctx.setLineDash([]);
  if (lit) {
    ctx.fillStyle = 'rgba(64,224,255,.45)';
    ctx.fillRect(x - half, y - half, 2 * half, 2 * half);
  }
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(0,0,0,.8)';
  ctx.strokeRect(x - half - 0.5, y - half - 0.5, 2 * half + 1, 2 * half + 1);
  ctx.strokeStyle = '#fff';
  ctx.strokeRect(x - half + 0.5, y - half + 0.5, 2 * half - 1, 2 * half - 1);
  ctx.restore();
}

function label(ctx: Ctx, g: ViewGeometry, at: Point, text: string): void {
  ctx.save();
  ctx.font = '11px system-ui';
  const x = g.ox + (at[0] + 1) * g.sw + 8;
  const y = g.oy + (at[1] + 1) * g.sh + 8;
  const w = ctx.measureText(text).width + 6;
  ctx.fillStyle = 'rgba(0,0,0,.7)';
  ctx.fillRect(x, y, w, 15);
  ctx.fillStyle = '#fff';
  ctx.textBaseline = 'top';
  ctx.fillText(text, x + 3, y + 2);
  ctx.restore();
}

function overlayShapes(ctx: Ctx, g: ViewGeometry, pic: Picture, sh: ShapesToolState): void {
  sh.geometry = g;
  const { dragged, bending, polygon, hover } = sh;
  if (dragged || bending || polygon) drawMirrorGuides(ctx, g, pic, false);
  if (dragged && sh.labelEnd) label(ctx, g, sh.labelEnd, dragged.label);
  if (bending) {
    dashed(ctx, g, [bending.a, bending.b]);
    for (const p of [bending.a, bending.b, ...bending.bends]) handle(ctx, g, p, false);
    handle(ctx, g, [Math.round(bending.cur[0]), Math.round(bending.cur[1])], true);
  }
  if (polygon) {
    const p = polygon;
    const closing = hover !== null && ((p.pts.length >= 3 && overCorner(sh, p, hover, 0)) || (p.pts.length >= 2 && overCorner(sh, p, hover, p.pts.length - 1)));
    const band: Point[] = [p.curStart, p.cur];
    if (p.pts.length >= 2 && !closing) band.push(p.pts[0]);
    dashed(ctx, g, band);
    p.pts.forEach((c, i) => handle(ctx, g, c, closing && hover !== null && overCorner(sh, p, hover, i)));
    if (closing) label(ctx, g, p.cur, 'Click: close');
    else {
      const a = p.curStart;
      label(ctx, g, p.cur, `${Math.abs(p.cur[0] - a[0]) + 1} × ${Math.abs(p.cur[1] - a[1]) + 1}`);
    }
  }
  if (!dragged && !bending && !polygon && hover?.inside) {
    const filled = isFilled(shapeRow(toolStore.getState().shape));
    drawBrushOutline(ctx, g, pic, hover.x, hover.y, { tool: 'shapes', size: filled ? 1 : Number(toolStore.getState().brush) });
  }
}

// ---- option bar ----

// Each shape's drawing in the icon set goes by the shape's id.
export function shapeIcon(id: string): IconName {
  return isIconName(id) ? id : 'line';
}

const angleOptions: { value: AngleSet; label: string; tooltip: string }[] = [
  { value: 'clean', label: 'Clean', tooltip: 'Level, upright and the slopes 1:1, 2:1 and 1:2 as seen: their steps are even on every format' },
  {
    value: 'fine',
    label: 'Clean (fine)',
    tooltip: 'The clean slopes and 3:1, 4:1 (and steep) as seen where their steps are even (on multicolor’s wide pixels 3:1 is left out)',
  },
  {
    value: 'iso',
    label: 'Iso 2:1',
    tooltip:
      'Isometric: 2 across for 1 down as seen, with level and upright (on multicolor’s wide pixels 1:1 in pixels). A side snapped on along the runs of the one before starts after its corner, so the runs at the corner stay whole',
  },
  { value: '45', label: '45°', tooltip: '45° as seen, level and upright (on multicolor: 1 pixel across for 2 down)' },
];

function RadiusControl() {
  const radius = useStore(shapesStore, (s) => s.radius);
  const px = useStore(documentStore.store, (s) => s.pic?.px ?? [1, 1]);
  const steps = radiusSteps([px[0] || 1, px[1] || 1]);
  return (
    <span
      className="opt-group"
      title="The corners' radius as seen, in pixels down; across, as many pixels as look as long (on multicolor's wide pixels whole ones, so it steps by two). Steps that would draw the same corners are skipped; a box narrower than the radius gets round ends"
    >
      <span className="opt-label">Radius</span>
      <Stepper
        value={shownRadius(radius, steps)}
        min={0}
        max={64}
        onChange={(v) => {
          const shown = shownRadius(radius, steps);
          const next = v === shown + 1 ? stepRadius(radius, 1, steps) : v === shown - 1 ? stepRadius(radius, -1, steps) : nearestRadius(v, steps);
          shapesStore.setState({ radius: next });
        }}
      />
    </span>
  );
}

function ShapesOptions() {
  const shape = useStore(toolStore.store, (s) => s.shape);
  const angles = useStore(shapesStore, (s) => s.angles);
  const snap = useStore(shapesStore, (s) => s.snap);
  const bends = useStore(shapesStore, (s) => s.bends);
  const onSketch = useStore(sketchStore, (s) => s.draw);
  const row = shapeRow(shape);
  const angleTip = angleOptions.find((o) => o.value === angles)?.tooltip ?? '';
  return (
    <>
      {!onSketch && <CellsChoice />}
      {!onSketch && <Separator />}
      <Segmented
        label="Shape"
        options={shapeRows.map((r) => ({ value: r.id, label: <Icon name={shapeIcon(r.id)} size={16} />, tooltip: `${r.name} (Shift+U: the next shape)` }))}
        value={row.id}
        onChange={(v) => toolStore.setOptions({ shape: v })}
      />
      {row.kind === 'line' && (
        <>
          <span
            className="opt-group"
            title={`The slopes Shift snaps lines to (a polygon's sides, a curve's line), measured as seen: every step of a snapped line is the same length.\n${angleTip}`}
          >
            <span className="opt-label">Angles</span>
            <Segmented label="Angles" options={angleOptions} value={angles} onChange={(v) => shapesStore.setState({ angles: v })} />
          </span>
          <CheckBox label="Snap" checked={snap} tooltip="Snap lines to these angles without Shift" onChange={(v) => shapesStore.setState({ snap: v })} />
        </>
      )}
      <Separator />
      {isFilled(row) ? <FillStyleControl owner="shapes" /> : <BrushSize />}
      {(row.id === 'rrect' || row.id === 'rbox') && <RadiusControl />}
      {row.id === 'curve' && (
        <span
          className="opt-group"
          title="A curve's bends: drag its line, let go, and move the pointer: the curve passes through it. One bend: a click ends it. Two: the first click fixes one bend, then the curve passes through it and the pointer, and the second click ends it. Enter ends it as shown, Backspace takes a bend back"
        >
          <span className="opt-label">Bends</span>
          <Segmented
            label="Bends"
            options={[
              { value: 1, label: '1', tooltip: 'One bend (a quadratic curve)' },
              { value: 2, label: '2', tooltip: 'Two bends: an S or a wave (a cubic curve)' },
            ]}
            value={bends}
            onChange={(v) => shapesStore.setState({ bends: v === 2 ? 2 : 1 })}
          />
        </span>
      )}
      <Separator />
      <MirrorChoice />
    </>
  );
}

export const shapesTool = toolWithState('shapes', shapesSlot, {
  tip: 'Drag a line, curve, rectangle or ellipse; click a polygon’s corners (Shift+U: the next shape). Shift: clean-angle lines, squares, circles.',
  icon: 'line',
  currentIcon: () => shapeIcon(toolStore.getState().shape),
  down,
  drag: (e, _pic, sh) => drag(e, sh),
  up: (e, _pic, sh) => up(e, sh),
  hover(e, _pic, sh) {
    sh.hover = e;
    if (e && (sh.bending || sh.polygon)) drag(e, sh);
    redraw();
  },
  cancel,
  busy: (sh) => sh.polygon !== null || sh.bending !== null,
  onKey,
  cursor: () => 'crosshair',
  overlay: overlayShapes,
  Options: ShapesOptions,
});
