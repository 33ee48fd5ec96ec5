// The CRT view's arithmetic, free of the page: the half-band taps, the beam's headroom, the mask's
// transmission and coverage, erf, the blurs, fitting, zooming and panning the view, the crawl's
// frame and the info line. The renderer's shaders repeat these formulas; the
// reference renderer at the end computes a canvas pixel from them in doubles, for the tests and for
// the checks that compare the GPU's pixels with it.

import { linearToSrgbUnit, srgbUnitToLinear } from '../colour/srgb';
import { formatCount } from '../store/counts';

export type CrtMask = 'slot' | 'aperture' | 'shadow' | 'none';
export type CrtCrawl = 'animated' | 'averaged' | 'still';

// What the renderer and the view read of the back end's signal description.
export interface CrtSignalInfo {
  samples: number;
  lines: number;
  samplesPerPixel: number;
  sampleOffset: number;
  pixelAspect: number;
  screenW: number;
  screenH: number;
  frameHz: number;
  vic: string;
  standard: string;
  ms: number | null;
}

// A rectangle of the screen in hires pixels (x, w) and lines (y, h).
export interface CrtRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

// The tube's settings, as the user sets them.
export interface TubeSettings {
  mask: CrtMask;
  maskStrength: number;
  maskPitch: number;
  beam: number;
  glow: number;
  gamma: number;
  overscan: number;
}

// The tube's settings for one drawing.
export interface TubeOptions extends TubeSettings {
  // 0 the first frame, 1 the second, between: the share of the second.
  frame: number;
  // Without one, the screen less the overscan.
  view?: CrtRect;
}

// The beam loop never looks at more lines than this for one canvas pixel.
export const maxBeamLines = 96;
// The zoom's narrowest view, in hires pixels.
export const narrowestView = 8;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const clamp01 = (v: number) => clamp(v, 0, 1);

export function sinc(x: number): number {
  if (x === 0) return 1;
  const t = Math.PI * x;
  return Math.sin(t) / t;
}

// The half-band interpolator's four taps (for the samples 0.5, 1.5, 2.5 and 3.5 away): a
// Lanczos-like window, normalised so the two sides of an odd fine sample sum to one.
export function halfBandTaps(): [number, number, number, number] {
  const w = [0.5, 1.5, 2.5, 3.5].map((d) => sinc(d) * sinc(d / 4));
  let sum = 0;
  for (const v of w) sum += v;
  return [w[0] / (2 * sum), w[1] / (2 * sum), w[2] / (2 * sum), w[3] / (2 * sum)];
}

export const spotOfFullWhite = 0.77;

function gaussianDensity(d: number, sigma: number): number {
  return Math.exp(-(d * d) / (2 * sigma * sigma)) / (sigma * Math.sqrt(2 * Math.PI));
}

// The sum of a full-white line's spot and its three neighbours on each side, at the line's centre.
export function beamSum(beam: number): number {
  const sigma = beam * spotOfFullWhite;
  let sum = gaussianDensity(0, sigma);
  for (let d = 1; d <= 3; d++) sum += 2 * gaussianDensity(d, sigma);
  return sum;
}

// The headroom: the whole picture dimmed so that overlapping white lines stay white.
export function beamGain(beam: number): number {
  return Math.min(1, 1 / beamSum(beam));
}

// How far, in lines, a line's spot is followed.
export function beamReach(beam: number): number {
  return Math.min(3, 4 * spotOfFullWhite * beam);
}

const meanTransmission: Record<CrtMask, number> = { aperture: 1 / 3, slot: 0.82 / 3, shadow: 0.8 / 3, none: 1 };

export function maskStrengthOf(mask: CrtMask, strength: number): number {
  return mask === 'none' ? 0 : clamp01(strength);
}

// The share of the light the mask lets through on average.
export function transmission(mask: CrtMask, strength: number): number {
  const s = maskStrengthOf(mask, strength);
  return 1 - s + s * meanTransmission[mask];
}

