import { describe, expect, it } from 'vitest';
import type { FormatRow, ModeKey, PictureReport } from '../protocol/commands';
import type { Picture } from '../store/document';
import { asCanvasContext, RecordingContext, type Drawn } from '../testing/recording_context';
import { formatRows, renderFixture, settingsFixture } from '../testing/replies';
import type { CharMarks } from './char_marks';
import { drawCellGrid, drawGuides, guideColours, type GuideFacts } from './guides';
import { rulerColours } from './rulers';

const measure = (t: string) => t.length * 6;
const row = (id: ModeKey): FormatRow => formatRows().find((f) => f.id === id)!;

function picture(w: number, h: number, px: [number, number], report: PictureReport = null, top = 51): Picture {
  const n = w * h;
  return {
    ...renderFixture(w, h, { px, report, screen: { top, left: 0 } }),
    shown: new Uint8Array(n),
    base: new Uint8Array(n),
    layer: new Uint8Array(n).fill(255),
    sketch: null,
    doc: 1,
  };
}

const lone: CharMarks = { cols: 40, cw: 4, changed: [[1, 1]], lone: [[2, 0]], picked: [], similar: [], hovered: [] };
const sprites: PictureReport = { sprites: [{ x: 40, y: 10, kind: 'hires', own: 1, pin: null, pin_id: null, slot: 0 }], dropped: [] };

function facts(format: ModeKey, extra: Partial<GuideFacts> = {}): GuideFacts {
  return {
    format: row(format),
    settings: settingsFixture((s) => void (s.format = format)),
    tool: 'pencil',
    cell: null,
    charMarks: null,
    sprites: { pick: null, faint: false },
    measure,
    ...extra,
  };
}

// The picture 3 CSS pixels a line, 100 px in from the view's left and 60 from its top.
function draw(pic: Picture, f: GuideFacts, zoom = 3): RecordingContext {
  const ctx = new RecordingContext();
  const g = { ox: 100, oy: 60, sw: pic.px[0] * zoom, sh: pic.px[1] * zoom, W: pic.w * pic.px[0] * zoom, H: pic.h * pic.px[1] * zoom };
  drawGuides(asCanvasContext(ctx), g, pic, [g.ox + g.W + 200, g.oy + g.H + 100], f);
  return ctx;
}

// The colours drawn, each run once, with the rulers' own colours counted as "rulers".
function steps(ctx: RecordingContext): string[] {
  const { mark, faint, label, raster, hex } = rulerColours;
  const ruler = new Set([mark, faint, label, raster, hex]);
  const out: string[] = [];
  for (const d of ctx.drawn) {
    const c = ruler.has(d.colour) ? 'rulers' : d.colour;
    if (out[out.length - 1] !== c) out.push(c);
  }
  return out;
}

