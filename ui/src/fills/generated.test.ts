import { beforeEach, describe, expect, it } from 'vitest';
import type { ModeKey } from '../protocol/commands';
import { formatRows, settingsFixture } from '../testing/replies';
import { deriveFillGrid, type FillGrid, type GridCellRule } from './fill_grid';
import { defaultFillStyle, defaultGenSettings, prepareFill, type FillStyle, type GenSettings } from './fill_style';
import {
  cellLimitShare,
  cellPositions,
  choosePattern,
  keepingCost,
  patternRaster,
  rampProcess,
  rasterCache,
  rasterFill,
  RasterCache,
} from './generated';
import { patternCatalogue } from './pattern_catalogue';
import { bitPlane, valuePlane } from './raster_ops';

const set = (...colours: number[]) => colours.reduce((m, c) => m | (1 << c), 0);
// The cell rules as the painting code gives them for these formats.
const rules: Partial<Record<ModeKey, GridCellRule>> = {
  koala: { cw: 4, ch: 8, limit: 3, free: set(0), shared: 0 },
  hires: { cw: 8, ch: 8, limit: 2, free: 0, shared: 0 },
};

function grid(format: ModeKey, withRule = true, size?: [number, number]): FillGrid {
  const row = formatRows().find((r) => r.id === format) ?? null;
  const [width, height] = size ?? [row?.w ?? 0, row?.h ?? 0];
  const rule = withRule ? (rules[format] ?? null) : null;
  return deriveFillGrid({ format: row, settings: settingsFixture((s) => (s.format = format)), width, height, rule });
}

const gen = (change: Partial<GenSettings>): GenSettings => ({ ...defaultGenSettings(), ...change });
const style = (change: Partial<GenSettings>, more: Partial<FillStyle> = {}): FillStyle => ({
  ...defaultFillStyle(),
  kind: 'generated',
  ...more,
  gen: gen(change),
});

beforeEach(() => rasterCache.clear());

describe('choosing the scale', () => {
  it.each([
    ['the maze on wide pixels starts at 1, its walls 2 (no cell to fit)', 'chunky160', gen({}), ['maze', 1, 2]],
    ['on a 4 × 8 cell the maze is fitted to 2', 'koala', gen({}), ['maze', 2, 2]],
    ['bricks of length 2 set to 3 are made at 4 on a 4 × 8 cell', 'koala', gen({ id: 'bricks', sets: { bricks: { scale: 3 } } }), ['bricks', 4, 2]],
    ['an unknown id reads as the maze', 'hires', gen({ id: 'wallpaper' }), ['maze', 2, 2]],
    ['the maze on the 8 × 8 charset fits its cell exactly', 'ecm', gen({}), ['maze', 6, 2]],
    ['plasma on koala', 'koala', gen({ id: 'plasma' }), ['plasma', 12, 4]],
    ['plasma on koala in ramp mode', 'koala', gen({ id: 'plasma', ramp: true }), ['plasma', 20, 4]],
    ['plasma on hires in ramp mode', 'hires', gen({ id: 'plasma', ramp: true }), ['plasma', 40, 4]],
    ['tartan on koala in ramp mode', 'koala', gen({ id: 'tartan', ramp: true }), ['tartan', 3, 4]],
    ['stored values out of range are clamped, non-numbers the defaults', 'hires',
      gen({ id: 'stars', sets: { stars: { scale: 1000, a: -5, b: Number.NaN } } }), ['stars', 32, 5, 20]],
  ] as const)('%s', (_name, format, settings, want) => {
    const c = choosePattern(settings, grid(format), defaultFillStyle().ramp);
    expect([c.descriptor.id, c.scale, c.a, ...(want.length > 3 ? [c.b] : [])]).toEqual(want);
  });

  it('the maze on wide pixels: walls 2 columns and 4 rows', () => {
    const c = choosePattern(gen({}), grid('chunky160'), [0, 1]);
    expect([c.scale, c.a, c.a * c.ctx.ax]).toEqual([1, 2, 4]);
  });

  it('voronoi on a koala picture at its defaults: a 6 × 12 tile widened to the 4 × 8 cell', () => {
    const g = grid('koala');
    const c = choosePattern(gen({ id: 'voronoi' }), g, [0, 1]);
    expect([c.scale, c.ctx.cell]).toEqual([6, [4, 8]]);
    const r = patternRaster(style({ id: 'voronoi' }), g);
    expect([r?.w, r?.h]).toEqual([168, 216]);
  });

  it('on hires240 a 320-pixel row is 320 generated columns', () => {
    const c = choosePattern(gen({ id: 'plasma' }), grid('hires240', false), [0, 1]);
    expect([c.ctx.pw, c.ctx.ax]).toEqual([320, 1]);
  });

  it('the default pattern, the maze, paints: its corner walls in the primary colour, corridors in the secondary', () => {
    const fill = prepareFill(style({}), grid('hires'), { primary: 1, secondary: 0 });
    expect([fill(0, 0), fill(1, 1), fill(2, 2), fill(3, 3)]).toEqual([1, 1, 0, 0]);
  });
});

