// Synthetic CRT signals for the tests: half floats made from numbers, and the PAL and NTSC
// descriptions the back end answers with.

import type { CrtSignalInfo } from '../views/crt_math';

function roundHalfEven(x: number): number {
  const f = Math.floor(x);
  const d = x - f;
  return d > 0.5 || (d === 0.5 && f % 2 === 1) ? f + 1 : f;
}

// A number to the nearest IEEE half float, ties to even.
export function floatToHalf(v: number): number {
  if (Number.isNaN(v)) return 0x7e00;
  const sign = v < 0 || Object.is(v, -0) ? 0x8000 : 0;
  const a = Math.abs(v);
  if (a >= 65520) return sign | 0x7c00;
  if (a < 2 ** -14) return sign | roundHalfEven(a * 2 ** 24);
  let e = Math.floor(Math.log2(a));
  if (2 ** e > a) e -= 1;
  if (2 ** (e + 1) <= a) e += 1;
  // A mantissa that rounds up to 1024 carries into the exponent by itself.
  return sign | (((e + 15) << 10) + roundHalfEven((a / 2 ** e - 1) * 1024));
}

export const palInfo: CrtSignalInfo = {
  samples: 1845,
  lines: 288,
  samplesPerPixel: 4.5,
  sampleOffset: 0.25,
  pixelAspect: 0.9365,
  screenW: 410,
  screenH: 288,
  frameHz: 50.124542124542124,
  vic: '6569',
  standard: 'pal',
  ms: 78.6,
};

export const ntscInfo: CrtSignalInfo = {
  samples: 1505,
  lines: 242,
  samplesPerPixel: 3.5,
  sampleOffset: 0.25,
  pixelAspect: 0.75,
  screenW: 430,
  screenH: 242,
  frameHz: 59.82610412401287,
  vic: '6567r8',
  standard: 'ntsc',
  ms: 40,
};

// A signal whose sample (frame, line, sample) has the colour the function gives.
export function makeSignal(
  info: Pick<CrtSignalInfo, 'samples' | 'lines'>,
  frames: number,
  colour: (frame: number, line: number, sample: number) => [number, number, number],
): Uint16Array {
  const { samples, lines } = info;
  const out = new Uint16Array(frames * lines * samples * 3);
  let i = 0;
  for (let f = 0; f < frames; f++)
    for (let k = 0; k < lines; k++)
      for (let s = 0; s < samples; s++) {
        const c = colour(f, k, s);
        out[i++] = floatToHalf(c[0]);
        out[i++] = floatToHalf(c[1]);
        out[i++] = floatToHalf(c[2]);
      }
  return out;
}

const colourBars: [number, number, number][] = [
  [1, 1, 1],
  [1, 1, 0],
  [0, 1, 1],
  [0, 1, 0],
  [1, 0, 1],
  [1, 0, 0],
  [0, 0, 1],
  [0, 0, 0],
];

// Grey steps over the upper half, colour bars over the lower, a white line across the middle, and
// a little ringing beyond black and white at the bars' edges, as a decoded signal has.
export function barsSignal(info: Pick<CrtSignalInfo, 'samples' | 'lines'>): Uint16Array {
  const { samples, lines } = info;
  const middle = Math.floor(lines / 2);
  return makeSignal(info, 1, (_f, k, s) => {
    if (k === middle) return [1, 1, 1];
    const bar = Math.min(7, Math.floor((s * 8) / samples));
    const edge = (s * 8) % samples < 3 ? 0.06 : 0;
    if (k < middle) {
      const g = bar / 7 + edge;
      return [g, g, g];
    }
    const c = colourBars[bar];
    return [c[0] * 0.95 - edge, c[1] * 0.9 + edge, c[2] * 0.85];
  });
}

export function whiteSignal(info: Pick<CrtSignalInfo, 'samples' | 'lines'>): Uint16Array {
  return makeSignal(info, 1, () => [1, 1, 1]);
}

// Two frames: red, then blue.
export function redBlueSignal(info: Pick<CrtSignalInfo, 'samples' | 'lines'>): Uint16Array {
  return makeSignal(info, 2, (f) => (f === 0 ? [1, 0, 0] : [0, 0, 1]));
}
