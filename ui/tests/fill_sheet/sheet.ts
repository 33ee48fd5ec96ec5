// The fill sheet: a picture, one pixel a picture pixel, drawn by the fill modules alone in
// colodore: the eleven threshold maps mixing two colours at 0.5 on square and wide grids, the
// 26 one-bit patterns, a tile picked up and painted in its own colours, four gradients
// through the automatic ramp, and the 26 generated patterns at their defaults on a hires and a
// koala grid, in two colours and (those that have a ramp mode) through a ramp keeping the cells.
// The real window shows it (main.ts); Node draws it too (write_image.ts), and the two must agree.

import type { ModeKey } from '../../src/protocol/commands';
import { deriveFillGrid, type FillGrid, type GridCellRule } from '../../src/fills/fill_grid';
import {
  defaultFillStyle,
  defaultGeometry,
  prepareFill,
  rampForPainting,
  type FillStyle,
  type PixelFill,
} from '../../src/fills/fill_style';
import '../../src/fills/generated';
import { patternCatalogue } from '../../src/fills/pattern_catalogue';
import { pickUpTile } from '../../src/fills/tile';
import { oneBitPatterns, thresholdMapList } from '../../src/fills/vocabulary';
import { colodore } from '../../src/testing/colodore';
import { formatRows, settingsFixture } from '../../src/testing/replies';

export interface SheetRegion {
  readonly name: string;
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
  // Drawn through pow, atan2, cbrt, sin or cos, whose last bits JavaScript engines may round apart.
  readonly gradient: boolean;
}

export interface Sheet {
  readonly w: number;
  readonly h: number;
  readonly rgba: Uint8ClampedArray<ArrayBuffer>;
  readonly regions: readonly SheetRegion[];
}

// The cell rules of the painting code for the sheet's two formats (background 0).
export const sheetRules = {
  hires: { cw: 8, ch: 8, limit: 2, free: 0, shared: 0 },
  koala: { cw: 4, ch: 8, limit: 3, free: 1, shared: 0 },
} satisfies Record<string, GridCellRule>;

export function sheetGrid(format: ModeKey, width: number, height: number, rule: GridCellRule | null = null): FillGrid {
  const row = formatRows().find((r) => r.id === format) ?? null;
  return deriveFillGrid({ format: row, settings: settingsFixture((s) => (s.format = format)), width, height, rule });
}

const style = (change: Partial<FillStyle>): FillStyle => ({ ...defaultFillStyle(), ...change });
const everyColour = Array.from({ length: 16 }, () => true);

export function drawSheet(): Sheet {
  const w = 1320;
  const h = 652;
  const rgba = new Uint8ClampedArray(w * h * 4);
  const regions: SheetRegion[] = [];
  const paint = (name: string, x0: number, y0: number, rw: number, rh: number, fill: PixelFill, gradient = false) => {
    regions.push({ name, x: x0, y: y0, w: rw, h: rh, gradient });
    for (let y = 0; y < rh; y++)
      for (let x = 0; x < rw; x++) {
        const c = fill(x, y);
        const [r, g, b] = colodore[c < 0 ? 0 : c];
        const at = ((y0 + y) * w + x0 + x) * 4;
        rgba[at] = r;
        rgba[at + 1] = g;
        rgba[at + 2] = b;
        rgba[at + 3] = 255;
      }
  };
  for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;

  const square = sheetGrid('hires', 320, 200);
  const wide = sheetGrid('koala', 160, 200);
  // The maps: blue and light blue mixed half and half, a row on each grid.
  thresholdMapList.forEach((map, i) => {
    const s = style({ kind: 'dither', dither: map.id, level: 0.5 });
    paint(`${map.id} square`, i * 50, 0, 46, 40, prepareFill(s, square, { primary: 6, secondary: 14 }));
    paint(`${map.id} wide`, i * 50, 44, 46, 40, prepareFill(s, wide, { primary: 6, secondary: 14 }));
  });
  // The patterns, two rows of thirteen.
  oneBitPatterns.forEach((pattern, i) => {
    const s = style({ kind: 'pattern', pattern: { ...defaultFillStyle().pattern, name: pattern.name, rows: pattern.rows } });
    const x = (i % 13) * 40;
    const y = 92 + Math.floor(i / 13) * 36;
    paint(pattern.name, x, y, 36, 32, prepareFill(s, square, { primary: 1, secondary: 11 }));
  });
  // A tile: a little brick in three colours with a see-through corner, picked up and tiled.
  const brick = [8, 8, 8, 9, 255, 2, 2, 2, 2, 9, 8, 8, 9, 8, 8, 8, 2, 2, 9, 2];
  const tile = pickUpTile({ w: 5, h: 4, pix: brick }, 0, 0, square, 'Brick');
  if (typeof tile === 'string') throw new Error(tile);
  paint('tile', 0, 168, 130, 60, prepareFill(style({ kind: 'tile', tile }), square, { primary: 1, secondary: 0 }));
  // Four gradients from black to white through the colours between them.
  const kinds = ['linear', 'radial', 'diamond', 'conical'] as const;
  kinds.forEach((kind, i) => {
    const gw = 132;
    const gh = 72;
    const s = rampForPainting(
      style({ kind, angle: 30, rampColors: true, dither: 'bayer8' }),
      colodore,
      0,
      1,
      everyColour,
      false,
    );
    const geometry = defaultGeometry(s, [1, 1], 0, 0, gw - 1, gh - 1);
    paint(kind, i * 140, 236, gw, gh, prepareFill(s, square, { primary: 0, secondary: 1, geometry }), true);
  });
  // The same gradients on wide pixels, with a ramp of their own and repeats.
  kinds.forEach((kind, i) => {
    const gw = 66;
    const gh = 72;
    const s = style({ kind, angle: 300, ramp: [6, 4, 14, 3, 13, 7, 1], cycles: 2, repeat: 'mirror', bias: 0.5, dither: 'blue' });
    const geometry = defaultGeometry(s, [2, 1], 0, 0, gw - 1, gh - 1);
    paint(`${kind} wide`, i * 140, 316, gw, gh, prepareFill(s, wide, { primary: 0, secondary: 1, aspect: [2, 1], geometry }), true);
  });
  // The generated patterns, six a row: hires 64 × 48 and koala 32 × 48 pictures with their cells.
  const patternGrids = [
    ['hires', sheetGrid('hires', 64, 48, sheetRules.hires), 64],
    ['koala', sheetGrid('koala', 32, 48, sheetRules.koala), 32],
  ] as const;
  // Those whose pixels go through sin, cos or atan2 (the rings only in their moiré).
  const transcendental = new Set(['plasma', 'contours', 'sunburst']);
  patternCatalogue.forEach((d, i) => {
    let x = (i % 6) * 220;
    const y = 396 + Math.floor(i / 6) * 52;
    for (const [gridName, grid, pw] of patternGrids)
      for (const ramp of [false, true]) {
        const s = style({ kind: 'generated', gen: { ...defaultFillStyle().gen, id: d.id, ramp, keep: true } });
        const name = `${d.id} ${gridName}${ramp ? ' ramp' : ''}`;
        paint(name, x, y, pw, 48, prepareFill(s, grid, { primary: 1, secondary: 11 }), transcendental.has(d.id));
        x += pw + 4;
      }
  });
  return { w, h, rgba, regions };
}
