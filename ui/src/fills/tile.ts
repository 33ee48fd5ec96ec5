// Tiles: fill patterns in their own colours, picked up from the picture on the fill grid. A
// stored tile is checked field by field before it is used; one that fails is the empty tile.

import { formatCount } from '../store/counts';

export interface Tile {
  readonly name: string;
  // 1-64 format pixels each way.
  readonly w: number;
  readonly h: number;
  // w × h characters, row by row: "0"-"9", "a"-"f" a colour index, "." see-through.
  readonly pix: string;
  readonly scale: number;
  readonly ox: number;
  readonly oy: number;
  // The format-pixel position it was picked up at.
  readonly from: readonly [number, number] | null;
  // Picked up on wide pixels, on tied columns.
  readonly wide: boolean;
  readonly tied: boolean;
  // The description of the grid it was picked up on.
  readonly grid: string;
}

export const maxTileSide = 64;

export function emptyTile(): Tile {
  return { name: '', w: 0, h: 0, pix: '', scale: 1, ox: 0, oy: 0, from: null, wide: false, tied: false, grid: '' };
}

export function isEmptyTile(tile: Tile): boolean {
  return tile.w === 0 || tile.h === 0;
}

const isWhole = (v: unknown, lo: number, hi: number): v is number =>
  typeof v === 'number' && Number.isInteger(v) && v >= lo && v <= hi;
const isFinite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

// A stored position: null, or two finite numbers; undefined when it is neither.
export function readPosition(v: unknown): readonly [number, number] | null | undefined {
  if (v === null) return null;
  if (Array.isArray(v) && v.length === 2) {
    const list: unknown[] = v;
    const [x, y] = list;
    if (isFinite(x) && isFinite(y)) return [x, y];
  }
  return undefined;
}

// A stored tile: its fields over the empty tile's, kept only when every one is as it must be
// (so the empty tile itself never passes); otherwise null.
export function validTile(stored: unknown): Tile | null {
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return null;
  const s: Record<string, unknown> = { ...emptyTile(), ...stored };
  const { name, w, h, pix, scale, ox, oy, wide, tied, grid } = s;
  const from = readPosition(s.from);
  if (typeof name !== 'string' || typeof grid !== 'string') return null;
  if (!isWhole(w, 1, maxTileSide) || !isWhole(h, 1, maxTileSide) || !isWhole(scale, 1, 8)) return null;
  if (typeof pix !== 'string' || pix.length !== w * h || !/^[0-9a-f.]*$/.test(pix)) return null;
  if (!isFinite(ox) || !isFinite(oy) || from === undefined) return null;
  if (typeof wide !== 'boolean' || typeof tied !== 'boolean') return null;
  return { name, w, h, pix, scale, ox, oy, from, wide, tied, grid };
}

// A stored tile, or the empty tile when it doesn't pass.
export function readTile(stored: unknown): Tile {
  return validTile(stored) ?? emptyTile();
}

// What picking up needs of the fill grid.
export interface PickGrid {
  readonly wide: boolean;
  readonly tie: boolean;
  readonly band: readonly [number, number] | null;
  readonly description: string;
  readonly column: (x: number, y: number) => number;
  readonly row: (y: number) => number;
}

// A rectangle of colour indexes, 255 where a pixel is not part of it.
export interface PieceLike {
  readonly w: number;
  readonly h: number;
  readonly pix: ArrayLike<number>;
}

const transparent = 255;

