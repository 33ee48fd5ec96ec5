// Guards for the modes whose limits a colour count per cell can't express: the FLI-with-sprites
// modes (sprite bands over FLI cells, only sprite 0 in the left strip) and the hires bitmap under
// hires and multicolour sprites. Each judges a whole unit (a block or cell) by its badness, the
// number of colour conflicts in it; the FLI guard also finds a unit's cheapest legal colouring.

import type { BandModel } from './band_model';
import { blocksPerPair } from './band_model';
import type { SpriteCover } from './cell_rule';
import { colourList, hasColour, popcount, type ColourSet } from './colour_set';

// The planes a guard starts from: the converter's colours and the hand edits (255 = none).
export interface GuardPlanes {
  w: number;
  h: number;
  base: Uint8Array;
  layer: Uint8Array;
}

// Each pixel's colour as shown: the hand edit where there is one, else the converter's.
function currentColours({ w, h, base, layer }: GuardPlanes): Uint8Array {
  const n = w * h;
  const cur = new Uint8Array(n);
  for (let i = 0; i < n; i++) cur[i] = (layer[i] !== 255 ? layer[i] : base[i]) & 15;
  return cur;
}

// take and force over units judged by badness, with each unit's badness kept until it changes.
abstract class UnitGuard {
  readonly cur: Uint8Array;
  protected readonly cache: Int32Array;

  constructor(planes: GuardPlanes, units: number) {
    this.cur = currentColours(planes);
    this.cache = new Int32Array(units).fill(-1);
  }

  abstract unitOf(pixel: number): number;
  protected abstract measure(unit: number): number;

  badness(unit: number): number {
    if (unit < 0 || unit >= this.cache.length) return 0;
    const known = this.cache[unit];
    if (known >= 0) return known;
    return (this.cache[unit] = this.measure(unit));
  }

  // Sets the pixel when its unit stays legal (or, when not strict, gets no worse).
  take(pixel: number, colour: number, strict = false): boolean {
    if (pixel < 0 || pixel >= this.cur.length) return true;
    const c = colour & 15;
    if (this.cur[pixel] === c && !strict) return true;
    const unit = this.unitOf(pixel);
    if (unit < 0) return true;
    const before = this.badness(unit);
    const old = this.cur[pixel];
    this.cur[pixel] = c;
    const after = this.measure(unit);
    if (after === 0 || (!strict && after <= before)) {
      this.cache[unit] = after;
      return true;
    }
    this.cur[pixel] = old;
    return false;
  }

  force(pixel: number, colour: number): void {
    if (pixel < 0 || pixel >= this.cur.length) return;
    this.cur[pixel] = colour & 15;
    const unit = this.unitOf(pixel);
    if (unit >= 0) this.cache[unit] = -1;
  }
}

export interface FliBlock {
  pixels: number[];
  // The colours the sprites give this block (none in the right-most column).
  sprites: ColourSet;
}

export interface FliUnit {
  // "s0": the left strip under sprite 0; "hires" and "multi": a cell of the picture.
  kind: 's0' | 'hires' | 'multi';
  pixels: number[];
  blocks: FliBlock[];
  // The blocks of each row pair ("multi"; in the last cell row the fourth pair joins the third).
  pairs: number[][];
  // "s0": the colours the unit may show.
  allowed: ColourSet;
}

export const fliUnitCount = 5200;
const stripUnits = 1200;
const hiresStrip = 24;
const multiStrip = 12;

export type PixelCost = (pixel: number, colour: number) => number;

// The units of the last model and picture size met, kept for the next guard: each stroke makes its
// own guard, and working the units out again costs a stroke more than its painting. The units
// follow from the size and the model's colours alone, so those are the key.
let lastShapes: { key: string; shapes: (FliUnit | null | undefined)[] } | null = null;

function sharedShapes(model: BandModel, w: number, h: number): (FliUnit | null | undefined)[] {
  const key = `${model.hires ? 'h' : 'm'} ${w} ${h} ${model.s0.join(',')} ${model.blk.join(',')}`;
  if (lastShapes?.key !== key) lastShapes = { key, shapes: new Array<FliUnit | null | undefined>(fliUnitCount) };
  return lastShapes.shapes;
}

