import { describe, expect, it } from 'vitest';
import { colodore } from '../testing/colodore';
import { deltaE2, paletteLab, srgbToLab, srgbToLinear } from './lab';

// Reference values from a Python reading of the same conversion (sRGB companding, the sRGB matrix,
// white 0.9505 / 1 / 1.089, the 0.008856 knee).
describe('CIELAB', () => {
  it.each([
    [[255, 255, 255], [100, 0, 0]],
    [[0, 0, 0], [0, 0, 0]],
    [[10, 10, 10], [2.74173496, 0, 0]],
    [[0x75, 0xce, 0xc8], [77.337400753, -28.148877836, -5.367813215]],
    [[0x2e, 0x2c, 0x9b], [26.006663877, 37.542698348, -59.855127293]],
  ] as const)('%j', (rgb, want) => {
    const got = srgbToLab(rgb);
    got.forEach((v, k) => expect(v).toBeCloseTo(want[k], 7));
  });

  it('companding has its linear toe below 0.04045', () => {
    expect(srgbToLinear(10)).toBeCloseTo(10 / 255 / 12.92, 15);
    expect(srgbToLinear(255)).toBe(1);
  });

  it('gives the squared distance, and a palette’s values once per palette', () => {
    expect(deltaE2([50, 3, 4], [50, 0, 0])).toBe(25);
    const lab = paletteLab(colodore);
    expect(paletteLab(colodore)).toBe(lab);
    expect(lab[3]).toEqual(srgbToLab(colodore[3]));
  });
});
