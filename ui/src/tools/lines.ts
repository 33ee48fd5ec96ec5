// The Shapes tool's straight lines: a rasteriser that draws slopes that divide evenly as equal
// runs and gives the same pixels from either end, the snapping of a line's end to slopes whose
// steps are all alike on the format's pixels, and where a polygon's snapped side starts so the
// runs at its corners stay whole. No page here: the tool and the tests share it.

import type { PixelShape, Point } from './footprint';

export type Plot = (x: number, y: number) => void;

// The line from (x0, y0) to (x1, y1), both ends included, in order from the start.
export function lineAt(x0: number, y0: number, x1: number, y1: number, plot: Plot): void {
  const dx = Math.abs(x1 - x0);
  const dy = Math.abs(y1 - y0);
  const sx = x1 < x0 ? -1 : 1;
  const sy = y1 < y0 ? -1 : 1;
  if (dx > 0 && dy > 0 && (dx + 1) % (dy + 1) === 0) {
    const n = (dx + 1) / (dy + 1);
    for (let row = 0; row <= dy; row++) for (let i = 0; i < n; i++) plot(x0 + sx * (row * n + i), y0 + sy * row);
    return;
  }
  if (dx > 0 && dy > 0 && (dy + 1) % (dx + 1) === 0) {
    const n = (dy + 1) / (dx + 1);
    for (let col = 0; col <= dx; col++) for (let i = 0; i < n; i++) plot(x0 + sx * col, y0 + sy * (col * n + i));
    return;
  }
  const shallow = dx >= dy;
  const p = shallow ? dx : dy;
  if (p === 0) {
    plot(x0, y0);
    return;
  }
  const m = shallow ? y1 - y0 : x1 - x0;
  const b = shallow ? y0 : x0;
  const major0 = shallow ? x0 : y0;
  const step = shallow ? sx : sy;
  // The tie-breaker: a coordinate both ends agree on, so either end gives the same pixels.
  const c = shallow ? Math.min(y0, y1) : y0 <= y1 ? x0 : x1;
  for (let k = 0; k <= p; k++) {
    const num = 2 * m * k + p;
    let e = Math.floor(num / (2 * p));
    if (num % (2 * p) === 0) {
      const side = 2 * e - 1 - m;
      if (side > 0 || (side === 0 && c < b + e - 0.5)) e -= 1;
    }
    const major = major0 + step * k;
    if (shallow) plot(major, b + e);
    else plot(b + e, major);
  }
}

export function linePoints(x0: number, y0: number, x1: number, y1: number): Point[] {
  const out: Point[] = [];
  lineAt(x0, y0, x1, y1, (x, y) => out.push([x, y]));
  return out;
}

// ---- snapping ----

export type AngleSet = 'clean' | 'fine' | 'iso' | '45';
export const angleSets: readonly AngleSet[] = ['clean', 'fine', 'iso', '45'];

// Slopes as seen: hires pixels across : lines down.
const seenSlopes: Record<AngleSet, readonly Point[]> = {
  clean: [[1, 0], [0, 1], [1, 1], [2, 1], [1, 2]],
  fine: [[1, 0], [0, 1], [1, 1], [2, 1], [1, 2], [3, 1], [1, 3], [4, 1], [1, 4]],
  iso: [[1, 0], [0, 1], [2, 1]],
  '45': [[1, 0], [0, 1], [1, 1]],
};

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));

// The set's slopes in format pixels (across, down), kept only where every step is alike: one of
// the two at most 1.
export function snapSlopes(angles: AngleSet, px: PixelShape): Point[] {
  const out: Point[] = [];
  for (const [a, b] of seenSlopes[angles]) {
    const u = a * px[1];
    const v = b * px[0];
    const g = gcd(u, v) || 1;
    const step: Point = [u / g, v / g];
    if (Math.min(step[0], step[1]) <= 1 && !out.some((s) => s[0] === step[0] && s[1] === step[1])) out.push(step);
  }
  return out;
}

// How many of the step's lengths the offset (plus one pixel) covers, as seen.
export function stepsAlong(dx: number, dy: number, step: Point, px: PixelShape): number {
  const u = step[0] * px[0];
  const v = step[1] * px[1];
  return ((Math.abs(dx) + 1) * px[0] * u + (Math.abs(dy) + 1) * px[1] * v) / (u * u + v * v);
}