// The piece's pixels (at picture position x, y) as a tile on the grid, or the text that says why not.
export function pickUpTile(piece: PieceLike, x: number, y: number, grid: PickGrid, name = ''): Tile | string {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  let rows0 = Infinity;
  let rows1 = -Infinity;
  for (let j = 0; j < piece.h; j++)
    for (let i = 0; i < piece.w; i++) {
      if (piece.pix[j * piece.w + i] === transparent) continue;
      const fx = grid.column(x + i, y + j);
      const fy = grid.row(y + j);
      x0 = Math.min(x0, fx);
      x1 = Math.max(x1, fx);
      y0 = Math.min(y0, fy);
      y1 = Math.max(y1, fy);
      rows0 = Math.min(rows0, y + j);
      rows1 = Math.max(rows1, y + j);
    }
  if (x1 < x0) return 'Nothing is selected.';
  const w = x1 - x0 + 1;
  const h = y1 - y0 + 1;
  if (w > maxTileSide || h > maxTileSide)
    return `A fill pattern is up to 64 × 64 of the format's pixels; the selection is ${formatCount(w)} × ${formatCount(h)}.`;
  const cells: string[] = Array.from({ length: w * h }, () => '.');
  const taken = new Uint8Array(w * h);
  for (let j = 0; j < piece.h; j++)
    for (let i = 0; i < piece.w; i++) {
      const c = piece.pix[j * piece.w + i];
      if (c === transparent) continue;
      const at = (grid.row(y + j) - y0) * w + (grid.column(x + i, y + j) - x0);
      if (taken[at]) continue;
      taken[at] = 1;
      cells[at] = (c & 15).toString(16);
    }
  const band = grid.band;
  const tied = grid.tie || (band !== null && rows0 < band[1] && rows1 >= band[0]);
  return {
    name,
    w,
    h,
    pix: cells.join(''),
    scale: 1,
    ox: x0,
    oy: y0,
    from: [x0, y0],
    wide: grid.wide,
    tied,
    grid: grid.description,
  };
}

// A tile that may paint as a one-bit pattern in the primary and secondary colours: the cells of
// its ink colour set, the paper the other colour (-1 for a one-colour tile with see-through cells).
export interface TilePattern {
  readonly ink: number;
  readonly paper: number;
  readonly rows: readonly string[];
  readonly name: string;
  readonly scale: number;
  readonly ox: number;
  readonly oy: number;
  readonly from: readonly [number, number] | null;
  readonly grid: string;
  readonly clear: boolean;
  readonly invert: false;
}

// Only a tile of exactly two colours and no see-through cells, or of one colour with see-through
// cells, qualifies; otherwise null.
export function tileAsPattern(tile: Tile, primary: number, secondary: number): TilePattern | null {
  if (isEmptyTile(tile)) return null;
  const counts = new Map<number, number>();
  let clear = false;
  for (const ch of tile.pix) {
    if (ch === '.') clear = true;
    else {
      const c = parseInt(ch, 16);
      counts.set(c, (counts.get(c) ?? 0) + 1);
    }
  }
  // In the order of first appearance in pix.
  const colors = [...counts.keys()];
  let ink: number;
  let paper: number;
  if (colors.length === 1 && clear) {
    ink = colors[0];
    paper = -1;
  } else if (colors.length === 2 && !clear) {
    const [a, b] = colors;
    if (a === primary || b === primary) ink = primary;
    else if (a === secondary) ink = b;
    else if (b === secondary) ink = a;
    else ink = (counts.get(b) ?? 0) < (counts.get(a) ?? 0) ? b : a;
    paper = ink === a ? b : a;
  } else return null;
  const inkChar = ink.toString(16);
  const rows = Array.from({ length: tile.h }, (_, j) =>
    Array.from(tile.pix.slice(j * tile.w, (j + 1) * tile.w), (ch) => (ch === inkChar ? '#' : '.')).join(''),
  );
  return {
    ink,
    paper,
    rows,
    name: tile.name,
    scale: tile.scale,
    ox: tile.ox,
    oy: tile.oy,
    from: tile.from,
    grid: tile.grid,
    clear,
    invert: false,
  };
}

// A whole multiple of m (m > 0), allowing for rounding of fractional origins.
const isMultiple = (v: number, m: number): boolean => Number.isInteger(v / m);

// Whether the tile sits where it was picked up, on the grid it was picked up on.
export function isLinedUp(tile: Tile, gridDescription: string): boolean {
  if (tile.from === null || tile.grid !== gridDescription || isEmptyTile(tile)) return false;
  return isMultiple(tile.ox - tile.from[0], tile.w) && isMultiple(tile.oy - tile.from[1], tile.h);
}

// The tile's origin lined up with where it was picked up when the grid matches, else (0, 0).
export function lineUp(tile: Tile, gridDescription: string): Tile {
  if (tile.from !== null && tile.grid === gridDescription) return { ...tile, ox: tile.from[0], oy: tile.from[1] };
  return { ...tile, ox: 0, oy: 0 };
}
