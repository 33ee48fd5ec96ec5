// The makers of the generated patterns drawn from scattered points, noise and scenes: cracked
// cells, circuit traces, plasma, contour lines, rings, a sunburst, a floor to the horizon,
// starfields and fractals. Each fills a whole raster in one pass of flat arrays; distances are
// measured in units (a column `ax` units wide, a row 1 unit tall) so shapes keep their look on
// wide pixels. Draws from a sequence generator happen in a fixed order: it is part of the pattern.

import { positionHash, sequence } from './pattern_random';
import {
  bitPlane,
  drawLine,
  GradientNoise,
  labelEdges,
  lcm,
  normalise,
  onLevelLine,
  rasterSize,
  removeSpecks,
  thicken,
  valuePlane,
  wrap,
  type BitsRaster,
  type Maker,
} from './raster_ops';

const TAU = 2 * Math.PI;

// The label bit of every pixel as a bits raster.
function parityBits(labels: Int32Array, w: number, h: number): BitsRaster {
  const out = bitPlane(w, h);
  for (let i = 0; i < labels.length; i++) out.bits[i] = labels[i] & 1;
  return out;
}

// Cells round scattered points, one a square of s columns by s × ax rows, jittered by a %.
export const voronoi: Maker = (s, a, b, seed, ctx) => {
  const { ax } = ctx;
  const c = s * ax;
  const [w, h] = rasterSize(s, s * ax, ctx, true);
  const gw = w / s;
  const gh = h / (s * ax);
  const px = new Float64Array(gw * gh);
  const py = new Float64Array(gw * gh);
  const jitter = a / 100;
  for (let j = 0; j < gh; j++)
    for (let i = 0; i < gw; i++) {
      px[j * gw + i] = (0.5 + jitter * (positionHash(seed, i, j, 1) - 0.5)) * c;
      py[j * gw + i] = (0.5 + jitter * (positionHash(seed, i, j, 2) - 0.5)) * c;
    }
  // The points where they lie, on the grid and on a ring of squares round it that repeats the far
  // side's points: a pixel's nine squares are then read without wrapping.
  const ew = gw + 2;
  const eh = gh + 2;
  const ex = new Float64Array(ew * eh);
  const ey = new Float64Array(ew * eh);
  const seedOf = new Int32Array(ew * eh);
  for (let j = -1; j <= gh; j++)
    for (let i = -1; i <= gw; i++) {
      const k = wrap(j, gh) * gw + wrap(i, gw);
      const e = (j + 1) * ew + i + 1;
      ex[e] = i * c + px[k];
      ey[e] = j * c + py[k];
      seedOf[e] = k;
    }
  // A row's squared vertical distances to the points of its three rows of squares.
  const dyy = new Float64Array(3 * ew);
  const labels = new Int32Array(w * h);
  const vals = ctx.ramp ? new Float32Array(w * h) : null;
  for (let y = 0; y < h; y++) {
    const Y = y + 0.5;
    // The first of the three rows of squares, in the ring's numbering.
    const top = Math.min(gh - 1, Math.max(0, Math.floor(Y / c))) * ew;
    for (let e = 0; e < 3 * ew; e++) {
      const dy = ey[top + e] - Y;
      dyy[e] = dy * dy;
    }
    for (let x = 0; x < w; x++) {
      const X = (x + 0.5) * ax;
      // The first of the three columns of squares, in the ring's numbering.
      const left = Math.min(gw - 1, Math.max(0, Math.floor(X / c)));
      let d1 = Infinity;
      let d2 = Infinity;
      let label = 0;
      for (let r = 0; r < 3 * ew; r += ew)
        for (let e = r + left; e < r + left + 3; e++) {
          const dx = ex[top + e] - X;
          const d = dx * dx + dyy[e];
          if (d < d1) {
            d2 = d1;
            d1 = d;
            label = seedOf[top + e];
          } else if (d < d2) d2 = d;
        }
      const at = y * w + x;
      labels[at] = label;
      if (vals !== null) vals[at] = Math.min(1, (Math.sqrt(d2) - Math.sqrt(d1)) / (0.7 * c));
    }
  }
  if (vals !== null) return { kind: 'vals', w, h, vals };
  const edges = labelEdges(labels, w, h);
  thicken(edges, b);
  return edges;
};

