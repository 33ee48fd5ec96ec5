// Free rotation of a piece. Pixel art rotates the rotsprite way: the piece is upscaled to square
// pixels, Scale2x'd up to three times and sampled back by the inverse rotation, with a search over
// quarter-pixel shifts for the cleanest result, a thinning of the doubled stairs rotation leaves
// on thin lines, and lone pixels the rotation dropped given back. Dithered art (rough pieces)
// rotates by nearest sampling. The upscaled source and the analysis of a source piece are kept as
// long as that piece object lives.

import {
  makePiece,
  roughness,
  rotatedSize,
  scale2xPiece,
  transparent,
  turnPiece,
  upscalePiece,
  valueCounts,
  type Piece,
  type PixelSize,
} from './piece';

const upscaleBudget = 24_000_000;
const roughLimit = 0.06;
const quarter = 0.25;
const dragHysteresis = 2;
const isolatedRadius2 = 1;
const tipRadius2 = 0.36;
const thinPasses = 64;

// Directions 0-7: east, south-east, south, south-west, west, north-west, north, north-east.
const dirX = [1, 1, 0, -1, -1, -1, 0, 1];
const dirY = [0, 1, 1, 1, 0, -1, -1, -1];
const E = 1;
const SE = 2;
const S = 4;
const SW = 8;
const W = 16;
const NW = 32;
const N = 64;
const NE = 128;

const stairs = new Set([E | S | SW, E | S | NE, E | N | NW, E | N | SE, W | S | SE, W | S | NW, W | N | NE, W | N | SW]);
const bumps = new Set([E | SE | NE, S | SE | SW, W | SW | NW, N | NW | NE]);
const corners = new Map([
  [E | S, [0, 2]],
  [E | N, [0, 6]],
  [W | S, [4, 2]],
  [W | N, [4, 6]],
]);
const wedges = new Set([
  E | S | SE | NE,
  E | N | NE | SE,
  W | S | SW | NW,
  W | N | NW | SW,
  S | E | SE | SW,
  S | W | SW | SE,
  N | E | NE | NW,
  N | W | NW | NE,
]);

function popcount8(m: number): number {
  let n = 0;
  for (let b = m; b !== 0; b &= b - 1) n++;
  return n;
}

// Bit d set when the neighbour in direction d exists and has the same value.
export function neighbourMasks(p: Piece): Uint8Array {
  const { w, h, pix } = p;
  const masks = new Uint8Array(w * h);
  const step = Int32Array.from(dirX, (dx, d) => dirY[d] * w + dx);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = y * w + x;
      const v = pix[i];
      let m = 0;
      // Inside the border every neighbour exists: no bounds to test.
      if (x > 0 && y > 0 && x + 1 < w && y + 1 < h) {
        for (let d = 0; d < 8; d++) if (pix[i + step[d]] === v) m |= 1 << d;
        masks[i] = m;
        continue;
      }
      masks[i] = maskAt(p, x, y);
    }
  return masks;
}

// One pixel's neighbour mask: bit d set when the neighbour in direction d has its value.
function maskAt(p: Piece, x: number, y: number): number {
  const { w, h, pix } = p;
  const v = pix[y * w + x];
  let m = 0;
  for (let d = 0; d < 8; d++) {
    const nx = x + dirX[d];
    const ny = y + dirY[d];
    if (nx >= 0 && ny >= 0 && nx < w && ny < h && pix[ny * w + nx] === v) m |= 1 << d;
  }
  return m;
}

// 8-connected regions of one opaque value: a region number a pixel (-1 for transparent) and the count.
export function regions(p: Piece): { id: Int32Array; count: number } {
  const { w, h, pix } = p;
  const id = new Int32Array(w * h).fill(-1);
  let count = 0;
  const stack: number[] = [];
  for (let start = 0; start < w * h; start++) {
    if (id[start] >= 0 || pix[start] === transparent) continue;
    const v = pix[start];
    id[start] = count;
    stack.push(start);
    while (stack.length > 0) {
      const i = stack.pop() ?? 0;
      const x = i % w;
      const y = (i - x) / w;
      for (let d = 0; d < 8; d++) {
        const nx = x + dirX[d];
        const ny = y + dirY[d];
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const j = ny * w + nx;
        if (id[j] < 0 && pix[j] === v) {
          id[j] = count;
          stack.push(j);
        }
      }
    }
    count++;
  }
  return { id, count };
}

