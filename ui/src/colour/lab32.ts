// The back end's colour science in single precision, operation for operation: every step's result
// rounded to a 32-bit float as its float arithmetic rounds it, in the same order, so that a
// decision the page takes on these values is the back end's own. sRGB to linear light and back,
// linear light to CIELAB and back (with the back end's cube root), the lightness's luminance and
// the squared distance between Lab colours.
//
// A sum, difference, product, quotient or square root of two floats worked out in double
// precision and rounded once is the float operation's own result. The powers and cube roots are
// the C library's own steps; a cube root of a value that is not a positive normal float goes to the
// platform's own, and so does a power outside the range the transfer uses.

const f = Math.fround;

const knee = f(0.04045);
const slope = f(12.92);
const offset = f(0.055);
const scale = f(1.055);
const exponent = f(2.4);
const linearKnee = f(0.0031308);
const inverseExponent = f(0.41666666);
const labKnee = f(0.008856);
const labSlope = f(7.787);
const labOffset = f(0.13793103);
const labInverseKnee = f(0.206893);

const bitsOf = new Float32Array(1);
const bitsAsInt = new Uint32Array(bitsOf.buffer);

// The C library's powf steps, all in double precision, for a positive normal x and a result
// between 2^-126 and 2^126: log2 x = k + log2 c + log1p(z / c - 1) / ln 2 with c from a table of
// 16 by the top bits of x's mantissa, then 2^(y log2 x) = 2^(j / 32) 2^r from a table of 32. Its
// rounding is not exact: about one power in 1,500 of those the transfer takes differs from the
// correctly rounded one by its last bit, and a last bit can move a mix's share across a level.
// Any other x or y goes to the platform's power.
const powerInverse = Float64Array.of(
  1.398907162146528, 1.3403141896637998, 1.286432210124115, 1.2367150214269895, 1.1906977166711752, 1.1479821020556429, 1.1082251448272158, 1.0711297413057381,
  1.036437278977283, 1.0, 0.9492859795739057, 0.8951049428609004, 0.8476821620351103, 0.8050314851692001, 0.7664671008843108, 0.731428603316328,
);
const powerLog2 = Float64Array.of(
  -0.48430022186289673, -0.42257122959194704, -0.3633754347673556, -0.30651309567405577, -0.25180720160537634, -0.19910014943794563, -0.14825100623281615, -0.09913323807318392,
  -0.051632812977629436, 0.0, 0.07508531937943004, 0.15987125980713107, 0.2384046664317681, 0.31288288605863257, 0.38370422656453185, 0.451211048935815,
);
const [log2A, log2B, log2C, log2D, log2E] = [0.288457581109214, -0.36092606229713164, 0.480898481472577, -0.7213474675006291, 1.4426950408774342];
const powerExp2 = Float64Array.of(
  1.0, 1.0218971486541166, 1.0442737824274138, 1.0671404006768237, 1.0905077326652577, 1.1143867425958924, 1.1387886347566916, 1.1637248587775775,
  1.189207115002721, 1.215247359980469, 1.241857812073484, 1.2690509571917332, 1.2968395546510096, 1.3252366431597413, 1.3542555469368927, 1.383909881963832,
  1.4142135623730951, 1.4451808069770467, 1.4768261459394993, 1.5091644275934228, 1.5422108254079407, 1.5759808451078865, 1.6104903319492543, 1.645755478153965,
  1.681792830507429, 1.718619298122478, 1.7562521603732995, 1.7947090750031072, 1.8340080864093424, 1.8741676341103, 1.9152065613971474, 1.9571441241754002,
);
const [exp2A, exp2B, exp2C] = [0.05550361559341535, 0.2402284522445722, 0.6931471806916203];
// Adding it leaves y log2 x rounded to a multiple of 1/32.
const exp2Shift = 1.5 * 2 ** 47;
// 2^e for e = -127 .. 127 at e + 127, each exact.
const twoTo = Float64Array.from({ length: 255 }, (_, i) => 2 ** (i - 127));
function power32(x: number, y: number): number {
  bitsOf[0] = x;
  const ix = bitsAsInt[0];
  if (ix < 0x00800000 || ix >= 0x7f800000 || bitsOf[0] !== x) return f(Math.pow(x, y));
  // x = 2^k z, z in [0x3f330000, 0x3fb30000) as bits, which picks c.
  const tmp = (ix - 0x3f330000) | 0;
  const i = (tmp >>> 19) & 15;
  const top = tmp & 0xff800000;
  bitsAsInt[0] = (ix - top) >>> 0;
  const r = bitsOf[0] * powerInverse[i] - 1;
  const r2 = r * r;
  const q = log2C * r + log2D;
  const log2x = (log2A * r + log2B) * (r2 * r2) + (q * r2 + (log2E * r + (powerLog2[i] + (top >> 23))));
  const ylog2x = f(y) * log2x;
  if (!(Math.abs(ylog2x) < 126)) return f(Math.pow(x, y));
  const kd = ylog2x + exp2Shift - exp2Shift;
  const k = kd * 32;
  const t = ylog2x - kd;
  const s = powerExp2[k & 31] * twoTo[(k >> 5) + 127];
  return f(((exp2A * t + exp2B) * (t * t) + (exp2C * t + 1)) * s);
}