// The eight directions of a trace: east, south-east, south, south-west, west, north-west, north,
// north-east.
const stepX = [1, 1, 0, -1, -1, -1, 0, 1];
const stepY = [0, 1, 1, 1, 0, -1, -1, -1];

// Traces between the nodes of a grid, straight and at 45°, never crossing, ending in pads.
export const circuit: Maker = (s, a, b, seed, ctx) => {
  const { ax } = ctx;
  const r = s * ax;
  const [w, h] = rasterSize(s, r, ctx, true);
  const gw = w / s;
  const gh = h / r;
  const nodes = gw * gh;
  const rand = sequence(seed, 11);
  const order = new Int32Array(nodes);
  for (let k = 0; k < nodes; k++) order[k] = k;
  for (let k = nodes - 1; k > 0; k--) {
    const o = Math.floor(rand.next() * (k + 1));
    const t = order[k];
    order[k] = order[o];
    order[o] = t;
  }
  // Used nodes and used diagonal crossings (a crossing named by its square's top-left node).
  const used = new Uint8Array(nodes);
  const crossed = new Uint8Array(nodes);
  // This trace's marks: the trace's number, so nothing needs clearing between traces.
  const mine = new Int32Array(nodes);
  const mineCrossed = new Int32Array(nodes);
  const path = new Int32Array(b + 2);
  const pathDir = new Int8Array(b + 2);
  const ends: number[] = [];
  const out = bitPlane(w, h);
  const nx = (k: number): number => (k % gw) * s + Math.floor(s / 2);
  const ny = (k: number): number => Math.floor(k / gw) * r + Math.floor(r / 2);
  const tries = Math.round((nodes * a) / 100 / 4);
  for (let t = 0; t < tries && t < nodes; t++) {
    const start = order[t];
    if (used[start]) continue;
    const mark = t + 1;
    let dir = 2 * Math.floor(rand.next() * 4);
    const length = 2 + Math.floor(rand.next() * (b - 1));
    let at = start;
    mine[at] = mark;
    let steps = 0;
    for (let step = 0; step < length; step++) {
      const diagonal = (dir & 1) === 1;
      const turn = rand.next();
      if ((diagonal && turn < 0.6) || (!diagonal && turn < 0.18)) dir = (dir + (rand.next() < 0.5 ? 1 : 7)) & 7;
      const i = at % gw;
      const j = (at - i) / gw;
      const next = wrap(j + stepY[dir], gh) * gw + wrap(i + stepX[dir], gw);
      if (used[next] || mine[next] === mark) break;
      if ((dir & 1) === 1) {
        const cross = wrap(j + Math.min(0, stepY[dir]), gh) * gw + wrap(i + Math.min(0, stepX[dir]), gw);
        if (crossed[cross] || mineCrossed[cross] === mark) break;
        mineCrossed[cross] = mark;
      }
      path[steps] = at;
      pathDir[steps] = dir;
      steps++;
      mine[next] = mark;
      at = next;
    }
    if (steps < 2) continue;
    for (let k = 0; k < steps; k++) {
      const from = path[k];
      const d = pathDir[k];
      used[from] = 1;
      if ((d & 1) === 1) {
        const i = from % gw;
        const j = (from - i) / gw;
        crossed[wrap(j + Math.min(0, stepY[d]), gh) * gw + wrap(i + Math.min(0, stepX[d]), gw)] = 1;
      }
      drawLine(out, nx(from), ny(from), nx(from) + stepX[d] * s, ny(from) + stepY[d] * r);
    }
    used[at] = 1;
    ends.push(start, at);
  }
  // Pads: a ring over each end of every kept trace.
  const radius = (s * ax) / 2 - 0.5;
  const inner = 0.45 * radius;
  const spanX = Math.ceil(radius / ax);
  const spanY = Math.ceil(radius);
  for (const end of ends) {
    const cx = nx(end);
    const cy = ny(end);
    for (let dy = -spanY; dy <= spanY; dy++)
      for (let dx = -spanX; dx <= spanX; dx++) {
        const ux = dx * ax;
        const d = Math.sqrt(ux * ux + dy * dy);
        if (d > radius) continue;
        out.bits[wrap(cy + dy, h) * w + wrap(cx + dx, w)] = d < inner ? 0 : 1;
      }
  }
  return out;
};

interface Wave {
  kx: number;
  ky: number;
  phase: number;
}

