import { describe, expect, it } from 'vitest';
import { deltaE2, linearToLab, srgbToLab, srgbToLinear } from '../colour/lab';
import { colodore } from '../testing/colodore';
import { recorded, recordedInput, type RecordedCase } from '../testing/recorded_pieces';
import {
  diffusionKernels,
  kernelWeights,
  methodGroups,
  methodLabel,
  orderedPlan,
  pairPick,
  paletteFacts,
  pieceDither,
  planScore,
  wideCells,
  type PieceInput,
} from './piece_dither';

const all = new Array<boolean>(16).fill(true);
const none = new Array<boolean>(16).fill(false);
const bw = all.map((_, c) => c === 0 || c === 1);

function flat(w: number, h: number, rgb: readonly number[], extra: Partial<PieceInput> = {}): PieceInput {
  const data = new Float32Array(w * h * 3);
  for (let i = 0; i < w * h; i++) data.set(rgb, i * 3);
  return { rgb: data, w, h, method: 'nearest', pal: colodore, allowed: all, ...extra };
}

function seededColours(w: number, h: number, seed: number): Float32Array {
  let s = seed >>> 0;
  const next = (): number => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s >>> 24;
  };
  return Float32Array.from({ length: w * h * 3 }, next);
}

const kernel = (id: string) => {
  const k = diffusionKernels.find((x) => x.id === id);
  if (k === undefined) throw new Error(id);
  return k;
};
const round5 = (v: readonly number[]): number[] => v.map((x) => Math.round(x * 1e5) / 1e5);

describe('wide cells', () => {
  it('makes black and white in one 2-wide cell their linear-light mean, and keeps a one-pixel cell', () => {
    const rgb = Float32Array.from([0, 0, 0, 255, 255, 255, 100.25, 50, 3]);
    const cells = wideCells({ rgb, w: 3, h: 1, method: 'nearest', pal: colodore, allowed: all, gx: 2 });
    expect(cells.cols).toBe(2);
    expect(round5(Array.from(cells.rgb.subarray(0, 3)))).toEqual([187.51603, 187.51603, 187.51603]);
    expect(Array.from(cells.rgb.subarray(3, 6))).toEqual([100.25, 50, 3]);
  });
  it('leaves pixels outside the piece at 255 and expands a cell over its pixels', () => {
    const input = flat(4, 1, [0x81, 0x33, 0x38], { gx: 2, on: (i) => i !== 3 });
    expect(Array.from(pieceDither(input))).toEqual([2, 2, 2, 255]);
  });
});

describe('diffusion kernels', () => {
  it.each([
    ['atkinson', [0.08793, 0.08793, 0.11122, 0.17585, 0.11122, 0.17585], 0.75],
    ['floyd', [0.31732, 0.17202, 0.45332, 0.05734], 1],
  ])('%s on 2:1 pixels weighs %j (total %d)', (id, weights, total) => {
    const w = kernelWeights(kernel(id), [2, 1]);
    expect(round5(w)).toEqual(weights);
    expect(w.reduce((a, b) => a + b, 0)).toBeCloseTo(total, 6);
  });
  it('keeps the plain weights on square pixels', () => {
    expect(kernelWeights(kernel('sierralite'), [1, 1])).toEqual([0.5, 0.25, 0.25]);
  });
  it('lists the three method groups, "sierra" the three-row Sierra', () => {
    expect(methodGroups.map((g) => g.title)).toEqual(['None', 'Error diffusion', 'Ordered (lines up with fills)']);
    expect(methodGroups[2].methods.map((m) => m.id)).not.toContain('checker');
    expect(kernel('sierra').taps).toHaveLength(10);
    expect(methodLabel('sierralite')).toBe('Sierra Lite');
    expect(methodLabel('bayer4')).toBe('Bayer 4 × 4');
    expect(methodLabel('mystery')).toBe('mystery');
  });
});