describe('the format guides', () => {
  it.each<[string, ModeKey, Picture, Partial<GuideFacts>, string[]]>([
    ['koala: its 4 × 8 cells at .35, then the rulers', 'koala', picture(160, 200, [2, 1]), { cell: [4, 8] }, [guideColours.cells, 'rulers']],
    [
      'hires FLI: the 8 × 2 cells at .18 under 8 × 8 rows at .45',
      'hiresfli',
      picture(320, 200, [1, 1]),
      { cell: [8, 2] },
      [guideColours.fine, guideColours.rows, 'rulers'],
    ],
    [
      'koalaspr: the 8 × 8 grid, then the sprite boxes',
      'koalaspr',
      picture(320, 200, [1, 1], sprites),
      {},
      [guideColours.chars, '#40e0ff', 'rulers'],
    ],
    ['koalaspr with the Sprites tool in hand: no boxes from the guides', 'koalaspr', picture(320, 200, [1, 1], sprites), { tool: 'sprites' }, [guideColours.chars, 'rulers']],
    [
      'the logo: 8 × 8, its changed cells, its lone cells',
      'ecm',
      picture(320, 64, [1, 1], null, 115),
      { charMarks: { ...lone, cw: 8 } },
      [guideColours.chars, 'rgba(80,170,255,.9)', '#ffb030', 'rulers'],
    ],
    ['mcchars: lone cells only with the Snap tool', 'mcchars', picture(160, 200, [2, 1]), { charMarks: lone }, ['rulers']],
    ['mcchars with the Snap tool', 'mcchars', picture(160, 200, [2, 1]), { charMarks: lone, tool: 'snap' }, ['#ffb030', 'rulers']],
    ['mixed: the band lines at its rows 64 and 128', 'mixed', picture(320, 200, [1, 1]), {}, [guideColours.bandLine, 'rulers']],
    ['the sprite sheet: its 12 × 21 grid and numbers', 'sprites', picture(96, 42, [2, 1]), {}, [guideColours.sheet, guideColours.sheetLabel, 'rulers']],
  ])('%s', (_name, format, pic, extra, want) => {
    expect(steps(draw(pic, facts(format, extra)))).toEqual(want);
  });

  it('draws the steps in their order when a picture has them all', () => {
    // A made-up format: a cell rule under 8 rows, the logo's 8 × 8 grid and marks, the mixed band.
    const f = facts('ecm', { cell: [4, 2], charMarks: lone, format: { ...row('ecm'), options: ['mixed'] } });
    expect(steps(draw(picture(160, 200, [2, 1]), f))).toEqual([
      guideColours.fine,
      guideColours.rows,
      guideColours.chars,
      'rgba(80,170,255,.9)',
      '#ffb030',
      guideColours.bandLine,
      'rulers',
    ]);
  });

  it('outlines lone cells 4 pixels wide in mcchars, dashed [3, 2], inset 1.5 px and 3 px smaller', () => {
    const ctx = draw(picture(160, 200, [2, 1]), facts('mcchars', { charMarks: lone, tool: 'snap' }), 2);
    const outline = ctx.drawn.find((d) => d.colour === '#ffb030')!;
    expect(outline.dash).toEqual([3, 2]);
    // cell 2 of row 0: x 8 pixels of 4 CSS pixels
    expect(outline.path[0]).toEqual([
      [100 + 32 + 1.5, 60 + 1.5],
      [100 + 32 + 1.5 + 13, 60 + 1.5],
      [100 + 32 + 1.5 + 13, 60 + 1.5 + 13],
      [100 + 32 + 1.5, 60 + 1.5 + 13],
    ]);
    expect(outline.lineWidth).toBeCloseTo(4 / 3);
  });

  it('dashes the mixed band [8, 5] only at rows strictly inside the picture', () => {
    const f = facts('mixed', { settings: settingsFixture((s) => void (s.mixed = { ...s.mixed, y0: 0, y1: 100 })) });
    const lines = draw(picture(320, 200, [1, 1]), f, 1).drawn.filter((d) => d.colour === guideColours.bandLine);
    expect(lines).toHaveLength(1);
    expect(lines[0].dash).toEqual([8, 5]);
    expect(lines[0].path).toEqual([
      [
        [100, 160.5],
        [420, 160.5],
      ],
    ]);
  });

  it('gives each whole sprite box its column colour and number once a sprite is 30 px wide', () => {
    const pic = { ...picture(96, 42, [2, 1], { owns: [2, 5, 7, 3, 4, 6, 8, 9] }), palette: Array.from({ length: 16 }, (_, i): [number, number, number] => [i, i, i]) };
    const at = (zoom: number) => draw(pic, facts('sprites'), zoom).drawn;
    expect(at(1).some((d) => d.op === 'fillText' && d.colour === guideColours.sheetLabel)).toBe(false);
    const drawn = at(3);
    const swatches = drawn.filter((d) => d.op === 'fillRect' && d.colour.startsWith('rgb('));
    // 8 columns in two rows
    const owns = ['rgb(2,2,2)', 'rgb(5,5,5)', 'rgb(7,7,7)', 'rgb(3,3,3)', 'rgb(4,4,4)', 'rgb(6,6,6)', 'rgb(8,8,8)', 'rgb(9,9,9)'];
    expect(swatches.map((d) => d.colour)).toEqual([...owns, ...owns]);
    expect(swatches[1].rect).toEqual([100 + 72 + 2, 62, 13, 13]);
    const numbers = drawn.filter((d) => d.op === 'fillText' && d.colour === guideColours.sheetLabel);
    expect(numbers.map((d) => d.text)).toEqual(['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11', '12', '13', '14', '15']);
    expect(numbers[1].at?.[0]).toBe(100 + 72 + 2 + 15);
  });
});

describe('a cell grid', () => {
  const lines = (d: Drawn) => d.path;
  it('puts its lines at whole pixels + 0.5', () => {
    const ctx = new RecordingContext();
    const g = { ox: 10.3, oy: 20.6, sw: 1.7, sh: 1.7, W: 16 * 1.7, H: 16 * 1.7 };
    drawCellGrid(asCanvasContext(ctx), g, 16, 16, 8, 8, guideColours.cells, [200, 200]);
    const [grid] = ctx.drawn;
    expect(grid).toMatchObject({ colour: guideColours.cells, lineWidth: 1, dash: [] });
    const xs = lines(grid).filter((p) => p[0][0] === p[1][0]).map((p) => p[0][0]);
    const ys = lines(grid).filter((p) => p[0][1] === p[1][1]).map((p) => p[0][1]);
    expect(xs).toEqual([10.5, 24.5, 38.5]);
    expect(ys).toEqual([21.5, 34.5, 48.5]);
  });

  it.each([
    ['both sides under 4 px', 3.9, 3.9, false],
    ['one side at 4 px', 4, 1, true],
    ['the other', 1, 4, true],
  ])('with %s is drawn: %s', (_name, cwPx, chPx, drawn) => {
    const ctx = new RecordingContext();
    // 4 × 8 cells at zoom so that a cell is cwPx wide and chPx high
    const g = { ox: 0, oy: 0, sw: cwPx / 4, sh: chPx / 8, W: 40 * (cwPx / 4), H: 40 * (chPx / 8) };
    drawCellGrid(asCanvasContext(ctx), g, 40, 40, 4, 8, guideColours.cells, [100, 100]);
    expect(ctx.drawn.length > 0).toBe(drawn);
  });
});
