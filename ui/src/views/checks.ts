// The pixel artist's checks of a picture, without the page: each colour's lightness and the two
// brightness palettes, stray pixels and 2-pixel specks with the colour that fixes them, jaggies
// (uneven steps of staircases), where the Checks card goes and what its counts say. Everything
// reads the picture's shown colour indexes (w × h) and the palette's lightness.

import { linearToSrgb, srgbToLinear } from '../colour/lab';
import { formatCount } from '../store/counts';
import type { ViewGeometry } from './geometry';
import type { RulerLayout } from './rulers';

export type LumaMode = 'lstar' | 'levels';

const edge = 6 / 29;
const edgeCubed = edge * edge * edge;
const toeSlope = 3 * edge * edge;

// CIELAB L* of an sRGB colour (0-255 a channel).
export function lightness(rgb: readonly number[]): number {
  const y = 0.2126 * srgbToLinear(rgb[0] ?? 0) + 0.7152 * srgbToLinear(rgb[1] ?? 0) + 0.0722 * srgbToLinear(rgb[2] ?? 0);
  const f = y > edgeCubed ? Math.cbrt(y) : y / toeSlope + 4 / 29;
  return 116 * f - 16;
}

// The grey (one value for all three channels, 0-255) of a lightness.
export function greyOf(l: number): number {
  const t = (l + 16) / 116;
  const y = t > edge ? t * t * t : toeSlope * (t - 4 / 29);
  return Math.min(255, Math.max(0, Math.round(linearToSrgb(y))));
}

// The VIC-II's nine luma groups of colour numbers, darkest first.
export const lumaGroups: readonly (readonly number[])[] = [[0], [6, 9], [2, 11], [4, 8], [12, 14], [5, 10], [3, 15], [7, 13], [1]];

// The greys a brightness view shows for each palette colour.
export function lumaGreys(mode: LumaMode, palette: readonly (readonly number[])[]): number[] {
  const ls = palette.map(lightness);
  if (mode === 'lstar') return ls.map(greyOf);
  const out = ls.map(greyOf);
  for (const group of lumaGroups) {
    const members = group.filter((c) => c < palette.length);
    if (members.length === 0) continue;
    const mean = members.reduce((sum, c) => sum + ls[c], 0) / members.length;
    for (const c of members) out[c] = greyOf(mean);
  }
  return out;
}

export function lumaPalette(mode: LumaMode, palette: readonly (readonly number[])[]): number[][] {
  return lumaGreys(mode, palette).map((g) => [g, g, g]);
}

// ---- strays and specks

export interface StrayResult {
  strays: number[];
  specks: [number, number][];
}

// The picture as the checks read it: shown colour indexes and each colour's lightness.
export interface CheckPicture {
  indexes: Uint8Array;
  w: number;
  h: number;
  // L* by colour number.
  lstar: readonly number[];
}

const noNeighbour = -1;

// For each pixel, how many of its 8 neighbours have its colour, and the last such in row order.
function likeNeighbours(p: CheckPicture): { count: Uint8Array; last: Int32Array } {
  const { indexes, w, h } = p;
  const count = new Uint8Array(w * h);
  const last = new Int32Array(w * h).fill(noNeighbour);
  for (let y = 0; y < h; y++) {
    const y0 = y > 0 ? y - 1 : 0;
    const y1 = y < h - 1 ? y + 1 : h - 1;
    for (let x = 0; x < w; x++) {
      const i = y * w + x;
      const c = indexes[i];
      const x0 = x > 0 ? x - 1 : 0;
      const x1 = x < w - 1 ? x + 1 : w - 1;
      let n = 0;
      let at = noNeighbour;
      for (let yy = y0; yy <= y1; yy++)
        for (let xx = x0; xx <= x1; xx++) {
          const j = yy * w + xx;
          if (j !== i && indexes[j] === c) {
            n++;
            at = j;
          }
        }
      count[i] = n;
      last[i] = at;
    }
  }
  return { count, last };
}

interface Group {
  pixels: number[];
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  colour: number;
}

