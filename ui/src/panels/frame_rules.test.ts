import { describe, expect, it } from 'vitest';
import { catalogueFixture } from '../testing/replies';
import { bandLine, hiresLines, offsetLocks, placementNumbers, setPlacement, shownClock, stepClamp, type OffsetInput, type Place } from './frame_rules';

describe('the hires band of a mixed picture (band 80 to 120, picture 200 lines)', () => {
  it.each([
    ['the first line to 120 moves the line after it to 128', 'y0', 120, { y0: 120, y1: 128 }],
    ['the line after it to 40 moves the first line to 32', 'y1', 40, { y0: 32, y1: 40 }],
    ['the first line below the end changes only itself', 'y0', 40, { y0: 40, y1: 120 }],
    ['the line after it above the start changes only itself', 'y1', 160, { y0: 80, y1: 160 }],
    ['the first line at the bottom keeps a band of 8 above it', 'y0', 200, { y0: 192, y1: 200 }],
    ['the line after it at 0 keeps a band of 8 below it', 'y1', 0, { y0: 0, y1: 8 }],
    ['the first line equal to the end pushes the end', 'y0', 120, { y0: 120, y1: 128 }],
  ] as const)('%s', (_name, which, value, band) => {
    expect(hiresLines({ y0: 80, y1: 120 }, which, value, 200)).toEqual(band);
  });

  it.each([
    [-5, 0],
    [3, 0],
    [4, 8],
    [123, 120],
    [500, 200],
  ])('a typed line %d becomes %d', (typed, line) => {
    expect(bandLine(typed, 200)).toBe(line);
  });
});

describe('the picture size fields', () => {
  it.each([
    [0, 8, 320, 8],
    [13, 8, 320, 16],
    [1000, 8, 320, 320],
    [-40, 24, 480, 24],
  ])('%d in steps of %d up to %d is %d', (v, step, max, out) => {
    expect(stepClamp(v, step, max)).toBe(out);
  });
});

describe('the shown turbo clock', () => {
  it.each([
    [[64, 48], '64', '48', '48'],
    [[64, 48], '48', undefined, '48'],
    [[64], '64', '48', '64'],
    [[48], undefined, undefined, '48'],
    [[], undefined, undefined, '64'],
  ] as const)('clocks %j, clock %s, choice %s show %s', (clocks, clock, choice, shown) => {
    expect(shownClock([...clocks], clock, choice)).toBe(shown);
  });
});

describe('which offset sliders can move the source', () => {
  const koala: OffsetInput = { w: 160, h: 200, px: [2, 1], aspect: 1, mode: 'fill', zoom: 1, rotate: 0, place: null, source: [1600, 1000] };
  const hires: OffsetInput = { ...koala, w: 320, px: [1, 1], source: [800, 600] };
  it.each([
    ['4:3 at Scale 1 in a 4:3 frame: neither', { ...hires, w: 320, h: 240 }, true, true],
    ['16:9 with Crop to fill: only X', { ...hires, source: [1920, 1080] }, false, true],
    ['16:9 with Fit inside: only Y', { ...hires, source: [1920, 1080], mode: 'fit' }, true, false],
    ['a tall source with Crop to fill: only Y', { ...hires, source: [600, 900] }, true, false],
    ['a tall source with Fit inside: only X', { ...hires, source: [600, 900], mode: 'fit' }, false, true],
    ['a koala frame counts its wide pixels (8:5 is its shape)', koala, true, true],
    ['PAL pixels change the frame shape', { ...koala, aspect: catalogueFixture().pixel_aspect.pal }, false, true],
    ['Scale above 1 frees both', { ...hires, w: 320, h: 240, zoom: 1.5 }, false, false],
    ['a turn that is no multiple of 90 frees both', { ...hires, w: 320, h: 240, rotate: 45 }, false, false],
    ['a free placement frees both', { ...hires, w: 320, h: 240, place: [0, 0, 1, 1] }, false, false],
    ['an unknown source size frees both', { ...hires, source: null }, false, false],
  ] as const)('%s', (_name, input, xLocked, yLocked) => {
    const locks = offsetLocks(input as OffsetInput);
    expect(locks.x !== null).toBe(xLocked);
    expect(locks.y !== null).toBe(yLocked);
  });

  it('says why, by axis and framing', () => {
    expect(offsetLocks({ ...hires, source: [1920, 1080] }).y).toBe(
      "Crop to fill takes in the source's whole height at Scale 1: nothing to move up or down (scale up to move it)",
    );
    expect(offsetLocks({ ...hires, source: [1920, 1080], mode: 'fit' }).x).toBe(
      "Fit inside shows the source's whole width edge to edge at Scale 1: nothing to move across",
    );
  });
});

describe('a free placement', () => {
  const place: Place = [0.25, 0.1, 0.75, 0.6];
  it('shows its numbers in format pixels, the FLI band counted on the left', () => {
    expect(placementNumbers(place, 160, 200, 0)).toEqual([40, 20, 80, 100]);
    expect(placementNumbers([0, 0, 1, 1], 152, 200, 8)).toEqual([-8, 0, 160, 200]);
  });

  it.each([
    ['W 0 is stored 1 pixel wide', 2, 0, [0.25, 0.1, 0.25 + 1 / 160, 0.6]],
    ['H -5 is stored 1 line tall', 3, -5, [0.25, 0.1, 0.75, 0.1 + 1 / 200]],
    ['X moves it keeping its width', 0, 0, [0, 0.1, 0.5, 0.6]],
    ['Y moves it keeping its height', 1, 100, [0.25, 0.5, 0.75, 1]],
    ['X is kept within 8 working widths', 0, -1e6, [-8, 0.1, -7.5, 0.6]],
    ['W is kept at most 8 working widths', 2, 1e6, [0.25, 0.1, 8.25, 0.6]],
  ] as const)('%s', (_name, which, v, out) => {
    const got = setPlacement(place, which, v, 160, 200, 0);
    got.forEach((g, i) => expect(g).toBeCloseTo(out[i], 12));
  });

  it('W 0 reads back as 1 pixel', () => {
    const got = setPlacement(place, 2, 0, 160, 200, 0);
    expect(placementNumbers(got, 160, 200, 0)[2]).toBeCloseTo(1, 9);
  });
});
