// The rulers around the picture: character rows on the left, character columns on top and raster
// lines on the right, counted on the C64 screen. Where they go and what they show is worked out
// from the view's geometry and a text-measuring function alone, so it is the same in a test and on
// the page; drawing paints what the layout says.

import type { ViewGeometry } from './geometry';

type Ctx = CanvasRenderingContext2D;

export type MeasureText = (text: string) => number;

// Raster line of the first character row of the PAL screen.
export const firstRowLine = 51;
const topHeight = 18;
const minPicture: [number, number] = [60, 40];

export const rulerColours = {
  mark: 'rgba(124,140,255,.55)',
  faint: 'rgba(124,140,255,.25)',
  label: 'rgba(150,162,255,.9)',
  raster: 'rgba(200,200,212,.75)',
  hex: 'rgba(160,160,176,.55)',
  background: 'rgba(20,20,23,.88)',
  corner: 'rgb(20,20,23)',
  separator: 'rgba(124,140,255,.3)',
};
export const rulerFont = '10px system-ui';

// Where the picture sits on the screen: raster line of its first row, hires x of its first column.
export interface ScreenPlace {
  top: number;
  left: number;
}

export interface RulerInput {
  g: ViewGeometry;
  // The view's CSS size.
  size: [number, number];
  w: number;
  h: number;
  px: [number, number];
  place: ScreenPlace;
  // The FLI band's columns left of the picture.
  band: number;
}

// One ruler: its span across the view and the edge its marks hang from (the side facing the
// picture); pinned rulers sit at the view's edge on a background.
export interface SideRuler {
  x0: number;
  x1: number;
  edge: number;
  pinned: boolean;
}

export interface TopRuler {
  y0: number;
  y1: number;
  edge: number;
  pinned: boolean;
  // Horizontal room between pinned side rulers.
  from: number;
  to: number;
}

export interface RulerLayout {
  input: RulerInput;
  left: SideRuler;
  top: TopRuler;
  right: SideRuler;
  hex: boolean;
  // CSS pixels a raster line is high and a hires pixel wide.
  v: number;
  hw: number;
  // Text widths the marks need.
  widths: { w24: number; w39: number; w250: number; wHex: number };
}

export interface Tick {
  // Where along the ruler (y for the side rulers, x for the top one), and how long from the edge.
  at: number;
  length: number;
  colour: string;
}

export interface Label {
  text: string;
  x: number;
  y: number;
  colour: string;
  align: 'left' | 'right' | 'center';
  // A second part written right after the first (the hexadecimal raster number).
  hex?: { text: string; colour: string };
}

export interface RulerMarks {
  ticks: Tick[];
  labels: Label[];
}

// The layout, or null when no ruler shows: the picture out of the view or under 60 × 40 CSS pixels.
export function rulerLayout(input: RulerInput, measure: MeasureText): RulerLayout | null {
  const { g, size, px, band } = input;
  if (!(g.W >= minPicture[0] && g.H >= minPicture[1])) return null;
  if (g.ox >= size[0] || g.oy >= size[1] || g.ox + g.W <= 0 || g.oy + g.H <= 0) return null;
  const widths = { w24: measure('24'), w39: measure('39'), w250: measure('250'), wHex: measure(' $FA') };
  const leftWidth = Math.ceil(widths.w24 + 14);
  const rightWidth = Math.ceil(widths.w250 + widths.wHex + 14);
  const screenLeft = g.ox - band * g.sw;
  const leftPinned = screenLeft < widths.w24 + 10;
  const left: SideRuler = leftPinned
    ? { x0: 0, x1: leftWidth, edge: leftWidth, pinned: true }
    : { x0: screenLeft - leftWidth, x1: screenLeft, edge: screenLeft, pinned: false };
  const pictureRight = g.ox + g.W;
  const room = size[0] - pictureRight;
  const rightPinned = room < widths.w250 + 12;
  const right: SideRuler = rightPinned
    ? { x0: size[0] - rightWidth, x1: size[0], edge: size[0] - rightWidth, pinned: true }
    : { x0: pictureRight, x1: pictureRight + rightWidth, edge: pictureRight, pinned: false };
  const topPinned = g.oy < topHeight;
  const from = leftPinned ? left.x1 : 0;
  const to = rightPinned ? right.x0 : size[0];
  const top: TopRuler = topPinned
    ? { y0: 0, y1: topHeight, edge: topHeight, pinned: true, from, to }
    : { y0: g.oy - topHeight, y1: g.oy, edge: g.oy, pinned: false, from, to };
  const hex = rightPinned || room >= widths.w250 + widths.wHex + 12;
  return { input, left, top, right, hex, v: g.sh / px[1], hw: g.sw / px[0], widths };
}

