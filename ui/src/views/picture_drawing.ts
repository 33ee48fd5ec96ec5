// The picture view's drawing: the picture at its device geometry (nearest, the pixel renderer or
// the scaled fallback) and the overlays that belong to the view itself.

import type { ClashCell } from '../protocol/commands';
import type { DeviceGeometry, ViewGeometry } from './geometry';
import { visibleRange } from './geometry';
import type { PixelRenderer } from './pixel_renderer';

type Ctx = CanvasRenderingContext2D;

export type DrawPath = 'nearest' | 'renderer' | 'fallback';

export function isWhole(d: DeviceGeometry): boolean {
  return Number.isInteger(d.dx) && Number.isInteger(d.dy) && d.dx >= 1 && d.dy >= 1;
}

// The fallback's intermediate: the visible pixels enlarged by whole factors, kept by its key.
export function createFallbackScaler(doc: Document = document) {
  let key = '';
  let canvas: HTMLCanvasElement | null = null;
  return function draw(ctx: Ctx, picture: HTMLCanvasElement, frame: number, d: DeviceGeometry, device: [number, number]) {
    const w = picture.width;
    const h = picture.height;
    const v = visibleRange(d, { w, h }, device);
    if (v.x1 <= v.x0 || v.y1 <= v.y0) return;
    const fx = Math.max(1, Math.floor(d.dx));
    const fy = Math.max(1, Math.floor(d.dy));
    const k = `${frame}:${fx}:${fy}:${v.x0}:${v.x1}:${v.y0}:${v.y1}`;
    if (k !== key || !canvas) {
      canvas ??= doc.createElement('canvas');
      canvas.width = (v.x1 - v.x0) * fx;
      canvas.height = (v.y1 - v.y0) * fy;
      const c = canvas.getContext('2d')!;
      c.imageSmoothingEnabled = false;
      c.drawImage(picture, v.x0, v.y0, v.x1 - v.x0, v.y1 - v.y0, 0, 0, canvas.width, canvas.height);
      key = k;
    }
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = d.dx < 1 || d.dy < 1 ? 'high' : 'low';
    ctx.drawImage(canvas, d.ox + v.x0 * d.dx, d.oy + v.y0 * d.dy, (v.x1 - v.x0) * d.dx, (v.y1 - v.y0) * d.dy);
  };
}

// Draws in device pixels (identity transform); answers which way it drew.
export function drawPicture(
  ctx: Ctx,
  picture: HTMLCanvasElement,
  frame: number,
  d: DeviceGeometry,
  device: [number, number],
  renderer: PixelRenderer | null,
  fallback: ReturnType<typeof createFallbackScaler>,
): DrawPath {
  if (isWhole(d)) {
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(picture, d.ox, d.oy, picture.width * d.dx, picture.height * d.dy);
    return 'nearest';
  }
  if (renderer?.available()) {
    const out = renderer.render(picture, frame, d, device);
    if (out) {
      ctx.drawImage(out, 0, 0);
      return 'renderer';
    }
  }
  fallback(ctx, picture, frame, d, device);
  return 'fallback';
}

export function drawGrid(ctx: Ctx, g: ViewGeometry, w: number, h: number): void {
  if (g.sw < 5 || g.sh < 5) return;
  ctx.save();
  ctx.strokeStyle = 'rgba(255,255,255,.12)';
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let x = 0; x <= w; x++) {
    const p = Math.round(g.ox + x * g.sw) + 0.5;
    ctx.moveTo(p, g.oy);
    ctx.lineTo(p, g.oy + g.H);
  }
  for (let y = 0; y <= h; y++) {
    const p = Math.round(g.oy + y * g.sh) + 0.5;
    ctx.moveTo(g.ox, p);
    ctx.lineTo(g.ox + g.W, p);
  }
  ctx.stroke();
  ctx.restore();
}

export function drawClashes(ctx: Ctx, g: ViewGeometry, clash: ClashCell[], cell: [number, number]): void {
  if (clash.length === 0) return;
  ctx.save();
  ctx.strokeStyle = '#ff5050';
  ctx.lineWidth = Math.min(2, Math.max(1, g.sw / 3));
  for (const c of clash) {
    const { cx, cy } = c;
    const x = g.ox + cx * cell[0] * g.sw;
    const y = g.oy + cy * cell[1] * g.sh;
    ctx.strokeRect(x + 0.5, y + 0.5, cell[0] * g.sw - 1, cell[1] * g.sh - 1);
  }
  ctx.restore();
}

export function drawFlash(ctx: Ctx, g: ViewGeometry, w: number, pixels: number[]): void {
  ctx.save();
  ctx.fillStyle = 'rgba(255,40,40,.85)';
  for (const i of pixels) {
    const x = i % w;
    const y = Math.floor(i / w);
    ctx.fillRect(g.ox + x * g.sw, g.oy + y * g.sh, Math.max(1, g.sw), Math.max(1, g.sh));
  }
  ctx.restore();
}

export function drawBorder(ctx: Ctx, g: ViewGeometry): void {
  ctx.save();
  ctx.strokeStyle = 'rgba(255,255,255,.18)';
  ctx.lineWidth = 1;
  ctx.strokeRect(Math.round(g.ox) - 0.5, Math.round(g.oy) - 0.5, Math.round(g.W) + 1, Math.round(g.H) + 1);
  ctx.restore();
}

