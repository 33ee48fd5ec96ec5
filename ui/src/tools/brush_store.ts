// The brush the Pencil and the Eraser paint with beyond their options: the brush picked up from
// the selection, round or square, and the mirror centre. Not kept between sessions.

import { createStore } from 'zustand/vanilla';
import { flipPiece, turnPiece } from '../paint/piece';

export interface BrushPiece {
  w: number;
  h: number;
  // w × h colour indexes, 255 not part of the brush.
  pix: Uint8Array;
}

export interface BrushState {
  custom: BrushPiece | null;
  round: boolean;
  // The mirror centre as fractions of the picture's width and height; null for the middle.
  center: [number, number] | null;
}

export const brushStore = createStore<BrushState>()(() => ({ custom: null, round: false, center: null }));

export function setRoundBrush(round: boolean): void {
  brushStore.setState({ round });
}

// Back to the usual brush (square, round or soft).
export function usualBrush(): void {
  brushStore.setState({ custom: null });
}

// The brush pixel that lands on the pointer: the middle one, up and left of the middle when even.
export function brushHandle(b: Pick<BrushPiece, 'w' | 'h'>): [number, number] {
  return [Math.floor((b.w - 1) / 2), Math.floor((b.h - 1) / 2)];
}

// Flips or turns the picked-up brush in the format's own pixels; false without one.
export function transformBrush(kind: 'flipH' | 'flipV' | 'rotate'): boolean {
  const b = brushStore.getState().custom;
  if (!b) return false;
  brushStore.setState({ custom: kind === 'rotate' ? turnPiece(b, 1) : flipPiece(b, kind === 'flipH') });
  return true;
}

Object.assign(globalThis, { __vardelloBrush: brushStore });
