import { execFileSync } from 'node:child_process';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../testing/memory_storage';
import type { Rgb } from '../protocol/commands';
import { hexWord, largestVpl, paletteName, paletteNamesKey, readVpl, rememberPaletteName, vplTooBig } from './vpl';

const colors = Array.from({ length: 16 }, (_, i) => [i * 16, 255 - i * 16, (i * 37) & 0xff] as Rgb);
const hex = (v: number) => v.toString(16).toUpperCase().padStart(2, '0');
const lines = (rows: Rgb[], extra = '') => rows.map((c) => `${c.map(hex).join(' ')}${extra}`).join('\n');

describe('reading a VICE palette file', () => {
  it.each([
    ['plain lines', lines(colors)],
    ['a fourth column and comments', `# Vardello test palette\n${lines(colors, ' 0  # colour')}\n`],
    ['lower case, tabs, blank lines and CR LF', lines(colors).toLowerCase().replace(/ /g, '\t').replace(/\n/g, '\r\n\r\n')],
  ])('%s load', (_name, text) => {
    expect(readVpl('c64.vpl', text)).toEqual({ ok: true, rgb: colors });
  });

  it.each([
    ['15 colour lines', lines(colors.slice(0, 15)), 'c64.vpl has 15 colors; a C64 palette has 16.'],
    ['17 colour lines', lines([...colors, colors[0]]), 'c64.vpl has 17 colors; a C64 palette has 16.'],
    ['one colour line', lines(colors.slice(0, 1)), 'c64.vpl has 1 color; a C64 palette has 16.'],
    ['no colour lines', '# only a comment\n', 'c64.vpl has 0 colors; a C64 palette has 16.'],
    ['a line of two words', `${lines(colors.slice(0, 5))}\n12 34\n`, 'c64.vpl isn\'t a VICE palette file (a line reads "12 34").'],
    ['a value above 255', `100 00 00\n${lines(colors.slice(1))}`, 'c64.vpl isn\'t a VICE palette file (a line reads "100 00 00").'],
    ['a signed word', `+1F 00 00\n${lines(colors.slice(1))}`, 'c64.vpl isn\'t a VICE palette file (a line reads "+1F 00 00").'],
    ['a 0x word', `00 0x1F 00\n${lines(colors.slice(1))}`, 'c64.vpl isn\'t a VICE palette file (a line reads "00 0x1F 00").'],
    [
      'a long line, cut at 30 characters',
      `zz ${'y'.repeat(40)}\n`,
      `c64.vpl isn't a VICE palette file (a line reads "zz ${'y'.repeat(27)}").`,
    ],
    [
      'a control character',
      `\u0001${lines(colors)}`,
      'c64.vpl isn\'t a VICE palette file (it isn\'t text: a .vpl has a line "RR GG BB" for each of the 16 colors).',
    ],
  ])('%s are refused', (_name, text, error) => {
    expect(readVpl('c64.vpl', text)).toEqual({ ok: false, error });
  });

  it('refuses a PNG read as text', () => {
    const png = execFileSync('convert', ['-size', '4x4', 'xc:red', 'png:-']);
    const text = new TextDecoder().decode(png);
    expect(readVpl('red.png', text)).toEqual({
      ok: false,
      error: 'red.png isn\'t a VICE palette file (it isn\'t text: a .vpl has a line "RR GG BB" for each of the 16 colors).',
    });
  });

  it.each([
    [largestVpl, null],
    [largestVpl + 1, { ok: false, error: 'That palette file is too big.' }],
    [100 * 1024 * 1024, { ok: false, error: 'That palette file is too big.' }],
  ])('a file of %i bytes is refused by its size: %j', (size, refusal) => {
    expect(vplTooBig(size)).toEqual(refusal);
  });

  it.each([
    ['1F', 31],
    ['ff', 255],
    ['0x1F', null],
    ['0X1f', null],
    ['0', 0],
    ['7g', 7],
    ['+1F', null],
    [' 1F', null],
    ['', null],
  ])('the word %j reads %j', (word, value) => {
    expect(hexWord(word)).toBe(value);
  });
});

describe('the names of loaded palettes', () => {
  let storage: ReturnType<typeof memoryStorage>;
  beforeEach(() => {
    storage = memoryStorage();
    vi.stubGlobal('localStorage', { getItem: storage.read, setItem: storage.write });
  });
  afterEach(() => vi.unstubAllGlobals());

  const palette = (n: number) => colors.map((c) => [c[0], c[1], n] as Rgb);
  const storedNames = () => Object.values(JSON.parse(storage.data.get(paletteNamesKey)!) as Record<string, string>);

  it('keeps the newest 30: the 31st drops the first added', () => {
    for (let n = 0; n < 31; n++) rememberPaletteName(palette(n), `p${n}.vpl`);
    expect(storedNames()).toEqual(Array.from({ length: 30 }, (_, i) => `p${i + 1}.vpl`));
    expect(paletteName(palette(0))).toBeNull();
    expect(paletteName(palette(30))).toBe('p30.vpl');
  });

  it('loading the same colours again renames the entry in its first place', () => {
    rememberPaletteName(palette(1), 'a.vpl');
    rememberPaletteName(palette(2), 'b.vpl');
    rememberPaletteName(palette(1), 'c.vpl');
    expect(storedNames()).toEqual(['c.vpl', 'b.vpl']);
  });

  it('counts unreadable storage as empty', () => {
    storage.data.set(paletteNamesKey, '{not json');
    expect(paletteName(palette(1))).toBeNull();
    rememberPaletteName(palette(1), 'a.vpl');
    expect(storedNames()).toEqual(['a.vpl']);
  });
});
