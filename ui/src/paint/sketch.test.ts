import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FillKind } from '../fills/fill_style';
import { documentStore } from '../store/document';
import { commitSketch, loadSketchOptions, sketchOverlayPixels, sketchRecords, sketchStore, skipColour } from './sketch';

afterEach(() => {
  documentStore.set({ pic: null });
  vi.restoreAllMocks();
});

describe('the sketch options', () => {
  it.each([
    [{ color: '#40E0FF' }, '#40E0FF'],
    [{ color: 'cyan' }, '#40e0ff'],
    [{ color: '#40e0f' }, '#40e0ff'],
    [null, '#40e0ff'],
  ])('colour %j loads as %s', (stored, color) => {
    expect(loadSketchOptions(stored).color).toBe(color);
  });

  it.each([
    [0, 0.1],
    [5, 1],
    ['x', 0.8],
    [0.5, 0.5],
  ])('opacity %j loads as %s', (opacity, loaded) => {
    expect(loadSketchOptions({ opacity }).opacity).toBe(loaded);
  });

  it('leaves the secondary colour out of a patterned stroke only for the plain styles', () => {
    const style = (kind: FillKind, ramp = false) => ({ kind, gen: { ramp } });
    expect(skipColour(style('solid'), 1, 0)).toBe(0);
    expect(skipColour(style('solid'), 1, 255)).toBeNull();
    expect(skipColour(style('solid'), 3, 3)).toBeNull();
    expect(skipColour(null, 1, 0)).toBe(0);
    expect(skipColour(style('pattern'), 1, 0)).toBe(0);
    expect(skipColour(style('generated'), 1, 0)).toBe(0);
    expect(skipColour(style('generated', true), 1, 0)).toBeNull();
    expect(skipColour(style('linear'), 1, 0)).toBeNull();
  });
});

describe('a sketch commit', () => {
  it('sends "Sketch: {label}" with 8-byte records, erasures four zeros, and draws them locally', async () => {
    const apply = vi.spyOn(documentStore, 'apply').mockResolvedValue(true);
    sketchStore.setState({ color: '#40e0ff', show: false });
    const pic = { w: 4, h: 2, doc: documentStore.generation, sketch: null as Uint8Array | null };
    await commitSketch(pic, new Map([[1, 5], [6, 255]]), 'Pencil');
    expect(apply).toHaveBeenCalledTimes(1);
    const [command, args, body] = apply.mock.calls[0];
    expect(command).toBe('sketch_paint');
    expect(args).toEqual({ label: 'Sketch: Pencil', size: [4, 2] });
    expect([...(body as Uint8Array)]).toEqual([1, 0, 0, 0, 0x40, 0xe0, 0xff, 255, 6, 0, 0, 0, 0, 0, 0, 0]);
    expect([...pic.sketch!.subarray(4, 8)]).toEqual([0x40, 0xe0, 0xff, 255]);
    expect(sketchStore.getState().show).toBe(true);
  });

  it('records pixel indexes little-endian', () => {
    const body = sketchRecords(new Map([[0x01020304, 1]]), '#ffffff');
    expect([...body]).toEqual([4, 3, 2, 1, 255, 255, 255, 255]);
  });
});

describe('the overlay', () => {
  const plane = (n: number, drawn: number[]) => {
    const s = new Uint8Array(n * 4);
    for (const p of drawn) s.set([64, 224, 255, 255], p * 4);
    return s;
  };

  it('under the picture shows only on the background colour, else the most common colour', () => {
    const shown = Uint8Array.from([3, 3, 5, 3]);
    const pic = { w: 4, h: 1, bg: null, shown, base: shown, sketch: plane(4, [0, 1, 2, 3]) };
    const alpha = (px: Uint8ClampedArray | null) => [0, 1, 2, 3].map((p) => px![p * 4 + 3]);
    const options = { show: true, color: '#40e0ff', under: true };
    expect(alpha(sketchOverlayPixels(pic, null, false, options))).toEqual([255, 255, 0, 255]);
    expect(alpha(sketchOverlayPixels({ ...pic, bg: 5 }, null, false, options))).toEqual([0, 0, 255, 0]);
    // A stroke in progress paints over the line at once.
    expect(alpha(sketchOverlayPixels(pic, new Map([[1, 5]]), false, options))).toEqual([255, 0, 0, 255]);
    expect(sketchOverlayPixels(pic, null, false, { ...options, show: false })).toBeNull();
  });

  it('paints a sketch stroke in progress in the current colour, erasures clear', () => {
    const pic = { w: 2, h: 1, bg: 0, shown: new Uint8Array(2), base: new Uint8Array(2), sketch: plane(2, [0]) };
    const px = sketchOverlayPixels(pic, new Map([[0, 255], [1, 1]]), true, { show: true, color: '#ff40d0', under: false });
    expect([...px!]).toEqual([0, 0, 0, 0, 0xff, 0x40, 0xd0, 255]);
  });
});
