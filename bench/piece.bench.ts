// The floating piece's operations in Node (`npm run bench` in ui/): the local dither of a 320 × 200
// piece (rose: enlarged by ImageMagick) by nearest, ordered cold and moved a pixel, and diffusion
// on square and 2:1 pixels, a 64 × 32 piece by each kind; rotation (a 64 × 64 sprite "full", "drag"
// with its prepared source, 320 × 200 prepared and dragged, 1,024 × 1,024 dragged, reported); and
// Scale2x, resize, outline and shadow of 320 × 200. The limits are in the names.

import { execFileSync } from 'node:child_process';
import { bench, describe } from 'vitest';
import { colodore } from '../ui/src/testing/colodore';
import { blockDownscale, outlinePiece, resizePiece, scale2xPiece, shadowPiece, type Piece } from '../ui/src/paint/piece';
import { pieceDither, type PieceInput } from '../ui/src/paint/piece_dither';
import { prepareSource, preparedSourceOf, rotatePiece } from '../ui/src/paint/rotsprite';

function roseRgb(w: number, h: number): Float32Array {
  const out = execFileSync('convert', ['rose:', '-resize', `${w}x${h}!`, '-depth', '8', 'rgb:-'], { maxBuffer: 1 << 26 });
  return Float32Array.from(out);
}

const all = new Array<boolean>(16).fill(true);
const big = roseRgb(320, 200);
const small = roseRgb(64, 32);
const input = (rgb: Float32Array, w: number, h: number, extra: Partial<PieceInput>): PieceInput => ({
  rgb,
  w,
  h,
  method: 'nearest',
  pal: colodore,
  allowed: all,
  ...extra,
});

let cold = 0;
let moved = 0;
describe('local dither, 320 × 200', () => {
  bench('nearest (under 8 ms)', () => void pieceDither(input(big, 320, 200, {})));
  // Each run a new amount, so no plan is known. Reported: one plan a colour on one thread bounds it
  // (78-83 ms measured), so it has no target of its own.
  bench('bayer4 cold (reported)', () => void pieceDither(input(big, 320, 200, { method: 'bayer4', amount: 1 - ++cold * 1e-9 })));
  bench('bayer4 moved a pixel (under 8 ms)', () => void pieceDither(input(big, 320, 200, { method: 'bayer4', x0: ++moved % 2 })));
  for (const method of ['floyd', 'atkinson', 'jjn'])
    for (const px of [[1, 1], [2, 1]] as const)
      bench(`${method} ${px.join(':')} (under 40 ms)`, () => void pieceDither(input(big, 320, 200, { method, px })));
});

describe('local dither, 64 × 32 (each under 3 ms)', () => {
  for (const method of ['nearest', 'bayer4', 'checker', 'floyd'])
    bench(method, () => void pieceDither(input(small, 64, 32, { method, x0: ++moved % 2 })));
});

function indexed(rgb: Float32Array, w: number, h: number): Piece {
  return { w, h, pix: pieceDither(input(rgb, w, h, {})) };
}
const sprite = blockDownscale(indexed(roseRgb(128, 128), 128, 128), 2, 2, 'majority');
const screen = indexed(big, 320, 200);
const huge = indexed(roseRgb(1024, 1024), 1024, 1024);
let angle = 10;

describe('rotation', () => {
  bench('64 × 64 "full" (under 50 ms)', () => void rotatePiece(sprite, (angle = (angle + 7) % 80) + 5, { method: 'rotsprite', search: 'full' }));
  preparedSourceOf(sprite);
  bench('64 × 64 "drag", source prepared (under 16 ms)', () =>
    void rotatePiece(sprite, (angle = (angle + 7) % 80) + 5, { method: 'rotsprite', search: 'drag', previousShift: [0, 0] }));
  bench('320 × 200 prepared source (under 100 ms)', () => void prepareSource(screen));
  preparedSourceOf(screen);
  bench('320 × 200 "drag" (under 50 ms)', () =>
    void rotatePiece(screen, (angle = (angle + 7) % 80) + 5, { method: 'rotsprite', search: 'drag', previousShift: [0, 0] }));
  preparedSourceOf(huge);
  bench('1,024 × 1,024 "drag" (reported)', () =>
    void rotatePiece(huge, (angle = (angle + 7) % 80) + 5, { method: 'rotsprite', search: 'drag', previousShift: [0, 0] }), { iterations: 3, time: 0 });
});

describe('320 × 200 (each under 5 ms)', () => {
  bench('Scale2x', () => void scale2xPiece(screen));
  bench('resize to 160 × 100', () => void resizePiece(screen, 160, 100));
  bench('outline', () => void outlinePiece(screen, { conn: 8, where: 'outside', colour: 0, clear: 6 }));
  bench('shadow', () => void shadowPiece(screen, { dx: 2, dy: 2, colour: 0, clear: 6 }));
});
