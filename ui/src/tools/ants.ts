// Marching ants: the selection's outline and the floating piece's, a dragged rectangle, a lasso's
// path, and the size labels the selection tools draw beside the pointer.

import type { Picture } from '../store/document';
import { toolStore } from '../toolstate/tool_store';
import type { ViewGeometry } from '../views/geometry';
import { overlay } from '../views/overlay';
import type { Ctx } from '../views/view_extensions';
import { currentFloat, maskOutline, maskOutlineCached, seeThroughColour } from './selection';

// A picture coordinate at the centre of a device pixel.
const atX = (g: ViewGeometry, x: number) => Math.round(x * g.sw + g.ox) + 0.5;
const atY = (g: ViewGeometry, y: number) => Math.round(y * g.sh + g.oy) + 0.5;

// Strokes the path twice: solid dark, then white dashes moving with the ants' phase.
export function drawAnts(ctx: Ctx, path: Path2D): void {
  ctx.save();
  ctx.lineWidth = 1;
  ctx.setLineDash([]);
  ctx.strokeStyle = 'rgba(0,0,0,.85)';
  ctx.stroke(path);
  ctx.setLineDash([4, 4]);
  ctx.lineDashOffset = -overlay.ants;
  ctx.strokeStyle = '#fff';
  ctx.stroke(path);
  ctx.restore();
}

export function segmentsPath(g: ViewGeometry, segs: readonly number[], dx = 0, dy = 0): Path2D {
  const path = new Path2D();
  for (let i = 0; i < segs.length; i += 4) {
    path.moveTo(atX(g, segs[i] + dx), atY(g, segs[i + 1] + dy));
    path.lineTo(atX(g, segs[i + 2] + dx), atY(g, segs[i + 3] + dy));
  }
  return path;
}

// From one pixel's corner to the other pixel's far corner.
export function drawRectAnts(ctx: Ctx, g: ViewGeometry, x0: number, y0: number, x1: number, y1: number): void {
  const l = Math.min(x0, x1);
  const t = Math.min(y0, y1);
  const r = Math.max(x0, x1) + 1;
  const b = Math.max(y0, y1) + 1;
  const path = new Path2D();
  path.rect(atX(g, l), atY(g, t), atX(g, r) - atX(g, l), atY(g, b) - atY(g, t));
  drawAnts(ctx, path);
}

export function drawPolygonAnts(ctx: Ctx, g: ViewGeometry, points: readonly (readonly [number, number])[]): void {
  if (points.length < 2) return;
  const path = new Path2D();
  path.moveTo(points[0][0] * g.sw + g.ox, points[0][1] * g.sh + g.oy);
  for (const [x, y] of points.slice(1)) path.lineTo(x * g.sw + g.ox, y * g.sh + g.oy);
  path.closePath();
  drawAnts(ctx, path);
}

// The floating piece's outline, cached per pix array and see-through colour.
const pieceOutlines = new WeakMap<Uint8Array, { clear: number; segs: number[] }>();

export function drawSelection(ctx: Ctx, g: ViewGeometry, pic: Picture): void {
  const f = currentFloat();
  if (f) {
    const clear = seeThroughColour();
    let known = pieceOutlines.get(f.pix);
    if (known?.clear !== clear) {
      known = { clear, segs: maskOutline(f.w, f.h, (i) => f.pix[i] !== 255 && f.pix[i] !== clear) };
      pieceOutlines.set(f.pix, known);
    }
    drawAnts(ctx, segmentsPath(g, known.segs, f.x, f.y));
    ctx.save();
    ctx.setLineDash([2, 3]);
    ctx.strokeStyle = 'rgba(255,255,255,.25)';
    ctx.strokeRect(atX(g, f.x), atY(g, f.y), f.w * g.sw, f.h * g.sh);
    ctx.restore();
    return;
  }
  const mask = toolStore.getState().sel.mask;
  if (mask instanceof Uint8Array && mask.length === pic.w * pic.h) drawAnts(ctx, segmentsPath(g, maskOutlineCached(mask, pic.w, pic.h)));
}

// A label on the canvas: white on a dark box 16 px high.
export function drawCanvasLabel(ctx: Ctx, text: string, x: number, y: number): void {
  ctx.save();
  ctx.font = '11px system-ui';
  const w = ctx.measureText(text).width + 8;
  ctx.fillStyle = 'rgba(0,0,0,.7)';
  ctx.fillRect(x, y, w, 16);
  ctx.fillStyle = '#fff';
  ctx.fillText(text, x + 4, y + 12);
  ctx.restore();
}
