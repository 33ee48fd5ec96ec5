import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import type { ModeKey, PictureReport, Settings } from '../protocol/commands';
import { documentStore } from '../store/document';
import { currentToast, dismissToast } from '../store/status_line';
import { catalogueFixture, formatRows, renderFixture, settingsFixture, snapshotFixture } from '../testing/replies';
import { overlay } from '../views/overlay';
import { deriveCellRule } from './cell_rule';
import { hasPending, PaintStroke, resolvePending, type CellMode, type StrokeContext, type StrokeOptions, type StrokePicture } from './paint_stroke';

interface SceneOptions {
  report?: PictureReport;
  bg?: number | null;
  layer?: [number, number, number][];
  change?: (s: Settings) => void;
}

// A w × h picture of the format, one colour with the given pixels set, and its stroke context.
function scene(format: ModeKey, w: number, h: number, fill: number, set: [number, number, number][], options: SceneOptions = {}) {
  const base = new Uint8Array(w * h).fill(fill);
  for (const [x, y, c] of set) base[y * w + x] = c;
  const layer = new Uint8Array(w * h).fill(255);
  for (const [x, y, c] of options.layer ?? []) layer[y * w + x] = c;
  const shown = base.map((c, i) => (layer[i] === 255 ? c : layer[i]));
  const pic: StrokePicture = {
    ...renderFixture(w, h, { report: options.report ?? null, bg: options.bg === undefined ? 0 : options.bg }),
    base,
    layer,
    shown,
    sketch: null,
    doc: documentStore.generation,
  };
  const settings = settingsFixture((s) => {
    s.format = format;
    options.change?.(s);
  });
  const row = formatRows().find((r) => r.id === format)!;
  const rule = deriveCellRule(settings, row, pic);
  const context = (mode: CellMode, mask: Uint8Array | null = null): StrokeContext => ({ settings, entry: row, rule, cover: rule?.ks ?? null, mode, mask });
  const stroke = (mode: CellMode, mask: Uint8Array | null = null, options: StrokeOptions = {}) => new PaintStroke(pic, options, context(mode, mask));
  return { pic, settings, stroke };
}

// Ten koala cells (40 × 8), each holding the background 0 and colours 1, 2, 3 in its first three
// columns: its fourth column is background, where a fourth colour doesn't fit.
function fullKoalaCells() {
  const set: [number, number, number][] = [];
  for (let x = 0; x < 40; x++) for (let y = 0; y < 8; y++) if (x % 4 < 3) set.push([x, y, (x % 4) + 1]);
  return scene('koala', 40, 8, 0, set);
}

// A fill asking `asked` pixels of which `refused` don't fit: colour 4 on background pixels, the
// rest their own colour.
function fill(stroke: PaintStroke, asked: number, refused: number): void {
  const bgPixels: [number, number][] = [];
  const others: [number, number][] = [];
  for (let y = 0; y < 8; y++) for (let x = 0; x < 40; x++) (x % 4 === 3 ? bgPixels : others).push([x, y]);
  bgPixels.slice(0, refused).forEach(([x, y]) => stroke.set(x, y, 4));
  others.slice(0, asked - refused).forEach(([x, y]) => stroke.set(x, y, (x % 4) + 1));
}

let paint: MockInstance<typeof documentStore.paint>;

beforeEach(() => {
  paint = vi.spyOn(documentStore, 'paint').mockResolvedValue(undefined);
});

afterEach(async () => {
  await resolvePending('cancel');
  dismissToast();
  overlay.flash = null;
  documentStore.set({ pic: null, doc: null, init: null });
  vi.restoreAllMocks();
});

