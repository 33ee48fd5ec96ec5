import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MapChoice } from '../fills/vocabulary';
import { documentStore, type Picture } from '../store/document';
import type { ModeKey } from '../protocol/commands';
import { catalogueFixture, pictureFixture, settingsFixture, snapshotFixture } from '../testing/replies';
import { toolStore } from '../toolstate/tool_store';
import type { PicturePointer } from '../views/view_extensions';
import { brushStore, transformBrush } from './brush_store';
import { BrushStroke, centreOf, pencilTool } from './pencil';

function picture(w: number, h: number, fill: number, px: [number, number] = [1, 1]): Picture {
  const base = new Uint8Array(w * h).fill(fill);
  return pictureFixture(w, h, px, base, documentStore.generation);
}

const at = (x: number, y: number, button = 0, shift = false): PicturePointer => ({
  x,
  y,
  fx: x + 0.5,
  fy: y + 0.5,
  inside: true,
  button,
  shift,
  alt: false,
  ctrl: false,
});

const pixelsOf = (stroke: BrushStroke, w: number) => [...stroke.stroke.changes.keys()].map((p) => [p % w, Math.floor(p / w)] as const);

// 8-connected groups of pixels.
function components(points: readonly (readonly [number, number])[]): number[] {
  const left = new Set(points.map(([x, y]) => `${x},${y}`));
  const sizes: number[] = [];
  for (const start of left) {
    left.delete(start);
    const todo = [start];
    let n = 0;
    while (todo.length) {
      const [x, y] = todo.pop()!.split(',').map(Number);
      n += 1;
      for (let dy = -1; dy <= 1; dy++)
        for (let dx = -1; dx <= 1; dx++) {
          const k = `${x + dx},${y + dy}`;
          if (left.delete(k)) todo.push(k);
        }
    }
    sizes.push(n);
  }
  return sizes;
}

beforeEach(() => {
  toolStore.setOptions({ brush: 1, mirror: 'none', pencilMode: 'draw', pixelPerfect: true, sprayFlow: 30 });
  brushStore.setState({ center: null, round: false });
  documentStore.set({ primary: 1, secondary: 0 });
});

afterEach(() => toolStore.setOptions({ mirror: 'none', pencilMode: 'draw' }));

describe('the mirror centre', () => {
  afterEach(() => documentStore.set({ doc: null }));

  // Where the format's row ties the third and fourth of every four columns, the centre keeps the
  // tied pairs whole.
  it.each<[ModeKey, number]>([
    ['hires240', 161],
    ['hires16', 160],
  ])('of %s is at column %i', (format, x) => {
    documentStore.set({ init: catalogueFixture(), doc: snapshotFixture({ settings: settingsFixture((s) => (s.format = format)) }) });
    expect(centreOf({ w: 320, h: 200 })).toEqual([x, 100]);
  });
});

describe('brush strokes', () => {
  it('turned 8 ways at size 1 draws eight separate lines without gaps', () => {
    toolStore.setOptions({ mirror: 'r8' });
    const pic = picture(160, 200, 0);
    const stroke = new BrushStroke(pic, at(90, 100), false, null);
    stroke.drag(at(119, 110));
    stroke.cancel();
    const sizes = components(pixelsOf(stroke, 160));
    expect(sizes).toHaveLength(8);
    // A 30-pixel line turned 45° spans about 28 pixels.
    for (const n of sizes) expect(n).toBeGreaterThanOrEqual(27);
  });

  it('mirrors each footprint pixel left and right', () => {
    toolStore.setOptions({ mirror: 'h', brush: 2 });
    const pic = picture(160, 200, 0, [2, 1]);
    const stroke = new BrushStroke(pic, at(10, 20), false, null);
    stroke.cancel();
    const xs = new Set(pixelsOf(stroke, 160).map(([x]) => x));
    expect([...xs].sort((a, b) => a - b)).toEqual([10, 11, 148, 149]);
  });

  it('in Shade does not step again the pixel a Shift+click line starts from', () => {
    toolStore.setOptions({ pencilMode: 'shade', pixelPerfect: false });
    const pic = picture(20, 10, 12);
    const stroke = new BrushStroke(pic, at(8, 5, 0, true), false, [5, 5]);
    stroke.cancel();
    const changes = stroke.stroke.changes;
    expect(changes.has(5 * 20 + 5)).toBe(false);
    expect([6, 7, 8].map((x) => changes.get(5 * 20 + x))).toEqual([15, 15, 15]);
    expect(stroke.label).toBe('Shade');
  });

  it('sprays one pixel at once, even at flow 1', () => {
    toolStore.setOptions({ pencilMode: 'spray', sprayFlow: 1 });
    const pic = picture(20, 10, 0);
    const stroke = new BrushStroke(pic, at(5, 5), false, null);
    stroke.cancel();
    expect([...stroke.stroke.changes.entries()]).toEqual([[5 * 20 + 5, 1]]);
    expect(stroke.label).toBe('Spray');
  });

  it('erases with 255 and paints the secondary with the right button', () => {
    const pic = picture(20, 10, 0);
    pic.layer[5 * 20 + 5] = 7;
    const eraser = new BrushStroke(pic, at(5, 5), true, null);
    eraser.cancel();
    expect([...eraser.stroke.changes.entries()]).toEqual([[5 * 20 + 5, 255]]);
    documentStore.set({ primary: 1, secondary: 2 });
    const right = new BrushStroke(pic, at(3, 3, 2), false, null);
    right.drag(at(4, 3, 2));
    right.cancel();
    expect(right.stroke.changes.get(3 * 20 + 3)).toBe(2);
  });
});

