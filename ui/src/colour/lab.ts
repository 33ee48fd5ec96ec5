// The front end's colour science: sRGB (0-255) to linear light and to CIELAB (D65), and the
// squared distance between Lab colours, as the painting code compares palette colours. A
// palette's Lab values are worked out once per palette array.
//
// Distances are square roots of sums (never Math.hypot, whose last bit differs between
// JavaScript engines); the cube root and the power are the engine's own.

import { srgbUnitToLinear } from './srgb';

export type Rgb = readonly [number, number, number];
export type Lab = readonly [number, number, number];

// One sRGB channel 0-255 in linear light 0-1.
export function srgbToLinear(c: number): number {
  return srgbUnitToLinear(c / 255);
}

function labF(t: number): number {
  return t > 0.008856 ? Math.cbrt(t) : 7.787 * t + 16 / 116;
}

// Linear-light RGB (0-1) to CIELAB, white 0.9505, 1, 1.089, written to out at o: loops over many
// colours convert without making an array each.
export function linearToLabInto(r: number, g: number, b: number, out: Float64Array, o: number): void {
  const x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.9505;
  const y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.089;
  const fx = labF(x);
  const fy = labF(y);
  const fz = labF(z);
  out[o] = 116 * fy - 16;
  out[o + 1] = 500 * (fx - fy);
  out[o + 2] = 200 * (fy - fz);
}

const one = new Float64Array(3);

// Linear-light RGB (0-1) to CIELAB.
export function linearToLab(r: number, g: number, b: number): Lab {
  linearToLabInto(r, g, b, one, 0);
  return [one[0], one[1], one[2]];
}

export function srgbToLab(rgb: Rgb): Lab {
  return linearToLab(srgbToLinear(rgb[0]), srgbToLinear(rgb[1]), srgbToLinear(rgb[2]));
}

// The squared distance of two Lab colours (ΔE²).
export function deltaE2(a: Lab, b: Lab): number {
  const dl = a[0] - b[0];
  const da = a[1] - b[1];
  const db = a[2] - b[2];
  return dl * dl + da * da + db * db;
}

const paletteCache = new WeakMap<readonly Rgb[], readonly Lab[]>();

// The Lab values of a palette's colours, in colour order; worked out once per palette array.
export function paletteLab(palette: readonly Rgb[]): readonly Lab[] {
  const known = paletteCache.get(palette);
  if (known !== undefined) return known;
  const lab = palette.map(srgbToLab);
  paletteCache.set(palette, lab);
  return lab;
}

// Linear light 0-1 back to one sRGB channel 0-255 (not rounded).
export function linearToSrgb(v: number): number {
  const c = v <= 0.0031308 ? 12.92 * v : 1.055 * Math.pow(v, 1 / 2.4) - 0.055;
  return c * 255;
}

function labFInverse(t: number): number {
  return t > 6 / 29 ? t * t * t : (t - 16 / 116) / 7.787;
}

// Relative luminance (0-1) of a Lab lightness.
export function lightnessToY(l: number): number {
  return labFInverse((l + 16) / 116);
}

// The inverse of linearToLab's RGB to XYZ matrix, worked out once from the same numbers.
const xyzToRgb: readonly number[] = (() => {
  const [a, b, c, d, e, f, g, h, i] = [0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505];
  const det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  return [e * i - f * h, c * h - b * i, b * f - c * e, f * g - d * i, a * i - c * g, c * d - a * f, d * h - e * g, b * g - a * h, a * e - b * d].map(
    (v) => v / det,
  );
})();

// CIELAB back to linear-light RGB by the inverse of linearToLab, written to out at o.
export function labToLinearInto(l: number, a: number, b: number, out: Float64Array, o: number): void {
  const fy = (l + 16) / 116;
  const x = labFInverse(fy + a / 500) * 0.9505;
  const y = labFInverse(fy);
  const z = labFInverse(fy - b / 200) * 1.089;
  const m = xyzToRgb;
  out[o] = m[0] * x + m[1] * y + m[2] * z;
  out[o + 1] = m[3] * x + m[4] * y + m[5] * z;
  out[o + 2] = m[6] * x + m[7] * y + m[8] * z;
}

// CIELAB back to linear-light RGB.
export function labToLinear(l: number, a: number, b: number): [number, number, number] {
  labToLinearInto(l, a, b, one, 0);
  return [one[0], one[1], one[2]];
}