// The distinct pixels around the group (their 8-neighbourhoods, in the picture, not the group's).
function around(p: CheckPicture, g: Group, visit: (j: number) => void): void {
  const { w, h } = p;
  for (let y = Math.max(0, g.y0 - 1); y <= Math.min(h - 1, g.y1 + 1); y++)
    for (let x = Math.max(0, g.x0 - 1); x <= Math.min(w - 1, g.x1 + 1); x++) {
      const j = y * w + x;
      if (g.pixels.includes(j)) continue;
      // Within the box widened by one every pixel touches the group but the corners of a pair's
      // far side, which touch only when the pair is straight.
      if (g.pixels.some((q) => Math.abs((q % w) - x) <= 1 && Math.abs(Math.floor(q / w) - y) <= 1)) visit(j);
    }
}

const majorityCounts = new Int32Array(256);

function hasMajority(p: CheckPicture, g: Group): boolean {
  let total = 0;
  const seen: number[] = [];
  around(p, g, (j) => {
    const c = p.indexes[j];
    if (majorityCounts[c] === 0) seen.push(c);
    majorityCounts[c]++;
    total++;
  });
  let best = 0;
  for (const c of seen) {
    best = Math.max(best, majorityCounts[c]);
    majorityCounts[c] = 0;
  }
  return best * 2 > total;
}

// Isolated pixels counted over rectangles: a summed-area table, (w + 1) × (h + 1).
function isolatedSums(isolated: Uint8Array, w: number, h: number): Int32Array {
  const sums = new Int32Array((w + 1) * (h + 1));
  for (let y = 0; y < h; y++) {
    let row = 0;
    for (let x = 0; x < w; x++) {
      row += isolated[y * w + x];
      sums[(y + 1) * (w + 1) + x + 1] = sums[y * (w + 1) + x + 1] + row;
    }
  }
  return sums;
}

interface Isolated {
  flags: Uint8Array;
  sums: Int32Array;
}

// Isolated pixels within d of the box (Chebyshev distance), the group's own left out.
function isolatedNear(p: CheckPicture, g: Group, iso: Isolated, d: number): number {
  const W = p.w + 1;
  const x0 = Math.max(0, g.x0 - d);
  const y0 = Math.max(0, g.y0 - d);
  const x1 = Math.min(p.w, g.x1 + d + 1);
  const y1 = Math.min(p.h, g.y1 + d + 1);
  const s = iso.sums;
  let n = s[y1 * W + x1] - s[y0 * W + x1] - s[y1 * W + x0] + s[y0 * W + x0];
  for (const q of g.pixels) n -= iso.flags[q];
  return n;
}

// Grain in crowds: few other isolated pixels near the box.
function calm(p: CheckPicture, g: Group, iso: Isolated): boolean {
  if (isolatedNear(p, g, iso, 2) > 1 || isolatedNear(p, g, iso, 6) >= 4) return false;
  const { w, h, indexes } = p;
  let same = 0;
  for (let y = Math.max(0, g.y0 - 4); y <= Math.min(h - 1, g.y1 + 4); y++)
    for (let x = Math.max(0, g.x0 - 4); x <= Math.min(w - 1, g.x1 + 4); x++) {
      const j = y * w + x;
      if (iso.flags[j] && indexes[j] === g.colour && !g.pixels.includes(j)) same++;
    }
  return same <= 1;
}

const patternOffsets: readonly [number, number][] = [
  [4, 0],
  [0, 4],
  [4, 4],
  [4, -4],
];

