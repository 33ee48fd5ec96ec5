import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fillGrid } from '../fills/fill_grid';
import { checkerboardPattern, defaultFillStyle } from '../fills/fill_style';
import { myPatternsKey } from '../fills/libraries';
import { emptyTile } from '../fills/tile';
import { PaintStroke } from '../paint/paint_stroke';
import { documentStore, type Picture } from '../store/document';
import { currentToast } from '../store/status_line';
import { catalogueFixture, pictureFixture, snapshotFixture } from '../testing/replies';
import { defaultFills, fillOwners, toolStore } from '../toolstate/tool_store';
import type { PicturePointer } from '../views/view_extensions';
import { chooseKind, kindChoices, steppedLevel } from './fill_style_control';
import { droppedForSize, fillRegion, fillTool, gradientShift, gradientTool, hasLiveGradient, liveGradientInfo, replaceColour, replaceTool, dropGradient } from './fill_tools';
import { constrainEnd, lineLabel } from './gradient_line';
import { reversesRamp, stripIndexes } from './ramp_strip';
import { installTools, toolDef } from './registry';

installTools([fillTool, gradientTool, replaceTool]);

function picture(w: number, h: number, shown: (x: number, y: number) => number, px: [number, number] = [1, 1]): Picture {
  const base = Uint8Array.from({ length: w * h }, (_, i) => shown(i % w, Math.floor(i / w)));
  return pictureFixture(w, h, px, base, documentStore.generation);
}

const at = (x: number, y: number, button = 0): PicturePointer => ({ x, y, fx: x + 0.5, fy: y + 0.5, inside: true, button, shift: false, alt: false, ctrl: false });

function open(format: 'hires' | 'koala' | 'hires240', pic: Picture): void {
  const doc = snapshotFixture();
  documentStore.set({ init: catalogueFixture(), doc: { ...doc, settings: { ...doc.settings, format } }, pic, primary: 1, secondary: 6 });
}

beforeEach(() => {
  toolStore.setOptions({ fills: defaultFills(), fillRegion: 'contig', gradRegion: 'all', gradReverse: false, cellMode: 'allow', tool: 'pencil' });
  toolStore.setSel({ mask: null });
});

