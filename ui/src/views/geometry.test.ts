import { describe, expect, it } from 'vitest';
import {
  actualPixelsZoom,
  createWheelAccumulator,
  deviceGeometry,
  fitPan,
  fitZoom,
  panAbout,
  snap,
  stepZoom,
  viewGeometry,
  zoomLabel,
  zoomSteps,
} from './geometry';

describe('zoom steps', () => {
  it.each([
    [1, [1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64]],
    [2, [1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64]],
    [1.5, [4 / 3, 2, 8 / 3, 10 / 3, 4, 16 / 3, 20 / 3, 8, 32 / 3, 40 / 3, 16, 64 / 3, 80 / 3, 32, 128 / 3, 160 / 3, 64]],
  ])('at a device-pixel ratio of %s', (r, steps) => {
    const got = zoomSteps(r);
    expect(got).toHaveLength(steps.length);
    got.forEach((z, i) => {
      expect(z).toBeCloseTo(steps[i], 9);
      // every step is a whole number of device pixels
      expect(Math.abs(z * r - Math.round(z * r))).toBeLessThan(1e-9);
    });
  });

  it.each([
    // z, direction, r, expected
    [64, 1, 1, 64],
    [0.25, -1, 1, 0.25],
    [0.25, 1, 1, 0.5],
    [0.5, 1, 1, 1],
    [3, 1, 1, 4],
    [3, -1, 1, 2],
    [2.9999, 1, 1, 4],
    [1, -1, 1, 0.5],
    [2, 1, 1.5, 8 / 3],
    [64, 1, 1.5, 64],
    [0.8, -1, 1.5, 0.5],
    [0.25, -1, 1.5, 0.25],
  ] as const)('stepZoom(%s, %s, %s) is %s', (z, dir, r, want) => {
    expect(stepZoom(z, dir, r)).toBeCloseTo(want, 9);
  });

  it('labels zooms in their shortest form', () => {
    expect([3, 8 / 3, 1, 4 / 3, 0.5, 0.25, 64].map(zoomLabel)).toEqual(['3×', '2.7×', '1×', '1.3×', '50%', '25%', '64×']);
  });

  it('takes the step closest to 2 for actual pixels', () => {
    expect(actualPixelsZoom(1)).toBe(2);
    expect(actualPixelsZoom(1.5)).toBe(2);
    // 1.6 and 2.4 are 0.4 away: the first wins.
    expect(actualPixelsZoom(1.25)).toBeCloseTo(1.6, 9);
  });
});

describe('the geometry', () => {
  it.each([
    [3, 3],
    // 2.99 is within 0.5 % of 3.
    [2.99, 3],
    [2.9999, 3],
    [0.9951, 1],
    [0.99, 0.99],
    [0.5, 0.5],
    [8.05, 8.05],
    [8.039, 8],
  ])('snap(%s) is %s', (t, want) => {
    expect(snap(t)).toBe(want);
  });

  it('draws a zoom of 0.9999 of a whole number of device pixels as that number', () => {
    const d = deviceGeometry({ w: 160, h: 200, px: [2, 1] }, [800, 600], 3 * 0.9999, [0, 0], 1, [1, 1]);
    expect([d.dx, d.dy]).toEqual([6, 3]);
    expect([d.ox, d.oy]).toEqual([400 - 480, 300 - 300]);
  });

  it('places the picture by pan and ratio, with the aspect on the width only', () => {
    const pic = { w: 160, h: 200, px: [2, 1] as [number, number] };
    const d = deviceGeometry(pic, [700, 500], 8 / 3, [10, -5], 0.9365, [1.5, 1.5]);
    expect(d.dx).toBeCloseTo(2 * 0.9365 * 4, 9);
    expect(d.dy).toBe(4);
    expect(d.ox).toBe(Math.round(360 * 1.5 - (160 * d.dx) / 2));
    expect(d.oy).toBe(Math.round(245 * 1.5 - 400));
    const v = viewGeometry(d, pic, [1.5, 1.5]);
    expect(v.sh).toBeCloseTo(8 / 3, 9);
    expect(v.H).toBeCloseTo(200 * (8 / 3), 9);
    expect(v.ox).toBe(d.ox / 1.5);
  });

  it.each([
    // picture, band, view, aspect, ratio, zoom, pan
    ['fits whole device pixels', { w: 320, h: 200, px: [1, 1] }, 0, [1000, 700], 1, 1, 3, 0],
    ['rounds down at ratio 1.5', { w: 320, h: 200, px: [1, 1] }, 0, [1000, 700], 1, 1.5, 4 / 1.5, 0],
    ['counts the FLI band in and pans half of it', { w: 148, h: 200, px: [2, 1] }, 12, [648, 900], 1, 1, 2, 24],
    ['at 0.5 below one device pixel', { w: 320, h: 200, px: [1, 1] }, 0, [200, 200], 1, 1, 0.5, 0],
    ['at 0.25 below half of one', { w: 320, h: 200, px: [1, 1] }, 0, [100, 100], 1, 1, 0.25, 0],
  ] as const)('fitZoom %s', (_name, pic, band, css, aspect, q, zoom, pan) => {
    const p = { w: pic.w, h: pic.h, px: [pic.px[0], pic.px[1]] as [number, number] };
    const z = fitZoom(p, band, [css[0], css[1]], aspect, q);
    expect(z).toBeCloseTo(zoom, 9);
    expect(fitPan(p, band, aspect, z)[0]).toBeCloseTo(pan, 9);
  });

  it('zooms about a point', () => {
    // the picture spot under p stays there: (p - pan) / z is the same before and after
    const pan: [number, number] = [20, -10];
    const p: [number, number] = [100, 50];
    const got = panAbout(p, pan, 2, 4);
    expect((p[0] - got[0]) / 4).toBeCloseTo((p[0] - pan[0]) / 2, 9);
    expect((p[1] - got[1]) / 4).toBeCloseTo((p[1] - pan[1]) / 2, 9);
  });
});

describe('the wheel', () => {
  it.each([
    ['a line counts 33 pixels: two lines step', [[1, true, 0], [1, true, 10]], [0, 1]],
    ['pixels add up to 50', [[-20, false, 0], [-20, false, 100], [-20, false, 200]], [0, 0, -1]],
    ['restarts at 0 after a step', [[60, false, 0], [40, false, 10], [10, false, 20]], [1, 0, 1]],
    ['resets after 250 ms of quiet', [[-40, false, 0], [-40, false, 251], [-10, false, 300]], [0, 0, -1]],
    ['keeps summing within 250 ms', [[-40, false, 0], [-10, false, 250]], [0, -1]],
  ] as const)('%s', (_name, events, want) => {
    const feed = createWheelAccumulator();
    expect(events.map(([d, lines, t]) => feed(d, lines, t))).toEqual(want);
  });
});
