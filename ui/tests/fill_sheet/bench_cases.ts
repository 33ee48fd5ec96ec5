// The fill benchmarks' cases, run by Vitest's bench in Node (../../../bench/fills.bench.ts) and
// timed by the fill sheet's page in the real window: every kind over a hires and a koala grid
// (a fill's evaluator prepared as a tool prepares it, then every pixel read), the automatic
// ramp, a 64 × 64 pick-up, and the first look-up of the blue-noise map.

import { defaultFillStyle, defaultGeometry, fillKinds, prepareFill, autoRamp, type FillStyle, type GenSettings } from '../../src/fills/fill_style';
import { cacheEntries, choosePattern, patternRaster, rampProcess, rasterCache } from '../../src/fills/generated';
import { hilbert } from '../../src/fills/makers_tiling';
import { patternCatalogue, type ParamSpec } from '../../src/fills/pattern_catalogue';
import { rasterBytes } from '../../src/fills/raster_ops';
import { pickUpTile } from '../../src/fills/tile';
import { formatCount } from '../../src/store/counts';
import { colodore } from '../../src/testing/colodore';
import { sheetGrid, sheetRules } from './sheet';

export interface BenchCase {
  readonly name: string;
  // What the case must stay under, in milliseconds.
  readonly limitMs: number;
  readonly run: () => number;
}

const everyColour = Array.from({ length: 16 }, () => true);
const tile = { name: 't', w: 3, h: 2, pix: '0a.51c', scale: 1, ox: 0, oy: 0, from: null, wide: false, tied: false, grid: 'narrow' };

function kindStyle(kind: FillStyle['kind']): FillStyle {
  return { ...defaultFillStyle(), kind, ramp: [0, 11, 12, 15, 1], dither: 'blue', tile, bias: 0.3, cycles: 2, repeat: 'mirror' };
}

export function fillBenchCases(): BenchCase[] {
  const grids = [
    ['hires 320 × 200', sheetGrid('hires', 320, 200), 320, 200, [1, 1]],
    ['koala 160 × 200', sheetGrid('koala', 160, 200), 160, 200, [2, 1]],
  ] as const;
  const cases: BenchCase[] = [];
  for (const kind of fillKinds)
    for (const [gridName, grid, w, h, aspect] of grids) {
      const style = kindStyle(kind);
      const geometry = defaultGeometry(style, aspect, 0, 0, w - 1, h - 1);
      cases.push({
        name: `${kind}, ${gridName}`,
        limitMs: 8,
        run() {
          const fill = prepareFill(style, grid, { primary: 6, secondary: 14, aspect, geometry });
          let sum = 0;
          for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) sum += fill(x, y);
          return sum;
        },
      });
    }
  cases.push({ name: 'automatic ramp', limitMs: 0.1, run: () => autoRamp(colodore, 6, 1, everyColour).length });
  const hires = sheetGrid('hires', 320, 200);
  const piece = { w: 64, h: 64, pix: Uint8Array.from({ length: 64 * 64 }, (_, i) => (i * 7) % 17 === 16 ? 255 : i % 16) };
  cases.push({
    name: '64 × 64 pick-up',
    limitMs: 2,
    run() {
      const t = pickUpTile(piece, 3, 5, hires);
      return typeof t === 'string' ? 0 : t.w;
    },
  });
  return [...cases, ...patternBenchCases()];
}

export const firstBlueLimitMs = 5;

const largest = (p: ParamSpec | undefined): number | undefined => p?.max;

// The largest tile a repeating pattern makes: a Hilbert square of order 6 at scale 16 and Line 4
// on wide pixels, 64 cells of 20 columns by 40 rows a side.
const largestGen = (seed: number): GenSettings => ({
  ...defaultFillStyle().gen,
  id: 'hilbert',
  seed,
  align: false,
  sets: { hilbert: { scale: 16, a: 4, b: 6 } },
});