// A phosphor triad's width in line heights.
export function maskPeriod(pixelAspect: number, overscan: number, maskPitch: number): number {
  return (pixelAspect * (1 - 2 * overscan)) / maskPitch;
}

function periodicMeasure(s: number, lo: number, hi: number): number {
  const n = Math.floor(s);
  return n * (hi - lo) + clamp(s - n, lo, hi) - lo;
}

// The exact share of [a, b) where frac(t / period + phase) lies in [lo, hi). Worked out from the
// start's own period, so a narrow footprint far from zero keeps its width.
export function cover(a: number, b: number, period: number, lo: number, hi: number, phase: number): number {
  const s0 = a / period + phase;
  const f0 = s0 - Math.floor(s0);
  if (!(b > a)) return f0 >= lo && f0 < hi ? 1 : 0;
  const width = (b - a) / period;
  return (periodicMeasure(f0 + width, lo, hi) - periodicMeasure(f0, lo, hi)) / width;
}

// Abramowitz and Stegun 7.1.26 (within 1.5e-7).
export function erf(x: number): number {
  const sign = x < 0 ? -1 : 1;
  const a = Math.abs(x);
  const t = 1 / (1 + 0.3275911 * a);
  const poly = t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
  return sign * (1 - poly * Math.exp(-a * a));
}

// Normalised Gaussian weights for i = -r .. r, r = ceil(4 sigma); a sigma of zero keeps the value.
export function blurWeights(sigma: number): number[] {
  if (!(sigma > 0)) return [1];
  const r = Math.ceil(4 * sigma);
  const w: number[] = [];
  let sum = 0;
  for (let i = -r; i <= r; i++) {
    const v = Math.exp((-0.5 * i * i) / (sigma * sigma));
    w.push(v);
    sum += v;
  }
  return w.map((v) => v / sum);
}

// Fine samples (twice the signal's rate) a hires pixel.
export function fineFactor(samplesPerPixel: number): number {
  return Math.max(1, Math.round(2 * samplesPerPixel));
}

// The horizontal spread of the spot, in fine samples.
export function lightSigma(info: Pick<CrtSignalInfo, 'samplesPerPixel' | 'pixelAspect'>): number {
  return (0.35 / info.pixelAspect) * fineFactor(info.samplesPerPixel);
}

// Halation's spread: across in hires pixels, down in lines.
export const glowSigmaLines = 2.5;
export function glowSigmaPixels(pixelAspect: number): number {
  return 2.5 / pixelAspect;
}

// ---- the view ----

// The screen less the overscan on each side.
export function defaultView(info: Pick<CrtSignalInfo, 'screenW' | 'screenH'>, overscan: number): CrtRect {
  return {
    x: overscan * info.screenW,
    y: overscan * info.screenH,
    w: (1 - 2 * overscan) * info.screenW,
    h: (1 - 2 * overscan) * info.screenH,
  };
}

// A view widened (or heightened) about its centre to the canvas's shape, a hires pixel counting
// pixelAspect line heights.
export function fitToCanvas(view: CrtRect, pixelAspect: number, canvasW: number, canvasH: number): CrtRect {
  if (!(canvasW > 0 && canvasH > 0)) return { ...view };
  const canvas = canvasW / canvasH;
  const shape = (view.w * pixelAspect) / view.h;
  if (shape < canvas) {
    const w = (view.h * canvas) / pixelAspect;
    return { x: view.x + (view.w - w) / 2, y: view.y, w, h: view.h };
  }
  const h = (view.w * pixelAspect) / canvas;
  return { x: view.x, y: view.y + (view.h - h) / 2, w: view.w, h };
}

export function fittedView(info: CrtSignalInfo, overscan: number, canvasW: number, canvasH: number): CrtRect {
  return fitToCanvas(defaultView(info, overscan), info.pixelAspect, canvasW, canvasH);
}

