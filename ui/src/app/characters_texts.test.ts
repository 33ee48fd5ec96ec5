import { describe, expect, it } from 'vitest';
import { editorHint, headColour, lineTooltip, mergedText, nearText, notFittingText, targetName } from './characters_texts';

describe('the Characters panel texts', () => {
  it.each([
    [258, 256, 256, 'error'],
    [210, 200, 256, 'warn'],
    [150, 200, 256, null],
  ] as const)('%i characters, limit %i of %i: head colour %s', (total, limit, max, colour) => {
    expect(headColour({ total, limit, max, reserved: 0, ecm: false, logo: false })).toBe(colour);
  });

  it('says when a merge brings the picture within the limit', () => {
    expect(mergedText(10, 'glyph 3', 12, 80, 210, 200)).toBe(
      '10 characters merged into glyph 3: 12 cells repainted (80 pixels). 200 / 200 characters: it fits now.',
    );
    expect(mergedText(1, 'the blank character', 1, 1, 150, 200)).toBe(
      '1 character merged into the blank character: 1 cell repainted (1 pixel). 149 / 200 characters.',
    );
  });

  it.each([
    [35, 20, 57, 64, '35 characters have near-duplicates (1–2 pixels apart, marked ≈): merging them could save up to 20.'],
    [4, 12, 210, 200, '4 characters have near-duplicates (1–2 pixels apart, marked ≈): merging them could save up to 12, enough to fit.'],
    [0, 0, 10, 200, 'No two characters are within 2 pixels of each other.'],
  ])('near-duplicates %i saving %i at %i / %i', (n, s, t, l, text) => {
    expect(nearText(n, s, t, l)).toBe(text);
  });

  it('names counts, reserved characters and merge targets', () => {
    expect(notFittingText(1)).toMatch(/^1 character don't fit/);
    expect(lineTooltip({ total: 9, limit: 64, max: 64, reserved: 2, ecm: true, logo: true })).toBe(
      'The characters the logo needs (2 reserved for the program, the blank and full ones included) and what an ECM charset holds',
    );
    expect(editorHint(false, false, 3, false, true)).toBe(
      'A stroke here changes all 3 cells that use it, each in its own colors (one undo step). Starting on a pixel already the chosen code paints %00.',
    );
    expect(targetName(null, 256, 256, 'its near-duplicate')).toBe('its near-duplicate');
    expect(targetName('full', 1, 64, '')).toBe('the full character');
  });
});
