// The front end's own dither of a pasted picture or an image stamp into the picture's colour
// indexes, fast enough for every pointer move: nearest colour, error diffusion with eight kernels,
// and ordered dithering on the fill maps (colour plans on the Bayer and blue-noise maps, two-colour
// mixes on the others). Wide pixels are dithered as wide cells. Plans and pair picks are kept
// across calls while their inputs stay the same, so a piece that moves costs table reads.

import { deltaE2, labToLinear, lightnessToY, linearToLab, linearToSrgb, srgbToLinear, type Lab, type Rgb } from '../colour/lab';
import { levels as mapLevels, thresholdLookup, type ThresholdLookup, type WideVariant } from '../fills/threshold_maps';
import { thresholdMapList } from '../fills/vocabulary';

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
const wideNoiseGain = 0.6;
const jumpGuard = 4;
const planGain = 0.5;
const planNeighbourhood = 9;

// The palette in linear light and Lab, cached by its values.
interface PaletteFacts {
  readonly lin: Float64Array;
  readonly lab: readonly Lab[];
  readonly key: string;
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
  paletteMemo = { lin, lab, key };
  return paletteMemo;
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

// The first colour of the list nearest to p; later ones win only when strictly nearer.
function nearestOf(p: Lab, list: readonly number[], lab: readonly Lab[]): number {
  let best = list.length > 0 ? list[0] : 0;
  let bestD = Number.POSITIVE_INFINITY;
  for (const c of list) {
    const d = deltaE2(p, lab[c]);
    if (d < bestD) {
      bestD = d;
      best = c;
    }
  }
  return best;
}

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
  return Number.isInteger(v) && v >= 0 && v <= 255 ? linearTable[v] : srgbToLinear(v);
}

