import { describe, expect, it } from 'vitest';
import { morphFieldValue, morphMask, morphNote, readMorphOptions } from './grow_shrink';

// A w × h mask from rows of '#' (selected) and '.'.
function maskOf(rows: string[]): { mask: Uint8Array; w: number; h: number } {
  const w = rows[0].length;
  const mask = Uint8Array.from(rows.join(''), (c) => (c === '#' ? 1 : 0));
  return { mask, w, h: rows.length };
}

const count = (m: Uint8Array) => m.reduce((a, v) => a + (v !== 0 ? 1 : 0), 0);

function onePixel(size: number): { mask: Uint8Array; w: number; h: number } {
  const mask = new Uint8Array(size * size);
  mask[(size >> 1) * size + (size >> 1)] = 1;
  return { mask, w: size, h: size };
}

// Pixels within the circle of radius n, counted by its own rule: |dx| <= floor(sqrt(n² - dy²)).
function discArea(n: number): number {
  let c = 0;
  for (let dy = -n; dy <= n; dy++) c += 2 * Math.floor(Math.sqrt(n * n - dy * dy)) + 1;
  return c;
}

describe('growing a single pixel', () => {
  it.each([
    ['square by 1', 1, 'square', 9],
    ['square by 3', 3, 'square', 49],
    ['round by 1', 1, 'round', 5],
    ['round by 2', 2, 'round', 13],
    ['round by 3', 3, 'round', 29],
    ['round by 10, the disc of its own rule', 10, 'round', discArea(10)],
  ] as const)('%s selects %i', (_name, n, shape, expected) => {
    const { mask, w, h } = onePixel(41);
    const grown = morphMask(mask, w, h, n, true, { shape, edge: false });
    expect(count(grown)).toBe(expected);
    // Grown pixels lie within n of the pixel, and the pixel's own stays.
    expect(grown[20 * 41 + 20]).toBe(1);
  });

  it('floors n and leaves the mask as it is for 0', () => {
    const { mask, w, h } = onePixel(9);
    expect(count(morphMask(mask, w, h, 1.9, true, { shape: 'square', edge: false }))).toBe(9);
    expect(morphMask(mask, w, h, 0, true, { shape: 'square', edge: false })).toEqual(mask);
  });

  it('stops at the picture edge', () => {
    const { mask, w, h } = maskOf(['#...', '....', '....']);
    expect(morphMask(mask, w, h, 1, true, { shape: 'square', edge: false })).toEqual(maskOf(['##..', '##..', '....']).mask);
  });
});

describe('shrinking', () => {
  const touching = ['###.', '###.', '###.', '###.', '###.'];

  it('keeps the column at the left edge without edge, removes it with', () => {
    const { mask, w, h } = maskOf(touching);
    expect(morphMask(mask, w, h, 1, false, { shape: 'square', edge: false })).toEqual(
      maskOf(['##..', '##..', '##..', '##..', '##..']).mask,
    );
    expect(morphMask(mask, w, h, 1, false, { shape: 'square', edge: true })).toEqual(
      maskOf(['....', '.#..', '.#..', '.#..', '....']).mask,
    );
  });

  it('a 3-wide bar by 2 leaves nothing, and says so', () => {
    const { mask, w, h } = maskOf(['.......', '.#####.', '.#####.', '.#####.', '.......']);
    const bar = maskOf(['..........', '..........', '.###......', '.###......', '.###......', '.###......', '.###......', '..........', '..........', '..........']);
    const after = morphMask(bar.mask, bar.w, bar.h, 2, false, { shape: 'round', edge: false });
    expect(count(after)).toBe(0);
    expect(morphNote(bar.mask, after, 2, false)).toBe('Shrinking by 2 left nothing selected.');
    // A 5 × 3 block by 1 keeps its middle row's middle.
    expect(morphMask(mask, w, h, 1, false, { shape: 'square', edge: false })).toEqual(
      maskOf(['.......', '.......', '..###..', '.......', '.......']).mask,
    );
  });

  it('says when nothing changed', () => {
    const all = new Uint8Array(12).fill(1);
    const shrunk = morphMask(all, 4, 3, 1, false, { shape: 'square', edge: false });
    expect(morphNote(all, shrunk, 1, false)).toBe(
      "Nothing shrank: the selection's only edges are the picture's (Shrink from the picture's edge too shrinks from those).",
    );
    expect(morphNote(all, morphMask(all, 4, 3, 1, true, { shape: 'square', edge: false }), 1, true)).toBe('Nothing to grow: everything is selected.');
  });

  it('a hole grows by the shape: square takes 5 × 5, round 13', () => {
    const mask = new Uint8Array(49).fill(1);
    mask[3 * 7 + 3] = 0;
    expect(count(morphMask(mask, 7, 7, 2, false, { shape: 'square', edge: false }))).toBe(49 - 25);
    expect(count(morphMask(mask, 7, 7, 2, false, { shape: 'round', edge: false }))).toBe(49 - 13);
  });
});

describe('the stored options', () => {
  it.each([
    ['2.6 reads 3', { n: 2.6, shape: 'round', edge: true }, { n: 3, shape: 'round', edge: true }],
    ['70 reads 1', { n: 70, shape: 'square', edge: false }, { n: 1, shape: 'square', edge: false }],
    ['0 reads 1', { n: 0 }, { n: 1, shape: 'square', edge: false }],
    ['64.4 reads 64', { n: 64.4 }, { n: 64, shape: 'square', edge: false }],
    ['a text n, another shape, a truthy edge', { n: '5', shape: 'circle', edge: 1 }, { n: 1, shape: 'square', edge: false }],
    ['unreadable', null, { n: 1, shape: 'square', edge: false }],
  ])('%s', (_name, stored, expected) => {
    expect(readMorphOptions(stored)).toEqual(expected);
  });
});

describe('the number field', () => {
  it.each([
    ['1', 1],
    [' 64 ', 64],
    ['07', 7],
    ['0', null],
    ['65', null],
    ['1.5', null],
    ['x', null],
    ['', null],
    ['-3', null],
    ['1e1', null],
  ])('%j reads %j', (text, value) => {
    expect(morphFieldValue(text)).toBe(value);
  });
});
