import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../testing/memory_storage';
import { createCrtSettingsStore, crtDefaults, crtKey, currentSet, readCrtSettings, signalArgs } from './crt_settings';

describe('the CRT settings', () => {
  it('show the set "TV (composite)" at their defaults, "Custom" once the mask strength moves', () => {
    const store = createCrtSettingsStore(memoryStorage());
    expect(currentSet(store.getState())?.name).toBe('TV (composite)');
    store.set({ maskStrength: 0.31 });
    expect(currentSet(store.getState())).toBeNull();
    store.set({ maskStrength: 0.3 });
    expect(currentSet(store.getState())?.id).toBe('tv');
  });

  it('take a set\'s keys: "Monitor" sets yc, notch, slot, 0.3 and 1.6 and leaves the rest', () => {
    const store = createCrtSettingsStore(memoryStorage());
    store.set({ beam: 0.9, decoder: 'comb', maskStrength: 0.7 });
    store.applySet('monitor');
    const s = store.getState();
    expect([s.connection, s.decoder, s.mask, s.maskStrength, s.maskPitch]).toEqual(['yc', 'notch', 'slot', 0.3, 1.6]);
    expect(s.beam).toBe(0.9);
    expect(currentSet(s)?.name).toBe('Monitor (S-Video, 1702-style)');
  });

  it.each([
    ['{"beam": 0.8}', { ...crtDefaults, beam: 0.8 }],
    ['"x"', crtDefaults],
    ['not json', crtDefaults],
    ['[1, 2]', crtDefaults],
    ['{"beam": "0.8", "glow": 0.9, "gamma": 1.7, "border": 3.5, "mask": "dots", "delayLine": 1, "vic": "6567r8"}', { ...crtDefaults, vic: '6567r8' }],
    ['{"border": 15, "overscan": 0.12, "phaseError": -30, "crawl": "still", "delayLine": false}', { ...crtDefaults, border: 15, overscan: 0.12, phaseError: -30, crawl: 'still', delayLine: false }],
    ['{"gamma": null, "saturation": 1e400}', crtDefaults],
  ])('read the stored %s over the defaults', (stored, want) => {
    expect(createCrtSettingsStore(memoryStorage({ [crtKey]: stored })).getState()).toEqual(want);
  });

  it('store only the keys a change changed, on top of what was stored', () => {
    const storage = memoryStorage({ [crtKey]: '{"glow": 0.2, "someday": 1}' });
    const store = createCrtSettingsStore(storage);
    store.set({ beam: 0.8, mask: 'slot' });
    expect(JSON.parse(storage.data.get(crtKey)!)).toEqual({ glow: 0.2, someday: 1, beam: 0.8 });
    store.set({ beam: 0.8 });
    store.set({ gamma: 9 });
    expect(storage.writes).toHaveLength(1);
    store.reset();
    expect(store.getState()).toEqual(crtDefaults);
    expect(JSON.parse(storage.data.get(crtKey)!)).toEqual({ glow: 0.12, someday: 1, beam: 0.55 });
  });

  it('read the stored record again when another window changed it', () => {
    const storage = memoryStorage();
    const store = createCrtSettingsStore(storage);
    storage.data.set(crtKey, '{"vic": "6567r56a", "beam": 7}');
    store.reload();
    expect(store.getState()).toEqual({ ...crtDefaults, vic: '6567r56a' });
  });

  it('make the request\'s arguments', () => {
    expect(signalArgs(readCrtSettings(null))).toEqual({
      vic: '6569',
      border: 14,
      options: { connection: 'composite', decoder: 'notch', chroma: 'tv', delayLine: true, phaseError: 0, saturation: 1, brightness: 0, contrast: 1 },
    });
  });
});