export function wideCells(input: PieceInput): WideCells {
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
  const count = new Uint32Array(slots);
  const sum = new Float64Array(slots * 3);
  const first = new Float64Array(slots * 3);
  const slotOf = new Int32Array(w * h).fill(-1);
  const firstColumn = new Int32Array(cols).fill(-1);
  for (let x = 0; x < w; x++) if (firstColumn[colOf[x] - lo] < 0) firstColumn[colOf[x] - lo] = x0 + x;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = y * w + x;
      if (input.on !== undefined && !input.on(i)) continue;
      const s = y * cols + colOf[x] - lo;
      slotOf[i] = s;
      if (count[s]++ === 0) for (let k = 0; k < 3; k++) first[s * 3 + k] = rgb[i * 3 + k];
      for (let k = 0; k < 3; k++) sum[s * 3 + k] += toLinear(rgb[i * 3 + k]);
    }
  const present = new Uint8Array(slots);
  const lin = new Float64Array(slots * 3);
  const out = new Float64Array(slots * 3);
  for (let s = 0; s < slots; s++) {
    if (count[s] === 0) continue;
    present[s] = 1;
    for (let k = 0; k < 3; k++) {
      if (count[s] === 1) {
        out[s * 3 + k] = first[s * 3 + k];
        lin[s * 3 + k] = sum[s * 3 + k];
      } else {
        lin[s * 3 + k] = sum[s * 3 + k] / count[s];
        out[s * 3 + k] = linearToSrgb(lin[s * 3 + k]);
      }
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
  const list = colours(mask);
  const out = new Uint8Array(cells.present.length);
  const memo = new Map<number, number>();
  for (let s = 0; s < out.length; s++) {
    if (cells.present[s] === 0) continue;
    const r = cells.rgb[s * 3];
    const g = cells.rgb[s * 3 + 1];
    const b = cells.rgb[s * 3 + 2];
    // Whole values share a memo slot; averaged cells are few and go on their own.
    const whole = Number.isInteger(r) && Number.isInteger(g) && Number.isInteger(b);
    const key = whole ? r * 65536 + g * 256 + b : -1;
    let c = whole ? memo.get(key) : undefined;
    if (c === undefined) {
      c = nearestOf(linearToLab(cells.lin[s * 3], cells.lin[s * 3 + 1], cells.lin[s * 3 + 2]), list, pf.lab);
      if (whole) memo.set(key, c);
    }
    out[s] = c;
  }
  return out;
}

// A kernel's taps for a pixel shape: on non-square pixels each weight follows the tap's distance
// on the screen, renormalised to the kernel's own total.
export function kernelWeights(kernel: Kernel, px: readonly [number, number]): number[] {
  const plain = kernel.taps.map(([, , wgt]) => wgt / kernel.divisor);
  if (px[0] === px[1]) return plain;
  const scaled = kernel.taps.map(([dx, dy], i) => {
    const own = Math.sqrt(dx * dx + dy * dy);
    const seen = Math.sqrt(dx * px[0] * (dx * px[0]) + dy * px[1] * (dy * px[1]));
    return (plain[i] * own) / seen;
  });
  let total = 0;
  let scaledTotal = 0;
  for (let i = 0; i < plain.length; i++) {
    total += plain[i];
    scaledTotal += scaled[i];
  }
  return scaled.map((v) => (v * total) / scaledTotal);
}

interface Box {
  readonly min: [number, number, number];
  readonly max: [number, number, number];
}

function boxOf(list: readonly number[], lab: readonly Lab[]): Box {
  const min: [number, number, number] = [Infinity, Infinity, Infinity];
  const max: [number, number, number] = [-Infinity, -Infinity, -Infinity];
  for (const c of list)
    for (let k = 0; k < 3; k++) {
      min[k] = Math.min(min[k], lab[c][k]);
      max[k] = Math.max(max[k], lab[c][k]);
    }
  return { min, max };
}

const clamp = (v: number, lo: number, hi: number): number => (v < lo ? lo : v > hi ? hi : v);

// Per slot: whether the cells within flatRadius all lie within flatness on every Lab channel.
function flatCells(cells: WideCells, labs: Float64Array): Uint8Array {
  const { cols, rows, present } = cells;
  const n = cols * rows;
  const hmin = new Float64Array(n * 3).fill(Infinity);
  const hmax = new Float64Array(n * 3).fill(-Infinity);
  for (let y = 0; y < rows; y++)
    for (let x = 0; x < cols; x++) {
      const s = y * cols + x;
      for (let xx = Math.max(0, x - flatRadius); xx <= Math.min(cols - 1, x + flatRadius); xx++) {
        const t = y * cols + xx;
        if (present[t] === 0) continue;
        for (let k = 0; k < 3; k++) {
          hmin[s * 3 + k] = Math.min(hmin[s * 3 + k], labs[t * 3 + k]);
          hmax[s * 3 + k] = Math.max(hmax[s * 3 + k], labs[t * 3 + k]);
        }
      }
    }
  const flat = new Uint8Array(n);
  for (let y = 0; y < rows; y++)
    for (let x = 0; x < cols; x++) {
      const s = y * cols + x;
      if (present[s] === 0) continue;
      let ok = true;
      for (let k = 0; k < 3 && ok; k++) {
        let lo = Infinity;
        let hi = -Infinity;
        for (let yy = Math.max(0, y - flatRadius); yy <= Math.min(rows - 1, y + flatRadius); yy++) {
          lo = Math.min(lo, hmin[(yy * cols + x) * 3 + k]);
          hi = Math.max(hi, hmax[(yy * cols + x) * 3 + k]);
        }
        ok = hi - lo < flatness;
      }
      flat[s] = ok ? 1 : 0;
    }
  return flat;
}

function ditherDiffusion(cells: WideCells, input: PieceInput, kernel: Kernel, mask: number, pf: PaletteFacts): Uint8Array {
  const { cols, rows, present } = cells;
  const n = cols * rows;
  const px = pixelSize(input);
  const wide = px[0] > px[1];
  const amount = clamp(input.amount ?? 1, 0, 1);
  const weights = kernelWeights(kernel, px);
  const allowedList = colours(mask);
  const labs = new Float64Array(n * 3);
  for (let s = 0; s < n; s++) {
    if (present[s] === 0) continue;
    const lab = linearToLab(cells.lin[s * 3], cells.lin[s * 3 + 1], cells.lin[s * 3 + 2]);
    labs.set(lab, s * 3);
  }
  const flat = flatCells(cells, labs);
  const lists = new Map<number, { list: number[]; box: Box }>();
  const listOf = (m: number): { list: number[]; box: Box } => {
    let known = lists.get(m);
    if (known === undefined) {
      const list = colours(m);
      known = { list, box: boxOf(list, pf.lab) };
      lists.set(m, known);
    }
    return known;
  };
  const noise = wide ? thresholdLookup('blue', { wide: true, variant: input.variant ?? 'diagonal' }) : null;
  const err = new Float64Array(n * 3);
  const out = new Uint8Array(n);
  for (let y = 0; y < rows; y++) {
    const back = y % 2 === 1;
    for (let step = 0; step < cols; step++) {
      const x = back ? cols - 1 - step : step;
      const s = y * cols + x;
      if (present[s] === 0) continue;
      const source: Lab = [labs[s * 3], labs[s * 3 + 1], labs[s * 3 + 2]];
      let m = mask;
      if (flat[s] === 1 && allowedList.length > 2) {
        let near = 0;
        for (const c of allowedList) if (deltaE2(source, pf.lab[c]) <= matchRadius) near |= 1 << c;
        if (near !== 0) m = near;
      }
      const { list, box } = listOf(m);
      const value = linearToLab(cells.lin[s * 3] + err[s * 3], cells.lin[s * 3 + 1] + err[s * 3 + 1], cells.lin[s * 3 + 2] + err[s * 3 + 2]);
      const target: Lab = [clamp(value[0], box.min[0], box.max[0]), clamp(value[1], box.min[1], box.max[1]), clamp(value[2], box.min[2], box.max[2])];
      const nz = noise === null ? 0 : (noise(x, y) - 0.5) * wideNoiseGain;
      const chosen = nz !== 0 && list.length > 1 ? noisyPick(target, source, nz, list, box, pf.lab) : nearestOf(target, list, pf.lab);
      out[s] = chosen;
      if (amount === 0) continue;
      let from: Lab = target;
      if (!wide && px[0] === px[1] && source[0] >= box.min[0] && source[0] <= box.max[0]) {
        const wl = box.max[0] - box.min[0];
        const wa = box.max[1] - box.min[1];
        const wb = box.max[2] - box.min[2];
        from = [
          clamp(value[0], box.min[0] - wl, box.max[0] + wl),
          clamp(value[1], box.min[1] - wa / 2, box.max[1] + wa / 2),
          clamp(value[2], box.min[2] - wb / 2, box.max[2] + wb / 2),
        ];
      }
      const fl = labToLinear(from[0], from[1], from[2]);
      const er = (fl[0] - pf.lin[chosen * 3]) * amount;
      const eg = (fl[1] - pf.lin[chosen * 3 + 1]) * amount;
      const eb = (fl[2] - pf.lin[chosen * 3 + 2]) * amount;
      for (let t = 0; t < kernel.taps.length; t++) {
        const dx = back ? -kernel.taps[t][0] : kernel.taps[t][0];
        const nx = x + dx;
        const ny = y + kernel.taps[t][1];
        if (nx < 0 || nx >= cols || ny >= rows) continue;
        const d = ny * cols + nx;
        if (present[d] === 0) continue;
        const wt = weights[t];
        err[d * 3] += er * wt;
        err[d * 3 + 1] += eg * wt;
        err[d * 3 + 2] += eb * wt;
      }
    }
  }
  return out;
}

// The two nearest of the list to p, in list order on ties.
function twoNearest(p: Lab, list: readonly number[], lab: readonly Lab[]): [number, number] {
  let u = -1;
  let v = -1;
  let du = Infinity;
  let dv = Infinity;
  for (const c of list) {
    const d = deltaE2(p, lab[c]);
    if (d < du) {
      v = u;
      dv = du;
      u = c;
      du = d;
    } else if (d < dv) {
      v = c;
      dv = d;
    }
  }
  return [u, v];
}

// On wide pixels a little noise decides between the two colours around the target, so flat areas
// don't settle into the columns a wide kernel leaves; a pick that jumps far in brightness is kept
// back.
function noisyPick(target: Lab, source: Lab, nz: number, list: readonly number[], box: Box, lab: readonly Lab[]): number {
  const [u, v] = twoNearest(target, list, lab);
  if (v < 0) return u;
  const [s1, s2] = twoNearest(source, list, lab);
  if (v !== s1 && v !== s2) return u;
  const [dark, light] = lab[u][0] < lab[v][0] || (lab[u][0] === lab[v][0] && u < v) ? [u, v] : [v, u];
  const dl = lab[dark];
  const ll = lab[light];
  const seg = [ll[0] - dl[0], ll[1] - dl[1], ll[2] - dl[2]];
  const len2 = seg[0] * seg[0] + seg[1] * seg[1] + seg[2] * seg[2];
  const t = len2 > 0 ? ((target[0] - dl[0]) * seg[0] + (target[1] - dl[1]) * seg[1] + (target[2] - dl[2]) * seg[2]) / len2 : 0;
  const chosen = t > 0.5 + nz ? light : dark;
  if (chosen === u) return u;
  const lighter = lab[chosen][0] > target[0];
  const k = Math.max(0, lighter ? lightnessToY(source[0]) - lightnessToY(box.min[0]) : lightnessToY(box.max[0]) - lightnessToY(source[0]));
  return Math.abs(lightnessToY(target[0]) - lightnessToY(lab[chosen][0])) > jumpGuard * k ? u : chosen;
}

// Plans and pair picks, kept while the inputs that decide them stay the same.
interface OrderedMemo {
  key: string;
  picks: Map<number, Uint8Array | PairPick>;
}
let orderedMemo: OrderedMemo | null = null;

interface PairPick {
  readonly a: number;
  readonly b: number;
  readonly f: number;
}

function roundedKey(cells: WideCells, s: number, clampIt: boolean): number {
  const ch = (k: number): number => {
    const v = Math.round(cells.rgb[s * 3 + k]);
    return clampIt ? clamp(v, 0, 255) : v;
  };
  return ch(0) * 65536 + ch(1) * 256 + ch(2);
}

function colourPlan(lin: readonly number[], list: readonly number[], length: number, gain: number, pf: PaletteFacts): number[] {
  const e = [0, 0, 0];
  const plan: number[] = [];
  for (let i = 0; i < length; i++) {
    const p = linearToLab(lin[0] + gain * e[0], lin[1] + gain * e[1], lin[2] + gain * e[2]);
    const c = nearestOf(p, list, pf.lab);
    plan.push(c);
    for (let k = 0; k < 3; k++) e[k] += lin[k] - pf.lin[c * 3 + k];
  }
  return plan;
}

// What a plan costs: its mean colour's distance from the colour, and its spread of colours.
export function planScore(p: Lab, plan: readonly number[], spreadWeight: number, pf: PaletteFacts): number {
  const mean = [0, 0, 0];
  const meanLab = [0, 0, 0];
  for (const c of plan)
    for (let k = 0; k < 3; k++) {
      mean[k] += pf.lin[c * 3 + k] / plan.length;
      meanLab[k] += pf.lab[c][k] / plan.length;
    }
  let scatter = 0;
  const ml: Lab = [meanLab[0], meanLab[1], meanLab[2]];
  for (const c of plan) scatter += deltaE2(pf.lab[c], ml);
  return deltaE2(p, linearToLab(mean[0], mean[1], mean[2])) + spreadWeight * (scatter / plan.length);
}

export function orderedPlan(rgb: Rgb, mask: number, length: number, amount: number, spread: number, pf: PaletteFacts): Uint8Array {
  const list = colours(mask);
  const lin = [toLinear(rgb[0]), toLinear(rgb[1]), toLinear(rgb[2])];
  const p = linearToLab(lin[0], lin[1], lin[2]);
  const gain = planGain * amount;
  let plan: number[];
  if (list.length <= 1 || gain <= 0 || length <= 1) plan = new Array<number>(length).fill(nearestOf(p, list, pf.lab));
  else {
    plan = colourPlan(lin, list, length, gain, pf);
    if (spread > 0) {
      let least = Infinity;
      for (const c of list) least = Math.min(least, deltaE2(p, pf.lab[c]));
      const close = list.filter((c) => deltaE2(p, pf.lab[c]) <= planNeighbourhood * least + 1);
      if (plan.some((c) => !close.includes(c))) {
        const other = colourPlan(lin, close, length, gain, pf);
        const weight = 0.5 * spread;
        if (planScore(p, other, weight, pf) < planScore(p, plan, weight, pf)) plan = other;
      }
    }
  }
  plan.sort((a, b) => pf.lab[a][0] - pf.lab[b][0] || a - b);
  return Uint8Array.from(plan);
}

export function pairPick(rgb: Rgb, mask: number, levels: number, spread: number, pf: PaletteFacts): PairPick {
  const list = colours(mask);
  const c = [toLinear(rgb[0]), toLinear(rgb[1]), toLinear(rgb[2])];
  const p = linearToLab(c[0], c[1], c[2]);
  let best = Infinity;
  let pick: PairPick = { a: 0, b: 0, f: 0 };
  for (let i = 0; i < list.length; i++) {
    const a = list[i];
    const alone = deltaE2(p, pf.lab[a]);
    if (alone < best) {
      best = alone;
      pick = { a, b: a, f: 0 };
    }
    for (let j = i + 1; j < list.length; j++) {
      const b = list[j];
      const d0 = pf.lin[b * 3] - pf.lin[a * 3];
      const d1 = pf.lin[b * 3 + 1] - pf.lin[a * 3 + 1];
      const d2 = pf.lin[b * 3 + 2] - pf.lin[a * 3 + 2];
      const d = [d0, d1, d2];
      const D = 0.2126 * d0 * d0 + 0.7152 * d1 * d1 + 0.0722 * d2 * d2;
      if (!(D > 0)) continue;
      const along =
        0.2126 * d[0] * (c[0] - pf.lin[a * 3]) + 0.7152 * d[1] * (c[1] - pf.lin[a * 3 + 1]) + 0.0722 * d[2] * (c[2] - pf.lin[a * 3 + 2]);
      const f = clamp(along / D, 0, 1);
      const q = Math.round(f * levels) / levels;
      const penalty = q * (deltaE2(pf.lab[a], pf.lab[b]) * spread) * (1 - q);
      if (!(penalty < best)) continue;
      const mix = linearToLab(pf.lin[a * 3] + q * d[0], pf.lin[a * 3 + 1] + q * d[1], pf.lin[a * 3 + 2] + q * d[2]);
      const cost = penalty + deltaE2(p, mix);
      if (cost < best) {
        best = cost;
        pick = { a, b, f };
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
  if (orderedMemo?.key !== key) orderedMemo = { key, picks: new Map() };
  const picks = orderedMemo.picks;
  const lookup = pieceThresholds(input);
  const y0 = input.y0 ?? 0;
  const out = new Uint8Array(cells.present.length);
  for (let y = 0; y < cells.rows; y++)
    for (let x = 0; x < cells.cols; x++) {
      const s = y * cells.cols + x;
      if (cells.present[s] === 0) continue;
      const k = roundedKey(cells, s, length > 0);
      let pick = picks.get(k);
      if (pick === undefined) {
        const rgb: Rgb = [Math.floor(k / 65536), Math.floor(k / 256) % 256, k % 256];
        pick = length > 0 ? orderedPlan(rgb, mask, length, amount, spread, pf) : pairPick(rgb, mask, levels, spread, pf);
        picks.set(k, pick);
      }
      const t = lookup(cells.col0 + x, y0 + y);
      if (pick instanceof Uint8Array) out[s] = pick[Math.min(length - 1, Math.max(0, Math.floor(t * length)))];
      else out[s] = t < pick.f ? pick.b : pick.a;
    }
  return out;
}

// The piece as colour indexes, 255 outside it.
export function pieceDither(input: PieceInput): Uint8Array {
  const cells = wideCells(input);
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
