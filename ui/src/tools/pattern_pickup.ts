// Use selection as fill pattern (Ctrl+Shift+B and the pattern editors' buttons): the selected
// pixels become a tile of a tool's fill style, kept in My patterns; a two-colour tile may become a
// one-bit pattern of the paint colours, which then become its two ("Keep my colors" puts the old
// ones back). Also the library's edits that reach every fill style using a tile.

import { fillGrid } from '../fills/fill_grid';
import type { FillStyle, PatternRecord } from '../fills/fill_style';
import { addMyPattern, readMyPatterns, renameMyPattern, sameTileContent, storeMyPatterns, type MyPattern } from '../fills/libraries';
import { lineUp, pickUpTile, tileAsPattern, type Tile } from '../fills/tile';
import { formatCount } from '../store/counts';
import { documentStore } from '../store/document';
import { showToast } from '../store/status_line';
import type { ToastAction } from '../store/toast';
import { fillOwners, toolStore, type FillOwner } from '../toolstate/tool_store';
import type { SelectionEditRow } from '../views/view_extensions';
import { brushStore } from './brush_store';
import { putBackFloat } from './floating';
import { currentFloat, selectionPiece } from './selection';
import { shapeRow } from './shapes_store';

export type PickupKind = 'tile' | 'pattern';

export const ownerNames: Record<FillOwner, string> = {
  fill: 'the Fill tool',
  gradient: 'the Gradient tool',
  shapes: 'the Shapes tool',
  text: 'the Text tool',
  image: 'the Image tool',
  pencil: 'the Pencil',
};

const warn = (text: string) => void showToast(text, { kind: 'warn' });

// "{n} color{s}", singular for one.
export function colorCount(n: number): string {
  return `${formatCount(n)} color${n === 1 ? '' : 's'}`;
}

// The distinct colours of a tile (see-through cells aside).
export function tileColors(tile: Tile): number {
  return new Set(Array.from(tile.pix).filter((ch) => ch !== '.')).size;
}

// The tool whose style a pick-up changes: the given one (never the Gradient tool), else the tool
// in hand when it has a style of its own, else the Fill tool.
export function pickupOwner(tool: string, given?: FillOwner): FillOwner {
  if (given !== undefined && given !== 'gradient') return given;
  const own = fillOwners.find((o) => o === tool && o !== 'gradient');
  return own ?? 'fill';
}

// An outline shape's filled counterpart.
const filledShapes: Record<string, string> = { line: 'box', curve: 'box', rect: 'box', rrect: 'rbox', ellipse: 'disc', poly: 'polyfill' };

// A tile as a two-colour pattern of the paint colours: the style's pattern and the colours that
// become the primary and secondary; null when the tile isn't one of two colours (or one and
// see-through cells).
export interface TileAsPaint {
  readonly pattern: PatternRecord;
  readonly primary: number;
  readonly secondary: number;
}

export function tileToPaint(tile: Tile, primary: number, secondary: number): TileAsPaint | null {
  const p = tileAsPattern(tile, primary, secondary);
  if (p === null) return null;
  return {
    pattern: { rows: p.rows, name: p.name, scale: p.scale, clear: p.clear, invert: false, ox: p.ox, oy: p.oy, from: p.from },
    primary: p.ink,
    secondary: p.paper === -1 ? secondary : p.paper,
  };
}

// Makes the owner's style the tile's pattern and the paint colours its two; the action that puts
// the old colours back when they changed, else none.
export function applyTileAsPattern(owner: FillOwner, tile: Tile): { changed: boolean; actions: ToastAction[] } | null {
  const { primary, secondary } = documentStore.getState();
  const paint = tileToPaint(tile, primary, secondary);
  if (paint === null) return null;
  toolStore.setFill(owner, { kind: 'pattern', pattern: paint.pattern });
  const changed = paint.primary !== primary || paint.secondary !== secondary;
  if (changed) documentStore.set({ primary: paint.primary, secondary: paint.secondary });
  const keep: ToastAction = { label: 'Keep my colors', run: () => documentStore.set({ primary, secondary }) };
  return { changed, actions: changed ? [keep] : [] };
}

