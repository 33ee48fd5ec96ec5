import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fillGrid } from '../fills/fill_grid';
import { myPatternsKey, readMyPatterns } from '../fills/libraries';
import { emptyTile, type Tile } from '../fills/tile';
import type { ModeKey } from '../protocol/commands';
import { documentStore, type Picture } from '../store/document';
import { currentToast, dismissToast, statusLine } from '../store/status_line';
import { stubLocalStorage } from '../testing/memory_storage';
import { catalogueFixture, formatRows, pictureFixture, settingsFixture, snapshotFixture } from '../testing/replies';
import { defaultFills, toolStore } from '../toolstate/tool_store';
import { brushStore } from './brush_store';
import { pickupOwner, renameEverywhere, selectionAsPattern, tileToPaint } from './pattern_pickup';
import { rectMask } from './selection';

// A picture of the format in the document store, its colours from a function of x and y, and the
// page's fill grid on it.
function open(format: ModeKey, w: number, h: number, colour: (x: number, y: number) => number): Picture {
  const base = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) base[y * w + x] = colour(x, y);
  const row = formatRows().find((r) => r.id === format) ?? null;
  const pic: Picture = pictureFixture(w, h, row?.px ?? [1, 1], base, documentStore.generation);
  const settings = settingsFixture((s) => {
    s.format = format;
  });
  documentStore.set({ init: catalogueFixture(), doc: snapshotFixture({ settings }), pic });
  fillGrid.update({ format: row, settings, width: w, height: h, rule: null });
  return pic;
}

const select = (pic: Picture, x0: number, y0: number, x1: number, y1: number) => toolStore.setSel({ mask: rectMask(pic.w, pic.h, x0, y0, x1, y1) });
const toast = () => currentToast()?.text;
const tile = (pix: string, w: number, h: number, extra: Partial<Tile> = {}): Tile => ({ ...emptyTile(), name: 'T', w, h, pix, ...extra });

// Rows "0666" and "0066": five cells of 6, three of 0.
const twoColours = (x: number, y: number) => (x === 0 || (y === 1 && x === 1) ? 0 : 6);

beforeEach(() => {
  stubLocalStorage(vi.stubGlobal);
  dismissToast();
  toolStore.setOptions({ tool: 'fill', fills: defaultFills(), shape: 'line', pencilPattern: false, pencilMode: 'shade' });
  brushStore.setState({ custom: null });
  documentStore.set({ primary: 1, secondary: 0 });
});

describe('tile to pattern', () => {
  it.each([
    ['the primary is one of them', 6, 0, 6, 0],
    ['the secondary is one of them: the other', 3, 0, 6, 0],
    ['neither: the one of fewer cells', 3, 5, 0, 6],
  ] as const)('tile 0666/0066, %s', (_name, primary, secondary, ink, paper) => {
    const got = tileToPaint(tile('06660066', 4, 2), primary, secondary);
    expect(got && [got.primary, got.secondary, got.pattern.rows]).toEqual([ink, paper, ink === 6 ? ['.###', '..##'] : ['#...', '##..']]);
  });

  it('one colour and see-through cells: the set cells that colour, the secondary stays, the rest clear', () => {
    const got = tileToPaint(tile('5.', 2, 1), 3, 4);
    expect(got && [got.primary, got.secondary, got.pattern.rows, got.pattern.clear]).toEqual([5, 4, ['#.'], true]);
    expect(tileToPaint(tile('012', 3, 1), 0, 1)).toBeNull();
  });
});

