import { describe, expect, it } from 'vitest';
import { hexLine, leftRulerMarks, rightRulerMarks, rulerColours, rulerLayout, topRulerMarks, type RulerInput } from './rulers';

// Six pixels a character: "24" 12, "39" 12, "250" 18, " $FA" 24; the left ruler 26 wide, the right 56.
const measure = (t: string) => t.length * 6;

// A picture of w × h pixels of px hires pixels by lines, v CSS pixels a line, its top left at (ox, oy).
function input(o: { w?: number; h?: number; px?: [number, number]; v?: number; ox?: number; oy?: number; top?: number; left?: number; band?: number; size?: [number, number] }): RulerInput {
  const w = o.w ?? 320;
  const h = o.h ?? 200;
  const px = o.px ?? [1, 1];
  const v = o.v ?? 1;
  const sw = px[0] * v;
  const sh = px[1] * v;
  const g = { ox: o.ox ?? 100, oy: o.oy ?? 60, sw, sh, W: w * sw, H: h * sh };
  return {
    g,
    size: o.size ?? [g.ox + g.W + 200, g.oy + g.H + 100],
    w,
    h,
    px,
    place: { top: o.top ?? 51, left: o.left ?? 0 },
    band: o.band ?? 0,
  };
}

function layout(o: Parameters<typeof input>[0]) {
  const l = rulerLayout(input(o), measure);
  if (!l) throw new Error('no rulers');
  return l;
}

describe('the rulers layout', () => {
  it.each<[string, Parameters<typeof input>[0], { left: boolean; top: boolean; right: boolean; hex: boolean }]>([
    ['room everywhere', { ox: 100, oy: 60, size: [520, 360] }, { left: false, top: false, right: false, hex: true }],
    ['the screen edge 22 px in keeps the left ruler in the margin', { ox: 22 }, { left: false, top: false, right: false, hex: true }],
    ['21 px in pins it', { ox: 21 }, { left: true, top: false, right: false, hex: true }],
    ['the FLI band counts into the left edge', { ox: 40, band: 12, px: [2, 1], w: 148 }, { left: true, top: false, right: false, hex: true }],
    ['a picture top at 18 keeps the top ruler above it', { oy: 18 }, { left: false, top: false, right: false, hex: true }],
    ['a top at 17.5 pins it', { oy: 17.5 }, { left: false, top: true, right: false, hex: true }],
    ['54 px right of the picture: raster numbers with hexadecimal', { size: [474, 360] }, { left: false, top: false, right: false, hex: true }],
    ['53 px: decimal only', { size: [473, 360] }, { left: false, top: false, right: false, hex: false }],
    ['30 px: still in the margin', { size: [450, 360] }, { left: false, top: false, right: false, hex: false }],
    ['29 px pins it, with hexadecimal', { size: [449, 360] }, { left: false, top: false, right: true, hex: true }],
  ])('%s', (_name, o, want) => {
    const l = layout(o);
    expect({ left: l.left.pinned, top: l.top.pinned, right: l.right.pinned, hex: l.hex }).toEqual(want);
  });

  it('sizes the rulers by their widest texts and puts the top one between pinned side rulers', () => {
    const l = layout({ ox: 10, oy: 5, size: [350, 300] });
    expect([l.left.x0, l.left.x1]).toEqual([0, 26]);
    expect([l.right.x0, l.right.x1]).toEqual([294, 350]);
    expect([l.top.from, l.top.to, l.top.y0, l.top.y1]).toEqual([26, 294, 0, 18]);
    const margin = layout({ ox: 100, oy: 60 });
    expect([margin.left.x0, margin.left.edge, margin.top.y0, margin.top.edge, margin.right.edge]).toEqual([74, 100, 42, 60, 420]);
  });

  it.each<[string, Parameters<typeof input>[0]]>([
    ['59.9 CSS pixels wide', { w: 599, v: 0.1, px: [1, 1], h: 4000 }],
    ['39 high', { w: 320, h: 39 }],
    ['out of the view on the left', { ox: -400 }],
    ['below the view', { oy: 600, size: [600, 500] }],
  ])('no rulers for a picture %s', (_name, o) => {
    expect(rulerLayout(input(o), measure)).toBeNull();
  });
});

