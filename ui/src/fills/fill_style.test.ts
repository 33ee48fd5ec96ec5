import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { deltaE2, paletteLab } from '../colour/lab';
import type { ModeKey } from '../protocol/commands';
import { colodore } from '../testing/colodore';
import { formatRows, settingsFixture } from '../testing/replies';
import { deriveFillGrid, type FillGrid } from './fill_grid';
import {
  autoRamp,
  defaultFillStyle,
  defaultGeometry,
  evaluate,
  gradientPosition,
  mapRamp,
  prepareFill,
  rampForPainting,
  readFillStyle,
  registerGeneratedFill,
  resizePattern,
  softBrushWeight,
  type FillStyle,
  type GradientGeometry,
} from './fill_style';

const everyColour = Array.from({ length: 16 }, () => true);

function grid(format: ModeKey): FillGrid {
  const row = formatRows().find((r) => r.id === format) ?? null;
  return deriveFillGrid({ format: row, settings: settingsFixture(), width: row?.w ?? 0, height: row?.h ?? 0, rule: null });
}
const hires = grid('hires');
const style = (change: Partial<FillStyle>): FillStyle => ({ ...defaultFillStyle(), ...change });
const P = 7;
const S = 2;
// Row y of a fill over columns 0 to w - 1, as P (primary), S (secondary), '-' (left alone) or the index.
function readRow(s: FillStyle, g: FillGrid, y: number, w: number, geometry: GradientGeometry | null = null): string {
  const fill = prepareFill(s, g, { primary: P, secondary: S, geometry });
  return Array.from({ length: w }, (_, x) => {
    const c = fill(x, y);
    return c === P ? 'P' : c === S ? 'S' : c === -1 ? '-' : String(c);
  }).join(' ');
}

describe('gradients', () => {
  it('a linear gradient at 90° runs from the box’s top edge to its bottom, at 0° from left to right', () => {
    const box = [0, 0, 9, 9] as const;
    const down = gradientPosition('linear', defaultGeometry({ kind: 'linear', angle: 90 }, [1, 1], ...box));
    expect(down(4, 0)).toBeCloseTo(0.05, 12);
    expect(down(4, 9)).toBeCloseTo(0.95, 12);
    const right = gradientPosition('linear', defaultGeometry({ kind: 'linear', angle: 0 }, [1, 1], ...box));
    expect([right(0, 3), right(9, 3)].map((t) => t.toFixed(6))).toEqual(['0.050000', '0.950000']);
    // Wide pixels: the same box, its ends on the edges still.
    const wideDown = gradientPosition('linear', defaultGeometry({ kind: 'linear', angle: 0 }, [2, 1], 0, 0, 9, 4), [2, 1]);
    expect([wideDown(0, 0), wideDown(9, 0)].map((t) => t.toFixed(6))).toEqual(['0.050000', '0.950000']);
  });

  it('radial, diamond and conical positions from the centre', () => {
    const geometry = { ax: 5, ay: 5, bx: 10, by: 5 };
    expect(gradientPosition('radial', geometry)(7.5, 4.5)).toBeCloseTo(0.6, 12);
    expect(gradientPosition('diamond', geometry)(6.5, 6.5)).toBeCloseTo(0.8, 12);
    expect(gradientPosition('conical', geometry)(4.5, 6.5)).toBeCloseTo(0.25, 12);
    expect(gradientPosition('conical', geometry)(5.5, 3.5)).toBeCloseTo(0.875, 12);
  });

  it.each([
    ['repeat 2.25', { repeat: 'repeat', t: 2.25 }, 0.25],
    ['repeat exactly 2 is the end', { repeat: 'repeat', t: 2 }, 1],
    ['repeat 0 is the start', { repeat: 'repeat', t: 0 }, 0],
    ['mirror 1.5', { repeat: 'mirror', t: 1.5 }, 0.5],
    ['mirror 2.25', { repeat: 'mirror', t: 2.25 }, 0.25],
    ['clamp', { repeat: 'clamp', t: 1.4 }, 1],
    ['bias 1 at 0.5', { repeat: 'clamp', t: 0.5, bias: 1 }, Math.SQRT1_2],
    ['bias -1 at 0.5', { repeat: 'clamp', t: 0.5, bias: -1 }, 0.25],
    ['cycles and offset', { repeat: 'repeat', t: 0.4, cycles: 3, offset: 0.1 }, 0.3],
  ] as const)('ramp mapping: %s', (_name, c, want) => {
    const got = mapRamp(c.t, { repeat: c.repeat, cycles: 'cycles' in c ? c.cycles : 1, offset: 'offset' in c ? c.offset : 0, bias: 'bias' in c ? c.bias : 0 });
    expect(got).toBeCloseTo(want, 12);
  });

  it('steps through the ramp by the map: t′ 0.3 on 0 11 12 15 1 with bayer4', () => {
    // A ramp along y with A on row 0's centre: t 0 there, t′ the offset.
    const s = style({ kind: 'linear', ramp: [0, 11, 12, 15, 1], dither: 'bayer4', offset: 0.3 });
    const fill = prepareFill(s, hires, { primary: P, secondary: S, geometry: { ax: 0, ay: 0.5, bx: 0, by: 10.5 } });
    expect([fill(0, 0), fill(1, 0)]).toEqual([12, 11]);
  });

  it('with map "none" a two-colour ramp switches exactly where t′ passes 0.5', () => {
    const s = style({ kind: 'linear', ramp: [6, 14], dither: 'none' });
    // t = (x + 0.5) / 10 along x.
    expect(readRow(s, hires, 0, 10, { ax: 0, ay: 0, bx: 10, by: 0 })).toBe('6 6 6 6 6 14 14 14 14 14');
    const half = style({ kind: 'linear', ramp: [6, 14], dither: 'none', offset: 0.45 });
    const fill = prepareFill(half, hires, { primary: P, secondary: S, geometry: { ax: 0.5, ay: 0, bx: 10.5, by: 0 } });
    // t′ 0.45, 0.55: the first below the middle, the second above.
    expect([fill(0, 0), fill(1, 0)]).toEqual([6, 14]);
  });

  it('a one-colour ramp paints that colour everywhere', () => {
    expect(readRow(style({ kind: 'radial', ramp: [9] }), hires, 3, 4)).toBe('9 9 9 9');
  });
});

