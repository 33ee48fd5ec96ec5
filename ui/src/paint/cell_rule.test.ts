import { describe, expect, it } from 'vitest';
import type { FormatRow, ModeKey, PictureReport, Settings } from '../protocol/commands';
import { documentStore } from '../store/document';
import { catalogueFixture, formatRows, renderFixture, settingsFixture, snapshotFixture } from '../testing/replies';
import { bandModel } from './band_model';
import { cellRule, deriveCellRule, isSpriteColour, noLimitText, noLimitTextFor, spriteCover, type CellRule, type RuleSource } from './cell_rule';
import { setOf } from './colour_set';

const entry = (format: ModeKey): FormatRow => formatRows().find((r) => r.id === format)!;

// The picture each mode renders, with a report of its own kind.
function picture(format: ModeKey, report: PictureReport = reportOf(format), bg: number | null = 6): RuleSource {
  const row = entry(format);
  return { ...renderFixture(row.w, row.h, { px: row.px, bg, report }) };
}

function reportOf(format: ModeKey): PictureReport {
  switch (format) {
    case 'hireschars':
      return { kind: 'chars', mode: 'hires', shared: [0] };
    case 'mcchars':
      return { kind: 'chars', mode: 'multi', shared: [0, 11, 12] };
    case 'ecmchars':
      return { kind: 'chars', mode: 'ecm', shared: [0, 2, 6, 9] };
    case 'hiresfli':
      return { kind: 'hires', bands: [[0, 0]], owns: [7], shared: [1, 2], bg: 0 };
    case 'koalafli':
      return { kind: 'koala', bands: [[0, 0]], owns: [7], shared: [1, 2], bg: 9 };
    case 'hiresspr':
    case 'koalaspr':
      return { sprites: [{ x: 0, y: 0, kind: 'mc', own: 7 }], dropped: [], shared: [1, 2] };
    case 'koalascpu':
      return { kind: 'koalascpu', badlines: Array.from({ length: 25 }, () => 0) };
    default:
      return null;
  }
}

const settingsFor = (format: ModeKey, change: (s: Settings) => void = () => undefined) =>
  settingsFixture((s) => {
    s.format = format;
    change(s);
  });
const withFixed = (colour: number) => (s: Settings) => (s.cells.reserve = colour);

interface Expected {
  cw: number;
  ch: number;
  limit: number;
  free: number;
  shared: number;
  nShared?: number;
  merge?: number;
  badline?: boolean;
  size?: string;
  what: string;
  why?: string;
  fs?: boolean;
  ks?: boolean;
}

function shape(rule: CellRule): Expected {
  const { cw, ch, limit, free, shared, nShared, merge, badline, size, what, why, fs, ks } = rule;
  const out: Expected = { cw, ch, limit, free, shared, what };
  if (nShared !== undefined) out.nShared = nShared;
  if (merge !== undefined) out.merge = merge;
  if (badline !== undefined) out.badline = badline;
  if (size !== undefined) out.size = size;
  if (why !== undefined) out.why = why;
  if (fs) out.fs = true;
  if (ks) out.ks = true;
  return out;
}

const hiresWhat = 'a hires character (8 × 8: the background and one color of its own)';

