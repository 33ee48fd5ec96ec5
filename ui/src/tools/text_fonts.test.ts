import { describe, expect, it } from 'vitest';
import { builtinFonts, fontGroups, fontLabel, isPixelFont, matchesSearch, sizeSent, textRequest } from './text_fonts';

const options = { text: 'VARDELLO', font: 'builtin:8x8', size: 16, scales: { 'builtin:3x5': 2, 'builtin:8x8': 1 }, spacing: 0, bold: false };

describe('the Text tool’s requests', () => {
  it('sends a typed backslash and n as a line break, real line breaks as they are', () => {
    const typed = ['A', '\\', 'n', 'B'].join('');
    expect(textRequest({ ...options, text: typed }, [1, 1]).text).toBe('A\nB');
    expect(textRequest({ ...options, text: 'A\nB\\nC' }, [2, 1])).toMatchObject({ text: 'A\nB\nC', px: [2, 1] });
  });

  it.each([
    ['builtin:3x5', { 'builtin:3x5': 2 }, 16, 10],
    ['builtin:8x8', {}, 16, 8],
    ['builtin:8x8', { 'builtin:8x8': 4 }, 16, 32],
    ['/usr/share/fonts/x/DejaVuSans.ttf', {}, 48, 48],
    ['/usr/share/fonts/x/DejaVuSans.ttf', {}, 900, 200],
  ])('asks %s at scales %j, size %d, for size %d', (font, scales, size, sent) => {
    expect(sizeSent({ font, scales, size })).toBe(sent);
  });
});

describe('the font chooser', () => {
  it.each([
    ['Press Start 2P', true],
    ['8-bit Operator', true],
    ['C64 Pro Mono', true],
    ['Perfect DOS VGA 437', true],
    ['Dosis', false],
    ['Terminus', false],
    ['DejaVu Sans Mono', false],
  ])('reads %s as a pixel font: %s', (name, pixel) => {
    expect(isPixelFont(name)).toBe(pixel);
  });

  it('finds every word of the search', () => {
    expect(matchesSearch('DejaVu Sans Mono', 'dejavu mono')).toBe(true);
    expect(matchesSearch('DejaVu Sans', 'dejavu mono')).toBe(false);
  });

  it('groups the fonts and lists 400 of 450 installed ones', () => {
    const installed = Array.from({ length: 450 }, (_, i) => ({ id: `/f/font${i}.ttf`, name: `Font ${i}` }));
    const fonts = [...builtinFonts, { id: '/f/ps.ttf', name: 'Press Start 2P' }, ...installed];
    const groups = fontGroups(fonts, '');
    expect(groups.builtin.map((f) => f.id)).toEqual(['builtin:8x8', 'builtin:3x5']);
    expect(groups.pixel.map((f) => f.name)).toEqual(['Press Start 2P']);
    expect(groups.installed).toHaveLength(400);
    expect(fontGroups(fonts, 'font 449').installed.map((f) => f.name)).toEqual(['Font 449']);
  });

  it('shows a font named with markup as its characters, and an unknown id by its file name', () => {
    expect(fontLabel([{ id: 'a', name: '<b>Bold & Co' }], 'a')).toBe('<b>Bold & Co');
    expect(fontLabel([], '/usr/share/fonts/x/Gone.ttf')).toBe('Gone.ttf');
  });
});