describe('the soft brush', () => {
  const dither = toolStore.getState().fills.pencil.dither;
  afterEach(() => {
    toolStore.setOptions({ soft: false });
    toolStore.setFill('pencil', { dither });
    documentStore.set({ doc: null });
  });

  // Hires on a PAL screen, a pixel 0.9365 as wide as it looks tall: size 20 at (22, 20) is 20
  // columns by 19 lines around (23, 20.5), so the pointer's line runs through the middle. Bayer
  // 4 × 4's thresholds along it are 0.5, 8.5, 2.5, 10.5 sixteenths from column 0 on; Bayer 2 × 2's
  // 2, 10.
  it.each<[string, MapChoice, [number, number], boolean]>([
    ['coverage 0.844 above 8.5/16', 'bayer4', [17, 20], true],
    ['coverage 0.156 equal to 2.5/16: not above it', 'bayer4', [14, 20], false],
    ['coverage 0.624 above 8.5/16: no dither reads as Bayer 4 × 4', 'none', [29, 20], true],
    ['coverage 0.624 under 10/16', 'bayer2', [29, 20], false],
  ])('%s (%s) at %j paints it: %s', (_name, map, [x, y], painted) => {
    documentStore.set({
      init: catalogueFixture(),
      doc: snapshotFixture({
        settings: settingsFixture((s) => {
          s.format = 'hires';
          s.frame.aspect = 'pal';
        }),
      }),
    });
    toolStore.setOptions({ brush: 20, soft: true, cellMode: 'allow' });
    toolStore.setFill('pencil', { dither: map });
    const stroke = new BrushStroke(picture(64, 48, 0), at(22, 20), false, null);
    stroke.cancel();
    expect(stroke.stroke.changes.has(y * 64 + x)).toBe(painted);
  });
});

describe('the brush picked up from the selection', () => {
  afterEach(() => brushStore.setState({ custom: null }));

  // A 3 × 2 brush, its rows 1 2 3 and 4 5 6: from the option bar's buttons and the Pencil's keys.
  const key = (k: string) => ({ key: k, code: `Key${k}`, shiftKey: true, ctrlKey: false, altKey: false, metaKey: false }) as KeyboardEvent;
  it.each<[string, () => unknown, number, number[]]>([
    ['⇆', () => transformBrush('flipH'), 3, [3, 2, 1, 6, 5, 4]],
    ['⇅', () => transformBrush('flipV'), 3, [4, 5, 6, 1, 2, 3]],
    ['↻', () => transformBrush('rotate'), 2, [4, 1, 5, 2, 6, 3]],
    ['Shift+H', () => pencilTool.onKey?.(key('H')), 3, [3, 2, 1, 6, 5, 4]],
    ['Shift+V', () => pencilTool.onKey?.(key('V')), 3, [4, 5, 6, 1, 2, 3]],
    ['Shift+R', () => pencilTool.onKey?.(key('R')), 2, [4, 1, 5, 2, 6, 3]],
  ])('%s flips or turns it', (_name, act, w, pix) => {
    brushStore.setState({ custom: { w: 3, h: 2, pix: Uint8Array.from([1, 2, 3, 4, 5, 6]) } });
    act();
    const brush = brushStore.getState().custom;
    expect(brush && [brush.w, ...brush.pix]).toEqual([w, ...pix]);
  });
});
