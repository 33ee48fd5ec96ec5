import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { hasPending, PaintStroke, resolvePending, storeContext, type CellMode, type PendingChoice } from '../paint/paint_stroke';
import type { ModeKey, PictureReport } from '../protocol/commands';
import { documentStore, type Picture } from '../store/document';
import { currentToast, dismissToast } from '../store/status_line';
import { catalogueFixture, formatRows, pictureFixture, settingsFixture, snapshotFixture } from '../testing/replies';
import { toolStore } from '../toolstate/tool_store';
import { canRedoFloat, floatOverlay, liftSelection, moveFloat, takesEveryPixel, nudgeSelection, paintFloat, pictureChanged, placeFloat, redoFloat, resetSelection, undoFloat } from './floating';
import { regionAt } from './regions';
import { clearSelection, fillWithSecondary } from './selection_edits';
import { overlay } from '../views/overlay';
import { brushStore } from './brush_store';
import { copySelection, currentClip, pastePiece, pasteSize } from './clip';
import { brushFromSelection, checkPickedBrush } from './picked_brush';
import { currentFloat, rectMask } from './selection';
import { normaliseAngle } from './move_handles';
import {
  outlineSelection,
  redoTransformLabel,
  shadowSelection,
  rotateFloat,
  scaleFloat,
  scaleFloatBy,
  transformInfo,
  turnOrFlip,
  undoTransform,
  undoTransformLabel,
} from './transforms';

// A picture of the format in the document store, its shown colours from a function of x and y.
function open(format: ModeKey, w: number, h: number, colour: (x: number, y: number) => number, px: [number, number] = [1, 1]): Picture {
  const base = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) base[y * w + x] = colour(x, y);
  const pic: Picture = pictureFixture(w, h, px, base, documentStore.generation);
  const settings = settingsFixture((s) => {
    s.format = format;
    s.cells.bg = null;
  });
  documentStore.set({ init: catalogueFixture(), doc: snapshotFixture({ settings }), pic });
  pictureChanged(pic);
  return pic;
}

// The shown picture with the floating piece drawn over it.
function onScreen(pic: Picture): number[] {
  const out = Array.from(pic.shown);
  for (const [p, v] of floatOverlay(pic) ?? []) out[p] = v === 255 ? pic.base[p] : v;
  return out;
}

const putBack = () => resetSelection();
const select = (pic: Picture, x0: number, y0: number, x1: number, y1: number) => toolStore.setSel({ mask: rectMask(pic.w, pic.h, x0, y0, x1, y1) });

function selMask(): Uint8Array {
  const m = toolStore.getState().sel.mask;
  if (!(m instanceof Uint8Array)) throw new Error('no selection');
  return m;
}

let paint: MockInstance<typeof documentStore.paint>;

beforeEach(() => {
  paint = vi.spyOn(documentStore, 'paint').mockResolvedValue(undefined);
  toolStore.setOptions({ cellMode: 'recolor', leave: 'background', transparent: -1 });
  documentStore.set({ primary: 1, secondary: 0 });
});

afterEach(async () => {
  await resolvePending('cancel');
  resetSelection();
  dismissToast();
  documentStore.set({ pic: null, doc: null, init: null });
  vi.restoreAllMocks();
});