// One sRGB channel on the 0-1 scale in linear light.
export function srgbUnitToLinear32(c: number): number {
  return c <= knee ? f(c / slope) : power32(f(f(c + offset) / scale), exponent);
}

const byteLinear = Float64Array.from({ length: 256 }, (_, i) => srgbUnitToLinear32(f(i / 255)));

// One sRGB channel 0-255 (taken as a float) in linear light: whole values from the table.
export function srgbToLinear32(value: number): number {
  // v & 255 equals v just for the whole numbers 0-255 (and -0, whose entry is 0's).
  const c = value & 255;
  if (c === value) return byteLinear[c];
  const v = f(value);
  return v >= 0 && v <= 255 && v === Math.floor(v) ? byteLinear[v] : srgbUnitToLinear32(f(v / 255));
}

// Linear light to one sRGB channel 0-255, held to 0-1 first (NaN as 0), not rounded.
export function linearToSrgb32(l: number): number {
  const u = l > 0 ? (l < 1 ? l : 1) : 0;
  const e = u <= linearKnee ? f(u * slope) : f(f(scale * power32(u, inverseExponent)) - offset);
  return f(e * 255);
}

// The C library's cube root steps as the back end writes them out for positive normal floats
// (reduce to [0.5, 1), a quadratic start, one rational step in double precision, scale back); any
// other value goes to the platform's cube root. Per biased exponent: the reduction's factor, the
// step's factor and the scale back, so only the exponent is read from the float's bits.
const rootFactor = [1 / 1.5874010519681996, 1 / 1.2599210498948732, 1, 1.2599210498948732, 1.5874010519681996];
const reduce = new Float64Array(255);
const stepFactor = new Float64Array(255);
const scaleBack = new Float64Array(255);
for (let biased = 1; biased < 255; biased++) {
  const power = biased - 126;
  reduce[biased] = 2 ** -power;
  stepFactor[biased] = rootFactor[2 + (power % 3)];
  scaleBack[biased] = 2 ** Math.trunc(power / 3);
}
export function cubeRoot32(x: number): number {
  bitsOf[0] = x;
  const biased = bitsAsInt[0] >>> 23;
  if (biased === 0 || biased >= 255) return f(Math.cbrt(f(x)));
  const m = x * reduce[biased];
  const u = f(0.49265962052896956 + (0.6975704602079228 - 0.19150216167871906 * m) * m);
  const u3 = f(f(u * u) * u);
  // Scaling a float by a power of two within the normal range is exact.
  return f(((u * (u3 + 2.0 * m)) / (2.0 * u3 + m)) * stepFactor[biased]) * scaleBack[biased];
}