interface SourceAnalysis {
  masks: Uint8Array;
  art: Uint8Array;
  // 0, 1 for an isolated pixel, 2 for a line tip.
  lone: Uint8Array;
  region: Int32Array;
  regionCount: number;
  shaped: Uint8Array;
  counts: Uint32Array;
}

function isArt(m: number): boolean {
  return stairs.has(m) || wedges.has(m) || bumps.has(m) || corners.has(m);
}

function analyse(p: Piece): SourceAnalysis {
  const masks = neighbourMasks(p);
  const { id, count } = regions(p);
  const shaped = new Uint8Array(count);
  const art = new Uint8Array(p.w * p.h);
  for (let i = 0; i < masks.length; i++) {
    if (p.pix[i] === transparent) continue;
    const m = masks[i];
    art[i] = isArt(m) ? 1 : 0;
    const n = popcount8(m);
    const adjacentPair = n === 2 && (((m << 1) | (m >> 7)) & m & 0xff) !== 0;
    if (n >= 3 || adjacentPair) shaped[id[i]] = 1;
  }
  const lone = new Uint8Array(p.w * p.h);
  for (let i = 0; i < masks.length; i++) {
    if (p.pix[i] === transparent) continue;
    const m = masks[i];
    if (m === 0) lone[i] = 1;
    else if ((popcount8(m) === 1 || bumps.has(m)) && shaped[id[i]] === 1) lone[i] = 2;
  }
  return { masks, art, lone, region: id, regionCount: count, shaped, counts: valueCounts(p) };
}

const analyses = new WeakMap<Piece, SourceAnalysis>();
function analysisOf(p: Piece): SourceAnalysis {
  let a = analyses.get(p);
  if (a === undefined) {
    a = analyse(p);
    analyses.set(p, a);
  }
  return a;
}

// The rotsprite source: square pixels, then Scale2x up to three times within the budget.
export interface PreparedSource {
  readonly piece: Piece;
  // Source pixels per piece pixel across and down.
  readonly kx: number;
  readonly ky: number;
}

function pixelSteps(px: PixelSize): [number, number] {
  return [Math.max(1, Math.round(px[0])), Math.max(1, Math.round(px[1]))];
}

export function prepareSource(p: Piece, px: PixelSize = [1, 1]): PreparedSource {
  const [ux, uy] = pixelSteps(px);
  let times = 3;
  while (times > 0 && p.w * ux * p.h * uy * 4 ** times > upscaleBudget) times--;
  let src = ux === 1 && uy === 1 ? p : upscalePiece(p, ux, uy);
  for (let t = 0; t < times; t++) src = scale2xPiece(src);
  const k = 2 ** times;
  return { piece: src, kx: ux * k, ky: uy * k };
}

const prepared = new WeakMap<Piece, { key: string; source: PreparedSource }>();
// The prepared source of a piece, made once per piece and pixel size.
export function preparedSourceOf(p: Piece, px: PixelSize = [1, 1]): PreparedSource {
  const key = pixelSteps(px).join(',');
  const known = prepared.get(p);
  if (known?.key === key) return known.source;
  const source = prepareSource(p, px);
  prepared.set(p, { key, source });
  return source;
}

export type Shift = readonly [number, number];

export interface RotateOptions {
  readonly method?: 'auto' | 'rotsprite' | 'nearest';
  readonly px?: PixelSize;
  // Screen pixel aspect: 1, 0.9365 (PAL) or 0.75 (NTSC).
  readonly aspect?: number;
  readonly source?: PreparedSource;
  readonly search?: 'drag' | 'full';
  readonly previousShift?: Shift | null;
  readonly thin?: boolean;
  readonly restore?: boolean;
  // Renders with exactly this shift, without a search.
  readonly shift?: Shift;
}