describe('lifting and placing', () => {
  it('leaves pixels the cells can\'t clear in the picture, and placing unmoved changes nothing', async () => {
    // Hires: cell A holds 0 and 1, cell B 1 and 2, so clearing to 0 is refused only in B.
    const pic = open('hires', 16, 8, (x) => (x < 4 ? 0 : x < 8 ? 1 : x < 12 ? 1 : 2));
    const before = Array.from(pic.shown);
    toolStore.setOptions({ cellMode: 'keep', leave: 'secondary' });
    select(pic, 0, 0, 15, 0);
    expect(liftSelection()).toBe(true);
    const f = currentFloat()!;
    expect([...f.from!]).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect([...f.pix.subarray(8)]).toEqual(Array(8).fill(255));
    expect([...f.pix.subarray(0, 8)]).toEqual([0, 0, 0, 0, 1, 1, 1, 1]);
    expect(currentToast()?.text).toBe("8 pixels couldn't be cleared (cell limits) and stay where they are.");
    expect(toolStore.getState().sel.mask).toBeNull();
    // Lifted, not painted; drawn where it floats, the piece covers its cleared origin.
    expect(Array.from(pic.shown)).toEqual(before);
    expect(onScreen(pic)).toEqual(before);
    await placeFloat();
    expect(paint).toHaveBeenCalledTimes(1);
    expect(paint.mock.calls[0][1]).toBe('Move');
    expect(Array.from(documentStore.getState().pic!.shown)).toEqual(before);
    expect(currentFloat()).toBeNull();
    expect([...selMask()].slice(0, 16)).toEqual([1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0]);
  });

  it('paints a piece put down where it was back in the same colours, whatever the cells and the leave colour', async () => {
    // Row 0 is lifted; its first pixel is the only one of its colour in the cell, so clearing it
    // to the leave colour makes room that clearing the rest of the row uses up. Koala's background
    // 0 is free in every cell; in hires it is not. Edited: row 0 is a hand edit over colour 9.
    const koala = (x: number, y: number) => (y === 0 ? (x === 0 ? 10 : 5) : (x + y) % 2 ? 6 : 0);
    const hires = (x: number, y: number) => (y === 0 && x === 0 ? 10 : 5);
    const cases: [ModeKey, number, [number, number], (x: number, y: number) => number, CellMode, 'secondary' | 'background' | 'conversion', boolean][] = [
      ['koala', 4, [2, 1], koala, 'keep', 'secondary', false],
      ['koala', 4, [2, 1], koala, 'recolor', 'secondary', false],
      ['koala', 4, [2, 1], koala, 'keep', 'conversion', true],
      ['hires', 8, [1, 1], hires, 'keep', 'background', false],
    ];
    for (const [format, w, px, colour, cellMode, leave, edited] of cases) {
      const name = `${format} ${cellMode} ${leave}`;
      const pic = open(format, w, 8, edited ? (x, y) => (y === 0 ? 9 : colour(x, y)) : colour, px);
      if (edited)
        for (let x = 0; x < w; x++) {
          pic.layer[x] = colour(x, 0);
          pic.shown[x] = colour(x, 0);
        }
      const before = Array.from(pic.shown);
      toolStore.setOptions({ cellMode, leave });
      documentStore.set({ secondary: 2 });
      select(pic, 0, 0, w - 1, 0);
      liftSelection();
      expect(currentFloat()!.from!.length, name).toBe(w);
      expect(onScreen(pic), name).toEqual(before);
      dismissToast();
      await placeFloat();
      expect(Array.from(documentStore.getState().pic!.shown), name).toEqual(before);
      expect(currentToast(), name).toBeNull();
      resetSelection();
    }
  });

  it('paints a moved piece\'s origin in the leave colour and only its inside pixels', async () => {
    const pic = open('hires', 8, 2, (x) => (x < 2 ? 3 : 5));
    select(pic, 0, 0, 1, 1);
    liftSelection();
    expect(nudgeSelection(1, 0, true, true)).toBe(true);
    expect(currentFloat()!.x).toBe(8);
    nudgeSelection(-1, 0, false, true);
    // The view's own road writes the same pixels as the overlay's map.
    const painted = pic.shown.slice();
    paintFloat(painted, pic);
    expect(Array.from(painted)).toEqual(onScreen(pic));
    await placeFloat();
    const shown = documentStore.getState().pic!.shown;
    expect([...shown.subarray(0, 8)]).toEqual([0, 0, 5, 5, 5, 5, 5, 3]);
    expect([...selMask()].filter(Boolean).length).toBe(2);
  });

  it('lifts without a trial stroke only where the trial would take every pixel', () => {
    // Every format and cell mode on a picture of mixed colours, cleared to three colours (255: the
    // conversion's): where the lift skips the trial, a trial stroke takes each pixel.
    let seed = 7;
    const noise = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) % 16;
    const skipped: string[] = [];
    for (const row of formatRows())
      for (const mode of ['recolor', 'allow', 'keep'] as CellMode[]) {
        const pic = open(row.id, Math.min(row.w, 48), Math.min(row.h, 42), () => noise(), [...row.px]);
        toolStore.setOptions({ cellMode: mode });
        const context = storeContext(pic);
        if (!takesEveryPixel(context)) continue;
        skipped.push(`${row.id} ${mode}`);
        for (const leave of [0, 6, 255]) {
          const trial = new PaintStroke(pic, { clip: false }, context);
          let refused = 0;
          for (let y = 0; y < pic.h; y++) for (let x = 0; x < pic.w; x++) if (!trial.set(x, y, leave)) refused++;
          expect(refused, `${row.id} ${mode} leave ${leave}`).toBe(0);
        }
      }
    expect(skipped).toEqual(expect.arrayContaining(['hires recolor', 'koala recolor', 'hires allow', 'koala allow']));
    expect(skipped).not.toContain('hires keep');
    expect(skipped).not.toContain('koala keep');
  });

  it('puts back, brings back with Redo, and forgets it once the document changed', () => {
    const pic = open('hires', 8, 8, () => 1);
    select(pic, 1, 1, 2, 2);
    const mask = toolStore.getState().sel.mask;
    liftSelection();
    expect(undoFloat()).toBe(true);
    expect(toolStore.getState().sel.mask).toBe(mask);
    expect(canRedoFloat()).toBe(true);
    expect(redoFloat()).toBe(true);
    expect(currentFloat()!.w).toBe(2);
    undoFloat();
    documentStore.set({ doc: { ...documentStore.getState().doc!, history: [{ label: 'Pencil', done: true }] } });
    expect(canRedoFloat()).toBe(false);
    expect(redoFloat()).toBe(false);
  });
});

