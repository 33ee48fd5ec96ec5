import { describe, expect, it } from 'vitest';
import { magnify } from '../testing/magnify_reference';
import {
  blockDownscale,
  convertPixelShape,
  flipPiece,
  nearestResample,
  outlinePiece,
  resizePiece,
  rotatedSize,
  roughness,
  scale2xPiece,
  shadowPiece,
  turnPiece,
  type Piece,
} from './piece';
import { sequence } from '../fills/pattern_random';

const piece = (w: number, h: number, values: readonly number[]): Piece => ({ w, h, pix: Uint8Array.from(values) });
const rows = (p: Piece): number[][] => Array.from({ length: p.h }, (_, y) => Array.from(p.pix.subarray(y * p.w, (y + 1) * p.w)));

// Four colours and transparency, seeded.
function seeded(w: number, h: number, seed: number): Piece {
  const rnd = sequence(seed, 0);
  const values = [0, 1, 2, 3, 255];
  return piece(w, h, Array.from({ length: w * h }, () => values[Math.floor(rnd.next() * 5)]));
}

describe('flips and quarter turns', () => {
  const abc = piece(3, 2, [1, 2, 3, 4, 5, 6]);
  it('turns [a b c / d e f] clockwise into [d a / e b / f c]', () => {
    expect(rows(turnPiece(abc, 1))).toEqual([
      [4, 1],
      [5, 2],
      [6, 3],
    ]);
  });
  it.each([
    [2, [[6, 5, 4], [3, 2, 1]]],
    [-1, [[3, 6], [2, 5], [1, 4]]],
    [4, [[1, 2, 3], [4, 5, 6]]],
  ])('%i turns', (turns, expected) => {
    expect(rows(turnPiece(abc, turns))).toEqual(expected);
  });
  it('mirrors columns or rows and leaves the input alone', () => {
    expect(rows(flipPiece(abc, true))).toEqual([[3, 2, 1], [6, 5, 4]]);
    expect(rows(flipPiece(abc, false))).toEqual([[4, 5, 6], [1, 2, 3]]);
    expect(Array.from(abc.pix)).toEqual([1, 2, 3, 4, 5, 6]);
  });
});

describe('Scale2x', () => {
  it.each([1, 2, 3])('equals ImageMagick -magnify on seeded pieces (seed %i)', (seed) => {
    const p = seeded(13, 9, seed);
    expect(Array.from(scale2xPiece(p).pix)).toEqual(Array.from(magnify(p, 1).pix));
  });
});

describe('block downscale', () => {
  it('"1 2 1 1" in 2 × 1 blocks gives [2, 1] under both kinds (2 is rarer)', () => {
    const p = piece(4, 1, [1, 2, 1, 1]);
    expect(Array.from(blockDownscale(p, 2, 1, 'majority').pix)).toEqual([2, 1]);
    expect(Array.from(blockDownscale(p, 2, 1, 'detail').pix)).toEqual([2, 1]);
  });
  it('"W W W K / W W W W" in 2 × 2 blocks: detail keeps K, majority does not', () => {
    const p = piece(4, 2, [1, 1, 1, 0, 1, 1, 1, 1]);
    expect(Array.from(blockDownscale(p, 2, 2, 'detail').pix)).toEqual([1, 0]);
    expect(Array.from(blockDownscale(p, 2, 2, 'majority').pix)).toEqual([1, 1]);
  });
  it.each([
    ['majority', [255, 5], [5]],
    ['majority', [5, 255], [5]],
    ['detail', [255, 255], [255]],
    ['detail', [0, 1], [0]],
  ] as const)('%s of %j gives %j', (kind, values, expected) => {
    expect(Array.from(blockDownscale(piece(2, 1, values), 2, 1, kind).pix)).toEqual(expected);
  });
  it('clips the blocks at the edges', () => {
    expect(rows(blockDownscale(piece(3, 3, [1, 1, 2, 1, 1, 2, 3, 3, 4]), 2, 2, 'majority'))).toEqual([
      [1, 2],
      [3, 4],
    ]);
  });
});