export class FliSpritesGuard extends UnitGuard {
  readonly model: BandModel;
  private readonly w: number;
  private readonly h: number;
  private readonly shapes: (FliUnit | null | undefined)[];

  constructor(model: BandModel, planes: GuardPlanes) {
    super(planes, fliUnitCount);
    this.model = model;
    this.w = planes.w;
    this.h = planes.h;
    this.shapes = sharedShapes(model, planes.w, planes.h);
  }

  unitOf(pixel: number): number {
    const x = pixel % this.w;
    const y = Math.floor(pixel / this.w);
    if (this.model.hires) {
      if (x < hiresStrip) return Math.floor(y / 2) * 12 + Math.floor(x / 2);
      return stripUnits + Math.min(Math.floor(y / 2), 98) * 40 + Math.floor(x / 8);
    }
    if (x < multiStrip) return Math.floor(y / 2) * 12 + x;
    return stripUnits + Math.floor(y / 8) * 40 + Math.floor(x / 4);
  }

  // Whether the colour can appear at that pixel at all: in the left strip only sprite 0's.
  canShow(pixel: number, colour: number): boolean {
    const x = pixel % this.w;
    if (x >= (this.model.hires ? hiresStrip : multiStrip)) return true;
    return hasColour(this.model.s0[Math.floor(pixel / this.w / 2)], colour);
  }

  unit(n: number): FliUnit | null {
    if (!Number.isInteger(n) || n < 0 || n >= fliUnitCount) return null;
    const known = this.shapes[n];
    if (known !== undefined) return known;
    return (this.shapes[n] = this.shape(n));
  }

  private shape(n: number): FliUnit | null {
    const { w, h, model } = this;
    const rows = (y0: number, y1: number) => Array.from({ length: Math.max(0, Math.min(y1, h) - y0) }, (_, i) => y0 + i);
    const pixelsOf = (x0: number, x1: number, ys: number[]) => ys.flatMap((y) => Array.from({ length: x1 - x0 }, (_, i) => y * w + x0 + i));
    if (n < stripUnits) {
      const pair = Math.floor(n / 12);
      const i = n % 12;
      const [x0, x1] = model.hires ? [2 * i, 2 * i + 2] : [i, i + 1];
      const pixels = pixelsOf(x0, x1, rows(2 * pair, 2 * pair + 2));
      return { kind: 's0', pixels, blocks: [{ pixels, sprites: model.s0[pair] }], pairs: [[0]], allowed: model.s0[pair] };
    }
    const row = Math.floor((n - stripUnits) / 40);
    const column = (n - stripUnits) % 40;
    if (column < 3) return null;
    const blocks: FliBlock[] = [];
    const pairs: number[][] = [];
    const spritesOf = (pair: number, p: number) => (p < blocksPerPair ? model.blk[pair * blocksPerPair + p] : 0);
    if (model.hires) {
      if (row > 98) return null;
      for (const pair of row === 98 ? [98, 99] : [row]) {
        const ys = rows(2 * pair, 2 * pair + 2);
        const group: number[] = [];
        if (column === 39) {
          group.push(blocks.length);
          blocks.push({ pixels: pixelsOf(312, 320, ys), sprites: 0 });
        } else
          for (const half of [0, 1]) {
            const p = 2 * (column - 3) + half;
            group.push(blocks.length);
            blocks.push({ pixels: pixelsOf(24 + 4 * p, 28 + 4 * p, ys), sprites: spritesOf(pair, p) });
          }
        pairs.push(group);
      }
      return { kind: 'hires', pixels: blocks.flatMap((b) => b.pixels), blocks, pairs, allowed: 0 };
    }
    if (row > 24) return null;
    for (let k = 0; k < 4; k++) {
      const pair = 4 * row + k;
      const group: number[] = [];
      for (const half of [0, 1]) {
        const p = 2 * (column - 3) + half;
        group.push(blocks.length);
        blocks.push({ pixels: pixelsOf(12 + 2 * p, 14 + 2 * p, rows(2 * pair, 2 * pair + 2)), sprites: spritesOf(pair, p) });
      }
      // Rows 198-199 go with rows 196-197.
      if (pair === 99) pairs[pairs.length - 1].push(...group);
      else pairs.push(group);
    }
    return { kind: 'multi', pixels: blocks.flatMap((b) => b.pixels), blocks, pairs, allowed: 0 };
  }

