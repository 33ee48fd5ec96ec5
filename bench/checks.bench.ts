// The checks of a picture (Vitest's bench mode, in Node's V8): strays, strays with specks, and
// jaggies of a koala photograph and of an error-diffused hires picture, each also widened to
// 384 × 200; and the trace's "under" mask of a 320 × 200 picture with hand edits, a floating piece
// and a pending stroke over it. Aim: each under 16 ms (median after Vitest's warm-up).
//
//   cd ui && VARDELLO_CALL=../build/api/vardello-call npx vitest bench --run --project bench checks
//
// The pictures are grace_hopper.jpg (Debian's python3-matplotlib-data) converted at quality fast
// by vardello-call (VARDELLO_CALL, default ../build/api/vardello-call): koala as it converts, hires
// with Floyd–Steinberg.

import { existsSync } from 'node:fs';
import { bench, describe } from 'vitest';
import { findJaggies, findStrays, lightness, underMask, type CheckPicture } from '../ui/src/views/checks';
import { convertedCases } from './engine_pictures';
import { printMedian } from './medians';

const photo = ['/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg', '/usr/share/matplotlib/sample_data/grace_hopper.jpg'].find((p) =>
  existsSync(p),
);
if (!photo) throw new Error('grace_hopper.jpg not found (python3-matplotlib-data)');

const [koala] = convertedCases(['koala'], { picture: photo });
const [hires] = convertedCases(['hires'], { picture: photo, tune: (s) => ({ ...s, dither: { ...s.dither, method: 'floyd' } }) });

// The picture widened to w columns, its own columns repeated from the left.
function widened(p: CheckPicture, w: number): CheckPicture {
  const indexes = new Uint8Array(w * p.h);
  for (let y = 0; y < p.h; y++) for (let x = 0; x < w; x++) indexes[y * w + x] = p.indexes[y * p.w + (x % p.w)];
  return { ...p, indexes, w };
}

const pictures: [string, CheckPicture][] = [];
for (const c of [koala, hires]) {
  const p: CheckPicture = { indexes: c.pic.shown, w: c.pic.w, h: c.pic.h, lstar: c.pic.palette.map(lightness) };
  // A koala picture of 160 × 200 fills the 320 × 200 screen; widened by the same 64 screen pixels.
  const wide = c.name === 'koala' ? 192 : 384;
  pictures.push([`${c.name} ${p.w} × ${p.h}`, p], [`${c.name} widened to ${wide} × ${p.h} (384 × 200 on the screen)`, widened(p, wide)]);
}

for (const [name, p] of pictures) {
  const runs: [string, () => void][] = [
    ['strays (aim < 16 ms)', () => void findStrays(p, false)],
    ['strays and specks (aim < 16 ms)', () => void findStrays(p, true)],
    ['jaggies (aim < 16 ms)', () => void findJaggies(p.indexes, p.w, p.h)],
  ];
  for (const [what, run] of runs) printMedian(`${name}, ${what}`, run);
  describe(name, () => {
    for (const [what, run] of runs) bench(what, run);
  });
}

describe('the trace', () => {
  const w = 320;
  const h = 200;
  const n = w * h;
  // Every third pixel a hand edit; a 96 × 96 floating piece and a 2,000-pixel stroke over it.
  const layer = new Uint8Array(n).fill(255);
  for (let i = 0; i < n; i += 3) layer[i] = i % 16;
  const piece = new Map<number, number>();
  for (let y = 40; y < 136; y++) for (let x = 100; x < 196; x++) piece.set(y * w + x, (x + y) % 3 === 0 ? 255 : 5);
  const stroke = new Map<number, number>();
  for (let i = 0; i < 2000; i++) stroke.set((i * 7919) % n, i % 2 ? 255 : 7);
  const into = new Uint8ClampedArray(n * 4);
  const run = () => void underMask(layer, n, [piece, stroke], into);
  printMedian('the trace\'s "under" mask of 320 × 200 (aim < 16 ms)', run);
  bench('the "under" mask of 320 × 200 (aim < 16 ms)', run);
});
