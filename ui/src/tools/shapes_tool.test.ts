import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { PaintStroke, resolvePending } from '../paint/paint_stroke';
import { documentStore, type Picture } from '../store/document';
import { currentToast, dismissToast } from '../store/status_line';
import { catalogueFixture, renderFixture, settingsFixture, snapshotFixture } from '../testing/replies';
import { toolStore } from '../toolstate/tool_store';
import { overlay } from '../views/overlay';
import type { PicturePointer } from '../views/view_extensions';
import { installTools, toolDef } from './registry';
import { linePoints } from './lines';
import { loadShapesOptions, nextShape } from './shapes_store';
import { shapesTool } from './shapes_tool';

installTools([shapesTool]);

const w = 24;
const h = 16;

function picture(): Picture {
  const base = new Uint8Array(w * h);
  return { ...renderFixture(w, h), base, layer: new Uint8Array(w * h).fill(255), shown: Uint8Array.from(base), sketch: null, doc: documentStore.generation };
}

const at = (x: number, y: number): PicturePointer => ({ x, y, fx: x + 0.5, fy: y + 0.5, inside: true, button: 0, shift: false, alt: false, ctrl: false });

let commits: { label: string; pixels: number[] }[] = [];
let commitSpy: MockInstance<PaintStroke['commit']>;
let pic: Picture;

beforeEach(() => {
  pic = picture();
  documentStore.set({ init: catalogueFixture(), doc: snapshotFixture(), pic, primary: 1, secondary: 0 });
  toolStore.setOptions({ tool: 'shapes', brush: 1, mirror: 'none', cellMode: 'allow' });
  commits = [];
  commitSpy = vi.spyOn(PaintStroke.prototype, 'commit').mockImplementation(function (this: PaintStroke, label: string) {
    commits.push({ label, pixels: [...this.changes.keys()].sort((a, b) => a - b) });
    return Promise.resolve({ said: false, asked: false, landed: Promise.resolve(this.changes.size > 0 ? this.changes : null), answer: Promise.resolve(null) });
  });
});

afterEach(() => {
  toolStore.setOptions({ shape: 'line' });
  dismissToast();
  vi.restoreAllMocks();
});

const tool = () => toolDef('shapes');
const click = (x: number, y: number) => {
  tool().down?.(at(x, y), pic);
  tool().up?.(at(x, y), pic);
};

