// The CRT view's settings: the signal path (chip, cable, decoder) and the tube (mask, beam, glow,
// gamma, overscan, crawl). Kept in local storage under "vardello.crt", laid over the defaults at
// start; a change writes only the keys it changed, and another window's change is read again.

import { createStore, type StoreApi } from 'zustand/vanilla';
import type { SignalOptions, VicChipKey } from '../protocol/commands';
import { isRecord, parseStoredJson, readLocal, writeLocal } from '../store/local';
import type { CrtCrawl, TubeSettings } from './crt_math';

export type CrtConnection = NonNullable<SignalOptions['connection']>;
export type CrtDecoder = NonNullable<SignalOptions['decoder']>;
export type CrtChroma = NonNullable<SignalOptions['chroma']>;

export interface CrtSettings extends TubeSettings {
  vic: VicChipKey;
  connection: CrtConnection;
  decoder: CrtDecoder;
  chroma: CrtChroma;
  delayLine: boolean;
  phaseError: number;
  saturation: number;
  brightness: number;
  contrast: number;
  border: number;
  crawl: CrtCrawl;
}

export const crtKey = 'vardello.crt';

export const crtDefaults: Readonly<CrtSettings> = Object.freeze({
  vic: '6569',
  connection: 'composite',
  decoder: 'notch',
  chroma: 'tv',
  delayLine: true,
  phaseError: 0,
  saturation: 1,
  brightness: 0,
  contrast: 1,
  border: 14,
  mask: 'slot',
  maskStrength: 0.3,
  maskPitch: 1.15,
  beam: 0.55,
  glow: 0.12,
  gamma: 2.2,
  overscan: 0,
  crawl: 'animated',
});

// The keys that change the signal (a new request) and those that only change the tube (a redraw).
export const signalKeys = ['vic', 'connection', 'decoder', 'chroma', 'delayLine', 'phaseError', 'saturation', 'brightness', 'contrast', 'border'] as const;
export const tubeKeys = ['mask', 'maskStrength', 'maskPitch', 'beam', 'glow', 'gamma', 'overscan', 'crawl'] as const;

// The values each key may take: a list, or a range of numbers (the controls' ranges; whole numbers
// for the border).
type Range = { min: number; max: number; whole?: boolean };
type Rule = { values: readonly (string | boolean)[] } | Range;

export const crtRanges = {
  phaseError: { min: -30, max: 30 },
  saturation: { min: 0, max: 2 },
  brightness: { min: -0.3, max: 0.3 },
  contrast: { min: 0.5, max: 1.5 },
  border: { min: 0, max: 15, whole: true },
  maskStrength: { min: 0, max: 1 },
  maskPitch: { min: 0.8, max: 2.5 },
  beam: { min: 0.2, max: 1.5 },
  glow: { min: 0, max: 0.5 },
  gamma: { min: 1.8, max: 3 },
  overscan: { min: 0, max: 0.12 },
} satisfies Record<string, Range>;

export const crtRules: Record<keyof CrtSettings, Rule> = {
  ...crtRanges,
  vic: { values: ['6569', '6567r8', '6567r56a'] },
  connection: { values: ['composite', 'yc', 'rgb'] },
  decoder: { values: ['notch', 'comb'] },
  chroma: { values: ['tv', 'iq'] },
  delayLine: { values: [true, false] },
  mask: { values: ['slot', 'aperture', 'shadow', 'none'] },
  crawl: { values: ['animated', 'averaged', 'still'] },
};

const allKeys: readonly (keyof CrtSettings)[] = [...signalKeys, ...tubeKeys];

function fits(key: keyof CrtSettings, value: unknown): boolean {
  const rule = crtRules[key];
  if ('values' in rule) return rule.values.some((v) => v === value);
  return typeof value === 'number' && Number.isFinite(value) && value >= rule.min && value <= rule.max && (!rule.whole || Number.isInteger(value));
}

// A stored record laid over the defaults: a value of the wrong type or outside its control's range
// keeps the default; anything that isn't a record gives the defaults.
export function readCrtSettings(stored: unknown): CrtSettings {
  const out: Record<string, unknown> = { ...crtDefaults };
  if (isRecord(stored)) for (const key of allKeys) if (key in stored && fits(key, stored[key])) out[key] = stored[key];
  return toSettings(out);
}