export interface RotatedPiece {
  readonly piece: Piece;
  readonly shift: Shift;
  readonly centre: readonly [number, number];
  readonly method: 'rotsprite' | 'nearest';
  // How many renders the shift search made.
  readonly renders: number;
}

// Output pixel centre to a position in the source piece's pixels.
type SourceMap = (ox: number, oy: number) => [number, number];

interface Geometry {
  w: number;
  h: number;
  centre: [number, number];
  map: SourceMap;
}

function geometry(p: Piece, angle: number, px: PixelSize, aspect: number, shift: Shift): Geometry {
  const [bw, bh] = rotatedSize(p.w, p.h, angle, px, aspect);
  const sx = px[0] * aspect;
  const sy = px[1];
  const w = bw + (shift[0] === 2 ? 1 : 0);
  const h = bh + (shift[1] === 2 ? 1 : 0);
  const qx = shift[0] === 1 ? quarter : shift[0] === -1 ? -quarter : 0;
  const qy = shift[1] === 1 ? quarter : shift[1] === -1 ? -quarter : 0;
  const a = (angle * Math.PI) / 180;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const ocx = w / 2 - qx;
  const ocy = h / 2 - qy;
  const icx = p.w / 2;
  const icy = p.h / 2;
  const map: SourceMap = (ox, oy) => {
    const dx = (ox - ocx) * sx;
    const dy = (oy - ocy) * sy;
    return [icx + (dx * cos + dy * sin) / sx, icy + (-dx * sin + dy * cos) / sy];
  };
  return { w, h, centre: [ocx, ocy], map };
}

function sampleAt(src: Piece, u: number, v: number): number {
  const x = Math.floor(u);
  const y = Math.floor(v);
  return x >= 0 && y >= 0 && x < src.w && y < src.h ? src.pix[y * src.w + x] : transparent;
}

function render(g: Geometry, src: PreparedSource, votes: PixelSize | null, counts: Uint32Array): Piece {
  const out = makePiece(g.w, g.h);
  const { kx, ky } = src;
  if (votes === null) {
    for (let y = 0; y < g.h; y++)
      for (let x = 0; x < g.w; x++) {
        const [u, v] = g.map(x + 0.5, y + 0.5);
        out.pix[y * g.w + x] = sampleAt(src.piece, u * kx, v * ky);
      }
    return out;
  }
  const [vx, vy] = votes;
  const tally = new Map<number, number>();
  for (let y = 0; y < g.h; y++)
    for (let x = 0; x < g.w; x++) {
      tally.clear();
      for (let j = 0; j < vy; j++)
        for (let i = 0; i < vx; i++) {
          const [u, v] = g.map(x + (i + 0.5) / vx, y + (j + 0.5) / vy);
          const s = sampleAt(src.piece, u * kx, v * ky);
          tally.set(s, (tally.get(s) ?? 0) + 1);
        }
      let best = transparent;
      let bestN = -1;
      for (const [value, n] of tally) {
        const better =
          n > bestN ||
          (n === bestN &&
            (best === transparent
              ? value !== transparent
              : value !== transparent && (counts[value] < counts[best] || (counts[value] === counts[best] && value < best))));
        if (better) {
          best = value;
          bestN = n;
        }
      }
      out.pix[y * g.w + x] = best;
    }
  return out;
}

// The roughness count of a rotation: lumpy 2 × 2 blocks and stair pixels.
function roughCount(p: Piece): number {
  const { w, h, pix } = p;
  const at = (x: number, y: number): number => (x >= 0 && y >= 0 && x < w && y < h ? pix[y * w + x] : -1);
  let n = 0;
  for (let y = 0; y + 1 < h; y++)
    for (let x = 0; x + 1 < w; x++) {
      const v = pix[y * w + x];
      if (v === transparent || at(x + 1, y) !== v || at(x, y + 1) !== v || at(x + 1, y + 1) !== v) continue;
      let same = 0;
      for (let i = -1; i <= 2; i++) {
        if (at(x + i, y - 1) === v) same++;
        if (at(x + i, y + 2) === v) same++;
      }
      for (let j = 0; j <= 1; j++) {
        if (at(x - 1, y + j) === v) same++;
        if (at(x + 2, y + j) === v) same++;
      }
      if (same <= 6) n++;
    }
  const masks = neighbourMasks(p);
  for (let i = 0; i < masks.length; i++) if (pix[i] !== transparent && stairs.has(masks[i])) n++;
  return n;
}

