// The piece sheet: the page's own dither of pasted pieces and the operations a floating piece goes
// through, worked out by the real window (main.ts) and by Node (write_pieces.ts) on the same
// fixtures, so the two can be compared byte for byte. Nearest colour, the ordered maps and the
// exact piece operations must agree; error diffusion and rotation go through pow, sin and cos,
// whose last bits JavaScript engines may round apart, so their differing pixels are counted (as
// are the few decisions of the others that lie within a rounding of a tie).

import { pieceDither, type PieceInput } from '../../src/paint/piece_dither';
import { blockDownscale, convertPixelShape, nearestResample, resizePiece, scale2xPiece, turnPiece, type Piece } from '../../src/paint/piece';
import { rotatePiece } from '../../src/paint/rotsprite';
import { colodore } from '../../src/testing/colodore';

export interface PieceCase {
  readonly name: string;
  // "exact": the two engines must give the same bytes; "counted": differing pixels are reported.
  readonly kind: 'exact' | 'counted';
  readonly w: number;
  readonly h: number;
  readonly pix: Uint8Array;
  // A dither's input, for the comparison to tell a near tie from a real difference.
  readonly input?: PieceInput;
}

// rose: is 70 × 46 (ImageMagick's built-in picture), read as 8-bit RGB.
export const roseSize = [70, 46] as const;

// 2,048 seeded random colours, 64 × 32.
function randomPiece(): Float32Array {
  let seed = 12345;
  const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 24;
  return Float32Array.from({ length: 64 * 32 * 3 }, next);
}

const orderedMaps = ['bayer2', 'bayer4', 'bayer8', 'blue', 'checker', 'cluster8', 'noise'];
const kernels = ['floyd', 'atkinson', 'jjn'];

// A piece of four colours and holes (255), seeded: the operations' input.
function indexPiece(w: number, h: number, seed: number): Piece {
  let s = seed;
  const pix = new Uint8Array(w * h);
  for (let i = 0; i < pix.length; i++) {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    const v = (s >>> 24) % 5;
    pix[i] = v === 4 ? 255 : [0, 1, 6, 14][v];
  }
  return { w, h, pix };
}

export function pieceCases(rose: Uint8Array): PieceCase[] {
  const fixtures = [
    { name: 'random 64 × 32', w: 64, h: 32, rgb: randomPiece() },
    { name: 'rose:', w: roseSize[0], h: roseSize[1], rgb: Float32Array.from(rose) },
  ];
  const out: PieceCase[] = [];
  const dither = (name: string, kind: PieceCase['kind'], input: PieceInput) =>
    out.push({ name, kind, w: input.w, h: input.h, pix: pieceDither(input), input });
  const allowed = new Array<boolean>(16).fill(true);
  for (const f of fixtures)
    for (const px of [
      [1, 1],
      [2, 1],
    ] as const) {
      const base = { rgb: f.rgb, w: f.w, h: f.h, pal: colodore, allowed, px, x0: 3, y0: 5 };
      const at = `${f.name} px ${px.join(':')}`;
      dither(`${at} nearest`, 'exact', { ...base, method: 'nearest' });
      for (const method of orderedMaps)
        for (const amount of [1, 0.5])
          for (const spread of [0.15, 0]) dither(`${at} ${method} amount ${amount} spread ${spread}`, 'exact', { ...base, method, amount, spread });
      for (const method of kernels) dither(`${at} ${method}`, 'counted', { ...base, method });
    }

  const piece = (name: string, kind: PieceCase['kind'], p: Piece) => out.push({ name, kind, w: p.w, h: p.h, pix: p.pix });
  const source = indexPiece(23, 17, 7);
  piece('turned once', 'exact', turnPiece(source, 1));
  piece('turned three times', 'exact', turnPiece(source, 3));
  piece('Scale2x', 'exact', scale2xPiece(source));
  piece('2 × 2 blocks, detail', 'exact', blockDownscale(source, 2, 2, 'detail'));
  piece('2 × 1 blocks, majority', 'exact', blockDownscale(source, 2, 1, 'majority'));
  piece('nearest to 31 × 9', 'exact', nearestResample(source, 31, 9));
  piece('resized to 46 × 51', 'exact', resizePiece(source, 46, 51));
  piece('koala to hires', 'exact', convertPixelShape(source, [2, 1], [1, 1]));
  const sprite = indexPiece(16, 16, 99);
  for (const angle of [30, 45, 100]) {
    piece(`rotated ${angle}°, full search`, 'counted', rotatePiece(sprite, angle, { search: 'full' }).piece);
    piece(`rotated ${angle}° on 2:1 pixels`, 'counted', rotatePiece(sprite, angle, { px: [2, 1], search: 'drag' }).piece);
  }
  return out;
}

// The cases as one JSON list and one block of bytes (each case's pixels in turn).
export function packCases(cases: readonly PieceCase[]): { list: { name: string; kind: string; w: number; h: number }[]; bytes: Uint8Array<ArrayBuffer> } {
  const bytes = new Uint8Array(cases.reduce((n, c) => n + c.pix.length, 0));
  let at = 0;
  for (const c of cases) {
    bytes.set(c.pix, at);
    at += c.pix.length;
  }
  return { list: cases.map(({ name, kind, w, h }) => ({ name, kind, w, h })), bytes };
}
