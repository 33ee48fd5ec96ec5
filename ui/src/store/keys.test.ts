import { describe, expect, it } from 'vitest';
import { chordName, detectMac, isTextEntry, macStyle, withheldByShell, type ChordEvent } from './keys';

const ev = (key: string, mods: Partial<ChordEvent> = {}, code?: string): ChordEvent => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('chordName', () => {
  it.each([
    [ev('S', { ctrlKey: true, shiftKey: true }, 'KeyS'), 'Ctrl+Shift+S'],
    [ev('o', { metaKey: true, shiftKey: true }, 'KeyO'), 'Ctrl+Shift+O'],
    [ev('1', { altKey: true }, 'Digit1'), 'Alt+1'],
    // The physical key names the chord when Alt alone is held: Q on a layout that types A there.
    [ev('a', { altKey: true }, 'KeyQ'), 'Alt+Q'],
    [ev('å', { altKey: true, metaKey: true }, 'KeyA'), 'Ctrl+Alt+A'],
    [ev('a', { altKey: true, ctrlKey: true }, 'KeyQ'), 'Ctrl+Alt+A'],
    [ev('F5', { shiftKey: true }), 'Shift+F5'],
    [ev('Delete'), 'Del'],
    [ev('Escape'), 'Esc'],
    [ev(' '), 'Space'],
    [ev('['), '['],
    [ev('x'), 'X'],
    [ev('X', { shiftKey: true }), 'Shift+X'],
    // Letters of every script: Shift is named wherever the letter has an unshifted form.
    [ev('Ä', { shiftKey: true }, 'Quote'), 'Shift+Ä'],
    [ev('ä', {}, 'Quote'), 'Ä'],
    [ev('É', { shiftKey: true }, 'Digit2'), 'Shift+É'],
    [ev('é', {}, 'Digit2'), 'É'],
    [ev('Ж', { shiftKey: true }, 'Semicolon'), 'Shift+Ж'],
    [ev('ж', {}, 'Semicolon'), 'Ж'],
    [ev('Ж', { ctrlKey: true, shiftKey: true }, 'Semicolon'), 'Ctrl+Shift+Ж'],
    // Letters whose capital is another key's or more than one letter keep their own name: the
    // German ß (capital SS), the Turkish dotless ı (capital I, the i key's) beside its i and İ.
    [ev('ß', {}, 'Minus'), 'ß'],
    [ev('ß', { ctrlKey: true }, 'Minus'), 'Ctrl+ß'],
    [ev('ı', {}, 'KeyI'), 'ı'],
    [ev('I', { shiftKey: true }, 'KeyI'), 'Shift+I'],
    [ev('i', {}, 'Quote'), 'I'],
    [ev('İ', { shiftKey: true }, 'Quote'), 'Shift+İ'],
    // Without cases (no unshifted form that differs): as before.
    [ev('あ', { shiftKey: true }, 'KeyA'), 'あ'],
    [ev('2', { shiftKey: true }, 'Digit2'), '2'],
    [ev('§', { shiftKey: true }, 'Backquote'), '§'],
    // Shift with a digit or punctuation key shows in the character itself.
    [ev('+', { ctrlKey: true, shiftKey: true }, 'Equal'), 'Ctrl++'],
    [ev('!', { shiftKey: true }, 'Digit1'), '!'],
    [ev('ArrowLeft', { shiftKey: true }), 'Shift+ArrowLeft'],
    [ev('Enter'), 'Enter'],
  ])('%o is %s', (e, name) => {
    expect(chordName(e)).toBe(name);
  });
});

describe('withheldByShell', () => {
  it.each([
    ['F5', false, true],
    ['Ctrl+Shift+F5', false, true],
    ['F7', false, true],
    ['BrowserRefresh', false, true],
    ['Alt+F5', false, false],
    ['F3', true, true],
    ['F3', false, false],
    ['Ctrl+F3', true, false],
    ['Shift+F3', true, true],
    ['Ctrl+R', false, true],
    ['Ctrl+Shift+P', false, true],
    ['R', false, false],
    ['Ctrl+Alt+G', false, false],
    ['Ctrl+S', false, false],
  ])('%s (text field %s): %s', (chord, inText, withheld) => {
    expect(withheldByShell(chord, inText)).toBe(withheld);
  });
});

describe('isTextEntry', () => {
  it.each([
    ['TEXTAREA', undefined, true],
    ['input', 'text', true],
    ['INPUT', 'number', true],
    ['INPUT', null, true],
    ['INPUT', 'range', false],
    ['INPUT', 'Checkbox', false],
    ['INPUT', 'file', false],
    ['SELECT', undefined, false],
    ['BUTTON', undefined, false],
  ])('%s %s', (tag, type, expected) => {
    expect(isTextEntry(tag, type)).toBe(expected);
  });
});

describe('Mac naming', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', '', true],
    ['Mozilla/5.0 (X11; Linux x86_64)', '', false],
    ['Mozilla/5.0 (X11; Linux x86_64)', '?mac', true],
  ])('%s %s', (ua, search, mac) => {
    expect(detectMac(ua, search)).toBe(mac);
  });

  it.each([
    ['Redo (Ctrl+Shift+Z)', 'Redo (⇧⌘Z)'],
    ['Ctrl-click adds a cell', '⌘-click adds a cell'],
    ['Alt+drag copies', '⌥-drag copies'],
    ['Shift+F3 finds back', 'Shift+F3 finds back'],
    ['Shift-click extends', 'Shift-click extends'],
    ['Hold Ctrl to pick', 'Hold ⌘ to pick'],
    ['Ctrl+Backspace, Ctrl+Del', '⌘⌫, ⌘⌦'],
    ['Alt+1 to Alt+9', '⌥1 to ⌥9'],
    ['Ctrl+Alt+arrows nudge', '⌥⌘-arrows nudge'],
    ['Shift+Ctrl drags a square', '⇧⌘ drags a square'],
    ['Ctrl+Alt to pick', '⌥⌘ to pick'],
    ['Ctrl+= zooms', '⌘= zooms'],
    ['Ctrl+F12', '⌘F12'],
    ['Ctrl+Shift+Sprites', '⌘+Shift+Sprites'],
    ['Ctrlish words stay', 'Ctrlish words stay'],
  ])('%s', (text, mac) => {
    expect(macStyle(text)).toBe(mac);
  });
});