export function labF32(t: number): number {
  return t > labKnee ? cubeRoot32(t) : f(f(labSlope * t) + labOffset);
}

export function labFInverse32(v: number): number {
  return v > labInverseKnee ? f(f(v * v) * v) : f(f(v - labOffset) / labSlope);
}

const [xr, xg, xb, yr, yg, yb, zr, zg, zb] = [0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505].map((v) => f(v));
const [whiteX, whiteZ] = [f(0.9505), f(1.089)];

type Values = Float64Array | Float32Array;

// The conversions read three values from an array: a call that passes a double boxes it, so the
// hot loops hand them their values where they already lie. The forms that take three numbers
// put them in scratch.
const three = new Float64Array(3);
function ofThree(convert: (v: Values, i: number, out: Values, o: number) => void, p: number, q: number, r: number, out: Values, o: number): void {
  three[0] = p;
  three[1] = q;
  three[2] = r;
  convert(three, 0, out, o);
}

// Linear light (floats) at v[i .. i + 2] to CIELAB, written to out at o.
export function linearToLab32From(v: Values, i: number, out: Values, o: number): void {
  const r = v[i];
  const g = v[i + 1];
  const b = v[i + 2];
  const x = f(f(f(f(xr * r) + f(xg * g)) + f(xb * b)) / whiteX);
  const y = f(f(f(yr * r) + f(yg * g)) + f(yb * b));
  const z = f(f(f(f(zr * r) + f(zg * g)) + f(zb * b)) / whiteZ);
  const fx = labF32(x);
  const fy = labF32(y);
  const fz = labF32(z);
  out[o] = f(f(116 * fy) - 16);
  out[o + 1] = f(500 * f(fx - fy));
  out[o + 2] = f(200 * f(fy - fz));
}

// The published inverse matrix, as the back end writes it (not the exact inverse of the one above).
const [ry, rx, rz, gy, gx, gz, by, bx, bz] = [-1.537208, 3.2406254, -0.4986286, 1.8757561, -0.9689307, 0.0415175, -0.2040211, 0.0557101, 1.0569959].map((v) => f(v));

// CIELAB at v[i .. i + 2] back to linear light (floats, not held to 0-1), written to out at o.
export function labToLinear32From(v: Values, i: number, out: Values, o: number): void {
  const l = v[i];
  const a = v[i + 1];
  const b = v[i + 2];
  const fy = f(f(l + 16) / 116);
  const fx = f(fy + f(a / 500));
  const fz = f(fy - f(b / 200));
  const x = f(labFInverse32(fx) * whiteX);
  const y = labFInverse32(fy);
  const z = f(labFInverse32(fz) * whiteZ);
  out[o] = f(f(f(ry * y) + f(rx * x)) + f(rz * z));
  out[o + 1] = f(f(f(gy * y) + f(gx * x)) + f(gz * z));
  out[o + 2] = f(f(f(by * y) + f(bx * x)) + f(bz * z));
}

// The same of three numbers.
export function linearToLab32Into(r: number, g: number, b: number, out: Values, o: number): void {
  ofThree(linearToLab32From, r, g, b, out, o);
}
export function labToLinear32Into(l: number, a: number, b: number, out: Values, o: number): void {
  ofThree(labToLinear32From, l, a, b, out, o);
}

// The luminance of a Lab lightness, and the lightness of a luminance.
export function lightnessToY32(l: number): number {
  return labFInverse32(f(f(l + 16) / 116));
}

export function yToLightness32(y: number): number {
  return f(f(116 * labF32(y)) - 16);
}

// The squared distance from (l, a, b) to colour c of a flat Lab palette (3 values a colour).
export function distance32(l: number, a: number, b: number, flat: Float64Array, c: number): number {
  const dl = f(l - flat[c * 3]);
  const da = f(a - flat[c * 3 + 1]);
  const db = f(b - flat[c * 3 + 2]);
  return f(f(f(dl * dl) + f(da * da)) + f(db * db));
}