describe('the raster cache', () => {
  it('the same seed and settings give the same raster, a hit the same object', () => {
    const g = grid('hires');
    const first = patternRaster(style({ id: 'plasma' }), g);
    const hit = patternRaster(style({ id: 'plasma' }), g);
    // Identity compared as a boolean: Vitest's messages would compare the arrays element by element.
    expect(hit === first).toBe(true);
    rasterCache.clear();
    const again = patternRaster(style({ id: 'plasma' }), g);
    expect(again === first).toBe(false);
    const values = (r: typeof first) => (r?.kind === 'vals' ? Buffer.from(r.vals.buffer) : null);
    expect(values(again)?.equals(values(first) ?? Buffer.alloc(0))).toBe(true);
    expect(values(patternRaster(style({ id: 'plasma', seed: 7 }), g))?.equals(values(first) ?? Buffer.alloc(0))).toBe(false);
  });

  it('the 49th distinct key evicts the first', () => {
    const cache = new RasterCache();
    for (let i = 0; i < 49; i++) cache.put(`k${i}`, bitPlane(2, 2));
    expect([cache.size, cache.get('k0'), cache.get('k1') !== undefined]).toEqual([48, undefined, true]);
  });

  it('keeps at most its bytes, dropping the oldest first', () => {
    const cache = new RasterCache(48, 1000);
    cache.put('a', bitPlane(20, 20));
    cache.put('b', bitPlane(20, 20));
    cache.put('c', bitPlane(20, 20));
    expect([cache.get('a'), cache.size, cache.bytes]).toEqual([undefined, 2, 800]);
  });
});

describe('ramp processing', () => {
  const ramp = [0, 11, 12, 15, 1];
  const xs = [0.2, 0.9, 1.1, 2.6, 3.9];

  it.each([
    ['limit 2, nothing free', 2, 0, [0, 4], 0.673125],
    ['limit 3', 3, 0, [0, 1, 4], 0.191875],
    ['colour 0 free at limit 2', 2, set(0), [0, 1, 4], 0.191875],
  ])('%s', (_name, limit, free, want, cost) => {
    const chosen = cellPositions(xs, ramp, limit, free);
    expect(chosen).toEqual(want);
    expect(keepingCost(xs, chosen)).toBeCloseTo(cost, 9);
  });

  it('a pixel takes the chosen positions round it', () => {
    const r = valuePlane(5, 1);
    xs.forEach((x, i) => (r.vals[i] = x / 4));
    const plan = { cw: 5, ch: 1, limit: 2, free: 0, charset: false };
    const out = rampProcess(r, { ...defaultFillStyle(), ramp }, false, plan);
    expect([out.lo[1], out.hi[1]]).toEqual([0, 4]);
    expect(out.frac[1]).toBeCloseTo(0.225, 6);
  });

  it('invert mirrors the values', () => {
    const r = valuePlane(4, 1);
    r.vals.set([0, 0.25, 0.6, 1]);
    const s = { ...defaultFillStyle(), ramp };
    const plain = rampProcess(r, s, false, null);
    const mirrored = rampProcess(r, s, true, null);
    for (let i = 0; i < 4; i++) expect(mirrored.lo[i] + mirrored.frac[i]).toBeCloseTo(4 - (plain.lo[i] + plain.frac[i]), 5);
  });
});