describe('the cell rule of every format', () => {
  // [format, what is varied, settings change, the rule, or the no-limit text]
  const table: [ModeKey, string, ((s: Settings) => void) | undefined, Expected | string][] = [
    ['hires', '', undefined, { cw: 8, ch: 8, limit: 2, free: 0, shared: 0, what: 'a Hires bitmap 8 × 8 cell' }],
    ['koala', '', undefined, { cw: 4, ch: 8, limit: 3, free: setOf([6]), shared: 0, what: 'a 4 × 8 cell (the background and 3 more)' }],
    ['koala', 'a fixed colour', withFixed(3), { cw: 4, ch: 8, limit: 2, free: setOf([6, 3]), shared: 0, what: 'a 4 × 8 cell (the background, the fixed color and 2 more)' }],
    ['koala', 'a chosen background', (s) => (s.cells.bg = 11), { cw: 4, ch: 8, limit: 3, free: setOf([11]), shared: 0, what: 'a 4 × 8 cell (the background and 3 more)' }],
    ['hiresspr', '', undefined, { cw: 8, ch: 8, limit: 2, free: 0, shared: 0, ks: true, what: 'a hires 8 × 8 cell (2 colors; a sprite’s colors over it are free)' }],
    ['koalaspr', '', undefined, { cw: 8, ch: 8, limit: 3, free: setOf([6]), shared: 0, ks: true, size: '4 × 8', what: 'a Koala 4 × 8 cell (the background and 3 more; a sprite’s colors over it are free)' }],
    ['koalaspr', 'a fixed colour', withFixed(5), { cw: 8, ch: 8, limit: 2, free: setOf([6, 5]), shared: 0, ks: true, size: '4 × 8', what: 'a Koala 4 × 8 cell (the background, the fixed color and 2 more; a sprite’s colors over it are free)' }],
    ['hiresfli', '', undefined, { cw: 8, ch: 2, limit: 2, free: 0, shared: 0, fs: true, what: 'a hires FLI 8 × 2 cell (2 colors; each 4 × 2 block one of them or a sprite’s color; x 0-23 the sprite’s colors only)' }],
    ['koalafli', '', undefined, { cw: 4, ch: 2, limit: 3, free: setOf([9]), shared: 4, fs: true, what: 'a Koala FLI 4 × 2 cell (the background, 2 of its own and one per 4 × 8; a 2 × 2 block all one sprite color is free; x 0-11 the sprite’s colors only)' }],
    ['afli', '', undefined, { cw: 8, ch: 1, limit: 2, free: 0, shared: 0, merge: 196, what: 'a Hires FLI (AFLI) 8 × 1 cell' }],
    ['fli', '', undefined, { cw: 4, ch: 1, limit: 3, free: setOf([6]), shared: 8, merge: 196, what: 'a multicolor FLI 4 × 1 cell (the background, 2 of its own and one per 4 × 8)' }],
    ['ecm', '', undefined, 'Charset logo: two colors everywhere (letter and ink), no cell limits; the glyph count is the limit.'],
    ['hireschars', '', undefined, { cw: 8, ch: 8, limit: 1, free: setOf([0]), shared: 0, why: 'the background and one color of its own', what: hiresWhat }],
    ['mcchars', '', undefined, { cw: 4, ch: 8, limit: 1, free: setOf([0, 11, 12]), shared: 0, why: 'a multicolor cell’s own color is one of 0-7', what: 'a multicolor character (4 × 8: the three shared colors and one of its own, 0-7)' }],
    ['ecmchars', '', undefined, { cw: 8, ch: 8, limit: 2, free: 0, shared: 0, why: 'one of the four backgrounds and one color', what: 'an ECM character (8 × 8: one of the four backgrounds and one color of its own)' }],
    ['sprites', '', undefined, 'Sprite sheet: each sprite has its fixed four colors, no cell limits.'],
    ['hires16', '', undefined, 'No cell limits in Hires, 16 colors per pixel: every pixel can be any color.'],
    ['mixed', '', undefined, 'No cell limits in Hires band + chunky: every pixel can be any color.'],
    ['chunky160', '', undefined, 'No cell limits in Chunky 160 × 200: every pixel can be any color.'],
    ['chunky80', '', undefined, 'No cell limits in Chunky 80 × 50: every pixel can be any color.'],
    ['hires240', '', undefined, 'No cell limits in Hires 240, 16 colors per pixel: every pixel can be any color.'],
    ['koalascpu', '', undefined, { cw: 4, ch: 1, limit: 4, free: 0, shared: 8, nShared: 3, badline: true, what: 'a SuperCPU 4 × 1 cell (3 colors per 4 × 8 and its own background; one background across a badline)' }],
    ['koalascpu', 'a fixed colour', withFixed(1), { cw: 4, ch: 1, limit: 3, free: setOf([1]), shared: 8, nShared: 2, badline: true, what: 'a SuperCPU 4 × 1 cell (the fixed color, 2 per 4 × 8 and its own background; one background across a badline)' }],
  ];

  it('covers the nineteen formats of the catalogue', () => {
    expect(new Set(table.map(([f]) => f))).toEqual(new Set(formatRows().map((r) => r.id)));
  });

  it.each(table)('%s %s', (format, _what, change, expected) => {
    const rule = deriveCellRule(settingsFor(format, change), entry(format), picture(format));
    if (typeof expected === 'string') {
      expect(rule).toBeNull();
      expect(noLimitTextFor(entry(format))).toBe(expected);
    } else {
      expect(rule).not.toBeNull();
      expect(shape(rule!)).toEqual(expected);
    }
  });
});

