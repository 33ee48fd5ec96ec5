// VICE palette files (.vpl): one "RR GG BB" line of hexadecimal words a colour, "#" comments; and
// the names of loaded palettes, remembered by their colours under "vardello.paletteNames".

import { readLocalRecord, writeLocal } from '../store/local';
import type { Rgb } from '../protocol/commands';

export const paletteNamesKey = 'vardello.paletteNames';
const keptNames = 30;

export type VplResult = { ok: true; rgb: Rgb[] } | { ok: false; error: string };

const hexDigit = /^[0-9a-fA-F]$/;

// A word's leading hexadecimal digits as a number, or null when it starts with none. Read here
// digit by digit: parseInt would also take a sign, a "0x" and leading blanks. A "0x" word is
// refused rather than read as its 0: a palette of such words would load as black.
export function hexWord(word: string): number | null {
  if (/^0[xX]/.test(word)) return null;
  let v = 0;
  let digits = 0;
  for (const c of word) {
    if (!hexDigit.test(c)) break;
    v = v * 16 + parseInt(c, 16);
    digits += 1;
    if (v > 0xffff) break;
  }
  return digits === 0 ? null : v;
}

function looksBinary(text: string): boolean {
  if (text.startsWith('\u0089PNG') || text.startsWith('\uFFFDPNG')) return true;
  const head = text.slice(0, 512);
  for (let i = 0; i < head.length; i++) {
    const c = head.charCodeAt(i);
    if (c <= 8 || (c >= 14 && c <= 31)) return true;
  }
  return false;
}

// A .vpl is 16 short lines; a file past this is refused before it is read, however it was made.
export const largestVpl = 1 << 20;

export function vplTooBig(size: number): VplResult | null {
  return size > largestVpl ? { ok: false, error: 'That palette file is too big.' } : null;
}

export function readVpl(file: string, text: string): VplResult {
  if (looksBinary(text))
    return {
      ok: false,
      error: `${file} isn't a VICE palette file (it isn't text: a .vpl has a line "RR GG BB" for each of the 16 colors).`,
    };
  const rgb: Rgb[] = [];
  for (const raw of text.split(/\r\n|\r|\n/)) {
    const hash = raw.indexOf('#');
    const line = (hash >= 0 ? raw.slice(0, hash) : raw).trim();
    if (line === '') continue;
    const words = line.split(/\s+/);
    const values = words.slice(0, 3).map(hexWord);
    if (values.length < 3 || values.some((v) => v === null || v > 255))
      return { ok: false, error: `${file} isn't a VICE palette file (a line reads "${line.slice(0, 30)}").` };
    const [r, g, b] = values;
    rgb.push([r!, g!, b!]);
  }
  if (rgb.length !== 16)
    return { ok: false, error: `${file} has ${rgb.length} ${rgb.length === 1 ? 'color' : 'colors'}; a C64 palette has 16.` };
  return { ok: true, rgb };
}

function readNames(): [string, string][] {
  return Object.entries(readLocalRecord(paletteNamesKey)).filter((e): e is [string, string] => typeof e[1] === 'string');
}

const colorsKey = (rgb: Rgb[]) => JSON.stringify(rgb);

// Remembers a file name for these colours: an entry already there keeps its place; only the
// newest 30 entries, by when they were first added, stay.
export function rememberPaletteName(rgb: Rgb[], name: string): void {
  const entries = readNames();
  const key = colorsKey(rgb);
  const at = entries.findIndex(([k]) => k === key);
  if (at >= 0) entries[at] = [key, name];
  else entries.push([key, name]);
  writeLocal(paletteNamesKey, JSON.stringify(Object.fromEntries(entries.slice(-keptNames))));
}

export function paletteName(rgb: Rgb[] | null | undefined): string | null {
  if (!rgb) return null;
  const key = colorsKey(rgb);
  return readNames().find(([k]) => k === key)?.[1] ?? null;
}
