import { describe, expect, it } from 'vitest';
import { colodore } from '../testing/colodore';
import {
  buildCharsetModel,
  countHead,
  countLine,
  distance,
  editsToPixels,
  encodeCell,
  glyphKey,
  groups,
  loneCells,
  mergeColours,
  nearestForCell,
  readCharsetReport,
  readColourModel,
  resolvePick,
  sameGlyphAfterEdit,
  savings,
  similarCells,
  toEditValues,
  type ColourModel,
} from './charset_model';

const hires: ColourModel = { mode: 'hires', shared: [0], perChar: false, rgb: colodore, fallback: 1 };
const multi: ColourModel = { mode: 'multi', shared: [0, 11, 12], perChar: false, rgb: colodore, fallback: 1 };
const ecm: ColourModel = { mode: 'ecm', shared: [0, 6, 11, 2], perChar: false, rgb: colodore, fallback: 1 };

// A picture of cells side by side, each cell given as its pixels row by row.
function picture(cells: number[][], cw: number): { shown: Uint8Array; w: number; h: number } {
  const w = cells.length * cw;
  const shown = new Uint8Array(w * 8);
  cells.forEach((px, c) => {
    for (let i = 0; i < px.length; i++) shown[((i / cw) | 0) * w + c * cw + (i % cw)] = px[i];
  });
  return { shown, w, h: 8 };
}

// A cell of `fill` with the listed pixel positions set to `ink`.
function cell(n: number, fill: number, ink: number, at: number[]): number[] {
  const px = new Array<number>(n).fill(fill);
  for (const i of at) px[i] = ink;
  return px;
}

describe('glyph keys and the logo model', () => {
  it('writes byte 7 first', () => {
    expect(glyphKey([1, 2, 3, 4, 5, 6, 7, 8])).toBe('0807060504030201');
  });

  it('keeps blank and full as characters 0 and 1 unused, the others in key order', () => {
    // Colour index 0 is a set bit; the two cells' glyphs differ in their last rows.
    const a = cell(64, 1, 0, [63]);
    const b = cell(64, 1, 0, [0]);
    const { shown, w, h } = picture([a, b, a], 8);
    const m = buildCharsetModel(shown, w, h, null);
    expect(m.chars.map((c) => [c.key, c.fixed, c.cells])).toEqual([
      ['0000000000000000', 'blank', []],
      ['ffffffffffffffff', 'full', []],
      ['0000000000000080', null, [1]],
      ['0100000000000000', null, [0, 2]],
    ]);
    expect(loneCells(m)).toEqual([1]);
  });
});

describe('encoding a cell', () => {
  it('reduces a hires cell of three colours to its most frequent ink', () => {
    const px = [...new Array<number>(40).fill(1), ...new Array<number>(20).fill(2), 0, 0, 0, 0];
    const code = encodeCell(hires, px, 8);
    expect(code.color).toBe(1);
    expect(code.clash).toBe(true);
    // Red (2) is nearer black (22,378) than white (97,093): its pixels go to the background.
    expect(Array.from(code.bytes)).toEqual([255, 255, 255, 255, 255, 0, 0, 0]);
  });

  it('brings a multicolour own colour above 7 to the nearest of 0-7', () => {
    const px = cell(32, 0, 9, [0, 1, 2]);
    px[4] = 3;
    const code = encodeCell(multi, px, 4);
    // 9 is 5,097 from red (2) and 10,361 from black; the cyan pixel goes the same way.
    expect(code.color).toBe(2);
    expect(code.clash).toBe(true);
    expect(code.bytes[0]).toBe(0b11111100);
  });

  it('gives an ECM cell of two equal backgrounds to the lower bank', () => {
    const px = cell(64, 11, 6, Array.from({ length: 32 }, (_, i) => i));
    const code = encodeCell(ecm, px, 8);
    expect([code.bank, code.color, code.clash]).toEqual([1, 11, false]);
    expect(Array.from(code.bytes)).toEqual([0, 0, 0, 0, 255, 255, 255, 255]);
  });

  it('turns ECM cells the way more cells share', () => {
    // Two cells of ink 5 on background 0 in the bottom six rows; one of 6 (bank 1) over 11 (bank 2)
    // in the top two rows, which drawn inverted is the other two's glyph: it turns.
    const a = cell(64, 11, 6, Array.from({ length: 16 }, (_, i) => i));
    const c = cell(64, 0, 5, Array.from({ length: 48 }, (_, i) => 16 + i));
    const { shown, w, h } = picture([c, a, c], 8);
    const m = buildCharsetModel(shown, w, h, ecm);
    expect(m.codes?.map((k) => [k.bank, k.color, k.bytes[0], k.bytes[7]])).toEqual([
      [0, 5, 0, 255],
      [1, 11, 0, 255],
      [0, 5, 0, 255],
    ]);
    expect(m.chars.length).toBe(2);
  });
});

