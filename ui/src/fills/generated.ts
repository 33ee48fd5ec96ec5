// The "generated" kind of fill style: one of the catalogue's patterns, made once as a raster on the
// fill grid's format pixels and read per pixel. The settings choose the pattern, its scale and
// parameters (fitted to the grid's cells), the raster is cached, in ramp mode stepped through the
// style's ramp (keeping each cell of the grid's plan within its colour limit when asked), and a
// pixel reads its raster cell through the style's threshold map.

import type { CellPlan, FillGrid } from './fill_grid';
import { rampMapping, readSeed, registerGeneratedFill, type FillStyle, type FormatFill, type GenSettings } from './fill_style';
import { patternDescriptor, type ParamSpec, type PatternDescriptor, type Pitch } from './pattern_catalogue';
import { lcm, rasterBytes, type MakerContext, type Raster, type RampRaster } from './raster_ops';
import { thresholdLookup } from './threshold_maps';

// A width in format columns of a tied grid as generated columns: each three become four.
const tiedWidth = (w: number): number => Math.ceil(w / 3) * 4;

// A stored number clamped into a range and rounded, anything but a number the default.
function valueIn(v: number | undefined, lo: number, hi: number, fallback: number): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) return fallback;
  return Math.round(Math.min(hi, Math.max(lo, v)));
}

const paramValue = (spec: ParamSpec | undefined, v: number | undefined): number =>
  spec === undefined ? 0 : valueIn(v, spec.min, spec.max, spec.def);

const pitchSides = (p: Pitch): readonly (number | null)[] => p;
const matches = (p: Pitch, cell: readonly [number, number]): boolean => pitchSides(p).every((v, i) => v === null || v === cell[i]);
const divides = (p: Pitch, cell: readonly [number, number]): boolean =>
  pitchSides(p).every((v, i) => v === null || (v > 0 && cell[i] % v === 0));
const fits = (p: Pitch, cell: readonly [number, number]): boolean =>
  pitchSides(p).every((v, i) => v === null || (v > 0 && (cell[i] % v === 0 || v % cell[i] === 0)));

// Everything a raster is made from, the grid's part included.
export interface PatternChoice {
  readonly descriptor: PatternDescriptor;
  readonly scale: number;
  readonly a: number;
  readonly b: number;
  readonly seed: number;
  // The raster goes through the ramp, and keeps the plan's cells.
  readonly rampMode: boolean;
  readonly keep: boolean;
  // The plan's cell in generated columns, when cells are kept.
  readonly plan: CellPlan | null;
  readonly ctx: MakerContext;
}

// The pattern, scale and parameters a style's settings give on a grid, and the maker's context.
export function choosePattern(gen: GenSettings, grid: FillGrid, ramp: readonly number[]): PatternChoice {
  const d = patternDescriptor(gen.id);
  const seed = readSeed(gen.seed);
  const own = Object.hasOwn(gen.sets, d.id) ? gen.sets[d.id] : undefined;
  const a = paramValue(d.a, own?.a);
  const b = paramValue(d.b, own?.b);
  const rampMode = gen.ramp && d.ramp;
  const n = rampMode ? ramp.length : 2;
  const ax = grid.tie ? 1 : grid.ax;
  const toGenerated = (cell: readonly [number, number]): readonly [number, number] =>
    grid.tie ? [tiedWidth(cell[0]), cell[1]] : cell;
  const gridCell = grid.cell === null ? null : toGenerated(grid.cell);
  const { min, max } = d.scale;
  const pitch = (s: number): Pitch | null => (d.pitch === undefined ? null : d.pitch(s, a, b, ax));

  let scale: number;
  if (own?.scale !== undefined && Number.isFinite(own.scale)) scale = valueIn(own.scale, min, max, d.scale.def);
  else {
    let found: number | null = null;
    if (grid.plan?.charset && gridCell !== null) {
      for (let s = min; s <= max && found === null; s++) {
        const p = pitch(s);
        if (p === null || matches(p, gridCell)) found = s;
      }
      for (let s = max; s >= min && found === null; s--) {
        const p = pitch(s);
        if (p === null || divides(p, gridCell)) found = s;
      }
    }
    if (found === null) {
      found = ax > 1 ? (d.scale.wide ?? Math.max(min, Math.round(d.scale.def / ax))) : d.scale.def;
      if (rampMode && d.scale.ramp !== undefined)
        found = Math.min(max, Math.max(min, Math.round((found * d.scale.ramp) / d.scale.def)));
    }
    scale = found;
  }

  if (gen.align && gridCell !== null && d.pitch !== undefined) {
    const fitting: number[] = [];
    for (let s = min; s <= max; s++) {
      const p = pitch(s);
      if (p !== null && fits(p, gridCell)) fitting.push(s);
    }
    const candidates = fitting.length > 0 ? fitting : Array.from({ length: max - min + 1 }, (_, i) => min + i);
    let best = scale;
    let bestDistance = Infinity;
    // Ascending, so a tie goes to the larger scale.
    for (const s of candidates) {
      const distance = Math.abs(s - scale);
      if (distance <= bestDistance) {
        best = s;
        bestDistance = distance;
      }
    }
    scale = best;
  }

  const keep = rampMode && gen.keep && grid.plan !== null && n > 1;
  let plan: CellPlan | null = null;
  let cell = gen.align ? gridCell : null;
  if (keep && grid.plan !== null) {
    const pc = toGenerated([grid.plan.cw, grid.plan.ch]);
    plan = { ...grid.plan, cw: pc[0], ch: pc[1] };
    cell = cell === null ? pc : [lcm(pc[0], cell[0]), lcm(pc[1], cell[1])];
  }
  const pw = grid.tie ? tiedWidth(grid.pw) : grid.pw;
  return { descriptor: d, scale, a, b, seed, rampMode, keep, plan, ctx: { ax, pw, ph: grid.ph, cell, n, ramp: rampMode } };
}

