// The paint stroke on real conversions (Vitest's bench mode, in Node's V8): a 10,000-pixel stroke
// of seeded random lines in mode "recolor", set and committed locally with its report (the
// `paint` request itself left out), in each format with cell limits; and the whole-cell re-solve
// of a fill over every pixel of the hires picture. The median and 95th percentile of each (with the
// machine's load average) are printed at the end.
//
//   cd ui && VARDELLO_CALL=../build/api/vardello-call npx vitest bench --run --project bench paint_stroke
//
// Targets: the stroke under 30 ms on koala and hires, under 80 ms on the others; the re-solve
// under 50 ms.

import { loadavg } from 'node:os';
import { afterAll, bench, describe } from 'vitest';
import type { ModeKey } from '../ui/src/protocol/commands';
import { documentStore, type Picture } from '../ui/src/store/document';
import { toolStore } from '../ui/src/toolstate/tool_store';
import { PaintStroke } from '../ui/src/paint/paint_stroke';
import { convertedCases, useCase, type Case } from './engine_pictures';

const formats: ModeKey[] = ['koala', 'hires', 'fli', 'koalascpu', 'hiresfli', 'koalafli', 'koalaspr', 'hiresspr'];
const cases = convertedCases(formats);

// The local commit's request goes nowhere.
documentStore.paint = () => Promise.resolve();

// A copy of the picture whose planes a commit may write.
function fresh(c: Case): Picture {
  const pic: Picture = { ...c.pic, layer: Uint8Array.from(c.pic.layer), shown: Uint8Array.from(c.pic.shown), doc: documentStore.generation };
  useCase({ ...c, pic });
  toolStore.setOptions({ cellMode: 'recolor' });
  return pic;
}

// Seeded lines of random colours, 10,000 pixels in all: [x, y, colour] each.
function lines(w: number, h: number, seed: number): Int32Array {
  const out = new Int32Array(30_000);
  let s = seed;
  const next = () => (s = (Math.imul(s, 1103515245) + 12345) >>> 0) >>> 8;
  let i = 0;
  while (i < 10_000) {
    const x0 = next() % w;
    const y0 = next() % h;
    const dx = (next() % 49) - 24;
    const dy = (next() % 49) - 24;
    const colour = next() % 16;
    const n = Math.max(Math.abs(dx), Math.abs(dy), 1);
    for (let k = 0; k <= n && i < 10_000; k++, i++) {
      out[3 * i] = Math.min(w - 1, Math.max(0, Math.round(x0 + (dx * k) / n)));
      out[3 * i + 1] = Math.min(h - 1, Math.max(0, Math.round(y0 + (dy * k) / n)));
      out[3 * i + 2] = colour;
    }
  }
  return out;
}

// Per line of the closing note, each run's time.
const times = new Map<string, number[]>();
const timed = (name: string, ms: number) => times.set(name, [...(times.get(name) ?? []), ms]);
const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1) + 0.5))];

afterAll(() => {
  for (const [name, list] of times) {
    const sorted = [...list].sort((a, b) => a - b);
    console.log(`${name}: median ${quantile(sorted, 0.5).toFixed(1)} ms, p95 ${quantile(sorted, 0.95).toFixed(1)} ms over ${sorted.length}`);
  }
  console.log(`load average ${loadavg().map((l) => l.toFixed(1)).join(', ')}`);
});

for (const c of cases) {
  describe(c.name, () => {
    const points = lines(c.pic.w, c.pic.h, 41);
    bench('10,000 pixels of random lines, set and committed locally', async () => {
      const pic = fresh(c);
      const t0 = performance.now();
      const stroke = new PaintStroke(pic);
      for (let i = 0; i < 10_000; i++) stroke.set(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
      await stroke.commit('Pencil');
      timed(`stroke ${c.name}`, performance.now() - t0);
    });
  });
}

describe('hires re-solve', () => {
  const c = cases.find((k) => k.name === 'hires')!;
  let seed = 3;
  bench('a fill over every pixel, re-solved cell by cell', () => {
    const pic = fresh(c);
    const stroke = new PaintStroke(pic);
    for (let y = 0; y < pic.h; y++)
      for (let x = 0; x < pic.w; x++) {
        seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
        stroke.set(x, y, (seed >>> 8) % 16);
      }
    const t0 = performance.now();
    stroke.planned();
    timed('whole-cell re-solve of a fill over every hires pixel', performance.now() - t0);
  });
});
