import { describe, expect, it } from 'vitest';
import {
  dockedSize,
  gapRow,
  layout,
  navigationRect,
  panTo,
  panelShare,
  popOutPlace,
  rowSteps,
  shownRows,
  snapRows,
  tubeAt,
  visiblePart,
  type PreviewPicture,
} from './preview_layout';

const koala: PreviewPicture = { w: 160, h: 200, px: [2, 1] };
const pal = 0.9365;
const ntsc = 0.75;

describe('layout', () => {
  it('sizes the screen, the picture in it and the stage', () => {
    expect(layout(koala, pal, 2, true, 1)).toMatchObject({ sw: 384, sh: 272, px0: 32, py0: 36, R: 2, C: 2, cssW: 768, cssH: 544 });
    expect(layout(koala, ntsc, 4, true, 1)).toMatchObject({ C: 3, R: 4, cssW: 1152, cssH: 1088 });
    // Without the border the screen is the picture; a small picture gets a 320 × 200 screen.
    expect(layout(koala, 1, 1, false, 1)).toMatchObject({ sw: 320, sh: 200, px0: 0, py0: 0 });
    expect(layout({ w: 48, h: 42, px: [1, 1] }, 1, 1, true, 1)).toMatchObject({ sw: 384, sh: 272, px0: 168, py0: 115 });
    // Device pixels over the pixel ratio.
    expect(layout(koala, 1, 3, true, 1.5)).toMatchObject({ C: 3, cssW: 768, cssH: 544 });
  });
});

describe('rowSteps', () => {
  it.each([
    [1, [1, 2, 3, 4], ['1×', '2×', '3×', '4×']],
    [1.5, [2, 3, 5, 6], ['1.3×', '2×', '3.3×', '4×']],
    [1.25, [1, 2, 3, 4, 5], ['0.8×', '1.6×', '2.4×', '3.2×', '4×']],
    [2, [2, 4, 6, 8], ['1×', '2×', '3×', '4×']],
  ])('at pixel ratio %s', (ratio, rows, labels) => {
    const steps = rowSteps(ratio);
    expect(steps.map((s) => s.rows)).toEqual(rows);
    expect(steps.map((s) => s.label)).toEqual(labels);
  });

  it('snaps a stored count to the nearest step, the first of equals', () => {
    const steps = rowSteps(1.5);
    expect([0, 1, 4, 5, 9].map((r) => snapRows(r, steps))).toEqual([0, 2, 3, 5, 6]);
  });

  it('shows the largest count that fits when the chosen one no longer does', () => {
    const fits = (r: number) => r <= 3;
    expect(shownRows(2, fits, 1)).toBe(2);
    expect(shownRows(4, fits, 1)).toBe(3);
    expect(shownRows(0, fits, 1)).toBe(1);
  });
});

describe('the docked panel', () => {
  const area = (w: number, h: number) => ({ w, h });
  it.each([
    // area, mode, rows
    [1100, 800, 'sharp', 1],
    [1100, 800, 'display', 1],
    [1300, 900, 'sharp', 1],
    [1300, 900, 'display', 2],
    [1600, 1000, 'sharp', 2],
  ] as const)('%s × %s in %s mode shows %s rows', (w, h, mode, rows) => {
    expect(dockedSize(koala, 1, true, 1, area(w, h), mode, 0).rows).toBe(rows);
  });

  it('takes its share of the canvas area', () => {
    expect(panelShare({ w: 384, h: 272 }, area(1100, 800))).toBeCloseTo(0.2152, 4);
    expect(panelShare({ w: 768, h: 544 }, area(1100, 800))).toBeCloseTo(0.5573, 4);
    expect(panelShare({ w: 768, h: 544 }, area(1300, 900))).toBeCloseTo(0.4192, 4);
    expect(panelShare({ w: 384, h: 272 }, area(600, 500))).toBeCloseTo(0.6313, 4);
    expect(panelShare({ w: 10, h: 10 }, area(0, 0))).toBe(0);
    expect(dockedSize(koala, 1, true, 1, area(600, 500), 'sharp', 0).crowded).toBe(true);
    expect(dockedSize(koala, 1, true, 1, area(1100, 800), 'sharp', 0).crowded).toBe(false);
  });

  it('fits the CRT tube within its share, not below the one-row tube', () => {
    expect(tubeAt(koala, 1, 1, 1).w).toBeCloseTo(362.67, 2);
    expect(tubeAt(koala, 1, 1, 1).h).toBe(272);
    expect(dockedSize(koala, 1, true, 1, area(1100, 800), 'crt', 0).tube).toEqual({ w: 624, h: 468 });
    // A small area gives the one-row tube.
    expect(dockedSize(koala, 1, true, 1, area(600, 500), 'crt', 0).tube.h).toBe(272);
  });
});