// Part of a regular pattern: its colour again 2 pixels beyond the box on both sides, or at an
// offset and its opposite.
function inPattern(p: CheckPicture, g: Group): boolean {
  const { w, h, indexes } = p;
  const c = g.colour;
  const column = (x: number) => {
    if (x < 0 || x >= w) return true;
    for (let y = Math.max(0, g.y0 - 1); y <= Math.min(h - 1, g.y1 + 1); y++) if (indexes[y * w + x] === c) return true;
    return false;
  };
  const row = (y: number) => {
    if (y < 0 || y >= h) return true;
    for (let x = Math.max(0, g.x0 - 1); x <= Math.min(w - 1, g.x1 + 1); x++) if (indexes[y * w + x] === c) return true;
    return false;
  };
  if (column(g.x0 - 2) && column(g.x1 + 2)) return true;
  if (row(g.y0 - 2) && row(g.y1 + 2)) return true;
  // 1: has the colour, 0: hasn't, -1: outside the picture.
  const at = (x: number, y: number) => (x < 0 || y < 0 || x >= w || y >= h ? -1 : indexes[y * w + x] === c ? 1 : 0);
  for (const [dx, dy] of patternOffsets) {
    const a = at(g.x0 + dx, g.y0 + dy);
    const b = at(g.x0 - dx, g.y0 - dy);
    if ((a === 1 && b === 1) || (a === 1 && b === -1) || (a === -1 && b === 1)) return true;
  }
  return false;
}

// Anti-aliasing and shading steps: neighbours both darker and lighter by 4 L*.
function inBetween(p: CheckPicture, g: Group): boolean {
  const l = p.lstar[g.colour] ?? 0;
  let dark = Infinity;
  let light = -Infinity;
  around(p, g, (j) => {
    const c = p.indexes[j];
    if (c === g.colour) return;
    const lj = p.lstar[c] ?? 0;
    dark = Math.min(dark, lj);
    light = Math.max(light, lj);
  });
  return dark <= l - 4 && light >= l + 4;
}

function groupOf(p: CheckPicture, pixels: number[]): Group {
  const [x0, y0, x1, y1] = boxOf(pixels, p.w);
  return { pixels, x0, y0, x1, y1, colour: p.indexes[pixels[0]] };
}

// Stray pixels and (with `specks`) 2-pixel specks, only inside the mask when there is one.
export function findStrays(p: CheckPicture, specks: boolean, mask: Uint8Array | null = null): StrayResult {
  const { w, h } = p;
  const n = w * h;
  const out: StrayResult = { strays: [], specks: [] };
  if (!(w > 0 && h > 0) || p.indexes.length < n) return out;
  const inMask = mask && mask.length === n ? mask : null;
  const { count, last } = likeNeighbours(p);
  const flags = new Uint8Array(n);
  for (let i = 0; i < n; i++) if (count[i] === 0) flags[i] = 1;
  const iso: Isolated = { flags, sums: isolatedSums(flags, w, h) };
  const judge = (pixels: number[]) => {
    const g = groupOf(p, pixels);
    return calm(p, g, iso) && hasMajority(p, g) && !inPattern(p, g) && !inBetween(p, g);
  };
  for (let i = 0; i < n; i++) {
    if (inMask && !inMask[i]) continue;
    if (count[i] === 0) {
      if (judge([i])) out.strays.push(i);
    } else if (specks && count[i] === 1) {
      const q = last[i];
      if (q > i && count[q] === 1 && (!inMask || inMask[q]) && judge([i, q])) out.specks.push([i, q]);
    }
  }
  return out;
}

// The colour that fixes one pixel: the colour most of its neighbours have (not its own, not the
// partner's pixel); ties go to more side neighbours, then the lightness nearest its own, then the
// lower number. Its own colour when no neighbour has another.
export function fixColour(p: CheckPicture, i: number, partner = -1): number {
  const { w, h, indexes, lstar } = p;
  const x = i % w;
  const y = Math.floor(i / w);
  const own = indexes[i];
  const all = new Map<number, number>();
  const sides = new Map<number, number>();
  for (let dy = -1; dy <= 1; dy++)
    for (let dx = -1; dx <= 1; dx++) {
      if (dx === 0 && dy === 0) continue;
      const xx = x + dx;
      const yy = y + dy;
      if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
      const j = yy * w + xx;
      if (j === partner) continue;
      const c = indexes[j];
      if (c === own) continue;
      all.set(c, (all.get(c) ?? 0) + 1);
      if (dx === 0 || dy === 0) sides.set(c, (sides.get(c) ?? 0) + 1);
    }
  const lo = lstar[own] ?? 0;
  let best = own;
  let key: [number, number, number, number] | null = null;
  for (const [c, k] of all) {
    const mine: [number, number, number, number] = [k, sides.get(c) ?? 0, -Math.abs((lstar[c] ?? 0) - lo), -c];
    if (!key || better(mine, key)) {
      key = mine;
      best = c;
    }
  }
  return best;
}

