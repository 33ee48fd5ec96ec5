// Threshold lookups of the ordered maps on the fill grid's format pixels: a number in 0-1 a
// position. Every table is built once and shared; the blue-noise thresholds on their first use.
// All tables have power-of-two sides, so a bitwise and is the non-negative modulo of a whole
// position (negative ones included).

import { blueNoiseOrderSquare, blueNoiseOrderWide, wideOrder8 } from './threshold_orders';
import { thresholdMapList, type MapChoice, type MapId } from './vocabulary';

// Which Bayer family the maps use on wide pixels.
export type WideVariant = 'classic' | 'diagonal' | 'rows';

// What a lookup needs of the fill grid.
export interface MapGrid {
  readonly wide: boolean;
  readonly variant: WideVariant;
}

export type ThresholdLookup = (fx: number, fy: number) => number;

interface Table {
  readonly w: number;
  readonly h: number;
  readonly values: Float32Array;
}

// Order numbers (rows top to bottom) to thresholds (order + 0.5) / levels.
function orderTable(w: number, h: number, order: readonly number[], levels: number): Table {
  const values = new Float32Array(order.length);
  for (let i = 0; i < order.length; i++) values[i] = (order[i] + 0.5) / levels;
  return { w, h, values };
}

function tableLookup(t: Table): ThresholdLookup {
  const wm = t.w - 1;
  const hm = t.h - 1;
  const w = t.w;
  const values = t.values;
  return (fx, fy) => values[(fy & hm) * w + (fx & wm)];
}

// The Bayer index matrix of side n, doubled up from the single cell 0.
function bayerOrder(n: number): number[] {
  const base = [
    [0, 2],
    [3, 1],
  ];
  let m = [[0]];
  for (let s = 1; s < n; s *= 2) {
    const prev = m;
    m = Array.from({ length: 2 * s }, (_, o) =>
      Array.from({ length: 2 * s }, (_, r) => 4 * prev[o % s][r % s] + base[Math.floor(o / s)][Math.floor(r / s)]),
    );
  }
  return m.flat();
}

function bayerTable(n: number): Table {
  return orderTable(n, n, bayerOrder(n), n * n);
}

// Bits of v reversed over log2(side) bits.
function reverseBits(v: number, side: number): number {
  let out = 0;
  for (let bit = 1; bit < side; bit *= 2) out = out * 2 + (v & bit ? 1 : 0);
  return out;
}

// The "rows" family: whole rows complete one after another.
function bitReversalTable(w: number, h: number): Table {
  const order = Array.from({ length: w * h }, (_, i) => w * reverseBits(Math.floor(i / w), h) + reverseBits(i % w, w));
  return orderTable(w, h, order, w * h);
}

// 4 × 4 line maps from R = [0, 2, 1, 3]: order(e = row, a = column).
function lineTable(order: (e: number, a: number) => number): Table {
  return orderTable(4, 4, Array.from({ length: 16 }, (_, i) => order(Math.floor(i / 4), i % 4)), 16);
}
const lineRank = [0, 2, 1, 3];

const cluster4Order = [12, 5, 6, 13, 4, 0, 1, 7, 11, 3, 2, 8, 15, 10, 9, 14];
const cluster8Order = [
  24, 10, 12, 26, 35, 47, 49, 37, 8, 0, 2, 14, 45, 59, 61, 51, 22, 6, 4, 16, 43, 57, 63, 53,
  30, 20, 18, 28, 33, 41, 55, 39, 34, 46, 48, 36, 25, 11, 13, 27, 44, 58, 60, 50, 9, 1, 3, 15,
  42, 56, 62, 52, 23, 7, 5, 17, 32, 40, 54, 38, 31, 21, 19, 29,
];
const diagonal4Order = [0, 2, 1, 3, 2, 0, 3, 1, 1, 3, 0, 2, 3, 1, 2, 0];
const diagonal16Order = [0, 8, 6, 12, 10, 2, 14, 4, 7, 13, 1, 9, 15, 5, 11, 3];

// The position hash of the white-noise map, in 32-bit wrapping arithmetic.
export function noiseThreshold(fx: number, fy: number): number {
  let h = Math.imul(fx, 668265261) ^ Math.imul(fy, 374761393);
  h = Math.imul(h ^ (h >>> 15), 2246822507);
  h = Math.imul(h ^ (h >>> 13), 3266489909);
  return (((h ^ (h >>> 16)) >>> 0) + 0.5) / 4294967297;
}

