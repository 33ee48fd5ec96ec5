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

// Costs by wanted colours: a pixel's wanted colour costs nothing, another its ΔE² from it (in the
// table of 16 × 16 distances, the colour first) plus 1, times the pixel's weight.
export interface WantedColours {
  colour: (pixel: number) => number;
  weight: (pixel: number) => number;
  distances: Float64Array;
}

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
    for (let b = 0; b < u.blocks.length; b++) maskTable[b] = this.blockColours(u.blocks[b]);
    return u.kind === 'hires' ? hiresCellBadness(maskTable, u) : multiCellBadness(maskTable, u, this.model.bg);
  }

  // The cheapest legal colouring of a unit, under a cost of each pixel and colour or under each
  // pixel's wanted colour and weight.
  solve(n: number, cost: PixelCost | WantedColours): Colouring {
    const u = this.unit(n);
    if (!u) return { pixels: [], colours: new Uint8Array(0) };
    const count = u.pixels.length;
    const costs = costPlane(count * 16);
    const cheapest = cheapestPlane(count);
    if (typeof cost === 'function') {
      for (let i = 0; i < count; i++) {
        const p = u.pixels[i];
        let first = 0;
        for (let c = 0; c < 16; c++) {
          const v = cost(p, c);
          costs[i * 16 + c] = v;
          if (v < costs[i * 16 + first]) first = c;
        }
        cheapest[i] = first;
      }
    } else {
      // Each colour costs its distance from the wanted one (plus 1) times the weight, the wanted
      // one nothing: so it is the cheapest.
      const { distances } = cost;
      for (let i = 0; i < count; i++) {
        const p = u.pixels[i];
        const want = cost.colour(p);
        const weight = cost.weight(p);
        for (let c = 0; c < 16; c++) costs[i * 16 + c] = c === want ? 0 : (distances[c * 16 + want] + 1) * weight;
        cheapest[i] = want;
      }
    }
    const order = unitOrder(u);
    // The colours cheapest for some pixel, in the order the picture's rows meet them.
    const candidates = candidateList;
    let nc = 0;
    let met = 0;
    for (const i of order.byPixel) {
      const c = cheapest[i];
      if (met & (1 << c)) continue;
      met |= 1 << c;
      candidates[nc++] = c;
    }
    const colours = new Uint8Array(count);
    if (u.kind === 's0') solveStrip(u, costs, colours);
    else if (u.kind === 'hires') solveHires(order, candidates, nc, costs, colours);
    else solveMulti(u, order, candidates, nc, this.model.bg, costs, colours);
    return { pixels: u.pixels, colours };
  }
}

// A unit's colouring: the unit's pixels and the colour of each.
export interface Colouring {
  pixels: readonly number[];
  colours: Uint8Array;
}

// Scratch planes of the solvers, reused: a recolouring solves a unit for every pixel it moves, and
// new arrays each time keep the collector busy. Sizes are a unit's (at most 32 pixels).
let costTable = new Float64Array(64 * 16);
let cheapestTable = new Uint8Array(64);
// A unit has at most 8 blocks (4 row pairs of 2).
const maskTable = new Int32Array(8);
const openMasks = new Int32Array(8);
const candidateList = new Int32Array(16);

function costPlane(size: number): Float64Array {
  if (costTable.length < size) costTable = new Float64Array(size);
  return costTable;
}

function cheapestPlane(size: number): Uint8Array {
  if (cheapestTable.length < size) cheapestTable = new Uint8Array(size);
  return cheapestTable;
}

// What the solver keeps of a unit, worked out once: its pixels (their places in its list) in
// picture order, each block's range of the list (start, end), each block's sprite colours, and
// each row pair's blocks in a flat list (with where each pair's start).
interface UnitOrder {
  byPixel: Int32Array;
  ranges: Int32Array;
  sprites: Int32Array[];
  pairBlocks: Int32Array;
  pairStart: Int32Array;
}

const unitOrders = new WeakMap<FliUnit, UnitOrder>();

