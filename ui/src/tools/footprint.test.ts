import { describe, expect, it } from 'vitest';
import { footprint, footprintBox, linePixels, PixelPerfectTrack, type Point } from './footprint';

const span = (ps: Point[], k: 0 | 1) => [Math.min(...ps.map((p) => p[k])), Math.max(...ps.map((p) => p[k]))];

describe('the usual brush', () => {
  it('is square on the screen on wide pixels, even sizes reaching right and down', () => {
    const box = footprintBox(4, 10, 20, [2, 1]);
    expect([box.left, box.left + box.cols - 1, box.top, box.top + box.rows - 1]).toEqual([9, 12, 17, 24]);
    expect([box.cx, box.cy]).toEqual([11, 21]);
    const square = footprint(4, false, [2, 1], 10, 20);
    expect(square).toHaveLength(32);
    expect(footprint(4, true, [2, 1], 10, 20)).toHaveLength(24);
    const two = footprint(2, false, [2, 1], 10, 20);
    expect([span(two, 0), span(two, 1)]).toEqual([
      [10, 11],
      [19, 22],
    ]);
    // Sizes 1 and 2 ignore Round.
    expect(footprint(2, true, [2, 1], 10, 20)).toEqual(two);
    expect(footprint(1, true, [2, 1], 10, 20)).toEqual([[10, 20]]);
  });

  it('is a plus at size 3 and 21 pixels at size 5 when round on square pixels', () => {
    expect(footprint(3, true, [1, 1], 10, 20).sort()).toEqual(
      [
        [10, 19],
        [9, 20],
        [10, 20],
        [11, 20],
        [10, 21],
      ].sort(),
    );
    expect(footprint(5, true, [1, 1], 10, 20)).toHaveLength(21);
  });
});

describe('pixel-perfect', () => {
  const run = (points: Point[]) => {
    const track = new PixelPerfectTrack();
    return [...points.flatMap((p) => track.push(p)), ...track.flush()];
  };

  it('leaves out the corners of a hand-drawn staircase and ignores a repeated pixel', () => {
    expect(run([[0, 0], [1, 0], [1, 1], [2, 1], [2, 2]])).toEqual([[0, 0], [1, 1], [2, 2]]);
    expect(run([[0, 0], [0, 0], [1, 0]])).toEqual([[0, 0], [1, 0]]);
  });

  it('keeps a straight line whole', () => {
    for (const [x, y] of [[9, 3], [3, 9], [-7, 4], [6, -6], [12, 0]] satisfies Point[]) {
      const line = linePixels(0, 0, x, y);
      expect(run(line)).toEqual(line);
    }
  });
});