// The non-free colours of every whole cell, the most any cell shows.
function mostColours(s: FillStyle, g: FillGrid): number {
  const plan = g.plan;
  if (plan === null) throw new Error('no plan');
  const fill = prepareFill(s, g, { primary: 1, secondary: 0 });
  let most = 0;
  for (let cy = 0; cy + plan.ch <= g.ph; cy += plan.ch)
    for (let cx = 0; cx + plan.cw <= g.pw; cx += plan.cw) {
      let seen = 0;
      for (let y = cy; y < cy + plan.ch; y++)
        for (let x = cx; x < cx + plan.cw; x++) {
          const c = fill(x, y);
          if (c >= 0 && !(plan.free & (1 << c))) seen |= 1 << c;
        }
      let count = 0;
      for (let c = 0; c < 16; c++) if (seen & (1 << c)) count++;
      most = Math.max(most, count);
    }
  return most;
}

describe('cell keeping', () => {
  const rampMakers = patternCatalogue.filter((d) => d.ramp).map((d) => d.id);

  it('covers every ramp-capable maker', () => {
    expect(rampMakers).toEqual(['bevel', 'cubes', 'scales', 'tartan', 'voronoi', 'plasma', 'contours', 'rings', 'sunburst', 'layers']);
  });

  it.each(rampMakers.flatMap((id) => [[id, 'koala', 3] as const, [id, 'hires', 2] as const]))(
    '%s on %s: no cell shows more than %i non-free colours',
    (id, format, limit) => {
      expect(mostColours(style({ id, ramp: true, keep: true }), grid(format))).toBeLessThanOrEqual(limit);
    },
  );

  it('without it, plasma breaks the limit on hires: its share is above 0', () => {
    const g = grid('hires');
    const s = style({ id: 'plasma', ramp: true, keep: false });
    expect(mostColours(s, g)).toBeGreaterThan(2);
    expect(cellLimitShare(s, g)).toBeGreaterThan(0);
    expect(cellLimitShare(style({ id: 'plasma', ramp: true, keep: true }), g)).toBe(0);
    expect(cellLimitShare(style({ id: 'plasma', ramp: false }), g)).toBe(0);
  });
});

describe('reading a pixel', () => {
  it('tied columns: the third of a group keeps a one-pixel line in the fourth', () => {
    const g = grid('hires240', false, [16, 1]);
    const r = bitPlane(8, 1);
    // Format columns 0-2 read generated columns 0-3, 3-5 read 4-7: the lone line in column 3
    // shows, the two-pixel one in 5-6 ends at the group's edge.
    r.bits.set([0, 0, 0, 1, 0, 1, 1, 0]);
    const fill = rasterFill(r, style({}), g, 1, 0);
    expect(Array.from({ length: 6 }, (_, fx) => fill(fx, 0))).toEqual([0, 0, 1, 0, 1, 0]);
  });

  it('two colours: on the primary, off the secondary, see-through with clear, swapped with invert', () => {
    const g = grid('hires', false, [4, 1]);
    const r = bitPlane(2, 1);
    r.bits.set([1, 0]);
    const read = (change: Partial<GenSettings>) => {
      const fill = rasterFill(r, style(change), g, 5, 7);
      return [fill(0, 0), fill(1, 0), fill(2, 0)];
    };
    expect([read({}), read({ clear: true }), read({ invert: true }), read({ invert: true, clear: true })]).toEqual([
      [5, 7, 5],
      [5, -1, 5],
      [7, 5, 7],
      [-1, 5, -1],
    ]);
  });
});