// Zooms by a factor about a point given as fractions of the view: never narrower than 8 hires
// pixels nor wider than the fitted view; the point stays put.
export function zoomView(view: CrtRect, factor: number, fx: number, fy: number, fitted: CrtRect): CrtRect {
  const w = Math.min(fitted.w, Math.max(narrowestView, view.w * factor));
  if (!(w > 0) || !(view.w > 0)) return { ...view };
  const h = (w * view.h) / view.w;
  return { x: view.x + fx * (view.w - w), y: view.y + fy * (view.h - h), w, h };
}

// Moves the view against the pointer's movement in canvas fractions; its centre stays over the
// fitted view, so the screen can't be panned out of sight.
export function panView(view: CrtRect, dfx: number, dfy: number, fitted: CrtRect): CrtRect {
  const cx = clamp(view.x + view.w / 2 - dfx * view.w, fitted.x, fitted.x + fitted.w);
  const cy = clamp(view.y + view.h / 2 - dfy * view.h, fitted.y, fitted.y + fitted.h);
  return { x: cx - view.w / 2, y: cy - view.h / 2, w: view.w, h: view.h };
}

// Whether a view is the fitted one (within a rounding's width).
export function sameView(a: CrtRect, b: CrtRect): boolean {
  const near = (p: number, q: number) => Math.abs(p - q) <= 1e-6 * Math.max(1, Math.abs(p), Math.abs(q));
  return near(a.x, b.x) && near(a.y, b.y) && near(a.w, b.w) && near(a.h, b.h);
}

// The frame the tube shows: animated NTSC dot crawl alternates at the field rate.
export function crawlFrame(crawl: CrtCrawl, frames: number, nowMs: number, frameHz: number): number {
  if (frames < 2) return 0;
  if (crawl === 'averaged') return 0.5;
  if (crawl === 'still' || !(frameHz > 0)) return 0;
  return Math.floor((nowMs * frameHz) / 1000) % 2;
}

// "PAL 6569 · 288 lines · 50.12 Hz · signal 78.6 ms · light 74%".
export function infoLine(info: CrtSignalInfo, level: number | null): string {
  const parts = [`${info.standard.toUpperCase()} ${info.vic.toUpperCase()}`, `${formatCount(info.lines)} lines`];
  parts.push(`${info.frameHz.toFixed(2)} Hz`);
  if (info.ms !== null && Number.isFinite(info.ms)) parts.push(`signal ${info.ms.toFixed(1)} ms`);
  if (level !== null && Number.isFinite(level)) parts.push(`light ${Math.round(level * 100)}%`);
  return parts.join(' · ');
}

// The frame count of a signal of n values, or the sentence that refuses it.
export function signalFrames(n: number, samples: number, lines: number): number | string {
  const frame = samples * lines * 3;
  if (frame > 0 && n > 0 && n % frame === 0) return n / frame;
  return `signal: ${formatCount(n)} values isn't a whole number of ${samples} x ${lines} RGB frames`;
}

// ---- the signal's numbers ----

// An IEEE half float to a number.
export function halfToFloat(h: number): number {
  const sign = h & 0x8000 ? -1 : 1;
  const exponent = (h >> 10) & 0x1f;
  const fraction = h & 0x3ff;
  if (exponent === 0) return sign * fraction * 2 ** -24;
  if (exponent === 31) return fraction ? NaN : sign * Infinity;
  return sign * (1 + fraction / 1024) * 2 ** (exponent - 15);
}

// ---- the reference renderer ----

export interface TubeNumbers {
  gain: number;
  transmission: number;
  level: number;
  strength: number;
  period: number;
  reach: number;
}