describe('popping out', () => {
  const wa = (w: number, h: number) => ({ x: 0, y: 0, w, h });
  it.each([
    ['koala', wa(1920, 1200), 'sharp', koala, [1176, 888, 372, 156]],
    ['CRT', wa(1920, 1200), 'crt', koala, [1208, 960, 356, 120]],
    ['no picture', wa(1920, 1200), 'sharp', null, [792, 616, 564, 292]],
    ['a smaller screen', wa(1440, 900), 'sharp', koala, [792, 616, 324, 142]],
    ['a work area beside a panel', { x: 64, y: 30, w: 1856, h: 1170 }, 'sharp', koala, [1176, 888, 404, 171]],
  ] as const)('%s', (_name, area, mode, pic, [width, height, x, y]) => {
    const place = popOutPlace(area, mode, pic, 1, true, 1);
    expect([place.width, place.height, place.x, place.y]).toEqual([width, height, x, y]);
  });

  it('gives koala 3 rows on a 1920 × 1200 work area', () => {
    expect(popOutPlace(wa(1920, 1200), 'sharp', koala, 1, true, 1).content).toEqual({ w: 1152, h: 816 });
  });
});

describe('the navigation rectangle', () => {
  const main = { zoom: 4, pan: [0, 0] as [number, number], viewport: { w: 800, h: 600 }, aspect: 1 };
  it('covers what the main view shows, and a press centres the main view there', () => {
    const part = visiblePart(koala, main);
    expect(part).toEqual({ x0: 30, x1: 130, y0: 25, y1: 175 });
    const l = layout(koala, 1, 2, true, 1);
    expect(navigationRect(l, koala, part!, 1)).toEqual({ x: 184, y: 122, w: 400, h: 300 });
    expect(panTo(l, koala, main, 1, [224, 172])).toEqual([320, 200]);
    // Pressed outside the picture: its nearest edge.
    expect(panTo(l, koala, main, 1, [0, 0])).toEqual([640, 400]);
  });

  it('shows nothing when the whole picture is in view', () => {
    expect(visiblePart(koala, { ...main, zoom: 1.5 })).toBeNull();
    expect(visiblePart(koala, { ...main, zoom: 0 })).toBeNull();
  });

  it('is at least 2 px each way', () => {
    const part = visiblePart(koala, { ...main, zoom: 64 });
    const r = navigationRect(layout(koala, 1, 1, true, 1), koala, part!, 1);
    expect(r.w).toBeGreaterThanOrEqual(2);
    expect(r.h).toBeGreaterThanOrEqual(2);
  });
});

describe('scan lines', () => {
  it.each([
    [1, []],
    [2, [1]],
    [3, [2]],
    [4, [2, 3]],
    [5, [3, 4]],
  ])('at %s rows a line the gap rows are %j', (R, gaps) => {
    const rows = Array.from({ length: 2 * R }, (_, y) => y).filter((y) => gapRow(y, R));
    expect(rows).toEqual([...gaps, ...gaps.map((g) => g + R)]);
  });
});
