import { describe, expect, it } from 'vitest';
import { deriveFillGrid, type FillGrid } from '../fills/fill_grid';
import { defaultFillStyle, defaultGenSettings, type FillStyle, type GenSettings } from '../fills/fill_style';
import { choosePattern, generatedFill } from '../fills/generated';
import { libraryName } from '../fills/libraries';
import { patternDescriptor } from '../fills/pattern_catalogue';
import { emptyTile, type Tile } from '../fills/tile';
import type { ModeKey } from '../protocol/commands';
import { formatRows, settingsFixture } from '../testing/replies';
import { alignedScales, appendToRamp, characterCountText, generatedCharacters, maxRampColors, newSeed, paramChange, previewOrigin, snapAligned, stepAligned, switchRamp, tileHeading } from './fill_editors';
import { colorCount } from './pattern_pickup';

const tile = (pix: string, w: number, h: number, extra: Partial<Tile> = {}): Tile => ({ ...emptyTile(), name: 'T', w, h, pix, ...extra });

describe('editor texts and limits', () => {
  it('counts colours singular for one and through formatCount', () => {
    expect([colorCount(1), colorCount(2), colorCount(1234)]).toEqual(['1 color', '2 colors', '1,234 colors']);
    expect(tileHeading(tile('5.', 2, 1))).toBe('Pattern in its own colors: T (2 × 1, 1 color)');
    expect(tileHeading(tile('56', 2, 1, { name: '' }))).toBe('Pattern in its own colors: picked up (2 × 1, 2 colors)');
    expect(tileHeading(emptyTile())).toBe('Pattern in its own colors');
  });

  it('ignores a 33rd ramp colour', () => {
    const full = Array.from({ length: maxRampColors - 1 }, (_, i) => i % 16);
    const ramp = appendToRamp(full, 7);
    expect(ramp.length).toBe(32);
    expect(appendToRamp(ramp, 9)).toEqual(ramp);
  });

  it('trims names for saved patterns and ramps and cuts them to 40 characters', () => {
    expect(libraryName('  Dusk  ')).toBe('Dusk');
    expect(libraryName(`${'ä'.repeat(45)}`)).toBe('ä'.repeat(40));
    expect(libraryName('   ')).toBe('');
  });
});

describe('the generated editor’s scale and ramp switches', () => {
  // Koala's 4 × 8 cells of three colours and the background, hires's 8 × 8 of two.
  const gridOf = (format: ModeKey): FillGrid => {
    const row = formatRows().find((r) => r.id === format) ?? null;
    const rule = format === 'koala' ? { cw: 4, ch: 8, limit: 3, free: 1, shared: 0 } : { cw: 8, ch: 8, limit: 2, free: 0, shared: 0 };
    return deriveFillGrid({ format: row, settings: settingsFixture(), width: row?.w ?? 0, height: row?.h ?? 0, rule });
  };
  const gen = (extra: Partial<GenSettings> = {}): GenSettings => ({ ...defaultGenSettings(), ...extra });

  it('steps and snaps to the scales that repeat on the cells; none without Align', () => {
    const grid = gridOf('koala');
    const list = alignedScales(gen({ id: 'bricks', sets: { bricks: { a: 2 } } }), grid, [0, 1]);
    expect(list).not.toBeNull();
    const scales = list ?? [];
    expect(scales.length).toBeLessThan(patternDescriptor('bricks').scale.max - patternDescriptor('bricks').scale.min + 1);
    expect(stepAligned(scales, scales[0], 1)).toBe(scales[1]);
    expect(stepAligned(scales, scales[0], -1)).toBe(scales[0]);
    expect(snapAligned([2, 4, 8], 3)).toBe(4);
    expect(snapAligned([2, 4, 8], 7)).toBe(8);
    expect(alignedScales(gen({ id: 'bricks', align: false }), grid, [0, 1])).toBeNull();
  });

  it('raises Fish scales to at least round(16 ÷ the pixel width) at 3 rings; Through the ramp moves a default scale', () => {
    const koala = gridOf('koala');
    const raised = paramChange(gen({ id: 'scales', align: false, sets: { scales: { scale: 2 } } }), koala, [0, 1], 'a', 3);
    expect(raised.sets.scales).toEqual({ scale: 8, a: 3 });
    const hires = gridOf('hires');
    const byDefault = choosePattern(gen({ id: 'scales', align: false }), hires, [0, 1]).scale;
    const switched = switchRamp(gen({ id: 'scales', align: false, sets: { scales: { scale: byDefault } } }), hires, [0, 1], true);
    expect([switched.ramp, switched.sets.scales.scale]).toEqual([true, undefined]);
    const kept = switchRamp(gen({ id: 'scales', align: false, sets: { scales: { scale: byDefault + 1 } } }), hires, [0, 1], true);
    expect(kept.sets.scales.scale).toBe(byDefault + 1);
  });

  it('centres the previews of the patterns made for the picture on their focus, on whole tied groups', () => {
    const style = (id: string, sets: GenSettings['sets'] = {}): FillStyle => ({ ...defaultFillStyle(), kind: 'generated', gen: gen({ id, sets }) });
    const hires = gridOf('hires');
    // The rings' middle and a rising sun's centre at 80 % of the picture's height.
    expect(previewOrigin(style('rings'), hires, 320, 148, 44)).toEqual([160 - 74, 100 - 22]);
    expect(previewOrigin(style('sunburst', { sunburst: { b: 80 } }), hires, 320, 52, 30)).toEqual([160 - 26, 160 - 15]);
    expect(previewOrigin(style('bricks'), hires, 320, 148, 44)).toEqual([0, 0]);
    expect(previewOrigin({ ...style('rings'), kind: 'pattern' }, hires, 320, 148, 44)).toEqual([0, 0]);
    // Koala's picture is 160 wide in its own pixels; Hires 240's 4 picture columns are 3 of its own.
    expect(previewOrigin(style('rings'), gridOf('koala'), 160, 52, 30)).toEqual([80 - 26, 100 - 15]);
    const [x] = previewOrigin(style('rings'), gridOf('hires240'), 320, 148, 44);
    expect(x % 4).toBe(0);
    expect(Math.abs(x + 74 - 160)).toBeLessThanOrEqual(2);
  });

  it('gives a new seed within 1-99,999, never the current one', () => {
    const rolls = [0.5, 0.5, 0];
    expect(newSeed(50000, () => rolls.shift() ?? 0)).toBe(1);
  });
});

