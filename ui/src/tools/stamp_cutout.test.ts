import { describe, expect, it } from 'vitest';
import {
  cutOut,
  displayRatio,
  edgeColour,
  fullCoverLevel,
  halveRgba,
  heightFor,
  naturalSize,
  roundHalfUp,
  startSize,
  widthFor,
  type RgbaPicture,
} from './stamp_cutout';

// 5 × 3, all white but the middle row's (128,128,128), black, (128,128,128).
function logo(): RgbaPicture {
  const w = 5;
  const h = 3;
  const rgba = new Uint8ClampedArray(w * h * 4).fill(255);
  const put = (x: number, v: number) => rgba.set([v, v, v, 255], (w + x) * 4);
  put(1, 128);
  put(2, 0);
  put(3, 128);
  return { w, h, rgba };
}

const alphas = (p: RgbaPicture) => Array.from({ length: p.w * p.h }, (_, i) => p.rgba[i * 4 + 3]);
const colours = (p: RgbaPicture) => Array.from({ length: p.w * p.h }, (_, i) => [...p.rgba.subarray(i * 4, i * 4 + 3)]);

// A picture of solid blocks, each column drawn twice when doubled.
function blocks(w: number, h: number, doubled: boolean): RgbaPicture {
  const rgba = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const v = ((doubled ? x >> 1 : x) * 37 + y * 11) % 256;
      const o = (y * w + x) * 4;
      rgba[o] = v;
      rgba[o + 1] = 255 - v;
      rgba[o + 3] = 255;
    }
  return { w, h, rgba };
}

const pal = displayRatio(0.9365, [2, 1]);

describe('the image stamp cut-out', () => {
  it.each([
    ['white', [255, 255, 255]],
    ['auto', [255, 255, 255]],
  ] as const)('cuts the greys and black out of white with background %s', (bg, edge) => {
    const pic = logo();
    expect(edgeColour(pic)).toEqual(edge);
    const cut = cutOut(pic, 'auto', bg, edgeColour(pic));
    expect(cut.level).toBeCloseTo(255 * Math.sqrt(3), 2);
    expect([cut.w, cut.h]).toEqual([3, 1]);
    expect(alphas(cut)).toEqual([127, 255, 127]);
    expect(colours(cut)).toEqual([
      [0, 0, 0],
      [0, 0, 0],
      [0, 0, 0],
    ]);
  });

  it('takes the mean colour of the winning edge bucket, so a near-white background goes clear', () => {
    const pic = logo();
    for (let i = 0; i < pic.w * pic.h; i++) if (pic.rgba[i * 4] === 255) pic.rgba.set([252, 253, 254], i * 4);
    expect(edgeColour(pic)).toEqual([252, 253, 254]);
    const cut = cutOut(pic, 'auto', 'auto', edgeColour(pic));
    expect([cut.w, cut.h]).toEqual([3, 1]);
  });

  it('keeps its own alpha, trimmed', () => {
    const pic = logo();
    for (let i = 0; i < 15; i++) if (pic.rgba[i * 4] === 255) pic.rgba[i * 4 + 3] = 0;
    const cut = cutOut(pic, 'own', 'auto', [0, 0, 0]);
    expect([cut.w, cut.h, cut.level]).toEqual([3, 1, 1]);
  });

  it('trims to the box of what shows, its sides taken from different rows', () => {
    const w = 8;
    const rgba = new Uint8ClampedArray(w * 6 * 4);
    // Alpha 8 doesn't show; 9 does.
    for (const [x, y, a] of [
      [3, 1, 9],
      [5, 2, 255],
      [1, 4, 9],
      [7, 5, 8],
    ])
      rgba[(y * w + x) * 4 + 3] = a;
    const cut = cutOut({ w, h: 6, rgba }, 'own', 'auto', [0, 0, 0]);
    expect([cut.w, cut.h]).toEqual([5, 4]);
    expect(alphas(cut)).toEqual([0, 0, 9, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0]);
  });

  it.each([
    [[], 1],
    [[0.5], 1],
    [[10, 20, 30, 40, 2], 40],
    // 26 … 100 are above a quarter: index ⌊75 × 0.95⌋ = 71.
    [Array.from({ length: 100 }, (_, i) => i + 1), 97],
  ])('picks the full-cover level of %j as %d', (list, level) => {
    expect(fullCoverLevel(Float32Array.from(list))).toBe(level);
  });

  it('picks the same level as sorting the differences above a quarter of the largest', () => {
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32;
    for (const [n, scale] of [
      [1, 441],
      [2, 3],
      [37, 0.001],
      [1000, 441],
      [5000, 1e6],
    ] as const) {
      // A fifth of them on a few values, so ties fall at the index.
      const diffs = Float32Array.from({ length: n }, () => (random() < 0.2 ? Math.floor(random() * 8) / 8 : random()) * scale);
      const quarter = Math.max(0, ...diffs) / 4;
      const above = [...diffs].filter((d) => d > quarter).sort((a, b) => a - b);
      const expected = above.length === 0 ? 1 : Math.max(1, above[Math.min(above.length - 1, Math.floor(above.length * 0.95))]);
      expect(fullCoverLevel(diffs), `${n} × ${scale}`).toBe(expected);
    }
  });

  it('rounds as Math.round does, halves up, also just below a half', () => {
    const justBelowHalf = 0.49999999999999994;
    for (const x of [0, 0.5, justBelowHalf, 1.5, 2.5, 254.5, 254.49999999999997, -0.5, -2.5, -2.4999999999999996, 1e-300, 255 * (1 / 3)])
      expect(roundHalfUp(x) + 0, String(x)).toBe(Math.round(x) + 0);
  });
});

