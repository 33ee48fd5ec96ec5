// The front end's own dither of a pasted picture or an image stamp into the picture's colour
// indexes, fast enough for every pointer move: nearest colour, error diffusion with eight kernels,
// and ordered dithering on the fill maps (colour plans on the Bayer and blue-noise maps, two-colour
// mixes on the others). Wide pixels are dithered as wide cells. Plans and pair picks are kept
// across calls while their inputs stay the same, so a piece that moves costs table reads.

import { linearToLab, linearToLabInto, linearToSrgb, srgbToLinear, type Lab, type Rgb } from '../colour/lab';
import { distance32, labToLinear32From, labToLinear32Into, lightnessToY32, linearToLab32From, linearToLab32Into, linearToSrgb32, srgbToLinear32, yToLightness32 } from '../colour/lab32';
import { levels as mapLevels, thresholdLookup, type ThresholdLookup, type WideVariant } from '../fills/threshold_maps';
import { thresholdMapList } from '../fills/vocabulary';
import { NearestGrid } from './nearest_grid';

export interface PieceInput {
  // 3 sRGB values (0-255) a pixel.
  readonly rgb: ArrayLike<number>;
  readonly w: number;
  readonly h: number;
  // Whether pixel i belongs to the piece; absent, all do.
  readonly on?: (i: number) => boolean;
  readonly x0?: number;
  readonly y0?: number;
  readonly method: string;
  readonly amount?: number;
  readonly spread?: number;
  readonly pal: readonly Rgb[];
  // 16 booleans; none allowed means all 16.
  readonly allowed: readonly boolean[];
  // Picture columns per wide pixel.
  readonly gx?: number;
  // Picture column to wide column.
  readonly col?: (x: number) => number;
  readonly px?: readonly [number, number];
  // The wide-pixel family of the Bayer maps (the fill grid's).
  readonly variant?: WideVariant;
}

interface Kernel {
  readonly id: string;
  readonly label: string;
  readonly tooltip: string;
  readonly divisor: number;
  readonly taps: readonly (readonly [number, number, number])[];
}

export const diffusionKernels: readonly Kernel[] = [
  {
    id: 'floyd',
    label: 'Floyd–Steinberg',
    tooltip: 'Error diffusion: the all-rounder',
    divisor: 16,
    taps: [[1, 0, 7], [-1, 1, 3], [0, 1, 5], [1, 1, 1]],
  },
  {
    id: 'atkinson',
    label: 'Atkinson',
    tooltip: 'Error diffusion of 3/4 of the error: crisper, lights and darks clean (the Macintosh look)',
    divisor: 8,
    taps: [[1, 0, 1], [2, 0, 1], [-1, 1, 1], [0, 1, 1], [1, 1, 1], [0, 2, 1]],
  },
  {
    id: 'sierra',
    label: 'Sierra',
    tooltip: 'Error diffusion over three lines: smooth',
    divisor: 32,
    taps: [[1, 0, 5], [2, 0, 3], [-2, 1, 2], [-1, 1, 4], [0, 1, 5], [1, 1, 4], [2, 1, 2], [-1, 2, 2], [0, 2, 3], [1, 2, 2]],
  },
  {
    id: 'sierra2',
    label: 'Sierra two-row',
    tooltip: 'Error diffusion over two lines',
    divisor: 16,
    taps: [[1, 0, 4], [2, 0, 3], [-2, 1, 1], [-1, 1, 2], [0, 1, 3], [1, 1, 2], [2, 1, 1]],
  },
  {
    id: 'sierralite',
    label: 'Sierra Lite',
    tooltip: 'Error diffusion to three neighbors: fast, a little grainy',
    divisor: 4,
    taps: [[1, 0, 2], [-1, 1, 1], [0, 1, 1]],
  },
  {
    id: 'jjn',
    label: 'Jarvis–Judice–Ninke',
    tooltip: 'Error diffusion over three lines: the smoothest, softest',
    divisor: 48,
    taps: [[1, 0, 7], [2, 0, 5], [-2, 1, 3], [-1, 1, 5], [0, 1, 7], [1, 1, 5], [2, 1, 3], [-2, 2, 1], [-1, 2, 3], [0, 2, 5], [1, 2, 3], [2, 2, 1]],
  },
  {
    id: 'stucki',
    label: 'Stucki',
    tooltip: 'Error diffusion over three lines, a little sharper than JJN',
    divisor: 42,
    taps: [[1, 0, 8], [2, 0, 4], [-2, 1, 2], [-1, 1, 4], [0, 1, 8], [1, 1, 4], [2, 1, 2], [-2, 2, 1], [-1, 2, 2], [0, 2, 4], [1, 2, 2], [2, 2, 1]],
  },
  {
    id: 'burkes',
    label: 'Burkes',
    tooltip: 'Error diffusion over two lines',
    divisor: 32,
    taps: [[1, 0, 8], [2, 0, 4], [-2, 1, 2], [-1, 1, 4], [0, 1, 8], [1, 1, 4], [2, 1, 2]],
  },
];

export interface MethodChoice {
  readonly id: string;
  readonly label: string;
  readonly tooltip: string;
}

export interface MethodGroup {
  readonly title: string;
  readonly methods: readonly MethodChoice[];
}

export const methodGroups: readonly MethodGroup[] = [
  { title: 'None', methods: [{ id: 'nearest', label: 'None (nearest color)', tooltip: 'Each pixel the nearest allowed color' }] },
  { title: 'Error diffusion', methods: diffusionKernels.map(({ id, label, tooltip }) => ({ id, label, tooltip })) },
  {
    title: 'Ordered (lines up with fills)',
    methods: thresholdMapList.filter((m) => m.id !== 'checker').map((m) => ({ id: m.id, label: m.label, tooltip: m.title })),
  },
];

export function methodLabel(id: string): string {
  for (const g of methodGroups) for (const m of g.methods) if (m.id === id) return m.label;
  return id;
}

export function isDiffusion(method: string): boolean {
  return diffusionKernels.some((k) => k.id === method);
}

export function isOrdered(method: string): boolean {
  return method !== 'nearest' && !isDiffusion(method);
}

// The plan maps and their plan lengths; every other ordered map mixes pairs.
export function planLength(map: string): number {
  return map === 'bayer2' ? 4 : map === 'bayer8' ? 32 : map === 'bayer4' || map === 'blue' ? 16 : 0;
}

const spreadDefault = 0.15;
const flatRadius = 4;
const flatness = 1;
const matchRadius = 2.3;
// Compared with squared float distances.
const matchRadiusSquared = Math.fround(matchRadius * matchRadius);
const noiseGain = Math.fround(0.6);
const jumpGuard = 4;
// The least squared length a noisy pick's projection divides by.
const minLength2 = Math.fround(0.000001);
const planGain = 0.5;
const planNeighbourhood = 9;

// The palette in linear light and Lab (also flat, 3 values a colour, for the inner loops), cached
// by its values.
interface PaletteFacts {
  readonly lin: Float64Array;
  readonly lab: readonly Lab[];
  readonly flat: Float64Array;
  // The colours darkest first (by Lab lightness), by colour number among equals, and each
  // colour's place in that order.
  readonly byLightness: Uint8Array;
  readonly placeByLightness: Uint8Array;
  // The colours it was made from, rounded as the back end reads them.
  readonly rgb: readonly Rgb[];
  readonly key: string;
  // Per allowed set: the grid that names its nearest colour to most values without a search.
  readonly grids: Map<number, NearestGrid>;
}
let paletteMemo: PaletteFacts | null = null;
function paletteFacts(pal: readonly Rgb[]): PaletteFacts {
  const key = pal.map((c) => c.join(',')).join(';');
  if (paletteMemo?.key === key) return paletteMemo;
  const lin = new Float64Array(48);
  const lab: Lab[] = [];
  for (let c = 0; c < 16; c++) {
    const rgb = pal[c] ?? [0, 0, 0];
    for (let k = 0; k < 3; k++) lin[c * 3 + k] = srgbToLinear(rgb[k]);
    lab.push(linearToLab(lin[c * 3], lin[c * 3 + 1], lin[c * 3 + 2]));
  }
  const flat = new Float64Array(48);
  lab.forEach((v, c) => flat.set(v, c * 3));
  const byLightness = Uint8Array.from(
    Array.from({ length: 16 }, (_, c) => c).sort((c, d) => (flat[c * 3] === flat[d * 3] ? c - d : flat[c * 3] - flat[d * 3])),
  );
  const placeByLightness = new Uint8Array(16);
  byLightness.forEach((c, k) => (placeByLightness[c] = k));
  const rgb = Array.from({ length: 16 }, (_, c): Rgb => {
    const v = pal[c] ?? [0, 0, 0];
    return [Math.round(v[0]), Math.round(v[1]), Math.round(v[2])];
  });
  paletteMemo = { lin, lab, flat, byLightness, placeByLightness, rgb, key, grids: new Map() };
  return paletteMemo;
}

