import { describe, expect, it } from 'vitest';
import { answeredLabel, cellsPhrase, followUpLabel, questionText, recoloredText, refusedText, type CellSize } from './stroke_report';

const koala: CellSize = { cw: 4, ch: 8, merge: null, h: 200 };
const afli: CellSize = { cw: 8, ch: 1, merge: 196, h: 200 };

describe('the stroke’s texts', () => {
  it('count pixels with a comma every three digits, in the question too', () => {
    expect(questionText(1234, 10000)).toBe("1,234 pixels of 10,000 don't fit their cells.");
    expect(refusedText(koala, undefined, 1234, [0], false)).toBe("1,234 pixels didn't fit their 4 × 8 cells.");
  });

  it('name the merged last row’s height only when every pixel lies in it', () => {
    expect(cellsPhrase(afli, 2, [196, 199])).toBe('their 8 × 4 cells');
    expect(cellsPhrase(afli, 2, [195, 199])).toBe('their 8 × 1 cells');
    expect(cellsPhrase({ ...koala, size: '4 × 8', cw: 8 }, 1, [0])).toBe('its 4 × 8 cell');
    expect(cellsPhrase(null, 1, [0])).toBe('its cell');
    expect(cellsPhrase(null, 2, [0, 1])).toBe('their cells');
  });

  it.each([
    [1, 1, 0, 'One of your pixels recolored so its 4 × 8 cell stays within the limit.'],
    [20, 3, 2, '20 pixels, 3 of them yours, recolored so their 4 × 8 cells stay within the limit; 2 are outside the selection.'],
    [5, 5, 1, '5 of your pixels recolored so their 4 × 8 cells stay within the limit; 1 is outside the selection.'],
    [1, 0, 1, '1 pixel recolored so its 4 × 8 cell stays within the limit; it is outside the selection.'],
    [1200, 0, 1200, '1,200 pixels recolored so their 4 × 8 cells stay within the limit; all are outside the selection.'],
  ])('recoloured %i, %i mine, %i outside', (n, mine, outside, text) => {
    expect(recoloredText(koala, n, mine, outside, [0])).toBe(text);
  });

  it('label the answers and follow-ups', () => {
    expect(answeredLabel('Fill', 'recolor')).toBe('Fill (recolored cells)');
    expect(answeredLabel('Fill', 'allow')).toBe('Fill (clashes allowed)');
    expect(followUpLabel('Pencil', 'allow')).toBe('Pencil: allow clashes');
    expect(followUpLabel('Pencil', 'recolor')).toBe('Pencil: recolor cells');
  });
});
