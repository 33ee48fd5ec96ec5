import { describe, expect, it } from 'vitest';
import type { ClockUse, ModeKey, PictureReport, SpriteUse } from '../protocol/commands';
import { formatRow } from '../testing/replies';
import { cellPart, clashText, frameItem, hiddenItems, msText, rasterPart, screenPlace, spritesItem, type ItemKey } from './status_texts';

describe('the readout', () => {
  const koala = { px: [2, 1] as [number, number], place: screenPlace({ top: 51, left: 0 }, 0, [2, 1]) };
  it.each<[string, number, number, [number, number] | null, string]>([
    ['koala at the first pixel', 0, 0, [4, 8], ' · cell 0,0'],
    ['koala at the last pixel', 159, 199, [4, 8], ' · cell 39,24'],
    ['a format without cells', 5, 5, null, ''],
  ])('%s', (_name, x, y, cell, text) => expect(cellPart(x, y, cell)).toBe(text));

  it.each<[string, number, number, { top: number; left: number }, [number, number], string]>([
    ['koala at the first pixel', 0, 0, koala.place, koala.px, 'col 0, row 0 · line 51 $33'],
    ['koala at the last pixel', 159, 199, koala.place, koala.px, 'col 39, row 24 · line 250 $FA'],
    ['FLI shifted right by its band', 0, 0, { top: 51, left: 24 }, [2, 1], 'col 3, row 0 · line 51 $33'],
    ['a screen left of the first column', 0, 0, { top: 51, left: -16 }, [1, 1], 'border, row 0 · line 51 $33'],
    ['right of the last column', 310, 0, { top: 51, left: 16 }, [1, 1], 'border, row 0 · line 51 $33'],
    ['a line above the picture rows', 0, 0, { top: 7, left: 0 }, [1, 1], 'col 0, row -6 · line 7 $07'],
  ])('%s', (_name, x, y, place, px, text) => expect(rasterPart(x, y, place, px)).toBe(text));

  it('without a screen place the picture sits below the top border, after the band', () => {
    expect(screenPlace(undefined, 24, [2, 1])).toEqual({ top: 51, left: 48 });
  });
});

const standard = (kernel: number, frame: number, vic = 0) => ({ kernel, frame, left: frame - kernel, vic });

describe('the raster item', () => {
  const fli: ClockUse = { per_phi2: 1, clock: '1 MHz', pal: standard(13653, 19656), ntsc: standard(13653, 16565), whole: false, how: '' };
  it('shows the VICE standard, PAL by default', () => {
    const item = frameItem(fli, 'square', false, false);
    expect(item.text).toBe('Raster 69.5% PAL');
    expect(item.tooltip.split('\n')).toEqual([
      'The viewer’s raster time (its display code, the kernel) at 1 MHz:',
      'PAL: 13,653 of 19,656 cycles a frame (69.5%); 6,003 left for other code (30.5%)',
      'NTSC: 13,653 of 16,565 cycles a frame (82.4%); 2,912 left for other code (17.6%)',
      'Shown for PAL: VICE runs PAL (Preferences).',
    ]);
  });

  it.each<[string, string, boolean, boolean, string, string]>([
    ['NTSC preferred', 'square', false, true, 'Raster 82.4% NTSC', 'Shown for NTSC: VICE runs NTSC (Preferences).'],
    ['an NTSC pixel shape, whatever VICE runs', 'ntsc', false, false, 'Raster 82.4% NTSC', 'Shown for NTSC: the picture’s NTSC pixel shape.'],
    ['a PAL pixel shape on a raced format', 'pal', true, true, 'Raster 69.5% PAL', 'Shown for PAL: the picture’s PAL pixel shape.'],
    ['square on a raced format', 'square', true, false, 'Raster 69.5% PAL · 82.4% NTSC', 'Shown for PAL and NTSC: the Ultimate runs either.'],
  ])('%s', (_name, aspect, raced, ntsc, text, last) => {
    const item = frameItem(fli, aspect, raced, ntsc);
    expect(item.text).toBe(text);
    expect(item.tooltip.split('\n').at(-1)).toBe(last);
  });

  it('names turbo cycles, the VIC, a whole frame and the report', () => {
    const turbo: ClockUse = { per_phi2: 63, clock: '64 MHz', pal: standard(826_000, 1_245_888, 1000), ntsc: standard(826_000, 1_049_580, 900), whole: false, how: 'Raced.' };
    const item = frameItem(turbo, 'square', true, false);
    expect(item.text).toBe('Raster 66.3% PAL · 78.7% NTSC');
    const lines = item.tooltip.split('\n');
    expect(lines[0]).toBe('The viewer’s raster time (its display code, the kernel) at 64 MHz, 63 turbo cycles a phi2 cycle:');
    expect(lines[1]).toBe('PAL: 826,000 of 1,245,888 turbo cycles a frame (66.3%); 419,888 left for other code (33.7%)');
    expect(lines).toContain('The VIC takes 1,000 cycles a frame on PAL, 900 on NTSC (badlines, sprite fetches).');
    expect(lines).toContain('Raced.');
    const whole = frameItem({ ...turbo, per_phi2: 20, whole: true }, 'pal', false, false);
    expect(whole.text).toBe('Raster 100% PAL');
    expect(whole.tooltip).toContain('at 64 MHz:\nPAL: 826,000 of 1,245,888 SuperCPU cycles');
    expect(whole.tooltip).toContain('The kernel holds the whole frame by construction.');
  });
});