describe('use selection as fill pattern', () => {
  it('refuses a 65 × 10 selection on hires with the tile rule, and warns without a selection', () => {
    const pic = open('hires', 80, 16, () => 2);
    expect(selectionAsPattern()).toBe(false);
    expect([toast(), currentToast()?.kind]).toEqual(['Select the pixels to fill with first.', 'warn']);
    select(pic, 3, 2, 67, 11);
    expect(selectionAsPattern()).toBe(false);
    expect(toast()).toBe("A fill pattern is up to 64 × 64 of the format's pixels; the selection is 65 × 10.");
    expect(toolStore.fillOf('fill').kind).toBe('solid');
  });

  it('makes a two-colour selection the Fill tool’s tile, then a pattern whose colours "Keep my colors" puts back', () => {
    const pic = open('hires', 16, 8, (x, y) => twoColours(x - 4, y - 2));
    select(pic, 4, 2, 7, 3);
    toolStore.setTool('move');
    expect(selectionAsPattern()).toBe(true);
    expect(toast()).toBe(
      'Fill pattern (the Fill tool): 4 × 2, 2 colors of its own, kept as “Pattern 1”. Two colors: its options make it a pattern of the paint colors.',
    );
    expect(toolStore.getState().tool).toBe('fill');
    expect(toolStore.getState().sel.mask).toBeNull();
    const style = toolStore.fillOf('fill');
    expect([style.kind, style.tile.pix, style.tile.name, style.tile.ox, style.tile.oy]).toEqual(['tile', '06660066', 'Pattern 1', 4, 2]);

    documentStore.set({ primary: 3, secondary: 5 });
    select(pic, 4, 2, 7, 3);
    expect(selectionAsPattern({ owner: 'fill', kind: 'pattern' })).toBe(true);
    expect(toast()).toBe('Fill pattern (the Fill tool): 4 × 2, in the paint colors, now its own two, kept as “Pattern 1”.');
    expect(toolStore.fillOf('fill').pattern.rows).toEqual(['#...', '##..']);
    expect([documentStore.getState().primary, documentStore.getState().secondary]).toEqual([0, 6]);
    const keep = currentToast()?.actions.find((a) => a.label === 'Keep my colors');
    expect(keep).toBeDefined();
    if (keep) statusLine.runAction(keep);
    expect([documentStore.getState().primary, documentStore.getState().secondary]).toEqual([3, 5]);
    expect(readMyPatterns().map((e) => e.tile.name)).toEqual(['Pattern 1']);
  });

  it('fills the Shapes tool’s filled counterpart and the Pencil’s pattern, with their sentences', () => {
    const pic = open('hires', 16, 8, (x) => x % 3);
    toolStore.setOptions({ tool: 'shapes', shape: 'ellipse' });
    select(pic, 0, 0, 2, 0);
    expect(selectionAsPattern()).toBe(true);
    expect(toast()).toBe('Fill pattern (the Shapes tool): 3 × 1, 3 colors of its own, kept as “Pattern 1”. Shape: Filled ellipse.');
    expect([toolStore.getState().tool, toolStore.getState().shape, toolStore.fillOf('shapes').kind]).toEqual(['shapes', 'disc', 'tile']);

    toolStore.setTool('pencil');
    brushStore.setState({ custom: { w: 1, h: 1, pix: Uint8Array.from([1]) } });
    select(pic, 0, 0, 0, 0);
    expect(selectionAsPattern()).toBe(true);
    expect(toast()).toBe(
      'Fill pattern (the Pencil): 1 × 1, 1 color of its own, kept as “Pattern 2”. The brush picked up from the selection is put down, so the Pencil paints the pattern.',
    );
    expect([toolStore.getState().pencilPattern, toolStore.getState().pencilMode, brushStore.getState().custom]).toEqual([true, 'draw', null]);
  });

  it('takes the tool in hand’s style only when it has one (never the Gradient tool’s)', () => {
    expect(['fill', 'gradient', 'text', 'image', 'move'].map((t) => pickupOwner(t))).toEqual(['fill', 'fill', 'text', 'image', 'fill']);
    expect(pickupOwner('move', 'shapes')).toBe('shapes');
    expect(pickupOwner('move', 'gradient')).toBe('fill');
  });

  it('renames the tile in every style that uses it; another tile of the same name stays', () => {
    const pic = open('hires', 16, 8, (x, y) => twoColours(x, y));
    select(pic, 0, 0, 3, 1);
    selectionAsPattern({ owner: 'fill' });
    select(pic, 0, 0, 3, 1);
    selectionAsPattern({ owner: 'text' });
    toolStore.setFill('image', { kind: 'tile', tile: { ...toolStore.fillOf('fill').tile, pix: '66660066' } });
    const [entry] = readMyPatterns();
    renameEverywhere(entry.id, '   Bricks of my own, a long name past forty characters   ');
    const cut = 'Bricks of my own, a long name past forty';
    expect(readMyPatterns()[0].tile.name).toBe(cut);
    expect([toolStore.fillOf('fill').tile.name, toolStore.fillOf('text').tile.name, toolStore.fillOf('image').tile.name]).toEqual([cut, cut, 'Pattern 1']);
  });

  it('drops unreadable My patterns entries when it adds one', () => {
    localStorage.setItem(myPatternsKey, JSON.stringify([{ id: 1, tile: tile('1', 1, 1) }, { id: 'x', tile: { w: 2 } }, 'junk']));
    const pic = open('hires', 8, 8, () => 4);
    select(pic, 0, 0, 1, 1);
    expect(selectionAsPattern()).toBe(true);
    expect(readMyPatterns().map((e) => e.tile.name)).toEqual(['Pattern 1']);
  });
});