function toSettings(r: Record<string, unknown>): CrtSettings {
  const s: CrtSettings = { ...crtDefaults };
  for (const key of allKeys) if (fits(key, r[key])) Object.assign(s, { [key]: r[key] });
  return s;
}

export type CrtSetId = 'tv' | 'comb' | 'monitor' | 'rgb';

export interface CrtSet {
  id: CrtSetId;
  name: string;
  values: Pick<CrtSettings, 'connection' | 'decoder' | 'mask' | 'maskStrength' | 'maskPitch'>;
}

export const crtSets: readonly CrtSet[] = [
  { id: 'tv', name: 'TV (composite)', values: { connection: 'composite', decoder: 'notch', mask: 'slot', maskStrength: 0.3, maskPitch: 1.15 } },
  { id: 'comb', name: 'TV with comb filter (NTSC)', values: { connection: 'composite', decoder: 'comb', mask: 'shadow', maskStrength: 0.3, maskPitch: 1.15 } },
  { id: 'monitor', name: 'Monitor (S-Video, 1702-style)', values: { connection: 'yc', decoder: 'notch', mask: 'slot', maskStrength: 0.3, maskPitch: 1.6 } },
  { id: 'rgb', name: 'Clean RGB (reference)', values: { connection: 'rgb', decoder: 'notch', mask: 'none', maskStrength: 0.3, maskPitch: 1.6 } },
];

// The first set all of whose values the settings hold, or null ("Custom").
const setKeys = ['connection', 'decoder', 'mask', 'maskStrength', 'maskPitch'] as const;

export function currentSet(s: CrtSettings): CrtSet | null {
  return crtSets.find((set) => setKeys.every((key) => s[key] === set.values[key])) ?? null;
}

export interface CrtStorage {
  read(key: string): string | null;
  write(key: string, value: string): void;
}

const localStorageAccess: CrtStorage = { read: readLocal, write: writeLocal };

export function createCrtSettingsStore(storage: CrtStorage = localStorageAccess) {
  const store: StoreApi<CrtSettings> = createStore<CrtSettings>()(() => readCrtSettings(parseStoredJson(storage.read(crtKey))));

  // Changes the settings; the changed keys go into the stored record.
  function set(change: Partial<CrtSettings>): void {
    const now = store.getState();
    const next: Record<string, unknown> = { ...now };
    const changed: Record<string, unknown> = {};
    for (const key of allKeys) {
      if (!(key in change)) continue;
      const value: unknown = change[key];
      if (!fits(key, value) || value === now[key]) continue;
      next[key] = value;
      changed[key] = value;
    }
    if (Object.keys(changed).length === 0) return;
    const stored = parseStoredJson(storage.read(crtKey));
    storage.write(crtKey, JSON.stringify({ ...(isRecord(stored) ? stored : {}), ...changed }));
    store.setState(toSettings(next), true);
  }

  return {
    store,
    getState: store.getState,
    subscribe: store.subscribe,
    set,
    reset: () => set({ ...crtDefaults }),
    applySet: (id: CrtSetId) => {
      const chosen = crtSets.find((s) => s.id === id);
      if (chosen) set(chosen.values);
    },
    // Reads the stored record again (another window changed it).
    reload: () => store.setState(readCrtSettings(parseStoredJson(storage.read(crtKey))), true),
  };
}

export type CrtSettingsStore = ReturnType<typeof createCrtSettingsStore>;

export const crtSettingsStore: CrtSettingsStore = createCrtSettingsStore();

// Another window's change of the stored record reloads the store.
export function followStoredCrtSettings(target: Window, s: CrtSettingsStore = crtSettingsStore): () => void {
  const listener = (e: StorageEvent) => {
    if (e.key === crtKey || e.key === null) s.reload();
  };
  target.addEventListener('storage', listener);
  return () => target.removeEventListener('storage', listener);
}

// The request's arguments for these settings.
export function signalArgs(s: CrtSettings) {
  return {
    vic: s.vic,
    border: s.border,
    options: {
      connection: s.connection,
      decoder: s.decoder,
      chroma: s.chroma,
      delayLine: s.delayLine,
      phaseError: s.phaseError,
      saturation: s.saturation,
      brightness: s.brightness,
      contrast: s.contrast,
    },
  };
}

if (typeof window !== 'undefined') followStoredCrtSettings(window);
