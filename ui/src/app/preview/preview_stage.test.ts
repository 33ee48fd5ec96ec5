import { describe, expect, it } from 'vitest';
import { modernScreen } from './preview_stage';

// A screen of one line: black, white, black (RGBA).
const line = new Uint8ClampedArray([0, 0, 0, 255, 200, 200, 200, 255, 0, 0, 0, 255]);
const red = (out: Uint8ClampedArray, width: number, x: number, y: number) => out[(y * width + x) * 4];

describe('the modern screen', () => {
  it('darkens the gap rows of each line by the scan lines', () => {
    const out = modernScreen(line, 3, 1, 1, 3, 0.45, 0);
    expect([0, 1, 2].map((y) => red(out, 3, 1, y))).toEqual([200, 200, 110]);
    expect(out[3]).toBe(255);
    const four = modernScreen(line, 3, 1, 1, 4, 0.45, 0);
    expect([0, 1, 2, 3].map((y) => red(four, 3, 1, y))).toEqual([200, 200, 110, 110]);
    expect(red(modernScreen(line, 3, 1, 1, 1, 0.45, 0), 3, 1, 0)).toBe(200);
  });

  it('blurs along the line between screen columns, the edges repeated', () => {
    // Two stage columns a pixel: column j reads the blurred line at (j + 0.5) / 2 - 0.5.
    const out = modernScreen(line, 3, 1, 2, 1, 0, 1);
    // Blurred line: 50, 100, 50. Column 0 at -0.25 → clamped to 0: 50; column 1 at 0.25: 62.5;
    // column 2 at 0.75: 87.5; column 3 at 1.25: 87.5.
    expect([0, 1, 2, 3].map((x) => red(out, 6, x, 0))).toEqual([50, 63, 88, 88]);
    // Half soft: halfway between sharp and blurred.
    expect(red(modernScreen(line, 3, 1, 2, 1, 0, 0.5), 6, 2, 0)).toBe(144);
  });
});