function unitOrder(u: FliUnit): UnitOrder {
  const known = unitOrders.get(u);
  if (known) return known;
  const byPixel = Int32Array.from(u.pixels.map((_, i) => i).sort((a, b) => u.pixels[a] - u.pixels[b]));
  const ranges = new Int32Array(2 * u.blocks.length);
  let at = 0;
  u.blocks.forEach((b, k) => {
    ranges[2 * k] = at;
    ranges[2 * k + 1] = at + b.pixels.length;
    at += b.pixels.length;
  });
  const pairStart = new Int32Array(u.pairs.length + 1);
  u.pairs.forEach((group, k) => (pairStart[k + 1] = pairStart[k] + group.length));
  const order = { byPixel, ranges, sprites: u.blocks.map((b) => Int32Array.from(colourList(b.sprites))), pairBlocks: Int32Array.from(u.pairs.flat()), pairStart };
  unitOrders.set(u, order);
  return order;
}

// The most of the masks (at most 8) that hold one colour, 0 when every mask is empty: at[k] holds
// the colours met in more than k masks so far.
function mostSharing(masks: Int32Array, count: number): number {
  let at0 = 0;
  let at1 = 0;
  let at2 = 0;
  let at3 = 0;
  let at4 = 0;
  let at5 = 0;
  let at6 = 0;
  let at7 = 0;
  for (let k = 0; k < count; k++) {
    const m = masks[k];
    at7 |= at6 & m;
    at6 |= at5 & m;
    at5 |= at4 & m;
    at4 |= at3 & m;
    at3 |= at2 & m;
    at2 |= at1 & m;
    at1 |= at0 & m;
    at0 |= m;
  }
  return at7 ? 8 : at6 ? 7 : at5 ? 6 : at4 ? 5 : at3 ? 4 : at2 ? 3 : at1 ? 2 : at0 ? 1 : 0;
}

// Each 4 × 2 block holds the cell's colour d and at most one more, the cell's second colour e or
// one of the block's sprite colours; the badness is the fewest conflicts over every d and e
// (either may be no colour at all). For one d a block's conflicts are its colours besides d, one
// fewer when it holds a sprite colour or e: the best e is the colour most of the other blocks hold.
function hiresCellBadness(masks: Int32Array, u: FliUnit): number {
  const nb = u.blocks.length;
  let union = 0;
  for (let b = 0; b < nb; b++) union |= masks[b];
  let best = Infinity;
  for (let c = -1; c < 16; c++) {
    if (c >= 0 && !(union & (1 << c))) continue;
    const d = c < 0 ? 0 : 1 << c;
    let sum = 0;
    let open = 0;
    for (let b = 0; b < nb; b++) {
      const v = masks[b] & ~d;
      if (v === 0) continue;
      sum += popcount(v);
      if (v & u.blocks[b].sprites) sum -= 1;
      else openMasks[open++] = v;
    }
    sum -= mostSharing(openMasks, open);
    if (sum < best) best = sum;
  }
  return best;
}

// Each row pair has two colours of its own beside the background and the cell's shared colour;
// a block all in one of its sprite colours is free. A pair's excess over two drops by one when it
// holds the shared colour: the best shared colour is the one most pairs over two hold.
function multiCellBadness(masks: Int32Array, u: FliUnit, bg: number): number {
  let sum = 0;
  let over = 0;
  for (const group of u.pairs) {
    let set = 0;
    for (const b of group) {
      const m = masks[b];
      if (popcount(m) === 1 && (m & u.blocks[b].sprites) !== 0) continue;
      set |= m;
    }
    set &= ~(1 << bg);
    const excess = popcount(set) - 2;
    if (excess <= 0) continue;
    sum += excess;
    openMasks[over++] = set;
  }
  return sum - mostSharing(openMasks, over);
}

// The whole unit takes the allowed colour of least total cost (none allowed: colour 0).
function solveStrip(u: FliUnit, costs: Float64Array, out: Uint8Array): void {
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
  out.fill(colour);
}