function firstStep(steps: readonly number[], fits: (step: number) => boolean): number | null {
  return steps.find(fits) ?? null;
}

const multipleOf = (n: number, step: number) => ((n % step) + step) % step === 0;

// The side rulers' vertical room: the view below a pinned top ruler.
function sideSpan(l: RulerLayout): [number, number] {
  return [l.top.pinned ? l.top.y1 : 0, l.input.size[1]];
}

// Character rows, from raster line 51: row n covers lines 51 + 8n to 51 + 8n + 7.
export function leftRulerMarks(l: RulerLayout): RulerMarks {
  const { g, h, px, place } = l.input;
  const rowHeight = 8 * l.v;
  const step = firstStep([1, 2, 5, 10], (s) => s * rowHeight >= 18);
  const lines = h * px[1];
  const lineY = (line: number) => g.oy + (line - place.top) * l.v;
  const [s0, s1] = sideSpan(l);
  const y0 = Math.max(g.oy, s0);
  const y1 = Math.min(g.oy + g.H, s1);
  const out: RulerMarks = { ticks: [], labels: [] };
  if (y1 <= y0) return out;
  // Rows met between y0 and y1 only.
  const lineAt = (y: number) => place.top + (y - g.oy) / l.v;
  const first = Math.floor((Math.floor(lineAt(y0)) - firstRowLine) / 8);
  const last = Math.floor((Math.ceil(lineAt(y1)) - 1 - firstRowLine) / 8);
  for (let n = first; n <= last; n++) {
    const line = firstRowLine + 8 * n;
    const labelled = step !== null && multipleOf(n, step);
    const top = lineY(line);
    if (line > place.top && line < place.top + lines && (labelled || rowHeight >= 3))
      out.ticks.push({ at: top, length: labelled ? 6 : 3, colour: rulerColours.mark });
    if (!labelled) continue;
    const a = Math.max(top, y0);
    const b = Math.min(top + rowHeight, y1);
    const seen = b - a;
    if (seen > 0 && (seen >= 10 || seen >= rowHeight / 2))
      out.labels.push({
        text: String(n),
        x: l.left.edge - 8,
        y: (a + b) / 2 + 3.5,
        colour: n >= 0 && n <= 24 ? rulerColours.label : rulerColours.faint,
        align: 'right',
      });
  }
  return out;
}

// Character columns of 8 hires pixels, from the screen's left edge.
export function topRulerMarks(l: RulerLayout): RulerMarks {
  const { g, w, px, place, band } = l.input;
  const colWidth = 8 * l.hw;
  const step = firstStep([1, 2, 5, 10], (s) => s * colWidth >= Math.max(18, l.widths.w39 + 8));
  const screenX = (hires: number) => g.ox + (hires - place.left) * l.hw;
  const startHires = place.left - band * px[0];
  const endHires = place.left + w * px[0];
  const x0 = Math.max(screenX(startHires), l.top.from);
  const x1 = Math.min(screenX(endHires), l.top.to);
  const out: RulerMarks = { ticks: [], labels: [] };
  if (x1 <= x0) return out;
  const hiresAt = (x: number) => place.left + (x - g.ox) / l.hw;
  const first = Math.floor(Math.floor(hiresAt(x0)) / 8);
  const last = Math.floor((Math.ceil(hiresAt(x1)) - 1) / 8);
  for (let c = first; c <= last; c++) {
    const hires = 8 * c;
    const onScreen = c >= 0 && c <= 39;
    const labelled = step !== null && multipleOf(c, step);
    const x = screenX(hires);
    if (hires > startHires && hires < endHires && (labelled || colWidth >= 3))
      out.ticks.push({ at: x, length: labelled && onScreen ? 6 : 3, colour: onScreen ? rulerColours.mark : rulerColours.faint });
    if (!labelled || !onScreen) continue;
    const a = Math.max(x, x0);
    const b = Math.min(x + colWidth, x1);
    const seen = b - a;
    if (seen > 0 && (seen >= 12 || seen >= colWidth / 2))
      out.labels.push({ text: String(c), x: (a + b) / 2, y: l.top.edge - 8, colour: rulerColours.label, align: 'center' });
  }
  return out;
}