describe('a whole stroke that reads nothing back', () => {
  it('sends and says what painting each pixel would, its cells asked whole or not', async () => {
    // Pixels (x, y) of the ten koala cells with their colours: every pixel of five cells twice
    // over (cleared, then painted as a moved piece would), and a part of some cells.
    const everyPixel = (from: number, to: number, colour: (x: number, y: number) => number) => {
      const out: [number, number, number][] = [];
      for (let y = 0; y < 8; y++) for (let x = from; x < to; x++) out.push([x, y, colour(x, y)]);
      return out;
    };
    const cases: [string, [number, number, number][]][] = [
      ['whole cells', [...everyPixel(0, 20, () => 5), ...everyPixel(0, 20, (x, y) => ((x + 1) * 7 + y * 3) % 16)]],
      ['part of the cells', [...everyPixel(2, 17, () => 5), ...everyPixel(3, 26, (x, y) => ((x + 1) * 7 + y * 3) % 16)]],
      ['a cell asked whole in parts', [...everyPixel(0, 2, () => 6), ...everyPixel(2, 4, () => 7)]],
      // Whole cells that end within their limit: painted as asked, though on the way colour 5
      // made each a fourth colour.
      ['whole cells back to their own colours', [...everyPixel(0, 20, () => 5), ...everyPixel(0, 20, (x) => (x % 4 < 3 ? (x % 4) + 1 : 0))]],
      ['whole cells cleared to the background', everyPixel(0, 40, () => 0)],
    ];
    for (const [name, pixels] of cases) {
      const sent: unknown[] = [];
      for (const options of [{}, { whole: true }]) {
        const s = fullKoalaCells().stroke('recolor', null, options);
        for (const [x, y, c] of pixels) s.set(x, y, c);
        await s.commit('Move', true);
        expect(paint, name).toHaveBeenCalledTimes(1);
        sent.push([[...paint.mock.calls[0][0]], currentToast()?.text]);
        paint.mockClear();
        dismissToast();
      }
      expect(sent[1], name).toEqual(sent[0]);
    }
  });

  it('lands erasures as painting each pixel would, where the converter’s colours break the cell', async () => {
    // The converter shows colours 1-4 in columns 0-3; hand edits of the background in column 3
    // keep the cell within its limit until the stroke erases them.
    const base: [number, number, number][] = [];
    for (let y = 0; y < 8; y++) for (let x = 0; x < 4; x++) base.push([x, y, x + 1]);
    const edits: [number, number, number][] = Array.from({ length: 8 }, (_, y) => [3, y, 0]);
    const sent: unknown[] = [];
    for (const options of [{}, { whole: true }]) {
      const s = scene('koala', 4, 8, 0, base, { layer: edits }).stroke('recolor', null, options);
      for (let y = 0; y < 8; y++) for (let x = 0; x < 4; x++) s.set(x, y, x === 3 ? 255 : x + 1);
      await s.commit('Move', true);
      sent.push([[...paint.mock.calls[0][0]], currentToast()?.text]);
      paint.mockClear();
      dismissToast();
    }
    expect(sent[0]).toEqual([Array.from({ length: 32 }, (_, p) => [p, p % 4 === 3 ? 255 : (p % 4) + 1]), undefined]);
    expect(sent[1]).toEqual(sent[0]);
  });
});

