import { describe, expect, it } from 'vitest';
import { placeSubmenu } from './menu_place';

describe('submenu placement', () => {
  it.each<[string, [number, number], number, number, number, { left: number; top: number; maxHeight: number | null }]>([
    ['right of its row', [200, 420], 800, 600, 300, { left: 423, top: 295, maxHeight: null }],
    ['kept above the window’s foot', [200, 420], 800, 600, 500, { left: 423, top: 446, maxHeight: null }],
    ['left of its row near the right edge', [300, 520], 700, 600, 300, { left: 77, top: 295, maxHeight: null }],
    ['below, indented, when neither side fits', [200, 420], 600, 600, 300, { left: 224, top: 326, maxHeight: null }],
    ['above when there is more room there', [200, 420], 600, 600, 500, { left: 224, top: 348, maxHeight: null }],
    ['below, scrolling, in a short window', [200, 420], 600, 250, 100, { left: 224, top: 126, maxHeight: 120 }],
  ])('%s', (_name, [left, right], w, h, top, at) => {
    expect(placeSubmenu({ left, right, top, bottom: top + 24 }, 220, 150, { w, h })).toEqual(at);
  });
});
