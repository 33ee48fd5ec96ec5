import { describe, expect, it } from 'vitest';
import type { ModeKey, PictureReport, Settings } from '../protocol/commands';
import { deriveCellRule } from '../paint/cell_rule';
import { formatRows, renderFixture, settingsFixture } from '../testing/replies';
import { createFillGridState, deriveFillGrid, type FillGrid, type GridCellRule } from './fill_grid';

// Rules as the painting code's cell rules give them (its members the grid doesn't read included).
interface HandRule extends GridCellRule {
  readonly what: string;
  readonly size?: string;
  readonly merge?: number;
  readonly badline?: boolean;
}
const set = (...colours: number[]) => colours.reduce((m, c) => m | (1 << c), 0);
const bg = 0;
const fixed = 11;
const rules = {
  koala: { cw: 4, ch: 8, limit: 3, free: set(bg), shared: 0, what: 'a 4 × 8 cell (the background and 3 more)' },
  koalasprFixed: {
    cw: 8, ch: 8, limit: 2, free: set(bg, fixed), shared: 0, size: '4 × 8',
    what: 'a Koala 4 × 8 cell (the background, the fixed color and 2 more; a sprite’s colors over it are free)',
  },
  fli: { cw: 4, ch: 1, limit: 3, free: set(bg), shared: 8, merge: 196, what: 'a multicolor FLI 4 × 1 cell' },
  koalascpuFixed: { cw: 4, ch: 1, limit: 3, free: set(fixed), shared: 8, nShared: 2, badline: true, what: 'a SuperCPU 4 × 1 cell' },
} satisfies Record<string, HandRule>;

function grid(format: ModeKey, rule: GridCellRule | null, change: (s: Settings) => void = () => undefined): FillGrid {
  const row = formatRows().find((r) => r.id === format) ?? null;
  const settings = settingsFixture((s) => {
    s.format = format;
    change(s);
  });
  return deriveFillGrid({ format: row, settings, width: row?.w ?? 0, height: row?.h ?? 0, rule });
}

const plan = (g: FillGrid) => g.plan && { cell: [g.plan.cw, g.plan.ch], limit: g.plan.limit, free: g.plan.free, charset: g.plan.charset };