  private blockColours(block: FliBlock): ColourSet {
    let m = 0;
    for (const p of block.pixels) m |= 1 << this.cur[p];
    return m;
  }

  protected measure(n: number): number {
    const u = this.unit(n);
    if (!u) return 0;
    if (u.kind === 's0') {
      const s = this.blockColours(u.blocks[0]);
      if (s === 0) return 0;
      return (s & u.allowed) !== 0 ? popcount(s) - 1 : popcount(s);
    }
    const masks = u.blocks.map((b) => this.blockColours(b));
    return u.kind === 'hires' ? hiresCellBadness(masks, u.blocks) : this.multiCellBadness(masks, u);
  }

  // Each row pair has two colours of its own beside the background and the cell's shared colour;
  // a block all in one of its sprite colours is free.
  private multiCellBadness(masks: ColourSet[], u: FliUnit): number {
    const bgBit = 1 << this.model.bg;
    const pairSets = u.pairs.map((group) => {
      let set = 0;
      for (const b of group) {
        const m = masks[b];
        if (popcount(m) === 1 && (m & u.blocks[b].sprites) !== 0) continue;
        set |= m;
      }
      return set & ~bgBit;
    });
    let best = Infinity;
    for (let c = 0; c < 16; c++) {
      if (1 << c === bgBit) continue;
      let sum = 0;
      for (const set of pairSets) sum += Math.max(0, popcount(set & ~(1 << c)) - 2);
      if (sum < best) best = sum;
    }
    return best;
  }

  // The cheapest legal colouring of a unit under the given cost of each pixel and colour.
  solve(n: number, cost: PixelCost): Map<number, number> {
    const out = new Map<number, number>();
    const u = this.unit(n);
    if (!u) return out;
    // The unit's pixels are its blocks' in order: each block is a range of them.
    const costs = costPlane(u.pixels.length * 16);
    const cheapest = u.pixels.map((p, i) => {
      let first = 0;
      for (let c = 0; c < 16; c++) {
        const v = cost(p, c);
        costs[i * 16 + c] = v;
        if (v < costs[i * 16 + first]) first = c;
      }
      return first;
    });
    const { byPixel, ranges } = unitOrder(u);
    // The colours cheapest for some pixel, in the order the picture's rows meet them.
    const candidates: number[] = [];
    for (const i of byPixel) if (!candidates.includes(cheapest[i])) candidates.push(cheapest[i]);
    const colours =
      u.kind === 's0'
        ? solveStrip(u, costs)
        : u.kind === 'hires'
          ? solveHires(u, ranges, candidates, costs)
          : solveMulti(u, ranges, candidates, this.model.bg, costs);
    u.pixels.forEach((p, i) => out.set(p, colours[i]));
    return out;
  }
}

// The cost table of the unit being solved, reused: a recolouring solves a unit for every pixel it
// moves, and a table each time keeps the collector busy.
let costTable = new Float64Array(64 * 16);

function costPlane(size: number): Float64Array {
  if (costTable.length < size) costTable = new Float64Array(size);
  return costTable.subarray(0, size);
}

// A unit's pixels (their places in its list) in picture order, and each block's range of the list:
// worked out once a unit, the solver asks for them every time a pixel of it is recoloured.
const unitOrders = new WeakMap<FliUnit, { byPixel: number[]; ranges: [number, number][] }>();

function unitOrder(u: FliUnit): { byPixel: number[]; ranges: [number, number][] } {
  const known = unitOrders.get(u);
  if (known) return known;
  const byPixel = u.pixels.map((_, i) => i).sort((a, b) => u.pixels[a] - u.pixels[b]);
  const ranges: [number, number][] = [];
  let at = 0;
  for (const b of u.blocks) {
    ranges.push([at, at + b.pixels.length]);
    at += b.pixels.length;
  }
  const order = { byPixel, ranges };
  unitOrders.set(u, order);
  return order;
}