describe('the bitmaps with sprites under "Recolor cells"', () => {
  // Three 8 × 8 cells of hires columns, the third under a multicolour sprite (its colours 3, 4 and
  // 7 free there). Hires + sprites: cell 0 holds 1 | 2, cell 1 4 | 3, cell 2 3 | 4, its pixel pair
  // (18, 19) of row 0 in both sprite colours. Multicolor + sprites (the background 0 free): cell 0
  // the pairs 1, 2, 3, 0, cell 1 5, 6, 7, 0, cell 2 1 | 2 with its first pair of row 0 in colour 3.
  const sprite: PictureReport = { sprites: [{ x: 16, y: 0, kind: 'mc', own: 7 }], dropped: [], shared: [3, 4] };
  const hires = (x: number, y: number) => (y === 0 && x === 19 ? 4 : [1, 2, 4, 3, 3, 4][x >> 2]);
  const koala = (x: number, y: number) => (y === 0 && x >> 1 === 8 ? 3 : x < 16 ? [1, 2, 3, 0, 5, 6, 7, 0][x >> 1] : [1, 2][(x - 16) >> 2]);
  const colourOf = (format: ModeKey) => (format === 'hiresspr' ? hires : koala);

  function openSprites(format: ModeKey): Picture {
    const pic = open(format, 24, 8, colourOf(format));
    documentStore.set({ pic: { ...pic, report: sprite } });
    return documentStore.getState().pic!;
  }

  // The colours after the edit: the colours before with the sent changes (255: the converter's).
  const after = (pic: Picture, before: readonly number[]) => {
    const out = [...before];
    for (const call of paint.mock.calls) for (const [p, v] of call[0]) out[p] = v === 255 ? pic.base[p] : v;
    return out;
  };
  // Columns x0-x1 of the 24 × 8 colours painted with a function of x and y.
  const painted = (colours: readonly number[], x0: number, x1: number, colour: (x: number, y: number) => number) =>
    colours.map((c, p) => (p % 24 >= x0 && p % 24 <= x1 ? colour(p % 24, Math.floor(p / 24)) : c));

  // Each edit, the colours it leaves, and what it says (null: nothing).
  const edits: [string, ModeKey, (pic: Picture) => Promise<unknown>, (before: number[]) => number[], string | null][] = [];
  for (const format of ['hiresspr', 'koalaspr'] as ModeKey[]) {
    const c = colourOf(format);
    const selected = (x0: number, x1: number) => (pic: Picture) => select(pic, x0, 0, x1, 7);
    edits.push(
      ['Delete clears a cell and part of another to the background', format, (pic) => (selected(0, 11)(pic), clearSelection()), (b) => painted(b, 0, 11, () => 0), null],
      ['Cut does the same and names its size', format, (pic) => (selected(0, 11)(pic), copySelection(true)), (b) => painted(b, 0, 11, () => 0), 'Cut 12 × 8'],
      [
        'Delete clears a whole cell, and where the pixels outside the selection fill theirs, says so',
        format,
        (pic) => {
          // Columns 0-1 and the whole of cell 1: in hires the rest of cell 0 holds its two colours.
          const mask = rectMask(pic.w, pic.h, 0, 0, 1, 7);
          rectMask(pic.w, pic.h, 8, 0, 15, 7).forEach((v, p) => (mask[p] |= v));
          toolStore.setSel({ mask });
          return clearSelection();
        },
        (b) => painted(b, format === 'hiresspr' ? 8 : 0, 15, (x) => (x < 2 || x >= 8 ? 0 : c(x, 0))),
        format === 'hiresspr' ? "16 pixels didn't fit their 8 × 8 cells: the pixels outside the selection leave no room." : null,
      ],
      [
        'Fill gives a colour of a cell a new one',
        format,
        (pic) => {
          // As the Fill tool's click fills the area of one colour at (0, 0).
          const stroke = new PaintStroke(pic, { whole: true });
          for (const p of regionAt(pic, 0, 0, 'contig', null)) stroke.set(p % pic.w, Math.floor(p / pic.w), 12);
          return stroke.commit('Fill', true);
        },
        (b) => painted(b, 0, format === 'hiresspr' ? 3 : 1, () => 12),
        null,
      ],
      [
        'Paste puts a colour of one cell over part of another',
        format,
        async (pic) => {
          selected(0, 3)(pic);
          await copySelection(false);
          overlay.hover = [10, 4];
          await pastePiece();
          overlay.hover = null;
          return placeFloat();
        },
        (b) => painted(b, 8, 11, (x, y) => c(x - 8, y)),
        null,
      ],
      [
        'Move takes a colour from one cell into another',
        format,
        (pic) => (selected(0, 3)(pic), liftSelection(), moveFloat(8, 0), placeFloat()),
        (b) => painted(painted(b, 8, 11, (x, y) => c(x - 8, y)), 0, 3, () => 0),
        null,
      ],
      ['Move puts the sprite\'s cell down where it was in its colours', format, (pic) => (selected(16, 23)(pic), liftSelection(), placeFloat()), (b) => b, null],
    );
  }

  it.each(edits)('%s (%s)', async (_name, format, edit, expected, says) => {
    const pic = openSprites(format);
    const before = Array.from(pic.shown);
    await edit(pic);
    expect(after(pic, before)).toEqual(expected(before));
    expect(currentToast()?.text ?? null).toBe(says);
  });
});