// The demo-scene plasma: a waves across the picture, bent by two more.
export const plasma: Maker = (s, a, b, seed, ctx) => {
  const { ax } = ctx;
  const [w, h] = rasterSize(1, 1, ctx, true);
  const wu = w * ax;
  const rand = sequence(seed, 13);
  const wave = (l: number): Wave => {
    const theta = rand.next() * TAU;
    const f = (0.7 + 0.6 * rand.next()) / l;
    let kx = Math.round(Math.cos(theta) * f * wu);
    const ky = Math.round(Math.sin(theta) * f * h);
    if (kx === 0 && ky === 0) kx = 1;
    return { kx, ky, phase: rand.next() * TAU };
  };
  const l = 2 * s * ax;
  const waves = Array.from({ length: a }, () => wave(l));
  const warp1 = wave(2 * l);
  const warp2 = wave(2 * l);
  const amount = (b / 100) * l * 0.35;
  const out = valuePlane(w, h);
  const { vals } = out;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      let X = (x + 0.5) * ax;
      let Y = y + 0.5;
      X += amount * Math.sin(TAU * ((warp1.kx * X) / wu + (warp1.ky * Y) / h) + warp1.phase);
      Y += amount * Math.sin(TAU * ((warp2.kx * X) / wu + (warp2.ky * Y) / h) + warp2.phase);
      let v = 0;
      for (const wv of waves) v += Math.sin(TAU * ((wv.kx * X) / wu + (wv.ky * Y) / h) + wv.phase);
      vals[y * w + x] = v;
    }
  normalise(vals);
  return out;
};

// The contour lines of periodic noise: b octaves on a lattice of squares s × ax units.
export const contours: Maker = (s, a, b, seed, ctx) => {
  const { ax } = ctx;
  const [w, h] = rasterSize(s, s * ax, ctx, true);
  const g = w / s;
  const k = h / (s * ax);
  const heights = new Float64Array(w * h);
  for (let o = 0, f = 1, weight = 1; o < b; o++, f *= 2, weight *= 0.5)
    new GradientNoise(seed, g * f, k * f, o).addTo(heights, w, h, f / s, f / (s * ax), weight);
  normalise(heights);
  if (ctx.ramp) return { kind: 'vals', w, h, vals: Float32Array.from(heights) };
  const bands = new Int32Array(w * h);
  for (let i = 0; i < bands.length; i++) bands[i] = Math.min(a, Math.floor(heights[i] * (a + 1)));
  const edges = labelEdges(bands, w, h);
  removeSpecks(edges, 5);
  return edges;
};

// The triangle wave: E mod 2, folded back above 1.
function triangle(e: number): number {
  const m = e - 2 * Math.floor(e / 2);
  return m > 1 ? 2 - m : m;
}

// Rings round the picture's middle (style 0), bands (1), or a moiré of two sets of bands (2).
export const rings: Maker = (s, a, b, _seed, ctx) => {
  const { ax, n } = ctx;
  const [w, h] = rasterSize(1, 1, ctx, true);
  const u = s * ax;
  const cx = (ctx.pw * ax) / 2;
  const cy = ctx.ph / 2;
  const moire = a === 2;
  const e = moire ? (b / 200) * ctx.pw * ax : 0;
  const labels = new Int32Array(w * h);
  const vals = ctx.ramp ? new Float32Array(w * h) : null;
  const span = u * (Math.max(2, n) - 1);
  for (let y = 0; y < h; y++) {
    const dy = y + 0.5 - cy;
    for (let x = 0; x < w; x++) {
      const X = (x + 0.5) * ax;
      const at = y * w + x;
      if (moire) {
        const d1 = X - (cx - e);
        const d2 = X - (cx + e);
        const k = Math.sqrt(d1 * d1 + dy * dy);
        const j = Math.sqrt(d2 * d2 + dy * dy);
        labels[at] = (Math.floor(k / u) ^ Math.floor(j / u)) & 1;
        if (vals !== null) vals[at] = 0.5 + 0.25 * (Math.cos((TAU * k) / (2 * u)) + Math.cos((TAU * j) / (2 * u)));
      } else {
        const dx = X - cx;
        const k = Math.sqrt(dx * dx + dy * dy);
        const label = Math.floor(k / u);
        labels[at] = a === 1 ? label & 1 : label;
        if (vals !== null) vals[at] = triangle(k / span);
      }
    }
  }
  if (vals !== null) return { kind: 'vals', w, h, vals };
  if (a === 0) return labelEdges(labels, w, h, false);
  return parityBits(labels, w, h);
};