export function tubeNumbers(info: Pick<CrtSignalInfo, 'pixelAspect'>, o: TubeOptions): TubeNumbers {
  const gain = beamGain(o.beam);
  const t = transmission(o.mask, o.maskStrength);
  return {
    gain,
    transmission: t,
    level: gain * t,
    strength: maskStrengthOf(o.mask, o.maskStrength),
    period: maskPeriod(info.pixelAspect, o.overscan, o.maskPitch),
    reach: beamReach(o.beam),
  };
}

// The mask is two rows of openings, each a pattern across times a pattern down. Across: for each
// row, the share of [xa, xb) (line heights) each phosphor colour's openings cover.
export function maskAcross(mask: CrtMask, xa: number, xb: number, period: number): [[number, number, number], [number, number, number]] {
  const row = (r: number) =>
    rgbOf((c) => {
      if (mask === 'aperture') return r === 0 ? cover(xa, xb, period, c / 3, (c + 1) / 3, 0) : 0;
      if (mask === 'slot') return cover(xa, xb, 2 * period, (r + c / 3) / 2, (r + (c + 1) / 3) / 2, 0);
      if (mask === 'shadow') return cover(xa, xb, period, c / 3, (c + 1) / 3, r / 2);
      return r === 0 ? 1 : 0;
    });
  return [row(0), row(1)];
}

// Down: the share of [ya, yb) (lines) each row of openings covers.
export function maskDown(mask: CrtMask, ya: number, yb: number, period: number): [number, number] {
  const row = (r: number) => {
    if (mask === 'slot') return cover(ya, yb, 1.5 * period, 0.18, 1, r / 2);
    if (mask === 'shadow') return cover(ya, yb, 1.74 * period, r / 2, r / 2 + 0.4, 0);
    return r === 0 ? 1 : 0;
  };
  return [row(0), row(1)];
}

// The share of a footprint each phosphor colour covers: aperture grille columns; slot columns
// broken 18 % of every 1.5 triads, staggered column to column; shadow-mask dots in two rows.
export function maskShares(mask: CrtMask, xa: number, xb: number, ya: number, yb: number, period: number): [number, number, number] {
  const across = maskAcross(mask, xa, xb, period);
  const down = maskDown(mask, ya, yb, period);
  return rgbOf((c) => across[0][c] * down[0] + across[1][c] * down[1]);
}

// A line's weight over a footprint [ya, ya + dy): the Gaussian's mass there over its height, or its
// density at the middle when the footprint is much thinner than the spot.
export function beamWeight(ya: number, dy: number, centre: number, sigma: number): number {
  if (dy < 0.02 * sigma) return gaussianDensity(ya + dy / 2 - centre, sigma);
  const k = 1 / (sigma * Math.SQRT2);
  return (erf((ya + dy - centre) * k) - erf((ya - centre) * k)) / 2 / dy;
}

export function spotSigma(beam: number, brightest: number): number {
  return beam * (0.3 + 0.47 * Math.sqrt(clamp01(brightest)));
}

// The tube computed in doubles from a signal of half floats: light made per line when first asked,
// the glow per frame when first asked.
export class CrtReference {
  readonly frames: number;
  private readonly fine: number;
  private readonly f: number;
  private readonly rows = new Map<number, Float64Array>();
  private readonly glows = new Map<number, Float64Array>();

  constructor(
    private readonly values: Uint16Array,
    readonly info: CrtSignalInfo,
    readonly gamma: number,
  ) {
    const frames = signalFrames(values.length, info.samples, info.lines);
    if (typeof frames === 'string') throw new Error(frames);
    this.frames = frames;
    this.fine = 2 * info.samples;
    this.f = fineFactor(info.samplesPerPixel);
  }

  private sample(frame: number, line: number, i: number, ch: number): number {
    const s = Math.min(this.info.samples - 1, Math.max(0, i));
    return halfToFloat(this.values[((frame * this.info.lines + line) * this.info.samples + s) * 3 + ch]);
  }