describe('a whole stroke in mode "keep"', () => {
  it('asks only when 16 or more pixels, over a tenth of those asked, are refused', async () => {
    const cases: [number, number, boolean][] = [
      [100, 15, false],
      [100, 16, true],
      [160, 16, false],
      [160, 17, true],
    ];
    for (const [asked, refused, asks] of cases) {
      const { stroke } = fullKoalaCells();
      const s = stroke('keep');
      fill(s, asked, refused);
      expect(s.refused).toBe(refused);
      await s.commit('Fill', true);
      expect(hasPending(), `${refused} of ${asked}`).toBe(asks);
      if (asks) {
        expect(paint).not.toHaveBeenCalled();
        expect(currentToast()?.text).toBe(`${refused} pixels of ${asked} don't fit their cells.`);
        expect(currentToast()?.actions.map((a) => a.label)).toEqual(['Recolor cells', 'Keep what fits', 'Allow clashes']);
        expect(overlay.preview?.size).toBe(asked - refused);
        await resolvePending('cancel');
        expect(overlay.preview).toBeNull();
      } else {
        // What fits is committed, then the refusal is said.
        expect(paint).toHaveBeenCalledTimes(1);
        expect(paint.mock.calls[0][0]).toEqual(s.changes);
        expect(s.changes.size).toBe(asked - refused);
        expect(currentToast()?.text).toBe(`${refused} pixels didn't fit their 4 × 8 cells.`);
      }
      paint.mockClear();
      dismissToast();
    }
  });

  it('keeps what fits when the question is dismissed, and drops the stroke on "cancel"', async () => {
    const { stroke } = fullKoalaCells();
    const s = stroke('keep');
    fill(s, 100, 20);
    await s.commit('Fill', true);
    dismissToast();
    await vi.waitFor(() => expect(paint).toHaveBeenCalledTimes(1));
    expect(paint.mock.calls[0][1]).toBe('Fill');
    expect(hasPending()).toBe(false);
    const again = stroke('keep');
    fill(again, 100, 20);
    await again.commit('Fill', true);
    await resolvePending('cancel');
    expect(paint).toHaveBeenCalledTimes(1);
  });

  it.each<[string, (s: PaintStroke) => void, string]>([
    ['says nothing of its own', (s) => s.set(3, 0, 0), "Fill: 20 pixels didn't fit their 4 × 8 cells."],
    ['refuses pixels', (s) => [3, 7, 11].forEach((x) => s.set(x, 1, 9)), "Fill: 20 pixels didn't fit their 4 × 8 cells. Pencil: 3 pixels didn't fit their 4 × 8 cells."],
    ['asks in its turn', (s) => fill(s, 100, 30), "Fill: 20 pixels didn't fit their 4 × 8 cells. Pencil: 30 pixels of 100 don't fit their cells."],
  ])('lands a question as "Keep what fits" when another stroke commits, its report seen before what that stroke %s', async (_name, paintIt, says) => {
    const { stroke } = fullKoalaCells();
    const s = stroke('keep');
    fill(s, 100, 20);
    await s.commit('Fill', true);
    const next = stroke('keep');
    paintIt(next);
    const out = await next.commit('Pencil', true);
    expect(paint.mock.calls[0][1]).toBe('Fill');
    expect(currentToast()?.text).toBe(says);
    expect(out.asked).toBe(says.endsWith("don't fit their cells."));
  });

  it('answers "recolor" and "allow" with labelled whole strokes', async () => {
    for (const [choice, label, landed] of [
      ['recolor', 'Fill (recolored cells)', 100],
      ['allow', 'Fill (clashes allowed)', 100],
    ] as const) {
      const { stroke } = fullKoalaCells();
      const s = stroke('keep');
      fill(s, 100, 20);
      await s.commit('Fill', true);
      await resolvePending(choice);
      expect(paint).toHaveBeenCalledTimes(1);
      expect(paint.mock.calls[0][1]).toBe(label);
      const sent: Map<number, number> = paint.mock.calls[0][0];
      // Every asked pixel lands (recoloured cells may move other pixels too).
      expect(sent.size).toBeGreaterThanOrEqual(landed);
      paint.mockClear();
    }
  });
});

describe('placing pixels', () => {
  it('never refuses an erasure, even where the converter’s colour breaks the cell', () => {
    // The hand edits give the cell 1, 2 and 3; the converter shows 5 under the edit at (3, 0).
    const { stroke } = scene('koala', 4, 8, 0, [[3, 0, 5]], { layer: [[0, 0, 1], [1, 0, 2], [2, 0, 3], [3, 0, 1]] });
    const s = stroke('keep');
    expect(s.set(3, 0, 255)).toBe(true);
    expect(s.changes.get(3)).toBe(255);
    expect(s.refused).toBe(0);
  });

  it('changes nothing for a hand edit of the asked colour, and edits a pixel that only shows it', () => {
    const { stroke } = scene('koala', 4, 8, 0, [[1, 0, 2]], { layer: [[0, 0, 1]] });
    const s = stroke('keep');
    expect(s.set(0, 0, 1)).toBe(true);
    expect(s.set(1, 0, 2)).toBe(true);
    expect(s.asked).toEqual([
      [0, 1],
      [1, 2],
    ]);
    expect([...s.changes]).toEqual([[1, 2]]);
  });

  it('paints a mixed picture’s chunky block whole, once a stroke', () => {
    const { stroke } = scene('mixed', 16, 20, 0, [], {
      change: (st) => (st.mixed = { y0: 8, y1: 12, chunky: '2x2' }),
    });
    const s = stroke('keep');
    expect(s.set(3, 5, 7)).toBe(true);
    expect(s.set(2, 4, 7)).toBe(true);
    // Rows 4-5, columns 2-3 above the band; below it the blocks start at row 12.
    expect([...s.changes.keys()].sort((a, b) => a - b)).toEqual([4 * 16 + 2, 4 * 16 + 3, 5 * 16 + 2, 5 * 16 + 3]);
    expect(s.asked.length).toBe(4);
    expect(s.set(0, 13, 9)).toBe(true);
    expect([...s.changes.keys()].filter((p) => p >= 12 * 16)).toEqual([12 * 16, 12 * 16 + 1, 13 * 16, 13 * 16 + 1]);
    // Inside the band a pixel is itself.
    expect(s.set(5, 9, 3)).toBe(true);
    expect(s.changes.has(9 * 16 + 4)).toBe(false);
  });

  it('paints columns 2 and 3 of each four together in hires240', () => {
    const { stroke } = scene('hires240', 8, 2, 0, []);
    const s = stroke('keep');
    s.set(2, 0, 5);
    s.set(7, 1, 6);
    s.set(1, 0, 4);
    expect([...s.changes]).toEqual([
      [2, 5],
      [3, 5],
      [14, 6],
      [15, 6],
      [1, 4],
    ]);
  });

  it('paints a koalaspr multicolour pixel whole or not at all', () => {
    // Cell columns 0-7: colours 1, 2, 3 in pairs, the background in the fourth pair; no sprites.
    const set: [number, number, number][] = [];
    for (let y = 0; y < 8; y++) for (let x = 0; x < 6; x++) set.push([x, y, (x >> 1) + 1]);
    const { stroke } = scene('koalaspr', 8, 8, 0, set, { report: { sprites: [], dropped: [], shared: [1, 2] } });
    const s = stroke('keep');
    expect(s.set(1, 0, 3)).toBe(true);
    expect([...s.changes].sort((a, b) => a[0] - b[0])).toEqual([
      [0, 3],
      [1, 3],
    ]);
    // A fourth colour: neither half changes.
    expect(s.set(6, 1, 5)).toBe(false);
    expect(s.changes.has(8 + 6) || s.changes.has(8 + 7)).toBe(false);
    expect(s.color(8 + 6)).toBe(0);
  });
});