function gridOf(pf: PaletteFacts, set: number): NearestGrid {
  let grid = pf.grids.get(set);
  if (grid === undefined) pf.grids.set(set, (grid = new NearestGrid(pf.flat, set)));
  return grid;
}

function allowedMask(allowed: readonly boolean[]): number {
  let m = 0;
  for (let c = 0; c < 16; c++) if (allowed[c]) m |= 1 << c;
  return m === 0 ? 0xffff : m;
}

function colours(mask: number): number[] {
  const out: number[] = [];
  for (let c = 0; c < 16; c++) if (mask & (1 << c)) out.push(c);
  return out;
}

// The squared Lab distance from (l, a, b) to colour c of the flat palette.
function distanceTo(l: number, a: number, b: number, flat: Float64Array, c: number): number {
  const dl = l - flat[c * 3];
  const da = a - flat[c * 3 + 1];
  const db = b - flat[c * 3 + 2];
  return dl * dl + da * da + db * db;
}

// The colour of the set (a bit mask, holding guess) nearest to (l, a, b) in the flat Lab palette,
// the lowest colour on ties. A likely guess (the pick before) sets a near bound at once, and a
// colour whose lightness difference alone is beyond it is passed over: the sum of the squares
// can't be less than one of them, so that colour can't win or tie.
function nearestFrom(l: number, a: number, b: number, set: number, guess: number, pf: PaletteFacts): number {
  const { flat } = pf;
  let best = guess;
  let bestD = distanceTo(l, a, b, flat, guess);
  for (let c = 0; c < 16; c++) {
    if (((set >> c) & 1) === 0 || c === guess) continue;
    const dl = l - flat[c * 3];
    if (dl * dl > bestD) continue;
    const d = distanceTo(l, a, b, flat, c);
    if (d < bestD || (d === bestD && c < best)) {
      bestD = d;
      best = c;
    }
  }
  return best;
}

// The lowest colour of a non-empty set.
const lowest = (set: number): number => 31 - Math.clz32(set & -set);

// Memo of 24-bit colour keys to small integers by open addressing in a typed array: a Map holding
// tens of thousands of number keys costs several times more per look-up. Each slot holds its key
// and then its value, so a look-up reads one cache line.
class ColourTable {
  private slots: Int32Array;
  private count = 0;
  // The product's top bits pick the slot (its low bits only see the key's low bits).
  private shift: number;

  // Room for about `expected` keys before it grows.
  constructor(expected: number) {
    let bits = 10;
    while (1 << bits < 2 * expected && bits < 24) bits++;
    this.slots = new Int32Array(2 << bits).fill(-1);
    this.shift = 32 - bits;
  }

  // The value kept for key (0 to 2^24 - 1), or -1.
  get(key: number): number {
    const { slots } = this;
    const mask = (slots.length >> 1) - 1;
    for (let h = Math.imul(key, 0x9e3779b1) >>> this.shift; ; h = (h + 1) & mask) {
      if (slots[2 * h] === key) return slots[2 * h + 1];
      if (slots[2 * h] === -1) return -1;
    }
  }

  set(key: number, value: number): void {
    if (4 * (this.count + 1) > this.slots.length) this.grow();
    const { slots } = this;
    const mask = (slots.length >> 1) - 1;
    let h = Math.imul(key, 0x9e3779b1) >>> this.shift;
    while (slots[2 * h] !== -1 && slots[2 * h] !== key) h = (h + 1) & mask;
    if (slots[2 * h] === -1) this.count++;
    slots[2 * h] = key;
    slots[2 * h + 1] = value;
  }

  private grow(): void {
    const { slots } = this;
    this.slots = new Int32Array(slots.length * 2).fill(-1);
    this.count = 0;
    this.shift--;
    for (let h = 0; h < slots.length; h += 2) if (slots[h] !== -1) this.set(slots[h], slots[h + 1]);
  }
}

const byte = (v: number): boolean => Number.isInteger(v) && v >= 0 && v <= 255;

// Scratch for one Lab value, one linear value and a plan step's target in the loops below.
const labOne = new Float64Array(3);
const linOne = new Float64Array(3);
const target = new Float64Array(3);
// A diffused cell's value in Lab (0-2), the target held in its candidates' box (3-5), the looser
// hold (6-8) and its noise (9). The per-cell steps read their values from here: a double passed to or
// returned from a function that isn't inlined is boxed, a heap allocation each.
const cellLab = new Float64Array(10);

// The piece grouped into wide cells: one per (wide column, row) holding a pixel of the piece.
export interface WideCells {
  // Wide columns the piece spans, and its first wide column in the picture.
  readonly cols: number;
  readonly rows: number;
  readonly col0: number;
  // Per slot (row × cols + wide column): the cell's sRGB and linear values; present[slot] 1.
  readonly rgb: Float64Array;
  readonly lin: Float64Array;
  readonly present: Uint8Array;
  // Per piece pixel: its slot, or -1.
  readonly slotOf: Int32Array;
  // Per wide column: its picture column of the piece's left edge (the first picture column in it).
  readonly firstColumn: Int32Array;
}

// Whole sRGB values are most pixels: their linear values are read from a table.
const linearTable = Float64Array.from({ length: 256 }, (_, c) => srgbToLinear(c));
function toLinear(v: number): number {
  // v & 255 equals v just for the whole numbers 0-255 (and -0, whose row is 0's).
  const c = v & 255;
  return c === v ? linearTable[c] : srgbToLinear(v);
}

export function wideCells(input: PieceInput): WideCells {
  return groupCells(input, false);
}

// wideCells; with reuse its arrays are work arrays, for a caller done with them before the next
// call.
function groupCells(input: PieceInput, reuse: boolean): WideCells {
  const { w, h, rgb } = input;
  const x0 = input.x0 ?? 0;
  const gx = Math.max(1, input.gx ?? 1);
  const col = input.col ?? ((x: number) => Math.floor(x / gx));
  const colOf = new Int32Array(w);
  for (let x = 0; x < w; x++) colOf[x] = col(x0 + x);
  let lo = Number.POSITIVE_INFINITY;
  let hi = Number.NEGATIVE_INFINITY;
  for (let x = 0; x < w; x++) {
    lo = Math.min(lo, colOf[x]);
    hi = Math.max(hi, colOf[x]);
  }
  const cols = w > 0 ? hi - lo + 1 : 0;
  const slots = cols * h;
  const count = intWork(0, slots).fill(0);
  // A slot's first pixel goes to out as it is; lin sums, divided where a slot holds more.
  const out = reuse ? work(9, slots * 3) : new Float64Array(slots * 3);
  const lin = reuse ? work(10, slots * 3).fill(0) : new Float64Array(slots * 3);
  const slotOf = (reuse ? intWork(1, w * h) : new Int32Array(w * h)).fill(-1);
  const firstColumn = new Int32Array(cols).fill(-1);
  for (let x = 0; x < w; x++) if (firstColumn[colOf[x] - lo] < 0) firstColumn[colOf[x] - lo] = x0 + x;
  const on = input.on;
  for (let x = 0; x < w; x++) colOf[x] -= lo;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = y * w + x;
      if (on !== undefined && !on(i)) continue;
      const s = y * cols + colOf[x];
      slotOf[i] = s;
      const r = rgb[i * 3];
      const g = rgb[i * 3 + 1];
      const b = rgb[i * 3 + 2];
      if (count[s]++ === 0) {
        out[s * 3] = r;
        out[s * 3 + 1] = g;
        out[s * 3 + 2] = b;
      }
      lin[s * 3] += toLinear(r);
      lin[s * 3 + 1] += toLinear(g);
      lin[s * 3 + 2] += toLinear(b);
    }
  const present = reuse ? byteWork(0, slots) : new Uint8Array(slots);
  for (let s = 0; s < slots; s++) {
    present[s] = count[s] === 0 ? 0 : 1;
    if (count[s] === 0) continue;
    if (count[s] > 1)
      for (let k = 0; k < 3; k++) {
        lin[s * 3 + k] /= count[s];
        out[s * 3 + k] = linearToSrgb(lin[s * 3 + k]);
      }
  }
  return { cols, rows: h, col0: lo, rgb: out, lin, present, slotOf, firstColumn };
}

function expand(cells: WideCells, values: Uint8Array, w: number, h: number): Uint8Array {
  const out = new Uint8Array(w * h).fill(255);
  for (let i = 0; i < w * h; i++) if (cells.slotOf[i] >= 0) out[i] = values[cells.slotOf[i]];
  return out;
}

function pixelSize(input: PieceInput): readonly [number, number] {
  return input.px ?? [Math.max(1, input.gx ?? 1), 1];
}

