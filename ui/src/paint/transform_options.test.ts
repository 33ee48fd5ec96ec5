import { afterEach, describe, expect, it, vi } from 'vitest';
import { stubLocalStorage } from '../testing/memory_storage';
import { createTransformOptions, defaultTransformOptions, readTransformOptions, transformOptionsKey } from './transform_options';


afterEach(() => {
  vi.unstubAllGlobals();
});

describe('the transform options', () => {
  it.each([
    [{ rot: 'nearest', v: 1 }, 'auto'],
    [{ rot: 'nearest' }, 'auto'],
    [{ rot: 'nearest', v: 2 }, 'nearest'],
    [{ rot: 'sideways', v: 2 }, 'auto'],
  ])('%j loads the rotation %s', (stored, rot) => {
    expect(readTransformOptions(stored).rot).toBe(rot);
  });
  it('reads the rest over the defaults, whatever the version; unreadable data gives the defaults', () => {
    expect(readTransformOptions({ down: 'detail', outlineConn: 4, shadowDx: -2, v: 1 })).toEqual({
      ...defaultTransformOptions,
      down: 'detail',
      outlineConn: 4,
      shadowDx: -2,
    });
    expect(readTransformOptions('not a record')).toEqual(defaultTransformOptions);
    expect(readTransformOptions({ outlineConn: 6, shadowDy: 'x' })).toEqual(defaultTransformOptions);
  });
  it('writes every change at once with "v": 2, and loads it back', () => {
    const storage = stubLocalStorage(vi.stubGlobal);
    storage.set(transformOptionsKey, '{"rot":"rotsprite","v":2}');
    const store = createTransformOptions();
    expect(store.get().rot).toBe('rotsprite');
    store.set({ shadowDx: 3 });
    expect(JSON.parse(storage.get(transformOptionsKey) ?? '')).toEqual({ ...defaultTransformOptions, rot: 'rotsprite', shadowDx: 3, v: 2 });
    expect(createTransformOptions().get().shadowDx).toBe(3);
  });
  it('raises the rotate request once', () => {
    const store = createTransformOptions();
    const seen = vi.fn();
    vi.stubGlobal('window', { dispatchEvent: seen });
    store.requestRotate();
    expect(seen).toHaveBeenCalledTimes(1);
    expect(store.takeRotatePending()).toBe(true);
    expect(store.takeRotatePending()).toBe(false);
  });
});