describe('counts', () => {
  it.each([
    [300, 256, 256, 'a charset', '300 / 256', '300 characters: 44 over the 256 a charset holds'],
    [210, 200, 256, 'a charset', '210 / 200', '210 characters: 10 over your limit of 200'],
    [57, 64, 64, 'an ECM charset', '57 / 64', '57 of 64 characters'],
    [150, 200, 256, 'a charset', '150 / 200', '150 of your limit of 200 characters (a charset holds 256)'],
    [1300, 200, 1024, 'a charset', '1,300 / 200', '1,300 characters: 1,100 over your limit of 200; 276 over the 1,024 a charset holds'],
  ])('%i with limit %i of %i', (c, limit, max, noun, head, line) => {
    expect(countHead(c, limit, max)).toBe(head);
    expect(countLine(c, limit, max, noun)).toBe(line);
  });
});

describe('neighbours and snapping', () => {
  // Hires cells: ink 1 on background 0, the listed pixels set.
  function hiresModel(sets: number[][], model: ColourModel = hires) {
    const { shown, w, h } = picture(
      sets.map((s) => cell(64, 0, 1, s)),
      8,
    );
    return buildCharsetModel(shown, w, h, model);
  }

  it('takes the nearest, then the one with more cells, then the first', () => {
    const m = hiresModel([[0, 1, 2], [0, 1, 3], [0, 1, 3], [0, 1, 4], [0, 1, 2, 3, 4, 5, 6]]);
    // Characters: blank, {0,1,2} (lone), {0,1,3} ×2, {0,1,4}, {0..6}.
    expect(m.chars.map((c) => c.cells.length)).toEqual([0, 1, 2, 1, 1]);
    expect(nearestForCell(m, 0)).toBe(2);
    expect(nearestForCell(m, 3)).toBe(2);
    // Shared and blank cells have no snap.
    expect(nearestForCell(m, 1)).toBe(-1);
    // Only characters used twice (and the blank) count for "Snap all".
    expect(nearestForCell(m, 4, true)).toBe(2);
  });

  it('ties on distance and cells go to the first character', () => {
    const m = hiresModel([[0, 1], [0, 2], [1, 2]]);
    expect(nearestForCell(m, 2)).toBe(1);
  });

  it('counts conflicting own colours as differing pixels under per-character colours', () => {
    const own = { ...hires, perChar: true };
    const { shown, w, h } = picture([cell(64, 0, 1, [0, 1, 2]), cell(64, 0, 2, [0, 1, 2, 3])], 8);
    const m = buildCharsetModel(shown, w, h, own);
    expect(m.chars.map((c) => c.key)).toEqual(['0000000000000000', '00000000000000e0:1', '00000000000000f0:2']);
    expect(distance(m, m.chars[1], m.chars[2])).toBe(4);
  });

  it('groups neighbours and counts what merging saves', () => {
    const m = hiresModel([[0], [0, 1], [0, 1, 2], [40, 41, 42, 43, 44], [40, 41, 42, 43, 44, 45], [20, 21, 22, 23, 24, 25, 26]]);
    // The blank is near {0} and {0,1}: one group of four with one fixed character.
    expect(groups(m)).toEqual([[0, 1, 2, 3], [4, 5]]);
    expect(savings(m)).toBe(3 + 1);
  });

  it('caps the similar cells at 96 and stops at the first character that does not fit', () => {
    const sets = [...new Array<number[]>(100).fill([0, 1]), ...new Array<number[]>(3).fill([0, 1, 2]), [0, 1, 2, 3]];
    const m = hiresModel(sets);
    const [, a, b, c] = m.chars;
    expect([a.cells.length, b.cells.length, c.cells.length]).toEqual([100, 3, 1]);
    // Nearest to {0,1,2}: {0,1,2,3} (1 cell) and {0,1} (100 cells, over the cap): stops there.
    expect(similarCells(m, 2)).toEqual(c.cells);
    // Nearest to {0,1,2,3}: {0,1,2} (3 cells) then {0,1}: too many, so only the first.
    expect(similarCells(m, 3)).toEqual(b.cells);
    // The first one alone over the cap gives its first 96 cells (the blank's nearest is {0,1}).
    expect(similarCells(m, 0)).toEqual(a.cells.slice(0, 96));
  });
});