function shiftOrder(s: Shift): number {
  const one = (v: number): number => (v === 0 ? 0 : v === 2 ? 2 : 1);
  return one(s[0]) + one(s[1]);
}

function lexLess(a: Uint8Array, b: Uint8Array): boolean {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return a[i] < b[i];
  return false;
}

function mirroredBack(r: { piece: Piece; shift: Shift }): Uint8Array {
  const { w, h, pix } = r.piece;
  const out = new Uint8Array(pix.length);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const sx = r.shift[0] === -1 ? w - 1 - x : x;
      const sy = r.shift[1] === -1 ? h - 1 - y : y;
      out[y * w + x] = pix[sy * w + sx];
    }
  return out;
}

// Nearest source pixel centre of colour c (same = true) or of another colour, as a squared
// distance from (u, v), over the 3 × 3 source pixels around it.
function nearestSource(p: Piece, u: number, v: number, c: number, same: boolean): number {
  const cx = Math.floor(u);
  const cy = Math.floor(v);
  let best = Number.POSITIVE_INFINITY;
  for (let y = cy - 1; y <= cy + 1; y++)
    for (let x = cx - 1; x <= cx + 1; x++) {
      const s = x >= 0 && y >= 0 && x < p.w && y < p.h ? p.pix[y * p.w + x] : transparent;
      if ((s === c) !== same) continue;
      const dx = x + 0.5 - u;
      const dy = y + 0.5 - v;
      best = Math.min(best, dx * dx + dy * dy);
    }
  return best;
}

const far = 1e6;