  // The light target's row: fine samples, R, G, B each, spread along the line.
  lightRow(frame: number, line: number): Float64Array {
    const key = frame * this.info.lines + line;
    const kept = this.rows.get(key);
    if (kept) return kept;
    const taps = halfBandTaps();
    const n = this.fine;
    const raw = new Float64Array(n * 3);
    const power = this.gamma / 2.2;
    for (let j = 0; j < n; j++) {
      for (let ch = 0; ch < 3; ch++) {
        let v: number;
        if (j % 2 === 0) v = this.sample(frame, line, j / 2, ch);
        else {
          const i0 = (j - 1) / 2;
          v = 0;
          for (let i = 0; i < 4; i++) v += taps[i] * (this.sample(frame, line, i0 - i, ch) + this.sample(frame, line, i0 + 1 + i, ch));
        }
        raw[j * 3 + ch] = Math.pow(srgbUnitToLinear(clamp01(v)), power);
      }
    }
    const row = blurLine(raw, n, blurWeights(lightSigma(this.info)));
    this.rows.set(key, row);
    return row;
  }

  // The glow target of a frame: screenW × lines, R, G, B each.
  glow(frame: number): Float64Array {
    const kept = this.glows.get(frame);
    if (kept) return kept;
    const { screenW: w, lines } = this.info;
    const down = new Float64Array(w * lines * 3);
    for (let k = 0; k < lines; k++) {
      const row = this.lightRow(frame, k);
      for (let p = 0; p < w; p++)
        for (let ch = 0; ch < 3; ch++) {
          let sum = 0;
          for (let i = 0; i < this.f; i++) sum += row[Math.min(this.fine - 1, p * this.f + i) * 3 + ch];
          down[(k * w + p) * 3 + ch] = sum / this.f;
        }
    }
    const across = new Float64Array(down.length);
    const wx = blurWeights(glowSigmaPixels(this.info.pixelAspect));
    for (let k = 0; k < lines; k++) across.set(blurLine(down.subarray(k * w * 3, (k + 1) * w * 3), w, wx), k * w * 3);
    const out = new Float64Array(down.length);
    const wy = blurWeights(glowSigmaLines);
    const r = (wy.length - 1) / 2;
    for (let k = 0; k < lines; k++)
      for (let p = 0; p < w; p++)
        for (let ch = 0; ch < 3; ch++) {
          let sum = 0;
          for (let i = -r; i <= r; i++) sum += wy[i + r] * across[(Math.min(lines - 1, Math.max(0, k + i)) * w + p) * 3 + ch];
          out[(k * w + p) * 3 + ch] = sum;
        }
    this.glows.set(frame, out);
    return out;
  }

  // The light of line k over [xa, xa + dx) hires pixels.
  lineLight(frame: number, line: number, xa: number, dx: number): [number, number, number] {
    const { samplesPerPixel: spp, sampleOffset: off } = this.info;
    const row = this.lightRow(frame, line);
    const n = Math.min(16, Math.max(1, Math.ceil(dx * spp)));
    const out: [number, number, number] = [0, 0, 0];
    for (let i = 0; i < n; i++) {
      const x = xa + ((i + 0.5) / n) * dx;
      const t = 2 * (x * spp - off);
      const i0 = Math.floor(t);
      const w = t - i0;
      const a = Math.min(this.fine - 1, Math.max(0, i0));
      const b = Math.min(this.fine - 1, Math.max(0, i0 + 1));
      for (let ch = 0; ch < 3; ch++) out[ch] += (row[a * 3 + ch] * (1 - w) + row[b * 3 + ch] * w) / n;
    }
    return out;
  }