function better(a: readonly number[], b: readonly number[]): boolean {
  for (let j = 0; j < a.length; j++) if (a[j] !== b[j]) return a[j] > b[j];
  return false;
}

// ---- jaggies

const plainShare = 0.85;
const solidAbove = 1;
const solidBelow = 2;

// The segments of one pass, a column each: boundary (rows g-1 and g), columns a-b, the colours
// above and below, solid sides, and whether the area is plain (1), not (0) or not judged yet (-1).
// Kept from call to call: a dithered picture has about one segment a pixel.
interface Segments {
  g: Int32Array;
  a: Int32Array;
  b: Int32Array;
  up: Uint8Array;
  down: Uint8Array;
  solid: Uint8Array;
  plain: Int8Array;
  startAt: Int32Array;
  endAt: Int32Array;
}

let segmentScratch: Segments | null = null;

function segmentPlanes(n: number): Segments {
  if (!segmentScratch || segmentScratch.g.length < n)
    segmentScratch = {
      g: new Int32Array(n),
      a: new Int32Array(n),
      b: new Int32Array(n),
      up: new Uint8Array(n),
      down: new Uint8Array(n),
      solid: new Uint8Array(n),
      plain: new Int8Array(n),
      startAt: new Int32Array(n),
      endAt: new Int32Array(n),
    };
  return segmentScratch;
}

const areaCounts = new Int32Array(256);
const leftColours = new Uint8Array(256);

// Whether the area around a segment is a clean edge or line: two colours, or three where no column
// of the window goes back to a colour it had left.
function plainArea(ix: Uint8Array, w: number, h: number, g: number, a: number, b: number, up: number, down: number): boolean {
  const y0 = Math.max(0, g - 3);
  const y1 = Math.min(h - 1, g + 2);
  const x0 = Math.max(0, a - 2);
  const x1 = Math.min(w - 1, b + 2);
  let total = 0;
  for (let y = y0; y <= y1; y++)
    for (let x = x0; x <= x1; x++) {
      areaCounts[ix[y * w + x]]++;
      total++;
    }
  const two = areaCounts[up] + areaCounts[down];
  let third = -1;
  let thirdCount = 0;
  for (let y = y0; y <= y1; y++)
    for (let x = x0; x <= x1; x++) {
      const c = ix[y * w + x];
      const k = areaCounts[c];
      if (k > 0 && c !== up && c !== down && (k > thirdCount || (k === thirdCount && c < third))) {
        third = c;
        thirdCount = k;
      }
    }
  for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) areaCounts[ix[y * w + x]] = 0;
  if (two >= plainShare * total) return true;
  if (third < 0 || two + thirdCount < plainShare * total) return false;
  for (let x = x0; x <= x1; x++) {
    let current = ix[y0 * w + x];
    let back = false;
    for (let y = y0 + 1; y <= y1 && !back; y++) {
      const c = ix[y * w + x];
      if (c === current) continue;
      if (leftColours[c]) back = true;
      leftColours[current] = 1;
      current = c;
    }
    for (let y = y0; y <= y1; y++) leftColours[ix[y * w + x]] = 0;
    if (back) return false;
  }
  return true;
}

