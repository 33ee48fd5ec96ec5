// The raster operations generated patterns are made with: label edges, thinning, thickening,
// small specks, normalising, the mortar outline, the level line test, wrapping lines and periodic
// gradient noise. Rasters are flat arrays, row by row; everything wraps round the edges unless
// said otherwise, so a pattern made for the picture joins up with itself.

import { bresenham } from './bresenham';
import { positionHash } from './pattern_random';

// A generated pattern's raster, in format pixels (generated columns on tied grids): one bit a
// pixel, a value 0-1 a pixel, or, after ramp processing, two ramp positions and the share between
// them a pixel.
export interface BitsRaster {
  readonly kind: 'bits';
  readonly w: number;
  readonly h: number;
  readonly bits: Uint8Array;
}
export interface ValsRaster {
  readonly kind: 'vals';
  readonly w: number;
  readonly h: number;
  readonly vals: Float32Array;
}
export interface RampRaster {
  readonly kind: 'ramp';
  readonly w: number;
  readonly h: number;
  readonly lo: Uint8Array;
  readonly hi: Uint8Array;
  readonly frac: Float32Array;
}
export type Raster = BitsRaster | ValsRaster | RampRaster;
// Kept for the operations that work on bits alone.
export type BitPlane = BitsRaster;

export function bitPlane(w: number, h: number): BitsRaster {
  return { kind: 'bits', w, h, bits: new Uint8Array(w * h) };
}

export function valuePlane(w: number, h: number): ValsRaster {
  return { kind: 'vals', w, h, vals: new Float32Array(w * h) };
}

export function rasterBytes(r: Raster): number {
  return r.kind === 'bits' ? r.bits.byteLength : r.kind === 'vals' ? r.vals.byteLength : r.lo.byteLength + r.hi.byteLength + r.frac.byteLength;
}

// What a maker is told besides its scale, parameters and seed.
export interface MakerContext {
  // Rows one format column is wide on screen (1 on tied grids).
  readonly ax: number;
  // The picture in generated columns and format rows.
  readonly pw: number;
  readonly ph: number;
  // The cell the raster's repeat must fit, in generated columns and rows.
  readonly cell: readonly [number, number] | null;
  // Levels: the ramp's length when the raster goes through the ramp, else 2.
  readonly n: number;
  // Whether the raster goes through the ramp.
  readonly ramp: boolean;
}

// What every maker is: scale, parameters, seed and context in, a raster out.
export type Maker = (s: number, a: number, b: number, seed: number, ctx: MakerContext) => Raster;

export const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));
export const lcm = (a: number, b: number): number => (a / gcd(a, b)) * b;

// The raster size for a tile of tw × th: widened to the alignment cell, and, for a pattern made
// for the picture, repeated until it covers the picture (at least one tile).
export function rasterSize(tw: number, th: number, ctx: MakerContext, forPicture: boolean): [number, number] {
  let w = tw;
  let h = th;
  if (ctx.cell !== null) {
    w = lcm(tw, ctx.cell[0]);
    h = lcm(th, ctx.cell[1]);
  }
  if (!forPicture) return [w, h];
  return [Math.max(1, Math.ceil(ctx.pw / w)) * w, Math.max(1, Math.ceil(ctx.ph / h)) * h];
}

// v taken round into 0..n-1, negative v too.
export const wrap = (v: number, n: number): number => ((v % n) + n) % n;

// Sets the cells one of whose four neighbours (right, left, below, above) has a smaller label,
// then thins the lines.
export function labelEdges(labels: Int32Array, w: number, h: number, wrapping = true): BitPlane {
  const out = bitPlane(w, h);
  const { bits } = out;
  for (let y = 0; y < h; y++) {
    const up = y > 0 ? y - 1 : wrapping ? h - 1 : -1;
    const down = y < h - 1 ? y + 1 : wrapping ? 0 : -1;
    for (let x = 0; x < w; x++) {
      const i = y * w + x;
      const l = labels[i];
      const right = x < w - 1 ? x + 1 : wrapping ? 0 : -1;
      const left = x > 0 ? x - 1 : wrapping ? w - 1 : -1;
      if (
        (right >= 0 && labels[y * w + right] < l) ||
        (left >= 0 && labels[y * w + left] < l) ||
        (down >= 0 && labels[down * w + x] < l) ||
        (up >= 0 && labels[up * w + x] < l)
      )
        bits[i] = 1;
    }
  }
  thin(out);
  return out;
}

// Whether (ax, ay) and (bx, by) are the same cell or touch, diagonally too, round the edges.
function touches(ax: number, ay: number, bx: number, by: number, w: number, h: number): boolean {
  const dx = wrap(ax - bx, w);
  const dy = wrap(ay - by, h);
  return (dx <= 1 || dx === w - 1) && (dy <= 1 || dy === h - 1);
}

