import { describe, expect, it } from 'vitest';
import { findNamed, namesEqual, storedSelectionName, trimWhiteSpace } from './given_names';

describe('names compared as the back end compares them', () => {
  it.each([
    ['leading space and capitals', ' SELECTION 1', 'Selection 1', true],
    ['a trailing next-line character is white space', 'name\u0085', 'name', true],
    ['ideographic space', '\u3000name\u3000', 'name', true],
    ['the byte-order mark is not white space', '\uFEFFname', 'name', false],
    ['zero-width space is not white space', 'name\u200B', 'name', false],
    ['a final sigma lower-cases to ς', 'ΣΑΣ', 'σας', true],
    ['full mapping: İ is i and a dot above, not i', 'İ', 'i', false],
    ['full mapping both sides', 'İx', 'i\u0307X', true],
    ['a lone surrogate compares as it stands', 'A\uD800', 'a\uD800', false],
  ])('%s', (_name, a, b, equal) => {
    expect(namesEqual(a, b)).toBe(equal);
  });

  it('trims only the 25 white space characters', () => {
    const all = '\t\n\u000B\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000';
    expect([...all].length).toBe(25);
    expect(trimWhiteSpace(`${all}a b${all}`)).toBe('a b');
    expect(trimWhiteSpace('\u180Ea\u180E')).toBe('\u180Ea\u180E');
  });

  it('cuts a selection name to its first 60 characters and trims again', () => {
    const letters = 'abcdefghij'.repeat(7);
    expect(storedSelectionName(`  ${letters}`)).toBe(letters.slice(0, 60));
    expect(storedSelectionName(`${'a'.repeat(59)} tail`)).toBe('a'.repeat(59));
    // Characters, not UTF-16 units: 60 emoji stay 60.
    expect([...storedSelectionName('😀'.repeat(70))].length).toBe(60);
    expect(findNamed([{ name: 'x' }, { name: letters.slice(0, 60) }], storedSelectionName(letters))?.name).toBe(letters.slice(0, 60));
  });
});