describe('the Shapes tool', () => {
  it('commits a rectangle of exactly its border', () => {
    toolStore.setOptions({ shape: 'rect' });
    tool().down?.(at(2, 2), pic);
    tool().drag?.(at(6, 5), pic);
    tool().up?.(at(6, 5), pic);
    expect(commits).toHaveLength(1);
    expect(commits[0].label).toBe('Rectangle');
    expect(commits[0].pixels).toHaveLength(14);
  });

  it('draws a dragged shape again only when its end pixel, Shift or the options change', () => {
    toolStore.setOptions({ shape: 'disc' });
    tool().down?.(at(2, 2), pic);
    tool().drag?.(at(9, 7), pic);
    const drawn = overlay.version;
    tool().drag?.({ ...at(9, 7), fx: 9.9, fy: 7.1 }, pic);
    expect(overlay.version).toBe(drawn);
    tool().drag?.({ ...at(9, 7), shift: true }, pic);
    expect(overlay.version).toBe(drawn + 1);
    toolStore.setFill('shapes', { kind: 'dither', level: 0.25 });
    tool().up?.({ ...at(9, 7), shift: true }, pic);
    expect(overlay.version).toBe(drawn + 3);
    expect(commits.map((c) => c.label)).toEqual(['Filled ellipse']);
  });

  it.each<[number, [number, number], [number, number]]>([
    [4, [2, 2], [12, 9]],
    [4, [12, 9], [2, 2]],
    [5, [20, 1], [18, 15]],
    [3, [0, 15], [23, 0]],
  ])('paints a brush-%d line from %j to %j as the squares around its pixels', (brush, from, to) => {
    toolStore.setOptions({ shape: 'line', brush });
    tool().down?.(at(from[0], from[1]), pic);
    tool().drag?.(at(to[0], to[1]), pic);
    tool().up?.(at(to[0], to[1]), pic);
    const want = new Set<number>();
    const off = -Math.floor((brush - 1) / 2);
    for (const [x, y] of linePoints(from[0], from[1], to[0], to[1]))
      for (let j = 0; j < brush; j++)
        for (let i = 0; i < brush; i++) {
          const [px, py] = [x + off + i, y + off + j];
          if (px >= 0 && py >= 0 && px < w && py < h) want.add(py * w + px);
        }
    expect(commits.map((c) => c.pixels)).toEqual([[...want].sort((a, b) => a - b)]);
  });

  it('commits one pixel for a curve released where it started', () => {
    toolStore.setOptions({ shape: 'curve' });
    click(5, 5);
    expect(commits).toEqual([{ label: 'Curve', pixels: [5 * w + 5] }]);
  });

  it('finishes a polygon on a double click without a new one-point polygon', () => {
    vi.useFakeTimers();
    try {
      toolStore.setOptions({ shape: 'poly' });
      click(1, 1);
      vi.advanceTimersByTime(500);
      tool().hover?.(at(9, 1), pic);
      click(9, 1);
      vi.advanceTimersByTime(100);
      click(9, 1);
      expect(commits.map((c) => c.label)).toEqual(['Polygon']);
      expect(commits[0].pixels).toHaveLength(9);
      expect(tool().busy?.()).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('takes quick clicks on other pixels as corners, not as a double click', () => {
    vi.useFakeTimers();
    try {
      toolStore.setOptions({ shape: 'poly' });
      click(1, 1);
      for (const [x, y] of [[9, 1], [9, 6]] as const) {
        vi.advanceTimersByTime(100);
        tool().hover?.(at(x, y), pic);
        click(x, y);
      }
      expect(commits).toEqual([]);
      expect(tool().busy?.()).toBe(true);
      vi.advanceTimersByTime(100);
      click(9, 6);
      expect(commits.map((c) => c.label)).toEqual(['Polygon']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('commits nothing for a polygon of one corner finished by cancel', () => {
    toolStore.setOptions({ shape: 'poly' });
    click(3, 3);
    expect(tool().busy?.()).toBe(true);
    tool().cancel?.();
    expect(commits).toEqual([]);
    expect(tool().busy?.()).toBe(false);
  });

  it.each<[string, string, [number, number][], string, boolean]>([
    ['a polygon that fits', 'poly', [[1, 1], [9, 1]], 'Polygon kept as drawn.', true],
    ['a polygon refused in part', 'poly', [[1, 1], [20, 1]], "5 pixels didn't fit their 8 × 8 cells. Polygon kept as drawn.", true],
    ['a polygon refused whole', 'poly', [[17, 1], [21, 1]], "5 pixels didn't fit their 8 × 8 cells.", false],
    ['a curve refused in part', 'curve', [[1, 3], [20, 3]], "5 pixels didn't fit their 8 × 8 cells. Curve kept as drawn.", true],
    ['a curve refused whole', 'curve', [[17, 3], [21, 3]], "5 pixels didn't fit their 8 × 8 cells.", false],
    ['a filled polygon whose cells ask', 'polyfill', [[16, 8], [23, 8], [23, 15]], "36 pixels of 36 don't fit their cells.", false],
  ])('says what %s cancelled as drawn landed, its Undo taking back that step', async (_name, shape, corners, says, lands) => {
    // Hires cells under "Keep cell colors": the third column of cells already holds 2 and 3, so
    // the primary colour 1 doesn't fit there.
    commitSpy.mockRestore();
    const paint = vi.spyOn(documentStore, 'paint').mockResolvedValue(undefined);
    const apply = vi.spyOn(documentStore, 'apply').mockResolvedValue(true);
    for (let p = 0; p < w * h; p++) if (p % w >= 16) pic.base[p] = pic.shown[p] = 2 + (p % 2);
    documentStore.set({ doc: snapshotFixture({ settings: settingsFixture((s) => void (s.format = 'hires')) }), pic: { ...pic } });
    toolStore.setOptions({ shape, cellMode: 'keep' });
    const [first, ...rest] = corners;
    if (shape === 'curve') {
      tool().down?.(at(...first), pic);
      tool().drag?.(at(...rest[0]), pic);
      tool().up?.(at(...rest[0]), pic);
    } else {
      click(...first);
      for (const c of rest) {
        tool().hover?.(at(...c), pic);
        click(...c);
      }
    }
    expect(tool().busy?.()).toBe(true);
    tool().cancel?.();
    await vi.waitFor(() => expect(currentToast()?.text).toBe(says));
    await new Promise((r) => setTimeout(r, 0));
    expect(currentToast()?.text).toBe(says);
    expect(paint).toHaveBeenCalledTimes(lands ? 1 : 0);
    const undo = currentToast()?.actions.find((a) => a.label === 'Undo');
    expect(undo !== undefined).toBe(lands);
    undo?.run();
    expect(apply.mock.calls).toEqual(lands ? [['undo']] : []);
    await resolvePending('cancel');
  });

  it('steps to the next shape and takes the tool in hand', () => {
    toolStore.setOptions({ shape: 'polyfill', tool: 'pencil' });
    nextShape();
    expect([toolStore.getState().shape, toolStore.getState().tool]).toEqual(['line', 'shapes']);
  });
});

describe('the shapes options', () => {
  it.each([
    ['unreadable', '{radius', { radius: 4, angles: 'clean', snap: false, bends: 1 }],
    ['not an object', '[1]', { radius: 4, angles: 'clean', snap: false, bends: 1 }],
    ['partial', '{"radius": 9, "angles": "iso", "bends": 7}', { radius: 9, angles: 'iso', snap: false, bends: 1 }],
  ])('reads a %s record', (_name, text, want) => {
    expect(loadShapesOptions(text)).toEqual(want);
  });
});