// One koala cell: colour 1 in column 0, colour 2 in column 1, colour 3 in rows 0-2 of column 2.
const threeColourCell = () =>
  scene('koala', 4, 8, 0, [
    ...Array.from({ length: 8 }, (_, y): [number, number, number] => [0, y, 1]),
    ...Array.from({ length: 8 }, (_, y): [number, number, number] => [1, y, 2]),
    [2, 0, 3],
    [2, 1, 3],
    [2, 2, 3],
  ]);

describe('recolouring in mode "recolor"', () => {
  it('moves the cheapest colour: 3 pixels, none the user’s, flash without a message', async () => {
    const { stroke } = threeColourCell();
    const s = stroke('recolor');
    expect(s.set(3, 0, 4)).toBe(true);
    expect(s.changes.get(3)).toBe(4);
    await s.commit('Pencil');
    expect([...new Set(s.recolored)].sort((a, b) => a - b)).toEqual([2, 6, 10]);
    expect(overlay.flash?.pixels.slice().sort((a, b) => a - b)).toEqual([2, 6, 10]);
    expect(currentToast()).toBeNull();
    expect(paint).toHaveBeenCalledTimes(1);
  });

  it('moves a colour not painted in this stroke first, whatever its count', () => {
    const { stroke } = threeColourCell();
    const s = stroke('recolor');
    // Colour 3 painted once more: now it stays, and colour 1 (8 pixels) gives way.
    expect(s.set(3, 1, 3)).toBe(true);
    expect(s.set(3, 0, 4)).toBe(true);
    for (const p of [2, 6, 10, 7]) expect(s.color(p)).toBe(3);
    for (let y = 0; y < 8; y++) expect(s.color(y * 4)).not.toBe(1);
  });

  it('flattens a cell over its limit to the wanted colour and its most frequent other colours', () => {
    // Row by row: colour 6 in 14 pixels, 2 in 9, 12 in 5, 14 in 3, the background in the last,
    // where colour 9 is painted: four colours where a koala cell holds three. Moving one colour
    // leaves no room for a fifth, so the cell keeps the wanted colour and the two most frequent
    // of the rest.
    const runs: [number, number][] = [
      [6, 14],
      [2, 9],
      [12, 5],
      [14, 3],
    ];
    const colours = runs.flatMap(([c, n]) => Array<number>(n).fill(c));
    const { stroke } = scene('koala', 4, 8, 0, colours.map((c, p): [number, number, number] => [p % 4, p >> 2, c]));
    const s = stroke('recolor');
    expect(s.set(3, 7, 9)).toBe(true);
    const after = Array.from({ length: 32 }, (_, p) => s.color(p));
    expect(after.slice(0, 23)).toEqual(colours.slice(0, 23));
    expect(new Set(after)).toEqual(new Set([6, 2, 9]));
  });

  it('says when the user’s own pixels were recoloured', async () => {
    const { stroke } = scene('koala', 4, 8, 0, [], { layer: [[0, 0, 1], [1, 0, 2], [2, 0, 3]] });
    const s = stroke('recolor');
    s.set(3, 0, 4);
    await s.commit('Pencil');
    expect(currentToast()?.text).toBe('One of your pixels recolored so its 4 × 8 cell stays within the limit.');
    expect(currentToast()?.actions.map((a) => a.label)).toEqual(['Show', 'Undo']);
  });

  it('refuses when the pixels outside the selection leave no room', async () => {
    const { stroke } = threeColourCell();
    const mask = new Uint8Array(32);
    for (let y = 3; y < 8; y++) mask[y * 4 + 3] = 1;
    for (let y = 3; y < 8; y++) mask[y * 4 + 2] = 1;
    const s = stroke('recolor', mask);
    for (let y = 3; y < 8; y++) s.set(3, y, 4);
    expect(s.refused).toBe(5);
    await s.commit('Pencil');
    expect(currentToast()?.text).toBe("5 pixels didn't fit their 4 × 8 cells: the pixels outside the selection leave no room.");
  });
});

