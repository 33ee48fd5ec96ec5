import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../testing/memory_storage';
import {
  addMyPattern,
  forgetMyPattern,
  myPatternsKey,
  newPatternId,
  patternLibrary,
  rampLibrary,
  rampsKey,
  readMyPatterns,
  renameMyPattern,
  storeMyPatterns,
  type MyPattern,
} from './libraries';
import { emptyTile, type Tile } from './tile';

const tile = (n: number, extra: Partial<Tile> = {}): Tile => ({ ...emptyTile(), w: 1, h: 1, pix: (n % 16).toString(16), wide: n >= 16, ...extra });
let ids = 0;
const nextId = () => `id${++ids}`;
const names = (list: readonly MyPattern[]) => list.map((e) => e.tile.name);

function fill(count: number): MyPattern[] {
  let list: MyPattern[] = [];
  for (let n = 0; n < count; n++) list = addMyPattern(list, tile(n, { tied: n >= 32 }), nextId);
  return list;
}

const throwing = {
  read(): string | null {
    throw new Error('storage is off');
  },
  write(): void {
    throw new Error('storage is off');
  },
};

describe('my patterns', () => {
  it('keeps 48: a 49th lets go of the oldest still named "Pattern {n}", never one the user named', () => {
    let list = fill(48);
    expect(names(list).slice(0, 2)).toEqual(['Pattern 48', 'Pattern 47']);
    list = renameMyPattern(list, list[47].id, '  Sky ');
    list = addMyPattern(list, tile(3, { h: 2, pix: '33' }), nextId);
    expect(list).toHaveLength(48);
    expect(names(list)[0]).toBe('Pattern 49');
    expect(names(list)).not.toContain('Pattern 2');
    expect(names(list)[47]).toBe('Sky');
  });

  it('when no "Pattern {n}" is left after the new one, lets go of the last', () => {
    let list = fill(48);
    for (const e of list) list = renameMyPattern(list, e.id, `mine ${e.id}`);
    const last = list[47].tile.name;
    list = addMyPattern(list, tile(3, { h: 2, pix: '33' }), nextId);
    expect([list.length, names(list).includes(last)]).toEqual([48, false]);
  });

  it('moves equal content to the front with the new tile, keeping its name and id', () => {
    const list = fill(3);
    const moved = addMyPattern(list, tile(0, { ox: 5 }), nextId);
    expect(moved.map((e) => e.id)).toEqual([list[2].id, list[0].id, list[1].id]);
    expect(moved[0].tile).toMatchObject({ name: 'Pattern 1', ox: 5 });
  });

  it('names a new tile "Pattern {n}" from the list’s length + 1, past names taken', () => {
    let list = fill(3);
    list = renameMyPattern(list, list[0].id, 'Pattern 4');
    expect(names(addMyPattern(list, tile(9), nextId))[0]).toBe('Pattern 5');
  });

  it('renames trimmed and cut to 40 characters; an empty name keeps the old one; forgets', () => {
    const list = fill(2);
    expect(renameMyPattern(list, list[0].id, `  ${'x'.repeat(50)} `)[0].tile.name).toBe('x'.repeat(40));
    expect(renameMyPattern(list, list[0].id, '   ')[0].tile.name).toBe('Pattern 2');
    expect(names(forgetMyPattern(list, list[0].id))).toEqual(['Pattern 1']);
  });

  it('drops stored entries with a numeric id or a bad tile; a non-array is empty', () => {
    const good = { id: 'a', tile: { ...tile(1), name: 'ok' } };
    const storage = memoryStorage({
      [myPatternsKey]: JSON.stringify([good, { id: 7, tile: tile(2) }, { id: 'b', tile: { ...tile(3), pix: 'g' } }, 'x']),
    });
    expect(readMyPatterns(storage)).toEqual([good]);
    expect(readMyPatterns(memoryStorage({ [myPatternsKey]: '{"a": 1}' }))).toEqual([]);
    expect(readMyPatterns(memoryStorage({ [myPatternsKey]: '[' }))).toEqual([]);
  });

  it('stores and reads back; storage that throws reads as empty and writes nothing', () => {
    const storage = memoryStorage();
    const list = fill(2);
    storeMyPatterns(list, storage);
    expect(readMyPatterns(storage)).toEqual(list);
    expect(readMyPatterns(throwing)).toEqual([]);
    expect(() => storeMyPatterns(list, throwing)).not.toThrow();
  });

  it('makes ids of the time in base 36, a hyphen and five base-36 characters', () => {
    expect(newPatternId(1_700_000_000_000, () => 0.5)).toBe(`${(1_700_000_000_000).toString(36)}-iiiii`);
    expect(newPatternId()).toMatch(/^[0-9a-z]+-[0-9a-z]{5}$/);
  });
});

describe('ramp and pattern libraries', () => {
  it('save, list and forget ramps; entries that are no colour list are left out', () => {
    const storage = memoryStorage({ [rampsKey]: JSON.stringify({ Old: [0, 1], Bad: [0, 16], Worse: 'x' }) });
    const ramps = rampLibrary(storage);
    ramps.save('Mine', [6, 14]);
    expect([...ramps.list()]).toEqual([['Old', [0, 1]], ['Mine', [6, 14]]]);
    ramps.forget('Old');
    expect([...ramps.list().keys()]).toEqual(['Mine']);
  });

  it('keeps patterns as rows of "#" and "."', () => {
    const storage = memoryStorage({ 'vardello.patterns': JSON.stringify({ Odd: ['#x'], Empty: [], Blank: [''] }) });
    const patterns = patternLibrary(storage);
    patterns.save('Bars', ['##..']);
    expect([...patterns.list()]).toEqual([['Bars', ['##..']]]);
  });

  it('reads unreadable or throwing storage as an empty library', () => {
    expect(rampLibrary(memoryStorage({ [rampsKey]: 'not json' })).list().size).toBe(0);
    expect(rampLibrary(throwing).list().size).toBe(0);
    expect(() => rampLibrary(throwing).save('A', [1])).not.toThrow();
  });
});