describe('picks, edits and merges', () => {
  it('resolves a "#" pick by the glyph at the picked cell', () => {
    const own: ColourModel = { ...ecm, perChar: true };
    // Glyph rows 0-1 ink: colour 5 in bank 0, colour 7 in bank 0, then colour 5 in bank 1.
    const top = Array.from({ length: 16 }, (_, i) => i);
    const { shown, w, h } = picture([cell(64, 0, 5, top), cell(64, 0, 7, top), cell(64, 6, 5, top)], 8);
    const m = buildCharsetModel(shown, w, h, own);
    expect(m.chars.map((c) => c.key)).toEqual(['0000000000000000', '000000000000ffff#0', '000000000000ffff#1']);
    expect(m.chars[1].colors).toEqual([5, 5, null, null]);
    expect(m.chars[1].cells).toEqual([0, 2]);
    expect(resolvePick(m, { key: '000000000000ffff#0', cell: 1 })).toBe(2);
    expect(resolvePick(m, { key: '000000000000ffff#1', cell: 99 })).toBe(2);
    expect(resolvePick(m, { key: 'nothing', cell: 99 })).toBe(-1);
  });

  it('finds the character an edit becomes, bank by bank', () => {
    const own: ColourModel = { ...ecm, perChar: true };
    const top = Array.from({ length: 8 }, (_, i) => i);
    const two = Array.from({ length: 16 }, (_, i) => i);
    // Glyph A (one row) in colour 5 bank 0; glyph B (two rows) in colour 5 bank 0 and in 7 bank 1.
    const { shown, w, h } = picture([cell(64, 0, 5, top), cell(64, 0, 5, two), cell(64, 6, 7, two), cell(64, 0, 3, top)], 8);
    const m = buildCharsetModel(shown, w, h, own);
    const bytesB = m.chars[2].bytes;
    expect(sameGlyphAfterEdit(m, 1, bytesB)).toBe(2);
    // Colour 3 in bank 0 where B shows 5: no merge.
    expect(sameGlyphAfterEdit(m, 3, bytesB)).toBe(-1);
    expect(sameGlyphAfterEdit(m, 1, [1, 2, 3, 4, 5, 6, 7, 8])).toBe(-1);
  });

  it('fills a merged ECM character\'s open banks from the sources before', () => {
    const own: ColourModel = { ...ecm, perChar: true };
    const top = Array.from({ length: 8 }, (_, i) => i);
    const two = Array.from({ length: 16 }, (_, i) => i);
    const { shown, w, h } = picture([cell(64, 0, 5, top), cell(64, 6, 7, two), cell(64, 11, 3, two), cell(64, 6, 9, two)], 8);
    const m = buildCharsetModel(shown, w, h, own);
    // Target: A (colour 5 in bank 0); sources: B#0 (7 in bank 1, 3 in bank 2) and B#1 (9 in bank 0).
    expect(mergeColours(m, 1, [2, 3])).toEqual([
      [5, null, null, null],
      [5, 7, 3, null],
    ]);
  });

  it('turns a character edit into pixels and edit-layer values', () => {
    const { shown, w, h } = picture([cell(32, 0, 5, [0]), cell(32, 0, 5, [0]), cell(32, 11, 6, [3])], 4);
    const m = buildCharsetModel(shown, w, h, multi);
    // Character 1 (two cells, own 5) gets pixel 1 as %10 (colour 12).
    const bytes = Uint8Array.from(m.chars[1].bytes);
    bytes[0] |= 0b00100000;
    const px = editsToPixels(m, w, [{ index: 1, bytes }], shown);
    expect([...px]).toEqual([
      [1, 12],
      [5, 12],
    ]);
    const base = new Uint8Array(shown.length);
    base[5] = 12;
    expect([...toEditValues(base, px, true)]).toEqual([
      [1, 12],
      [5, 255],
    ]);
    // Without a colour model set and clear bits count: colour 12 and 3 are both clear.
    base[1] = 3;
    expect([...toEditValues(base, px, false)]).toEqual([
      [1, 255],
      [5, 255],
    ]);
  });
});

describe('reading a report', () => {
  it.each([
    [{ glyphs: 57, lone: [[1, 2]], max: 64, limit: 64, mode: 'ecm' }, true],
    [{ glyphs: '57', lone: [] }, false],
    [{ glyphs: 57, lone: 'none' }, false],
    [{ glyphs: 57, lone: [[1]] }, false],
    [{ glyphs: -1, lone: [] }, false],
    [null, false],
    [[1, 2], false],
  ])('%j is a charset report: %s', (report, ok) => {
    expect(readCharsetReport(report) !== null).toBe(ok);
  });

  it('takes members of the wrong type as absent', () => {
    expect(readCharsetReport({ glyphs: 10, lone: [], max: 'x', mode: 'ecm', limit: null })).toMatchObject({ max: 64, limit: 64 });
  });

  it.each([
    [{ kind: 'chars', mode: 'multi', shared: [0, 11, 12], per_char: true, fallback: 3 }, colodore, true],
    [{ kind: 'chars', mode: 'multi', shared: 'x' }, colodore, false],
    [{ kind: 'chars', mode: 'plain', shared: [0] }, colodore, false],
    [{ mode: 'ecm', shared: [0, 1, 2, 3] }, colodore, false],
    [{ kind: 'chars', mode: 'hires', shared: [0] }, colodore.slice(0, 4), false],
  ])('%j gives a colour model: %s', (report, palette, ok) => {
    expect(readColourModel(report, palette) !== null).toBe(ok);
  });

  it('never throws on an odd picture', () => {
    expect(() => buildCharsetModel(new Uint8Array(10), 7, 3, hires)).not.toThrow();
    expect(buildCharsetModel(new Uint8Array(0), 0, 0, null).chars.length).toBe(2);
  });
});