describe('pieceDither', () => {
  it('dithers to all 16 colours when none is allowed', () => {
    expect(Array.from(pieceDither(flat(2, 1, [0xa9, 0xff, 0x9f], { allowed: none })))).toEqual([13, 13]);
  });
  it('takes the lowest of equally near colours', () => {
    // Colours 3 and 7 the same: a piece of that colour, and one nearer those two than any other.
    const pal = colodore.map((rgb, c) => (c === 7 ? colodore[3] : rgb));
    for (const rgb of [colodore[3], [0x60, 0xd0, 0xd0]]) expect(Array.from(pieceDither(flat(3, 2, rgb, { pal }))), rgb.join(',')).toEqual([3, 3, 3, 3, 3, 3]);
  });
  it('becomes a nearest-colour map with amount 0 (of the colour kept within the palette Lab box)', () => {
    const rgb = seededColours(16, 8, 5);
    const labs = colodore.map(srgbToLab);
    const lo = [0, 1, 2].map((k) => Math.min(...labs.map((l) => l[k])));
    const hi = [0, 1, 2].map((k) => Math.max(...labs.map((l) => l[k])));
    const expected = Array.from({ length: 128 }, (_, i) => {
      const lab = srgbToLab([rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]]);
      const keep = (k: number): number => Math.min(hi[k], Math.max(lo[k], lab[k]));
      const kept: [number, number, number] = [keep(0), keep(1), keep(2)];
      let best = 0;
      for (let c = 1; c < 16; c++) if (deltaE2(kept, labs[c]) < deltaE2(kept, labs[best])) best = c;
      return best;
    });
    for (const method of ['floyd', 'atkinson', 'jjn']) expect(Array.from(pieceDither({ rgb, w: 16, h: 8, pal: colodore, allowed: all, method, amount: 0 }))).toEqual(expected);
  });
  it('diffuses the error: a mid grey between black and white mixes them about evenly', () => {
    const out = pieceDither(flat(16, 16, [188, 188, 188], { method: 'floyd', allowed: bw }));
    const white = out.filter((v) => v === 1).length / out.length;
    // Grey 188 is half of white in linear light.
    expect(white).toBeGreaterThan(0.4);
    expect(white).toBeLessThan(0.6);
    const atkinson = pieceDither(flat(16, 16, [188, 188, 188], { method: 'atkinson', allowed: bw, px: [2, 1], gx: 1 }));
    expect(new Set(atkinson)).toEqual(new Set([0, 1]));
  });
});

describe("error diffusion and the pair map against the back end's dither_piece", () => {
  const label = (c: RecordedCase): string =>
    `${c.method} on ${c.px.join(':')} pixels at amount ${c.amount}` +
    (c.allowed === undefined ? '' : `, spread ${c.spread}, allowed ${c.allowed.toString(16)}, ${c.palette ?? 'colodore'} at (${c.x0}, ${c.y0})`) +
    `, ${c.piece}`;
  it.each(recorded.cases.map((c) => [label(c), c] as const))('%s: the same pixels', (_, c) => {
    const out = pieceDither(recordedInput(c));
    expect(Array.from(out, (v) => v.toString(16)).join('')).toBe(c.indexes);
  });
});

describe('ordered plans and pairs on colodore', () => {
  const pf = paletteFacts(colodore);
  const grey: [number, number, number] = [188, 188, 188];
  const greyLab = srgbToLab(grey);
  it('plans grey 188 with black and white as B W W W; the all-white plan scores worse', () => {
    const plan = orderedPlan(grey, 0b11, 4, 1, 0.15, pf);
    expect(Array.from(plan)).toEqual([0, 1, 1, 1]);
    // The plan's steps before sorting are W W B W: the carried error brings black third.
    expect(Math.round(planScore(greyLab, [1, 1, 0, 1], 0.075, pf) * 10) / 10).toBe(313.5);
    expect(Math.round(planScore(greyLab, [1, 1, 1, 1], 0.075, pf) * 10) / 10).toBe(564.2);
  });
  it('puts black only at (0, 0) of each 2 × 2 under bayer2', () => {
    const out = pieceDither(flat(4, 4, grey, { method: 'bayer2', allowed: bw }));
    for (let y = 0; y < 4; y++) for (let x = 0; x < 4; x++) expect(out[y * 4 + x]).toBe(x % 2 === 0 && y % 2 === 0 ? 0 : 1);
  });
  it('mixes black and white half and half on checker: white at (0, 0) and (1, 1)', () => {
    const pick = pairPick(grey, 0b11, 2, 0.15, pf);
    expect(pick.a).toBe(0);
    expect(pick.b).toBe(1);
    expect(Math.round(pick.f * 1e4) / 1e4).toBe(0.5029);
    const lin = [0, 1, 2].map((k) => 0.5 * (pf.lin[k] + pf.lin[3 + k]));
    const mixScore = deltaE2(greyLab, linearToLab(lin[0], lin[1], lin[2])) + 0.15 * deltaE2(pf.lab[0], pf.lab[1]) * 0.25;
    expect(Math.round(mixScore * 10) / 10).toBe(375.0);
    expect(Math.round(deltaE2(greyLab, pf.lab[1]) * 10) / 10).toBe(564.2);
    expect(Array.from(pieceDither(flat(2, 2, grey, { method: 'checker', allowed: bw })))).toEqual([1, 0, 0, 1]);
  });
  it('keeps plans across calls while their inputs stay', () => {
    const a = pieceDither(flat(8, 8, grey, { method: 'bayer8', allowed: bw }));
    const b = pieceDither(flat(8, 8, grey, { method: 'bayer8', allowed: bw, x0: 1 }));
    expect(Array.from(b.subarray(0, 7))).toEqual(Array.from(a.subarray(1, 8)));
    expect(srgbToLinear(188)).toBeCloseTo(0.5, 2);
  });
});