describe('flat kinds', () => {
  it.each([
    ['solid', style({ kind: 'solid' }), 'P P P P'],
    ['the Checkerboard', style({ kind: 'pattern' }), 'P S P S'],
    ['a pattern with clear leaves its clear cells', style({ kind: 'pattern', pattern: { ...defaultFillStyle().pattern, clear: true } }), 'P - P -'],
    ['invert swaps set and clear', style({ kind: 'pattern', pattern: { ...defaultFillStyle().pattern, invert: true, clear: true } }), '- P - P'],
    ['scale and origin', style({ kind: 'pattern', pattern: { ...defaultFillStyle().pattern, scale: 2, ox: 1 } }), 'S P P S'],
    ['dither at 0.5 on checker', style({ kind: 'dither', dither: 'checker', level: 0.5 }), 'P S P S'],
    ['dither with mixClear', style({ kind: 'dither', dither: 'checker', level: 0.5, mixClear: true }), 'P - P -'],
    ['dither map "none" mixes with bayer4', style({ kind: 'dither', dither: 'none', level: 0.5 }), 'P S P S'],
    ['a tile without a tile paints nothing', style({ kind: 'tile' }), '- - - -'],
    ['generated paints nothing until its patterns are there', style({ kind: 'generated' }), '- - - -'],
  ])('%s', (_name, s, want) => {
    expect(readRow(s, hires, 0, 4)).toBe(want);
  });

  it('a tile in its own colours, see-through cells left alone, tiled from its origin', () => {
    const tile = { name: 't', w: 3, h: 1, pix: '0.a', scale: 1, ox: 1, oy: 0, from: null, wide: false, tied: false, grid: 'narrow' };
    expect(readRow(style({ kind: 'tile', tile }), hires, 0, 5)).toBe('10 0 - 10 0');
  });

  it('on koalaspr columns 2k and 2k + 1 share a cell; on hires240 the third and fourth of four', () => {
    const checker = style({ kind: 'pattern' });
    expect(readRow(checker, grid('koalaspr'), 0, 8)).toBe('P P S S P P S S');
    expect(readRow(checker, grid('hires240'), 0, 8)).toBe('P S P P S P S S');
    const bands = style({ kind: 'pattern', pattern: { ...defaultFillStyle().pattern, rows: ['#..'] } });
    expect(readRow(bands, grid('hires240'), 1, 8)).toBe('P S S S P S S S');
  });

  it('the generated kind paints what its registered maker gives', () => {
    registerGeneratedFill((_s, _g, primary, secondary) => (fx, fy) => ((fx + fy) % 3 === 0 ? primary : secondary));
    try {
      expect(readRow(style({ kind: 'generated' }), hires, 1, 4)).toBe('S S P S');
    } finally {
      registerGeneratedFill(null);
    }
  });

  it('evaluates one pixel alone as a prepared fill does', () => {
    const s = style({ kind: 'diamond', ramp: [0, 11, 12, 15, 1], dither: 'blue' });
    const geometry = { ax: 20, ay: 10, bx: 40, by: 30 };
    const fill = prepareFill(s, hires, { primary: P, secondary: S, aspect: [1, 1], geometry });
    for (const [x, y] of [[0, 0], [25, 13], [39, 31]]) expect(evaluate(s, [1, 1], x, y, P, S, geometry, hires)).toBe(fill(x, y));
  });
});