describe('the selection\'s edits under "Keep cell colors"', () => {
  beforeEach(() => toolStore.setOptions({ cellMode: 'keep' }));

  it('says so when the cells refuse every pixel of a Fill with secondary', async () => {
    // Hires: cell 0 holds 1 and 2, so the secondary colour 5 fits none of its pixels.
    const pic = open('hires', 16, 8, (x) => (x < 4 ? 1 : x < 8 ? 2 : 0));
    documentStore.set({ secondary: 5 });
    select(pic, 0, 0, 7, 7);
    await fillWithSecondary();
    expect(currentToast()?.text).toBe("64 pixels of 64 don't fit their cells.");
    await resolvePending('keep');
    expect(paint).not.toHaveBeenCalled();
    expect(currentToast()?.text).toBe("64 pixels didn't fit their 8 × 8 cells.");
  });

  it.each<[string, PendingChoice, number]>([
    ['Esc', 'cancel', 0],
    ['"Keep what fits"', 'keep', 12],
  ])('grows the selection by an outline\'s pixels only once they land: answered by %s', async (_name, choice, landed) => {
    // The selection spans cell 0 (all 0) and cell 1 (2 and 3): the outline's 12 pixels in cell 0
    // fit, its 20 in cell 1 don't.
    const pic = open('hires', 24, 8, (x) => (x >= 8 && x < 16 ? 2 + (x % 2) : 0));
    documentStore.set({ secondary: 5 });
    select(pic, 6, 1, 13, 6);
    const mask = selMask();
    outlineSelection();
    await vi.waitFor(() => expect(hasPending()).toBe(true));
    expect(currentToast()?.text).toBe("20 pixels of 32 don't fit their cells.");
    expect(toolStore.getState().sel.mask).toBe(mask);
    await resolvePending(choice);
    await new Promise((settled) => setTimeout(settled, 0));
    const sent = paint.mock.calls.map((c) => [...c[0].keys()]).flat();
    expect(sent).toHaveLength(landed);
    const grown = [...mask.keys()].filter((p) => mask[p] || sent.includes(p));
    expect([...selMask().keys()].filter((p) => selMask()[p])).toEqual(grown);
  });
});

