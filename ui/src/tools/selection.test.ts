import { afterEach, describe, expect, it } from 'vitest';
import type { ModeKey, PictureReport } from '../protocol/commands';
import { documentStore } from '../store/document';
import { catalogueFixture, formatRow, formatRows, pictureFixture, settingsFixture, snapshotFixture } from '../testing/replies';
import { combineMasks, leavesTooltip, maskOutline, rectMask, selectionMode, shiftMask, type SelectionMode } from './selection';

const mask = (...v: number[]) => Uint8Array.from(v);

describe('combining a new mask with the selection', () => {
  it('adds, takes away, keeps both, and never leaves an all-zero mask', () => {
    const present = mask(1, 1, 0, 0);
    const next = mask(0, 1, 1, 0);
    const cases: [Uint8Array | null, Uint8Array, SelectionMode, number[] | null][] = [
      [present, next, 'add', [1, 1, 1, 0]],
      [present, next, 'sub', [1, 0, 0, 0]],
      [present, next, 'and', [0, 1, 0, 0]],
      [present, next, 'new', [0, 1, 1, 0]],
      [null, next, 'sub', null],
      [null, next, 'and', null],
      [null, next, 'add', [0, 1, 1, 0]],
      [mask(1, 0, 0, 0), mask(0, 0, 1, 1), 'and', null],
      [present, mask(1, 1, 0, 0), 'sub', null],
      // A selection of another size counts as none.
      [mask(1, 1), next, 'and', null],
    ];
    for (const [a, b, mode, want] of cases) {
      const got = combineMasks(a, b, mode);
      expect(got === null ? null : [...got], `${mode} of ${a ? [...a].join('') : 'none'}`).toEqual(want);
    }
  });

  it('takes the mode from Shift and Alt, else the default', () => {
    expect([selectionMode(true, true, 'new'), selectionMode(true, false, 'new'), selectionMode(false, true, 'new')]).toEqual(['and', 'add', 'sub']);
    expect([selectionMode(false, false, 'sub'), selectionMode(false, false, 'bogus')]).toEqual(['sub', 'new']);
  });
});

describe('rectangles', () => {
  it('is clipped to the picture, corners in either order', () => {
    const corner = rectMask(6, 4, -3, -3, 1, 1);
    expect([...corner].map((v, i) => (v ? i : -1)).filter((i) => i >= 0)).toEqual([0, 1, 6, 7]);
    expect([...rectMask(6, 4, 5, 3, 4, 2)].reduce((a, b) => a + b)).toBe(4);
    expect([...rectMask(6, 4, 7, 0, 9, 3)].reduce((a, b) => a + b)).toBe(0);
  });
});

describe('outline of a mask', () => {
  const segs = (w: number, h: number, on: [number, number][]) => {
    const m = new Uint8Array(w * h);
    for (const [x, y] of on) m[y * w + x] = 1;
    const s = maskOutline(w, h, (i) => m[i] !== 0);
    return Array.from({ length: s.length / 4 }, (_, i) => s.slice(i * 4, i * 4 + 4));
  };

  it('gives horizontal runs, then vertical ones, each merged', () => {
    expect(segs(4, 4, [[1, 1], [2, 1], [1, 2], [2, 2]])).toEqual([
      [1, 1, 3, 1],
      [1, 3, 3, 3],
      [1, 1, 1, 3],
      [3, 1, 3, 3],
    ]);
    expect(segs(3, 3, [[0, 0], [1, 0], [0, 1]])).toEqual([
      [0, 0, 2, 0],
      [1, 1, 2, 1],
      [0, 2, 1, 2],
      [0, 0, 0, 2],
      [1, 1, 1, 2],
      [2, 0, 2, 1],
    ]);
  });
});

describe('moving the selection outline', () => {
  it('drops what leaves the picture and gives none when nothing is left', () => {
    const m = rectMask(4, 2, 2, 0, 3, 0);
    expect([...shiftMask(m, 4, 2, 1, 1)!]).toEqual([0, 0, 0, 0, 0, 0, 0, 1]);
    expect(shiftMask(m, 4, 2, 2, 0)).toBeNull();
  });
});

describe('the Leaves tooltip', () => {
  afterEach(() => documentStore.set({ init: null, doc: null, pic: null }));

  const what = 'What moving or cutting the selected pixels leaves behind.';
  // Every format, with a report of its own kind and the background 11, and whether its rule can
  // refuse the background somewhere: where a cell's colours are all its own (hires, AFLI, the
  // bitmaps with hires sprites, ECM characters, SuperCPU), and in the left strip of FLI with
  // sprites, which shows sprite 0's colours only (here 12, 0 and 7). Koala FLI's cells leave the
  // background free, so the strip decides there: one band of two owning 11 isn't enough, 11 among
  // the shared colours is.
  const sprites: PictureReport = { sprites: [{ x: 0, y: 0, kind: 'mc', own: 7 }], dropped: [], shared: [12, 9] };
  const table: [ModeKey, PictureReport, boolean][] = [
    ['hires', null, true],
    ['koala', null, false],
    ['afli', null, true],
    ['fli', null, false],
    ['hiresspr', sprites, true],
    ['koalaspr', sprites, false],
    ['hiresfli', { kind: 'hires', bands: [[0, 0]], owns: [7], shared: [12, 0], bg: 11 }, true],
    ['koalafli', { kind: 'koala', bands: [[0, 0]], owns: [7], shared: [12, 0], bg: 11 }, true],
    ['koalafli', { kind: 'koala', bands: [[0, 0], [0, 42]], owns: [11, 7], shared: [12, 0], bg: 11 }, true],
    ['koalafli', { kind: 'koala', bands: [[0, 0], [0, 42]], owns: [11, 7], shared: [11, 0], bg: 11 }, false],
    ['hireschars', { kind: 'chars', mode: 'hires', shared: [11] }, false],
    ['mcchars', { kind: 'chars', mode: 'multi', shared: [11, 10, 15] }, false],
    ['ecmchars', { kind: 'chars', mode: 'ecm', shared: [11, 8, 12, 15] }, true],
    ['ecm', null, false],
    ['sprites', null, false],
    ['hires16', null, false],
    ['hires240', null, false],
    ['mixed', null, false],
    ['chunky160', null, false],
    ['chunky80', null, false],
    ['koalascpu', { kind: 'koalascpu', badlines: Array.from({ length: 25 }, () => 11) }, true],
  ];

  it('says "isn\'t free" in every format of the catalogue whose rule can refuse the background', () => {
    expect(new Set(table.map(([f]) => f))).toEqual(new Set(formatRows().map((r) => r.id)));
    const got = table.map(([format, report]) => {
      const row = formatRow(format);
      const pic = { ...pictureFixture(row.w, row.h, row.px, new Uint8Array(row.w * row.h).fill(11), 0), report, bg: 11 };
      documentStore.set({ init: catalogueFixture(), doc: snapshotFixture({ settings: settingsFixture((s) => (s.format = format)) }), pic });
      return [format, leavesTooltip(pic)];
    });
    expect(got).toEqual(
      table.map(([format, , refused]) => [
        format,
        refused
          ? `${what} ${formatRow(format).name}: the background color isn't free in every cell, so it can clash like any other color.`
          : `${what} The background color is free in every cell, so it never clashes.`,
      ]),
    );
  });
});