describe('ramps, patterns and the soft brush', () => {
  it.each([
    ['0 → 1', 0, 1, everyColour, [0, 11, 12, 15, 3, 1]],
    ['0 → 1 without cyan', 0, 1, everyColour.map((_, c) => c !== 3), [0, 11, 12, 15, 1]],
    ['6 → 1', 6, 1, everyColour, [6, 14, 4, 12, 15, 1]],
    ['9 → 7', 9, 7, everyColour, [9, 8, 7]],
    ['6 → 14', 6, 14, everyColour, [6, 14]],
  ])('the automatic ramp on colodore: %s', (_name, from, to, allowed, want) => {
    expect(autoRamp(colodore, from, to, allowed)).toEqual(want);
  });

  it('takes cyan into black → white at w 0.773, 28.7 from the line (under 34)', () => {
    const lab = paletteLab(colodore);
    const d = [0, 1, 2].map((k) => lab[1][k] - lab[0][k]);
    const d2 = deltaE2(lab[1], lab[0]);
    const w = [0, 1, 2].reduce((sum, k) => sum + (lab[3][k] - lab[0][k]) * d[k], 0) / d2;
    const off = Math.sqrt(deltaE2(lab[3], [lab[0][0] + w * d[0], lab[0][1] + w * d[1], lab[0][2] + w * d[2]]));
    expect([w.toFixed(3), off.toFixed(1), (0.28 * Math.sqrt(d2) + 6).toFixed(1)]).toEqual(['0.773', '28.7', '34.0']);
  });

  // It starts an outside program: its time limit leaves room for a loaded machine.
  it('agrees with a Python reading of the rule on every pair of colodore colours', () => {
    if (!existsSync('/usr/bin/python3')) return;
    const script = new URL('../../tests/reference/auto_ramp.py', import.meta.url).pathname;
    const out = execFileSync('/usr/bin/python3', [script, JSON.stringify(colodore)], { encoding: 'utf8' });
    const reference = JSON.parse(out) as { lab: number[][]; ramps: Record<string, number[]> };
    paletteLab(colodore).forEach((lab, c) => lab.forEach((v, k) => expect(v).toBeCloseTo(reference.lab[c][k], 9)));
    const ours: Record<string, number[]> = {};
    for (let s = 0; s < 16; s++)
      for (let e = 0; e < 16; e++) {
        ours[`${s} ${e}`] = autoRamp(colodore, s, e, everyColour);
        for (let c = 1; c < 16; c += 2) ours[`${s} ${e} -${c}`] = autoRamp(colodore, s, e, everyColour.map((_, k) => k !== c));
      }
    expect(ours).toEqual(reference.ramps);
  }, 60_000);

  it('paints with the automatic ramp when asked, reversed when asked', () => {
    const s = style({ kind: 'linear', rampColors: true });
    expect(rampForPainting(s, colodore, 9, 7, everyColour, false).ramp).toEqual([9, 8, 7]);
    expect(rampForPainting(s, colodore, 9, 7, everyColour, true).ramp).toEqual([7, 8, 9]);
    const own = style({ kind: 'linear' });
    expect(rampForPainting(own, colodore, 9, 7, everyColour, false)).toBe(own);
    expect(rampForPainting(own, colodore, 9, 7, everyColour, true).ramp).toEqual([1, 3, 14, 6, 0]);
  });

  it('resizes a pattern by repetition: the Checkerboard to 3 × 3', () => {
    expect(resizePattern(['#.', '.#'], 3, 3)).toEqual(['#.#', '.#.', '#.#']);
    expect(resizePattern(['#..', '#'], 2, 4)).toEqual(['#.', '##', '#.', '##']);
  });

  it.each([
    [1, 0, 5, 1],
    [2, 0, 5, 0.2593],
    [2.5, 0, 5, 0],
    [0, 1, 5, 1],
    [3, 3, 2, 1],
  ])('soft brush weight at (%s, %s), size %s: %s', (dx, dy, size, want) => {
    expect(softBrushWeight(dx, dy, size, 1)).toBeCloseTo(want, 4);
  });

  it('counts rows down in pixel heights on the soft brush', () => {
    expect(softBrushWeight(0, 2, 5, 2)).toBe(softBrushWeight(1, 0, 5, 1));
  });
});

