import { describe, expect, it } from 'vitest';
import { srgbUnitToLinear } from '../colour/srgb';
import {
  CrtReference,
  beamGain,
  beamReach,
  beamSum,
  blurWeights,
  cover,
  crawlFrame,
  defaultView,
  erf,
  fineFactor,
  fitToCanvas,
  fittedView,
  glowSigmaLines,
  glowSigmaPixels,
  halfBandTaps,
  halfToFloat,
  infoLine,
  lightSigma,
  maskPeriod,
  maskShares,
  panView,
  signalFrames,
  transmission,
  zoomView,
  type CrtRect,
  type TubeOptions,
} from './crt_math';
import { floatToHalf, makeSignal, ntscInfo, palInfo, whiteSignal } from '../testing/crt_signals';

const rect = (r: CrtRect) => [r.x, r.y, r.w, r.h];

describe('the beam', () => {
  it('has the half-band taps of the windowed sinc', () => {
    const taps = halfBandTaps();
    [0.6188774240950218, -0.16601136341074746, 0.059764090827869085, -0.012630151512143304].forEach((t, i) =>
      expect(taps[i]).toBeCloseTo(t, 15),
    );
    // An odd fine sample between two equal samples keeps their value.
    expect(2 * taps.reduce((a, b) => a + b, 0)).toBeCloseTo(1, 15);
  });

  it.each([
    [0.55, 0.9451685806771667],
    [0.2, 0.3860207537542952],
    [1.5, 1],
  ])('gives a beam of %d the gain %d', (beam, gain) => {
    expect(beamGain(beam)).toBeCloseTo(gain, 14);
  });

  it('sums the spots of a white line and its neighbours to 1.0580123 at 0.55', () => {
    expect(beamSum(0.55)).toBeCloseTo(1.0580123, 7);
    expect(beamReach(0.55)).toBeCloseTo(1.694, 12);
    expect(beamReach(1)).toBe(3);
  });
});

describe('the mask', () => {
  it.each([
    ['slot', 0.3, 0.782],
    ['aperture', 0.3, 0.8],
    ['shadow', 0.3, 0.78],
    ['none', 0.3, 1],
    ['none', 1, 1],
    ['aperture', 2, 1 / 3],
  ] as const)('lets %s at strength %d pass %d of the light', (mask, strength, t) => {
    expect(transmission(mask, strength)).toBeCloseTo(t, 12);
  });

  it('covers its mean transmission over whole periods', () => {
    const P = maskPeriod(palInfo.pixelAspect, 0, 1.15);
    const shares = (mask: 'aperture' | 'slot' | 'shadow', height: number) => maskShares(mask, 3 * P, 3 * P + 12 * P, 7, 7 + height, P);
    for (const s of shares('aperture', 1)) expect(s).toBeCloseTo(1 / 3, 12);
    for (const s of shares('slot', 3 * 1.5 * P)) expect(s).toBeCloseTo(0.82 / 3, 12);
    for (const s of shares('shadow', 2 * 1.74 * P)) expect(s).toBeCloseTo(0.8 / 3, 12);
  });

  it.each([
    [0, 0.5, 1, 0, 1 / 3, 0, 2 / 3],
    [0.25, 0.75, 1, 0, 1 / 3, 0.5, 0.5],
    [0, 3, 1, 0, 1 / 3, 0, 1 / 3],
    [0.2, 0.2, 1, 0, 1 / 3, 0, 1],
    // A narrow footprint far from zero keeps its width.
    [1000.1, 1000.1001, 0.8, 0, 0.5, 0, 1],
    [1000.39, 1000.41, 0.8, 0, 0.5, 0, 0.5],
  ])('cover(%d, %d, %d, %d, %d, %d) = %d', (a, b, period, lo, hi, phase, share) => {
    expect(cover(a, b, period, lo, hi, phase)).toBeCloseTo(share, 6);
  });

  it('keeps erf within 1.5e-7', () => {
    for (const [x, v] of [
      [0.5, 0.5204998778],
      [1, 0.8427007929],
      [2, 0.995322265],
      [-1, -0.8427007929],
      [0, 0],
    ])
      expect(Math.abs(erf(x) - v)).toBeLessThan(1.5e-7);
  });
});