describe('the image stamp sizes', () => {
  it.each([
    ['koala', 160, [2, 1], 0.9365, 64, 60],
    ['hires', 320, [1, 1], 0.9365, 128, 60],
    ['NTSC koala', 160, [2, 1], 0.75, 64, 48],
  ] as const)('starts a 1000 × 500 cut-out on %s', (_name, pw, px, factor, w, h) => {
    const cut = blocks(1000, 500, false);
    expect(startSize(cut, { w: pw, h: 200 }, px, factor)).toEqual({ w, h, natural: false });
  });

  it('starts a tall cut-out at the picture height', () => {
    expect(startSize(blocks(300, 1000, false), { w: 160, h: 200 }, [2, 1], 0.9365)).toEqual({ w: 32, h: 200, natural: false });
  });

  it('follows W with H and H with W on koala', () => {
    expect(pal).toBeCloseTo(1.873, 6);
    expect(heightFor(50, { w: 40, h: 16 }, pal)).toBe(37);
    expect(widthFor(37, { w: 40, h: 16 }, pal)).toBe(49);
  });

  it('halves a logo drawn in doubled columns on wide pixels only', () => {
    const cut = blocks(40, 16, true);
    expect(naturalSize(cut, [2, 1])).toEqual({ w: 20, h: 16 });
    expect(naturalSize(cut, [1, 1])).toEqual({ w: 40, h: 16 });
    expect(naturalSize(blocks(40, 16, false), [2, 1])).toEqual({ w: 40, h: 16 });
    expect(startSize(cut, { w: 160, h: 200 }, [2, 1], 0.9365)).toEqual({ w: 20, h: 16, natural: true });
    expect(startSize(cut, { w: 320, h: 200 }, [1, 1], 0.9365)).toEqual({ w: 40, h: 16, natural: true });
  });
});

describe('halving the stamp', () => {
  it('averages each 2 × 2 block by alpha, odd sizes rounded up', () => {
    const pic = { w: 3, h: 1, rgba: Uint8ClampedArray.from([255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 255]) };
    expect(Array.from(halveRgba(pic).rgba)).toEqual([255, 0, 0, 128, 0, 255, 0, 255]);
  });
});
