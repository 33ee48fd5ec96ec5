// The airbrush: how many pixels a tick puts down and where, from a seeded generator.

import { Mulberry32 } from '../fills/pattern_random';
import type { FootprintBox } from './footprint';

export const sprayTickMs = 30;

// The published mulberry32 generator (the generated patterns' own): numbers in [0, 1).
export function mulberry32(seed: number): () => number {
  const generator = new Mulberry32(seed);
  return () => generator.next();
}

export function spraySeed(now: number = Date.now()): number {
  return (Math.floor(now) ^ Math.floor(Math.random() * 0x80000000)) >>> 0;
}

// The brush's area in pixels; `aspect` is the pixel's width over its height as seen.
export function sprayArea(n: number, aspect: number): number {
  return n <= 2 ? n * n : Math.PI * (n / 2) * (n / 2) * Math.max(0.25, aspect);
}

// The whole pixels a tick sprays and the fraction carried to the next.
export function sprayCount(area: number, flow: number, dtSeconds: number, carry: number): { count: number; carry: number } {
  const dt = Math.min(0.2, Math.max(0.03, dtSeconds));
  const total = Math.max(0.5, area) * (flow / 100) * dt + carry;
  const count = Math.floor(total);
  return { count, carry: total - count };
}

// One sprayed position: uniform in the square for sizes 1 and 2, else uniform in the ellipse.
export function sprayPosition(box: FootprintBox, aspect: number, random: () => number): [number, number] {
  const n = box.cols;
  if (n <= 2) return [box.left + Math.floor(random() * n), box.top + Math.floor(random() * n)];
  const radius = (Math.sqrt(random()) * n) / 2;
  const angle = 2 * Math.PI * random();
  return [Math.floor(box.cx + radius * Math.cos(angle)), Math.floor(box.cy + radius * Math.sin(angle) * aspect)];
}