// The FLI bug's columns: darkened, hatched, their right edge marked, and labelled when wide enough.
export function drawFliBandMark(ctx: Ctx, x: number, y: number, w: number, h: number): void {
  if (w <= 0 || h <= 0) return;
  ctx.save();
  ctx.beginPath();
  ctx.rect(x, y, w, h);
  ctx.clip();
  ctx.fillStyle = 'rgba(20,20,24,.72)';
  ctx.fillRect(x, y, w, h);
  ctx.strokeStyle = 'rgba(255,190,90,.45)';
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let t = -h; t < w; t += 7) {
    ctx.moveTo(x + t, y + h);
    ctx.lineTo(x + t + h, y);
  }
  ctx.stroke();
  ctx.strokeStyle = 'rgba(255,190,90,.8)';
  ctx.beginPath();
  ctx.moveTo(x + w - 0.5, y);
  ctx.lineTo(x + w - 0.5, y + h);
  ctx.stroke();
  if (w >= 14) {
    const cy = Math.min(y + h / 2, y + 60);
    ctx.translate(x + w / 2, cy);
    ctx.rotate(-Math.PI / 2);
    ctx.font = '11px system-ui';
    const tw = ctx.measureText('FLI bug').width + 8;
    ctx.fillStyle = 'rgba(0,0,0,.75)';
    ctx.fillRect(-tw / 2, -7, tw, 14);
    ctx.fillStyle = '#ffbe5a';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText('FLI bug', 0, 0);
  }
  ctx.restore();
}

// The source on the left of the divider, the result on its right.
export function drawCompare(ctx: Ctx, g: ViewGeometry, source: CanvasImageSource | null, pos: number): void {
  const split = g.ox + g.W * pos;
  if (source) {
    ctx.save();
    ctx.beginPath();
    ctx.rect(g.ox, g.oy, Math.max(0, split - g.ox), g.H);
    ctx.clip();
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(source, g.ox, g.oy, g.W, g.H);
    ctx.restore();
  }
  ctx.save();
  ctx.fillStyle = '#fff';
  ctx.fillRect(split - 1, g.oy - 8, 2, g.H + 16);
  ctx.fillStyle = 'rgba(0,0,0,.6)';
  ctx.fillRect(g.ox + 6, g.oy + 6, 54, 18);
  ctx.fillRect(g.ox + g.W - 60, g.oy + 6, 54, 18);
  ctx.fillStyle = '#fff';
  ctx.font = '12px system-ui';
  ctx.textBaseline = 'alphabetic';
  ctx.fillText('Source', g.ox + 12, g.oy + 19);
  ctx.fillText('Result', g.ox + g.W - 54, g.oy + 19);
  ctx.restore();
}

export interface Bounds {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface Crop {
  x: number;
  y: number;
  w: number;
  h: number;
}

// The part of source space the source view shows: the source and the crop together.
export function sourceBounds(size: [number, number], crop: Crop | null, band: number, picW: number): Bounds {
  const [sw, sh] = size;
  let b: Bounds = { x0: 0, y0: 0, x1: sw, y1: sh };
  if (crop) {
    const left = band > 0 && picW > 0 ? crop.x - (band / picW) * crop.w : crop.x;
    b = {
      x0: Math.min(b.x0, left),
      y0: Math.min(b.y0, crop.y),
      x1: Math.max(b.x1, crop.x + crop.w),
      y1: Math.max(b.y1, crop.y + crop.h),
    };
  }
  const kx = (v: number) => Math.min(2 * sw, Math.max(-sw, v));
  const ky = (v: number) => Math.min(2 * sh, Math.max(-sh, v));
  return { x0: kx(b.x0), y0: ky(b.y0), x1: kx(b.x1), y1: ky(b.y1) };
}

export function drawNoSource(ctx: Ctx, css: [number, number]): void {
  ctx.save();
  ctx.fillStyle = '#888';
  ctx.font = '14px system-ui';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText('No source picture: this is a blank picture.', css[0] / 2, css[1] / 2);
  ctx.restore();
}

export function drawSourceView(
  ctx: Ctx,
  image: CanvasImageSource,
  size: [number, number],
  crop: Crop | null,
  band: number,
  picW: number,
  t: { ox: number; oy: number; k: number },
): void {
  const X = (v: number) => t.ox + v * t.k;
  const Y = (v: number) => t.oy + v * t.k;
  ctx.save();
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, X(0), Y(0), size[0] * t.k, size[1] * t.k);
  if (crop) {
    const cx = X(crop.x);
    const cy = Y(crop.y);
    const cw = crop.w * t.k;
    const ch = crop.h * t.k;
    // darken outside the crop
    ctx.fillStyle = 'rgba(0,0,0,.55)';
    ctx.beginPath();
    ctx.rect(X(-size[0]), Y(-size[1]), size[0] * 4 * t.k, size[1] * 4 * t.k);
    ctx.rect(cx, cy, cw, ch);
    ctx.fill('evenodd');
    ctx.strokeStyle = '#7c8cff';
    ctx.lineWidth = 2;
    ctx.strokeRect(cx, cy, cw, ch);
    if (band > 0 && picW > 0) {
      const bw = (band / picW) * cw;
      drawFliBandMark(ctx, cx - bw, cy, bw, ch);
      ctx.setLineDash([4, 3]);
      ctx.strokeStyle = 'rgba(124,140,255,.6)';
      ctx.lineWidth = 1;
      ctx.strokeRect(cx - bw - 0.5, cy - 0.5, cw + bw + 1, ch + 1);
      ctx.setLineDash([]);
    }
    ctx.strokeStyle = 'rgba(255,255,255,.25)';
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (const f of [1 / 3, 2 / 3]) {
      ctx.moveTo(cx + cw * f, cy);
      ctx.lineTo(cx + cw * f, cy + ch);
      ctx.moveTo(cx, cy + ch * f);
      ctx.lineTo(cx + cw, cy + ch * f);
    }
    ctx.stroke();
  }
  ctx.restore();
}