// Scratch of the cell solvers: per block and pair of candidates the block's cost, per block its
// sprite choice, and the choices of the colouring being tried and of the best.
let pairTable = new Float64Array(4 * 16 * 16);
let nearTable = new Float64Array(32 * 17);
const blockBest = new Int32Array(8);
const blockLow = new Float64Array(8);
const seconds = new Int32Array(8);
const bestSeconds = new Int32Array(8);
const chosen = new Int32Array(16);
const bestChosen = new Int32Array(16);

// One colour f for the cell; each block's second colour the cell's g or, when strictly cheaper,
// one of the block's sprite colours.
function solveHires(order: UnitOrder, candidates: Int32Array, nc: number, costs: Float64Array, out: Uint8Array): void {
  const { ranges, sprites } = order;
  const nb = ranges.length / 2;
  // Each block's cost under every two candidates (the cheaper of the two a pixel), worked out
  // once: the search below reads each of them for several f.
  if (pairTable.length < nb * nc * nc) pairTable = new Float64Array(nb * nc * nc);
  const pair = pairTable;
  for (let b = 0; b < nb; b++) {
    const a = ranges[2 * b];
    const z = ranges[2 * b + 1];
    for (let x = 0; x < nc; x++)
      for (let y = x; y < nc; y++) {
        const j = candidates[x];
        const k = candidates[y];
        let sum = 0;
        for (let i = a; i < z; i++) sum += Math.min(costs[i * 16 + j], costs[i * 16 + k]);
        pair[(b * nc + x) * nc + y] = sum;
        pair[(b * nc + y) * nc + x] = sum;
      }
  }
  let bestTotal = Infinity;
  let bestF = candidates[0];
  bestSeconds.fill(candidates[0], 0, nb);
  // No cost is below 0, so a total stops counting once it can no longer come out lower.
  for (let x = 0; x < nc; x++) {
    const f = candidates[x];
    // Per block, the sprite colour of least cost beside f (the first on ties) and that cost: the
    // same for every g.
    for (let b = 0; b < nb; b++) {
      blockBest[b] = -1;
      blockLow[b] = Infinity;
      const a = ranges[2 * b];
      const z = ranges[2 * b + 1];
      for (const s of sprites[b]) {
        let v = 0;
        for (let i = a; i < z; i++) v += Math.min(costs[i * 16 + f], costs[i * 16 + s]);
        if (v < blockLow[b]) {
          blockLow[b] = v;
          blockBest[b] = s;
        }
      }
    }
    for (let y = 0; y < nc; y++) {
      const g = candidates[y];
      let total = 0;
      let b = 0;
      for (; b < nb && total < bestTotal; b++) {
        const low = pair[(b * nc + x) * nc + y];
        const bySprite = blockBest[b] >= 0 && blockLow[b] < low;
        total += bySprite ? blockLow[b] : low;
        seconds[b] = bySprite ? blockBest[b] : g;
      }
      if (b === nb && total < bestTotal) {
        bestTotal = total;
        bestF = f;
        bestSeconds.set(seconds.subarray(0, nb));
      }
    }
  }
  for (let b = 0; b < nb; b++) {
    const second = bestSeconds[b];
    for (let i = ranges[2 * b]; i < ranges[2 * b + 1]; i++) out[i] = costs[i * 16 + second] < costs[i * 16 + bestF] ? second : bestF;
  }
}

