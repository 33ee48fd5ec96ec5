// The sRGB transfer between gamma-encoded values and linear light, both on the 0-1 scale: the
// front end's one definition of it, as numbers for the page's arithmetic and as GLSL text for the
// shaders, both written from the same constants so they can't drift apart.

// The encoded value where the straight toe meets the power curve, the toe's slope, the curve's
// offset, scale (1 + offset) and exponent, and the linear value where the toe ends.
const knee = 0.04045;
const slope = 12.92;
const offset = 0.055;
const scale = 1.055;
const exponent = 2.4;
const linearKnee = 0.0031308;

export function srgbUnitToLinear(v: number): number {
  return v <= knee ? v / slope : Math.pow((v + offset) / scale, exponent);
}

export function linearToSrgbUnit(l: number): number {
  return l <= linearKnee ? slope * l : scale * Math.pow(l, 1 / exponent) - offset;
}

// A number as a GLSL float literal (always with a decimal point).
function glsl(x: number): string {
  const s = String(x);
  return /[.e]/.test(s) ? s : `${s}.0`;
}

// `vec3 toLinear(vec3 c)`: per channel, both branches worked out and the right one picked.
export const glslToLinear = `vec3 toLinear(vec3 c) {
  return mix(c / ${glsl(slope)}, pow((c + ${glsl(offset)}) / ${glsl(scale)}, vec3(${glsl(exponent)})), step(vec3(${glsl(knee)}), c));
}`;

// `vec3 toSrgb(vec3 c)`; the power's base is kept above zero, as GLSL leaves pow undefined for a
// negative one and mix would carry the NaN even where the toe is picked.
export const glslToSrgb = `vec3 toSrgb(vec3 c) {
  return mix(c * ${glsl(slope)}, ${glsl(scale)} * pow(max(c, vec3(1e-30)), vec3(1.0 / ${glsl(exponent)})) - ${glsl(offset)}, step(vec3(${glsl(linearKnee)}), c));
}`;