describe('the blurs', () => {
  it('spread PAL light over 3.3635878 fine samples (f 9, 14 taps a side) and NTSC over 3.2666667 (f 7)', () => {
    expect(fineFactor(4.5)).toBe(9);
    expect(fineFactor(3.5)).toBe(7);
    expect(lightSigma(palInfo)).toBeCloseTo(3.3635878, 6);
    expect(lightSigma(ntscInfo)).toBeCloseTo(3.2666667, 6);
    const w = blurWeights(lightSigma(palInfo));
    expect(w.length).toBe(2 * 14 + 1);
    expect(w.reduce((a, b) => a + b, 0)).toBeCloseTo(1, 14);
  });

  it('spread the glow over 2.6695141 and 3.3333333 hires pixels and 2.5 lines', () => {
    expect(glowSigmaPixels(palInfo.pixelAspect)).toBeCloseTo(2.6695141, 6);
    expect(glowSigmaPixels(ntscInfo.pixelAspect)).toBeCloseTo(3.3333333, 6);
    expect(glowSigmaLines).toBe(2.5);
  });
});

describe('the view', () => {
  it.each([
    ['PAL in 1440 × 900', palInfo, 0, 1440, 900, [-41.0224, 0, 492.0448, 288]],
    ['NTSC in 1440 × 900', ntscInfo, 0, 1440, 900, [-43.1333, 0, 516.2667, 242]],
    ['PAL with 5 % overscan', palInfo, 0.05, 1440, 900, [-16.4202, 14.4, 442.8404, 259.2]],
    ['PAL in 600 × 800', palInfo, 0, 600, 800, [0, -111.9767, 410, 511.9533]],
  ])('fits %s', (_name, info, overscan, w, h, want) => {
    rect(fittedView(info, overscan, w, h)).forEach((v, i) => expect(v).toBeCloseTo(want[i], 4));
  });

  it('zooms in 18 times to 8.864 hires pixels and stops at 8, the point staying put', () => {
    const fitted = fittedView(palInfo, 0, 1440, 900);
    let view = fitted;
    for (let i = 0; i < 18; i++) view = zoomView(view, 0.8, 0.25, 0.75, fitted);
    expect(view.w).toBeCloseTo(8.864, 3);
    expect(view.h / view.w).toBeCloseTo(fitted.h / fitted.w, 12);
    const before = [view.x + 0.25 * view.w, view.y + 0.75 * view.h];
    view = zoomView(view, 0.8, 0.25, 0.75, fitted);
    expect(view.w).toBe(8);
    expect(view.x + 0.25 * view.w).toBeCloseTo(before[0], 9);
    expect(view.y + 0.75 * view.h).toBeCloseTo(before[1], 9);
  });

  it('never zooms out past the fitted view', () => {
    const fitted = fittedView(palInfo, 0, 1440, 900);
    const view = zoomView(zoomView(fitted, 0.5, 0.5, 0.5, fitted), 5, 0.1, 0.1, fitted);
    expect(view.w).toBeCloseTo(fitted.w, 9);
  });

  it('pans against the pointer and keeps the centre over the fitted view', () => {
    const fitted = fittedView(palInfo, 0, 1440, 900);
    const view = zoomView(fitted, 0.1, 0.5, 0.5, fitted);
    const moved = panView(view, 0.25, -0.5, fitted);
    expect(moved.x).toBeCloseTo(view.x - 0.25 * view.w, 9);
    expect(moved.y).toBeCloseTo(view.y + 0.5 * view.h, 9);
    const far = panView(view, 100, 100, fitted);
    expect(far.x + far.w / 2).toBeCloseTo(fitted.x, 9);
    expect(far.y + far.h / 2).toBeCloseTo(fitted.y, 9);
  });

  it('is widened to the canvas, or heightened', () => {
    expect(rect(fitToCanvas(defaultView(palInfo, 0), palInfo.pixelAspect, 0, 10))).toEqual([0, 0, 410, 288]);
  });

  it.each([
    ['still', 2, 1234, 0],
    ['averaged', 2, 1234, 0.5],
    ['animated', 2, 0, 0],
    ['animated', 2, 1000 / 50.124542124542124 + 0.001, 1],
    ['animated', 2, 2000 / 50.124542124542124 + 0.001, 0],
    ['animated', 1, 1000 / 50.124542124542124 + 0.001, 0],
    ['averaged', 1, 5, 0],
  ] as const)('shows the crawl %s of %d frames at %d ms as frame %d', (crawl, frames, now, frame) => {
    expect(crawlFrame(crawl, frames, now, 50.124542124542124)).toBe(frame);
  });
});

