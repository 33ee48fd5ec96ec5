import { describe, expect, it } from 'vitest';
import { counted, logoChanges, wholeCell } from './snap';

describe('the Snap tool', () => {
  const pic = { w: 16, h: 10, shown: new Uint8Array(160), base: new Uint8Array(160).fill(1) };

  it('turns a snap answer into the changes of the picture in hand', () => {
    // Pixel 1 to 1 is back to the conversion (255); pixel 2 to 0 changes nothing shown.
    expect([...(logoChanges(pic, [[1, 1], [2, 0]]) ?? [])]).toEqual([[1, 255]]);
  });

  it.each([[[[160, 1]]], [[[-1, 1]]], [[[3, 2]]], [[[3]]], [[[1.5, 1]]]])('refuses %j', (pairs) => {
    expect(logoChanges(pic, pairs)).toBeNull();
  });

  it('hovers only whole cells, 4 pixels wide in multicolour', () => {
    expect(wholeCell(pic, 8, 15, 7)).toEqual([1, 0]);
    expect(wholeCell(pic, 8, 3, 8)).toBeNull();
    expect(wholeCell({ w: 10, h: 8 }, 4, 7, 0)).toEqual([1, 0]);
    expect(wholeCell({ w: 10, h: 8 }, 4, 8, 0)).toBeNull();
  });

  it('counts words', () => {
    expect([counted(1, 'other cell'), counted(2, 'pixel'), counted(1200, 'cell')]).toEqual(['1 other cell', '2 pixels', '1,200 cells']);
  });
});
