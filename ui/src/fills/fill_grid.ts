// The fill grid: the format pixels the fill styles work on, derived from the catalogue row of the
// document's format, its settings (wide-pixel tables, the mixed format's tied band), the picture's
// size and the picture's cell rule. Every change raises the version that cached rasters and
// prepared evaluators compare.

import type { FormatRow, Settings } from '../protocol/commands';
import type { MapGrid, WideVariant } from './threshold_maps';

// What the grid reads of the painting code's cell rule (paint/cell_rule's `CellRule` has these
// members; the grid names them itself, as painting modules will use fills).
export interface GridCellRule {
  readonly cw: number;
  readonly ch: number;
  readonly limit: number;
  // Colours that never count against the limit, as a 16-bit set.
  readonly free: number;
  // 0, or the number of cell rows whose cells share colours.
  readonly shared: number;
  // How many colours a group of shared rows shares; missing means 1.
  readonly nShared?: number;
}

// The cells generated patterns keep, in format pixels.
export interface CellPlan {
  readonly cw: number;
  readonly ch: number;
  readonly limit: number;
  readonly free: number;
  readonly charset: boolean;
}

export interface FillGrid extends MapGrid {
  // Picture columns per format pixel, rows per format pixel.
  readonly gx: number;
  readonly gy: number;
  // Of every four picture columns the third and fourth are one format pixel.
  readonly tie: boolean;
  // How many rows one format column is wide on screen.
  readonly ax: number;
  // The tied rows y0 up to but not including y1 of the mixed format at its band clock.
  readonly band: readonly [number, number] | null;
  // The picture in format pixels.
  readonly pw: number;
  readonly ph: number;
  readonly cell: readonly [number, number] | null;
  readonly plan: CellPlan | null;
  // Identifies the grid a tile was picked up on.
  readonly description: string;
  readonly version: number;
  // Format column of picture column x in row y, format row of picture row y.
  readonly column: (x: number, y: number) => number;
  readonly row: (y: number) => number;
}

export interface FillGridInputs {
  readonly format: FormatRow | null;
  readonly settings: Settings | null;
  // The picture in picture pixels.
  readonly width: number;
  readonly height: number;
  readonly rule: GridCellRule | null;
}

function tiedColumn(x: number): number {
  const group = Math.floor(x / 4);
  return group * 3 + Math.min(x - group * 4, 2);
}

function gridDescription(wide: boolean, gy: number, tie: boolean, band: readonly [number, number] | null): string {
  let text = wide ? 'wide' : 'narrow';
  if (gy > 1) text += ` /${gy}`;
  if (tie) text += ' tied';
  if (band !== null) text += ` band ${band[0]}-${band[1]}`;
  return text;
}

export function deriveFillGrid(inputs: FillGridInputs, version = 0): FillGrid {
  const { format, settings, rule } = inputs;
  const painting = format?.painting;
  const gx = Math.max(1, painting?.columns ?? 1);
  const gy = 1;
  const tie = painting?.tied ?? false;
  const [pxw, pxh] = format?.px ?? [1, 1];
  const ax = Math.max(1, Math.round((gx * pxw) / pxh));
  const wide = gx * pxw > pxh;
  const variant: WideVariant = settings?.dither.wide ?? 'diagonal';
  const bandClock = painting?.band_clock ?? 0;
  const band: readonly [number, number] | null =
    bandClock !== 0 && settings !== null && Number(settings.clock) === bandClock
      ? [settings.mixed.y0, settings.mixed.y1]
      : null;

  const column = (x: number, y: number): number =>
    tie || (band !== null && y >= band[0] && y < band[1]) ? tiedColumn(x) : Math.floor(x / gx);
  const row = (y: number): number => Math.floor(y / gy);
  // A width in picture pixels as format columns, in a row outside the band.
  const columns = (w: number): number => (tie ? tiedColumn(w - 1) : Math.floor((w - 1) / gx)) + 1;

  let cell: readonly [number, number] | null = null;
  let plan: CellPlan | null = null;
  if (rule !== null) {
    cell = [columns(rule.cw), row(rule.ch - 1) + 1];
    const shares = rule.shared > 0;
    plan = {
      cw: cell[0],
      ch: cell[1] * (shares ? rule.shared : 1),
      limit: Math.max(1, shares ? (rule.nShared ?? 1) : rule.limit),
      free: rule.free,
      charset: false,
    };
  } else if (painting?.cell) {
    // Until the picture's rule is known the catalogue's cell stands as written.
    const { cw, ch, colors } = painting.cell;
    cell = [cw, ch];
    plan = { cw, ch, limit: colors, free: 0, charset: painting.charset };
  }

  return {
    gx,
    gy,
    tie,
    wide,
    ax,
    variant,
    band,
    pw: Math.max(0, columns(inputs.width)),
    ph: Math.max(0, row(inputs.height - 1) + 1),
    cell,
    plan,
    description: gridDescription(wide, gy, tie, band),
    version,
    column,
    row,
  };
}

// Everything that tells two grids apart, the version aside.
function gridKey(g: FillGrid): string {
  return JSON.stringify([g.gx, g.gy, g.tie, g.wide, g.ax, g.variant, g.band, g.pw, g.ph, g.cell, g.plan]);
}

export interface FillGridState {
  current(): FillGrid;
  // Derives the grid from new inputs; the version rises only when the grid changed.
  update(inputs: FillGridInputs): FillGrid;
}

export function createFillGridState(): FillGridState {
  let grid = deriveFillGrid({ format: null, settings: null, width: 0, height: 0, rule: null });
  let key = gridKey(grid);
  return {
    current: () => grid,
    update(inputs) {
      const next = deriveFillGrid(inputs, grid.version + 1);
      const nextKey = gridKey(next);
      if (nextKey !== key) {
        grid = next;
        key = nextKey;
      }
      return grid;
    },
  };
}

// The page's grid, kept up to date by the tool registry as the document changes.
export const fillGrid: FillGridState = createFillGridState();
