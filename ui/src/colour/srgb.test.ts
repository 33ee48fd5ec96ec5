import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { linearToSrgbUnit, srgbUnitToLinear } from './srgb';

// The engine's colour test holds its transfer to the same Python reading of the published
// formula, byte value by byte value: the page's transfer can't drift from the engine's.
const textbook = fileURLToPath(new URL('../../../core/tests/data/textbook_lab.py', import.meta.url));
const linearOfByte = execFileSync('python3', [textbook, '--transfer'], { encoding: 'utf8' }).trim().split('\n').map(Number);

describe('the sRGB transfer', () => {
  it('gives every byte value the linear light of the published formula, and back', () => {
    expect(linearOfByte).toHaveLength(256);
    linearOfByte.forEach((want, byte) => {
      const got = srgbUnitToLinear(byte / 255);
      expect(Math.abs(got - want), `byte ${byte}`).toBeLessThanOrEqual(1e-14 * want);
      expect(linearToSrgbUnit(want) * 255, `byte ${byte}`).toBeCloseTo(byte, 9);
    });
  });

  it('takes the straight toe at both knees and leaves values outside 0-1 unclamped, as the engine does', () => {
    expect(srgbUnitToLinear(0.04045)).toBe(0.04045 / 12.92);
    expect(linearToSrgbUnit(0.0031308)).toBe(0.0031308 * 12.92);
    expect(srgbUnitToLinear(-10 / 255)).toBeLessThan(0);
    expect(srgbUnitToLinear(300 / 255)).toBeGreaterThan(1);
  });
});