// The shared cache after 48 rasters of the largest settings on a koala grid (each seed its own
// raster); the cache is left empty.
export function fullCache(): { entries: number; bytes: number } {
  const koala = sheetGrid('koala', 160, 200, sheetRules.koala);
  rasterCache.clear();
  for (let seed = 1; seed <= cacheEntries; seed++) patternRaster({ ...defaultFillStyle(), kind: 'generated', gen: largestGen(seed) }, koala);
  const full = { entries: rasterCache.size, bytes: rasterCache.bytes };
  rasterCache.clear();
  return full;
}

// The generated patterns: every maker at its defaults and at its heaviest settings (the
// smallest scale, the largest a and b) on a hires and a koala grid with their cells, ramp
// processing with cell keeping, reading a cached raster at every pixel, and a cache hit.
function patternBenchCases(): BenchCase[] {
  const grids = [
    ['hires 320 × 200', sheetGrid('hires', 320, 200, sheetRules.hires)],
    ['koala 160 × 200', sheetGrid('koala', 160, 200, sheetRules.koala)],
  ] as const;
  const cases: BenchCase[] = [];
  for (const d of patternCatalogue) {
    const { maker } = d;
    const heaviest = { scale: d.scale.min, a: largest(d.a), b: largest(d.b) };
    for (const [gridName, grid] of grids)
      for (const [settingsName, gen] of [
        ['defaults', { ...defaultFillStyle().gen, id: d.id }],
        ['heaviest', { ...defaultFillStyle().gen, id: d.id, align: false, sets: { [d.id]: heaviest } }],
      ] as const) {
        const c = choosePattern(gen, grid, [0, 1]);
        cases.push({
          name: `${d.id} at its ${settingsName}, ${gridName}`,
          limitMs: 30,
          run: () => maker(c.scale, c.a, c.b, c.seed, c.ctx).w,
        });
      }
  }
  const koala = grids[1][1];
  const curve = choosePattern(largestGen(1982), koala, [0, 1]);
  const made = hilbert(curve.scale, curve.a, curve.b, curve.seed, curve.ctx);
  cases.push({
    name: `hilbert of order 6 at scale 16, Line 4, koala 160 × 200: one ${formatCount(made.w)} × ${formatCount(made.h)} tile of ${formatCount(rasterBytes(made))} bytes`,
    limitMs: 100,
    run: () => hilbert(curve.scale, curve.a, curve.b, curve.seed, curve.ctx).w,
  });
  const hires = grids[0][1];
  const plasma = choosePattern({ ...defaultFillStyle().gen, id: 'plasma' }, hires, [0, 1]);
  const values = plasma.descriptor.maker(plasma.scale, plasma.a, plasma.b, plasma.seed, plasma.ctx);
  const ramp = { ...defaultFillStyle(), ramp: [0, 11, 12, 15, 1] };
  cases.push({
    name: 'ramp processing with cell keeping, 320 × 200, 5 colours, limit 3',
    limitMs: 30,
    run: () => rampProcess(values, ramp, false, { cw: 4, ch: 8, limit: 3, free: 0, charset: false }).w,
  });
  const style: FillStyle = { ...defaultFillStyle(), kind: 'generated', gen: { ...defaultFillStyle().gen, id: 'plasma', ramp: true } };
  cases.push({
    name: 'reading a cached raster, hires 320 × 200',
    limitMs: 4,
    run() {
      const fill = prepareFill(style, hires, { primary: 6, secondary: 14 });
      let sum = 0;
      for (let y = 0; y < 200; y++) for (let x = 0; x < 320; x++) sum += fill(x, y);
      return sum;
    },
  });
  cases.push({
    name: 'a cache hit',
    limitMs: 0.05,
    // A style equal to the cached one but not the same record: found by its key.
    run: () => patternRaster({ ...style }, hires).w,
  });
  // Warm the cache the last two cases read, so that their first runs don't make the raster.
  rasterCache.clear();
  patternRaster(style, hires);
  return cases;
}
