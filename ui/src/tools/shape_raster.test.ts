import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import type { Point } from './footprint';
import {
  boxOf,
  cubicThrough,
  curvePixels,
  ellipsePixels,
  ellipseTest,
  insidePixels,
  nearestRadius,
  polygonFill,
  quadraticThrough,
  radiusSteps,
  rectPixels,
  roundedPixels,
  shownRadius,
  stepRadius,
} from './shape_raster';

const key = (p: Point) => `${p[0]},${p[1]}`;
const span = (ps: Point[]) => {
  const xs = ps.map((p) => p[0]);
  const ys = ps.map((p) => p[1]);
  return [Math.max(...xs) - Math.min(...xs) + 1, Math.max(...ys) - Math.min(...ys) + 1];
};

describe('boxes and ellipses', () => {
  it('squares a Shift-drag as seen, and inscribes the ellipse', () => {
    const b = boxOf([0, 0], [9, 19], true, [2, 1]);
    expect(b).toEqual({ x0: 0, y0: 0, x1: 10, y1: 19 });
    expect(span(ellipsePixels(b, false))).toEqual([11, 20]);
    expect(span(ellipsePixels(b, true))).toEqual([11, 20]);
    // Dragged up and left, the square grows that way.
    expect(boxOf([10, 10], [8, 0], true, [1, 1])).toEqual({ x0: 0, y0: 0, x1: 10, y1: 10 });
  });

  it('draws an ellipse row by row with exactly the pixels of its inside test', () => {
    const side = fc.integer({ min: -3, max: 40 });
    fc.assert(
      fc.property(side, side, fc.integer({ min: 0, max: 48 }), fc.integer({ min: 0, max: 48 }), fc.boolean(), (x0, y0, w, h, filled) => {
        const b = { x0, y0, x1: x0 + w, y1: y0 + h };
        const test = ellipseTest(b);
        expect(ellipsePixels(b, filled)).toEqual(insidePixels(b, (x, y) => test(x + 0.5, y + 0.5), filled, null));
      }),
      { seed: 67, numRuns: 300 },
    );
  }, 30_000);

  it('draws a rectangle as its border and a filled box whole', () => {
    const b = { x0: 2, y0: 3, x1: 6, y1: 5 };
    expect(rectPixels(b, false)).toHaveLength(12);
    expect(rectPixels(b, true)).toHaveLength(15);
  });
});

describe('rounded corners', () => {
  const corner = (r: number) =>
    new Set(
      roundedPixels({ x0: 0, y0: 0, x1: 19, y1: 19 }, r, [1, 1], true)
        .filter((p) => p[0] < 6 && p[1] < 6)
        .map(key),
    );

  it('takes off exactly the corner pixel at radius 1, and draws the same at 2', () => {
    const full = corner(0);
    const one = corner(1);
    expect(full.size - one.size).toBe(1);
    expect(one.has('0,0')).toBe(false);
    expect([...corner(2)].sort()).toEqual([...one].sort());
  });

  it('offers only radii that draw different corners', () => {
    expect(radiusSteps([2, 1])).toEqual(Array.from({ length: 33 }, (_, i) => 2 * i));
    const square = radiusSteps([1, 1]);
    expect(square.slice(0, 2)).toEqual([0, 1]);
    expect(square).not.toContain(2);
    expect(square.at(-1)).toBeLessThanOrEqual(64);
  });

  it('steps, shows and types to offered radii', () => {
    const steps = radiusSteps([2, 1]);
    expect(shownRadius(5, steps)).toBe(4);
    expect(stepRadius(5, 1, steps)).toBe(6);
    expect(stepRadius(4, -1, steps)).toBe(2);
    expect(stepRadius(64, 1, steps)).toBe(64);
    expect(nearestRadius(7.2, steps)).toBe(8);
    const square = radiusSteps([1, 1]);
    expect(stepRadius(1, 1, square)).toBe(square[2]);
  });

  it('gives a box narrower than the radius round ends', () => {
    const pixels = roundedPixels({ x0: 0, y0: 0, x1: 5, y1: 29 }, 20, [1, 1], true);
    const top = pixels.filter((p) => p[1] === 0).map((p) => p[0]);
    expect(Math.min(...top)).toBeGreaterThan(0);
    expect(Math.max(...top)).toBeLessThan(5);
  });
});

describe('polygons', () => {
  it('fills between crossings and keeps its outline', () => {
    const tri: Point[] = [
      [0, 0],
      [8, 0],
      [0, 8],
    ];
    const set = new Set(polygonFill(tri).map(key));
    // A right triangle of legs 9: the pixels on or under its diagonal.
    expect(set.size).toBe(45);
    expect(set.has('4,4')).toBe(true);
    expect(set.has('5,5')).toBe(false);
  });
});

describe('curves', () => {
  it('draws the quadratic through its bend without doubled corners', () => {
    expect(curvePixels(quadraticThrough([0, 0], [8, 0], [4, 2]))).toEqual([
      [0, 0],
      [1, 1],
      [2, 1],
      [3, 2],
      [4, 2],
      [5, 2],
      [6, 1],
      [7, 1],
      [8, 0],
    ]);
  });

  it('is thin and whole for one and two bends', () => {
    const c = fc.integer({ min: -40, max: 40 });
    const pt = fc.tuple(c, c);
    const check = (pixels: Point[], a: Point, b: Point) => {
      if (key(pixels[0]) !== key(a) || key(pixels[pixels.length - 1]) !== key(b)) return false;
      if (new Set(pixels.map(key)).size !== pixels.length) return false;
      for (let i = 1; i < pixels.length; i++)
        if (Math.max(Math.abs(pixels[i][0] - pixels[i - 1][0]), Math.abs(pixels[i][1] - pixels[i - 1][1])) !== 1) return false;
      for (let i = 1; i + 1 < pixels.length; i++) {
        const [p, q] = [pixels[i - 1], pixels[i + 1]];
        if (Math.abs(p[0] - q[0]) <= 1 && Math.abs(p[1] - q[1]) <= 1) return false;
      }
      return true;
    };
    const apart = ([a, b]: [Point, Point]) => a[0] !== b[0] || a[1] !== b[1];
    fc.assert(
      fc.property(fc.tuple(pt, pt).filter(apart), pt, ([a, b], bend) => check(curvePixels(quadraticThrough(a, b, bend)), a, b)),
      { seed: 64, numRuns: 600 },
    );
    fc.assert(
      fc.property(fc.tuple(pt, pt).filter(apart), pt, pt, ([a, b], p, q) => check(curvePixels(cubicThrough(a, p, q, b)), a, b)),
      { seed: 64, numRuns: 600 },
    );
  }, 30_000);
});