describe('what stands once the stroke is done', () => {
  // One koala cell of colour 1 with 3 only at (0, 4) and 15 only at (3, 5): it holds three colours
  // beside the background 12. One koalaspr cell of the pairs 1, 3, 5 and the background 0.
  const koalaCell = () => scene('koala', 4, 8, 1, [[0, 4, 3], [3, 5, 15]], { bg: 12 });
  const koalasprCell = () => {
    const set: [number, number, number][] = [];
    for (let y = 0; y < 8; y++) for (let x = 0; x < 6; x++) set.push([x, y, [1, 3, 5][x >> 1]]);
    return scene('koalaspr', 8, 8, 0, set, { report: { sprites: [], dropped: [], shared: [9, 10] } });
  };
  it.each<[string, () => Promise<unknown>, [number, number][], string | null]>([
    [
      'a refusal a later ask of the pixel lands',
      async () => {
        const s = koalaCell().stroke('keep');
        expect(s.set(0, 1, 14)).toBe(false);
        // The cell's only 3 gives way to 14, and then 14 fits where it was refused.
        expect(s.set(0, 4, 14)).toBe(true);
        expect(s.set(0, 1, 14)).toBe(true);
        return s.commit('Pencil');
      },
      [[16, 14], [4, 14]],
      null,
    ],
    [
      'a multicolour pixel asked two colours, the later refused',
      async () => {
        // A piece at an odd place asks each pair for two colours: pair 0 for 1 then 15 (refused),
        // pair 1 for 15 (refused) then 1.
        const s = koalasprCell().stroke('keep', null, { clip: false, whole: true });
        for (const [x, c] of [[0, 1], [1, 15], [2, 15], [3, 1]]) s.set(x, 0, c);
        return s.commit('Move', true);
      },
      [[3, 1], [2, 1]],
      "2 pixels didn't fit their 4 × 8 cells.",
    ],
    [
      'an asked pixel a recolouring puts back to its colour',
      async () => {
        const s = koalaCell().stroke('recolor');
        expect(s.set(0, 0, 3)).toBe(true);
        // As a group's recolouring may: the pixel goes back to the colour it had.
        s.move(0, 1, []);
        return s.commit('Pencil');
      },
      [],
      "1 pixel didn't fit its 4 × 8 cell.",
    ],
  ])('%s', async (_name, run, sent, says) => {
    await run();
    expect(paint.mock.calls.map((c) => [...c[0]]).flat()).toEqual(sent);
    expect(currentToast()?.text ?? null).toBe(says);
  });
});

