// The character model in Node (`npx vitest bench --run --project bench charset_model` in ui/): a
// 40 × 25 picture of 1,000 distinct cells built as a model (hires, and multicolour with colours per
// character), the nearest character of one cell among 1,000, and the neighbours and groups of
// 1,000 characters. Targets: the models under 5 ms, the nearest under 1 ms, neighbours and groups
// under 16 ms (Vitest's table prints the mean, the median is its p50 column).

import { bench, describe } from 'vitest';
import { colodore } from '../ui/src/testing/colodore';
import { buildCharsetModel, groups, nearestForCell, type ColourModel } from '../ui/src/paint/charset_model';
import { printMedian } from './medians';

// 1,000 cells each of its own glyph: seeded random pixels, so every character differs.
function picture(w: number, h: number, colours: number[], seed: number): Uint8Array {
  let s = seed;
  const random = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) >>> 8) / 0x1000000;
  const out = new Uint8Array(w * h);
  const cw = w / 40;
  for (let cy = 0; cy < 25; cy++)
    for (let cx = 0; cx < 40; cx++) {
      // Each cell one own colour beside the shared ones, as the mode allows.
      const own = colours[Math.floor(random() * colours.length)];
      for (let y = 0; y < 8; y++)
        for (let x = 0; x < cw; x++) out[(cy * 8 + y) * w + cx * cw + x] = random() < 0.5 ? own : 0;
    }
  return out;
}

const hires: ColourModel = { mode: 'hires', shared: [0], perChar: false, rgb: colodore, fallback: 1 };
const multi: ColourModel = { mode: 'multi', shared: [0, 11, 12], perChar: true, rgb: colodore, fallback: 1 };
const hiresPicture = picture(320, 200, [1, 2, 3, 5, 7], 11);
const multiPicture = picture(160, 200, [1, 2, 3, 5, 7], 12);
// A lone cell among 1,000 characters.
const nearModel = buildCharsetModel(hiresPicture, 320, 200, hires);

const cases: [string, () => void][] = [
  ['hires model (under 5 ms)', () => void buildCharsetModel(hiresPicture, 320, 200, hires)],
  ['mcchars model, per_char (under 5 ms)', () => void buildCharsetModel(multiPicture, 160, 200, multi)],
  ['nearest character of one cell among 1,000 (under 1 ms)', () => void nearestForCell(nearModel, 517)],
  [
    'neighbours and groups of 1,000 characters (under 16 ms)',
    () => {
      nearModel.near = null;
      void groups(nearModel);
    },
  ],
];
for (const [name, run] of cases) printMedian(name, run);

describe('character model (1,000 distinct cells)', () => {
  for (const [name, run] of cases) bench(name, run);
});
