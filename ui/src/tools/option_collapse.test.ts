import { describe, expect, it } from 'vitest';
import { collapseBar, type BarItem } from './option_collapse';

// The Pencil's bar: Cells (low), separator, Mode (the first segmented), Size (high), Shape with
// Soft glued, Pixel-perfect, separator, Mirror.
const bar: BarItem[] = [
  { width: 150, priority: 0 },
  { width: 1, priority: 1, separator: true },
  { width: 170, priority: 2 },
  { width: 110, priority: 2 },
  { width: 120, priority: 1 },
  { width: 60, priority: 1, with: true },
  { width: 100, priority: 1 },
  { width: 1, priority: 1, separator: true },
  { width: 230, priority: 1 },
];

describe('the option bar collapse', () => {
  it.each([
    [1100, [], 1006],
    [800, [0, 1, 7, 8], 592],
    [400, [0, 1, 4, 5, 7, 8], 396],
  ])('at %i px hides %j', (width, hidden, need) => {
    const out = collapseBar(bar, width, 8);
    expect([...out.hidden].sort((a, b) => a - b)).toEqual(hidden);
    expect(out.need).toBe(need);
  });

  // The "More" button (72 px and the gap) shows once anything is left out, so the rest must fit
  // beside it: at 860 px leaving out Cells alone would fit the rest only without it. While
  // everything fits, no room is kept for it.
  it.each([
    [1100, 80, [], 1006],
    [860, 0, [0, 1], 839],
    [860, 80, [0, 1, 7, 8], 592],
  ])('at %i px with %i px for More hides %j', (width, more, hidden, need) => {
    const out = collapseBar(bar, width, 8, more);
    expect([...out.hidden].sort((a, b) => a - b)).toEqual(hidden);
    expect(out.need).toBe(need);
  });

  it('never leaves two separators in a row, nor one first or last', () => {
    const items: BarItem[] = [
      { width: 1, priority: 1, separator: true },
      { width: 50, priority: 0 },
      { width: 1, priority: 1, separator: true },
      { width: 1, priority: 1, separator: true },
      { width: 50, priority: 2 },
      { width: 1, priority: 1, separator: true },
    ];
    expect([...collapseBar(items, 1000, 4).hidden].sort()).toEqual([0, 3, 5]);
    expect([...collapseBar(items, 60, 4).hidden].sort()).toEqual([0, 1, 2, 3, 5]);
  });

  it('counts a hint shrunk', () => {
    const items: BarItem[] = [{ width: 400, priority: 1, shrink: 310 }];
    expect(collapseBar(items, 100, 8)).toEqual({ hidden: new Set(), need: 90 });
  });
});