describe('refusal texts', () => {
  it.each([
    ['koala', 'keep', [[7, 0]], "1 pixel didn't fit its 4 × 8 cell."],
    ['hireschars', 'keep', [[0, 1], [1, 1], [2, 1]], "3 pixels didn't fit their 8 × 8 cells (the background and one color of its own)."],
    ['afli', 'keep', [[0, 197], [1, 198]], "2 pixels didn't fit their 8 × 4 cells."],
    ['afli', 'keep', [[0, 100], [1, 198]], "2 pixels didn't fit their 8 × 1 cells."],
  ] as [ModeKey, CellMode, [number, number][], string][])('%s: %s', async (format, mode, pixels, text) => {
    const w = 8;
    const h = format === 'afli' ? 200 : 8;
    // Every cell holds colours 1, 2 and 3 in its first row of pixels (afli: every row's cell).
    const set: [number, number, number][] = [];
    for (let y = 0; y < h; y++) if (format === 'afli' || y === 0) for (let x = 0; x < 3; x++) set.push([x + 4, y, x + 1]);
    const report: PictureReport = format === 'hireschars' ? { kind: 'chars', mode: 'hires', shared: [0] } : null;
    const { stroke } = scene(format, w, h, 0, set, { report });
    const s = stroke(mode);
    for (const [x, y] of pixels) expect(s.set(x, y, 9)).toBe(false);
    await s.commit('Pencil');
    expect(currentToast()?.text).toBe(text);
    expect(currentToast()?.actions.map((a) => a.label)).toEqual(['Show', 'Recolor cells', 'Allow clashes']);
  });

  it('repaints the refused pixels as "{label}: allow clashes"', async () => {
    const { stroke } = threeColourCell();
    const s = stroke('keep');
    s.set(3, 0, 4);
    await s.commit('Pencil');
    paint.mockClear();
    currentToast()
      ?.actions.find((a) => a.label === 'Allow clashes')
      ?.run();
    await vi.waitFor(() => expect(paint).toHaveBeenCalledTimes(1));
    expect(paint.mock.calls[0][1]).toBe('Pencil: allow clashes');
    expect([...paint.mock.calls[0][0]]).toEqual([[3, 4]]);
  });
});

describe('committing', () => {
  it('replays a stroke on the picture refined since pointer-down: one paint, refined true', async () => {
    const { pic, settings, stroke } = threeColourCell();
    documentStore.set({ init: catalogueFixture(), doc: snapshotFixture({ settings }) });
    const s = stroke('keep');
    s.set(3, 0, 1);
    const refined = { ...pic, refined: true, base: Uint8Array.from(pic.base), layer: Uint8Array.from(pic.layer), shown: Uint8Array.from(pic.shown), clash: [] };
    documentStore.set({ pic: { ...renderFixture(4, 8), ...refined } });
    await s.commit('Pencil');
    expect(paint).toHaveBeenCalledTimes(1);
    expect(paint.mock.calls[0].slice(1)).toEqual(['Pencil', [4, 8], true]);
    // Written into the newest picture, so the view shows it at once.
    expect(documentStore.getState().pic?.layer[3]).toBe(1);
    expect(documentStore.getState().pic?.shown[3]).toBe(1);
  });

  it('sends nothing for a stroke on a picture gone stale', async () => {
    const { stroke } = threeColourCell();
    const s = stroke('keep');
    s.set(3, 0, 1);
    documentStore.set({ pic: { ...renderFixture(8, 8), shown: new Uint8Array(64), base: new Uint8Array(64), layer: new Uint8Array(64), sketch: null, doc: documentStore.generation } });
    await s.commit('Pencil');
    expect(paint).not.toHaveBeenCalled();
    expect(documentStore.getState().message?.text).toBe("The picture changed before this stroke landed, so it wasn't painted. Draw it again.");
  });

  it('re-solves a whole recolouring stroke cell by cell', async () => {
    // A fill of colour 4 over the background of a full cell: the cell keeps the three colours
    // that lose least, each pixel its nearest kept colour.
    const { pic, stroke } = threeColourCell();
    const s = stroke('recolor');
    for (let y = 0; y < 8; y++) s.set(3, y, 4);
    await s.commit('Fill', true);
    expect(paint).toHaveBeenCalledTimes(1);
    const sent: Map<number, number> = paint.mock.calls[0][0];
    const colours = new Set<number>();
    for (let p = 0; p < 32; p++) {
      const v = sent.get(p);
      const c = v === undefined || v === 255 ? pic.base[p] : v;
      if (c !== 0) colours.add(c);
    }
    expect(colours.size).toBeLessThanOrEqual(3);
    expect(colours.has(4)).toBe(true);
  });
});