describe('the info line and the signal', () => {
  it.each([
    ['PAL, drawn', palInfo, 0.9451685806771667 * 0.782, 'PAL 6569 · 288 lines · 50.12 Hz · signal 78.6 ms · light 74%'],
    ['6567R8 without a time', { ...ntscInfo, ms: null }, null, 'NTSC 6567R8 · 242 lines · 59.83 Hz'],
    ['6567R56A', { ...ntscInfo, vic: '6567r56a', frameHz: 60.99279878339695, ms: 12.34 }, null, 'NTSC 6567R56A · 242 lines · 60.99 Hz · signal 12.3 ms'],
  ])('writes the line of %s', (_name, info, level, line) => {
    expect(infoLine(info, level)).toBe(line);
  });

  it('refuses values that are no whole number of frames', () => {
    expect(signalFrames(1_594_081, 1845, 288)).toBe("signal: 1,594,081 values isn't a whole number of 1845 x 288 RGB frames");
    expect(signalFrames(0, 1845, 288)).toBe("signal: 0 values isn't a whole number of 1845 x 288 RGB frames");
    expect(signalFrames(2 * 1845 * 288 * 3, 1845, 288)).toBe(2);
  });

  it('reads half floats', () => {
    for (const v of [0, 1, -1, 0.5, 0.333251953125, 1.5, 65504, 2 ** -24, -(2 ** -20)]) expect(halfToFloat(floatToHalf(v))).toBe(v);
    expect(halfToFloat(0x7c00)).toBe(Infinity);
    expect(floatToHalf(1 + 2 ** -11)).toBe(0x3c00);
    expect(floatToHalf(1 + 3 * 2 ** -11)).toBe(0x3c02);
  });
});

describe('the reference tube', () => {
  const plain: TubeOptions = { mask: 'none', maskStrength: 0.3, maskPitch: 1.15, beam: 0.55, glow: 0, gamma: 2.2, overscan: 0, frame: 0 };
  const white = new CrtReference(whiteSignal(palInfo), palInfo, 2.2);

  // The brightest channel over a column of the canvas.
  function brightest(w: number, h: number, view: CrtRect): number {
    let best = 0;
    for (let y = 0; y < h; y++) best = Math.max(best, ...white.pixel(w, h, Math.floor(w / 2), y, { ...plain, view }));
    return best;
  }

  // The first pass works out the light of all 288 lines: a second alone, more on a loaded machine.
  it('shows a full-white field white within a step: 254 at the fit in 1440 × 900, 255 zoomed to 20 lines', () => {
    const fitted = fittedView(palInfo, 0, 1440, 900);
    const atFit = brightest(1440, 900, fitted);
    expect(atFit).toBeCloseTo(253.97, 2);
    expect(Math.round(atFit)).toBe(254);
    const zoomed = zoomView(fitted, 20 / fitted.h, 0.5, 0.5, fitted);
    expect(Math.round(brightest(1440, 900, zoomed))).toBe(255);
  }, 30_000);

  it('is dimmer where canvas rows are coarser: 253 on 600 rows, 249 at one row a line', () => {
    expect(Math.round(brightest(960, 600, fittedView(palInfo, 0, 960, 600)))).toBe(253);
    expect(Math.round(brightest(461, 288, fittedView(palInfo, 0, 461, 288)))).toBe(249);
  });

  it('shows only the first of two frames still, both at half averaged, the second at frame 1', () => {
    const info = { ...palInfo, samples: 90, lines: 20, screenW: 20, screenH: 20 };
    const twoFrames = new CrtReference(makeSignal(info, 2, (f) => (f === 0 ? [1, 0, 0] : [0, 0, 1])), info, 2.2);
    const at = (frame: number) => twoFrames.pixel(40, 40, 20, 21, { ...plain, frame });
    const [red, blue, half] = [at(0), at(1), at(0.5)];
    expect(red[0]).toBeGreaterThan(200);
    expect(red[2]).toBe(0);
    expect(blue[0]).toBe(0);
    expect(blue[2]).toBeGreaterThan(200);
    const light = (v: number) => srgbUnitToLinear(v / 255);
    expect(light(half[0])).toBeCloseTo(light(red[0]) / 2, 9);
    expect(light(half[2])).toBeCloseTo(light(blue[2]) / 2, 9);
  });

  it('lays no mask pattern at any strength with mask "none"', () => {
    const info = { ...palInfo, samples: 90, lines: 20, screenW: 20, screenH: 20 };
    const grey = new CrtReference(makeSignal(info, 1, () => [0.5, 0.5, 0.5]), info, 2.2);
    const row = (strength: number) => Array.from({ length: 12 }, (_, x) => grey.pixel(60, 60, 20 + x, 30, { ...plain, maskStrength: strength })[0]);
    expect(row(1)).toEqual(row(0));
    const slotted = Array.from({ length: 12 }, (_, x) => grey.pixel(60, 60, 20 + x, 30, { ...plain, mask: 'aperture', maskStrength: 1 })[0]);
    expect(Math.max(...slotted) - Math.min(...slotted)).toBeGreaterThan(20);
  });
});
