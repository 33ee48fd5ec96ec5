import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../../testing/memory_storage';
import { catalogueFixture } from '../../testing/replies';
import { aspectOf, createPreviewStore, currentLook, previewDefaults, previewKey } from './preview_record';

describe('the preview record', () => {
  it('reads an older record with its sizes back to Fit and writes it back as version 2', () => {
    const storage = memoryStorage({ [previewKey]: JSON.stringify({ v: 1, scale: 3, winScale: 2, mode: 'pixels', open: true }) });
    const s = createPreviewStore(storage);
    expect(s.getState()).toMatchObject({ scale: 0, winScale: 0, mode: 'sharp', open: true, v: 2 });
    expect(JSON.parse(storage.data.get(previewKey)!)).toMatchObject({ v: 2, scale: 0, winScale: 0, open: true });
  });

  it.each([
    ['absent', undefined],
    ['not JSON', '{"v": 2, '],
    ['not an object', '[1, 2]'],
  ])('gives the defaults when the stored record is %s', (_name, text) => {
    const storage = memoryStorage(text === undefined ? {} : { [previewKey]: text });
    expect(createPreviewStore(storage).getState()).toEqual(previewDefaults);
  });

  it('keeps a current record, and members of the wrong kind take their defaults', () => {
    const stored = { v: 2, scale: 3, winScale: 2, mode: 'crt', shape: 'lcd', scan: 7, x: 'far', poppedOut: true };
    const storage = memoryStorage({ [previewKey]: JSON.stringify(stored) });
    expect(createPreviewStore(storage).getState()).toMatchObject({ scale: 3, winScale: 2, mode: 'crt', shape: 'framed', scan: 1, x: 16, poppedOut: true });
    expect(storage.writes).toEqual([]);
  });

  it('merges a change into the stored record, and reads the record again when told', () => {
    const storage = memoryStorage({ [previewKey]: JSON.stringify({ v: 2, other: 'kept' }) });
    const s = createPreviewStore(storage);
    s.set({ open: true, x: 40 });
    expect(JSON.parse(storage.data.get(previewKey)!)).toEqual({ v: 2, other: 'kept', open: true, x: 40 });
    storage.data.set(previewKey, JSON.stringify({ v: 2, poppedOut: true }));
    s.reload();
    expect(s.getState()).toMatchObject({ poppedOut: true, open: false, x: 16 });
  });
});

describe('looks and shapes', () => {
  it.each([
    [0.45, 0, 'Ultimate HDMI'],
    [0.452, 0.004, 'Ultimate HDMI'],
    [0.33, 0.5, 'VICE filter'],
    [0, 0, 'No scan lines'],
    [0.3, 0.2, null],
  ])('scan %s, soft %s is %s', (scan, soft, short) => {
    expect(currentLook(scan, soft)?.short ?? null).toBe(short);
  });

  it("takes the framed aspect, or the chosen shape, from the back end's aspects", () => {
    const aspects = catalogueFixture().pixel_aspect;
    expect(aspectOf('framed', 'pal', aspects)).toBe(aspects.pal);
    expect(aspectOf('framed', undefined, aspects)).toBe(1);
    expect(aspectOf('ntsc', 'pal', aspects)).toBe(aspects.ntsc);
    expect(aspectOf('pal', undefined, null)).toBe(1);
  });
});
