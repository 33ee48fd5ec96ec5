// The user's libraries in local storage: ramps ("vardello.ramps", name to colour list), one-bit
// patterns ("vardello.patterns", name to rows) and tiles ("vardello.mypatterns", newest first).
// Storage that can't be read or written counts as an empty library and never stops painting.

import { isRecord, readLocal, writeLocal } from '../store/local';
import { validTile, type Tile } from './tile';

export const rampsKey = 'vardello.ramps';
export const patternsKey = 'vardello.patterns';
export const myPatternsKey = 'vardello.mypatterns';

// Reads and writes that may throw; the libraries keep going either way.
export interface LibraryStorage {
  read(key: string): string | null;
  write(key: string, value: string): void;
}

const pageStorage: LibraryStorage = { read: readLocal, write: writeLocal };

function readJson(storage: LibraryStorage, key: string): unknown {
  try {
    const text = storage.read(key);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    return value;
  } catch {
    return null;
  }
}

function writeJson(storage: LibraryStorage, key: string, value: unknown): void {
  try {
    storage.write(key, JSON.stringify(value));
  } catch {
    // the library simply isn't kept
  }
}

// Entries of a stored name-to-value object that `read` accepts, in stored order.
function readNamed<T>(storage: LibraryStorage, key: string, read: (v: unknown) => T | null): Map<string, T> {
  const out = new Map<string, T>();
  const stored = readJson(storage, key);
  if (!isRecord(stored)) return out;
  for (const [name, value] of Object.entries(stored)) {
    const entry = read(value);
    if (entry !== null) out.set(name, entry);
  }
  return out;
}

function rampOf(v: unknown): number[] | null {
  if (!Array.isArray(v) || v.length === 0) return null;
  const list: unknown[] = v;
  return list.every((c): c is number => typeof c === 'number' && Number.isInteger(c) && c >= 0 && c <= 15) ? list : null;
}

function rowsOf(v: unknown): string[] | null {
  if (!Array.isArray(v) || v.length === 0) return null;
  const list: unknown[] = v;
  return list.every((r): r is string => typeof r === 'string' && /^[#.]+$/.test(r)) ? list : null;
}

// A library of named values: read afresh each time, so two windows see each other's changes.
export interface NamedLibrary<T> {
  list(): Map<string, T>;
  save(name: string, value: T): void;
  forget(name: string): void;
}

function namedLibrary<T>(key: string, read: (v: unknown) => T | null, storage: LibraryStorage): NamedLibrary<T> {
  const list = () => readNamed(storage, key, read);
  return {
    list,
    save(name, value) {
      const all = list();
      all.set(name, value);
      writeJson(storage, key, Object.fromEntries(all));
    },
    forget(name) {
      const all = list();
      if (all.delete(name)) writeJson(storage, key, Object.fromEntries(all));
    },
  };
}

export function rampLibrary(storage: LibraryStorage = pageStorage): NamedLibrary<readonly number[]> {
  return namedLibrary(rampsKey, rampOf, storage);
}

export function patternLibrary(storage: LibraryStorage = pageStorage): NamedLibrary<readonly string[]> {
  return namedLibrary(patternsKey, rowsOf, storage);
}

// ---- My patterns: picked-up tiles ----

export interface MyPattern {
  readonly id: string;
  readonly tile: Tile;
}

export const maxMyPatterns = 48;
const maxNameLength = 40;
const counted = /^Pattern \d+$/;

export const sameTileContent = (a: Tile, b: Tile): boolean =>
  a.w === b.w && a.h === b.h && a.pix === b.pix && a.wide === b.wide && a.tied === b.tied;

// Milliseconds since 1970 in base 36, a hyphen and five random base-36 characters.
export function newPatternId(now: number = Date.now(), random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 5; i++) tail += Math.floor(random() * 36).toString(36);
  return `${now.toString(36)}-${tail}`;
}

// The stored list; entries whose id isn't text or whose tile fails its check are dropped.
export function readMyPatterns(storage: LibraryStorage = pageStorage): MyPattern[] {
  const stored = readJson(storage, myPatternsKey);
  if (!Array.isArray(stored)) return [];
  const entries: unknown[] = stored;
  const out: MyPattern[] = [];
  for (const entry of entries) {
    if (!isRecord(entry)) continue;
    const tile = validTile(entry.tile);
    if (typeof entry.id === 'string' && tile !== null) out.push({ id: entry.id, tile });
  }
  return out;
}

// Adds a tile in front: one of the same content moves to the front with the new tile, keeping
// its name and id; a new one is named "Pattern {n}". The list keeps at most 48, letting go of
// the oldest entries still named "Pattern {n}" first.
export function addMyPattern(
  list: readonly MyPattern[],
  tile: Tile,
  makeId: () => string = () => newPatternId(),
): MyPattern[] {
  const same = list.findIndex((e) => sameTileContent(e.tile, tile));
  let out: MyPattern[];
  if (same >= 0) {
    const kept = list[same];
    out = [{ id: kept.id, tile: { ...tile, name: kept.tile.name } }, ...list.filter((_, i) => i !== same)];
  } else {
    const taken = new Set(list.map((e) => e.tile.name));
    let n = list.length + 1;
    while (taken.has(`Pattern ${n}`)) n++;
    out = [{ id: makeId(), tile: { ...tile, name: `Pattern ${n}` } }, ...list];
  }
  while (out.length > maxMyPatterns) {
    let drop = out.length - 1;
    for (let i = out.length - 1; i >= 1; i--)
      if (counted.test(out[i].tile.name)) {
        drop = i;
        break;
      }
    out.splice(drop, 1);
  }
  return out;
}

// A name typed for a saved pattern, ramp or tile: trimmed and cut to 40 characters.
export function libraryName(typed: string): string {
  return Array.from(typed.trim()).slice(0, maxNameLength).join('');
}

// Renames an entry: the name trimmed and cut to 40 characters; an empty name keeps the old one.
export function renameMyPattern(list: readonly MyPattern[], id: string, name: string): MyPattern[] {
  const cut = libraryName(name);
  if (cut === '') return [...list];
  return list.map((e) => (e.id === id ? { id, tile: { ...e.tile, name: cut } } : e));
}

// Forgets an entry; fill styles that use its tile keep their copy.
export function forgetMyPattern(list: readonly MyPattern[], id: string): MyPattern[] {
  return list.filter((e) => e.id !== id);
}

export function storeMyPatterns(list: readonly MyPattern[], storage: LibraryStorage = pageStorage): void {
  writeJson(storage, myPatternsKey, list);
}