// The jaggies of one pass over rows, each a list of pixel indexes of the pass's picture.
function jaggiesInRows(ix: Uint8Array, w: number, h: number): number[][] {
  const S = segmentPlanes(w * h);
  S.startAt.fill(0, 0, w * h);
  S.endAt.fill(0, 0, w * h);
  let n = 0;
  for (let g = 1; g < h; g++) {
    const above = (g - 1) * w;
    const below = g * w;
    let x = 0;
    while (x < w) {
      const up = ix[above + x];
      const down = ix[below + x];
      if (up === down) {
        x++;
        continue;
      }
      const a = x;
      while (x + 1 < w && ix[above + x + 1] === up && ix[below + x + 1] === down) x++;
      const b = x;
      x++;
      let solid = solidAbove | solidBelow;
      for (let c = a; c <= b; c++) {
        if (g >= 2 && ix[(g - 2) * w + c] !== up) solid &= ~solidAbove;
        if (g + 1 < h && ix[(g + 1) * w + c] !== down) solid &= ~solidBelow;
      }
      S.g[n] = g;
      S.a[n] = a;
      S.b[n] = b;
      S.up[n] = up;
      S.down[n] = down;
      S.solid[n] = solid;
      S.plain[n] = -1;
      n++;
      S.startAt[g * w + a] = n;
      S.endAt[g * w + b] = n;
    }
  }
  const sameKey = (s: number, t: number) => S.up[s] === S.up[t] && S.down[s] === S.down[t];
  // The segment continuing s on the boundary dg lower, or -1.
  const next = (s: number, dg: number): number => {
    const g = S.g[s] + dg;
    if (g < 1 || g >= h || S.b[s] + 1 >= w) return -1;
    const t = S.startAt[g * w + S.b[s] + 1] - 1;
    return t >= 0 && sameKey(s, t) ? t : -1;
  };
  const hasPrevious = (s: number, dg: number): boolean => {
    const g = S.g[s] - dg;
    if (g < 1 || g >= h || S.a[s] < 1) return false;
    const t = S.endAt[g * w + S.a[s] - 1] - 1;
    return t >= 0 && sameKey(s, t);
  };
  const judged = (s: number): boolean => {
    if (!(S.solid[s] & (solidAbove | solidBelow))) return false;
    if (S.plain[s] < 0) S.plain[s] = plainArea(ix, w, h, S.g[s], S.a[s], S.b[s], S.up[s], S.down[s]) ? 1 : 0;
    return S.plain[s] === 1;
  };
  const found: number[][] = [];
  const chain: number[] = [];
  for (const dg of [1, -1]) {
    for (let start = 0; start < n; start++) {
      if (hasPrevious(start, dg)) continue;
      chain.length = 0;
      for (let s = start; s >= 0; s = next(s, dg)) chain.push(s);
      if (chain.length >= 3) judgeChain(S, chain, judged, w, found);
    }
  }
  return found;
}

// The jaggies of one staircase: inner runs of one or two steps out of line with the runs beside them.
function judgeChain(S: Segments, chain: readonly number[], judged: (s: number) => boolean, w: number, found: number[][]): void {
  const len = (i: number) => S.b[chain[i]] - S.a[chain[i]] + 1;
  // Runs of equal step lengths: first and last step of each.
  const runs: [number, number][] = [];
  for (let i = 0; i < chain.length; i++) {
    const r = runs[runs.length - 1];
    if (r && len(r[0]) === len(i)) r[1] = i;
    else runs.push([i, i]);
  }
  if (runs.length < 3) return;
  const steps = (r: [number, number]) => r[1] - r[0] + 1;
  let lastJaggy = -2;
  for (let j = 1; j < runs.length - 1; j++) {
    const run = runs[j];
    if (steps(run) > 2) continue;
    const prev = runs[j - 1];
    const nxt = runs[j + 1];
    const l = len(run[0]);
    const lp = len(prev[0]);
    const ln = len(nxt[0]);
    let out = false;
    if (l < lp && l < ln) {
      const longer = Math.max(lp, ln);
      out = longer - l >= Math.max(2, longer / 4);
    } else if (l > lp && l > ln) {
      const shorter = Math.min(lp, ln);
      const singleEnd = (j === 1 && steps(prev) === 1) || (j === runs.length - 2 && steps(nxt) === 1);
      out = l - shorter >= Math.max(2, l / 4) && !singleEnd;
    }
    if (!out) continue;
    let clean = true;
    for (let i = prev[1]; i <= nxt[0] && clean; i++) clean = judged(chain[i]);
    if (!clean) continue;
    const pixels: number[] = [];
    for (let i = run[0]; i <= run[1]; i++) {
      const s = chain[i];
      const row = S.solid[s] & solidAbove ? S.g[s] : S.g[s] - 1;
      for (let x = S.a[s]; x <= S.b[s]; x++) pixels.push(row * w + x);
    }
    if (lastJaggy === j - 1) found[found.length - 1].push(...pixels);
    else found.push(pixels);
    lastJaggy = j;
  }
}

