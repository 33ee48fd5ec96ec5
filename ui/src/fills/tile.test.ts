import { describe, expect, it } from 'vitest';
import type { ModeKey, Settings } from '../protocol/commands';
import { formatRows, settingsFixture } from '../testing/replies';
import { deriveFillGrid, type FillGrid } from './fill_grid';
import { emptyTile, isLinedUp, lineUp, pickUpTile, readTile, tileAsPattern, validTile, type Tile } from './tile';

function grid(format: ModeKey, change: (s: Settings) => void = () => undefined): FillGrid {
  const row = formatRows().find((r) => r.id === format) ?? null;
  return deriveFillGrid({ format: row, settings: settingsFixture(change), width: row?.w ?? 0, height: row?.h ?? 0, rule: null });
}
const piece = (w: number, h: number, pix: (i: number) => number = () => 1) => ({ w, h, pix: Uint8Array.from({ length: w * h }, (_, i) => pix(i)) });
const tile = (pix: string, w: number, h: number, extra: Partial<Tile> = {}): Tile => ({ ...emptyTile(), name: 'T', w, h, pix, ...extra });

describe('picking up a tile', () => {
  it.each([
    ['a hires selection 65 × 3', 'hires', 65, 3, "A fill pattern is up to 64 × 64 of the format's pixels; the selection is 65 × 3."],
    ['130 picture pixels on koalaspr count 65', 'koalaspr', 130, 2, "A fill pattern is up to 64 × 64 of the format's pixels; the selection is 65 × 2."],
    ['a hires selection 3 × 65', 'hires', 3, 65, "A fill pattern is up to 64 × 64 of the format's pixels; the selection is 3 × 65."],
  ] as const)('%s is refused', (_name, format, w, h, text) => {
    expect(pickUpTile(piece(w, h), 0, 0, grid(format))).toBe(text);
  });

  it('passes 128 picture pixels on koalaspr, 64 format pixels', () => {
    const got = pickUpTile(piece(128, 1), 0, 0, grid('koalaspr'));
    expect(typeof got === 'string' ? got : [got.w, got.h, got.wide, got.grid]).toEqual([64, 1, true, 'wide']);
  });

  it('refuses a piece with nothing in it', () => {
    expect(pickUpTile(piece(4, 4, () => 255), 0, 0, grid('hires'))).toBe('Nothing is selected.');
  });

  it('takes the bounding box on the grid, the first colour of a shared format pixel, "." where none landed', () => {
    // On koalaspr at x 2: picture columns 2 and 3 are format column 1, 4 and 5 format column 2.
    const p = { w: 4, h: 2, pix: Uint8Array.from([2, 9, 5, 6, 255, 255, 255, 12]) };
    const got = pickUpTile(p, 2, 10, grid('koalaspr'), 'mine');
    expect(got).toEqual({
      name: 'mine', w: 2, h: 2, pix: '25.c', scale: 1, ox: 1, oy: 10, from: [1, 10], wide: true, tied: false, grid: 'wide',
    });
  });

  it('marks a tile tied on a tied grid, or where its rows meet the band', () => {
    const mixed = grid('mixed', (s) => {
      s.clock = '48';
      s.mixed.y0 = 40;
      s.mixed.y1 = 80;
    });
    const above = pickUpTile(piece(4, 2), 0, 37, mixed);
    const into = pickUpTile(piece(4, 4), 0, 37, mixed);
    const tied240 = pickUpTile(piece(8, 1), 0, 0, grid('hires240'));
    expect([above, into, tied240].map((t) => (typeof t === 'string' ? t : [t.w, t.tied, t.grid]))).toEqual([
      [4, false, 'narrow band 40-80'],
      [4, true, 'narrow band 40-80'],
      [6, true, 'narrow tied'],
    ]);
  });
});

describe('a tile as a one-bit pattern', () => {
  it.each([
    ['one colour with see-through cells', tile('3.3.', 4, 1), 7, 2, { ink: 3, paper: -1, rows: ['#.#.'], clear: true }],
    ['the primary is one of the two', tile('1121', 4, 1), 2, 9, { ink: 2, paper: 1, rows: ['..#.'], clear: false }],
    ['the secondary is one of the two: the other is ink', tile('1121', 4, 1), 9, 1, { ink: 2, paper: 1, rows: ['..#.'] }],
    ['neither: the colour with fewer cells', tile('5aa', 3, 1), 7, 8, { ink: 5, paper: 10, rows: ['#..'] }],
    ['a tie goes to the colour first in pix', tile('a55a', 2, 2), 7, 8, { ink: 10, paper: 5, rows: ['#.', '.#'] }],
  ])('%s', (_name, t, primary, secondary, want) => {
    expect(tileAsPattern(t, primary, secondary)).toMatchObject({ ...want, invert: false, name: 'T' });
  });

  it.each([
    ['three colours', tile('123', 3, 1)],
    ['two colours and see-through cells', tile('12.', 3, 1)],
    ['one colour, nothing see-through', tile('44', 2, 1)],
    ['the empty tile', emptyTile()],
  ])('%s does not qualify', (_name, t) => {
    expect(tileAsPattern(t, 1, 0)).toBeNull();
  });
});

describe('checking and lining up tiles', () => {
  const good = { name: 'n', w: 2, h: 1, pix: '0f', scale: 1, ox: 0, oy: 0, from: [4, 2], wide: false, tied: false, grid: 'narrow' };
  it.each([
    ['a whole tile', good, true],
    ['only w, h and pix: the rest from the empty tile', { w: 1, h: 1, pix: '.' }, true],
    ['pix "0g"', { ...good, pix: '0g' }, false],
    ['pix of the wrong length', { ...good, pix: '0' }, false],
    ['w 65', { ...good, w: 65, pix: '0'.repeat(65) }, false],
    ['w 1.5', { ...good, w: 1.5 }, false],
    ['scale 9', { ...good, scale: 9 }, false],
    ['an infinite origin', { ...good, ox: Infinity }, false],
    ['from of one number', { ...good, from: [1] }, false],
    ['wide as text', { ...good, wide: 'yes' }, false],
    ['the empty tile itself', emptyTile(), false],
    ['not an object', 'tile', false],
  ])('%s: %s', (_name, stored, ok) => {
    expect(validTile(stored) !== null).toBe(ok);
    if (!ok) expect(readTile(stored)).toEqual(emptyTile());
  });

  it('is lined up where it was picked up, on the same grid, by whole tiles', () => {
    const t = tile('0f', 2, 1, { ox: 8, oy: 3, from: [4, 2], grid: 'narrow' });
    expect([isLinedUp(t, 'narrow'), isLinedUp({ ...t, ox: 7 }, 'narrow'), isLinedUp(t, 'wide')]).toEqual([true, false, false]);
    expect(isLinedUp({ ...t, from: null }, 'narrow')).toBe(false);
    expect([lineUp(t, 'narrow'), lineUp(t, 'wide')].map((x) => [x.ox, x.oy])).toEqual([[4, 2], [0, 0]]);
  });
});
