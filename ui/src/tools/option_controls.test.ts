import { describe, expect, it } from 'vitest';
import { cellsTooltip, popoverPlacement } from './option_controls';

describe('popover placement', () => {
  it('opens upward near the bottom when there is more room above', () => {
    const place = popoverPlacement({ w: 1000, h: 700 }, { left: 900, top: 600, bottom: 624 }, 320, 300);
    expect(place).toEqual({ left: 672, width: 320, top: null, bottom: 596, maxHeight: 588 });
  });

  it('opens below when the content fits there, and is never wider than the window allows', () => {
    expect(popoverPlacement({ w: 1000, h: 700 }, { left: 2, top: 100, bottom: 124 }, 320, 300)).toEqual({
      left: 8,
      width: 320,
      top: 128,
      bottom: null,
      maxHeight: 564,
    });
    expect(popoverPlacement({ w: 300, h: 700 }, { left: 50, top: 100, bottom: 124 }, 320, 10).width).toBe(284);
  });
});

describe('the Cells tooltip', () => {
  it("is the rule's description as a sentence, then the mode's explanation", () => {
    expect(cellsTooltip('a 4 × 8 cell (the background and 3 more)', 'keep')).toBe(
      'A 4 × 8 cell (the background and 3 more).\nA pixel that would give its cell one color too many is left out',
    );
  });
});