describe('resampling', () => {
  it('nearest 3 → 5 columns takes 0 0 1 2 2', () => {
    expect(Array.from(nearestResample(piece(3, 1, [0, 1, 2]), 5, 1).pix)).toEqual([0, 0, 1, 2, 2]);
  });
  // Values are their own position, so the result tells which source pixels were taken.
  const grid = (w: number, h: number): Piece => piece(w, h, Array.from({ length: w * h }, (_, i) => i % 250));
  it.each([
    ['7 × 5 → 4 × 3 with hint 2: 2 × 2 blocks', grid(7, 5), 4, 3, 2, blockDownscale(grid(7, 5), 2, 2, 'majority')],
    ['10 × 10 → 5 × 5: 2 × 2 blocks', grid(10, 10), 5, 5, 0, blockDownscale(grid(10, 10), 2, 2, 'majority')],
    ['10 × 10 → 20 × 30: an integer upscale', grid(10, 10), 20, 30, 0, null],
    ['10 × 10 → 15 × 15: nearest', grid(10, 10), 15, 15, 0, nearestResample(grid(10, 10), 15, 15)],
  ])('%s', (_name, p, w, h, hint, expected) => {
    const r = resizePiece(p, w, h, 'majority', hint);
    expect([r.w, r.h]).toEqual([w, h]);
    if (expected !== null) expect(Array.from(r.pix)).toEqual(Array.from(expected.pix));
    else for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) expect(r.pix[y * w + x]).toBe(p.pix[Math.floor(y / 3) * 10 + Math.floor(x / 2)]);
  });
  it('keeps a piece its screen size between pixel shapes', () => {
    const koala = seeded(10, 4, 7);
    const onHires = convertPixelShape(koala, [2, 1], [1, 1]);
    expect([onHires.w, onHires.h]).toEqual([20, 4]);
    const back = convertPixelShape(onHires, [1, 1], [2, 1]);
    expect(back).toEqual(blockDownscale(onHires, 2, 1, 'detail'));
    expect(back).toEqual(koala);
    const chunky = convertPixelShape(seeded(5, 5, 8), [4, 4], [1, 1]);
    expect([chunky.w, chunky.h]).toEqual([20, 20]);
  });
});

describe('rotated size', () => {
  it.each([
    [10, 10, 45, [1, 1], 1, [15, 15]],
    [10, 10, 45, [2, 1], 1, [11, 22]],
    [10, 10, 90, [2, 1], 1, [5, 20]],
    [10, 10, 0, [1, 1], 1, [10, 10]],
    [1, 1, 30, [1, 1], 1, [2, 2]],
  ] as const)('%i × %i at %i° with px %j, aspect %d: %j', (w, h, angle, px, aspect, expected) => {
    expect(rotatedSize(w, h, angle, px, aspect)).toEqual(expected);
  });
});

describe('roughness, outline and shadow', () => {
  it('tells dithered art from line art', () => {
    expect(roughness(piece(3, 3, [1, 2, 1, 2, 1, 2, 1, 2, 1]))).toBeGreaterThan(0.06);
    expect(roughness(piece(3, 3, [1, 255, 255, 255, 1, 255, 255, 255, 1]))).toBe(0);
  });
  it('outlines a 1 × 1 piece as a ring (8) or a plus (4)', () => {
    const dot = piece(1, 1, [5]);
    const ring = outlinePiece(dot, { conn: 8, where: 'outside', colour: 0 });
    expect(ring.offset).toEqual([1, 1]);
    expect(rows(ring.piece)).toEqual([[0, 0, 0], [0, 5, 0], [0, 0, 0]]);
    expect(rows(outlinePiece(dot, { conn: 4, where: 'outside', colour: 0 }).piece)).toEqual([
      [255, 0, 255],
      [0, 5, 0],
      [255, 0, 255],
    ]);
  });
  it('outlines inside and treats the clear colour as empty', () => {
    const p = piece(3, 3, [5, 5, 5, 5, 5, 5, 5, 5, 9]);
    const r = outlinePiece(p, { conn: 4, where: 'inside', colour: 1, clear: 9 });
    expect(r.offset).toEqual([0, 0]);
    expect(rows(r.piece)).toEqual([[1, 1, 1], [1, 5, 1], [1, 1, 9]]);
  });
  it('casts the shadow beside the piece, never over it', () => {
    const r = shadowPiece(piece(2, 1, [5, 6]), { dx: -1, dy: 2, colour: 0 });
    expect(r.offset).toEqual([1, 0]);
    expect(rows(r.piece)).toEqual([[255, 5, 6], [255, 255, 255], [0, 0, 255]]);
    const over = shadowPiece(piece(2, 1, [5, 6]), { dx: 1, dy: 0, colour: 0 });
    expect(rows(over.piece)).toEqual([[5, 6, 0]]);
  });
});