describe('the modes’ own conditions', () => {
  const rule = (format: ModeKey) => deriveCellRule(settingsFor(format), entry(format), picture(format))!;

  it('refuses a multicolour character colour 8-15 and a second colour of its own', () => {
    const legal = rule('mcchars').legal!;
    expect(legal(setOf([0, 11, 12, 5]))).toBe(true);
    expect(legal(setOf([0, 11, 12, 9]))).toBe(false);
    expect(legal(setOf([9]))).toBe(false);
    expect(legal(setOf([0, 11, 12, 8]))).toBe(false);
    expect(legal(setOf([0, 11, 12, 7]))).toBe(true);
    expect(legal(setOf([0, 5, 6]))).toBe(false);
    expect(legal(setOf([11, 12]))).toBe(true);
  });

  it('lets an ECM character hold two colours only with one of the four backgrounds', () => {
    const legal = rule('ecmchars').legal!;
    expect(legal(setOf([5]))).toBe(true);
    expect(legal(setOf([2, 5]))).toBe(true);
    expect(legal(setOf([5, 7]))).toBe(false);
    expect(legal(setOf([0, 2, 5]))).toBe(false);
  });

  it('takes hiresfli’s size from the picture, not from its catalogue entry', () => {
    const row: FormatRow = { ...entry('hiresfli'), cells: { kind: 'free', cw: 8, ch: 8, colors: 7 } };
    const r = deriveCellRule(settingsFor('hiresfli'), row, picture('hiresfli'))!;
    expect([r.cw, r.ch, r.limit]).toEqual([8, 2, 2]);
  });

  it('has the catalogue kinds win over the format’s own branch', () => {
    const row: FormatRow = { ...entry('fli'), cells: { kind: 'background', cw: 4, ch: 8, colors: 3 } };
    const r = deriveCellRule(settingsFor('fli'), row, picture('fli'))!;
    expect([r.cw, r.ch, r.shared, r.merge]).toEqual([4, 8, 0, undefined]);
  });
});

describe('no rule', () => {
  it.each([
    ['koalaspr whose report lacks dropped', 'koalaspr', { sprites: [], shared: [1, 2] }, 'Multicolor + sprites: converting…'],
    ['hiresspr with no report', 'hiresspr', null, 'Hires + sprites: converting…'],
    ['a character format with a report of another kind', 'mcchars', { kind: 'koalascpu' }, 'Multicolor characters: converting…'],
    ['hiresfli whose report has no bands', 'hiresfli', { kind: 'hires', owns: [], shared: [1, 2] }, 'Hires FLI + sprites: converting…'],
    ['koalafli of hiresfli’s width', 'koalafli', { kind: 'koala', bands: [], owns: [], shared: [1, 2] }, 'Multicolor FLI + sprites: converting…'],
  ] as [string, ModeKey, PictureReport, string][])('%s', (_name, format, report, text) => {
    const pic = format === 'koalafli' ? { ...picture(format, report), w: 320 } : picture(format, report);
    expect(deriveCellRule(settingsFor(format), entry(format), pic)).toBeNull();
    expect(noLimitTextFor(entry(format))).toBe(text);
  });

  it('waits for the first render, and has no text without a catalogue entry', () => {
    expect(deriveCellRule(settingsFor('koala'), entry('koala'), null)).toBeNull();
    expect(noLimitTextFor(entry('koala'))).toBe('No cell limits are checked in Multicolor bitmap (Koala).');
    expect(deriveCellRule(settingsFor('koala'), null, picture('koala'))).toBeNull();
    expect(noLimitTextFor(null)).toBe('');
  });

  it('reads the document store’s settings and catalogue', () => {
    const pic = { ...renderFixture(148, 200, { px: [2, 1], bg: 6 }), shown: new Uint8Array(0), base: new Uint8Array(0), layer: new Uint8Array(0), sketch: null, doc: 0 };
    documentStore.set({ init: null, doc: null });
    expect(cellRule(pic)).toBeNull();
    expect(noLimitText()).toBe('');
    documentStore.set({ init: catalogueFixture(), doc: snapshotFixture({ settings: settingsFor('fli') }) });
    expect(cellRule(pic)?.what).toBe('a multicolor FLI 4 × 1 cell (the background, 2 of its own and one per 4 × 8)');
    documentStore.set({ doc: snapshotFixture({ settings: settingsFor('chunky80') }) });
    expect(cellRule(pic)).toBeNull();
    expect(noLimitText()).toBe('No cell limits in Chunky 80 × 50: every pixel can be any color.');
    documentStore.set({ init: null, doc: null });
  });
});