describe('the generated editor’s character count on the charset logo', () => {
  const logo = formatRows().find((r) => r.id === 'ecm') ?? null;
  const gridOf = (w: number, h: number): FillGrid => deriveFillGrid({ format: logo, settings: settingsFixture(), width: w, height: h, rule: null });
  const style = (gen: Partial<GenSettings>, extra: Partial<FillStyle> = {}): FillStyle => ({
    ...defaultFillStyle(),
    kind: 'generated',
    ...extra,
    gen: { ...defaultGenSettings(), ...gen },
  });
  const picture = (w: number, h: number, v: number) => ({ shown: new Uint8Array(w * h).fill(v), w, h });
  // Written from the rule: each 8 × 8 cell's set bits as a string, the blank and full ones always
  // among them, plus the reserved characters.
  const byHand = (s: FillStyle, w: number, h: number, reserved: number, ink = 0): number => {
    const fill = generatedFill(s, gridOf(w, h), 0, 1);
    const seen = new Set(['0'.repeat(64), '1'.repeat(64)]);
    for (let cy = 0; cy < h; cy += 8)
      for (let cx = 0; cx < w; cx += 8) {
        let bits = '';
        for (let y = cy; y < cy + 8; y++) for (let x = cx; x < cx + 8; x++) bits += fill(x, y) === ink ? '1' : '0';
        seen.add(bits);
      }
    return reserved + seen.size;
  };

  it.each([
    ['a maze made for the picture', { id: 'maze', align: false }],
    ['bricks aligned to the cells', { id: 'bricks', align: true }],
    ['inverted stars', { id: 'stars', invert: true, seed: 77 }],
  ])('counts %s as the distinct glyphs with blank, full and the reserved ones', (_name, gen) => {
    const s = style(gen);
    const n = generatedCharacters(s, gridOf(64, 32), 5, picture(64, 32, 1), 3);
    expect(n).toBe(byHand(s, 64, 32, 3));
    expect(n).toBeGreaterThan(3 + 2);
  });

  it('keeps the picture under see-through pixels and takes the primary as the ink through a ramp', () => {
    const g = gridOf(32, 16);
    const seeThrough = style({ id: 'maze', align: false, clear: true });
    // Under a picture of set bits the clear pixels are ink too: every cell is the full one.
    expect(generatedCharacters(seeThrough, g, 5, picture(32, 16, 0), 2)).toBe(2 + 2);
    expect(generatedCharacters(seeThrough, g, 5, picture(32, 16, 1), 2)).toBe(byHand(style({ id: 'maze', align: false }), 32, 16, 2));
    // Through a ramp the pixels of the primary are the ink, all others the paper.
    const ramp = style({ id: 'plasma', ramp: true, seed: 9 }, { ramp: [6, 5, 14] });
    const n = generatedCharacters(ramp, g, 5, picture(32, 16, 1), 0);
    expect(n).toBe(byHand(ramp, 32, 16, 0, 5));
    expect(n).toBeGreaterThan(2);
  });

  it('counts only pictures of whole characters and writes the line through formatCount', () => {
    expect(generatedCharacters(style({}), gridOf(36, 16), 5, picture(36, 16, 1), 0)).toBeNull();
    expect(characterCountText(6, 64)).toBe('6 of 64 characters over the whole picture');
    expect(characterCountText(1002, 256)).toBe('1,002 of 256 characters over the whole picture: 746 too many');
  });
});
