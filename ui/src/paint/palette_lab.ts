// How far apart two colours of the picture's palette look, as the painting code compares them:
// the squared CIELAB (D65) distance, no square root, from the palette's sRGB.

export type Rgb = readonly number[];

const white = [0.9505, 1, 1.089] as const;

function linear(v: number): number {
  const c = v / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

function f(t: number): number {
  return t > 216 / 24389 ? Math.cbrt(t) : (24389 / 27 * t + 16) / 116;
}

export function labOf(rgb: Rgb): [number, number, number] {
  const r = linear(rgb[0] ?? 0);
  const g = linear(rgb[1] ?? 0);
  const b = linear(rgb[2] ?? 0);
  const x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / white[0];
  const y = (0.2126729 * r + 0.7151522 * g + 0.072175 * b) / white[1];
  const z = (0.0193339 * r + 0.119192 * g + 0.9503041 * b) / white[2];
  const fy = f(y);
  return [116 * fy - 16, 500 * (f(x) - fy), 200 * (fy - f(z))];
}

// ΔE² between every pair of the 16 palette colours, row a × 16 + b.
export function distanceTable(palette: readonly Rgb[]): Float64Array {
  const labs = Array.from({ length: 16 }, (_, i) => labOf(palette[i] ?? [0, 0, 0]));
  const table = new Float64Array(256);
  for (let a = 0; a < 16; a++)
    for (let b = 0; b < 16; b++) {
      const [l1, a1, b1] = labs[a];
      const [l2, a2, b2] = labs[b];
      table[a * 16 + b] = (l1 - l2) ** 2 + (a1 - a2) ** 2 + (b1 - b2) ** 2;
    }
  return table;
}
