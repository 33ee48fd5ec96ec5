import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../testing/memory_storage';
import { createViewStore, loadViewPreferences, viewsKey } from './view_store';

describe('the view store', () => {
  it.each([
    ['nothing stored', null, {}],
    ['a traceOpacity of 0 starts as 0.05', '{"traceOpacity":0}', { traceOpacity: 0.05 }],
    ['above 1 starts as 1', '{"traceOpacity":3}', { traceOpacity: 1 }],
    ['a text opacity is not taken', '{"traceOpacity":"0.7"}', {}],
    ['a traceMode of "side" starts as "over"', '{"traceMode":"side"}', {}],
    ['"under" is taken', '{"traceMode":"under","specks":true,"folded":1}', { traceMode: 'under', specks: true }],
    ['unreadable storage', '{', {}],
  ] as const)('%s', (_name, text, changed) => {
    expect(loadViewPreferences(text)).toEqual({ ...loadViewPreferences(null), ...changed });
  });

  it('writes the four persisted fields at once on every change', () => {
    const storage = memoryStorage();
    const views = createViewStore(storage);
    views.set({ strays: true });
    views.set({ traceOpacity: 0.5 });
    expect(storage.writes.map(([k, v]): [string, unknown] => [k, JSON.parse(v)])).toEqual([
      [viewsKey, { traceOpacity: 0.4, traceMode: 'over', specks: false, folded: false }],
      [viewsKey, { traceOpacity: 0.5, traceMode: 'over', specks: false, folded: false }],
    ]);
  });
});