describe('an outline or a drop shadow that paints nothing', () => {
  it.each<[string, 'outline' | 'shadow', [number, number, number, number], string]>([
    ['a shadow off the picture\'s edge', 'shadow', [12, 4, 15, 7], 'No drop shadow: it falls outside the picture.'],
    ['an outline of the whole picture', 'outline', [0, 0, 15, 7], 'No outline: the selection holds nothing but the see-through color, or it is the whole picture.'],
  ])('says why: %s', (_name, kind, [x0, y0, x1, y1], says) => {
    const pic = open('hires', 16, 8, () => 1);
    select(pic, x0, y0, x1, y1);
    (kind === 'outline' ? outlineSelection : shadowSelection)();
    expect(currentToast()?.text).toBe(says);
    expect(paint).not.toHaveBeenCalled();
  });
});

describe('the arrow keys', () => {
  it('step a cell of the format with Shift', () => {
    const cases: [ModeKey, [number, number], [number, number]][] = [
      ['koala', [2, 1], [4, 8]],
      ['hires', [1, 1], [8, 8]],
    ];
    for (const [format, px, step] of cases) {
      const pic = open(format, 32, 32, () => 1, px);
      select(pic, 8, 8, 9, 9);
      nudgeSelection(1, 1, true, false);
      const m = selMask();
      expect(m[(8 + step[1]) * 32 + 8 + step[0]], format).toBe(1);
      resetSelection();
    }
  });
});

describe('a format change', () => {
  it('puts a lifted piece back with its notice', () => {
    const pic = open('hires', 8, 8, () => 1);
    select(pic, 0, 0, 1, 1);
    liftSelection();
    open('koala', 8, 8, () => 1, [2, 1]);
    expect(currentFloat()).toBeNull();
    expect(currentToast()?.text).toBe('The picture changed size or format: the floating piece went back where it came from.');
    expect(toolStore.getState().sel.mask).not.toBeNull();
  });
});