function ditherNearest(cells: WideCells, mask: number, pf: PaletteFacts): Uint8Array {
  const { rgb, lin, present } = cells;
  let last = lowest(mask);
  const out = new Uint8Array(present.length);
  // Only values the grid leaves open are kept, so the memo is made on the first.
  let memo: ColourTable | null = null;
  const grid = gridOf(pf, mask);
  for (let s = 0; s < out.length; s++) {
    if (present[s] === 0) continue;
    const sure = grid.nearest(lin, s * 3, mask);
    if (sure >= 0) {
      out[s] = sure;
      continue;
    }
    const r = rgb[s * 3];
    const g = rgb[s * 3 + 1];
    const b = rgb[s * 3 + 2];
    // Whole values share a memo slot; averaged cells are few and go on their own.
    const whole = byte(r) && byte(g) && byte(b);
    const key = whole ? r * 65536 + g * 256 + b : -1;
    if (whole) memo ??= new ColourTable(1024);
    let c = whole && memo !== null ? memo.get(key) : -1;
    if (c < 0) {
      linearToLabInto(lin[s * 3], lin[s * 3 + 1], lin[s * 3 + 2], labOne, 0);
      c = last = nearestFrom(labOne[0], labOne[1], labOne[2], mask, last, pf);
      if (whole && memo !== null) memo.set(key, c);
    }
    out[s] = c;
  }
  return out;
}

// A kernel's taps for a pixel shape, as the back end's floats: on non-square pixels each weight
// follows the tap's distance on the screen, renormalised to the kernel's own total.
export function kernelWeights(kernel: Kernel, px: readonly [number, number]): number[] {
  const plain = kernel.taps.map(([, , wgt]) => f32(wgt / kernel.divisor));
  if (px[0] === px[1]) return plain;
  let total = 0;
  let scaledTotal = 0;
  const scaled = kernel.taps.map(([dx, dy], i) => {
    total = f32(total + plain[i]);
    const own = f32(Math.sqrt(dx * dx + dy * dy));
    const sx = f32(px[0] * dx);
    const sy = f32(px[1] * dy);
    const seen = f32(Math.sqrt(f32(f32(sx * sx) + f32(sy * sy))));
    const w = f32(f32(plain[i] * own) / seen);
    scaledTotal = f32(scaledTotal + w);
    return w;
  });
  const factor = f32(total / scaledTotal);
  return scaled.map((v) => f32(v * factor));
}

interface Box {
  readonly min: [number, number, number];
  readonly max: [number, number, number];
}

function boxOf(list: readonly number[], flat: Float64Array): Box {
  const min: [number, number, number] = [Infinity, Infinity, Infinity];
  const max: [number, number, number] = [-Infinity, -Infinity, -Infinity];
  for (const c of list)
    for (let k = 0; k < 3; k++) {
      min[k] = Math.min(min[k], flat[c * 3 + k]);
      max[k] = Math.max(max[k], flat[c * 3 + k]);
    }
  return { min, max };
}

// A candidate set (the allowed colours, or a flat cell's near ones): its colours, their Lab box
// and where they can be nearest; kept while the palette stays the same.
interface Candidates {
  readonly list: number[];
  readonly box: Box;
  readonly grid: NearGrid;
  // The luminance of the box's least and greatest lightness.
  readonly yLow: number;
  readonly yHigh: number;
  // As the per-cell steps read them: the box's least corner and greatest (0-5); the looser hold's
  // least and greatest luminance (6, 7), their lightness (8, 9), its least and greatest a (10, 11)
  // and b (12, 13).
  readonly bounds: Float64Array;
}
let candidateMemo: { fp: FloatPalette; sets: Map<number, Candidates> } | null = null;

const clamp = (v: number, lo: number, hi: number): number => (v < lo ? lo : v > hi ? hi : v);
const f32 = Math.fround;

// Float work arrays kept between calls by use (a moving piece asks for the same sizes again and
// again, and fresh megabytes each call keep the collector busy); a huge piece's are not kept.
const keptWork = 1 << 21;
interface Typed<T> {
  readonly length: number;
  subarray(begin: number, end: number): T;
}
function kept<T extends Typed<T>>(store: T[], make: (n: number) => T, use: number, n: number): T {
  if (n > keptWork) return make(n);
  let a = store[use];
  if (a === undefined || a.length < n) {
    a = make(n);
    store[use] = a;
  }
  return a.subarray(0, n);
}
const workArrays: Float64Array[] = [];
const intArrays: Int32Array[] = [];
const byteArrays: Uint8Array[] = [];
const work = (use: number, n: number): Float64Array => kept(workArrays, (m) => new Float64Array(m), use, n);
const intWork = (use: number, n: number): Int32Array => kept(intArrays, (m) => new Int32Array(m), use, n);
const byteWork = (use: number, n: number): Uint8Array => kept(byteArrays, (m) => new Uint8Array(m), use, n);
const floatArrays: Float32Array[] = [];
const floatWork = (n: number): Float32Array => kept(floatArrays, (m) => new Float32Array(m), 0, n);

const window = 2 * flatRadius + 1;

// The least and the greatest of every window v[i .. i + window - 1] (i + window <= m; NaN takes no
// part, a window of none gives Infinity and -Infinity), written to lo and hi at o + i × stride, from each block's running least and greatest from its start and
// from its end (van Herk's three passes: a few comparisons a value, whatever the radius).
function windowBounds(v: Float64Array, m: number, lo: Float64Array, hi: Float64Array, o: number, stride: number, pre: Float64Array, suf: Float64Array): void {
  for (let b0 = 0; b0 < m; b0 += window) {
    const b1 = Math.min(m, b0 + window);
    let least = Infinity;
    let most = -Infinity;
    for (let i = b0; i < b1; i++) {
      const x = v[i];
      if (x < least) least = x;
      if (x > most) most = x;
      pre[2 * i] = least;
      pre[2 * i + 1] = most;
    }
    least = Infinity;
    most = -Infinity;
    for (let i = b1 - 1; i >= b0; i--) {
      const x = v[i];
      if (x < least) least = x;
      if (x > most) most = x;
      suf[2 * i] = least;
      suf[2 * i + 1] = most;
    }
  }
  for (let i = 0; i + window <= m; i++) {
    const j = i + window - 1;
    lo[o + i * stride] = suf[2 * i] < pre[2 * j] ? suf[2 * i] : pre[2 * j];
    hi[o + i * stride] = suf[2 * i + 1] > pre[2 * j + 1] ? suf[2 * i + 1] : pre[2 * j + 1];
  }
}

// Two neighbouring cells of the piece that differ by flatness or more on a channel rule out
// every window holding both: most cells of a photograph are ruled out so, and the few left are
// looked at one by one. Where many are left (large smooth areas) every window's bounds are worked
// out instead, a few comparisons a value.
const directShare = 8;

// Per slot: whether the cells within flatRadius all lie within flatness on every Lab channel, the
// differences taken as floats. A pair of neighbours is ruled apart on the doubles' Lab only where
// that is plain; every window left is looked at in floats.
function flatCells(cells: WideCells, own: OwnLab): Uint8Array {
  const { cols, rows, present } = cells;
  const labs = own.approx;
  const apartBy = flatness + labSlack;
  const n = cols * rows;
  // sums[(y + 1) × (cols + 1) + x + 1]: how many cells at or above and left of (x, y) differ that
  // much from the next cell to the right or below.
  const across = cols + 1;
  const sums = work(7, across * (rows + 1)).fill(0);
  for (let y = 0; y < rows; y++)
    for (let x = 0; x < cols; x++) {
      const s = y * cols + x;
      let apart = 0;
      if (present[s] !== 0) {
        const o = s * 3;
        const r = o + 3;
        const d = o + cols * 3;
        if (x + 1 < cols && present[s + 1] !== 0)
          apart = Math.abs(labs[o] - labs[r]) >= apartBy || Math.abs(labs[o + 1] - labs[r + 1]) >= apartBy || Math.abs(labs[o + 2] - labs[r + 2]) >= apartBy ? 1 : 0;
        if (apart === 0 && y + 1 < rows && present[s + cols] !== 0)
          apart = Math.abs(labs[o] - labs[d]) >= apartBy || Math.abs(labs[o + 1] - labs[d + 1]) >= apartBy || Math.abs(labs[o + 2] - labs[d + 2]) >= apartBy ? 1 : 0;
      }
      const t = (y + 1) * across + x + 1;
      sums[t] = apart + sums[t - 1] + sums[t - across] - sums[t - across - 1];
    }
  // The cells whose window holds no such pair (its last row and column left out, their pairs
  // reaching past it).
  const open = work(8, n);
  let opened = 0;
  for (let y = 0; y < rows; y++) {
    const top = Math.max(0, y - flatRadius);
    const bottom = Math.min(rows - 1, y + flatRadius);
    for (let x = 0; x < cols; x++) {
      const s = y * cols + x;
      if (present[s] === 0) continue;
      const left = Math.max(0, x - flatRadius);
      const right = Math.min(cols - 1, x + flatRadius);
      if (sums[bottom * across + right] - sums[top * across + right] - sums[bottom * across + left] + sums[top * across + left] === 0) open[opened++] = s;
    }
  }
  if (opened * directShare > n) return flatCellsByBounds(cells, own);
  const flat = byteWork(1, n).fill(0);
  const wide = flatness + labSlack;
  const narrow = flatness - labSlack;
  for (let i = 0; i < opened; i++) {
    const s = open[i];
    let plain = true;
    let apart = false;
    for (let k = 0; k < 3 && !apart; k++) {
      const range = windowRange(cells, own, s, k, wide, false);
      if (range >= wide) apart = true;
      else if (!(range < narrow)) plain = false;
    }
    if (!apart) flat[s] = plain || flatInFloats(cells, own, s) ? 1 : 0;
  }
  return flat;
}

