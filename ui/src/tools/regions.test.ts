import { describe, expect, it } from 'vitest';
import { regionAt, type RegionOption } from './regions';

// 5 × 3: two areas of colour 6 split by a column of 1, the right one touching only diagonally.
const pic = {
  w: 5,
  h: 3,
  shown: Uint8Array.from([6, 6, 1, 6, 6, 6, 1, 1, 1, 1, 1, 6, 1, 1, 1]),
};

describe('regionAt', () => {
  const sel = Uint8Array.from([1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0]);
  it.each([
    ['contig', null, [0, 1, 5]],
    ['color', null, [0, 1, 3, 4, 5, 11]],
    ['all', null, Array.from({ length: 15 }, (_, i) => i)],
    ['color', sel, [0, 1, 3, 5, 11]],
    ['all', sel, [0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13]],
  ] as const)('"%s" with selection %j', (option, selection, want) => {
    expect([...regionAt(pic, 0, 0, option, selection)].sort((a, b) => a - b)).toEqual(want);
  });

  it('finds nothing outside the picture or outside the selection', () => {
    for (const option of ['contig', 'color'] satisfies RegionOption[]) expect(regionAt(pic, 5, 0, option, null)).toHaveLength(0);
    expect(regionAt(pic, 4, 0, 'contig', sel)).toHaveLength(0);
    // The 4-connected area does not reach the corner pixel touching it only diagonally.
    expect([...regionAt(pic, 2, 0, 'contig', null)].sort((a, b) => a - b)).toEqual([2, 6, 7, 8, 9, 12, 13, 14]);
  });
});