function thin(out: Piece, source: Piece, a: SourceAnalysis, map: SourceMap): void {
  const { w, h, pix } = out;
  const todo = new Uint8Array(w * h).fill(1);
  const candidate = new Uint8Array(w * h);
  const priority = new Float64Array(w * h);
  const held = new Uint8Array(w * h);
  const replacement = new Uint8Array(w * h);
  const at = (x: number, y: number): number => (x >= 0 && y >= 0 && x < w && y < h ? pix[y * w + x] : transparent);
  // Counts of the other colours around a pixel, emptied again after each use.
  const tally = new Uint16Array(256);
  // Each pass looks only at the pixels within 2 of the last pass's changes; their masks are kept
  // up to date around each change instead of worked out again for the whole piece.
  const masks = neighbourMasks(out);
  let visit: number[] = Array.from({ length: w * h }, (_, i) => i);
  let list: number[] = [];
  for (let pass = 0; pass < thinPasses; pass++) {
    for (const i of list) candidate[i] = 0;
    list = [];
    for (const i of visit) {
      if (todo[i] === 0) continue;
      const c = pix[i];
      if (c === transparent) continue;
      const m = masks[i];
      const wedge = wedges.has(m);
      const corner = corners.get(m);
      if (!wedge && !stairs.has(m) && corner === undefined && !bumps.has(m)) continue;
      const x = i % w;
      const y = (i - x) / w;
      let blocks = 0;
      for (let by = y - 2; by < y + 2; by++)
        for (let bx = x - 2; bx < x + 2; bx++)
          if (at(bx, by) === c && at(bx + 1, by) === c && at(bx, by + 1) === c && at(bx + 1, by + 1) === c) blocks++;
      if (blocks > (wedge ? 1 : 0)) continue;
      if (corner !== undefined) {
        const twoNeighbours = corner.some((d) => popcount8(masks[(y + dirY[d]) * w + x + dirX[d]]) === 2);
        if (!twoNeighbours) continue;
      }
      const [u, v] = map(x + 0.5, y + 0.5);
      const su = Math.floor(u);
      const sv = Math.floor(v);
      let nearArt = false;
      for (let yy = sv - 1; yy <= sv + 1 && !nearArt; yy++)
        for (let xx = su - 1; xx <= su + 1; xx++)
          if (xx >= 0 && yy >= 0 && xx < source.w && yy < source.h) {
            const j = yy * source.w + xx;
            if (source.pix[j] === c && a.art[j] === 1) {
              nearArt = true;
              break;
            }
          }
      if (nearArt) continue;
      // The most frequent other colour around it, the lower on ties.
      for (let d = 0; d < 8; d++) {
        const n = at(x + dirX[d], y + dirY[d]);
        if (n !== c) tally[n]++;
      }
      let rep = transparent;
      for (let k = 0; k < 256; k++) if (tally[k] > tally[rep] || (tally[k] === tally[rep] && tally[k] > 0 && k < rep)) rep = k;
      for (let d = 0; d < 8; d++) tally[at(x + dirX[d], y + dirY[d])] = 0;
      replacement[i] = rep;
      const own = nearestSource(source, u, v, c, true);
      const other = nearestSource(source, u, v, c, false);
      priority[i] = Math.min(own, far) - Math.min(other, far);
      const inside = su >= 0 && sv >= 0 && su < source.w && sv < source.h;
      const sj = sv * source.w + su;
      held[i] = inside && source.pix[sj] === c && a.shaped[a.region[sj]] === 1 && stairs.has(m) ? 1 : 0;
      candidate[i] = 1;
      list.push(i);
    }
    const changes: number[] = [];
    for (const i of list) {
      const x = i % w;
      const y = (i - x) / w;
      let beaten = false;
      let partner = false;
      for (let d = 0; d < 8; d++) {
        const nx = x + dirX[d];
        const ny = y + dirY[d];
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const j = ny * w + nx;
        if (candidate[j] === 0 || pix[j] !== pix[i]) continue;
        partner = true;
        if (priority[j] > priority[i] || (priority[j] === priority[i] && j < i)) beaten = true;
      }
      if (beaten || (held[i] === 1 && !partner)) continue;
      changes.push(i);
    }
    if (changes.length === 0) break;
    for (const i of changes) pix[i] = replacement[i];
    for (const i of visit) todo[i] = 0;
    visit = [];
    for (const i of changes) {
      const x = i % w;
      const y = (i - x) / w;
      for (let yy = Math.max(0, y - 2); yy <= Math.min(h - 1, y + 2); yy++)
        for (let xx = Math.max(0, x - 2); xx <= Math.min(w - 1, x + 2); xx++) {
          const j = yy * w + xx;
          if (todo[j] === 1) continue;
          todo[j] = 1;
          visit.push(j);
        }
      for (let yy = Math.max(0, y - 1); yy <= Math.min(h - 1, y + 1); yy++)
        for (let xx = Math.max(0, x - 1); xx <= Math.min(w - 1, x + 1); xx++) masks[yy * w + xx] = maskAt(out, xx, yy);
    }
  }
}

