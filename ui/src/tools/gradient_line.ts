// The live gradient's line without the page: its angle and length as the option bar and the
// overlay label show them, an end held at least half a pixel from the other (whole 15° angles
// with Shift), the line turned to a new angle about its start, and the distances the pointer is
// tested with.

import type { PixelShape, Point } from './footprint';

// Whole degrees 0-359, clockwise from pointing right, as seen in hires pixels and lines.
export function lineAngle(a: Point, b: Point, px: PixelShape): number {
  const deg = Math.round((Math.atan2((b[1] - a[1]) * px[1], (b[0] - a[0]) * px[0]) * 180) / Math.PI);
  return ((deg % 360) + 360) % 360;
}

// In the picture's pixels.
export function lineLength(a: Point, b: Point): number {
  return Math.round(Math.hypot(b[0] - a[0], b[1] - a[1]));
}

export function lineLabel(a: Point, b: Point, px: PixelShape): string {
  return `${lineAngle(a, b, px)}° · ${lineLength(a, b)} px`;
}

// The moving end of a line whose other end is `fixed`: with `snap` whole 15° angles as seen, and
// never closer than half a pixel's larger side (a zero offset points right).
export function constrainEnd(fixed: Point, p: Point, px: PixelShape, snap: boolean): Point {
  let u = (p[0] - fixed[0]) * px[0];
  let v = (p[1] - fixed[1]) * px[1];
  let len = Math.hypot(u, v);
  if (snap && len > 0) {
    const step = Math.PI / 12;
    const angle = Math.round(Math.atan2(v, u) / step) * step;
    u = Math.cos(angle) * len;
    v = Math.sin(angle) * len;
  }
  const least = Math.max(px[0], px[1]) / 2;
  if (len < least) {
    if (len === 0) {
      u = 1;
      v = 0;
      len = 1;
    }
    u = (u / len) * least;
    v = (v / len) * least;
  }
  return [fixed[0] + u / px[0], fixed[1] + v / px[1]];
}

// The line turned about its start to `angle`, keeping its length as seen.
export function turnLine(a: Point, b: Point, angle: number, px: PixelShape): Point {
  const len = Math.hypot((b[0] - a[0]) * px[0], (b[1] - a[1]) * px[1]);
  const r = (angle * Math.PI) / 180;
  return [a[0] + (Math.cos(r) * len) / px[0], a[1] + (Math.sin(r) * len) / px[1]];
}

// The distance of point p from the segment a-b (all in one unit).
export function segmentDistance(p: Point, a: Point, b: Point): number {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const d = dx * dx + dy * dy;
  const t = d === 0 ? 0 : Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / d));
  return Math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}
