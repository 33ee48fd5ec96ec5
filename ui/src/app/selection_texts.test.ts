import { describe, expect, it } from 'vitest';
import type { StateSnapshot } from '../protocol/commands';
import { defaultSelectionName, savedSizeNote, transparentWhy } from './selection_texts';

const named = (...names: string[]) => names.map((name) => ({ name }));

describe('the default name of a new saved selection', () => {
  it.each([
    ['none saved', named(), 'Selection 1'],
    ['1, 2 and 4 taken', named('Selection 1', 'Selection 2', 'Selection 4'), 'Selection 5'],
    ['lower case and a trailing space still take their number', named('Selection 1', 'selection 2 '), 'Selection 3'],
    ['counts from the number saved, not from 1', named('a', 'b'), 'Selection 3'],
    ['a taken next number is passed by', named('x', 'SELECTION 2', 'Selection 3'), 'Selection 4'],
  ])('%s', (_name, list, expected) => {
    expect(defaultSelectionName(list)).toBe(expected);
  });
});

describe('the size noted on a selection saved in another format', () => {
  // A multicolor picture, 160 × 200 pixels two hires pixels wide.
  const pic = { w: 160, h: 200, px: [2, 1] };
  it.each<[string, number, number, [number, number], string | null]>([
    ['the same size and pixel shape', 160, 200, [2, 1], null],
    ['saved in hires', 320, 200, [1, 1], '320 × 200'],
    ['only the width differs', 80, 200, [2, 1], '80 × 200'],
    ['only the height differs', 160, 192, [2, 1], '160 × 192'],
    ['only the pixel width differs', 160, 200, [1, 1], '160 × 200'],
    ['only the pixel height differs', 160, 200, [2, 2], '160 × 200'],
  ])('%s', (_name, w, h, px, expected) => {
    expect(savedSizeNote(pic, { name: 'a', w, h, px })).toBe(expected);
  });
});

describe('why Transparent in the source is off', () => {
  const base = { source: { name: 'a.png' }, source_lost: null, imported: null, see_through: true };
  const doc = (over: object) => ({ ...base, ...over }) as unknown as StateSnapshot;
  it.each([
    ['no picture', null, false, 'No picture'],
    ['a missing source, named', doc({ source: null, source_lost: { name: 'cover.jpg', path: null, why: null } }), true, "The source picture cover.jpg wasn't found (Find it… in the Frame panel looks for it)"],
    ['an opened C64 file', doc({ source: null, imported: { name: 'x.kla', read_as: 'koala', path: null } }), true, 'An opened C64 file has no source picture'],
    ['no source at all', doc({ source: null }), true, 'No source picture'],
    ['an opaque source', doc({ see_through: false }), true, 'The source is opaque and covers the whole picture'],
    ['see-through unknown counts as possible', doc({ see_through: null }), true, null],
    ['a see-through source', doc({}), true, null],
  ])('%s', (_name, d, hasPicture, expected) => {
    expect(transparentWhy(d, hasPicture)).toBe(expected);
  });
});