// Clears one cell of every fully set 2 × 2 block (top-left, top-right, bottom-left, bottom-right,
// the first whose removal disconnects nothing outside the block), blocks row by row.
export function thin(plane: BitPlane): void {
  const { w, h, bits } = plane;
  if (w < 2 || h < 2) return;
  if (w >= 4 && h >= 4) {
    thinWide(plane);
    return;
  }
  const bx = [0, 0, 0, 0];
  const by = [0, 0, 0, 0];
  for (let y = 0; y < h; y++) {
    const y1 = y + 1 === h ? 0 : y + 1;
    for (let x = 0; x < w; x++) {
      const x1 = x + 1 === w ? 0 : x + 1;
      if (!bits[y * w + x] || !bits[y * w + x1] || !bits[y1 * w + x] || !bits[y1 * w + x1]) continue;
      bx[0] = x; by[0] = y;
      bx[1] = x1; by[1] = y;
      bx[2] = x; by[2] = y1;
      bx[3] = x1; by[3] = y1;
      for (let c = 0; c < 4; c++) {
        if (removable(bits, w, h, bx, by, c)) {
          bits[by[c] * w + bx[c]] = 0;
          break;
        }
      }
    }
  }
}

// thin on a raster at least 4 × 4, where the block's ring of neighbours holds no cell twice: each
// outside neighbour of a block cell then touches another block cell but the one diagonally away
// from the block, so a cell is removable exactly when that one is clear.
function thinWide(plane: BitPlane): void {
  const { w, h, bits } = plane;
  for (let y = 0; y < h; y++) {
    const row = y * w;
    const row1 = (y + 1 === h ? 0 : y + 1) * w;
    const above = (y === 0 ? h - 1 : y - 1) * w;
    const below = (y + 2 >= h ? y + 2 - h : y + 2) * w;
    for (let x = 0; x < w; x++) {
      const x1 = x + 1 === w ? 0 : x + 1;
      if (!bits[row + x] || !bits[row + x1] || !bits[row1 + x] || !bits[row1 + x1]) continue;
      const left = x === 0 ? w - 1 : x - 1;
      const right = x + 2 >= w ? x + 2 - w : x + 2;
      if (!bits[above + left]) bits[row + x] = 0;
      else if (!bits[above + right]) bits[row + x1] = 0;
      else if (!bits[below + left]) bits[row1 + x] = 0;
      else if (!bits[below + right]) bits[row1 + x1] = 0;
    }
  }
}

// Every set neighbour of block cell c outside the block touches another cell of the block.
function removable(bits: Uint8Array, w: number, h: number, bx: number[], by: number[], c: number): boolean {
  for (let dy = -1; dy <= 1; dy++)
    for (let dx = -1; dx <= 1; dx++) {
      if (dx === 0 && dy === 0) continue;
      const nx = wrap(bx[c] + dx, w);
      const ny = wrap(by[c] + dy, h);
      if (!bits[ny * w + nx]) continue;
      let inBlock = false;
      for (let o = 0; o < 4; o++) if (bx[o] === nx && by[o] === ny) inBlock = true;
      if (inBlock) continue;
      let held = false;
      for (let o = 0; o < 4 && !held; o++) if (o !== c && touches(nx, ny, bx[o], by[o], w, h)) held = true;
      if (!held) return false;
    }
  return true;
}

// Every set cell also sets the t × t square to its right and below.
export function thicken(plane: BitPlane, t: number): void {
  if (t <= 1) return;
  const { w, h, bits } = plane;
  const source = bits.slice();
  // The columns and row starts up to t past the raster's edge, taken round.
  const reach = Math.ceil(t);
  const column = new Int32Array(w + reach);
  for (let x = 0; x < w + reach; x++) column[x] = x % w;
  const rowStart = new Int32Array(h + reach);
  for (let y = 0; y < h + reach; y++) rowStart[y] = (y % h) * w;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      if (!source[y * w + x]) continue;
      for (let j = 0; j < t; j++) {
        const row = rowStart[y + j];
        for (let i = 0; i < t; i++) bits[row + column[x + i]] = 1;
      }
    }
}

