import { describe, expect, it } from 'vitest';
import { colourList, combinations, popcount, setOf } from './colour_set';

describe('colour sets', () => {
  it('count, list and make sets, nulls skipped and colours taken modulo 16', () => {
    expect([popcount(0), popcount(0xffff), popcount(setOf([3, 3, 15]))]).toEqual([0, 16, 2]);
    expect(colourList(setOf([9, null, 2, 18, undefined]))).toEqual([2, 9]);
  });

  it.each([
    [[1, 2, 4], 2, [[1, 2], [1, 4], [2, 4]]],
    [[0, 5, 7, 15], 3, [[0, 5, 7], [0, 5, 15], [0, 7, 15], [5, 7, 15]]],
    [[3, 8], 0, [[]]],
    [[3, 8], 3, []],
    [[], 1, []],
  ])('choose from %j, %i at a time, in increasing colour order', (colours, k, expected) => {
    expect(combinations(setOf(colours), k).map(colourList)).toEqual(expected);
    // Asked again, the same answer.
    expect(combinations(setOf(colours), k).map(colourList)).toEqual(expected);
  });

  it('has every choice of 3 of 16 colours once', () => {
    const all = combinations(0xffff, 3);
    expect(all.length).toBe(560);
    expect(new Set(all).size).toBe(560);
    expect(all.every((m) => popcount(m) === 3)).toBe(true);
  });
});