afterEach(() => {
  dropGradient();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('the gradient line', () => {
  it.each([
    ['koala', [2, 1], [0, 0], [10, 10], '27° · 14 px'],
    ['hires', [1, 1], [0, 0], [10, 10], '45° · 14 px'],
  ] as const)('labels a %s line', (_f, px, a, b, want) => {
    expect(lineLabel(a, b, px)).toBe(want);
  });

  it('points a zero drag right, half a pixel’s larger side long', () => {
    expect(constrainEnd([4, 4], [4, 4], [2, 1], false)).toEqual([4.5, 4]);
    expect(constrainEnd([4, 4], [4, 4], [1, 1], false)).toEqual([4.5, 4]);
  });

  it('places a click without a drag across the region at the style’s angle', () => {
    const pic = picture(320, 200, () => 0);
    open('hires', pic);
    toolStore.setOptions({ tool: 'gradient' });
    const tool = toolDef('gradient');
    tool.down?.(at(40, 40), pic);
    tool.up?.(at(40, 40), pic);
    expect(liveGradientInfo()).toEqual({ owner: 'gradient', angle: 90, length: 200 });
  });

  it('works the dragged end out again when Shift goes down or up mid-drag', () => {
    const pic = picture(320, 200, () => 0);
    open('hires', pic);
    toolStore.setOptions({ tool: 'gradient' });
    const tool = toolDef('gradient');
    tool.down?.(at(10, 10), pic);
    gradientShift(true);
    expect(liveGradientInfo()?.angle).toBe(90);
    tool.drag?.(at(40, 22), pic);
    expect(liveGradientInfo()).toEqual({ owner: 'gradient', angle: 22, length: 32 });
    gradientShift(true);
    expect(liveGradientInfo()).toEqual({ owner: 'gradient', angle: 15, length: 32 });
    gradientShift(false);
    expect(liveGradientInfo()?.angle).toBe(22);
    tool.up?.(at(40, 22), pic);
    gradientShift(true);
    expect(liveGradientInfo()?.angle).toBe(22);
  });

  it('starts nothing where a press finds no region, and drops a gradient whose picture changed size', async () => {
    const pic = picture(16, 8, () => 0);
    open('hires', pic);
    toolStore.setOptions({ tool: 'gradient', gradRegion: 'contig' });
    const tool = toolDef('gradient');
    tool.down?.({ ...at(20, 3), inside: false }, pic);
    expect(hasLiveGradient()).toBe(false);
    tool.down?.(at(3, 3), pic);
    tool.up?.(at(3, 3), pic);
    expect(hasLiveGradient()).toBe(true);
    documentStore.set({ pic: picture(32, 8, () => 0) });
    await vi.waitFor(() => expect(hasLiveGradient()).toBe(false));
    expect(currentToast()?.text).toBe(droppedForSize);
  });
});

describe('the fill style control', () => {
  it('hands the Fill tool’s gradient kinds to the Gradient tool with its region', () => {
    open('hires', picture(8, 8, () => 0));
    toolStore.setOptions({ tool: 'fill', fillRegion: 'color' });
    expect(kindChoices('fill').find((c) => c.value === 'radial')?.label).toBe('Radial gradient (Gradient tool)');
    chooseKind('fill', 'radial');
    const s = toolStore.getState();
    expect([s.tool, s.fills.gradient.kind, s.gradRegion, s.fills.fill.kind]).toEqual(['gradient', 'radial', 'color', 'solid']);
    expect(kindChoices('gradient').map((c) => c.label)).toEqual(['Linear', 'Radial', 'Diamond', 'Conical']);
  });

  it('takes the newest of My patterns, lined up, for a pattern in its own colours without a tile', () => {
    const stored = new Map<string, string>();
    vi.stubGlobal('localStorage', { getItem: (k: string) => stored.get(k) ?? null, setItem: (k: string, v: string) => void stored.set(k, v) });
    const grid = fillGrid.current().description;
    const mine = (name: string, g: string) => ({ ...emptyTile(), name, w: 2, h: 1, pix: '1.', ox: 5, oy: 5, from: [3, 2], grid: g });
    const entries = (...tiles: object[]) => JSON.stringify(tiles.map((tile, i) => ({ id: `id${i}`, tile })));
    stored.set(myPatternsKey, entries(mine('newest', grid), mine('older', grid)));
    chooseKind('shapes', 'tile');
    expect(toolStore.fillOf('shapes').tile).toMatchObject({ name: 'newest', ox: 3, oy: 2 });
    stored.set(myPatternsKey, entries(mine('elsewhere', `${grid} tied`)));
    toolStore.setFill('shapes', { kind: 'solid' });
    chooseKind('shapes', 'tile');
    expect(toolStore.fillOf('shapes').tile).toMatchObject({ name: 'newest' });
    chooseKind('pencil', 'tile');
    expect(toolStore.fillOf('pencil').tile).toMatchObject({ name: 'elsewhere', ox: 0, oy: 0 });
    stored.clear();
    chooseKind('text', 'tile');
    expect(toolStore.fillOf('text')).toMatchObject({ kind: 'tile', tile: emptyTile() });
  });

  it('draws the ramp as it paints on the strip', () => {
    const strip = (ramp: number[], extra: object = {}) =>
      Array.from(stripIndexes({ ...defaultFillStyle(), kind: 'radial', ramp, dither: 'none', ...extra }, fillGrid.current(), 8, 1)).join('');
    expect(strip([2, 5])).toBe('22225555');
    expect(strip([2, 5], { cycles: 2, repeat: 'mirror' })).toBe('22555522');
    expect(strip([7])).toBe('77777777');
    expect(fillOwners.filter(reversesRamp)).toEqual(['fill', 'gradient']);
  });

  it.each([
    [0.5, -1, 0.4375],
    [1, 1, 1],
    [0, -1, 0],
  ] as const)('steps a bayer4 mix at %d by %d to %d', (level, dir, want) => {
    expect(steppedLevel({ dither: 'bayer4', level }, dir)).toBe(want);
  });

  it('lays a Checkerboard on the tied columns of hires240', () => {
    const pic = picture(8, 2, () => 0);
    open('hires240', pic);
    toolStore.setFill('fill', { kind: 'pattern', pattern: checkerboardPattern() });
    toolStore.setOptions({ fillRegion: 'all' });
    const stroke = fillRegion(pic, at(0, 0));
    const row = Array.from({ length: 8 }, (_, x) => (stroke?.changes.get(x) === 1 ? 'P' : 'S')).join(' ');
    expect(row).toBe('P S P P S P S S');
  });
});

describe('Fill and Replace', () => {
  it('fills the clicked area in the primary and replaces a colour by name', () => {
    const pic = picture(6, 2, (x) => (x < 3 ? 6 : 0));
    open('hires', pic);
    expect([...(fillRegion(pic, at(0, 0))?.changes ?? [])].sort((a, b) => a[0] - b[0])).toEqual([
      [0, 1],
      [1, 1],
      [2, 1],
      [6, 1],
      [7, 1],
      [8, 1],
    ]);
    const r = replaceColour(pic, at(1, 1));
    expect(r?.label).toBe(`Replace ${catalogueFixture().color_names[6]} with ${catalogueFixture().color_names[1]}`);
    expect(r?.stroke.changes.size).toBe(6);
  });

  it('sends nothing for a pixel already of the paint colour', () => {
    const commit = vi.spyOn(PaintStroke.prototype, 'commit').mockResolvedValue({ said: false, asked: false, landed: Promise.resolve(null), answer: Promise.resolve(null) });
    const pic = picture(4, 4, () => 1);
    open('hires', pic);
    toolStore.setOptions({ tool: 'replace' });
    toolDef('replace').down?.(at(1, 1), pic);
    expect(commit).not.toHaveBeenCalled();
  });
});