// The background, one colour r for the whole cell and two colours per row pair; a block may
// instead be all one of its sprite colours.
function solveMulti(u: FliUnit, order: UnitOrder, candidates: Int32Array, nc: number, bg: number, costs: Float64Array, out: Uint8Array): void {
  const { ranges, sprites, pairBlocks, pairStart } = order;
  const nb = ranges.length / 2;
  const np = pairStart.length - 1;
  const n = u.pixels.length;
  for (let b = 0; b < nb; b++) {
    let colour = -1;
    let low = Infinity;
    for (const s of sprites[b]) {
      let sum = 0;
      for (let i = ranges[2 * b]; i < ranges[2 * b + 1]; i++) sum += costs[i * 16 + s];
      if (colour < 0 || sum < low) {
        low = sum;
        colour = s;
      }
    }
    blockBest[b] = colour;
    blockLow[b] = low;
  }
  // Per pixel the cheaper of the background and the cell colour being tried (row 0), and per
  // candidate the cheaper of that and the candidate (rows 1..nc): a pair's mix is then a minimum
  // of two. Beside them, per candidate each pixel's cost of it.
  if (nearTable.length < (2 * nc + 1) * n) nearTable = new Float64Array((2 * nc + 1) * n);
  const near = nearTable;
  const own = (nc + 1) * n;
  for (let x = 0; x < nc; x++) for (let k = 0; k < n; k++) near[own + x * n + k] = costs[k * 16 + candidates[x]];
  let first = -1;
  for (let x = 0; x < nc && first < 0; x++) if (candidates[x] !== bg) first = candidates[x];
  let bestTotal = Infinity;
  let bestR = first < 0 ? (bg === 0 ? 1 : 0) : first;
  for (let k = 0; k < np; k++) {
    bestChosen[2 * k] = candidates[0];
    bestChosen[2 * k + 1] = candidates[0];
  }
  // No cost is below 0, so a sum stops counting once it can no longer come out lower.
  for (let t = 0; t < (first < 0 ? 1 : nc); t++) {
    const r = first < 0 ? bestR : candidates[t];
    if (first >= 0 && r === bg) continue;
    for (let k = 0; k < n; k++) near[k] = Math.min(costs[k * 16 + bg], costs[k * 16 + r]);
    for (let x = 0; x < nc; x++) {
      const row = (x + 1) * n;
      for (let k = 0; k < n; k++) near[row + k] = Math.min(near[k], near[own + x * n + k]);
    }
    let total = 0;
    let done = 0;
    for (; done < np; done++) {
      let low = Infinity;
      let pickI = candidates[0];
      let pickJ = candidates[0];
      for (let x = 0; x < nc; x++) {
        const row = (x + 1) * n;
        for (let y = x; y < nc; y++) {
          const col = own + y * n;
          let sum = 0;
          for (let g = pairStart[done]; g < pairStart[done + 1]; g++) {
            const b = pairBlocks[g];
            let mix = 0;
            for (let k = ranges[2 * b]; k < ranges[2 * b + 1]; k++) mix += Math.min(near[row + k], near[col + k]);
            sum += Math.min(blockLow[b], mix);
            if (sum >= low) break;
          }
          if (sum < low) {
            low = sum;
            pickI = candidates[x];
            pickJ = candidates[y];
          }
        }
      }
      total += low;
      chosen[2 * done] = pickI;
      chosen[2 * done + 1] = pickJ;
      if (total >= bestTotal) break;
    }
    if (done === np && total < bestTotal) {
      bestTotal = total;
      bestR = r;
      bestChosen.set(chosen.subarray(0, 2 * np));
    }
  }
  for (let k = 0; k < n; k++) near[k] = Math.min(costs[k * 16 + bg], costs[k * 16 + bestR]);
  for (let p = 0; p < np; p++) {
    const c = bestChosen[2 * p];
    const d = bestChosen[2 * p + 1];
    for (let g = pairStart[p]; g < pairStart[p + 1]; g++) {
      const b = pairBlocks[g];
      const a = ranges[2 * b];
      const z = ranges[2 * b + 1];
      if (blockBest[b] >= 0) {
        let mix = 0;
        for (let i = a; i < z; i++) mix += Math.min(near[i], costs[i * 16 + c], costs[i * 16 + d]);
        if (blockLow[b] < mix) {
          out.fill(blockBest[b], a, z);
          continue;
        }
      }
      for (let i = a; i < z; i++) {
        // The first of the background, r, c and d at the least cost.
        let pick = bg;
        if (costs[i * 16 + bestR] < costs[i * 16 + pick]) pick = bestR;
        if (costs[i * 16 + c] < costs[i * 16 + pick]) pick = c;
        if (costs[i * 16 + d] < costs[i * 16 + pick]) pick = d;
        out[i] = pick;
      }
    }
  }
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
