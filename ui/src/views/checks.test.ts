import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { colodore } from '../testing/colodore';
import {
  cardPlace,
  coversPicture,
  findJaggies,
  findStrays,
  fixColour,
  groupAt,
  hitMargin,
  lightness,
  lumaGreys,
  markRect,
  strayCount,
  underMask,
  type CheckPicture,
} from './checks';
import { rulerLayout } from './rulers';

// A picture from rows of characters, each a colour number in base 36 ("." is 1, white).
function picture(rows: string[], lstar: readonly number[] = colodore.map(lightness)): CheckPicture {
  const h = rows.length;
  const w = rows[0].length;
  const indexes = new Uint8Array(w * h);
  rows.forEach((r, y) => [...r].forEach((c, x) => (indexes[y * w + x] = c === '.' ? 1 : parseInt(c, 36))));
  return { indexes, w, h, lstar };
}

function filled(w: number, h: number, colour: number): CheckPicture {
  return { indexes: new Uint8Array(w * h).fill(colour), w, h, lstar: colodore.map(lightness) };
}

// Floyd–Steinberg of a flat grey (0-1) in black (0) and white (1).
function diffused(w: number, h: number, grey: number): CheckPicture {
  const err = new Float64Array(w * h).fill(grey);
  const p = filled(w, h, 0);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = y * w + x;
      const v = err[i];
      const out = v >= 0.5 ? 1 : 0;
      p.indexes[i] = out;
      const e = v - out;
      if (x + 1 < w) err[i + 1] += (e * 7) / 16;
      if (y + 1 < h) {
        if (x > 0) err[i + w - 1] += (e * 3) / 16;
        err[i + w] += (e * 5) / 16;
        if (x + 1 < w) err[i + w + 1] += e / 16;
      }
    }
  return p;
}

