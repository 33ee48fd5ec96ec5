// The Shapes tool's pixels: boxes, ellipses and rounded rectangles (squared as seen with Shift),
// the corner radii that draw different corners on a pixel shape, the thinning of shapes drawn by
// an inside test, polygons (outline and even-odd fill) and curves through one or two bends,
// rasterised one pixel thin. No page here: the tool and the tests share it.

import type { PixelShape, Point } from './footprint';
import { closingSide, lineAt } from './lines';
import type { MirrorMap } from './mirror';

export interface Box {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

// The box between two corner pixels; with `square` its sides look alike (in hires pixels and lines).
export function boxOf(start: Point, end: Point, square: boolean, px: PixelShape): Box {
  let [ex, ey] = end;
  if (square) {
    const dx = end[0] - start[0];
    const dy = end[1] - start[1];
    const side = Math.max(Math.abs(dx) * px[0], Math.abs(dy) * px[1]);
    ex = start[0] + (dx < 0 ? -1 : 1) * Math.round(side / px[0]);
    ey = start[1] + (dy < 0 ? -1 : 1) * Math.round(side / px[1]);
  }
  return { x0: Math.min(start[0], ex), y0: Math.min(start[1], ey), x1: Math.max(start[0], ex), y1: Math.max(start[1], ey) };
}

// The corner nearest `end` after squaring: where the drag's end really lands.
export function boxEnd(start: Point, b: Box): Point {
  return [b.x0 === start[0] ? b.x1 : b.x0, b.y0 === start[1] ? b.y1 : b.y0];
}

export function rectPixels(b: Box, filled: boolean): Point[] {
  const out: Point[] = [];
  for (let y = b.y0; y <= b.y1; y++)
    for (let x = b.x0; x <= b.x1; x++)
      if (filled || y === b.y0 || y === b.y1 || x === b.x0 || x === b.x1) out.push([x, y]);
  return out;
}

// Whether the continuous point (u, v) lies inside; a pixel's centre is (x + 0.5, y + 0.5).
export type InsideTest = (u: number, v: number) => boolean;

export function ellipseTest(b: Box): InsideTest {
  const cx = (b.x0 + b.x1 + 1) / 2;
  const cy = (b.y0 + b.y1 + 1) / 2;
  const rx = (b.x1 - b.x0 + 1) / 2;
  const ry = (b.y1 - b.y0 + 1) / 2;
  return (u, v) => ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2 <= 1;
}

// The corner radii of a rounded box, in pixels across and down.
export function cornerRadii(w: number, h: number, radius: number, px: PixelShape): [number, number] {
  const c = px[0] / px[1];
  const u = Math.max(0, Math.min(radius, (w * c) / 2, h / 2));
  let rx: number;
  let ry: number;
  if (c <= 1) {
    rx = u / c;
    ry = u;
  } else {
    rx = Math.min(Math.floor(u / c), (w - 1) / 2);
    ry = Math.min(rx * c, h / 2);
  }
  rx = Math.min(rx, w / 2);
  ry = Math.min(ry, h / 2);
  return rx < 0.5 || ry < 0.5 ? [0, 0] : [rx, ry];
}

// The rounded box's inside test on pixels, and whether a pixel lies in a corner region.
function roundedTests(b: Box, radius: number, px: PixelShape): { inside: (x: number, y: number) => boolean; corner: (x: number, y: number) => boolean } {
  const [rx, ry] = cornerRadii(b.x1 - b.x0 + 1, b.y1 - b.y0 + 1, radius, px);
  const dx2 = rx * rx + rx;
  const dy2 = ry * ry + ry;
  const corner = (x: number, y: number) => Math.min(x - b.x0, b.x1 - x) < rx && Math.min(y - b.y0, b.y1 - y) < ry;
  const inside = (x: number, y: number) => {
    if (x < b.x0 || x > b.x1 || y < b.y0 || y > b.y1) return false;
    if (!corner(x, y)) return true;
    const s = rx - Math.min(x - b.x0, b.x1 - x);
    const t = ry - Math.min(y - b.y0, b.y1 - y);
    return (s * s) / dx2 + (t * t) / dy2 < 1;
  };
  return { inside, corner };
}

// The pixels of an inside test over a range, filled or outlined; `thin` says where L corners of
// the outline are left out (null: nowhere).
export function insidePixels(
  range: Box,
  inside: (x: number, y: number) => boolean,
  filled: boolean,
  thin: ((x: number, y: number) => boolean) | null,
): Point[] {
  const x0 = range.x0 - 1;
  const y0 = range.y0 - 1;
  const w = range.x1 - range.x0 + 3;
  const h = range.y1 - range.y0 + 3;
  if (w <= 2 || h <= 2) return [];
  const grid = new Uint8Array(w * h);
  for (let y = 1; y < h - 1; y++) for (let x = 1; x < w - 1; x++) grid[y * w + x] = inside(x + x0, y + y0) ? 1 : 0;
  // 1 inside, 2 an edge (a 4-neighbour outside).
  for (let y = 1; y < h - 1; y++)
    for (let x = 1; x < w - 1; x++) {
      const i = y * w + x;
      if (grid[i] && (!grid[i - 1] || !grid[i + 1] || !grid[i - w] || !grid[i + w])) grid[i] = 2;
    }
  const out: Point[] = [];
  const edge = (i: number) => grid[i] === 2;
  for (let y = 1; y < h - 1; y++)
    for (let x = 1; x < w - 1; x++) {
      const i = y * w + x;
      const v = grid[i];
      if (v === 0 || (v === 1 && !filled)) continue;
      if (v === 2 && thin && thin(x + x0, y + y0)) {
        const beside = (edge(i - 1) ? 1 : 0) + (edge(i + 1) ? 1 : 0);
        const upright = (edge(i - w) ? 1 : 0) + (edge(i + w) ? 1 : 0);
        const diagonal = (edge(i - w - 1) ? 1 : 0) + (edge(i - w + 1) ? 1 : 0) + (edge(i + w - 1) ? 1 : 0) + (edge(i + w + 1) ? 1 : 0);
        if (beside === 1 && upright === 1 && diagonal === 0) continue;
      }
      out.push([x + x0, y + y0]);
    }
  return out;
}

// Row by row: each row of an ellipse is one run of pixels, found from the root and settled by the
// inside test itself, so the pixels are exactly the test's. A pixel of the outline has a
// 4-neighbour outside: the run's ends, and what the runs above or below don't cover.
export function ellipsePixels(b: Box, filled: boolean): Point[] {
  const test = ellipseTest(b);
  const cx = (b.x0 + b.x1 + 1) / 2;
  const rx = (b.x1 - b.x0 + 1) / 2;
  const ry = (b.y1 - b.y0 + 1) / 2;
  const cy = (b.y0 + b.y1 + 1) / 2;
  const rows = b.y1 - b.y0 + 1;
  if (b.x1 < b.x0 || rows <= 0) return [];
  // Each row's run [from, to], empty when from > to.
  const from = new Int32Array(rows + 2).fill(1);
  const to = new Int32Array(rows + 2).fill(0);
  for (let r = 1; r <= rows; r++) {
    const y = b.y0 + r - 1;
    const v = (y + 0.5 - cy) / ry;
    const half = rx * Math.sqrt(Math.max(0, 1 - v * v));
    // The last column whose centre lies left of the middle, then the run's left end settled.
    let x = Math.max(b.x0, Math.min(b.x1, Math.floor(cx - half)));
    if (!test(x + 0.5, y + 0.5)) {
      while (x <= b.x1 && !test(x + 0.5, y + 0.5)) x++;
    } else while (x > b.x0 && test(x - 0.5, y + 0.5)) x--;
    if (x > b.x1) continue;
    let e = Math.max(x, Math.min(b.x1, Math.ceil(cx + half)));
    if (!test(e + 0.5, y + 0.5)) {
      while (e > x && !test(e + 0.5, y + 0.5)) e--;
    } else while (e < b.x1 && test(e + 1.5, y + 0.5)) e++;
    from[r] = x;
    to[r] = e;
  }
  const out: Point[] = [];
  for (let r = 1; r <= rows; r++) {
    const y = b.y0 + r - 1;
    const a = from[r];
    const z = to[r];
    if (filled) {
      for (let x = a; x <= z; x++) out.push([x, y]);
      continue;
    }
    // Inside the runs above and below (and not a run's end) is inside the outline.
    const inner0 = Math.max(from[r - 1], from[r + 1], a + 1);
    const inner1 = Math.min(to[r - 1], to[r + 1], z - 1);
    for (let x = a; x <= z; x++) if (x < inner0 || x > inner1) out.push([x, y]);
  }
  return out;
}

export function roundedPixels(b: Box, radius: number, px: PixelShape, filled: boolean): Point[] {
  const { inside, corner } = roundedTests(b, radius, px);
  return insidePixels(b, inside, filled, corner);
}

// ---- radius steps ----

const radiusCache = new Map<string, number[]>();

// The corner's profile: the leftmost outline pixel of each of its first r + 2 rows, without the
// trailing rows at column 0.
function cornerProfile(r: number, px: PixelShape): number[] {
  const h = 2 * r + 4;
  const w = Math.ceil((h * px[1]) / px[0]);
  const pixels = roundedPixels({ x0: 0, y0: 0, x1: w - 1, y1: h - 1 }, r, px, false);
  const left = new Array<number>(r + 2).fill(w);
  for (const [x, y] of pixels) if (y < r + 2 && x < left[y]) left[y] = x;
  while (left.length > 0 && left[left.length - 1] === 0) left.pop();
  return left;
}

// The radii 0-64 that draw corners different from the radius before (cached per pixel shape).
export function radiusSteps(px: PixelShape): number[] {
  const key = `${px[0]}:${px[1]}`;
  const known = radiusCache.get(key);
  if (known) return known;
  const steps: number[] = [];
  let before = '';
  for (let r = 0; r <= 64; r++) {
    const profile = cornerProfile(r, px).join(',');
    if (r === 0 || profile !== before) steps.push(r);
    before = profile;
  }
  radiusCache.set(key, steps);
  return steps;
}

// The largest offered radius not above the stored one.
export function shownRadius(stored: number, steps: readonly number[]): number {
  let out = steps[0] ?? 0;
  for (const r of steps) if (r <= stored) out = r;
  return out;
}

// The next offered radius above (+1) or below (−1) the shown one.
export function stepRadius(stored: number, dir: 1 | -1, steps: readonly number[]): number {
  const shown = shownRadius(stored, steps);
  const i = steps.indexOf(shown);
  return steps[Math.min(steps.length - 1, Math.max(0, i + dir))] ?? shown;
}

// The offered radius nearest a typed value (the smaller on a tie).
export function nearestRadius(typed: number, steps: readonly number[]): number {
  let best = steps[0] ?? 0;
  for (const r of steps) if (Math.abs(r - typed) < Math.abs(best - typed)) best = r;
  return best;
}

// ---- mirrored boxes ----

// A box shape's copy under a map: axis-kept maps move the corners' centres; turning maps test the
// pixels of the turned box through the inverse (thinned), or turn the corners into a polygon.
export function mappedBoxPixels(
  kind: 'rect' | 'ellipse' | 'rounded',
  b: Box,
  m: MirrorMap,
  radius: number,
  px: PixelShape,
  filled: boolean,
): Point[] {
  const corners: Point[] = [
    [b.x0 + 0.5, b.y0 + 0.5],
    [b.x1 + 0.5, b.y0 + 0.5],
    [b.x1 + 0.5, b.y1 + 0.5],
    [b.x0 + 0.5, b.y1 + 0.5],
  ].map(([x, y]) => m.map(x, y));
  const pixel = (p: Point): Point => [Math.floor(p[0]), Math.floor(p[1])];
  if (!m.turn || m.quarter) {
    const mb = boxOf(pixel(corners[0]), pixel(corners[2]), false, px);
    if (kind === 'rect') return rectPixels(mb, filled);
    if (kind === 'ellipse') return ellipsePixels(mb, filled);
    return roundedPixels(mb, radius, px, filled);
  }
  const [rx] = cornerRadii(b.x1 - b.x0 + 1, b.y1 - b.y0 + 1, radius, px);
  if (kind === 'rect' || (kind === 'rounded' && rx === 0)) {
    const pts = corners.map(pixel);
    return filled ? polygonFill(pts) : polygonOutline(pts, pts, []);
  }
  const xs = corners.map((p) => p[0]);
  const ys = corners.map((p) => p[1]);
  const range: Box = {
    x0: Math.floor(Math.min(...xs)) - 1,
    y0: Math.floor(Math.min(...ys)) - 1,
    x1: Math.floor(Math.max(...xs)) + 1,
    y1: Math.floor(Math.max(...ys)) + 1,
  };
  const inverse = (x: number, y: number) => m.inverse(x, y);
  if (kind === 'ellipse') {
    const test = ellipseTest(b);
    return insidePixels(range, (x, y) => test(...inverse(x + 0.5, y + 0.5)), filled, () => true);
  }
  const { inside } = roundedTests(b, radius, px);
  return insidePixels(
    range,
    (x, y) => {
      const [u, v] = inverse(x + 0.5, y + 0.5);
      return inside(Math.floor(u), Math.floor(v));
    },
    filled,
    () => true,
  );
}

// ---- polygons ----

// The outline: each side from its start to the next corner, then the closing side (shortened where
// the first and last sides were snapped) when there are three corners or more.
export function polygonOutline(corners: readonly Point[], starts: readonly Point[], snapped: readonly boolean[]): Point[] {
  const out: Point[] = [];
  const plot = (x: number, y: number) => out.push([x, y]);
  for (let i = 0; i + 1 < corners.length; i++) {
    const s = starts[i] ?? corners[i];
    lineAt(s[0], s[1], corners[i + 1][0], corners[i + 1][1], plot);
  }
  if (corners.length >= 3) {
    const n = corners.length;
    const last = corners[n - 1];
    const first = corners[0];
    let side: [Point, Point] = [last, first];
    if (snapped[0] && snapped[n - 2]) side = closingSide([starts[n - 2] ?? corners[n - 2], last], [starts[0] ?? first, corners[1]]);
    lineAt(side[0][0], side[0][1], side[1][0], side[1][1], plot);
  }
  return out;
}

// Every pixel between pairs of edge crossings, row by row, and the outline.
export function polygonFill(corners: readonly Point[]): Point[] {
  const out: Point[] = polygonOutline(corners, corners, []);
  if (corners.length < 3) return out;
  const ys = corners.map((p) => p[1]);
  const n = corners.length;
  for (let y = Math.min(...ys); y <= Math.max(...ys); y++) {
    const xs: number[] = [];
    for (let i = 0; i < n; i++) {
      const [ax, ay] = corners[i];
      const [bx, by] = corners[(i + 1) % n];
      if ((ay <= y && by > y) || (by <= y && ay > y)) xs.push(ax + ((y - ay) * (bx - ax)) / (by - ay));
    }
    xs.sort((a, b) => a - b);
    for (let k = 0; k + 1 < xs.length; k += 2) for (let x = Math.ceil(xs[k]); x <= Math.floor(xs[k + 1]); x++) out.push([x, y]);
  }
  return out;
}

// ---- curves ----

export type Controls = readonly Point[];

// The quadratic from a to b passing through `cur` at its middle.
export function quadraticThrough(a: Point, b: Point, cur: Point): Controls {
  return [a, [2 * cur[0] - (a[0] + b[0]) / 2, 2 * cur[1] - (a[1] + b[1]) / 2], b];
}

// The cubic through a, the two points (in the order of their projection onto a → b) and b.
export function cubicThrough(a: Point, p: Point, q: Point, b: Point): Controls {
  const ux = b[0] - a[0];
  const uy = b[1] - a[1];
  const proj = (r: Point) => (r[0] - a[0]) * ux + (r[1] - a[1]) * uy;
  const [q1, q2] = proj(p) <= proj(q) ? [p, q] : [q, p];
  const c1 = Math.sqrt(Math.hypot(q1[0] - a[0], q1[1] - a[1]));
  const c2 = Math.sqrt(Math.hypot(q2[0] - q1[0], q2[1] - q1[1]));
  const c3 = Math.sqrt(Math.hypot(b[0] - q2[0], b[1] - q2[1]));
  const zero = c1 === 0 || c2 === 0 || c3 === 0;
  const t1 = zero ? 1 / 3 : c1 / (c1 + c2 + c3);
  const t2 = zero ? 2 / 3 : (c1 + c2) / (c1 + c2 + c3);
  const row = (t: number) => [3 * t * (1 - t) ** 2, 3 * t * t * (1 - t)];
  const [a11, a12] = row(t1);
  const [a21, a22] = row(t2);
  const det = a11 * a22 - a12 * a21;
  const rhs = (t: number, r: Point, k: 0 | 1) => r[k] - (1 - t) ** 3 * a[k] - t ** 3 * b[k];
  const solve = (k: 0 | 1): [number, number] => {
    const r1 = rhs(t1, q1, k);
    const r2 = rhs(t2, q2, k);
    return [(r1 * a22 - a12 * r2) / det, (a11 * r2 - a21 * r1) / det];
  };
  const [x1, x2] = solve(0);
  const [y1, y2] = solve(1);
  return [a, [x1, y1], [x2, y2], b];
}

function bezier(c: Controls, t: number): Point {
  const s = 1 - t;
  if (c.length === 3) return [s * s * c[0][0] + 2 * s * t * c[1][0] + t * t * c[2][0], s * s * c[0][1] + 2 * s * t * c[1][1] + t * t * c[2][1]];
  const k0 = s * s * s;
  const k1 = 3 * s * s * t;
  const k2 = 3 * s * t * t;
  const k3 = t * t * t;
  return [
    k0 * c[0][0] + k1 * c[1][0] + k2 * c[2][0] + k3 * c[3][0],
    k0 * c[0][1] + k1 * c[1][1] + k2 * c[2][1] + k3 * c[3][1],
  ];
}

const touches = (p: Point, q: Point) => Math.abs(p[0] - q[0]) <= 1 && Math.abs(p[1] - q[1]) <= 1;
const same = (p: Point, q: Point) => p[0] === q[0] && p[1] === q[1];

// The curve's pixels from its first control point's pixel to its last's: one pixel thin, without
// L corners.
export function curvePixels(c: Controls): Point[] {
  let length = 0;
  for (let i = 1; i < c.length; i++) length += Math.hypot(c[i][0] - c[i - 1][0], c[i][1] - c[i - 1][1]);
  const n = Math.max(2, Math.ceil(2 * length));
  const a = c[0];
  const b = c[c.length - 1];
  const mid: Point = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
  const roundToward = (v: number, m: number) => (v - Math.floor(v) === 0.5 ? (v < m ? Math.ceil(v) : Math.floor(v)) : Math.round(v));
  const chain: Point[] = [];
  const dist: number[] = [];
  // A pixel the chain already holds keeps its place and the smaller distance; a loop the curve
  // made back to it is cut out, so every pixel is in the chain once.
  const at = new Map<string, number>();
  const push = (p: Point, d: number) => {
    const k = `${p[0]},${p[1]}`;
    const j = at.get(k);
    if (j !== undefined) {
      for (let i = j + 1; i < chain.length; i++) at.delete(`${chain[i][0]},${chain[i][1]}`);
      chain.length = j + 1;
      dist.length = j + 1;
      dist[j] = Math.min(dist[j], d);
      return;
    }
    at.set(k, chain.length);
    chain.push(p);
    dist.push(d);
  };
  for (let i = 0; i <= n; i++) {
    const s = i === 0 ? a : i === n ? b : bezier(c, i / n);
    const p: Point = [roundToward(s[0], mid[0]), roundToward(s[1], mid[1])];
    const d = i === 0 || i === n ? 0 : Math.hypot(p[0] - s[0], p[1] - s[1]);
    const last = chain[chain.length - 1];
    if (last && !touches(last, p)) {
      const gap: Point[] = [];
      lineAt(last[0], last[1], p[0], p[1], (x, y) => gap.push([x, y]));
      for (const g of gap.slice(1, -1)) push(g, 1);
    }
    push(p, d);
  }
  return thinChain(chain, dist);
}

// Removes, largest distance first, every inner pixel whose chain neighbours touch, until none is left.
function thinChain(chain: Point[], dist: number[]): Point[] {
  const n = chain.length;
  const prev = Array.from({ length: n }, (_, i) => i - 1);
  const next = Array.from({ length: n }, (_, i) => (i + 1 < n ? i + 1 : -1));
  const alive = new Uint8Array(n).fill(1);
  const removable = (i: number) => alive[i] === 1 && prev[i] >= 0 && next[i] >= 0 && touches(chain[prev[i]], chain[next[i]]);
  const unlink = (i: number) => {
    alive[i] = 0;
    const p = prev[i];
    const q = next[i];
    if (p >= 0) next[p] = q;
    if (q >= 0) prev[q] = p;
  };
  for (;;) {
    const candidates: number[] = [];
    for (let i = 0; i < n; i++) if (removable(i)) candidates.push(i);
    if (candidates.length === 0) break;
    candidates.sort((x, y) => dist[y] - dist[x] || x - y);
    for (const i of candidates) {
      if (!removable(i)) continue;
      const p = prev[i];
      const q = next[i];
      unlink(i);
      // A pixel left equal to its new neighbour goes too (an inner one, so the ends stay).
      if (same(chain[p], chain[q])) {
        if (next[q] >= 0) unlink(q);
        else if (prev[p] >= 0) unlink(p);
      }
    }
  }
  const out: Point[] = [];
  for (let i = 0; i >= 0; i = next[i]) if (alive[i]) out.push(chain[i]);
  return out;
}