// ---- the cache ----

export const cacheEntries = 48;
export const cacheBytes = 64 * 1024 * 1024;

// Rasters by key, oldest first; at most 48 of them and 64 MiB.
export class RasterCache {
  private readonly entries = new Map<string, Raster>();
  private total = 0;

  constructor(
    private readonly maxEntries = cacheEntries,
    private readonly maxBytes = cacheBytes,
  ) {}

  get(key: string): Raster | undefined {
    return this.entries.get(key);
  }

  put(key: string, raster: Raster): void {
    const old = this.entries.get(key);
    if (old !== undefined) {
      this.total -= rasterBytes(old);
      this.entries.delete(key);
    }
    const bytes = rasterBytes(raster);
    for (const [k, r] of this.entries) {
      if (this.entries.size < this.maxEntries && this.total + bytes <= this.maxBytes) break;
      this.entries.delete(k);
      this.total -= rasterBytes(r);
    }
    this.entries.set(key, raster);
    this.total += bytes;
  }

  get size(): number {
    return this.entries.size;
  }

  get bytes(): number {
    return this.total;
  }

  clear(): void {
    this.entries.clear();
    this.total = 0;
  }
}

export const rasterCache = new RasterCache();

function rasterKey(c: PatternChoice, grid: FillGrid, style: FillStyle): string {
  const parts: unknown[] = [c.descriptor.id, c.scale, c.a, c.b, c.seed, c.ctx.ax, c.ctx.pw, c.ctx.ph, c.ctx.cell, grid.tie];
  if (c.rampMode) {
    parts.push(style.ramp, style.cycles, style.offset, style.bias, style.repeat, style.gen.invert);
    if (c.plan !== null) parts.push([c.plan.cw, c.plan.ch], c.plan.limit, c.plan.free);
  }
  return JSON.stringify(parts);
}

// ---- ramp processing ----

type RampStyle = Pick<FillStyle, 'ramp' | 'cycles' | 'offset' | 'repeat' | 'bias'>;

// Every pixel's ramp position u in 0..n-1.
function rampPositions(raster: Raster, style: RampStyle, invert: boolean): Float64Array {
  const mapping = rampMapping(style);
  const last = style.ramp.length - 1;
  const count = raster.w * raster.h;
  const u = new Float64Array(count);
  for (let i = 0; i < count; i++) {
    const v = raster.kind === 'bits' ? raster.bits[i] : raster.kind === 'vals' ? raster.vals[i] : 0;
    u[i] = mapping(invert ? 1 - v : v) * last;
  }
  return u;
}

// What a cell's sorted positions lose when only the positions of `set` (ascending) may show:
// outside the set the squared distance to its end, between two of its positions their mix's cost.
export function keepingCost(sorted: ArrayLike<number>, set: readonly number[]): number {
  let total = 0;
  let k = 0;
  const low = set[0];
  const high = set[set.length - 1];
  for (let i = 0; i < sorted.length; i++) {
    const x = sorted[i];
    if (x < low) total += (x - low) * (x - low);
    else if (x > high) total += (x - high) * (x - high);
    else {
      while (k + 1 < set.length && set[k + 1] < x) k++;
      const next = k + 1 < set.length ? set[k + 1] : set[k];
      total += ((x - set[k]) * (next - x)) / 16;
    }
  }
  return total;
}

