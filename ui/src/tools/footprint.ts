// The usual brush's footprint in the format's own pixels, the straight lines strokes are drawn
// along, and the pixel-perfect filter that leaves out the corners freehand one-pixel lines make.

import { bresenham } from '../fills/bresenham';

export type Point = readonly [number, number];

// A pixel's width and height in hires pixels and lines ([2, 1] for multicolour).
export type PixelShape = readonly [number, number];

export interface FootprintBox {
  left: number;
  top: number;
  cols: number;
  rows: number;
  // The footprint's centre, in pixel coordinates.
  cx: number;
  cy: number;
}

// Rows grow with the pixel's width over its height, so a brush looks square on the screen; even
// sizes reach further right and down.
export function footprintBox(n: number, x: number, y: number, px: PixelShape): FootprintBox {
  const rows = n === 1 ? 1 : Math.max(1, Math.round((n * px[0]) / px[1]));
  const left = x - Math.floor((n - 1) / 2);
  const top = y - Math.floor((rows - 1) / 2);
  return { left, top, cols: n, rows, cx: left + n / 2, cy: top + rows / 2 };
}

const offsetCache = new Map<string, Point[]>();

// The footprint's pixels as offsets from the pointer pixel (cached per size, shape and roundness).
export function footprintOffsets(n: number, round: boolean, px: PixelShape): Point[] {
  const key = `${n}:${round ? 1 : 0}:${px[0]}:${px[1]}`;
  const cached = offsetCache.get(key);
  if (cached) return cached;
  const box = footprintBox(n, 0, 0, px);
  const out: Point[] = [];
  const rx = n / 2 - 0.25;
  const ry = box.rows / 2 - 0.25;
  for (let y = box.top; y < box.top + box.rows; y++)
    for (let x = box.left; x < box.left + n; x++) {
      if (round && n >= 3) {
        const u = (x + 0.5 - box.cx) / rx;
        const v = (y + 0.5 - box.cy) / ry;
        if (u * u + v * v > 1) continue;
      }
      out.push([x, y]);
    }
  offsetCache.set(key, out);
  return out;
}

export function footprint(n: number, round: boolean, px: PixelShape, x: number, y: number): Point[] {
  return footprintOffsets(n, round, px).map(([dx, dy]) => [x + dx, y + dy]);
}

// Bresenham's line from one pixel to another, both ends included.
export function linePixels(x0: number, y0: number, x1: number, y1: number): Point[] {
  const out: Point[] = [];
  bresenham(x0, y0, x1, y1, (x, y) => out.push([x, y]));
  return out;
}

// Holds back the newest pixel; the held one is painted when the next arrives, unless it is the
// corner of an L between the last painted pixel and the new one.
export class PixelPerfectTrack {
  private last: Point | null = null;
  held: Point | null = null;

  // The pixels to paint now.
  push(p: Point): Point[] {
    const held = this.held;
    if (held && held[0] === p[0] && held[1] === p[1]) return [];
    this.held = p;
    if (!held) return [];
    const last = this.last;
    if (last) {
      const besideLast = held[0] === last[0] || held[1] === last[1];
      const besideNew = held[0] === p[0] || held[1] === p[1];
      const diagonal = Math.abs(last[0] - p[0]) === 1 && Math.abs(last[1] - p[1]) === 1;
      if (besideLast && besideNew && diagonal) return [];
    }
    this.last = held;
    return [held];
  }

  // The held pixel, painted at release.
  flush(): Point[] {
    const held = this.held;
    this.held = null;
    if (!held) return [];
    this.last = held;
    return [held];
  }
}