export function hexLine(line: number): string {
  return `$${line.toString(16).toUpperCase().padStart(2, '0')}`;
}

// Raster lines: ticks at line boundaries, labels at a step that leaves 18 px between them.
export function rightRulerMarks(l: RulerLayout): RulerMarks {
  const { g, h, px, place } = l.input;
  const v = l.v;
  const lines = h * px[1];
  const lineY = (line: number) => g.oy + (line - place.top) * v;
  const [s0, s1] = sideSpan(l);
  const out: RulerMarks = { ticks: [], labels: [] };
  const lineAt = (y: number) => place.top + (y - g.oy) / v;
  const from = Math.max(place.top + 1, Math.floor(lineAt(Math.max(s0, g.oy))));
  const to = Math.min(place.top + lines - 1, Math.ceil(lineAt(Math.min(s1, g.oy + g.H))));
  const everyLine = v >= 3;
  for (let line = everyLine ? from : from + ((((firstRowLine - from) % 8) + 8) % 8); line <= to; line += everyLine ? 1 : 8) {
    const row = multipleOf(line - firstRowLine, 8);
    if (row) out.ticks.push({ at: lineY(line), length: 6, colour: rulerColours.mark });
    else out.ticks.push({ at: lineY(line), length: 2, colour: rulerColours.faint });
  }
  const step = firstStep([1, 2, 4, 8, 16, 40, 80], (s) => s * v >= 18);
  if (step === null) return out;
  const label = (line: number) => {
    const y = lineY(line) + Math.min(v, 13) / 2 + 3.5;
    if (y < s0 - 5 || y > s1 + 10) return;
    const row = multipleOf(line - firstRowLine, 8);
    out.labels.push({
      text: String(line),
      x: l.right.edge + 8,
      y,
      colour: row ? rulerColours.label : rulerColours.raster,
      align: 'left',
      ...(l.hex ? { hex: { text: ` ${hexLine(line)}`, colour: rulerColours.hex } } : {}),
    });
  };
  label(place.top);
  // Only the lines that can land in the visible span.
  const visibleFirst = Math.max(place.top + 1, Math.floor(lineAt(s0 - 15)));
  const visibleLast = Math.min(place.top + lines - 1, Math.ceil(lineAt(s1 + 10)));
  let line = visibleFirst + ((((firstRowLine - visibleFirst) % step) + step) % step);
  for (; line <= visibleLast; line += step) if ((line - place.top) * v >= 18) label(line);
  return out;
}

function paintMarks(ctx: Ctx, marks: RulerMarks, tick: (t: Tick) => [number, number, number, number], measure: MeasureText): void {
  for (const t of marks.ticks) {
    const [ax, ay, bx, by] = tick(t);
    ctx.strokeStyle = t.colour;
    ctx.beginPath();
    ctx.moveTo(ax, ay);
    ctx.lineTo(bx, by);
    ctx.stroke();
  }
  for (const label of marks.labels) {
    ctx.fillStyle = label.colour;
    ctx.textAlign = label.align;
    ctx.fillText(label.text, label.x, label.y);
    if (label.hex) {
      ctx.fillStyle = label.hex.colour;
      ctx.textAlign = 'left';
      ctx.fillText(label.hex.text, label.x + measure(label.text), label.y);
    }
  }
}

const crisp = (p: number) => Math.round(p) + 0.5;

