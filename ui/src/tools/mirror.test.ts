import { describe, expect, it } from 'vitest';
import { centreNotice, mirrorCentre, mirrorMaps, mirrorPointsOf } from './mirror';

describe('the mirror centre and maps', () => {
  it('is the middle until moved, snapped to a pixel corner or centre', () => {
    expect(mirrorCentre(160, 200, null, false)).toEqual([80, 100]);
    const c = mirrorCentre(160, 200, [0.304, 0.5], false);
    expect(c).toEqual([48.5, 100]);
    expect(centreNotice(c, 160, 200)).toBe('Symmetry center: 48.5, 100 (the middle: 80, 100).');
    // A tie goes to the corner; the centre stays within the picture.
    expect(mirrorCentre(160, 200, [49.25 / 160, 2], false)).toEqual([49, 200]);
    expect(mirrorCentre(160, 200, [-1, 0.5], false)).toEqual([0, 100]);
  });

  it('mirrors a pixel about the centre', () => {
    const px = [2, 1] as const;
    expect(mirrorPointsOf(mirrorMaps('h', [80, 100], px), px, 0, 5)).toEqual([[0, 5], [159, 5]]);
    expect(mirrorPointsOf(mirrorMaps('h', [48.5, 100], px), px, 40, 5)).toEqual([[40, 5], [56, 5]]);
    expect(mirrorPointsOf(mirrorMaps('hv', [80, 100], px), px, 0, 0)).toEqual([[0, 0], [159, 0], [0, 199], [159, 199]]);
    // A pixel on the axis counts once.
    expect(mirrorPointsOf(mirrorMaps('h', [48.5, 100], px), px, 48, 5)).toEqual([[48, 5]]);
  });

  it('keeps the hires240 centre on an odd column', () => {
    expect(mirrorCentre(320, 200, null, true)[0]).toBe(161);
    for (const f of [0, 0.1, 0.37, 0.5, 0.99, 1]) {
      const x = mirrorCentre(320, 200, [f, 0.5], true)[0];
      expect(x % 2).toBe(1);
      expect(x).toBeGreaterThanOrEqual(1);
      expect(x).toBeLessThanOrEqual(319);
    }
  });

  it('turns a wide pixel onto every line it covers', () => {
    const px = [2, 1] as const;
    // A quarter turn of a 2 × 1 pixel covers two lines of one column.
    const points = mirrorPointsOf(mirrorMaps('r4', [80, 100], px), px, 90, 100);
    expect(points).toContainEqual([90, 100]);
    expect(points.length).toBeGreaterThanOrEqual(6);
  });
});