describe('reading a stored style', () => {
  const base = defaultFillStyle();
  it.each([
    ['numbers are clamped', { cycles: 40, bias: -3, offset: 2, level: -1, angle: 400 }, { cycles: 16, bias: -2, offset: 1, level: 0, angle: 359 }],
    ['non-numbers take their default', { cycles: '3', angle: null, level: Number.NaN }, { cycles: 1, angle: 90, level: 0.5 }],
    ['an unknown map is bayer4', { dither: 'zz' }, { dither: 'bayer4' }],
    ['"none" stays', { dither: 'none' }, { dither: 'none' }],
    ['a ramp entry outside 0-15 gives the default ramp', { ramp: [0, 16] }, { ramp: [0, 6, 14, 3, 1] }],
    ['an empty ramp gives the default ramp', { ramp: [] }, { ramp: [0, 6, 14, 3, 1] }],
    ['an unknown kind keeps the default', { kind: 'plasma' }, { kind: 'solid' }],
    ['an empty row is the Checkerboard', { pattern: { rows: ['#.', ''], name: 'Mine' } }, { pattern: base.pattern }],
    ['no rows is the Checkerboard', { pattern: { rows: [] } }, { pattern: base.pattern }],
    ['a pattern keeps what it stored', { pattern: { rows: ['#'], scale: 12, ox: 3 } }, { pattern: { ...base.pattern, rows: ['#'], scale: 8, ox: 3 } }],
    ['generated settings: a seed out of 1-99999 the default, sets only as stored', { gen: { seed: 0, sets: { maze: { scale: 3, a: 'x' } } } }, { gen: { ...base.gen, seed: 1982, sets: { maze: { scale: 3 } } } }],
    ['generated settings: a seed not whole the default', { gen: { seed: 12.5 } }, { gen: { ...base.gen, seed: 1982 } }],
    ['generated settings: a whole seed kept', { gen: { seed: 99999 } }, { gen: { ...base.gen, seed: 99999 } }],
    ['a tile that fails its check is the empty tile', { kind: 'tile', tile: { w: 1, h: 1, pix: 'g' } }, { kind: 'tile', tile: base.tile }],
  ])('%s', (_name, stored, want) => {
    expect(readFillStyle(stored)).toEqual({ ...base, ...want });
  });

  it('anything but an object is the default style', () => {
    expect(readFillStyle('solid')).toEqual(base);
  });
});