// The snapped end of a line from `start` toward `pointer`, and the step it was snapped to.
export function snapEnd(start: Point, pointer: Point, angles: AngleSet, px: PixelShape): { end: Point; step: Point } {
  const dx = pointer[0] - start[0];
  const dy = pointer[1] - start[1];
  const seen = Math.atan2(Math.abs(dy) * px[1], Math.abs(dx) * px[0]);
  let best: Point = [1, 0];
  let bestDiff = Infinity;
  for (const s of snapSlopes(angles, px)) {
    const diagonal = s[0] > 0 && s[1] > 0;
    if (diagonal && stepsAlong(dx, dy, s, px) < 1.5) continue;
    const diff = Math.abs(Math.atan2(s[1] * px[1], s[0] * px[0]) - seen);
    if (diff < bestDiff - 1e-12) {
      best = s;
      bestDiff = diff;
    }
  }
  if (best[1] === 0) return { end: [pointer[0], start[1]], step: best };
  if (best[0] === 0) return { end: [start[0], pointer[1]], step: best };
  const s = Math.max(2, Math.round(stepsAlong(dx, dy, best, px)));
  const sx = dx < 0 ? -1 : 1;
  const sy = dy < 0 ? -1 : 1;
  return { end: [start[0] + sx * (s * best[0] - 1), start[1] + sy * (s * best[1] - 1)], step: best };
}

// ---- polygon side starts ----

// A side's runs: along which axis, which way, how long each; null when it has no runs of two or more.
export interface Runs {
  axis: 'x' | 'y';
  dir: 1 | -1;
  n: number;
}

export function runsOf(from: Point, to: Point): Runs | null {
  const dx = Math.abs(to[0] - from[0]);
  const dy = Math.abs(to[1] - from[1]);
  const xdir = to[0] < from[0] ? -1 : 1;
  const ydir = to[1] < from[1] ? -1 : 1;
  if (dy === 0 && dx > 0) return { axis: 'x', dir: xdir, n: dx + 1 };
  if (dx === 0 && dy > 0) return { axis: 'y', dir: ydir, n: dy + 1 };
  if (dx > dy && (dx + 1) % (dy + 1) === 0) return { axis: 'x', dir: xdir, n: (dx + 1) / (dy + 1) };
  if (dy > dx && (dy + 1) % (dx + 1) === 0) return { axis: 'y', dir: ydir, n: (dy + 1) / (dx + 1) };
  return null;
}

function continues(a: Runs | null, b: Runs | null): boolean {
  return a !== null && b !== null && a.n >= 2 && b.n >= 2 && a.axis === b.axis && a.dir === b.dir;
}

const along = (p: Point, r: Runs, by: number): Point => (r.axis === 'x' ? [p[0] + r.dir * by, p[1]] : [p[0], p[1] + r.dir * by]);

// A snapped side from `corner` toward the pointer: it starts one pixel after the corner when its
// runs go on from the side before's, so the runs at the corner stay whole.
export function snappedSide(
  prevStart: Point | null,
  corner: Point,
  pointer: Point,
  angles: AngleSet,
  px: PixelShape,
): { start: Point; end: Point } {
  const plain = snapEnd(corner, pointer, angles, px).end;
  if (!prevStart) return { start: corner, end: plain };
  const before = runsOf(prevStart, corner);
  const now = runsOf(corner, plain);
  if (!before || !continues(before, now)) return { start: corner, end: plain };
  const start = along(corner, before, 1);
  const end = snapEnd(start, pointer, angles, px).end;
  return continues(before, runsOf(start, end)) ? { start, end } : { start: corner, end: plain };
}

// The closing side from the last corner to the first, shortened at either end where its runs go on
// from the last side's or into the first side's.
export function closingSide(lastSide: [Point, Point], firstSide: [Point, Point]): [Point, Point] {
  const last = lastSide[1];
  const first = firstSide[0];
  const plain = runsOf(last, first);
  const lastRuns = runsOf(lastSide[0], lastSide[1]);
  const firstRuns = runsOf(firstSide[0], firstSide[1]);
  const from = continues(lastRuns, plain) && lastRuns ? along(last, lastRuns, 1) : null;
  const to = continues(plain, firstRuns) && firstRuns ? along(first, firstRuns, -1) : null;
  const variants: [Point, Point][] = [];
  if (from && to) variants.push([from, to]);
  if (from) variants.push([from, first]);
  if (to) variants.push([last, to]);
  for (const [a, b] of variants) {
    const r = runsOf(a, b);
    if (r && plain && r.n >= 2 && r.axis === plain.axis && r.dir === plain.dir) return [a, b];
  }
  return [last, first];
}