function restoreLone(out: Piece, source: Piece, a: SourceAnalysis, g: Geometry, angle: number, px: PixelSize, aspect: number): void {
  const { w, h, pix } = out;
  const srcPos = new Float64Array(w * h * 2);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const [u, v] = g.map(x + 0.5, y + 0.5);
      srcPos[2 * (y * w + x)] = u;
      srcPos[2 * (y * w + x) + 1] = v;
    }
  // Source position to output position: the forward rotation about the two centres.
  const sx = px[0] * aspect;
  const sy = px[1];
  const rad = (angle * Math.PI) / 180;
  const cos = Math.cos(rad);
  const sin = Math.sin(rad);
  const forward = (u: number, v: number): [number, number] => {
    const dx = (u - source.w / 2) * sx;
    const dy = (v - source.h / 2) * sy;
    return [g.centre[0] + (dx * cos - dy * sin) / sx, g.centre[1] + (dx * sin + dy * cos) / sy];
  };
  const reach = 3;
  for (let sj = 0; sj < a.lone.length; sj++) {
    const kind = a.lone[sj];
    if (kind === 0) continue;
    const c = source.pix[sj];
    const lx = (sj % source.w) + 0.5;
    const ly = Math.floor(sj / source.w) + 0.5;
    const r2 = kind === 1 ? isolatedRadius2 : tipRadius2;
    const [fx, fy] = forward(lx, ly);
    const x0 = Math.max(0, Math.floor(fx) - reach);
    const x1 = Math.min(w - 1, Math.floor(fx) + reach);
    const y0 = Math.max(0, Math.floor(fy) - reach);
    const y1 = Math.min(h - 1, Math.floor(fy) + reach);
    let shown = false;
    let best = -1;
    let bestD = Number.POSITIVE_INFINITY;
    let tie = false;
    for (let y = y0; y <= y1; y++)
      for (let x = x0; x <= x1; x++) {
        const i = y * w + x;
        const du = srcPos[2 * i] - lx;
        const dv = srcPos[2 * i + 1] - ly;
        const d = du * du + dv * dv;
        if (pix[i] === c) {
          if (d <= r2) shown = true;
          continue;
        }
        if (d < bestD) {
          bestD = d;
          best = i;
          tie = false;
        } else if (d === bestD) tie = true;
      }
    if (shown || best < 0 || tie) continue;
    const bx = best % w;
    const by = (best - bx) / w;
    const own = pix[best];
    let alike = 0;
    for (const d of [0, 2, 4, 6]) {
      const nx = bx + dirX[d];
      const ny = by + dirY[d];
      if (nx >= 0 && ny >= 0 && nx < w && ny < h && pix[ny * w + nx] === own) alike++;
    }
    if (alike < 3) continue;
    if (kind === 2 && !tipNeighboursOwnRegion(out, source, a, srcPos, bx, by, c, a.region[sj])) continue;
    pix[best] = c;
  }
}

// Every output neighbour of the tip's colour must come from the tip's own region: else giving the
// tip back would join it to another line.
function tipNeighboursOwnRegion(
  out: Piece,
  source: Piece,
  a: SourceAnalysis,
  srcPos: Float64Array,
  bx: number,
  by: number,
  c: number,
  region: number,
): boolean {
  for (let d = 0; d < 8; d++) {
    const nx = bx + dirX[d];
    const ny = by + dirY[d];
    if (nx < 0 || ny < 0 || nx >= out.w || ny >= out.h) continue;
    const i = ny * out.w + nx;
    if (out.pix[i] !== c) continue;
    const u = srcPos[2 * i];
    const v = srcPos[2 * i + 1];
    let best = -1;
    let bestD = Number.POSITIVE_INFINITY;
    for (let y = Math.floor(v) - 1; y <= Math.floor(v) + 1; y++)
      for (let x = Math.floor(u) - 1; x <= Math.floor(u) + 1; x++) {
        if (x < 0 || y < 0 || x >= source.w || y >= source.h || source.pix[y * source.w + x] !== c) continue;
        const dx = x + 0.5 - u;
        const dy = y + 0.5 - v;
        const dd = dx * dx + dy * dy;
        if (dd < bestD) {
          bestD = dd;
          best = y * source.w + x;
        }
      }
    if (best < 0 || a.region[best] !== region) return false;
  }
  return true;
}

