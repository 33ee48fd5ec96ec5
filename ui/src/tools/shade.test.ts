import { describe, expect, it } from 'vitest';
import { colodore } from '../testing/colodore';
import { lightnesses, shadeCandidates, shadeRamp, shadeStep } from './shade';

const light = lightnesses(colodore);
const all = Array.from({ length: 16 }, () => true);

function step(colour: number, direction: 1 | -1, allowed = all, name = ''): number | null {
  const ramp = shadeRamp(name, colour, light, allowed);
  return shadeStep(shadeCandidates(ramp, colour, direction, light), colour, () => true);
}

describe('Shade', () => {
  it('steps along the colour family', () => {
    expect(step(12, 1)).toBe(15);
    expect(step(12, -1)).toBe(11);
    expect(step(1, 1)).toBeNull();
    expect(step(7, 1)).toBe(1);
    expect(step(7, -1)).toBe(10);
  });

  it('joins a colour left out of the ramp at its nearest step that way', () => {
    const no11 = all.map((_, i) => i !== 11);
    expect(step(11, 1, no11)).toBe(12);
  });

  it('treats a ramp name it does not know as the family, and orders all 16 by lightness', () => {
    expect(step(12, 1, all, 'no such ramp')).toBe(15);
    const ramp = shadeRamp(':lightness', 0, light, all);
    expect(ramp).toHaveLength(16);
    for (let i = 1; i < 16; i++) expect(light[ramp[i]]).toBeGreaterThanOrEqual(light[ramp[i - 1]]);
  });

  it('takes the first step the cell can take, else the very next', () => {
    const ramp = shadeRamp('', 0, light, all);
    expect(shadeStep(shadeCandidates(ramp, 0, 1, light), 0, (c) => c === 12)).toBe(12);
    expect(shadeStep(shadeCandidates(ramp, 0, 1, light), 0, () => false)).toBe(11);
  });
});