describe('the raster lines', () => {
  it.each([
    [1, 40, [51, 91, 131, 171, 211]],
    [1.2, 16, [51, 67, 83, 99, 115]],
    [3, 8, [51, 59, 67, 75, 83]],
  ])('at %f CSS pixels a line are labelled every %i lines from 51', (v, step, first) => {
    const labels = rightRulerMarks(layout({ v, oy: 60 })).labels.map((l) => Number(l.text));
    expect(labels.slice(0, 5)).toEqual(first);
    for (const line of labels) expect((line - 51) % step).toBe(0);
  });

  it('labels the first line of a picture off the step, then the step from 51 once 18 px below it', () => {
    const labels = rightRulerMarks(layout({ v: 1, top: 60, h: 100 })).labels.map((l) => l.text);
    // 60, then 91 (the 71 of the step is only 11 px below)
    expect(labels).toEqual(['60', '91', '131']);
  });

  it('writes row 0 at line 51 as "51 $33", at the line top + min(v, 13) / 2 + 3.5, in the label colour', () => {
    const l = layout({ v: 3, px: [2, 1], w: 160, oy: 60 });
    const [first, second] = rightRulerMarks(l).labels;
    expect(first).toMatchObject({ text: '51', x: l.right.edge + 8, y: 60 + 1.5 + 3.5, colour: rulerColours.label, hex: { text: ' $33', colour: rulerColours.hex } });
    expect(second).toMatchObject({ text: '59', colour: rulerColours.label });
    expect(leftRulerMarks(l).labels[0]).toMatchObject({ text: '0', colour: rulerColours.label, align: 'right', x: l.left.edge - 8 });
  });

  it('colours labels between character rows as raster numbers, and leaves hexadecimal out without room', () => {
    const l = layout({ v: 10, w: 32, h: 40, size: [473, 600] });
    const [, between] = rightRulerMarks(l).labels;
    expect(between).toMatchObject({ text: '53', colour: rulerColours.raster });
    expect(between.hex).toBeUndefined();
  });

  it.each([
    [0, '$00'],
    [51, '$33'],
    [115, '$73'],
    [300, '$12C'],
  ])('line %i is %s', (line, text) => {
    expect(hexLine(line)).toBe(text);
  });

  it('ticks every line boundary from 3 px a line, row boundaries only below', () => {
    const fine = rightRulerMarks(layout({ v: 3, h: 16, top: 51 })).ticks;
    expect(fine.map((t) => t.length)).toEqual([2, 2, 2, 2, 2, 2, 2, 6, 2, 2, 2, 2, 2, 2, 2]);
    const coarse = rightRulerMarks(layout({ v: 2, h: 40, top: 51 })).ticks;
    expect(coarse.map((t) => t.at)).toEqual([76, 92, 108, 124]);
    expect(coarse.every((t) => t.length === 6 && t.colour === rulerColours.mark)).toBe(true);
  });
});

describe('the character rows and columns', () => {
  it('starts an ECM logo at raster 115 on row 8, "115 $73"', () => {
    const l = layout({ w: 320, h: 64, v: 3, top: 115 });
    expect(leftRulerMarks(l).labels.map((x) => x.text)).toEqual(['8', '9', '10', '11', '12', '13', '14', '15']);
    expect(rightRulerMarks(l).labels[0]).toMatchObject({ text: '115', hex: { text: ' $73' } });
  });

  it.each([
    // row height 8 v: the first of 1, 2, 5, 10 rows that make 18 px
    [3, 1],
    [2, 2],
    [1, 5],
    [0.25, 10],
  ])('labels rows at %f px a line every %i rows', (v, step) => {
    const texts = leftRulerMarks(layout({ v, h: 800, oy: 40, size: [2000, 1200] })).labels.map((x) => Number(x.text));
    expect(texts.length).toBeGreaterThan(1);
    expect(texts[1] - texts[0]).toBe(step);
  });

  it('ticks rows inside the picture, not at its top, longer when labelled; rows past 24 faint', () => {
    const l = layout({ v: 1, h: 240, top: 51 });
    const ticks = leftRulerMarks(l).ticks;
    expect(ticks[0]).toMatchObject({ at: 68, length: 3 });
    expect(ticks.find((t) => t.at === 60 + 40)).toMatchObject({ length: 6 });
    const labels = leftRulerMarks(l).labels;
    expect(labels.find((x) => x.text === '25')?.colour).toBe(rulerColours.faint);
    expect(labels.find((x) => x.text === '20')?.colour).toBe(rulerColours.label);
  });

  it('counts columns from the screen edge, band included, labelling 0-39 only', () => {
    // koala-FLI-like: 12 band columns of 2 hires pixels before the picture, 3 px a hires pixel
    const l = layout({ w: 148, px: [2, 1], v: 3, band: 12, left: 24, ox: 200, size: [1400, 800] });
    const marks = topRulerMarks(l);
    expect(marks.labels[0]).toMatchObject({ text: '0', x: 200 - 72 + 12, y: l.top.edge - 8, align: 'center' });
    expect(marks.labels.map((x) => x.text)).toHaveLength(40);
    expect(marks.ticks[0]).toMatchObject({ at: 200 - 72 + 24, length: 6, colour: rulerColours.mark });
  });
});
