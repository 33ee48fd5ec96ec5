// The fill styles in Node (`npm run bench` in ui/): each case of the fill sheet's benchmarks, and
// the first look-up of the blue-noise map, which builds the map's thresholds: each of its samples
// is one look-up in a fresh copy of the threshold maps, loaded before the clock starts. The fill
// sheet's page times the same cases in the real window (app/tests/fill_sheet_test.sh).

import { bench, describe, vi } from 'vitest';
import { fillBenchCases } from '../ui/tests/fill_sheet/bench_cases';

describe('fills', () => {
  for (const c of fillBenchCases()) bench(`${c.name} (under ${c.limitMs} ms)`, () => void c.run());
});

describe('the first "blue" look-up (under 5 ms)', () => {
  type Threshold = typeof import('../ui/src/fills/threshold_maps').threshold;
  for (let k = 1; k <= 5; k++) {
    let threshold: Threshold | null = null;
    bench(
      `fresh maps ${k}`,
      () => void threshold?.('blue', 3, 4, { wide: false, variant: 'diagonal' }),
      {
        setup: async () => {
          vi.resetModules();
          threshold = (await import('../ui/src/fills/threshold_maps')).threshold;
        },
        iterations: 1,
        time: 0,
        warmupIterations: 0,
        warmupTime: 0,
      },
    );
  }
});
