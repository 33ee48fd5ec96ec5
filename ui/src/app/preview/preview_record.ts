// The preview's settings, one record in local storage that both windows share: each window
// writes the members it changes, and reads the record again when the other window changes it.

import { createStore, useStore, type StoreApi } from 'zustand';
import { readPageQuery } from '../../page/query';
import { isRecord, parseStoredJson, readLocal, writeLocal } from '../../store/local';
import type { PreviewMode } from './preview_layout';

export type PreviewShape = 'framed' | 'pal' | 'ntsc' | 'square';

export interface PreviewRecord {
  open: boolean;
  x: number;
  y: number;
  scale: number;
  winScale: number;
  mode: PreviewMode;
  shape: PreviewShape;
  border: boolean;
  poppedOut: boolean;
  scan: number;
  soft: number;
  v: number;
}

export const previewKey = 'vardello.preview';
const version = 2;

export const previewDefaults: Readonly<PreviewRecord> = Object.freeze({
  open: false,
  x: 16,
  y: 16,
  scale: 0,
  winScale: 0,
  mode: 'sharp',
  shape: 'framed',
  border: true,
  poppedOut: false,
  scan: 0.45,
  soft: 0,
  v: version,
});

// The back end's pixel aspects by screen ("init"'s `pixel_aspect`).
export type PixelAspects = Readonly<Record<'square' | 'pal' | 'ntsc', number>>;

// A C64 pixel's width relative to its height for a shape: the screen's own, or for "framed" the
// picture's frame aspect; 1 while the back end's aspects aren't known.
export function aspectOf(shape: PreviewShape, framed: string | undefined, aspects: PixelAspects | null | undefined): number {
  const key = shape === 'framed' ? framed : shape;
  const value = aspects && (key === 'pal' || key === 'ntsc' || key === 'square') ? aspects[key] : 1;
  return value > 0 ? value : 1;
}

export interface PreviewLook {
  id: string;
  name: string;
  short: string;
  scan: number;
  soft: number;
  tooltip: string;
}

export const previewLooks: readonly PreviewLook[] = [
  {
    id: 'hdmi',
    name: 'C64 Ultimate over HDMI, scan lines on',
    short: 'Ultimate HDMI',
    scan: 0.45,
    soft: 0,
    tooltip:
      'An approximation of a C64 Ultimate / Ultimate 64 on a flat screen over HDMI with its Scan lines setting on: sharp pixels, darkened gaps between the lines',
  },
  {
    id: 'vice',
    name: "VICE's CRT emulation render filter",
    short: 'VICE filter',
    scan: 0.33,
    soft: 0.5,
    tooltip:
      "Close to VICE's default render filter: scan-line gaps at about two thirds of the line's brightness, some blur along each line",
  },
  { id: 'light', name: 'Light scan lines', short: 'Light scan lines', scan: 0.18, soft: 0.15, tooltip: 'A gentle scan-line pattern' },
  {
    id: 'sharp',
    name: 'No scan lines',
    short: 'No scan lines',
    scan: 0,
    soft: 0,
    tooltip: 'An Ultimate over HDMI with scan lines off, or VICE without a render filter: square, sharp pixels',
  },
];

// The first look within 0.005 of both, else null (a custom look).
export function currentLook(scan: number, soft: number): PreviewLook | null {
  return previewLooks.find((l) => Math.abs(l.scan - scan) <= 0.005 && Math.abs(l.soft - soft) <= 0.005) ?? null;
}

const modes: readonly PreviewMode[] = ['sharp', 'display', 'crt'];
const shapes: readonly PreviewShape[] = ['framed', 'pal', 'ntsc', 'square'];

function pick<T>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.find((a) => a === value) ?? fallback;
}

const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const whole = (v: unknown) => Math.max(0, Math.round(num(v, 0)));
const flag = (v: unknown, fallback: boolean) => (typeof v === 'boolean' ? v : fallback);
const unit = (v: unknown, fallback: number) => Math.min(1, Math.max(0, num(v, fallback)));

// The stored record over the defaults; an older record's sizes go back to Fit.
export function readPreview(stored: unknown): { record: PreviewRecord; rewrite: boolean } {
  const s = isRecord(stored) ? stored : {};
  const old = Object.keys(s).length > 0 && s.v !== version;
  const d = previewDefaults;
  const record: PreviewRecord = {
    open: flag(s.open, d.open),
    x: num(s.x, d.x),
    y: num(s.y, d.y),
    scale: old ? 0 : whole(s.scale),
    winScale: old ? 0 : whole(s.winScale),
    mode: s.mode === 'pixels' ? 'sharp' : pick(s.mode, modes, d.mode),
    shape: pick(s.shape, shapes, d.shape),
    border: flag(s.border, d.border),
    poppedOut: flag(s.poppedOut, d.poppedOut),
    scan: unit(s.scan, d.scan),
    soft: unit(s.soft, d.soft),
    v: version,
  };
  return { record, rewrite: old };
}

export interface PreviewStorage {
  read(key: string): string | null;
  write(key: string, value: string): void;
}

const localStorageAccess: PreviewStorage = { read: readLocal, write: writeLocal };

export function createPreviewStore(storage: PreviewStorage = localStorageAccess) {
  const stored = () => parseStoredJson(storage.read(previewKey));
  const load = (): PreviewRecord => {
    const raw = stored();
    const { record, rewrite } = readPreview(raw);
    if (rewrite && isRecord(raw)) storage.write(previewKey, JSON.stringify({ ...raw, scale: 0, winScale: 0, v: version }));
    return record;
  };
  const store: StoreApi<PreviewRecord> = createStore<PreviewRecord>()(load);

  // Merges the changed members into the stored record and the store.
  function set(change: Partial<PreviewRecord>): void {
    const raw = stored();
    storage.write(previewKey, JSON.stringify({ ...(isRecord(raw) ? raw : {}), ...change, v: version }));
    store.setState({ ...store.getState(), ...change, v: version }, true);
  }

  return { store, getState: store.getState, subscribe: store.subscribe, set, reload: () => store.setState(load(), true) };
}

export type PreviewStore = ReturnType<typeof createPreviewStore>;

export const previewStore: PreviewStore = createPreviewStore();

// Another window's change of the stored record reloads this window's copy.
export function followStoredPreview(target: Window, s: PreviewStore = previewStore): () => void {
  const listener = (e: StorageEvent) => {
    if (e.key === previewKey || e.key === null) s.reload();
  };
  target.addEventListener('storage', listener);
  return () => target.removeEventListener('storage', listener);
}

if (typeof window !== 'undefined') followStoredPreview(window);

export function usePreview(): PreviewRecord & { set: PreviewStore['set'] } {
  const record = useStore(previewStore.store);
  return { ...record, set: previewStore.set };
}

export function isPreviewWindow(search: string = typeof location !== 'undefined' ? location.search : ''): boolean {
  return readPageQuery(search).preview;
}