// The selection as the fill pattern of a tool; false (with a warning) when there is nothing to
// take or the tile rule refuses it.
export function selectionAsPattern(options: { owner?: FillOwner; kind?: PickupKind } = {}): boolean {
  const pic = documentStore.getState().pic;
  const float = currentFloat();
  const piece = selectionPiece(pic);
  if (piece === null || !piece.pix.some((v) => v !== 255)) {
    warn(float ? 'The floating piece is all transparent: nothing to fill with.' : 'Select the pixels to fill with first.');
    return false;
  }
  const picked = pickUpTile(piece, piece.x, piece.y, fillGrid.current());
  if (typeof picked === 'string') {
    warn(picked);
    return false;
  }
  const library = addMyPattern(readMyPatterns(), picked);
  storeMyPatterns(library);
  const tile = library[0].tile;

  const tool = toolStore.getState().tool;
  const owner = pickupOwner(tool, options.owner);
  const sentences: string[] = [];
  if (float) {
    sentences.push(float.from !== null || float.label === 'Duplicate' ? 'The piece is back where it was.' : 'The piece was not placed.');
    putBackFloat();
  }
  toolStore.setSel({ mask: null });
  if (options.owner === undefined && tool !== owner) toolStore.setTool('fill');

  if (owner === 'shapes') {
    const filled = filledShapes[toolStore.getState().shape];
    if (filled !== undefined) {
      toolStore.setOptions({ shape: filled });
      sentences.unshift(`Shape: ${shapeRow(filled).name}.`);
    }
  } else if (owner === 'pencil') {
    const mode = toolStore.getState().pencilMode;
    toolStore.setOptions({ pencilPattern: true, pencilMode: mode === 'shade' ? 'draw' : mode });
    if (brushStore.getState().custom !== null) {
      brushStore.setState({ custom: null });
      sentences.unshift('The brush picked up from the selection is put down, so the Pencil paints the pattern.');
    }
  } else if (owner === 'image') {
    toolStore.setOptions({ image: { ...toolStore.getState().image, colors: 'fill' } });
  }
  const tail = sentences.map((s) => ` ${s}`).join('');
  const size = `${formatCount(tile.w)} × ${formatCount(tile.h)}`;
  const head = `Fill pattern (${ownerNames[owner]}): ${size}`;

  if (options.kind === 'pattern') {
    const applied = applyTileAsPattern(owner, tile);
    if (applied !== null) {
      const now = applied.changed ? ', now its own two' : '';
      showToast(`${head}, in the paint colors${now}, kept as “${tile.name}”.${tail}`, { actions: applied.actions });
      return true;
    }
  }
  toolStore.setFill(owner, { kind: 'tile', tile });
  const { primary, secondary } = documentStore.getState();
  const twoColours = tileAsPattern(tile, primary, secondary) !== null ? ' Two colors: its options make it a pattern of the paint colors.' : '';
  showToast(`${head}, ${colorCount(tileColors(tile))} of its own, kept as “${tile.name}”.${twoColours}${tail}`);
  return true;
}

// The tile's name in a library entry, as shown.
export const entryName = (e: MyPattern): string => e.tile.name;

// Uses a My patterns entry in an owner's style, lined up with where it was picked up: as the
// pattern of the paint colours when asked and it has two colours, else as a tile.
export function applyMyPattern(owner: FillOwner, entry: MyPattern, asPattern: boolean): void {
  const tile = lineUp(entry.tile, fillGrid.current().description);
  if (asPattern) {
    const applied = applyTileAsPattern(owner, tile);
    if (applied !== null) {
      const now = applied.changed ? ', now its own two' : '';
      showToast(`“${tile.name}” in the paint colors${now}.`, { actions: applied.actions });
      return;
    }
    showToast(`“${tile.name}” has ${colorCount(tileColors(tile))}: it paints them as a pattern in its own colors.`);
  }
  toolStore.setFill(owner, { kind: 'tile', tile });
}

// Whether a style's tile (or the pattern made of it) is the entry's.
function usesTile(style: FillStyle, entry: MyPattern): { tile: boolean; pattern: boolean } {
  const t = entry.tile;
  const from = style.pattern.from;
  return {
    tile: sameTileContent(style.tile, t) && style.tile.name === t.name,
    pattern: style.pattern.name === t.name && from !== null && t.from !== null && from[0] === t.from[0] && from[1] === t.from[1],
  };
}

// Renames an entry, and the tile in every fill style that uses it.
export function renameEverywhere(id: string, name: string): MyPattern[] {
  const list = readMyPatterns();
  const entry = list.find((e) => e.id === id);
  const renamed = renameMyPattern(list, id, name);
  const after = renamed.find((e) => e.id === id);
  if (entry === undefined || after === undefined) return renamed;
  storeMyPatterns(renamed);
  const newName = after.tile.name;
  for (const owner of fillOwners) {
    const style = toolStore.fillOf(owner);
    const uses = usesTile(style, entry);
    if (uses.tile) toolStore.setFill(owner, { tile: { ...style.tile, name: newName } });
    if (uses.pattern) toolStore.setFill(owner, { pattern: { ...toolStore.fillOf(owner).pattern, name: newName } });
  }
  return renamed;
}

// The Edit menu's row (the actions' table finds it under its id).
export const patternEdits: readonly SelectionEditRow[] = [['patternFromSel', () => void selectionAsPattern()]];