// Each 4 × 2 block holds the cell's colour d and at most one more, the cell's second colour e or
// one of the block's sprite colours; the badness is the fewest conflicts over every d and e
// (either may be no colour at all).
function hiresCellBadness(masks: ColourSet[], blocks: FliBlock[]): number {
  let union = 0;
  for (const m of masks) union |= m;
  const bits = [0, ...colourList(union).map((c) => 1 << c)];
  let best = Infinity;
  for (const d of bits)
    for (const e of bits) {
      let sum = 0;
      for (let b = 0; b < masks.length; b++) {
        const v = masks[b] & ~d;
        if (v === 0) continue;
        const n = popcount(v);
        sum += (v & (e | blocks[b].sprites)) !== 0 ? n - 1 : n;
      }
      if (sum < best) best = sum;
    }
  return best;
}

// The whole unit takes the allowed colour of least total cost (none allowed: colour 0).
function solveStrip(u: FliUnit, costs: Float64Array): number[] {
  let colour = 0;
  let low = Infinity;
  const allowed = colourList(u.allowed);
  if (allowed.length > 0) colour = allowed[0];
  for (const c of allowed) {
    let sum = 0;
    for (let i = 0; i < u.pixels.length; i++) sum += costs[i * 16 + c];
    if (sum < low) {
      low = sum;
      colour = c;
    }
  }
  return u.pixels.map(() => colour);
}

// One colour f for the cell; each block's second colour the cell's g or, when strictly cheaper,
// one of the block's sprite colours.
function solveHires(u: FliUnit, ranges: [number, number][], candidates: number[], costs: Float64Array): number[] {
  const blockCost = ([a, z]: [number, number], j: number, k: number) => {
    let sum = 0;
    for (let i = a; i < z; i++) sum += Math.min(costs[i * 16 + j], costs[i * 16 + k]);
    return sum;
  };
  const spriteLists = u.blocks.map((b) => colourList(b.sprites));
  let bestTotal = Infinity;
  let bestF = candidates[0];
  let bestSeconds = u.blocks.map(() => candidates[0]);
  // Per block, the sprite colour of least cost beside f (the first on ties) and that cost: the
  // same for every g.
  const spriteBest = new Int32Array(ranges.length);
  const spriteLow = new Float64Array(ranges.length);
  // No cost is below 0, so a total stops counting once it can no longer come out lower.
  for (const f of candidates) {
    for (let b = 0; b < ranges.length; b++) {
      spriteBest[b] = -1;
      spriteLow[b] = Infinity;
      for (const s of spriteLists[b]) {
        const v = blockCost(ranges[b], f, s);
        if (v < spriteLow[b]) {
          spriteLow[b] = v;
          spriteBest[b] = s;
        }
      }
    }
    for (const g of candidates) {
      let total = 0;
      const seconds: number[] = [];
      for (let b = 0; b < ranges.length && total < bestTotal; b++) {
        const low = blockCost(ranges[b], f, g);
        const bySprite = spriteBest[b] >= 0 && spriteLow[b] < low;
        total += bySprite ? spriteLow[b] : low;
        seconds.push(bySprite ? spriteBest[b] : g);
      }
      if (total < bestTotal) {
        bestTotal = total;
        bestF = f;
        bestSeconds = seconds;
      }
    }
  }
  const out = new Array<number>(u.pixels.length);
  ranges.forEach(([a, z], b) => {
    const second = bestSeconds[b];
    for (let i = a; i < z; i++) out[i] = costs[i * 16 + second] < costs[i * 16 + bestF] ? second : bestF;
  });
  return out;
}

