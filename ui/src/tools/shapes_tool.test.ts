import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hasPending, PaintStroke } from '../paint/paint_stroke';
import { documentStore, type Picture } from '../store/document';
import { currentToast, showToast } from '../store/status_line';
import { catalogueFixture, renderFixture, snapshotFixture } from '../testing/replies';
import { toolStore } from '../toolstate/tool_store';
import { overlay } from '../views/overlay';
import type { PicturePointer } from '../views/view_extensions';
import { installTools, toolDef } from './registry';
import { linePoints } from './lines';
import { loadShapesOptions, nextShape } from './shapes_store';
import { shapesTool } from './shapes_tool';

// Whether a cell-limit question waits is the paint stroke's to say; each case sets it.
vi.mock('../paint/paint_stroke', async (original) => ({ ...(await original<typeof import('../paint/paint_stroke')>()), hasPending: vi.fn(() => false) }));

installTools([shapesTool]);

const w = 24;
const h = 16;

function picture(): Picture {
  const base = new Uint8Array(w * h);
  return { ...renderFixture(w, h), base, layer: new Uint8Array(w * h).fill(255), shown: Uint8Array.from(base), sketch: null, doc: documentStore.generation };
}

const at = (x: number, y: number): PicturePointer => ({ x, y, fx: x + 0.5, fy: y + 0.5, inside: true, button: 0, shift: false, alt: false, ctrl: false });

let commits: { label: string; pixels: number[] }[] = [];
let pic: Picture;

beforeEach(() => {
  pic = picture();
  documentStore.set({ init: catalogueFixture(), doc: snapshotFixture(), pic, primary: 1, secondary: 0 });
  toolStore.setOptions({ tool: 'shapes', brush: 1, mirror: 'none', cellMode: 'allow' });
  commits = [];
  vi.spyOn(PaintStroke.prototype, 'commit').mockImplementation(function (this: PaintStroke, label: string) {
    commits.push({ label, pixels: [...this.changes.keys()].sort((a, b) => a - b) });
    return Promise.resolve(false);
  });
});

afterEach(() => {
  toolStore.setOptions({ shape: 'line' });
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

  it.each([
    ['says so', false, 'Filled polygon kept as drawn.'],
    ['leaves the cells\' question of its fill up', true, null],
  ])('keeps a polygon of two corners as drawn on cancel, and %s', (_name, question, says) => {
    vi.mocked(hasPending).mockReturnValue(question);
    try {
      toolStore.setOptions({ shape: 'polyfill' });
      click(1, 1);
      tool().hover?.(at(9, 1), pic);
      click(9, 1);
      showToast('The question', { ask: () => undefined });
      tool().cancel?.();
      expect(commits.map((c) => c.label)).toEqual(['Filled polygon']);
      expect(currentToast()?.text ?? null).toBe(says ?? 'The question');
    } finally {
      vi.mocked(hasPending).mockReturnValue(false);
    }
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