const bayer = { 2: bayerTable(2), 4: bayerTable(4), 8: bayerTable(8) };
const squareTables: Record<Exclude<MapId, 'blue' | 'noise'>, Table> = {
  bayer2: bayer[2],
  bayer4: bayer[4],
  bayer8: bayer[8],
  checker: orderTable(2, 2, [0, 1, 1, 0], 2),
  cluster4: orderTable(4, 4, cluster4Order, 16),
  cluster8: orderTable(8, 8, cluster8Order, 64),
  hlines: lineTable((e, a) => lineRank[e] * 4 + lineRank[a]),
  vlines: lineTable((e, a) => lineRank[a] * 4 + lineRank[e]),
  diag: lineTable((e, a) => lineRank[(a + e) % 4] * 4 + lineRank[e]),
};

type BayerId = 'bayer2' | 'bayer4' | 'bayer8';
const wideFamilies: Record<WideVariant, Record<BayerId, Table>> = {
  classic: { bayer2: bayer[2], bayer4: bayer[4], bayer8: bayer[8] },
  rows: { bayer2: bitReversalTable(1, 4), bayer4: bitReversalTable(4, 4), bayer8: bitReversalTable(8, 8) },
  diagonal: {
    bayer2: orderTable(4, 4, diagonal4Order, 4),
    bayer4: orderTable(4, 4, diagonal16Order, 16),
    bayer8: orderTable(8, 8, wideOrder8, 64),
  },
};

let blueSquare: Table | null = null;
let blueWide: Table | null = null;
function blueTable(wide: boolean): Table {
  if (wide) return (blueWide ??= orderTable(64, 64, blueNoiseOrderWide, 4096));
  return (blueSquare ??= orderTable(64, 64, blueNoiseOrderSquare, 4096));
}

const levelsOf = new Map<string, number>(thresholdMapList.map((m) => [m.id, m.levels]));

function isMapId(id: string): id is MapId {
  return levelsOf.has(id);
}

// A known map id, else bayer4.
export function mapIdOf(id: string): MapId {
  return isMapId(id) ? id : 'bayer4';
}

export function isMapChoice(id: unknown): id is MapChoice {
  return id === 'none' || (typeof id === 'string' && isMapId(id));
}

function buildLookup(id: MapId, grid: MapGrid): ThresholdLookup {
  if (id === 'noise') return noiseThreshold;
  if (id === 'blue') return tableLookup(blueTable(grid.wide));
  if (grid.wide && (id === 'bayer2' || id === 'bayer4' || id === 'bayer8'))
    return tableLookup(wideFamilies[grid.variant][id]);
  return tableLookup(squareTables[id]);
}

const half: ThresholdLookup = () => 0.5;
// Per map, per table family ("square" or the wide variant); looked up without building a key.
const lookups = new Map<MapId, Map<string, ThresholdLookup>>();

// The lookup of a map on a grid, made once per map and table family: "none" is the constant
// 0.5, an unknown id reads as bayer4.
export function thresholdLookup(id: string, grid: MapGrid): ThresholdLookup {
  if (id === 'none') return half;
  const map = mapIdOf(id);
  const family = grid.wide ? grid.variant : 'square';
  let perMap = lookups.get(map);
  if (perMap === undefined) {
    perMap = new Map();
    lookups.set(map, perMap);
  }
  let lookup = perMap.get(family);
  if (lookup === undefined) {
    lookup = buildLookup(map, grid);
    perMap.set(family, lookup);
  }
  return lookup;
}

export function threshold(id: string, fx: number, fy: number, grid: MapGrid): number {
  return thresholdLookup(id, grid)(fx, fy);
}

// The map's level count; "none" and unknown ids count as bayer4's 16.
export function levels(id: string): number {
  return levelsOf.get(id) ?? 16;
}

// A mix level kept on the map's steps: clamped to 0-1, then the nearest multiple of 1 / levels.
export function snapLevel(id: string, v: number): number {
  const n = levels(id);
  const clamped = Number.isNaN(v) ? 0.5 : Math.min(1, Math.max(0, v));
  return Math.round(clamped * n) / n;
}