describe('the fill grid', () => {
  it('koala: one column a format pixel, wide, two rows across, the rule’s 4 × 8 cell', () => {
    const g = grid('koala', rules.koala);
    expect([g.gx, g.wide, g.ax, g.cell, g.pw, g.ph, g.description]).toEqual([1, true, 2, [4, 8], 160, 200, 'wide']);
    expect(plan(g)).toEqual({ cell: [4, 8], limit: 3, free: set(bg), charset: false });
  });

  it('koalaspr with a fixed colour: two columns a pixel, the rule’s 8 columns as 4', () => {
    const g = grid('koalaspr', rules.koalasprFixed, (s) => (s.cells.reserve = fixed));
    expect([g.gx, g.ax, g.wide, g.cell, g.pw]).toEqual([2, 2, true, [4, 8], 160]);
    expect(plan(g)).toEqual({ cell: [4, 8], limit: 2, free: set(bg, fixed), charset: false });
    expect([g.column(0, 0), g.column(1, 0), g.column(2, 0), g.column(319, 199)]).toEqual([0, 0, 1, 159]);
  });

  it('hires240: a 320-pixel row is 240 tied columns', () => {
    const g = grid('hires240', null);
    expect([g.tie, g.pw, g.description, g.cell, g.plan]).toEqual([true, 240, 'narrow tied', null, null]);
    expect(Array.from({ length: 8 }, (_, x) => g.column(x, 5))).toEqual([0, 1, 2, 2, 3, 4, 5, 5]);
  });

  it('mixed at the band clock ties its band rows only', () => {
    const g = grid('mixed', null, (s) => {
      s.clock = '48';
      s.mixed.y0 = 40;
      s.mixed.y1 = 80;
    });
    expect([g.band, g.description, g.pw]).toEqual([[40, 80], 'narrow band 40-80', 320]);
    expect([g.column(3, 39), g.column(3, 40), g.column(3, 79), g.column(3, 80)]).toEqual([3, 2, 2, 3]);
    expect(grid('mixed', null, (s) => (s.clock = '64')).band).toBeNull();
  });

  it.each([
    ['chunky80: square 4 × 4 pixels', 'chunky80', null, { ax: 1, wide: false, description: 'narrow', cell: null, plan: null }],
    ['fli: the 4 × 1 cell, planned over its 8 shared rows with one shared colour', 'fli', rules.fli,
      { ax: 2, cell: [4, 1], plan: { cell: [4, 8], limit: 1, free: set(bg), charset: false } }],
    ['koalascpu with a fixed colour: two shared colours a 4 × 8', 'koalascpu', rules.koalascpuFixed,
      { cell: [4, 1], plan: { cell: [4, 8], limit: 2, free: set(fixed), charset: false } }],
    ['ecm before a rule: the charset’s 8 × 8', 'ecm', null, { cell: [8, 8], plan: { cell: [8, 8], limit: 2, free: 0, charset: true } }],
    ['koalaspr before a rule: its cell as written', 'koalaspr', null, { cell: [8, 8], plan: { cell: [8, 8], limit: 3, free: 0, charset: false } }],
    ['mcchars before a rule', 'mcchars', null, { cell: [4, 8], plan: { cell: [4, 8], limit: 2, free: 0, charset: false } }],
    ['hires without a rule: no cell', 'hires', null, { wide: false, cell: null, plan: null }],
  ] as const)('%s', (_name, format, rule, want) => {
    const g = grid(format, rule);
    expect({ ax: g.ax, wide: g.wide, description: g.description, cell: g.cell, plan: plan(g) }).toMatchObject(want);
  });

  const spriteReport: PictureReport = { sprites: [], dropped: [], shared: [1, 2] };
  const scpuReport: PictureReport = { kind: 'koalascpu', badlines: Array.from({ length: 25 }, () => 0) };
  it.each([
    ['koala', null, null, { cell: [4, 8], plan: { cell: [4, 8], limit: 3, free: set(6), charset: false } }],
    ['koalaspr', fixed, spriteReport, { cell: [4, 8], plan: { cell: [4, 8], limit: 2, free: set(6, fixed), charset: false } }],
    ['fli', null, null, { cell: [4, 1], plan: { cell: [4, 8], limit: 1, free: set(6), charset: false } }],
    ['koalascpu', fixed, scpuReport,
      { cell: [4, 1], plan: { cell: [4, 8], limit: 2, charset: false } }],
  ] as const)('%s with the painting code’s own rule (fixed colour %s)', (format, reserve, report, want) => {
    const row = formatRows().find((r) => r.id === format) ?? null;
    const settings = settingsFixture((s) => {
      s.format = format;
      if (reserve !== null) s.cells.reserve = reserve;
    });
    const pic = row && renderFixture(row.w, row.h, { px: row.px, bg: 6, report });
    const rule = deriveCellRule(settings, row, pic);
    const g = deriveFillGrid({ format: row, settings, width: row?.w ?? 0, height: row?.h ?? 0, rule });
    expect({ cell: g.cell, plan: plan(g) }).toMatchObject(want);
  });

  it('reads the wide-pixel tables from the settings, "diagonal" before any', () => {
    expect(grid('koala', null, (s) => (s.dither.wide = 'rows')).variant).toBe('rows');
    expect(deriveFillGrid({ format: null, settings: null, width: 0, height: 0, rule: null }).variant).toBe('diagonal');
  });

  it('raises its version on every change, and only then', () => {
    const state = createFillGridState();
    const koala = formatRows().find((r) => r.id === 'koala') ?? null;
    const settings = settingsFixture();
    const inputs = { format: koala, settings, width: 160, height: 200, rule: rules.koala };
    const v0 = state.current().version;
    const first = state.update(inputs);
    expect(first.version).toBe(v0 + 1);
    expect(state.update({ ...inputs, settings: settingsFixture() })).toBe(first);
    expect(state.update({ ...inputs, height: 100 }).version).toBe(v0 + 2);
    expect(state.update({ ...inputs, height: 100, settings: settingsFixture((s) => (s.dither.wide = 'classic')) }).version).toBe(v0 + 3);
    expect(state.update({ ...inputs, height: 100, rule: null, settings: settingsFixture((s) => (s.dither.wide = 'classic')) }).version).toBe(v0 + 4);
  });
});