  private glowAt(frame: number, x: number, y: number): [number, number, number] {
    const g = this.glow(frame);
    const { screenW: w, lines } = this.info;
    const tx = x - 0.5;
    const ty = y - 0.5;
    const x0 = Math.floor(tx);
    const y0 = Math.floor(ty);
    const fx = tx - x0;
    const fy = ty - y0;
    const at = (px: number, py: number, ch: number) =>
      g[(Math.min(lines - 1, Math.max(0, py)) * w + Math.min(w - 1, Math.max(0, px))) * 3 + ch];
    const out: [number, number, number] = [0, 0, 0];
    for (let ch = 0; ch < 3; ch++) {
      const top = at(x0, y0, ch) * (1 - fx) + at(x0 + 1, y0, ch) * fx;
      const bottom = at(x0, y0 + 1, ch) * (1 - fx) + at(x0 + 1, y0 + 1, ch) * fx;
      out[ch] = top * (1 - fy) + bottom * fy;
    }
    return out;
  }

  private frameLight(frame: number, o: TubeOptions, t: TubeNumbers, xa: number, dx: number, ya: number, dy: number): [number, number, number] {
    const lines = this.info.lines;
    const k0 = Math.max(0, Math.floor(ya - t.reach));
    const k1 = Math.min(lines - 1, Math.floor(ya + dy + t.reach), k0 + maxBeamLines - 1);
    const beams: [number, number, number] = [0, 0, 0];
    for (let k = k0; k <= k1; k++) {
      const light = this.lineLight(frame, k, xa, dx);
      const sigma = spotSigma(o.beam, Math.max(light[0], light[1], light[2]));
      const w = beamWeight(ya, dy, k + 0.5, sigma);
      for (let ch = 0; ch < 3; ch++) beams[ch] += light[ch] * w;
    }
    const pa = this.info.pixelAspect;
    const shares = t.strength > 0 ? maskShares(o.mask, xa * pa, (xa + dx) * pa, ya, ya + dy, t.period) : null;
    const glow = o.glow > 0 ? this.glowAt(frame, xa + dx / 2, ya + dy / 2) : null;
    const out: [number, number, number] = [0, 0, 0];
    for (let ch = 0; ch < 3; ch++) {
      const mask = shares ? 1 - t.strength + t.strength * shares[ch] : 1;
      const v = beams[ch] * t.gain * mask;
      out[ch] = glow ? (1 - o.glow) * v + o.glow * t.gain * t.transmission * glow[ch] : v;
    }
    return out;
  }

  // A canvas pixel (column px, row py from the top) as 0-255 sRGB values, unrounded.
  pixel(canvasW: number, canvasH: number, px: number, py: number, o: TubeOptions): [number, number, number] {
    const view = o.view ?? defaultView(this.info, o.overscan);
    const t = tubeNumbers(this.info, o);
    const dx = view.w / canvasW;
    const dy = view.h / canvasH;
    const xa = view.x + px * dx;
    const ya = view.y + py * dy;
    let light: [number, number, number];
    if (this.frames >= 2 && o.frame >= 1) light = this.frameLight(1, o, t, xa, dx, ya, dy);
    else {
      const first = this.frameLight(0, o, t, xa, dx, ya, dy);
      light = first;
      if (this.frames >= 2 && o.frame > 0) {
        const second = this.frameLight(1, o, t, xa, dx, ya, dy);
        const share = o.frame;
        light = rgbOf((ch) => (1 - share) * first[ch] + share * second[ch]);
      }
    }
    return rgbOf((ch) => 255 * linearToSrgbUnit(clamp01(light[ch])));
  }
}

function rgbOf(f: (ch: number) => number): [number, number, number] {
  return [f(0), f(1), f(2)];
}

// A row of RGB values blurred along itself with the taps clamped at the ends.
function blurLine(src: Float64Array, n: number, weights: number[]): Float64Array {
  const r = (weights.length - 1) / 2;
  const out = new Float64Array(n * 3);
  for (let j = 0; j < n; j++)
    for (let ch = 0; ch < 3; ch++) {
      let sum = 0;
      for (let i = -r; i <= r; i++) sum += weights[i + r] * src[Math.min(n - 1, Math.max(0, j + i)) * 3 + ch];
      out[j * 3 + ch] = sum;
    }
  return out;
}
