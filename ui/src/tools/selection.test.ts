import { describe, expect, it } from 'vitest';
import { combineMasks, maskOutline, rectMask, selectionMode, shiftMask, type SelectionMode } from './selection';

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