describe('transforms', () => {
  it('brings angles into (−180, 180] with one decimal', () => {
    const cases: [number, number][] = [
      [180.04, 180],
      [-180, 180],
      [359, -1],
      [190, -170],
      [-190, 170],
      [12.34, 12.3],
    ];
    for (const [a, want] of cases) expect(normaliseAngle(a), String(a)).toBe(want);
  });

  it('scales by whole fractions with blocks, and refuses more than 1024', () => {
    const cases: [number, number, number, number, number, [number, number] | null][] = [
      [7, 5, 1 / 2, 4, 3, [2, 2]],
      [4, 4, 1 / 3, 2, 2, [2, 2]],
      [5, 5, 1 / 3, 2, 2, [3, 3]],
      [3, 2, 2, 6, 4, null],
    ];
    for (const [w, h, factor, ww, wh, blocks] of cases) {
      const pic = open('hires', 16, 16, (x, y) => (x + y) % 2);
      select(pic, 0, 0, w - 1, h - 1);
      expect(scaleFloatBy(factor)).toBe(true);
      const info = transformInfo()!;
      expect([info.w, info.h], `${w} × ${h} by ${factor}`).toEqual([ww, wh]);
      expect([currentFloat()!.w, currentFloat()!.h]).toEqual([ww, wh]);
      expect(blocks === null ? null : [...blocks]).toEqual(blocks);
      resetSelection();
    }
    const pic = open('hires', 16, 16, () => 1);
    select(pic, 0, 0, 3, 3);
    liftSelection();
    expect(scaleFloat(1024, 1024)).toBe(true);
    resetSelection();
    select(pic, 0, 0, 3, 3);
    expect(scaleFloat(1025, 10)).toBe(false);
    expect(currentToast()?.text).toBe('That would be 1025 × 10: a floating piece can be at most 1024 pixels each way.');
    expect(currentFloat()).toBeNull();
  });

  it('flips a turned piece’s angle with it', () => {
    const cases: [number, 'flipH' | 'flipV', number][] = [
      [30, 'flipH', -30],
      [-45, 'flipV', 45],
      [0, 'flipH', 0],
      [180, 'flipV', 180],
    ];
    for (const [angle, flip, want] of cases) {
      const pic = open('hires', 16, 16, (x, y) => (x < 6 && y < 3 ? 1 : 0));
      select(pic, 0, 0, 7, 7);
      liftSelection();
      if (angle !== 0) rotateFloat(angle);
      expect(turnOrFlip(flip)).toBe(true);
      expect(transformInfo()?.angle, `${angle}° ${flip}`).toBe(want);
      resetSelection();
    }
  });

  it('turns from the source, merges a typed angle into one step, and undoes a turn where the piece went since', () => {
    // A small line-art L.
    const pic = open('hires', 32, 32, (x, y) => (x >= 4 && x < 14 && y >= 4 && y < 7) || (x >= 4 && x < 7 && y >= 4 && y < 16) ? 1 : 0);
    select(pic, 2, 2, 17, 17);
    liftSelection();
    for (let a = 10; a <= 60; a += 10) rotateFloat(a);
    const stepped = currentFloat()!;
    for (let i = 0; i < 6; i++) undoTransform();
    rotateFloat(60);
    const once = currentFloat()!;
    expect([stepped.w, stepped.h, stepped.x, stepped.y]).toEqual([once.w, once.h, once.x, once.y]);
    expect([...stepped.pix]).toEqual([...once.pix]);
    undoTransform();
    for (const a of [1, 12, 120]) rotateFloat(a, true);
    expect(undoTransformLabel()).toBe('Rotate');
    undoTransform();
    expect(undoTransformLabel()).toBeNull();
    expect(redoTransformLabel()).toBe('Rotate');
    const start = currentFloat()!;
    turnOrFlip('rotate');
    for (let i = 0; i < 3; i++) nudgeSelection(1, 0, false, true);
    undoTransform();
    const back = currentFloat()!;
    expect([back.x, back.y, back.w, back.h]).toEqual([start.x + 3, start.y, start.w, start.h]);
    expect([...back.pix]).toEqual([...start.pix]);
  });
});