// The ramp positions one cell may use, from its pixels' positions sorted ascending: the free
// colours' positions always, and the cheapest choice of up to `limit` colours besides.
export function cellPositions(sorted: ArrayLike<number>, ramp: readonly number[], limit: number, free: number): number[] {
  const n = ramp.length;
  const m = sorted.length;
  const first = Math.max(0, Math.floor(sorted[0]));
  const lastPos = Math.min(n - 1, Math.ceil(sorted[m - 1]));
  const freePositions: number[] = [];
  const groups: number[][] = [];
  const groupOf = new Map<number, number[]>();
  for (let p = first; p <= lastPos; p++) {
    const colour = ramp[p];
    if (free & (1 << colour)) {
      freePositions.push(p);
      continue;
    }
    let g = groupOf.get(colour);
    if (g === undefined) {
      g = [];
      groupOf.set(colour, g);
      groups.push(g);
    }
    g.push(p);
  }
  if (freePositions.length === 0 && groups.length === 0) return [Math.min(n - 1, Math.max(0, Math.round(sorted[Math.floor(m / 2)])))];

  let best: number[] | null = null;
  let bestCost = Infinity;
  const consider = (set: number[]): void => {
    const c = keepingCost(sorted, set);
    if (best === null || c < bestCost - 1e-9) {
      best = set;
      bestCost = c;
    }
  };
  if (freePositions.length > 0) consider(freePositions);
  const chosen: number[] = [];
  const walk = (from: number): void => {
    for (let g = from; g < groups.length; g++) {
      chosen.push(g);
      const set = [...freePositions];
      for (const c of chosen) set.push(...groups[c]);
      consider(set.sort((x, y) => x - y));
      if (chosen.length < limit) walk(g + 1);
      chosen.pop();
    }
  };
  walk(0);
  return best ?? freePositions;
}

// Steps a raster's values through the style's ramp: each pixel two ramp positions and the share
// between them; with a plan, each of its cells limited to the positions it chose.
export function rampProcess(raster: Raster, style: RampStyle, invert: boolean, plan: CellPlan | null): RampRaster {
  const { w, h } = raster;
  const n = style.ramp.length;
  const u = rampPositions(raster, style, invert);
  const lo = new Uint8Array(w * h);
  const hi = new Uint8Array(w * h);
  const frac = new Float32Array(w * h);
  const keep = plan !== null && n > 1 && w % plan.cw === 0 && h % plan.ch === 0;
  if (!keep) {
    const top = Math.max(0, n - 2);
    for (let i = 0; i < u.length; i++) {
      const l = Math.min(top, Math.floor(u[i]));
      lo[i] = l;
      hi[i] = Math.min(n - 1, l + 1);
      frac[i] = u[i] - l;
    }
    return { kind: 'ramp', w, h, lo, hi, frac };
  }
  const { cw, ch } = plan;
  const sorted = new Float64Array(cw * ch);
  for (let cy = 0; cy < h; cy += ch)
    for (let cx = 0; cx < w; cx += cw) {
      let k = 0;
      for (let y = cy; y < cy + ch; y++) for (let x = cx; x < cx + cw; x++) sorted[k++] = u[y * w + x];
      sorted.sort();
      const positions = cellPositions(sorted, style.ramp, plan.limit, plan.free);
      for (let y = cy; y < cy + ch; y++)
        for (let x = cx; x < cx + cw; x++) {
          const i = y * w + x;
          const v = u[i];
          let j = 0;
          while (j + 1 < positions.length && positions[j + 1] <= v) j++;
          const l = positions[j];
          const top = j + 1 < positions.length ? positions[j + 1] : l;
          lo[i] = l;
          hi[i] = top;
          frac[i] = top === l ? 0 : Math.min(1, Math.max(0, (v - l) / (top - l)));
        }
    }
  return { kind: 'ramp', w, h, lo, hi, frac };
}

// ---- making and reading ----

interface Made {
  readonly grid: FillGrid;
  readonly version: number;
  readonly raster: Raster;
}

// Each style's last raster, for as long as the grid's version holds.
const lastRaster = new WeakMap<FillStyle, Made>();

// The style's raster on the grid, made or from the cache.
export function patternRaster(style: FillStyle, grid: FillGrid): Raster {
  const known = lastRaster.get(style);
  if (known !== undefined && known.grid === grid && known.version === grid.version) return known.raster;
  const choice = choosePattern(style.gen, grid, style.ramp);
  const key = rasterKey(choice, grid, style);
  let raster = rasterCache.get(key);
  if (raster === undefined) {
    raster = choice.descriptor.maker(choice.scale, choice.a, choice.b, choice.seed, choice.ctx);
    if (choice.rampMode) raster = rampProcess(raster, style, style.gen.invert, choice.keep ? choice.plan : null);
    rasterCache.put(key, raster);
  }
  lastRaster.set(style, { grid, version: grid.version, raster });
  return raster;
}