// The jaggies of a picture, in rows and in columns, each a list of pixel indexes; jaggies within 2
// pixels of an earlier one join it.
export function findJaggies(indexes: Uint8Array, w: number, h: number): number[][] {
  if (!(w > 0 && h > 0) || indexes.length < w * h) return [];
  const rows = jaggiesInRows(indexes, w, h);
  const t = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) t[x * h + y] = indexes[y * w + x];
  const columns = jaggiesInRows(t, h, w).map((list) => list.map((q) => (q % h) * w + Math.floor(q / h)));
  const owner = new Int32Array(w * h).fill(-1);
  const out: number[][] = [];
  for (const pixels of [...rows, ...columns]) {
    let join = -1;
    for (const q of pixels) {
      const x = q % w;
      const y = Math.floor(q / w);
      for (let yy = Math.max(0, y - 2); yy <= Math.min(h - 1, y + 2); yy++)
        for (let xx = Math.max(0, x - 2); xx <= Math.min(w - 1, x + 2); xx++) {
          const o = owner[yy * w + xx];
          if (o >= 0 && (join < 0 || o < join)) join = o;
        }
    }
    const id = join >= 0 ? join : out.length;
    if (join < 0) out.push([]);
    const into = out[id];
    for (const q of pixels)
      if (owner[q] !== id) {
        owner[q] = id;
        into.push(q);
      }
  }
  return out;
}

// ---- marks, texts and the card

// A mark's rectangle around picture pixels x0..x1, y0..y1 (CSS pixels, on the half pixel).
export function markRect(g: ViewGeometry, box: [number, number, number, number], pad: number): [number, number, number, number] {
  const [x0, y0, x1, y1] = box;
  const left = Math.round(g.ox + x0 * g.sw) - pad + 0.5;
  const top = Math.round(g.oy + y0 * g.sh) - pad + 0.5;
  const right = Math.round(g.ox + (x1 + 1) * g.sw) + pad - 1;
  const bottom = Math.round(g.oy + (y1 + 1) * g.sh) + pad - 1;
  return [left, top, right - left, bottom - top];
}

export function strayPad(g: ViewGeometry): number {
  return Math.max(1, Math.round(3 - Math.min(g.sw, g.sh) / 3));
}

export function jaggyPad(g: ViewGeometry): number {
  return Math.max(1, Math.round(2 - Math.min(g.sw, g.sh) / 4));
}

export function boxOf(pixels: readonly number[], w: number): [number, number, number, number] {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const q of pixels) {
    const x = q % w;
    const y = Math.floor(q / w);
    x0 = Math.min(x0, x);
    x1 = Math.max(x1, x);
    y0 = Math.min(y0, y);
    y1 = Math.max(y1, y);
  }
  return [x0, y0, x1, y1];
}

// The hit margin of fix by click in picture pixels: a pixel under 3 CSS pixels is hit within 3.
export function hitMargin(g: ViewGeometry): [number, number] {
  return [Math.max(0, (3 - g.sw) / 2) / g.sw, Math.max(0, (3 - g.sh) / 2) / g.sh];
}