// The background, one colour r for the whole cell and two colours per row pair; a block may
// instead be all one of its sprite colours.
function solveMulti(u: FliUnit, ranges: [number, number][], candidates: number[], bg: number, costs: Float64Array): number[] {
  const sprite = ranges.map(([a, z], b) => {
    let colour = -1;
    let low = Infinity;
    for (const s of colourList(u.blocks[b].sprites)) {
      let sum = 0;
      for (let i = a; i < z; i++) sum += costs[i * 16 + s];
      if (colour < 0 || sum < low) {
        low = sum;
        colour = s;
      }
    }
    return { colour, cost: low };
  });
  // Per pixel, the cheaper of the background and the cell colour being tried.
  const near = new Float64Array(u.pixels.length);
  const mix = ([a, z]: [number, number], c: number, d: number) => {
    let sum = 0;
    for (let i = a; i < z; i++) sum += Math.min(near[i], costs[i * 16 + c], costs[i * 16 + d]);
    return sum;
  };
  const tryColour = (r: number) => {
    for (let i = 0; i < near.length; i++) near[i] = Math.min(costs[i * 16 + bg], costs[i * 16 + r]);
  };
  // Per candidate and pixel, the cheaper of near and the candidate: a pair's mix is then a
  // minimum of two.
  const n = u.pixels.length;
  const nearOr = new Float64Array(candidates.length * n);
  const pairMix = ([a, z]: [number, number], i: number, d: number) => {
    let sum = 0;
    for (let k = a; k < z; k++) sum += Math.min(nearOr[i * n + k], costs[k * 16 + d]);
    return sum;
  };
  let cellColours = candidates.filter((c) => c !== bg);
  if (cellColours.length === 0) cellColours = [bg === 0 ? 1 : 0];
  let bestTotal = Infinity;
  let bestR = cellColours[0];
  let bestPairs = u.pairs.map((): [number, number] => [candidates[0], candidates[0]]);
  // No cost is below 0, so a sum stops counting once it can no longer come out lower.
  for (const r of cellColours) {
    tryColour(r);
    for (let i = 0; i < candidates.length; i++)
      for (let k = 0; k < n; k++) nearOr[i * n + k] = Math.min(near[k], costs[k * 16 + candidates[i]]);
    let total = 0;
    const chosen: [number, number][] = [];
    for (const group of u.pairs) {
      let low = Infinity;
      let pick: [number, number] = [candidates[0], candidates[0]];
      for (let i = 0; i < candidates.length; i++)
        for (let j = i; j < candidates.length; j++) {
          let sum = 0;
          for (const b of group) {
            sum += Math.min(sprite[b].cost, pairMix(ranges[b], i, candidates[j]));
            if (sum >= low) break;
          }
          if (sum < low) {
            low = sum;
            pick = [candidates[i], candidates[j]];
          }
        }
      total += low;
      chosen.push(pick);
      if (total >= bestTotal) break;
    }
    if (total < bestTotal) {
      bestTotal = total;
      bestR = r;
      bestPairs = chosen;
    }
  }
  tryColour(bestR);
  const out = new Array<number>(u.pixels.length);
  u.pairs.forEach((group, k) => {
    const [c, d] = bestPairs[k];
    const order = [bg, bestR, c, d];
    for (const b of group) {
      const [a, z] = ranges[b];
      if (sprite[b].colour >= 0 && sprite[b].cost < mix(ranges[b], c, d)) {
        for (let i = a; i < z; i++) out[i] = sprite[b].colour;
        continue;
      }
      for (let i = a; i < z; i++) {
        let pick = order[0];
        for (const colour of order) if (costs[i * 16 + colour] < costs[i * 16 + pick]) pick = colour;
        out[i] = pick;
      }
    }
  });
  return out;
}

// The hires bitmap under hires and multicolour sprites, judged per 8 × 8 cell.
export class HiresSpritesGuard extends UnitGuard {
  readonly ks: SpriteCover;
  private readonly w: number;
  private readonly h: number;
  private readonly columns: number;

  constructor(ks: SpriteCover, planes: GuardPlanes) {
    const columns = Math.ceil(planes.w / 8);
    super(planes, columns * Math.ceil(planes.h / 8));
    this.ks = ks;
    this.w = planes.w;
    this.h = planes.h;
    this.columns = columns;
  }

  unitOf(pixel: number): number {
    return Math.floor(pixel / this.w / 8) * this.columns + Math.floor((pixel % this.w) / 8);
  }

  private spriteAt(pixel: number): number {
    return pixel < this.ks.cover.length ? this.ks.cover[pixel] : -1;
  }

  // Scratch of one cell, read once a measure: each pixel's colour, the sprite over it, whether it
  // shows a colour of that sprite, and the multicolour sprite its pair lies under (-1: none); then
  // counts of pixels outside sprite colours, all pixels, and weights.
  private readonly colours = new Uint8Array(64);
  private readonly sprite = new Int16Array(64);
  private readonly inSprite = new Uint8Array(64);
  private readonly pairUnder = new Int16Array(64);
  private readonly plain = new Int32Array(16);
  private readonly all = new Int32Array(16);
  private readonly weight = new Float64Array(16);

  private isMulti(u: number): boolean {
    return u >= 0 && this.ks.kinds[u] === 'mc';
  }

