import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { blueNoiseOrderSquare, blueNoiseOrderWide, wideOrder8 } from './threshold_orders';

// The engine's copy, written by the same run of scripts/threshold_orders.sh.
const header = readFileSync(new URL('../../../core/src/quantize/blue_noise_orders.hpp', import.meta.url), 'utf8');

function engineArray(name: string): number[] {
  const m = new RegExp(`${name} = \\{([^}]*)\\}`).exec(header);
  if (!m) throw new Error(`${name} is not in blue_noise_orders.hpp`);
  return m[1]
    .split(',')
    .map((v) => v.trim())
    .filter((v) => v !== '')
    .map(Number);
}

describe('the generated threshold orders', () => {
  it.each([
    ['kBlueNoiseOrderSquare', blueNoiseOrderSquare, 4096],
    ['kBlueNoiseOrderWide', blueNoiseOrderWide, 4096],
    ['kWideOrder8', wideOrder8, 64],
  ] as const)('the front end holds the engine\'s %s number for number', (name, ours, size) => {
    const engine = engineArray(name);
    expect(engine).toHaveLength(size);
    expect(ours).toEqual(engine);
  });
});
