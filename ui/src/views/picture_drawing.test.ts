import { describe, expect, it } from 'vitest';
import { visibleRange } from './geometry';
import { isWhole, sourceBounds } from './picture_drawing';

describe('the source view bounds', () => {
  it.each([
    ['the source alone', [100, 50], null, 0, 0, { x0: 0, y0: 0, x1: 100, y1: 50 }],
    ['a crop inside', [100, 50], { x: 10, y: 10, w: 20, h: 20 }, 0, 160, { x0: 0, y0: 0, x1: 100, y1: 50 }],
    ['a crop reaching out', [100, 50], { x: -30, y: 20, w: 160, h: 60 }, 0, 160, { x0: -30, y0: 0, x1: 130, y1: 80 }],
    // the band's share of the crop width, left of it: 16 of 160 picture pixels
    ['the FLI band moves the left edge', [100, 50], { x: 0, y: 0, w: 80, h: 50 }, 16, 160, { x0: -8, y0: 0, x1: 100, y1: 50 }],
    ['kept within -1 to 2 source sizes', [100, 50], { x: -500, y: -500, w: 2000, h: 2000 }, 0, 160, { x0: -100, y0: -50, x1: 200, y1: 100 }],
  ] as const)('%s', (_name, size, crop, band, picW, want) => {
    expect(sourceBounds([size[0], size[1]], crop ? { ...crop } : null, band, picW)).toEqual(want);
  });
});

describe('drawing paths', () => {
  it.each([
    [{ ox: 0, oy: 0, dx: 3, dy: 3 }, true],
    [{ ox: 0, oy: 0, dx: 1, dy: 2 }, true],
    [{ ox: 0, oy: 0, dx: 7.49, dy: 4 }, false],
    [{ ox: 0, oy: 0, dx: 0.5, dy: 0.5 }, false],
  ])('%o drawn by whole pixels: %s', (d, whole) => {
    expect(isWhole(d)).toBe(whole);
  });

  it('keeps the fallback to the visible pixels with one to spare', () => {
    // 100 × 80 picture at 7.5 device pixels a pixel, its origin 300 device pixels left of the view.
    expect(visibleRange({ ox: -300, oy: 10, dx: 7.5, dy: 7.5 }, { w: 100, h: 80 }, [200, 100])).toEqual({
      x0: 39,
      x1: 68,
      y0: 0,
      y1: 13,
    });
  });
});
