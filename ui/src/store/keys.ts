// Key chords as the user reads them ("Ctrl+Shift+S", "Alt+1", "Del"), the Mac's way of writing
// them (⇧⌘S), which chords the page keeps from the web view inside the shell, and which elements
// take typed text.

import { readPageQuery } from '../page/query';

// What a chord name is made from: a keyboard event's fields.
export interface ChordEvent {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

function physicalBase(code: string | undefined): string | null {
  if (!code) return null;
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  return digit ? digit[1] : null;
}

// A single character upper-cased, when its capital is one character that is the same key's: ß
// (whose capital is SS) and the dotless ı (whose capital I is the i key's) stay as they are.
function upperKey(c: string): string {
  const upper = c.toUpperCase();
  return [...upper].length === 1 && upper.toLowerCase() === c.toLowerCase() ? upper : c;
}

export function chordName(e: ChordEvent): string {
  const ctrl = e.ctrlKey || e.metaKey;
  // Alt changes the character a key types on many layouts: name the key by where it sits.
  let base = (e.altKey && !e.ctrlKey ? physicalBase(e.code) : null) ?? e.key;
  if (base === 'Escape') base = 'Esc';
  else if (base === 'Delete') base = 'Del';
  else if (base === ' ') base = 'Space';
  else if ([...base].length === 1) base = upperKey(base);
  // A letter of any script, where Shift gives another form of it (Ä, É, Ж as well as A-Z): the
  // upper-cased character alone doesn't tell the shifted key from the unshifted one.
  const singleLetter = [...base].length === 1 && base.toLowerCase() !== base;
  const shift = e.shiftKey && (singleLetter || [...e.key].length > 1);
  return `${ctrl ? 'Ctrl+' : ''}${e.altKey ? 'Alt+' : ''}${shift ? 'Shift+' : ''}${base}`;
}

// Whether the web view's own handling of the chord is prevented inside the shell (reloading,
// printing, finding, caret browsing).
export function withheldByShell(chord: string, inTextField: boolean): boolean {
  if (chord.includes('Alt+')) return false;
  let rest = chord;
  const ctrl = rest.startsWith('Ctrl+');
  if (ctrl) rest = rest.slice(5);
  if (rest.startsWith('Shift+')) rest = rest.slice(6);
  if (rest === 'F5' || rest === 'F7' || rest === 'BrowserRefresh') return true;
  if (rest === 'F3') return inTextField && !ctrl;
  if (['R', 'P', 'F', 'G'].includes(rest)) return ctrl;
  return false;
}

const notText = new Set(['checkbox', 'radio', 'range', 'button', 'submit', 'color', 'file']);

export function isTextEntry(tagName: string, inputType?: string | null): boolean {
  const tag = tagName.toUpperCase();
  if (tag === 'TEXTAREA') return true;
  if (tag !== 'INPUT') return false;
  return !notText.has((inputType ?? 'text').toLowerCase());
}

export function detectMac(userAgent: string, search: string): boolean {
  try {
    return /Macintosh|Mac OS X/.test(userAgent) || readPageQuery(search).mac;
  } catch {
    return false;
  }
}

let macDecided: boolean | null = null;

export function isMac(): boolean {
  if (macDecided === null) {
    try {
      macDecided = detectMac(globalThis.navigator?.userAgent ?? '', globalThis.location?.search ?? '');
    } catch {
      macDecided = false;
    }
  }
  return macDecided;
}

const symbol: Record<string, string> = { Alt: '⌥', Shift: '⇧', Ctrl: '⌘' };
const symbolOrder = ['Alt', 'Shift', 'Ctrl'];
const wordKeys = new Set(['click', 'drag', 'wheel', 'arrow', 'arrows']);

function symbols(mods: string[]): string {
  return symbolOrder
    .filter((m) => mods.includes(m))
    .map((m) => symbol[m])
    .join('');
}

// A chord in running text: modifiers each followed by + or -, then a key. The longer key names
// come first so "arrows" isn't read as "arrow" and F12 isn't read as F1.
const chordPattern =
  /\b((?:(?:Ctrl|Alt|Shift)[+-])+)(click|drag|wheel|arrows|arrow|Backspace|Del|Enter|Esc|Space|Tab|F\d{1,2}\b|[A-Z0-9](?![a-z])|[=+,;'\\-])/g;
// Two or more modifier names joined by "+", standing alone.
const modifierRun = /\b((?:Ctrl|Alt|Shift)(?:\+(?:Ctrl|Alt|Shift))+)(?![+-])/g;

export function macStyle(text: string): string {
  let out = text.replace(chordPattern, (whole, modPart: string, key: string) => {
    const mods = modPart.split(/[+-]/).filter((m) => m !== '');
    if (mods.every((m) => m === 'Shift')) return whole;
    const sym = symbols(mods);
    if (wordKeys.has(key)) return `${sym}-${key}`;
    if (key === 'Backspace') return `${sym}⌫`;
    if (key === 'Del') return `${sym}⌦`;
    return `${sym}${key}`;
  });
  out = out.replace(modifierRun, (whole, run: string) => {
    const mods = run.split('+');
    return mods.includes('Ctrl') || mods.includes('Alt') ? symbols(mods) : whole;
  });
  return out.replace(/\bCtrl\b/g, '⌘').replace(/\bAlt\b/g, '⌥');
}

// Key names in a user-facing text, as this platform writes them.
export function macNaming(text: string): string;
export function macNaming(text: string | null | undefined): string | null | undefined;
export function macNaming(text: string | null | undefined): string | null | undefined {
  if (!text || !isMac()) return text;
  return macStyle(text);
}
