// The fill styles in Node (`npm run bench` in ui/): each case of the fill sheet's benchmarks, and
// the first look-up of the blue-noise map in a fresh copy of the threshold maps. The fill sheet's
// page times the same cases in the real window (app/tests/fill_sheet_test.sh).

import { bench, describe, vi } from 'vitest';
import { cacheBytes } from '../ui/src/fills/generated';
import { formatCount } from '../ui/src/store/counts';
import { fillBenchCases, fullCache } from '../ui/tests/fill_sheet/bench_cases';

const full = fullCache();
process.stdout.write(
  `the raster cache after 48 rasters of the largest settings: ${full.entries} kept, ${formatCount(full.bytes)} bytes (bound ${formatCount(cacheBytes)})\n`,
);

describe('fills', () => {
  for (const c of fillBenchCases()) bench(`${c.name} (under ${c.limitMs} ms)`, () => void c.run());
});

describe('the first "blue" look-up (under 5 ms)', () => {
  // Each sample loads the threshold maps afresh (Vitest's module load, slow, counts in the table)
  // and times its first look-up, which builds the map's thresholds, alone: printed after Vitest's
  // warm-up and again after its run. (One look-up after a load outside the clock measured a map
  // already built: Vitest calls a bench more than once a load.)
  const lookups: number[] = [];
  bench('fresh maps (their load included)', async () => {
    vi.resetModules();
    const { threshold } = await import('../ui/src/fills/threshold_maps');
    const t0 = performance.now();
    threshold('blue', 3, 4, { wide: false, variant: 'diagonal' });
    lookups.push(performance.now() - t0);
  }, {
    teardown: () => {
      const sorted = [...lookups].sort((a, b) => a - b);
      const median = sorted[Math.floor(sorted.length / 2)];
      process.stdout.write(`the first "blue" look-up alone: median ${median.toFixed(3)} ms, at most ${sorted[sorted.length - 1].toFixed(3)} ms over ${sorted.length} fresh loads\n`);
      lookups.length = 0;
    },
  });
});