// Rays round a centre at half the width and b % of the height, a sun in the middle.
export const sunburst: Maker = (s, a, b, _seed, ctx) => {
  const { ax } = ctx;
  const [w, h] = rasterSize(1, 1, ctx, true);
  const cx = (ctx.pw * ax) / 2;
  const cy = (ctx.ph * b) / 100;
  const sun = Math.max(2, (4 * s) / TAU);
  const perRadian = (2 * s) / TAU;
  const bits = !ctx.ramp;
  const out = bits ? bitPlane(w, h) : null;
  const vals = bits ? null : new Float32Array(w * h);
  for (let y = 0; y < h; y++) {
    const dy = y + 0.5 - cy;
    for (let x = 0; x < w; x++) {
      const dx = (x + 0.5) * ax - cx;
      const at = y * w + x;
      const r2 = dx * dx + dy * dy;
      let v: number;
      if (Math.sqrt(r2) < sun) v = 1;
      else {
        const c = (Math.atan2(dy, dx) + Math.PI) * perRadian;
        if (vals !== null) {
          const half = c / 2;
          v = 1 - Math.abs(2 * (half - Math.floor(half)) - 1);
        } else if (a === 0) v = Math.floor(c) & 1;
        else v = onLevelLine(c, (-dy / r2) * ax * perRadian, (dx / r2) * perRadian) ? 1 : 0;
      }
      if (out !== null) out.bits[at] = v;
      else if (vals !== null) vals[at] = v;
    }
  }
  return out ?? { kind: 'vals', w, h, vals: vals ?? new Float32Array(0) };
};

// A floor of squares running to a horizon at b % of the height: lines (style 0) or a
// checkerboard (1), dithered half way where its squares get too small.
export const floor: Maker = (s, a, b, _seed, ctx) => {
  const { ax } = ctx;
  const [w, h] = rasterSize(1, 1, ctx, true);
  const wu = ctx.pw * ax;
  const horizon = Math.round((ctx.ph * b) / 100);
  const k = Math.max(1, ctx.ph - horizon) / (s * ax);
  const depth = 0.6 * wu * k;
  const lines = a === 0;
  const out = lines ? bitPlane(w, h) : null;
  const vals = lines ? null : new Float32Array(w * h);
  if (out !== null && horizon < h) out.bits.fill(1, horizon * w, horizon * w + w);
  for (let y = horizon; y < h; y++) {
    if (lines && y === horizon) continue;
    const d = y + 0.5 - horizon;
    const j = depth / d;
    const jy = depth / (d * d);
    for (let x = 0; x < w; x++) {
      const X = (x + 0.5) * ax - wu / 2;
      const m = (X * k) / d;
      const mx = (ax * k) / d;
      const my = (-X * k) / (d * d);
      const at = y * w + x;
      if (out !== null) {
        const onM = Math.max(Math.abs(mx), Math.abs(my)) <= 0.5 && onLevelLine(m, mx, my);
        const onJ = jy <= 1 / 3 && onLevelLine(j, 0, jy);
        if (onM || onJ) out.bits[at] = 1;
      } else if (vals !== null) {
        vals[at] = Math.abs(mx) > 1 || Math.abs(my) > 1 || jy > 1 ? 0.5 : (Math.floor(m) + Math.floor(j)) & 1;
      }
    }
  }
  return out ?? { kind: 'vals', w, h, vals: vals ?? new Float32Array(0) };
};

// Sets pixel (x, y) and `arms` pixels each side of it across, arms × ax up and down, to v (the
// brighter value kept).
function drawStar(vals: Float32Array, w: number, h: number, x: number, y: number, arms: number, ax: number, v: number): void {
  const put = (px: number, py: number): void => {
    const at = wrap(py, h) * w + wrap(px, w);
    if (vals[at] < v) vals[at] = v;
  };
  put(x, y);
  for (let i = 1; i <= arms; i++) {
    put(x - i, y);
    put(x + i, y);
  }
  for (let i = 1; i <= arms * ax; i++) {
    put(x, y - i);
    put(x, y + i);
  }
}

