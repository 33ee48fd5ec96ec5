// Test support: the back end's dither_piece answers for a few small pieces, made by
// tests/reference/diffusion_pieces.py, and the page's input for each recorded case. Cases without
// allowed colours, spread, palette or place take every colour, 0.15, colodore and (0, 0).

import { readFileSync } from 'node:fs';
import type { PieceInput } from '../paint/piece_dither';

type Palette = [number, number, number][];

export interface RecordedCase {
  piece: string;
  method: string;
  amount: number;
  px: [number, number];
  allowed?: number;
  spread?: number;
  palette?: 'pepto' | 'custom';
  gx?: number;
  x0?: number;
  y0?: number;
  // One hex digit a pixel.
  indexes: string;
}

interface RecordedPieces {
  palette: Palette;
  pepto: Palette;
  custom: Palette;
  pieces: Record<string, { w: number; h: number; rgb: string }>;
  cases: RecordedCase[];
}

export const recorded = JSON.parse(readFileSync(new URL('../../tests/reference/diffusion_pieces.json', import.meta.url), 'utf8')) as RecordedPieces;

export function recordedInput(c: RecordedCase): PieceInput {
  const piece = recorded.pieces[c.piece];
  const rgb = Float32Array.from(Buffer.from(piece.rgb, 'base64'));
  const allowed = Array.from({ length: 16 }, (_, k) => (((c.allowed ?? 0xffff) >> k) & 1) === 1);
  const pal = c.palette === undefined ? recorded.palette : recorded[c.palette];
  return { rgb, w: piece.w, h: piece.h, method: c.method, amount: c.amount, px: c.px, pal, allowed, spread: c.spread, gx: c.gx, x0: c.x0, y0: c.y0 };
}