describe('pastes', () => {
  it('keeps a clip\'s size on the screen across pixel shapes, naming both sizes', async () => {
    const koala = open('koala', 16, 8, (x) => x % 3, [2, 1]);
    select(koala, 0, 0, 9, 3);
    await copySelection(false);
    expect(currentToast()?.text).toBe('Copied 10 × 4');
    open('hires', 32, 8, () => 0);
    expect(await pastePiece()).toBe(true);
    expect([currentFloat()!.w, currentFloat()!.h]).toEqual([20, 4]);
    expect(currentToast()?.text).toBe(
      'Pasted as 20 × 4 (copied as 10 × 4 in another pixel shape), at the same size on the screen. Enter places it.',
    );
    expect(toolStore.getState().tool).toBe('move');
    putBack();
    select(documentStore.getState().pic!, 0, 0, 19, 3);
    await copySelection(false);
    open('koala', 16, 8, () => 0, [2, 1]);
    await pastePiece();
    expect([currentFloat()!.w, currentFloat()!.h]).toEqual([10, 4]);
  });

  it.each<[string, number, () => Promise<void>, boolean]>([
    ['"Keep what fits"', 12, () => resolvePending('keep'), true],
    ['×', 12, async () => dismissToast(), true],
    ['Esc', 12, () => resolvePending('cancel'), false],
    ['"Keep what fits" where nothing fits', 16, () => resolvePending('keep'), true],
  ])('waits with a second paste for the cells\' question of the first, answered by %s', async (_name, at, answer, pastes) => {
    // Hires under "Keep cell colors": cell 2 holds 2 and 3, where a pasted 8 × 8 block of colour
    // 5 doesn't fit (half of it at x 12, all of it at x 16).
    const pic = open('hires', 32, 8, (x) => (x < 8 ? 5 : x >= 16 && x < 24 ? 2 + (x % 2) : 0));
    toolStore.setOptions({ cellMode: 'keep' });
    select(pic, 0, 0, 7, 7);
    await copySelection(false);
    overlay.hover = [at + 4, 4];
    await pastePiece();
    expect(currentFloat()!.x).toBe(at);
    // The second goes where the pointer is when it is pasted, however long it waits.
    overlay.hover = [4, 4];
    const second = pastePiece();
    await vi.waitFor(() => expect(hasPending()).toBe(true));
    await new Promise((settled) => setTimeout(settled, 0));
    const refused = at === 12 ? 32 : 64;
    expect(currentToast()?.text).toBe(`Paste: ${refused} pixels of 64 don't fit their cells.`);
    expect(currentFloat()).toBeNull();
    overlay.hover = null;
    await answer();
    expect(await second).toBe(pastes);
    const lands = pastes && refused < 64;
    expect(paint.mock.calls.map((c) => [c[1], c[0].size])).toEqual(lands ? [['Paste', 64 - refused]] : []);
    expect(currentFloat()?.x ?? null).toBe(pastes ? 0 : null);
    expect(currentToast()?.text ?? null).toBe(pastes ? `${refused} pixels didn't fit their 8 × 8 cells.` : null);
    // The first piece's pixels became the selection only once they landed (the second piece
    // keeps it to put back).
    const placed = rectMask(32, 8, at, 0, at + 7, 7);
    expect(pastes ? currentFloat()!.mask0 : toolStore.getState().sel.mask).toEqual(lands ? placed : null);
  });

  it('fits an outside picture into the picture under its pixel shape', () => {
    const cases: [number, number, [number, number], number, number, { w: number; h: number; fitted: boolean }][] = [
      [1000, 500, [2, 1], 160, 200, { w: 160, h: 160, fitted: true }],
      [1000, 500, [1, 1], 320, 200, { w: 320, h: 160, fitted: true }],
      [100, 50, [2, 1], 160, 200, { w: 50, h: 50, fitted: false }],
      [100, 50, [1, 1], 320, 200, { w: 100, h: 50, fitted: false }],
    ];
    for (const [W, H, px, pw, ph, want] of cases) expect(pasteSize(W, H, px, pw, ph), `${W} × ${H} on ${px.join('×')}`).toEqual(want);
  });

  it('keeps the internal clip when the system clipboard refuses', async () => {
    const pic = open('hires', 8, 8, () => 3);
    vi.stubGlobal('navigator', { clipboard: { write: () => Promise.reject(new Error('NotAllowedError')) } });
    select(pic, 0, 0, 1, 0);
    await copySelection(false);
    expect(currentClip()?.pix).toEqual(Uint8Array.from([3, 3]));
    vi.unstubAllGlobals();
  });
});

describe('the brush picked up from the selection', () => {
  it('takes a floating paste without placing it, and goes when the pixels change shape', async () => {
    checkPickedBrush(open('koala', 16, 8, () => 1, [2, 1]));
    toolStore.setOptions({ clip: { w: 4, h: 2, pix: new Uint8Array(8).fill(2), px: [2, 1] } });
    await pastePiece();
    expect(brushFromSelection()).toBe(true);
    expect(currentToast()?.text).toBe(
      'Brush: 4 × 2 pixels (Pencil). The piece was not placed. Edit ▸ Brush ▸ Usual brush goes back to the square or round one.',
    );
    expect(currentFloat()).toBeNull();
    expect(toolStore.getState().tool).toBe('pencil');
    const pic = open('hires', 16, 8, () => 1);
    checkPickedBrush(pic);
    expect(brushStore.getState().custom).toBeNull();
    expect(currentToast()?.text).toBe(
      "The brush picked up from the selection is gone: this format's pixels are another shape. Pick it up again (Ctrl+B).",
    );
  });

  // Hires 240 ties the third and fourth of every four columns: pixels of the same size, but
  // another shape to paint with.
  it.each<[ModeKey, ModeKey, boolean]>([
    ['hires', 'hires240', false],
    ['hires240', 'hires', false],
    ['hires', 'afli', true],
  ])('picked up in %s, in %s is kept: %s', (from, to, kept) => {
    const pic = open(from, 16, 8, (x) => x & 3);
    checkPickedBrush(pic);
    select(pic, 0, 0, 3, 1);
    expect(brushFromSelection()).toBe(true);
    checkPickedBrush(open(to, 16, 8, (x) => x & 3));
    expect(brushStore.getState().custom !== null).toBe(kept);
  });
});
