// The soft brush of the Pencil and the Eraser: a round footprint, square on the screen (its rows
// follow the pixel's width over its height as seen), whose pixels are covered fully near the
// middle and less toward the edge; a pixel is painted where its coverage beats the dither map's
// threshold there, so the paint thins out toward the edge in the map's pattern.

import type { FillGrid } from '../fills/fill_grid';
import { softBrushWeight } from '../fills/fill_style';
import { thresholdLookup } from '../fills/threshold_maps';
import type { FootprintBox, Point } from './footprint';

// Sizes below this paint with the usual brush.
export const softFrom = 3;

// `aspect`: the pixel's width over its height as seen (pixel width × display aspect ÷ height).
export function softBox(n: number, x: number, y: number, aspect: number): FootprintBox {
  const rows = Math.max(1, Math.round(n * aspect));
  const left = x - Math.floor((n - 1) / 2);
  const top = y - Math.floor((rows - 1) / 2);
  return { left, top, cols: n, rows, cx: left + n / 2, cy: top + rows / 2 };
}

// The box's pixels with some coverage, as offsets from the pointer pixel with their coverage.
export interface SoftPixel {
  readonly dx: number;
  readonly dy: number;
  readonly cover: number;
}

const cache = new Map<string, SoftPixel[]>();

export function softPixels(n: number, aspect: number): SoftPixel[] {
  const key = `${n}:${aspect}`;
  const cached = cache.get(key);
  if (cached) return cached;
  const box = softBox(n, 0, 0, aspect);
  const out: SoftPixel[] = [];
  for (let y = box.top; y < box.top + box.rows; y++)
    for (let x = box.left; x < box.left + n; x++) {
      const cover = softBrushWeight(x + 0.5 - box.cx, y + 0.5 - box.cy, n, aspect);
      if (cover > 0) out.push({ dx: x, dy: y, cover });
    }
  cache.set(key, out);
  return out;
}

// The dither map's threshold at a picture pixel, read at its place on the fill grid ("none" reads
// as bayer4, so the edge is always dithered).
export function softThreshold(map: string, grid: FillGrid): (x: number, y: number) => number {
  const lookup = thresholdLookup(map === 'none' ? 'bayer4' : map, grid);
  return (x, y) => lookup(grid.column(x, y), grid.row(y));
}

// The pixels one footprint at (x, y) paints.
export function softFootprint(n: number, aspect: number, x: number, y: number, threshold: (x: number, y: number) => number): Point[] {
  const out: Point[] = [];
  for (const p of softPixels(n, aspect)) {
    const px = x + p.dx;
    const py = y + p.dy;
    if (p.cover > threshold(px, py)) out.push([px, py]);
  }
  return out;
}