  protected measure(unit: number): number {
    const { w, h, cur, plain, all, weight, colours, sprite, inSprite, pairUnder } = this;
    const sets = this.ks.sets;
    const x0 = (unit % this.columns) * 8;
    const y0 = Math.floor(unit / this.columns) * 8;
    const cw = Math.min(w, x0 + 8) - x0;
    const n = cw * (Math.min(h, y0 + 8) - y0);
    plain.fill(0);
    all.fill(0);
    weight.fill(0);
    for (let k = 0, p = y0 * w + x0; k < n; k++, p++) {
      if (k > 0 && k % cw === 0) p += w - cw;
      const c = cur[p];
      const u = this.spriteAt(p);
      colours[k] = c;
      sprite[k] = u;
      inSprite[k] = u >= 0 && hasColour(sets[u], c) ? 1 : 0;
      all[c] += 1;
      if (!inSprite[k]) plain[c] += 1;
    }
    // A pixel pair at even x goes with the multicolour sprite over its left pixel, else its right.
    for (let row = 0; row < n; row += cw)
      for (let k = row; k < row + cw; k += 2) {
        const paired = k + 1 < row + cw;
        const under = this.isMulti(sprite[k]) ? sprite[k] : paired && this.isMulti(sprite[k + 1]) ? sprite[k + 1] : -1;
        pairUnder[k] = under;
        if (paired) pairUnder[k + 1] = under;
      }
    // Pairs under multicolour sprites lean towards the colour they share with the sprite.
    for (let row = 0; row < n; row += cw)
      for (let k = row; k + 1 < row + cw; k += 2) {
        if (pairUnder[k] < 0) continue;
        const a = inSprite[k];
      const b = inSprite[k + 1];
        if (a !== b) weight[colours[a ? k + 1 : k]] += 1;
        else if (a && colours[k] !== colours[k + 1]) {
          weight[colours[k]] += 0.5;
          weight[colours[k + 1]] += 0.5;
        }
      }
    const chosen = bitmapColours(plain, weight, all);
    const first = chosen >> 4;
    const second = chosen & 15;
    const b = weight[first] >= weight[second] ? first : second;
    const s = b === first ? second : first;
    const bitmap = (1 << b) | (1 << s);
    let conflicts = 0;
    for (let k = 0; k < n; k++) {
      const pairOf = pairUnder[k];
      // The pixel of a multicolour pair is judged with its pair, once, at the even column.
      if (pairOf >= 0) {
        const column = k % cw;
        if (column % 2 === 1) continue;
        const pair = column + 1 < cw ? (1 << colours[k]) | (1 << colours[k + 1]) : 1 << colours[k];
        // Both pixels b or o, for o the other bitmap colour or one of the sprite's.
        const rest = pair & ~(1 << b);
        if (rest !== 0 && (popcount(rest) > 1 || (rest & ((1 << s) | sets[pairOf])) === 0)) conflicts += 1;
        continue;
      }
      const u = sprite[k];
      const allowed = u >= 0 ? bitmap | sets[u] : bitmap;
      if (!hasColour(allowed, colours[k])) conflicts += 1;
    }
    return conflicts;
  }
}

// The first colour by the count, ties to the lower colour, among those not in `taken` whose count
// is above 0; -1 when none.
function mostOf(values: ArrayLike<number>, taken: number): number {
  let best = -1;
  for (let c = 0; c < 16; c++) if (values[c] > 0 && (taken & (1 << c)) === 0 && (best < 0 || values[c] > values[best])) best = c;
  return best;
}

// A cell's two bitmap colours, the first times 16 plus the second: the two most common outside
// sprite colours, then by weight, else the most common colour of all (one colour found stands for
// both). A number, not a list: a guard asks this on every take.
function bitmapColours(plain: ArrayLike<number>, weight: ArrayLike<number>, all: ArrayLike<number>): number {
  let first = mostOf(plain, 0);
  let second = first >= 0 ? mostOf(plain, 1 << first) : -1;
  if (first < 0) {
    first = mostOf(weight, 0);
    if (first >= 0) second = mostOf(weight, 1 << first);
  } else if (second < 0) second = mostOf(weight, 1 << first);
  if (first < 0) first = Math.max(0, mostOf(all, 0));
  return first * 16 + (second < 0 ? first : second);
}