// The style's colour at every format pixel, or -1.
export function generatedFill(style: FillStyle, grid: FillGrid, primary: number, secondary: number): FormatFill {
  return rasterFill(patternRaster(style, grid), style, grid, primary, secondary);
}

// A raster read at every format pixel: tied columns, the style's threshold map, its colours.
export function rasterFill(raster: Raster, style: FillStyle, grid: FillGrid, primary: number, secondary: number): FormatFill {
  const { w, h } = raster;
  const { tie, band } = grid;
  const y0 = band?.[0] ?? 0;
  const y1 = band?.[1] ?? 0;
  const tied = (fy: number): boolean => tie || (fy >= y0 && fy < y1);
  const column = (fx: number, fy: number): number => (tied(fy) ? 4 * Math.floor(fx / 3) + (fx - 3 * Math.floor(fx / 3)) : fx);
  // A raster cell's index, taken round the raster's edges; whole coordinates already inside it,
  // nearly every read, need no division.
  const at = (g: number, fy: number): number =>
    g >>> 0 === g && g < w && fy >>> 0 === fy && fy < h ? fy * w + g : (((fy % h) + h) % h) * w + (((g % w) + w) % w);

  if (raster.kind === 'ramp') {
    const { ramp } = style;
    if (ramp.length <= 1) {
      const only = ramp.length === 1 ? ramp[0] : -1;
      return () => only;
    }
    const step = thresholdLookup(style.dither, grid);
    const { lo, hi, frac } = raster;
    return (fx, fy) => {
      const i = at(column(fx, fy), fy);
      return frac[i] > step(fx, fy) ? ramp[hi[i]] : ramp[lo[i]];
    };
  }
  const { invert, clear } = style.gen;
  const off = clear ? -1 : secondary;
  const onColour = invert ? off : primary;
  const offColour = invert ? primary : off;
  if (raster.kind === 'vals') {
    const mix = thresholdLookup(style.dither === 'none' ? 'bayer4' : style.dither, grid);
    const { vals } = raster;
    return (fx, fy) => (vals[at(column(fx, fy), fy)] > mix(fx, fy) ? onColour : offColour);
  }
  const { bits } = raster;
  return (fx, fy) => {
    const isTied = tied(fy);
    const third = isTied && fx - 3 * Math.floor(fx / 3) === 2;
    const g = isTied ? column(fx, fy) : fx;
    let bit = bits[at(g, fy)];
    // The third column of a tied group covers two pixels: a one-pixel line in the fourth survives.
    if (third) {
      const fourth = bits[at(g + 1, fy)];
      if (fourth !== bit && bits[at(g - 1, fy)] === bit) bit = fourth;
    }
    return bit ? onColour : offColour;
  };
}

// ---- the cell-limit share ----

const shareCache = new WeakMap<Raster, Map<string, number>>();

// In ramp mode without cell keeping: the share of pixels of the grid's whole cells that lie beyond
// their cell's colour limit (non-free colours counted, the most common ones allowed).
export function cellLimitShare(style: FillStyle, grid: FillGrid): number {
  const choice = choosePattern(style.gen, grid, style.ramp);
  const plan = grid.plan;
  if (!choice.rampMode || choice.keep || plan === null || grid.cell === null) return 0;
  const raster = patternRaster(style, grid);
  const key = `${style.dither} ${grid.version}`;
  let known = shareCache.get(raster);
  const cached = known?.get(key);
  if (cached !== undefined) return cached;
  const fill = generatedFill(style, grid, 1, 0);
  const { cw, ch, limit, free } = plan;
  const counts = new Int32Array(16);
  let over = 0;
  let total = 0;
  for (let cy = 0; cy + ch <= grid.ph; cy += ch)
    for (let cx = 0; cx + cw <= grid.pw; cx += cw) {
      counts.fill(0);
      for (let y = cy; y < cy + ch; y++)
        for (let x = cx; x < cx + cw; x++) {
          const c = fill(x, y);
          if (c >= 0 && !(free & (1 << c))) counts[c]++;
        }
      const sorted = Array.from(counts).sort((p, q) => q - p);
      for (let i = limit; i < 16; i++) over += sorted[i];
      total += cw * ch;
    }
  const share = total === 0 ? 0 : over / total;
  if (known === undefined) {
    known = new Map();
    shareCache.set(raster, known);
  }
  known.set(key, share);
  return share;
}

registerGeneratedFill(generatedFill);
