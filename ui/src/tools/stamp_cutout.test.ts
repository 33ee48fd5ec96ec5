import { describe, expect, it } from 'vitest';
import { cutOut, displayRatio, edgeColour, fullCoverLevel, halveRgba, heightFor, naturalSize, startSize, widthFor, type RgbaPicture } from './stamp_cutout';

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

  it.each([
    [[], 1],
    [[0.5], 1],
    [[10, 20, 30, 40, 2], 40],
    // 26 … 100 are above a quarter: index ⌊75 × 0.95⌋ = 71.
    [Array.from({ length: 100 }, (_, i) => i + 1), 97],
  ])('picks the full-cover level of %j as %d', (list, level) => {
    expect(fullCoverLevel(Float32Array.from(list))).toBe(level);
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
