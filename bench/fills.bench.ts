// The fill styles in Node (`npm run bench` in ui/): each case of the fill sheet's benchmarks, and
// the first look-up of the blue-noise map. That one builds the map's thresholds, so it is timed
// in a fresh copy of the threshold maps each time, beside the first look-up of a map built with
// the module (bayer4): the difference is the first "blue" look-up's own cost. The fill sheet's
// page times the same cases in the real window (app/tests/fill_sheet_test.sh).

import { bench, describe, vi } from 'vitest';
import { fillBenchCases } from '../ui/tests/fill_sheet/bench_cases';

describe('fills', () => {
  for (const c of fillBenchCases()) bench(`${c.name} (under ${c.limitMs} ms)`, () => void c.run());
});

describe('threshold maps, fresh each time', () => {
  const firstLookup = (id: string) => async () => {
    vi.resetModules();
    const { threshold } = await import('../ui/src/fills/threshold_maps');
    threshold(id, 3, 4, { wide: false, variant: 'diagonal' });
  };
  bench('the first "blue" look-up (under 5 ms more than bayer4)', firstLookup('blue'));
  bench('the first "bayer4" look-up', firstLookup('bayer4'));
});