describe('the sprite-band model', () => {
  const model = (w: number, report: PictureReport) => bandModel({ w, h: 200, report })!;
  const colours = (m: { blk: Uint16Array }, pair: number, p: number) => m.blk[pair * 72 + p];
  const shared = setOf([1, 2]);

  it('gives a band’s colour to its column’s blocks for its 42 lines', () => {
    const m = model(160, { kind: 'koala', bands: [[3, 100]], owns: [7], shared: [1, 2], bg: 0 });
    for (let k = 0; k < 100; k++)
      for (let p = 0; p < 72; p++) {
        const inside = k >= 50 && k <= 70 && p >= 24 && p <= 35;
        expect(colours(m, k, p), `pair ${k}, block ${p}`).toBe(inside ? shared | setOf([7]) : shared);
      }
  });

  it('leaves blocks 70 and 71 without the colour on the band’s last row pair', () => {
    const m = model(320, { kind: 'hires', bands: [[6, 0]], owns: [7], shared: [1, 2], bg: 0 });
    for (let k = 0; k < 100; k++)
      for (let p = 60; p < 72; p++) {
        const inside = k <= 20 && !(k === 20 && p >= 70);
        expect(colours(m, k, p), `pair ${k}, block ${p}`).toBe(inside ? shared | setOf([7]) : shared);
      }
  });

  it('gives the left strip sprite column 0’s colour, the first band of a column winning', () => {
    const m = model(320, { kind: 'hires', bands: [[0, 10], [0, 30], [2, 0]], owns: [7, 8, 9], shared: [1, 2], bg: 20 });
    expect(m.s0[4]).toBe(shared);
    expect(m.s0[5]).toBe(shared | setOf([7]));
    expect(m.s0[25]).toBe(shared | setOf([7]));
    expect(m.s0[26]).toBe(shared | setOf([8]));
    expect(m.s0[36]).toBe(shared);
    expect(m.bg).toBe(4);
  });

  it('is none for a picture of another size or kind, and is made once per reply', () => {
    const report: PictureReport = { kind: 'koala', bands: [], owns: [], shared: [1, 2] };
    expect(bandModel({ w: 320, h: 200, report })).toBeNull();
    expect(bandModel({ w: 160, h: 100, report })).toBeNull();
    expect(bandModel({ w: 160, h: 200, report: { ...report, owns: undefined } })).toBeNull();
    const pic = { w: 160, h: 200, report };
    expect(bandModel(pic)).toBe(bandModel(pic));
    expect(bandModel({ ...pic })).not.toBe(bandModel(pic));
  });
});

describe('the sprite cover', () => {
  const coverOf = (report: PictureReport, w = 40, h = 30, px: [number, number] = [1, 1]) => {
    documentStore.set({ init: catalogueFixture(), doc: snapshotFixture({ settings: settingsFor('koalaspr') }) });
    const pic = { ...renderFixture(w, h, { px, report }) };
    const cover = spriteCover(pic)!;
    documentStore.set({ init: null, doc: null });
    return { cover, pic };
  };

  it('names the later of two overlapping sprites, clipped at the edges', () => {
    const { cover } = coverOf({
      sprites: [
        { x: 0, y: 0, kind: 'mc', own: 7 },
        { x: 20, y: 15, kind: 'hires', own: 3 },
      ],
      dropped: [],
      shared: [1, 2],
    });
    const at = (x: number, y: number) => cover.cover[y * 40 + x];
    expect([at(0, 0), at(23, 14), at(19, 20), at(20, 15), at(23, 20), at(39, 29), at(24, 0), at(0, 21)]).toEqual([0, 0, 0, 1, 1, 1, -1, -1]);
    expect(cover.colors).toEqual([[1, 2, 7], [3]]);
    expect(cover.kinds).toEqual(['mc', 'hires']);
    expect(cover.hires).toBe(false);
    expect(isSpriteColour(cover, 0, 2)).toBe(true);
    expect(isSpriteColour(cover, 15 * 40 + 20, 2)).toBe(false);
    expect(isSpriteColour(cover, 15 * 40 + 20, 3)).toBe(true);
    expect(isSpriteColour(cover, 24, 7)).toBe(false);
  });

  it('maps sprite x to picture columns by the pixel width', () => {
    const { cover } = coverOf({ sprites: [{ x: 9, y: 0, kind: 'mc', own: 7 }], dropped: [], shared: [1, 2] }, 40, 30, [2, 1]);
    expect(Array.from(cover.cover.subarray(0, 20))).toEqual([-1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1]);
  });

  it('is none without both lists, and made once per reply', () => {
    documentStore.set({ init: catalogueFixture(), doc: snapshotFixture({ settings: settingsFor('koalaspr') }) });
    expect(spriteCover({ ...renderFixture(8, 8, { report: { sprites: [] } }) })).toBeNull();
    const pic = { ...renderFixture(8, 8, { report: { sprites: [], dropped: [] } }) };
    expect(spriteCover(pic)).not.toBeNull();
    expect(spriteCover(pic)).toBe(spriteCover(pic));
    documentStore.set({ doc: snapshotFixture({ settings: settingsFor('hires') }) });
    expect(spriteCover(pic)).toBeNull();
    documentStore.set({ init: null, doc: null });
  });
});
