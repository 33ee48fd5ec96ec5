// The page's cell rules and guards on real conversions (Vitest's bench mode, in Node's V8): for
// each format with cell limits, making the rule with its models and a new guard on the rendered
// picture; 10,000 takes at random pixels and colours; and a pencil move, the takes of 16 pixels
// along a row in one colour, whose 95th percentile is printed at the end.
//
//   cd ui && VARDELLO_CALL=../build/api/vardello-call npx vitest bench --run --project bench
//
// The pictures are the seeded 1024² ImageMagick plasma of the Chromium benchmarks, converted at
// quality fast by vardello-call (VARDELLO_CALL, default ../build/api/vardello-call).

import { afterAll, bench, describe } from 'vitest';
import type { ModeKey } from '../ui/src/protocol/commands';
import { CellGuard } from '../ui/src/paint/cell_guard';
import { cellRule } from '../ui/src/paint/cell_rule';
import { convertedCases, useCase } from './engine_pictures';

const formats: ModeKey[] = ['koala', 'hires', 'afli', 'hireschars', 'mcchars', 'ecmchars', 'koalaspr', 'fli', 'koalascpu', 'hiresfli', 'koalafli', 'hiresspr'];
const cases = convertedCases(formats);

// Seeded pixels and colours, the same for every format.
function randoms(count: number, w: number, h: number, seed: number): Int32Array {
  const out = new Int32Array(count * 3);
  let s = seed;
  const next = () => (s = (Math.imul(s, 1103515245) + 12345) >>> 0) >>> 8;
  for (let i = 0; i < count; i++) {
    out[3 * i] = next() % w;
    out[3 * i + 1] = next() % h;
    out[3 * i + 2] = next() % 16;
  }
  return out;
}

const moveTimes = new Map<string, number[]>();

afterAll(() => {
  const lines = [...moveTimes].map(([name, times]) => {
    const sorted = [...times].sort((a, b) => a - b);
    const p95 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))];
    return `${name.padEnd(12)} p95 ${(p95 * 1000).toFixed(1).padStart(7)} µs over ${sorted.length} moves`;
  });
  console.log(`a pencil move's 16 takes:\n${lines.join('\n')}`);
});

for (const c of cases) {
  describe(c.name, () => {
    const { pic } = c;
    bench(
      'cellRule with its models and a new guard',
      () => {
        // A reply object of its own each time, so the models are made afresh.
        const fresh = { ...pic };
        const rule = cellRule(fresh);
        if (!rule) throw new Error(`no rule for ${c.name}`);
        new CellGuard(fresh, rule);
      },
      { setup: () => useCase(c) },
    );

    let guard: CellGuard | null = null;
    let shown = new Uint8Array(0);
    const fresh = () => {
      useCase(c);
      const rule = cellRule(pic);
      if (!rule) throw new Error(`no rule for ${c.name}`);
      guard = new CellGuard(pic, rule);
      shown = Uint8Array.from(pic.shown);
    };
    const take = (g: CellGuard, x: number, y: number, colour: number) => {
      const i = y * pic.w + x;
      if (g.take(x, y, shown[i], colour)) shown[i] = colour;
    };

    const many = randoms(10_000, pic.w, pic.h, 17);
    bench(
      '10,000 takes at random pixels and colours',
      () => {
        const g = guard!;
        for (let i = 0; i < 10_000; i++) take(g, many[3 * i], many[3 * i + 1], many[3 * i + 2]);
      },
      { setup: fresh },
    );

    const starts = randoms(4096, pic.w, pic.h, 29);
    let move = 0;
    const times: number[] = [];
    moveTimes.set(c.name, times);
    bench(
      'a pencil move: 16 pixels of a row',
      () => {
        const g = guard!;
        const k = move++ % 4096;
        const x0 = Math.min(starts[3 * k], pic.w - 16);
        const t0 = performance.now();
        for (let x = x0; x < x0 + 16; x++) take(g, x, starts[3 * k + 1], starts[3 * k + 2]);
        times.push(performance.now() - t0);
      },
      { setup: fresh },
    );
  });
}
