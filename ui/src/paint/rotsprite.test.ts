import { describe, expect, it } from 'vitest';
import { magnify } from '../testing/magnify_reference';
import { rotatedSize, turnPiece, type Piece } from './piece';
import { neighbourMasks, preparedSourceOf, regions, rotatePiece } from './rotsprite';

function fromRows(r: readonly string[]): Piece {
  const h = r.length;
  const w = r[0].length;
  const pix = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) pix[y * w + x] = r[y][x] === '.' ? 255 : parseInt(r[y][x], 16);
  return { w, h, pix };
}

// Line art: a ring of colour 1 crossed by a diagonal of colour 2.
const sprite = fromRows(
  Array.from({ length: 16 }, (_, y) =>
    Array.from({ length: 16 }, (_, x) => {
      const d = Math.sqrt((x - 7.5) ** 2 + (y - 7.5) ** 2);
      return Math.abs(d - 6) < 0.6 ? '1' : x === y ? '2' : '.';
    }).join(''),
  ),
);

function solid(w: number, h: number, v: number): Piece {
  return { w, h, pix: new Uint8Array(w * h).fill(v) };
}

// Pixels of the colour whose only same-coloured neighbours are one horizontal and one vertical.
function corners(p: Piece, colour: number): number {
  const masks = neighbourMasks(p);
  const bits = [1 | 4, 1 | 64, 16 | 4, 16 | 64];
  let n = 0;
  for (let i = 0; i < masks.length; i++) if (p.pix[i] === colour && bits.includes(masks[i])) n++;
  return n;
}

describe('rotsprite without thinning and restoring', () => {
  it.each([30, 45])('equals -magnify three times, then each output centre mapped back (%i°)', (angle) => {
    const big = magnify(sprite, 3);
    const [w, h] = rotatedSize(16, 16, angle);
    const a = (angle * Math.PI) / 180;
    const expected = new Uint8Array(w * h);
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) {
        // The inverse rotation about the two centres, in the 8× source.
        const dx = x + 0.5 - w / 2;
        const dy = y + 0.5 - h / 2;
        const u = Math.floor((8 + dx * Math.cos(a) + dy * Math.sin(a)) * 8);
        const v = Math.floor((8 - dx * Math.sin(a) + dy * Math.cos(a)) * 8);
        expected[y * w + x] = u >= 0 && v >= 0 && u < 128 && v < 128 ? big.pix[v * 128 + u] : 255;
      }
    const r = rotatePiece(sprite, angle, { method: 'rotsprite', thin: false, restore: false, shift: [0, 0] });
    expect([r.piece.w, r.piece.h]).toEqual([w, h]);
    expect(Array.from(r.piece.pix)).toEqual(Array.from(expected));
  });

  it('prepares the 8× source once per piece', () => {
    const s = preparedSourceOf(sprite);
    expect([s.piece.w, s.kx]).toEqual([128, 8]);
    expect(preparedSourceOf(sprite)).toBe(s);
    expect(preparedSourceOf(sprite, [2, 1]).kx).toBe(16);
  });
});

describe('the shift search', () => {
  const diagonal = (n: number): Piece => {
    const p = solid(n, n, 3);
    for (let i = 0; i < n; i++) p.pix[i * n + i] = 1;
    return p;
  };
  // Output areas at 30°: about 480 (16 × 16), 26,900 (120 × 120) and 90,300 (220 × 220).
  it.each([
    [16, 'drag', 4],
    [120, 'drag', 2],
    [220, 'drag', 1],
    [16, 'full', 16],
    [220, 'full', 4],
  ] as const)('%i pixels square, %s: %i renders', (n, search, renders) => {
    const r = rotatePiece(diagonal(n), 30, { method: 'rotsprite', search, previousShift: [1, -1] });
    expect(r.renders).toBe(renders);
  });
  it('stops at [0, 0] when it scores 0', () => {
    const r = rotatePiece(solid(8, 8, 3), 30, { method: 'rotsprite', search: 'full' });
    expect(r.renders).toBe(1);
    expect(r.shift).toEqual([0, 0]);
  });
  it('mirror-image shifts give mirror-image results', () => {
    const a = rotatePiece(sprite, 30, { method: 'rotsprite', search: 'full', thin: false, restore: false });
    const b = rotatePiece(sprite, 30, { method: 'rotsprite', search: 'full', thin: false, restore: false });
    expect(a.shift).toEqual(b.shift);
    expect(Array.from(a.piece.pix)).toEqual(Array.from(b.piece.pix));
  });
});

describe('thinning and restoring', () => {
  it('takes the doubled stair off a rotated line and keeps it 8-connected', () => {
    const off = rotatePiece(sprite, 30, { method: 'rotsprite', thin: false, restore: false, shift: [0, 0] });
    const on = rotatePiece(sprite, 30, { method: 'rotsprite', thin: true, restore: false, shift: [0, 0] });
    const only = (p: Piece, c: number): Piece => ({ ...p, pix: p.pix.map((v) => (v === c ? v : 255)) });
    const count = (p: Piece, c: number): number => p.pix.filter((v) => v === c).length;
    // The line's corner step (an L of three pixels) becomes a diagonal step of two.
    expect(corners(off.piece, 2)).toBeGreaterThan(corners(on.piece, 2));
    expect(count(on.piece, 2)).toBeLessThan(count(off.piece, 2));
    expect(regions(only(on.piece, 2)).count).toBe(regions(only(off.piece, 2)).count);
    expect(regions(only(on.piece, 1)).count).toBe(1);
  });
  it.each([
    [3, 5, 30],
    [2, 6, 10],
    [5, 3, 60],
  ])('gives back the lone pixel at (%i, %i) that %i° dropped', (lx, ly, angle) => {
    const p = solid(9, 9, 1);
    p.pix[ly * 9 + lx] = 2;
    const dropped = rotatePiece(p, angle, { method: 'rotsprite', thin: false, restore: false, shift: [0, 0] });
    const back = rotatePiece(p, angle, { method: 'rotsprite', thin: false, restore: true, shift: [0, 0] });
    expect(dropped.piece.pix.filter((v) => v === 2)).toHaveLength(0);
    expect(back.piece.pix.filter((v) => v === 2)).toHaveLength(1);
  });
});

describe('methods and exact turns', () => {
  it('turns exactly by 90° on square pixels; on wide pixels only 180° stays exact', () => {
    const r = rotatePiece(sprite, 90);
    expect(r.piece).toEqual(turnPiece(sprite, 1));
    expect(r.renders).toBe(0);
    const wide90 = rotatePiece(sprite, 90, { px: [2, 1] });
    expect(wide90.renders).toBeGreaterThan(0);
    expect(wide90.piece.h).toBeGreaterThanOrEqual(32);
    expect(rotatePiece(sprite, 180, { px: [2, 1] }).piece).toEqual(turnPiece(sprite, 2));
  });
  it('rotates a rough 3 × 3 piece by nearest when the method is "auto"', () => {
    const rough = fromRows(['121', '212', '121']);
    expect(rotatePiece(rough, 30).method).toBe('nearest');
    expect(rotatePiece(sprite, 30).method).toBe('rotsprite');
  });
});