describe('the sprites item', () => {
  const bands = Array.from({ length: 17 }, (_, i): [number, number, number] => (i === 0 ? [137, 137, 2] : [140 + i * 3, 142 + i * 3, 8]));
  const use: SpriteUse = { hardware: 8, placed: 13, roles: ['3 multicolor'], bands, most: 8 };
  it('counts the hardware sprites and the placements, the bands cut at 12', () => {
    const item = spritesItem(use);
    expect(item?.text).toBe('8 sprites · 13 placed');
    const lines = item?.tooltip.split('\n') ?? [];
    expect(lines.slice(0, 4)).toEqual([
      '8 of the 8 hardware sprites, placed 13 times: multiplexed (used again down the screen)',
      '· 3 multicolor',
      'Most on one line: 8',
      'Sprites on each line (the picture’s lines):',
    ]);
    expect(lines[4]).toBe('  137: 2');
    expect(lines[5]).toBe('  143–145: 8');
    expect(lines.length).toBe(4 + 12 + 1);
    expect(lines.at(-1)).toBe('  … 5 more bands');
  });

  it.each<[string, SpriteUse | null, string | null]>([
    ['none placed', { ...use, placed: 0 }, null],
    ['no usage', null, null],
    ['one, not multiplexed', { ...use, hardware: 1, placed: 1 }, '1 sprite'],
  ])('%s', (_name, u, text) => expect(spritesItem(u)?.text ?? null).toBe(text));
});

describe('the clash text', () => {
  const chars = (clashes: number, overflow: number): PictureReport => ({ kind: 'chars', clashes, overflow });
  it.each<[string, ModeKey, number, PictureReport | null, string]>([
    ['one cell of a charset logo', 'ecm', 1, null, "1 cell don't fit the charset"],
    ['characters both ways', 'mcchars', 5, chars(2, 3), "2 cells can't show as painted, 3 cells don't fit the charset"],
    ['characters over the charset only', 'hireschars', 1, chars(0, 1), "1 cell don't fit the charset"],
    ['characters, the report counting none', 'ecmchars', 4, chars(0, 0), "4 cells can't show as painted"],
    ['characters without their report', 'mcchars', 2, null, "2 cells can't show as painted or don't fit the charset"],
    ['the sprite sheet', 'sprites', 1, null, '1 sprite with colors their roles can’t show'.replace('’', "'")],
    ['bitmap with sprites', 'koalaspr', 1234, null, "1,234 cells can't show as painted"],
    ['FLI with sprites', 'hiresfli', 2, null, "2 cells can't show as painted"],
    ['the SuperCPU picture', 'koalascpu', 1, null, "1 cell can't show as painted"],
    ['multicolor FLI', 'fli', 3, null, '3 color clashes'],
    ['koala', 'koala', 1, null, '1 color clash'],
    ['hires', 'hires', 7, null, '7 color clashes'],
  ])('%s', (_name, format, n, report, text) => expect(clashText(formatRow(format), n, report)).toBe(text));
});

describe('the render time and the fitting', () => {
  it.each([
    [0.27, '<1 ms'],
    [1, '1 ms'],
    [1234.6, '1,235 ms'],
  ])('%s ms reads %s', (ms, text) => expect(msText(ms)).toBe(text));

  const widths: Record<ItemKey, number> = { format: 80, colors: 60, bg: 90, sprites: 70, frame: 110, edits: 100, clash: 150, ms: 40 };
  const total = Object.values(widths).reduce((a, b) => a + b + 10, 0);
  it.each<[number, ItemKey[]]>([
    [total, []],
    [total - 1, ['ms']],
    [total - 51, ['ms', 'bg']],
    [total - 151, ['ms', 'bg', 'colors']],
    [160, ['ms', 'bg', 'colors', 'frame', 'sprites', 'edits', 'format']],
    [0, ['ms', 'bg', 'colors', 'frame', 'sprites', 'edits', 'format', 'clash']],
  ])('in %s px drops %j', (room, dropped) => expect([...hiddenItems(widths, room, 10)]).toEqual(dropped));

  it('an item the render lacks takes no room and is not dropped', () => {
    expect([...hiddenItems({ format: 80, clash: 150 }, 250, 10)]).toEqual([]);
  });
});