// Clears every 8-connected group of set cells smaller than `size`. A search stops as soon as its
// group is known to be large enough (it has met `size` cells, or one of a group found so before),
// so the long lines of a dense raster are walked cell by cell with a look or two each.
export function removeSpecks(plane: BitPlane, size: number): void {
  const { w, h, bits } = plane;
  // 0: not met yet; 1: met by the search under way; 2: in a group of at least `size` cells.
  const state = new Uint8Array(w * h);
  // The cells the search under way has met, in the order met; those before `next` are looked round.
  const met = new Int32Array(w * h);
  for (let start = 0; start < w * h; start++) {
    if (!bits[start] || state[start]) continue;
    let n = 0;
    let next = 0;
    let large = false;
    met[n++] = start;
    state[start] = 1;
    while (next < n && !large) {
      const i = met[next++];
      const x = i % w;
      const y = (i - x) / w;
      // Rows and columns round the edges.
      const up = (y === 0 ? h - 1 : y - 1) * w;
      const row = y * w;
      const down = (y === h - 1 ? 0 : y + 1) * w;
      const left = x === 0 ? w - 1 : x - 1;
      const right = x === w - 1 ? 0 : x + 1;
      for (let k = 0; k < 9; k++) {
        const j = (k < 3 ? up : k < 6 ? row : down) + (k % 3 === 0 ? left : k % 3 === 1 ? x : right);
        if (!bits[j]) continue;
        if (state[j] === 2) large = true;
        else if (state[j] === 0) {
          state[j] = 1;
          met[n++] = j;
        }
        if (large || n >= size) {
          large = true;
          break;
        }
      }
    }
    if (n >= size) large = true;
    for (let k = 0; k < n; k++) {
      if (large) state[met[k]] = 2;
      else bits[met[k]] = 0;
    }
  }
}

// The smallest value becomes 0 and the largest 1 (all 0 when they are equal).
export function normalise(vals: Float32Array | Float64Array): void {
  let lo = Infinity;
  let hi = -Infinity;
  for (const v of vals) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  const span = hi - lo;
  for (let i = 0; i < vals.length; i++) vals[i] = span > 0 ? (vals[i] - lo) / span : 0;
}

// The mortar between stones: a grid of gw × gh cells, cw × ch pixels each, carrying stone ids.
// A cell's left column is set where the stone to its left differs, its top row where the one above
// does, its corner also where the one up and to the left does.
export function mortarOutline(stones: Int32Array, gw: number, gh: number, cw: number, ch: number): BitPlane {
  const out = bitPlane(gw * cw, gh * ch);
  const { w, bits } = out;
  for (let j = 0; j < gh; j++)
    for (let i = 0; i < gw; i++) {
      const id = stones[j * gw + i];
      const left = stones[j * gw + wrap(i - 1, gw)] !== id;
      const up = stones[wrap(j - 1, gh) * gw + i] !== id;
      const corner = stones[wrap(j - 1, gh) * gw + wrap(i - 1, gw)] !== id;
      const x0 = i * cw;
      const y0 = j * ch;
      if (left) for (let y = 0; y < ch; y++) bits[(y0 + y) * w + x0] = 1;
      if (up) for (let x = 0; x < cw; x++) bits[y0 * w + x0 + x] = 1;
      if (corner) bits[y0 * w + x0] = 1;
    }
  return out;
}

// Whether a pixel lies on a line where q is a whole number, dqx and dqy being q's changes from one
// pixel to the next across and down.
export function onLevelLine(q: number, dqx: number, dqy: number): boolean {
  return Math.abs(q - Math.round(q)) < 0.5 * Math.max(Math.abs(dqx), Math.abs(dqy));
}

// Bresenham's line from (x0, y0) to (x1, y1), both ends included, wrapping round the edges.
export function drawLine(plane: BitPlane, x0: number, y0: number, x1: number, y1: number): void {
  const { w, h, bits } = plane;
  bresenham(x0, y0, x1, y1, (x, y) => {
    bits[wrap(y, h) * w + wrap(x, w)] = 1;
  });
}

const fade = (t: number): number => t * t * t * (t * (t * 6 - 15) + 10);

// Periodic two-dimensional Perlin noise repeating every px across and py down (in lattice units):
// a random unit gradient a lattice point (its angle from the position hash with key `octave`),
// worked out the first time it counts. A fine octave's lattice can hold several times the
// raster's pixels, most of them only ever weighted by a fade of exactly 0.
export class GradientNoise {
  // The lattice's gradients, made when first wanted: an octave whose pixels all lie on lattice
  // points never wants them.
  private gx = new Float64Array(0);
  private gy = new Float64Array(0);
  private made = new Uint8Array(0);

  constructor(
    private readonly seed: number,
    private readonly px: number,
    private readonly py: number,
    private readonly octave = 0,
  ) {}

  private lattice(): void {
    if (this.made.length > 0) return;
    const n = this.px * this.py;
    this.gx = new Float64Array(n);
    this.gy = new Float64Array(n);
    this.made = new Uint8Array(n);
  }