// Rotates a piece by the angle in degrees, clockwise on the screen.
export function rotatePiece(p: Piece, angle: number, options: RotateOptions = {}): RotatedPiece {
  const px: PixelSize = options.px ?? [1, 1];
  const aspect = options.aspect ?? 1;
  const method = options.method === 'rotsprite' || options.method === 'nearest'
    ? options.method
    : roughness(p) > roughLimit
      ? 'nearest'
      : 'rotsprite';
  const turns = Math.round(angle / 90);
  const square = px[0] * aspect === px[1];
  if (Math.abs(angle - turns * 90) < 1e-9 && (square || turns % 2 === 0)) {
    const piece = turnPiece(p, turns);
    return { piece, shift: [0, 0], centre: [piece.w / 2, piece.h / 2], method, renders: 0 };
  }
  const a = analysisOf(p);
  const nearestSource: PreparedSource = { piece: p, kx: 1, ky: 1 };
  const src = method === 'nearest' ? nearestSource : (options.source ?? preparedSourceOf(p, px));
  const steps = pixelSteps(px);
  const votes: PixelSize | null = method === 'rotsprite' && (steps[0] !== 1 || steps[1] !== 1) ? steps : null;
  let renders = 0;
  const renderShift = (shift: Shift): { piece: Piece; shift: Shift; g: Geometry } => {
    renders++;
    const g = geometry(p, angle, px, aspect, shift);
    return { piece: render(g, src, votes, a.counts), shift, g };
  };
  const score = (r: { piece: Piece }): number => 4 * Math.abs(regions(r.piece).count - a.regionCount) + roughCount(r.piece);

  let chosen: { piece: Piece; shift: Shift; g: Geometry };
  if (method === 'nearest') chosen = renderShift([0, 0]);
  else if (options.shift !== undefined) chosen = renderShift(options.shift);
  else {
    const [ow, oh] = rotatedSize(p.w, p.h, angle, px, aspect);
    const area = ow * px[0] * aspect * oh * px[1];
    chosen = options.search === 'full' ? searchFull(area, renderShift, score) : searchDrag(area, options.previousShift ?? null, renderShift, score);
  }
  const piece = chosen.piece;
  if (method === 'rotsprite') {
    if (options.thin !== false) thin(piece, p, a, chosen.g.map);
    if (options.restore !== false) restoreLone(piece, p, a, chosen.g, angle, px, aspect);
  }
  return { piece, shift: chosen.shift, centre: chosen.g.centre, method, renders };
}

type Render = (shift: Shift) => { piece: Piece; shift: Shift; g: Geometry };

function searchDrag(area: number, previous: Shift | null, renderShift: Render, score: (r: { piece: Piece }) => number): ReturnType<Render> {
  const all: Shift[] = [previous ?? [0, 0], [0, 0], [2, 2], [2, 0]];
  const shifts: Shift[] = [];
  for (const s of all) if (!shifts.some((t) => t[0] === s[0] && t[1] === s[1])) shifts.push(s);
  const limit = area > 40_000 ? 1 : area > 12_000 ? 2 : 4;
  const margin = previous === null ? 0 : dragHysteresis;
  const first = renderShift(shifts[0]);
  if (limit === 1) return first;
  const firstScore = score(first);
  let best = first;
  let bestScore = firstScore;
  for (const s of shifts.slice(1, limit)) {
    const r = renderShift(s);
    const sc = score(r);
    if (sc < bestScore) {
      best = r;
      bestScore = sc;
    }
  }
  return bestScore < firstScore - margin ? best : first;
}

function searchFull(area: number, renderShift: Render, score: (r: { piece: Piece }) => number): ReturnType<Render> {
  const zero = renderShift([0, 0]);
  const zeroScore = score(zero);
  if (zeroScore === 0) return zero;
  const axis = area > 40_000 ? [0, 2] : [0, 1, -1, 2];
  const scored: { r: ReturnType<Render>; score: number; order: number }[] = [];
  for (const sy of axis)
    for (const sx of axis) {
      const r = sx === 0 && sy === 0 ? zero : renderShift([sx, sy]);
      scored.push({ r, score: sx === 0 && sy === 0 ? zeroScore : score(r), order: shiftOrder([sx, sy]) });
    }
  scored.sort((x, y) => x.score - y.score || x.order - y.order);
  const top = scored[0];
  const sameAbs = (s: Shift): boolean => Math.abs(s[0]) === Math.abs(top.r.shift[0]) && Math.abs(s[1]) === Math.abs(top.r.shift[1]);
  let best = top.r;
  let bestPix = mirroredBack(top.r);
  for (const c of scored.slice(1)) {
    if (c.score !== top.score || !sameAbs(c.r.shift)) continue;
    if (c.r.piece.w !== best.piece.w || c.r.piece.h !== best.piece.h) continue;
    const m = mirroredBack(c.r);
    if (lexLess(m, bestPix)) {
      best = c.r;
      bestPix = m;
    }
  }
  return best;
}