// Stars scattered over places of a grid: hash keys `key` (presence), +1 (column), +2 (row) and,
// for the plain starfield, +3 (size).
function scatter(
  vals: Float32Array,
  w: number,
  h: number,
  p: number,
  ax: number,
  seed: number,
  keys: readonly [number, number, number],
  presence: number,
  arms: (i: number, j: number) => number,
  v: number,
): void {
  const gw = w / p;
  const gh = h / (p * ax);
  for (let j = 0; j < gh; j++)
    for (let i = 0; i < gw; i++) {
      if (positionHash(seed, i, j, keys[0]) >= presence) continue;
      const x = i * p + Math.floor(positionHash(seed, i, j, keys[1]) * p);
      const y = j * p * ax + Math.floor(positionHash(seed, i, j, keys[2]) * p * ax);
      drawStar(vals, w, h, x, y, arms(i, j), ax, v);
    }
}

function anyStar(vals: Float32Array, w: number, h: number): BitsRaster {
  const out = bitPlane(w, h);
  for (let i = 0; i < vals.length; i++) out.bits[i] = vals[i] > 0 ? 1 : 0;
  return out;
}

// Scattered stars, s apart: single pixels, and with b %, crosses and a few sparkles.
export const stars: Maker = (s, a, b, seed, ctx) => {
  const { ax } = ctx;
  const [w, h] = rasterSize(s, s * ax, ctx, true);
  const vals = new Float32Array(w * h);
  const big = b / 100;
  scatter(vals, w, h, s, ax, seed, [1, 2, 3], a / 100, (i, j) => {
    const z = positionHash(seed, i, j, 4);
    return z < big ? (z < big / 4 ? 2 : 1) : 0;
  }, 1);
  return anyStar(vals, w, h);
};

// A parallax starfield of a layers, the farthest first, each twice as close as the next.
export const layers: Maker = (s, a, b, seed, ctx) => {
  const { ax } = ctx;
  const spacing = Array.from({ length: a }, (_, i) => Math.max(3, Math.round(s / 2 ** (a - 1 - i))));
  const tile = spacing.reduce(lcm, 1);
  const [w, h] = rasterSize(tile, tile * ax, ctx, true);
  const vals = new Float32Array(w * h);
  for (let i = 0; i < a; i++) {
    const nearest = i === a - 1;
    const arms = nearest && a === 4 ? 2 : (nearest && a < 4) || (a === 4 && i === 2) ? 1 : 0;
    scatter(vals, w, h, spacing[i], ax, seed, [10 + i, 20 + i, 30 + i], b / 100, () => arms, ctx.ramp ? (i + 1) / a : 1);
  }
  return ctx.ramp ? { kind: 'vals', w, h, vals } : anyStar(vals, w, h);
};

// Whether a square of the fractal's tile is set: kind 0 the Sierpinski triangle, 1 the carpet,
// 2 Cantor dust.
function fractalSquare(kind: number, order: number, col: number, row: number): boolean {
  if (kind === 0) {
    const n = 2 ** order;
    const first = n - 1 - row;
    if (col < first || col > n + row) return false;
    const k = Math.floor((col - first) / 2);
    return (k & (row - k)) === 0;
  }
  for (let d = 0; d < order; d++) {
    const cd = col % 3;
    const rd = row % 3;
    if (kind === 1 ? cd === 1 && rd === 1 : cd === 1 || rd === 1) return false;
    col = (col - cd) / 3;
    row = (row - rd) / 3;
  }
  return true;
}

// One fractal of squares s columns by s × ax rows, repeated.
export const fractal: Maker = (s, a, b, _seed, ctx) => {
  const { ax } = ctx;
  const order = a === 0 ? b : Math.min(b, 5);
  const across = a === 0 ? 2 * 2 ** order : 3 ** order;
  const down = a === 0 ? 2 ** order : across;
  const tw = across * s;
  const th = down * s * ax;
  const [w, h] = rasterSize(tw, th, ctx, false);
  const out = bitPlane(w, h);
  const squares = new Uint8Array(across * down);
  for (let r = 0; r < down; r++) for (let c = 0; c < across; c++) squares[r * across + c] = fractalSquare(a, order, c, r) ? 1 : 0;
  for (let y = 0; y < h; y++) {
    const r = Math.floor((y % th) / (s * ax));
    for (let x = 0; x < w; x++) out.bits[y * w + x] = squares[r * across + Math.floor((x % tw) / s)];
  }
  return out;
};