function drawLeft(ctx: Ctx, l: RulerLayout, measure: MeasureText): void {
  const e = l.left.edge;
  paintMarks(ctx, leftRulerMarks(l), (t) => [e - t.length, crisp(t.at), e, crisp(t.at)], measure);
}

function drawTop(ctx: Ctx, l: RulerLayout, measure: MeasureText): void {
  const e = l.top.edge;
  paintMarks(ctx, topRulerMarks(l), (t) => [crisp(t.at), e - t.length, crisp(t.at), e], measure);
}

function drawRight(ctx: Ctx, l: RulerLayout, measure: MeasureText): void {
  const e = l.right.edge;
  paintMarks(ctx, rightRulerMarks(l), (t) => [e, crisp(t.at), e + t.length, crisp(t.at)], measure);
}

function clipped(ctx: Ctx, x: number, y: number, w: number, h: number, draw: () => void): void {
  if (w <= 0 || h <= 0) return;
  ctx.save();
  ctx.beginPath();
  ctx.rect(x, y, w, h);
  ctx.clip();
  draw();
  ctx.restore();
}

function prepare(ctx: Ctx): void {
  ctx.font = rulerFont;
  ctx.lineWidth = 1;
  ctx.setLineDash([]);
  ctx.textBaseline = 'alphabetic';
}

// The rulers in the margin, drawn with the format guides.
export function drawMarginRulers(ctx: Ctx, l: RulerLayout, measure: MeasureText): void {
  const [vw, vh] = l.input.size;
  ctx.save();
  prepare(ctx);
  const [s0, s1] = sideSpan(l);
  if (!l.left.pinned) clipped(ctx, l.left.x0, s0, l.left.x1 - l.left.x0, s1 - s0, () => drawLeft(ctx, l, measure));
  if (!l.right.pinned) clipped(ctx, l.right.x0, s0, Math.min(l.right.x1, vw) - l.right.x0, s1 - s0, () => drawRight(ctx, l, measure));
  if (!l.top.pinned) clipped(ctx, l.top.from, l.top.y0, l.top.to - l.top.from, Math.min(l.top.y1, vh) - l.top.y0, () => drawTop(ctx, l, measure));
  ctx.restore();
}

// The pinned rulers, over everything, each on its background; the pinned top ruler spans between
// the pinned side rulers and the corners are filled.
export function drawPinnedRulers(ctx: Ctx, l: RulerLayout, measure: MeasureText): void {
  const vw = l.input.size[0];
  ctx.save();
  prepare(ctx);
  const [s0, s1] = sideSpan(l);
  const side = (r: SideRuler, separator: number, draw: () => void) => {
    ctx.fillStyle = rulerColours.background;
    ctx.fillRect(r.x0, s0, r.x1 - r.x0, s1 - s0);
    clipped(ctx, r.x0, s0, r.x1 - r.x0, s1 - s0, draw);
    ctx.strokeStyle = rulerColours.separator;
    ctx.beginPath();
    ctx.moveTo(crisp(separator), s0);
    ctx.lineTo(crisp(separator), s1);
    ctx.stroke();
  };
  if (l.left.pinned) side(l.left, l.left.x1 - 1, () => drawLeft(ctx, l, measure));
  if (l.right.pinned) side(l.right, l.right.x0, () => drawRight(ctx, l, measure));
  if (l.top.pinned) {
    const { from, to, y0, y1 } = l.top;
    ctx.fillStyle = rulerColours.background;
    ctx.fillRect(from, y0, to - from, y1 - y0);
    clipped(ctx, from, y0, to - from, y1 - y0, () => drawTop(ctx, l, measure));
    ctx.fillStyle = rulerColours.corner;
    if (l.left.pinned) ctx.fillRect(0, y0, l.left.x1, y1 - y0);
    if (l.right.pinned) ctx.fillRect(l.right.x0, y0, vw - l.right.x0, y1 - y0);
    ctx.strokeStyle = rulerColours.separator;
    ctx.beginPath();
    ctx.moveTo(0, crisp(y1 - 1));
    ctx.lineTo(vw, crisp(y1 - 1));
    ctx.stroke();
  }
  ctx.restore();
}
