// Growing and shrinking a selection in Node (`npx vitest bench --run --project bench grow_shrink`
// in ui/): by 64, round and square, on 320 × 200 (an ellipse with a ragged edge, as a lasso or a
// magic wand leaves one), and by 1 for the quick case. Target: by 64, round, under 50 ms. Medians
// after a warm-up are printed before Vitest's table.

import { bench, describe } from 'vitest';
import { morphMask } from '../ui/src/app/grow_shrink';
import { printMedian } from './medians';

const w = 320;
const h = 200;

// An ellipse filling most of the picture, its edge made ragged by a seeded wobble.
function raggedEllipse(): Uint8Array {
  let s = 7;
  const random = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) >>> 8) / 0x1000000;
  const mask = new Uint8Array(w * h);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const dx = (x - 160) / 120;
      const dy = (y - 100) / 70;
      if (dx * dx + dy * dy < 1 + (random() - 0.5) * 0.15) mask[y * w + x] = 1;
    }
  return mask;
}

const mask = raggedEllipse();

const cases: [string, number, boolean, 'round' | 'square', boolean][] = [
  ['grow by 64, round (aim < 50 ms)', 64, true, 'round', false],
  ['shrink by 64, round (aim < 50 ms)', 64, false, 'round', false],
  ['shrink by 64, round, from the edge too (aim < 50 ms)', 64, false, 'round', true],
  ['grow by 64, square (aim < 50 ms)', 64, true, 'square', false],
  ['grow by 1, square', 1, true, 'square', false],
];

for (const [name, n, grow, shape, edge] of cases) printMedian(name, () => morphMask(mask, w, h, n, grow, { shape, edge }));

describe('grow and shrink on 320 × 200', () => {
  for (const [name, n, grow, shape, edge] of cases) bench(name, () => void morphMask(mask, w, h, n, grow, { shape, edge }));
});