// The greatest less the least of Lab channel k (in doubles, or in floats) over the cells of the
// piece within flatRadius of s, worked out only until it reaches `enough`: more values only widen it.
function windowRange(cells: WideCells, own: OwnLab, s: number, k: number, enough: number, floats: boolean): number {
  const { cols, rows, present } = cells;
  const x = s % cols;
  const y = (s - x) / cols;
  const bottom = Math.min(rows - 1, y + flatRadius);
  const left = Math.max(0, x - flatRadius);
  const right = Math.min(cols - 1, x + flatRadius);
  const values = floats ? own.exact : own.approx;
  let lo = Infinity;
  let hi = -Infinity;
  for (let yy = Math.max(0, y - flatRadius); yy <= bottom && hi - lo < enough; yy++)
    for (let t = yy * cols + left; t <= yy * cols + right; t++) {
      if (present[t] === 0) continue;
      if (floats) own.ensure(t);
      const v = values[t * 3 + k];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  return hi - lo;
}

// Whether the cells within flatRadius of s lie within flatness on every channel of their Lab in
// floats, the differences taken as floats.
function flatInFloats(cells: WideCells, own: OwnLab, s: number): boolean {
  for (let k = 0; k < 3; k++) if (!(f32(windowRange(cells, own, s, k, flatness, true)) < flatness)) return false;
  return true;
}

// flatCells by each channel's least and greatest value (in doubles) in every window; a window
// whose answer isn't plain is looked at in floats.
function flatCellsByBounds(cells: WideCells, own: OwnLab): Uint8Array {
  const { cols, rows, present } = cells;
  const n = cols * rows;
  const labs = own.approx;
  // Each channel's least and greatest value along the row (cells outside the piece and past the
  // ends take no part: NaN is neither less nor greater), then down the columns of those.
  const hmin = work(2, n * 3);
  const hmax = work(3, n * 3);
  const m = cols + 2 * flatRadius;
  const row = work(4, m);
  const pre = work(5, 2 * m);
  const suf = work(6, 2 * m);
  row.fill(NaN);
  for (let y = 0; y < rows; y++)
    for (let k = 0; k < 3; k++) {
      for (let x = 0; x < cols; x++) {
        const s = y * cols + x;
        row[flatRadius + x] = present[s] === 0 ? NaN : labs[s * 3 + k];
      }
      windowBounds(row, m, hmin, hmax, y * cols * 3 + k, 3, pre, suf);
    }
  const flat = byteWork(1, n).fill(0);
  const wide = flatness + labSlack;
  const narrow = flatness - labSlack;
  for (let y = 0; y < rows; y++)
    for (let x = 0; x < cols; x++) {
      const s = y * cols + x;
      if (present[s] === 0) continue;
      // A row already too uneven can't be flat in its square.
      if (hmax[s * 3] - hmin[s * 3] >= wide || hmax[s * 3 + 1] - hmin[s * 3 + 1] >= wide || hmax[s * 3 + 2] - hmin[s * 3 + 2] >= wide) continue;
      const end = Math.min(rows - 1, y + flatRadius);
      let plain = true;
      let apart = false;
      for (let k = 0; k < 3 && !apart; k++) {
        let lo = Infinity;
        let hi = -Infinity;
        for (let yy = Math.max(0, y - flatRadius); yy <= end; yy++) {
          const t = (yy * cols + x) * 3 + k;
          if (hmin[t] < lo) lo = hmin[t];
          if (hmax[t] > hi) hi = hmax[t];
        }
        if (hi - lo >= wide) apart = true;
        else if (!(hi - lo < narrow)) plain = false;
      }
      if (!apart) flat[s] = plain || flatInFloats(cells, own, s) ? 1 : 0;
    }
  return flat;
}

// The palette as the back end's diffusion and pair maps read it, in floats: each colour's Lab, and
// its linear light taken from that Lab back through sRGB (the back end's working palette).
interface FloatPalette {
  readonly flat: Float64Array;
  readonly lin: Float64Array;
  // Each colour's luminance, from its Lab lightness.
  readonly y: Float64Array;
}
let floatPaletteMemo: { pf: PaletteFacts; fp: FloatPalette } | null = null;
function floatPalette(pf: PaletteFacts): FloatPalette {
  if (floatPaletteMemo?.pf === pf) return floatPaletteMemo.fp;
  const flat = new Float64Array(48);
  const lin = new Float64Array(48);
  for (let c = 0; c < 16; c++) {
    const rgb = pf.rgb[c];
    linearToLab32Into(srgbToLinear32(rgb[0]), srgbToLinear32(rgb[1]), srgbToLinear32(rgb[2]), flat, c * 3);
    labToLinear32Into(flat[c * 3], flat[c * 3 + 1], flat[c * 3 + 2], lin, c * 3);
    for (let k = 0; k < 3; k++) lin[c * 3 + k] = srgbToLinear32(linearToSrgb32(lin[c * 3 + k]));
  }
  const fp = { flat, lin, y: flat.filter((_, i) => i % 3 === 0).map(lightnessToY32) };
  floatPaletteMemo = { pf, fp };
  return fp;
}

// The cells' own colours: linear light as the back end reads the float sRGB sent to it, and Lab,
// in doubles for every cell and in floats where asked for. The doubles' Lab lies within 1e-4 of
// the floats' (7.2e-5 at most over every byte colour), so a test whose answer is plain by more
// than labSlack takes the doubles' answer; the others are taken on the floats.
const labSlack = 1e-3;
class OwnLab {
  lin: Float64Array = new Float64Array(0);
  approx: Float64Array = new Float64Array(0);
  exact: Float64Array = new Float64Array(0);
  private known: Uint8Array = new Uint8Array(0);

  // With everyExact, every cell's floats are worked out now (a caller that needs nearly all of
  // them) and stand for the doubles too: they are within any slack of themselves.
  fill(cells: WideCells, everyExact: boolean): void {
    const { present, rgb } = cells;
    const n = present.length;
    this.lin = work(11, n * 3);
    this.exact = work(12, n * 3);
    this.approx = everyExact ? this.exact : work(0, n * 3);
    this.known = byteWork(3, n).fill(everyExact ? 1 : 0);
    const { lin, approx, exact } = this;
    for (let s = 0; s < n; s++) {
      if (present[s] === 0) continue;
      const o = s * 3;
      lin[o] = srgbToLinear32(rgb[o]);
      lin[o + 1] = srgbToLinear32(rgb[o + 1]);
      lin[o + 2] = srgbToLinear32(rgb[o + 2]);
      if (everyExact) linearToLab32From(lin, o, exact, o);
      else linearToLabInto(lin[o], lin[o + 1], lin[o + 2], approx, o);
    }
  }

  // Cell s's Lab in floats, into exact.
  ensure(s: number): void {
    if (this.known[s] !== 0) return;
    const o = s * 3;
    linearToLab32Into(this.lin[o], this.lin[o + 1], this.lin[o + 2], this.exact, o);
    this.known[s] = 1;
  }
}
const ownLab = new OwnLab();

// Error diffusion gives the back end's pixels: its steps are the back end's float operations in
// the same order (the palette's Lab and linear values in floats, each cell's value its own plus
// the errors in the order they came), so a near tie falls the same way.
function ditherDiffusion(cells: WideCells, input: PieceInput, kernel: Kernel, mask: number, pf: PaletteFacts): Uint8Array {
  const { cols, rows, present } = cells;
  const n = cols * rows;
  const px = pixelSize(input);
  const wide = px[0] > px[1];
  const amount = f32(clamp(input.amount ?? 1, 0, 1));
  const weights = kernelWeights(kernel, px);
  const allowedList = colours(mask);
  const fp = floatPalette(pf);
  const pl = fp.flat;
  // Non-square pixels read nearly every cell's own Lab in floats (for the noisy pick).
  ownLab.fill(cells, px[0] !== px[1] && allowedList.length > 1);
  const own = ownLab.lin;
  const { approx, exact } = ownLab;
  const flat = flatCells(cells, ownLab);
  // Whether cell s's own lightness lies within lo to hi, in floats.
  const ownInside = (s: number, lo: number, hi: number): boolean => {
    const l = approx[s * 3];
    if (l >= lo + labSlack && l <= hi - labSlack) return true;
    if (l < lo - labSlack || l > hi + labSlack) return false;
    ownLab.ensure(s);
    return exact[s * 3] >= lo && exact[s * 3] <= hi;
  };
  // A few dozen sets at most in practice (the near sets of flat areas are small); a stream of
  // new ones starts the memo afresh.
  if (candidateMemo?.fp !== fp || candidateMemo.sets.size > 64) candidateMemo = { fp, sets: new Map() };
  const lists = candidateMemo.sets;
  const listOf = (m: number): Candidates => {
    let known = lists.get(m);
    if (known === undefined) {
      const list = colours(m);
      const box = boxOf(list, pl);
      const yLow = lightnessToY32(box.min[0]);
      const yHigh = lightnessToY32(box.max[0]);
      known = { list, box, grid: new NearGrid(list, box, pl), yLow, yHigh, bounds: boundsOf(box, yLow, yHigh) };
      lists.set(m, known);
    }
    return known;
  };
  // Non-square pixels jitter the choice between a cell's two nearest colours: wide ones by the
  // wide blue noise, tall ones by the square one.
  const noise = px[0] !== px[1] ? thresholdLookup('blue', { wide, variant: input.variant ?? 'diagonal' }) : null;
  const all = listOf(mask);
  const tapW = Float64Array.from(weights);
  const taps = tapW.length;
  const pw = fp.lin;
  // The cells' values wait in a ring of the kernel's rows, each padded by its reach on both sides:
  // a tap is one add to the cell's place, with no test. What lands in padding, past the last row
  // or on a cell outside the piece is never read. A row enters the ring with its own values.
  let pad = 0;
  let depth = 0;
  for (const [dx, dy] of kernel.taps) {
    pad = Math.max(pad, Math.abs(dx));
    depth = Math.max(depth, dy);
  }
  const ringRows = depth + 1;
  const span = (cols + 2 * pad) * 3;
  const vals = floatWork(ringRows * span);
  const enter = (y: number) => {
    if (y >= rows) return;
    const o = (y % ringRows) * span + pad * 3;
    vals.set(own.subarray(y * cols * 3, (y + 1) * cols * 3), o);
  };
  for (let y = 0; y < depth; y++) enter(y);
  // Per row: each tap's place relative to the cell's, forward and mirrored.
  const tapAt = new Int32Array(taps);
  // The row's noise, read ahead of its cells (0 on square pixels).
  const noiseRow = work(13, cols).fill(0);
  let last = lowest(mask);
  const out = byteWork(2, n);
  for (let y = 0; y < rows; y++) {
    const back = y % 2 === 1;
    const here = (y % ringRows) * span + pad * 3;
    enter(y + depth);
    if (noise !== null) rowNoise(noise, y, noiseRow);
    for (let t = 0; t < taps; t++) {
      const [dx, dy] = kernel.taps[t];
      tapAt[t] = (((y + dy) % ringRows) * span + pad * 3) - here + (back ? -dx : dx) * 3;
    }
    for (let step = 0; step < cols; step++) {
      const x = back ? cols - 1 - step : step;
      const s = y * cols + x;
      if (present[s] === 0) continue;
      const e = here + x * 3;
      const o = s * 3;
      let m = mask;
      if (flat[s] === 1 && allowedList.length > 2) {
        ownLab.ensure(s);
        const sl = exact[o];
        const sa = exact[o + 1];
        const sb = exact[o + 2];
        let near = 0;
        for (let i = 0; i < allowedList.length; i++) {
          const c = allowedList[i];
          const dl = f32(sl - pl[c * 3]);
          if (f32(dl * dl) <= matchRadiusSquared && distance32(sl, sa, sb, pl, c) <= matchRadiusSquared) near |= 1 << c;
        }
        if (near !== 0) m = near;
      }
      const cand = m === mask ? all : listOf(m);
      linearToLab32From(vals, e, cellLab, 0);
      holdInBox(cellLab, cand.bounds);
      const nz = (cellLab[9] = noiseRow[x]);
      // The grid's colours for the target (none for NaN) hold its two nearest.
      const near = cand.grid.at(cellLab, 3);
      let chosen: number;
      if (nz !== 0 && cand.list.length > 1) {
        ownLab.ensure(s);
        chosen = noisyPick(cellLab, exact, o, m, cand, near, fp);
      } else {
        // The grid's colours hold the nearest; the pick before is a likely one.
        const among = near !== 0 ? near : m;
        chosen = nearestFrom32(cellLab, 3, among, ((among >> last) & 1) === 1 ? last : lowest(among), pl);
      }
      out[s] = last = chosen;
      if (amount === 0) continue;
      // The error is taken from the target held in the box, or, passed to neighbours with the same
      // colours, a looser hold: its lightness may overshoot the box by the box's own span in
      // luminance, a and b by half theirs. Wide pixels pass the strict one.
      if (!wide && ownInside(s, cand.bounds[0], cand.bounds[3])) {
        holdLoosely(cellLab, cand.bounds);
        labToLinear32From(cellLab, 6, linOne, 0);
      } else labToLinear32From(cellLab, 3, linOne, 0);
      // A product with 1 is the float itself.
      let er = f32(linOne[0] - pw[chosen * 3]);
      let eg = f32(linOne[1] - pw[chosen * 3 + 1]);
      let eb = f32(linOne[2] - pw[chosen * 3 + 2]);
      if (amount !== 1) {
        er = f32(er * amount);
        eg = f32(eg * amount);
        eb = f32(eb * amount);
      }
      for (let t = 0; t < taps; t++) {
        const d = e + tapAt[t];
        const wt = tapW[t];
        vals[d] += f32(er * wt);
        vals[d + 1] += f32(eg * wt);
        vals[d + 2] += f32(eb * wt);
      }
    }
  }
  return out;
}

// The noise of row y's cells, to out.
function rowNoise(noise: ThresholdLookup, y: number, out: Float64Array): void {
  for (let x = 0; x < out.length; x++) out[x] = f32(f32(noise(x, y) - 0.5) * noiseGain);
}

function boundsOf(box: Box, yLow: number, yHigh: number): Float64Array {
  const ySpan = f32(yHigh - yLow);
  const low = f32(yLow - ySpan);
  const high = f32(yHigh + ySpan);
  const halfA = f32(f32(box.max[1] - box.min[1]) / 2);
  const halfB = f32(f32(box.max[2] - box.min[2]) / 2);
  return Float64Array.of(
    ...box.min,
    ...box.max,
    low,
    high,
    yToLightness32(low),
    yToLightness32(high),
    f32(box.min[1] - halfA),
    f32(box.max[1] + halfA),
    f32(box.min[2] - halfB),
    f32(box.max[2] + halfB),
  );
}

// The cell's value (v[0 .. 2]) held in the box (bounds from boundsOf), to v[3 .. 5].
function holdInBox(v: Float64Array, bounds: Float64Array): void {
  v[3] = clamp(v[0], bounds[0], bounds[3]);
  v[4] = clamp(v[1], bounds[1], bounds[4]);
  v[5] = clamp(v[2], bounds[2], bounds[5]);
}

// The cell's value (v[0 .. 2]) held loosely (bounds from boundsOf), to v[6 .. 8]: its luminance
// within the looser range (NaN to the least), its a and b within theirs.
function holdLoosely(v: Float64Array, bounds: Float64Array): void {
  const yv = lightnessToY32(v[0]);
  v[6] = bounds[6] < yv ? (yv < bounds[7] ? yToLightness32(yv) : bounds[9]) : bounds[8];
  v[7] = clamp(v[1], bounds[10], bounds[11]);
  v[8] = clamp(v[2], bounds[12], bounds[13]);
}

// The two nearest of the set (a bit mask) to (l, a, b) by the floats' squared distance, the lower
// colour first on equal distances, as (first + 1) × 32 + second + 1 (-1 for none). A colour whose
// lightness difference alone is beyond the second distance so far is passed over: a float sum of
// squares can't be less than one of them, so that colour can't come in or tie.
function twoNearest(v: Float64Array, i: number, set: number, flat: Float64Array): number {
  const l = v[i];
  const a = v[i + 1];
  const b = v[i + 2];
  let u = -1;
  let w = -1;
  let du = Infinity;
  let dv = Infinity;
  for (let rest = set; rest !== 0; rest &= rest - 1) {
    const c = 31 - Math.clz32(rest & -rest);
    const dl = f32(l - flat[c * 3]);
    if (f32(dl * dl) > dv) continue;
    const d = distance32(l, a, b, flat, c);
    if (d < du) {
      w = u;
      dv = du;
      u = c;
      du = d;
    } else if (d < dv) {
      w = c;
      dv = d;
    }
  }
  return (u + 1) * 32 + w + 1;
}

// Whether c is one of the set's two colours nearest to (l, a, b), as twoNearest ranks them:
// fewer than two others of the set come before it.
function amongTwoNearest(v: Float64Array, i: number, set: number, c: number, flat: Float64Array): boolean {
  const l = v[i];
  const a = v[i + 1];
  const b = v[i + 2];
  const dc = distance32(l, a, b, flat, c);
  let before = 0;
  for (let rest = set & ~(1 << c); rest !== 0; rest &= rest - 1) {
    const e = 31 - Math.clz32(rest & -rest);
    const dl = f32(l - flat[e * 3]);
    if (f32(dl * dl) > dc) continue;
    const d = distance32(l, a, b, flat, e);
    if ((d < dc || (d === dc && e < c)) && ++before === 2) return false;
  }
  return true;
}

// The colour of the set nearest to (l, a, b) by the floats' squared distance, the lowest on ties;
// the guess (a likely pick) sets a near bound at once.
function nearestFrom32(v: Float64Array, i: number, set: number, guess: number, flat: Float64Array): number {
  const l = v[i];
  const a = v[i + 1];
  const b = v[i + 2];
  let best = guess;
  let bestD = distance32(l, a, b, flat, guess);
  for (let rest = set & ~(1 << guess); rest !== 0; rest &= rest - 1) {
    const c = 31 - Math.clz32(rest & -rest);
    const dl = f32(l - flat[c * 3]);
    if (f32(dl * dl) > bestD) continue;
    const d = distance32(l, a, b, flat, c);
    if (d < bestD || (d === bestD && c < best)) {
      bestD = d;
      best = c;
    }
  }
  return best;
}

// Where a candidate set's colours can be among the two nearest: the set's Lab box cut into
// cells, each (worked out when first needed) holding as a bit mask the colours whose least
// distance to the cell is within the second least of the colours' greatest distances (widened a
// little for rounding, the floats' included). Every colour left out is farther than two others
// from every point of the cell, so a search among the kept ones finds the same nearest, the same
// two nearest and the same answer to whether a colour is one of them.
const gridSide = 32;
class NearGrid {
  private readonly lo: Float64Array;
  private readonly hi: Float64Array;
  // The box and the scale to cells on each axis, as plain fields for at().
  private readonly l0: number;
  private readonly a0: number;
  private readonly b0: number;
  private readonly l1: number;
  private readonly a1: number;
  private readonly b1: number;
  private readonly ls: number;
  private readonly as: number;
  private readonly bs: number;
  private cells: Int32Array | null = null;
  // Scratch of kept(): a cell's least corner then its greatest, and each colour's least distance.
  private readonly cellBox = new Float64Array(6);
  private readonly least = new Float64Array(16);
  // Sets of two colours or fewer keep them all.
  private readonly all: number;

  constructor(
    private readonly list: readonly number[],
    box: Box,
    private readonly flat: Float64Array,
  ) {
    this.all = list.length <= 2 ? list.reduce((m, c) => m | (1 << c), 0) : 0;
    this.lo = Float64Array.from(box.min);
    this.hi = Float64Array.from(box.max);
    const scale = this.lo.map((v, k) => (this.hi[k] > v ? gridSide / (this.hi[k] - v) : 0));
    [this.l0, this.a0, this.b0] = this.lo;
    [this.l1, this.a1, this.b1] = this.hi;
    [this.ls, this.as, this.bs] = scale;
  }

  // The colours that can be among the two nearest to (l, a, b), or 0 outside the box (or NaN).
  at(v: Float64Array, o: number): number {
    const l = v[o];
    const a = v[o + 1];
    const b = v[o + 2];
    const { l0, a0, b0 } = this;
    if (!(l >= l0 && l <= this.l1 && a >= a0 && a <= this.a1 && b >= b0 && b <= this.b1)) return 0;
    if (this.all !== 0) return this.all;
    // The offsets are 0 or more and scaled to at most gridSide: | 0 is their floor.
    const i = ((l - l0) * this.ls) | 0;
    const j = ((a - a0) * this.as) | 0;
    const k = ((b - b0) * this.bs) | 0;
    const cell = ((i < gridSide ? i : gridSide - 1) * gridSide + (j < gridSide ? j : gridSide - 1)) * gridSide + (k < gridSide ? k : gridSide - 1);
    this.cells ??= new Int32Array(gridSide * gridSide * gridSide).fill(-1);
    const known = this.cells[cell];
    return known >= 0 ? known : (this.cells[cell] = this.kept(i < gridSide ? i : gridSide - 1, j < gridSide ? j : gridSide - 1, k < gridSide ? k : gridSide - 1));
  }

  private kept(i: number, j: number, k: number): number {
    const { lo, hi, flat, list, cellBox, least } = this;
    for (let axis = 0; axis < 3; axis++) {
      const n = axis === 0 ? i : axis === 1 ? j : k;
      const range = hi[axis] - lo[axis];
      const margin = 1e-6 * (range + 1);
      cellBox[axis] = lo[axis] + (n * range) / gridSide - margin;
      cellBox[axis + 3] = lo[axis] + ((n + 1) * range) / gridSide + margin;
    }
    let most1 = Infinity;
    let most2 = Infinity;
    for (let n = 0; n < list.length; n++) {
      const c = list[n];
      let near = 0;
      let far = 0;
      for (let axis = 0; axis < 3; axis++) {
        const v = flat[c * 3 + axis];
        const below = cellBox[axis];
        const above = cellBox[axis + 3];
        const out = v < below ? below - v : v > above ? v - above : 0;
        const span = Math.max(Math.abs(v - below), Math.abs(v - above));
        near += out * out;
        far += span * span;
      }
      least[n] = near;
      if (far < most1) {
        most2 = most1;
        most1 = far;
      } else if (far < most2) most2 = far;
    }
    // Widened past the float distances' own rounding (a few parts in ten million).
    const bound = most2 * (1 + 1e-5) + 1e-6;
    let kept = 0;
    for (let n = 0; n < list.length; n++) if (least[n] <= bound) kept |= 1 << list[n];
    return kept;
  }
}

// On non-square pixels a little noise decides between the two colours around the target (cell[3 ..
// 5]), so flat areas don't settle into the columns a stretched kernel leaves; a pick that jumps far
// in luminance from the source (own[o .. o + 2]) is kept back. In floats, as the back end decides it.
function noisyPick(cell: Float64Array, own: Float64Array, o: number, set: number, cand: Candidates, targetNear: number, fp: FloatPalette): number {
  const { flat } = fp;
  const near = twoNearest(cell, 3, targetNear || set, flat);
  const u = (near >> 5) - 1;
  const v = (near & 31) - 1;
  if (v < 0) return u;
  const tl = cell[3];
  const ta = cell[4];
  const tb = cell[5];
  const uDarker = flat[u * 3] < flat[v * 3] || (flat[u * 3] === flat[v * 3] && u < v);
  const dark = uDarker ? u : v;
  const light = uDarker ? v : u;
  const d0 = flat[dark * 3];
  const d1 = flat[dark * 3 + 1];
  const d2 = flat[dark * 3 + 2];
  const g0 = f32(flat[light * 3] - d0);
  const g1 = f32(flat[light * 3 + 1] - d1);
  const g2 = f32(flat[light * 3 + 2] - d2);
  const dot = f32(f32(f32(f32(tl - d0) * g0) + f32(f32(ta - d1) * g1)) + f32(f32(tb - d2) * g2));
  const len2 = f32(f32(f32(g0 * g0) + f32(g1 * g1)) + f32(g2 * g2));
  const t = f32(dot / (len2 < minLength2 ? minLength2 : len2));
  const chosen = t > f32(cell[9] + 0.5) ? light : dark;
  // The second colour is only taken where it is also one of the source's two nearest: asked last,
  // as it costs the most.
  if (chosen === u || !amongTwoNearest(own, o, cand.grid.at(own, o) || set, v, flat)) return u;
  const dy = f32(lightnessToY32(tl) - fp.y[chosen]);
  const yOwn = lightnessToY32(own[o]);
  const room = dy < 0 ? f32(yOwn - cand.yLow) : f32(cand.yHigh - yOwn);
  return Math.abs(dy) <= f32(jumpGuard * (room < 0 ? 0 : room)) ? chosen : u;
}

// Plans and pair picks, kept while the inputs that decide them stay the same.
interface OrderedMemo {
  key: string;
  // Colour key to its place: plan k at k × length of plans, or pairs[k].
  index: ColourTable;
  plans: Uint8Array;
  count: number;
  pairs: PairPick[];
}
let orderedMemo: OrderedMemo | null = null;

interface PairPick {
  readonly a: number;
  readonly b: number;
  readonly f: number;
}

// A candidate of the pair pick: a colour alone (a = b) or a pair at its level, and its cost.
export interface PairCandidate extends PairPick {
  readonly level: number;
  readonly cost: number;
}

// A plan of length colours of the set (a bit mask) for the linear colour (r, g, b), written to
// out at o, whose first `from` picks (one at least: the first, the set's colour nearest to the
// colour itself, with no error carried yet) are already there. The grid (of the set or a larger
// one) names most steps' picks; the others are searched from the step before's pick, their likely
// neighbour.
function colourPlan(
  r: number,
  g: number,
  b: number,
  set: number,
  length: number,
  gain: number,
  pf: PaletteFacts,
  grid: NearestGrid,
  out: Uint8Array,
  o: number,
  from: number,
): void {
  const lin = pf.lin;
  let c = out[o];
  let e0 = r - lin[c * 3];
  let e1 = g - lin[c * 3 + 1];
  let e2 = b - lin[c * 3 + 2];
  for (let i = 1; i < from; i++) {
    c = out[o + i];
    e0 += r - lin[c * 3];
    e1 += g - lin[c * 3 + 1];
    e2 += b - lin[c * 3 + 2];
  }
  for (let i = from; i < length; i++) {
    target[0] = r + gain * e0;
    target[1] = g + gain * e1;
    target[2] = b + gain * e2;
    const sure = grid.nearest(target, 0, set);
    if (sure >= 0) c = sure;
    else {
      linearToLabInto(target[0], target[1], target[2], labOne, 0);
      c = nearestFrom(labOne[0], labOne[1], labOne[2], set, c, pf);
    }
    out[o + i] = c;
    e0 += r - lin[c * 3];
    e1 += g - lin[c * 3 + 1];
    e2 += b - lin[c * 3 + 2];
  }
}

// What a plan costs: its mean colour's distance from the colour, and its spread of colours.
export function planScore(p: Lab, plan: ArrayLike<number>, spreadWeight: number, pf: PaletteFacts): number {
  return scoreOf(p[0], p[1], p[2], plan, 0, plan.length, spreadWeight, pf);
}

// Each palette colour's linear and Lab values divided by a plan's length (48 values each), for
// the plan lengths and palette last scored: a plan's mean adds these instead of dividing per step.
interface Shares {
  readonly pf: PaletteFacts;
  readonly n: number;
  readonly lin: Float64Array;
  readonly flat: Float64Array;
}
let shares: Shares | null = null;
function sharesOf(pf: PaletteFacts, n: number): Shares {
  if (shares?.pf !== pf || shares.n !== n) shares = { pf, n, lin: pf.lin.map((v) => v / n), flat: pf.flat.map((v) => v / n) };
  return shares;
}

function scoreOf(pl: number, pa: number, pb: number, plan: ArrayLike<number>, o: number, n: number, spreadWeight: number, pf: PaletteFacts): number {
  const { flat } = pf;
  const share = sharesOf(pf, n);
  let m0 = 0;
  let m1 = 0;
  let m2 = 0;
  let l0 = 0;
  let l1 = 0;
  let l2 = 0;
  for (let i = 0; i < n; i++) {
    const c = plan[o + i] * 3;
    m0 += share.lin[c];
    l0 += share.flat[c];
    m1 += share.lin[c + 1];
    l1 += share.flat[c + 1];
    m2 += share.lin[c + 2];
    l2 += share.flat[c + 2];
  }
  let scatter = 0;
  for (let i = 0; i < n; i++) {
    const c = plan[o + i] * 3;
    const dl = flat[c] - l0;
    const da = flat[c + 1] - l1;
    const db = flat[c + 2] - l2;
    scatter += dl * dl + da * da + db * db;
  }
  linearToLabInto(m0, m1, m2, labOne, 0);
  const dl = pl - labOne[0];
  const da = pa - labOne[1];
  const db = pb - labOne[2];
  return dl * dl + da * da + db * db + spreadWeight * (scatter / n);
}

export function orderedPlan(rgb: Rgb, mask: number, length: number, amount: number, spread: number, pf: PaletteFacts): Uint8Array {
  const plan = new Uint8Array(length);
  planOf(rgb[0], rgb[1], rgb[2], mask, colours(mask), length, amount, spread, pf, plan, 0);
  return plan;
}

const otherPlan = new Uint8Array(64);
const planCounts = new Uint8Array(16);

// The sorted plan for the sRGB colour (r, g, b), written to out at o.
function planOf(
  r: number,
  g: number,
  b: number,
  set: number,
  list: readonly number[],
  length: number,
  amount: number,
  spread: number,
  pf: PaletteFacts,
  out: Uint8Array,
  o: number,
): void {
  const r1 = toLinear(r);
  const g1 = toLinear(g);
  const b1 = toLinear(b);
  linearToLabInto(r1, g1, b1, labOne, 0);
  const pl = labOne[0];
  const pa = labOne[1];
  const pb = labOne[2];
  const gain = planGain * amount;
  const grid = gridOf(pf, set);
  target[0] = r1;
  target[1] = g1;
  target[2] = b1;
  const sure = grid.nearest(target, 0, set);
  const first = sure >= 0 ? sure : nearestFrom(pl, pa, pb, set, lowest(set), pf);
  if (list.length <= 1 || gain <= 0 || length <= 1) out.fill(first, o, o + length);
  else {
    out[o] = first;
    colourPlan(r1, g1, b1, set, length, gain, pf, grid, out, o, 1);
    if (spread > 0) {
      // The set's colours near enough: within a multiple of the nearest one's (the first pick's)
      // distance. The plan's own few colours are tried first; the whole set only when one is out.
      const limit = planNeighbourhood * distanceTo(pl, pa, pb, pf.flat, first) + 1;
      let tried = 0;
      let close = 0;
      let far = 0;
      for (; far < length; far++) {
        const c = out[o + far];
        const bit = 1 << c;
        if ((tried & bit) === 0) {
          tried |= bit;
          if (distanceTo(pl, pa, pb, pf.flat, c) <= limit) close |= bit;
        }
        if ((close & bit) === 0) break;
      }
      if (far < length) {
        for (let i = 0; i < list.length; i++) if (distanceTo(pl, pa, pb, pf.flat, list[i]) <= limit) close |= 1 << list[i];
        // Up to the first pick outside the set the plan within it picks the same colours: each
        // was the nearest of all, so also of those.
        for (let i = 0; i < far; i++) otherPlan[i] = out[o + i];
        colourPlan(r1, g1, b1, close, length, gain, pf, grid, otherPlan, 0, far);
        const weight = 0.5 * spread;
        if (scoreOf(pl, pa, pb, otherPlan, 0, length, weight, pf) < scoreOf(pl, pa, pb, out, o, length, weight, pf))
          for (let i = 0; i < length; i++) out[o + i] = otherPlan[i];
      }
    }
  }
  // Darkest first, by colour number among equals: each colour's count, in the palette's order
  // of lightness (a bit a place that the plan uses).
  let places = 0;
  for (let i = 0; i < length; i++) {
    const c = out[o + i];
    planCounts[c]++;
    places |= 1 << pf.placeByLightness[c];
  }
  let at = o;
  for (; places !== 0; places &= places - 1) {
    const c = pf.byLightness[lowest(places)];
    for (let m = planCounts[c]; m > 0; m--) out[at++] = c;
    planCounts[c] = 0;
  }
}

// The pairs a < b in order, pair (a, b) at pairPlace[a × 16 + b] (0-119).
const pairPlace = new Int32Array(256).fill(-1);
for (let a = 0, j = 0; a < 16; a++) for (let b = a + 1; b < 16; b++) pairPlace[a * 16 + b] = j++;

// What the pair picks of one palette and level count share, in the back end's floats: per pair
// 0.2126, 0.7152 and 0.0722 times its span in linear light (the second colour's less the
// first's), that span's weighted square and its Lab distance times the spread; and each level's
// mix in Lab, worked out when a pick first needs it (a pick needs one level of the pairs near
// its colour).
interface PairFacts {
  readonly fp: FloatPalette;
  readonly levels: number;
  spread: number;
  readonly wr: Float64Array;
  readonly wg: Float64Array;
  readonly wb: Float64Array;
  readonly square: Float64Array;
  readonly weight: Float64Array;
  // Level k of pair j at (j × (levels + 1) + k) × 3, once known at j × (levels + 1) + k.
  readonly mixes: Float64Array;
  readonly known: Uint8Array;
}
let pairFactsMemo: PairFacts | null = null;
const [lumaR, lumaG, lumaB] = [0.2126, 0.7152, 0.0722].map(f32);

function pairFactsOf(fp: FloatPalette, levels: number, spread: number): PairFacts {
  let m = pairFactsMemo;
  if (m?.fp !== fp || m.levels !== levels) {
    const { lin } = fp;
    const slots = 120 * (levels + 1);
    const facts = (): Float64Array => new Float64Array(120);
    m = { fp, levels, spread: Number.NaN, wr: facts(), wg: facts(), wb: facts(), square: facts(), weight: facts(), mixes: new Float64Array(slots * 3), known: new Uint8Array(slots) };
    for (let a = 0; a < 16; a++)
      for (let b = a + 1; b < 16; b++) {
        const j = pairPlace[a * 16 + b];
        const dr = f32(lin[b * 3] - lin[a * 3]);
        const dg = f32(lin[b * 3 + 1] - lin[a * 3 + 1]);
        const db = f32(lin[b * 3 + 2] - lin[a * 3 + 2]);
        m.wr[j] = f32(lumaR * dr);
        m.wg[j] = f32(lumaG * dg);
        m.wb[j] = f32(lumaB * db);
        m.square[j] = f32(f32(f32(m.wr[j] * dr) + f32(m.wg[j] * dg)) + f32(m.wb[j] * db));
      }
    pairFactsMemo = m;
  }
  if (m.spread !== spread) {
    m.spread = spread;
    for (let a = 0; a < 16; a++)
      for (let b = a + 1; b < 16; b++) m.weight[pairPlace[a * 16 + b]] = f32(distance32(fp.flat[a * 3], fp.flat[a * 3 + 1], fp.flat[a * 3 + 2], fp.flat, b) * spread);
  }
  return m;
}

// The place in m.mixes of level k (0 < k < levels) of the pair j = (a, b): the mix in linear
// light, encoded to sRGB (held to 0-1) and read back in Lab.
function mixLevel(m: PairFacts, j: number, a: number, b: number, k: number): number {
  const slot = j * (m.levels + 1) + k;
  if (m.known[slot] === 0) {
    const { lin } = m.fp;
    const s = f32(k / m.levels);
    for (let c = 0; c < 3; c++) {
      const from = lin[a * 3 + c];
      linOne[c] = srgbToLinear32(linearToSrgb32(f32(from + f32(f32(lin[b * 3 + c] - from) * s))));
    }
    linearToLab32From(linOne, 0, m.mixes, slot * 3);
    m.known[slot] = 1;
  }
  return slot;
}

// Each colour's own distance in the pick below.
const aloneDistance = new Float64Array(16);

// The pair pick of the colour, the back end's float operations in the same order, so that a near
// tie falls the same way. Each colour of the set alone by its distance, ascending; then each pair
// a < b at its level k = t × levels rounded (t the luma-weighted projection of the colour onto the
// pair in linear light, held to 0-1), by the penalty q (1 - q) d(a, b) spread (q = k / levels)
// plus the distance to that level's mix. At k = 0 or levels that distance is the colour's own to
// a or b, so pairs ending in the same colour tie and the first keeps the pick. A later candidate
// wins only when strictly lower; a pair whose penalty alone passes the nearest colour can't win.
// Given a list, every candidate goes to it with its cost, none skipped (for a test to tell how
// near the pick came to another).
export function pairPick(rgb: Rgb, mask: number, levels: number, spread: number, pf: PaletteFacts, every?: PairCandidate[]): PairPick {
  const fp = floatPalette(pf);
  const m = pairFactsOf(fp, levels, f32(spread));
  const { flat, lin } = fp;
  const c0 = srgbToLinear32(rgb[0]);
  const c1 = srgbToLinear32(rgb[1]);
  const c2 = srgbToLinear32(rgb[2]);
  linearToLab32Into(c0, c1, c2, labOne, 0);
  const pl = labOne[0];
  const pa = labOne[1];
  const pb = labOne[2];
  let nearest = Infinity;
  for (let c = 0; c < 16; c++) {
    if (((mask >> c) & 1) === 0) continue;
    const d = distance32(pl, pa, pb, flat, c);
    aloneDistance[c] = d;
    if (d < nearest) nearest = d;
  }
  let best = Infinity;
  let pick: PairPick = { a: 0, b: 0, f: 0 };
  for (let a = 0; a < 16; a++) {
    if (((mask >> a) & 1) === 0) continue;
    every?.push({ a, b: a, f: 0, level: 0, cost: aloneDistance[a] });
    if (aloneDistance[a] < best) {
      best = aloneDistance[a];
      pick = { a, b: a, f: 0 };
    }
    const ur = f32(c0 - lin[a * 3]);
    const ug = f32(c1 - lin[a * 3 + 1]);
    const ub = f32(c2 - lin[a * 3 + 2]);
    for (let b = a + 1; b < 16; b++) {
      if (((mask >> b) & 1) === 0) continue;
      const j = pairPlace[a * 16 + b];
      const square = m.square[j];
      if (!(square > 0)) continue;
      let t = f32(f32(f32(f32(m.wr[j] * ur) + f32(m.wg[j] * ug)) + f32(m.wb[j] * ub)) / square);
      t = t > 0 ? t : 0;
      t = t < 1 ? t : 1;
      const scaled = f32(t * levels);
      let level = Math.trunc(scaled);
      if (scaled - level >= 0.5) level++;
      const q = f32(level / levels);
      const penalty = f32(f32(q * m.weight[j]) * f32(1 - q));
      if (every === undefined && (!(penalty < best) || penalty > nearest)) continue;
      const distance = level === 0 ? aloneDistance[a] : level === levels ? aloneDistance[b] : distance32(pl, pa, pb, m.mixes, mixLevel(m, j, a, b, level));
      const cost = f32(penalty + distance);
      every?.push({ a, b, f: t, level, cost });
      if (cost < best) {
        best = cost;
        pick = { a, b, f: t };
      }
    }
  }
  return pick;
}

// The threshold lookup of an ordered map on the piece's pixel shape.
export function pieceThresholds(input: PieceInput): ThresholdLookup {
  const px = pixelSize(input);
  return thresholdLookup(input.method, { wide: px[0] > px[1], variant: input.variant ?? 'diagonal' });
}

function ditherOrdered(cells: WideCells, input: PieceInput, mask: number, pf: PaletteFacts): Uint8Array {
  const amount = clamp(input.amount ?? 1, 0, 1);
  const spread = Math.max(0, input.spread ?? spreadDefault);
  const length = planLength(input.method);
  const levels = mapLevels(input.method);
  const key = [input.method, length, levels, amount, spread, mask, pf.key].join('|');
  if (orderedMemo?.key !== key) orderedMemo = { key, index: new ColourTable(cells.present.length), plans: new Uint8Array(1024 * length), count: 0, pairs: [] };
  const memo = orderedMemo;
  const { index, pairs } = memo;
  const lookup = pieceThresholds(input);
  const y0 = input.y0 ?? 0;
  const { rgb, present, cols } = cells;
  const list = colours(mask);
  const clampIt = length > 0;
  const out = new Uint8Array(present.length);
  for (let y = 0; y < cells.rows; y++)
    for (let x = 0; x < cols; x++) {
      const s = y * cols + x;
      if (present[s] === 0) continue;
      // Rounded as the back end rounds the float it is sent (a wide cell's mean is a double).
      let r = Math.round(f32(rgb[s * 3]));
      let g = Math.round(f32(rgb[s * 3 + 1]));
      let b = Math.round(f32(rgb[s * 3 + 2]));
      if (clampIt) {
        r = clamp(r, 0, 255);
        g = clamp(g, 0, 255);
        b = clamp(b, 0, 255);
      }
      const kept = byte(r) && byte(g) && byte(b);
      const k = kept ? r * 65536 + g * 256 + b : -1;
      let at = kept ? index.get(k) : -1;
      const t = lookup(cells.col0 + x, y0 + y);
      if (clampIt) {
        if (at < 0) {
          if ((memo.count + 1) * length > memo.plans.length) {
            const more = new Uint8Array(memo.plans.length * 2);
            more.set(memo.plans);
            memo.plans = more;
          }
          at = memo.count++;
          planOf(r, g, b, mask, list, length, amount, spread, pf, memo.plans, at * length);
          if (kept) index.set(k, at);
        }
        out[s] = memo.plans[at * length + Math.min(length - 1, Math.max(0, Math.floor(t * length)))];
      } else {
        let pick = at >= 0 ? pairs[at] : undefined;
        if (pick === undefined) {
          pick = pairPick([r, g, b], mask, levels, spread, pf);
          if (kept) {
            index.set(k, pairs.length);
            pairs.push(pick);
          }
        }
        // The back end reads the threshold as a float.
        out[s] = f32(t) < pick.f ? pick.b : pick.a;
      }
    }
  return out;
}

// The piece as colour indexes, 255 outside it.
export function pieceDither(input: PieceInput): Uint8Array {
  const cells = groupCells(input, true);
  const pf = paletteFacts(input.pal);
  const mask = allowedMask(input.allowed);
  const kernel = diffusionKernels.find((k) => k.id === input.method);
  const values =
    input.method === 'nearest'
      ? ditherNearest(cells, mask, pf)
      : kernel !== undefined
        ? ditherDiffusion(cells, input, kernel, mask, pf)
        : ditherOrdered(cells, input, mask, pf);
  return expand(cells, values, input.w, input.h);
}

export { paletteFacts, allowedMask, type PaletteFacts };