// The group under the pointer (fractional picture position): the one with the pixel centre
// nearest it, strays before specks on equal distance; null when the pointer hits none.
export function groupAt(r: StrayResult, w: number, fx: number, fy: number, margin: [number, number]): number[] | null {
  let best: number[] | null = null;
  let bestD = Infinity;
  const consider = (group: number[]) => {
    for (const q of group) {
      const x = q % w;
      const y = Math.floor(q / w);
      if (fx < x - margin[0] || fx > x + 1 + margin[0] || fy < y - margin[1] || fy > y + 1 + margin[1]) continue;
      const d = (fx - x - 0.5) ** 2 + (fy - y - 0.5) ** 2;
      if (d < bestD) {
        bestD = d;
        best = group;
      }
    }
  };
  for (const s of r.strays) consider([s]);
  for (const pair of r.specks) consider(pair);
  return best;
}

const plural = (n: number, one: string, many: string) => `${formatCount(n)} ${n === 1 ? one : many}`;

// "{n} stray pixels" or, with specks, "{n} strays and specks".
export function strayCount(n: number, specks: boolean): string {
  return specks ? plural(n, 'stray or speck', 'strays and specks') : plural(n, 'stray pixel', 'stray pixels');
}

export function countWord(n: number, one: string): string {
  return plural(n, one, `${one}s`);
}

export function jaggyCount(n: number): string {
  return plural(n, 'jaggy', 'jaggies');
}

// Where the card goes: (10, 10), or with the format guides on, out of the rulers' way.
export function cardPlace(layout: RulerLayout | null, guides: boolean, size: [number, number], card: [number, number]): [number, number] {
  if (!guides || !layout) return [10, 10];
  const g = layout.input.g;
  const { top, left } = layout;
  if (!top.pinned && g.oy - 26 >= card[1] + 10) return [10, 10];
  const screenLeft = g.ox - layout.input.band * g.sw;
  if (!left.pinned && screenLeft - (left.x1 - left.x0) - 8 >= card[0] + 10) return [10, top.pinned ? top.y1 + 8 : 10];
  const x = (left.pinned ? left.x1 - left.x0 : Math.max(0, screenLeft)) + 8;
  const y = (top.pinned ? top.y1 : Math.max(0, g.oy)) + 8;
  return [Math.min(x, Math.max(10, size[0] - card[0] - 10)), Math.min(y, Math.max(10, size[1] - card[1] - 10))];
}

// Whether more than a third of the card's visible area covers the picture.
export function coversPicture(place: [number, number], card: [number, number], size: [number, number], g: ViewGeometry): boolean {
  const overlap = (a0: number, a1: number, b0: number, b1: number) => Math.max(0, Math.min(a1, b1) - Math.max(a0, b0));
  const vw = overlap(place[0], place[0] + card[0], 0, size[0]);
  const vh = overlap(place[1], place[1] + card[1], 0, size[1]);
  const visible = vw * vh;
  if (visible <= 0) return false;
  const px0 = Math.max(g.ox, 0);
  const py0 = Math.max(g.oy, 0);
  const px1 = Math.min(g.ox + g.W, size[0]);
  const py1 = Math.min(g.oy + g.H, size[1]);
  const covered = overlap(place[0], place[0] + card[0], px0, px1) * overlap(place[1], place[1] + card[1], py0, py1);
  return covered * 3 > visible;
}

// The trace's "under" mask as RGBA (only alpha counts): opaque where the picture shows the
// conversion, clear where it shows a hand edit; the floating piece's and a pending stroke's
// pixels written over it (255 opaque, a colour clear).
export function underMask(layer: Uint8Array, n: number, overs: readonly (ReadonlyMap<number, number> | null)[], into?: Uint8ClampedArray<ArrayBuffer>): Uint8ClampedArray<ArrayBuffer> {
  const out = into && into.length === n * 4 ? into : new Uint8ClampedArray(n * 4);
  const words = new Uint32Array(out.buffer, out.byteOffset, n);
  // Opaque black or clear, whatever the byte order.
  out[0] = 0;
  out[1] = 0;
  out[2] = 0;
  out[3] = 255;
  const opaque = words[0];
  for (let i = 0; i < n; i++) words[i] = layer[i] === 255 ? opaque : 0;
  for (const over of overs) if (over) for (const [p, v] of over) if (p >= 0 && p < n) words[p] = v === 255 ? opaque : 0;
  return out;
}
