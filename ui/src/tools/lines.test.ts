import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import type { Point } from './footprint';
import { linePoints, snapEnd, snappedSide, snapSlopes } from './lines';

const key = (p: Point) => `${p[0]},${p[1]}`;
const setOf = (ps: Point[]) => new Set(ps.map(key));
const runs = (ps: Point[]) => {
  const out: number[] = [];
  ps.forEach((p, i) => (i > 0 && p[1] === ps[i - 1][1] ? (out[out.length - 1] += 1) : out.push(1)));
  return out;
};
const property = { seed: 1982, numRuns: 2000 };

describe('lineAt', () => {
  it.each([
    ['even runs', [0, 0, 5, 2], [[0, 0], [1, 0], [2, 1], [3, 1], [4, 2], [5, 2]]],
    ['a tie past the middle', [0, 0, 4, 2], [[0, 0], [1, 1], [2, 1], [3, 1], [4, 2]]],
    ['a tie on the middle', [0, 0, 2, 1], [[0, 0], [1, 0], [2, 1]]],
  ] as const)('%s', (_name, [x0, y0, x1, y1], want) => {
    expect(linePoints(x0, y0, x1, y1)).toEqual(want);
    expect(setOf(linePoints(x1, y1, x0, y0))).toEqual(setOf(want.map((p) => [p[0], p[1]])));
  });

  it('draws (0,0)-(6,2) as runs of 2, 3 and 2', () => {
    expect(runs(linePoints(0, 0, 6, 2))).toEqual([2, 3, 2]);
  });

  it('gives one connected set of the right size whichever end starts', () => {
    const c = fc.integer({ min: -60, max: 60 });
    fc.assert(
      fc.property(c, c, c, c, (x0, y0, x1, y1) => {
        const a = linePoints(x0, y0, x1, y1);
        const b = linePoints(x1, y1, x0, y0);
        const set = setOf(a);
        if (set.size !== Math.max(Math.abs(x1 - x0), Math.abs(y1 - y0)) + 1 || set.size !== a.length) return false;
        if ([...setOf(b)].some((k) => !set.has(k))) return false;
        if (!set.has(`${x0},${y0}`) || !set.has(`${x1},${y1}`)) return false;
        return a.every((p, i) => i === 0 || Math.max(Math.abs(p[0] - a[i - 1][0]), Math.abs(p[1] - a[i - 1][1])) === 1);
      }),
      property,
    );
  });
});

describe('snapping a line end', () => {
  it.each([
    ['clean', [2, 1], [[1, 0], [0, 1], [1, 2], [1, 1], [1, 4]]],
    ['fine', [2, 1], [[1, 0], [0, 1], [1, 2], [1, 1], [1, 4], [1, 6], [2, 1], [1, 8]]],
    ['iso', [2, 1], [[1, 0], [0, 1], [1, 1]]],
    ['45', [2, 1], [[1, 0], [0, 1], [1, 2]]],
    ['fine', [1, 1], [[1, 0], [0, 1], [1, 1], [2, 1], [1, 2], [3, 1], [1, 3], [4, 1], [1, 4]]],
  ] as const)('"%s" on %j pixels', (angles, px, want) => {
    expect(snapSlopes(angles, px)).toEqual(want);
  });

  it('snaps to whole runs of the nearest slope', () => {
    const { end, step } = snapEnd([10, 10], [16, 12], 'clean', [1, 1]);
    expect(step).toEqual([2, 1]);
    expect(end).toEqual([15, 12]);
    expect(runs(linePoints(10, 10, 15, 12))).toEqual([2, 2, 2]);
    // Level and upright keep the start's row or column; the other way round too.
    expect(snapEnd([10, 10], [30, 11], 'clean', [1, 1]).end).toEqual([30, 10]);
    expect(snapEnd([10, 10], [9, -20], 'clean', [1, 1]).end).toEqual([10, -20]);
    expect(snapEnd([10, 10], [4, 8], 'clean', [1, 1]).end).toEqual([5, 8]);
  });

  it('starts a side after its corner where the runs go on', () => {
    const first = snappedSide(null, [0, 0], [7, 3], 'iso', [1, 1]);
    expect(first).toEqual({ start: [0, 0], end: [7, 3] });
    expect(snappedSide([0, 0], [7, 3], [14, 0], 'iso', [1, 1])).toEqual({ start: [8, 3], end: [15, 0] });
    // Runs that turn the other way start at the corner.
    expect(snappedSide([0, 0], [7, 3], [0, 6], 'iso', [1, 1]).start).toEqual([7, 3]);
  });
});