  private make(x: number, y: number): void {
    const i = y * this.px + x;
    if (this.made[i]) return;
    this.made[i] = 1;
    const angle = positionHash(this.seed, x, y, this.octave) * 2 * Math.PI;
    this.gx[i] = Math.cos(angle);
    this.gy[i] = Math.sin(angle);
  }

  // Adds weight × the noise at ((x + 0.5) × sx, (y + 0.5) × sy) to every pixel of a w × h raster;
  // the columns' lattice cells and fades worked out once, not per pixel. A far corner whose fade
  // is exactly 0 changes a pixel's term at most in the sign of a zero, whatever its gradient, and
  // adding that to a sum that isn't −0 (a fresh raster's +0 never becomes −0) changes nothing; so
  // such a corner's gradient is not worked out, and the sums are the same to the last bit. Noise at
  // a lattice point is a zero too, whatever its gradients: when every pixel lies on one, nothing
  // is added.
  addTo(out: Float64Array, w: number, h: number, sx: number, sy: number, weight: number): void {
    const { px, py } = this;
    const ix0 = new Int32Array(w);
    const ix1 = new Int32Array(w);
    const fxs = new Float64Array(w);
    const us = new Float64Array(w);
    const columns = new Uint8Array(px);
    for (let x = 0; x < w; x++) {
      const X = (x + 0.5) * sx;
      const x0 = Math.floor(X);
      fxs[x] = X - x0;
      us[x] = fade(fxs[x]);
      ix0[x] = wrap(x0, px);
      ix1[x] = ix0[x] + 1 === px ? 0 : ix0[x] + 1;
      columns[ix0[x]] = 1;
      if (us[x] !== 0) columns[ix1[x]] = 1;
    }
    const rows = new Uint8Array(py);
    let between = false;
    for (let y = 0; y < h; y++) {
      const Y = (y + 0.5) * sy;
      const y0 = Math.floor(Y);
      const iy0 = wrap(y0, py);
      rows[iy0] = 1;
      if (Y !== y0) between = true;
      if (fade(Y - y0) !== 0) rows[iy0 + 1 === py ? 0 : iy0 + 1] = 1;
    }
    for (let x = 0; x < w && !between; x++) if (fxs[x] !== 0) between = true;
    if (!between) return;
    this.lattice();
    const { gx, gy } = this;
    for (let y = 0; y < py; y++) if (rows[y]) for (let x = 0; x < px; x++) if (columns[x]) this.make(x, y);
    for (let y = 0; y < h; y++) {
      const Y = (y + 0.5) * sy;
      const y0 = Math.floor(Y);
      const fy = Y - y0;
      const v = fade(fy);
      const iy0 = wrap(y0, py);
      const row0 = iy0 * px;
      const row1 = (iy0 + 1 === py ? 0 : iy0 + 1) * px;
      const base = y * w;
      for (let x = 0; x < w; x++) {
        const fx = fxs[x];
        const a = row0 + ix0[x];
        const b = row0 + ix1[x];
        const c = row1 + ix0[x];
        const d = row1 + ix1[x];
        const d00 = gx[a] * fx + gy[a] * fy;
        const d10 = gx[b] * (fx - 1) + gy[b] * fy;
        const d01 = gx[c] * fx + gy[c] * (fy - 1);
        const d11 = gx[d] * (fx - 1) + gy[d] * (fy - 1);
        const u = us[x];
        const top = d00 + u * (d10 - d00);
        const bottom = d01 + u * (d11 - d01);
        out[base + x] += weight * (top + v * (bottom - top));
      }
    }
  }

  at(x: number, y: number): number {
    this.lattice();
    const { px, py, gx, gy } = this;
    const x0 = Math.floor(x);
    const y0 = Math.floor(y);
    const fx = x - x0;
    const fy = y - y0;
    const ix0 = wrap(x0, px);
    const iy0 = wrap(y0, py);
    const ix1 = ix0 + 1 === px ? 0 : ix0 + 1;
    const iy1 = iy0 + 1 === py ? 0 : iy0 + 1;
    this.make(ix0, iy0);
    this.make(ix1, iy0);
    this.make(ix0, iy1);
    this.make(ix1, iy1);
    const a = iy0 * px + ix0;
    const b = iy0 * px + ix1;
    const c = iy1 * px + ix0;
    const d = iy1 * px + ix1;
    const d00 = gx[a] * fx + gy[a] * fy;
    const d10 = gx[b] * (fx - 1) + gy[b] * fy;
    const d01 = gx[c] * fx + gy[c] * (fy - 1);
    const d11 = gx[d] * (fx - 1) + gy[d] * (fy - 1);
    const u = fade(fx);
    const v = fade(fy);
    const top = d00 + u * (d10 - d00);
    const bottom = d01 + u * (d11 - d01);
    return top + v * (bottom - top);
  }
}
