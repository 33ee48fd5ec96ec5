import { describe, expect, it } from 'vitest';
import { footprintBox } from './footprint';
import { mulberry32, sprayArea, sprayCount, sprayPosition } from './spray';

describe('the airbrush', () => {
  it('draws from the published mulberry32', () => {
    const random = mulberry32(1);
    expect([random(), random(), random()].map((v) => v.toFixed(10))).toEqual(['0.6270739406', '0.0027357212', '0.5274470400']);
  });

  it('puts one pixel down at the first tick even at flow 1, and carries fractions', () => {
    expect(sprayCount(sprayArea(1, 1), 1, 0.03, 1).count).toBe(1);
    const big = sprayCount(sprayArea(8, 1), 100, 0.03, 0);
    expect(big.count + big.carry).toBeCloseTo(1.508, 3);
    // The tick's time is held to 0.03-0.2 s.
    expect(sprayCount(100, 100, 5, 0).count).toBe(20);
  });

  it('sprays within the brush', () => {
    const random = mulberry32(7);
    const box = footprintBox(9, 50, 50, [1, 1]);
    for (let i = 0; i < 500; i++) {
      const [x, y] = sprayPosition(box, 1, random);
      expect(Math.hypot(x + 0.5 - box.cx, y + 0.5 - box.cy)).toBeLessThanOrEqual(4.5 + Math.SQRT1_2);
    }
    const small = footprintBox(2, 50, 50, [1, 1]);
    for (let i = 0; i < 50; i++) {
      const [x, y] = sprayPosition(small, 1, random);
      expect([x >= 50 && x <= 51, y >= 50 && y <= 51]).toEqual([true, true]);
    }
  });
});