describe('lightness and the brightness palettes', () => {
  it('gives each colodore colour the L* ImageMagick gives it', () => {
    const args = colodore.flatMap(([r, g, b]) => [`xc:rgb(${r},${g},${b})`]);
    const out = execFileSync('convert', [...args, '+append', '-colorspace', 'Lab', '-depth', '16', 'txt:-'], { encoding: 'utf8' });
    const theirs = [...out.matchAll(/cielab\(([-\d.e]+),/g)].map((m) => Number(m[1]));
    expect(theirs).toHaveLength(16);
    colodore.forEach((rgb, i) => expect(Math.abs(lightness(rgb) - theirs[i])).toBeLessThan(0.01));
  });

  it('shows each colour as the grey of its own lightness, or of its luma group', () => {
    expect(lumaGreys('lstar', colodore)).toEqual([0, 255, 76, 191, 94, 153, 62, 234, 96, 62, 134, 74, 123, 234, 125, 178]);
    expect(lumaGreys('levels', colodore)).toEqual([0, 255, 75, 184, 95, 143, 62, 234, 95, 62, 143, 75, 124, 234, 124, 184]);
    // A shorter palette: the groups' missing numbers are left out of the mean.
    expect(lumaGreys('levels', colodore.slice(0, 8))).toEqual(lumaGreys('lstar', colodore.slice(0, 8)));
  });
});

describe('strays and specks', () => {
  it('marks one black pixel in white, and none in regular or diffused patterns', () => {
    const one = filled(15, 15, 1);
    one.indexes[7 * 15 + 7] = 0;
    expect(findStrays(one, false)).toEqual({ strays: [7 * 15 + 7], specks: [] });
    const checker = filled(16, 16, 1);
    for (let i = 0; i < 256; i++) if (((i % 16) + Math.floor(i / 16)) % 2) checker.indexes[i] = 0;
    expect(findStrays(checker, true)).toEqual({ strays: [], specks: [] });
    for (const grey of [0.25, 0.5]) expect(findStrays(diffused(64, 64, grey), true), `grey ${grey}`).toEqual({ strays: [], specks: [] });
  });

  it('leaves a pixel between darker and lighter neighbours by 4 L* each way, but not by less', () => {
    const rows = ['11111', '11122', '11022', '11122', '11111'];
    expect(findStrays(picture(rows, [50, 46, 54]), false).strays).toEqual([]);
    expect(findStrays(picture(rows, [50, 46, 53.9]), false).strays).toEqual([12]);
  });

  it('marks a pixel only when one colour holds more than half of its neighbours: 5 / 3, not 4 / 4', () => {
    // A black pixel on the line between white above and yellow below, the line's halves white
    // to its left and white or yellow to its right.
    const rows = (right: string) => [...Array<string>(4).fill('.........'), `....0${right}`, ...Array<string>(4).fill('777777777')];
    expect(findStrays(picture(rows('....')), false).strays).toEqual([40]);
    expect(findStrays(picture(rows('7777')), false).strays).toEqual([]);
  });

  it('finds a speck pair only with specks on, inside the mask only', () => {
    const p = filled(12, 12, 1);
    p.indexes[5 * 12 + 5] = 0;
    p.indexes[5 * 12 + 6] = 0;
    expect(findStrays(p, false)).toEqual({ strays: [], specks: [] });
    expect(findStrays(p, true)).toEqual({ strays: [], specks: [[65, 66]] });
    const mask = new Uint8Array(144);
    mask[65] = 1;
    expect(findStrays(p, true, mask).specks).toEqual([]);
    mask[66] = 1;
    expect(findStrays(p, true, mask).specks).toEqual([[65, 66]]);
  });

  it('reads a mask of another size as none, and a picture shorter than its size as empty', () => {
    const one = filled(15, 15, 1);
    one.indexes[7 * 15 + 7] = 0;
    expect(findStrays(one, false, new Uint8Array(10)).strays).toEqual([112]);
    expect(findStrays({ ...one, h: 16 }, true)).toEqual({ strays: [], specks: [] });
    expect(findJaggies(one.indexes, 15, 16)).toEqual([]);
  });

  it('fixes a pixel with its neighbours’ most common colour, ties by sides, lightness, number', () => {
    const cases: [string, string[], number, number[], number][] = [
      ['most neighbours', ['222', '202', '233'], 4, [0, 50, 60, 40], 2],
      ['more sides win a tie', ['232', '303', '232'], 4, [0, 50, 60, 40], 3],
      ['then the nearer lightness', ['232', '203', '323'], 4, [50, 0, 70, 45], 3],
      ['then the lower number', ['232', '203', '323'], 4, [50, 0, 55, 45], 2],
    ];
    for (const [name, rows, at, l, want] of cases) expect(fixColour(picture(rows, l), at), name).toBe(want);
    // A speck's partner is not a neighbour.
    expect(fixColour(picture(['111', '100', '111']), 4, 5)).toBe(1);
  });

  it('picks the clicked group within the hit margin', () => {
    const g = { ox: 0, oy: 0, sw: 2, sh: 2, W: 40, H: 40 };
    expect(hitMargin(g)).toEqual([0.25, 0.25]);
    const r = { strays: [5], specks: [[7, 8] as [number, number]] };
    expect(groupAt(r, 20, 5.5, 0.5, hitMargin(g))).toEqual([5]);
    expect(groupAt(r, 20, 6.2, 0.5, hitMargin(g))).toEqual([5]);
    expect(groupAt(r, 20, 6.3, 0.5, [0, 0])).toBeNull();
    expect(groupAt(r, 20, 7.9, 0.5, [0, 0])).toEqual([7, 8]);
  });

  it('counts in words', () => {
    expect(strayCount(1, false)).toBe('1 stray pixel');
    expect(strayCount(1200, true)).toBe('1,200 strays and specks');
    expect(strayCount(1, true)).toBe('1 stray or speck');
  });
});

// An edge falling by one row a step, white above, black below, the steps' lengths as given.
function staircase(steps: number[]): { pic: CheckPicture; tops: number[] } {
  const w = steps.reduce((a, b) => a + b, 0);
  const h = steps.length + 6;
  const p = filled(w, h, 1);
  const tops: number[] = [];
  let x = 0;
  steps.forEach((len, i) => {
    tops.push(3 + i);
    for (let k = 0; k < len; k++, x++) for (let y = 3 + i; y < h; y++) p.indexes[y * w + x] = 0;
  });
  return { pic: p, tops };
}

describe('jaggies', () => {
  it('marks the 1 in 3-3-1-3-3 and nothing in steady curves or two step lengths', () => {
    const { pic } = staircase([3, 3, 1, 3, 3]);
    expect(findJaggies(pic.indexes, pic.w, pic.h)).toEqual([[5 * pic.w + 6]]);
    for (const steps of [
      [1, 1, 2, 3, 5],
      [2, 2, 3, 2, 2, 3],
    ]) {
      const s = staircase(steps).pic;
      expect(findJaggies(s.indexes, s.w, s.h), steps.join('-')).toEqual([]);
    }
  });

  it('marks the 1 in 1-2-1-3, and judges no noisy area', () => {
    const { pic } = staircase([1, 2, 1, 3]);
    expect(findJaggies(pic.indexes, pic.w, pic.h)).toEqual([[5 * pic.w + 3]]);
    const noisy = staircase([3, 3, 1, 3, 3]).pic;
    for (let i = 0; i < noisy.indexes.length; i++) if ((i * 7919) % 5 === 0) noisy.indexes[i] = 2 + ((i * 31) % 3);
    expect(findJaggies(noisy.indexes, noisy.w, noisy.h)).toEqual([]);
  });
});

describe('the Checks card and the marks', () => {
  const measure = (t: string) => t.length * 6;
  const at = (ox: number, oy: number, size: [number, number] = [1000, 700]) =>
    rulerLayout({ g: { ox, oy, sw: 2, sh: 2, W: 640, H: 400 }, size, w: 320, h: 200, px: [1, 1], place: { top: 51, left: 0 }, band: 0 }, measure);
  const card: [number, number] = [200, 60];

  it('goes to its three places out of the rulers’ way', () => {
    expect(cardPlace(at(300, 100), false, [1000, 700], card)).toEqual([10, 10]);
    expect(cardPlace(null, true, [1000, 700], card)).toEqual([10, 10]);
    // 1: room above the picture.
    expect(cardPlace(at(300, 100), true, [1000, 700], card)).toEqual([10, 10]);
    // 2: room left of the screen, below a pinned top ruler.
    expect(cardPlace(at(300, 40), true, [1000, 700], card)).toEqual([10, 10]);
    expect(cardPlace(at(300, 5), true, [1000, 700], card)).toEqual([10, 26]);
    // 3: beside both rulers, pinned or in the margin, kept inside the view.
    expect(cardPlace(at(5, 5), true, [1000, 700], card)).toEqual([26 + 8, 26]);
    expect(cardPlace(at(100, 40), true, [1000, 700], card)).toEqual([108, 48]);
    expect(cardPlace(at(100, 40, [250, 700]), true, [250, 700], card)).toEqual([40, 48]);
    expect(cardPlace(at(100, 40, [100, 700]), true, [100, 700], card)[0]).toBe(10);
  });

  it('folds itself when more than a third of what shows covers the picture', () => {
    const g = { ox: 100, oy: 100, sw: 1, sh: 1, W: 320, H: 200 };
    expect(coversPicture([10, 10], [200, 60], [800, 600], g)).toBe(false);
    expect(coversPicture([10, 80], [200, 60], [800, 600], g)).toBe(true);
  });

  it('keeps the trace only over the conversion: hand edits clear, the piece and stroke written over', () => {
    const layer = Uint8Array.from([255, 3, 255, 4, 255, 255]);
    const piece = new Map([
      [1, 255],
      [2, 7],
    ]);
    const stroke = new Map([[4, 2]]);
    const alpha = (m: Uint8ClampedArray) => Array.from({ length: 6 }, (_, i) => m[i * 4 + 3]);
    expect(alpha(underMask(layer, 6, []))).toEqual([255, 0, 255, 0, 255, 255]);
    expect(alpha(underMask(layer, 6, [piece, stroke]))).toEqual([255, 255, 0, 0, 0, 255]);
  });

  it('draws rings on the half pixel around the marked pixels', () => {
    const g = { ox: 10, oy: 20, sw: 3, sh: 3, W: 30, H: 30 };
    expect(markRect(g, [2, 1, 2, 1], 2)).toEqual([14.5, 21.5, 5.5, 5.5]);
  });
});
