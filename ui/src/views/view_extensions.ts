// What other modules give the picture view: the tools and their overlays, the floating piece,
// the keep question, fix by click, placement drags, guides, checks, the sketch, the trace, the CRT
// view. The view sits below those modules, so the application root hands them to it, all in one
// record (`installViewExtensions`); until then each does nothing. The view calls them in its fixed
// order.

import type { ComponentType } from 'react';
import type { Picture } from '../store/document';
import type { CharMarks } from './char_marks';
import type { ViewGeometry } from './geometry';

// The pointer event handed to tools.
export interface PicturePointer {
  x: number;
  y: number;
  fx: number;
  fy: number;
  inside: boolean;
  button: number;
  shift: boolean;
  alt: boolean;
  ctrl: boolean;
}

export type Ctx = CanvasRenderingContext2D;

export interface ViewTool {
  // Navigation tools (Frame, Hand, Zoom) act in every view.
  nav?: boolean;
  // Alt turns the tool into the Eyedropper for the press.
  altPicks?: boolean;
  // A floating piece stays floating when the tool is pressed.
  keepsFloats?: boolean;
  down?(e: PicturePointer, pic: Picture): void;
  drag?(e: PicturePointer, pic: Picture): void;
  up?(e: PicturePointer, pic: Picture): void;
  hover?(e: PicturePointer | null, pic: Picture): void;
  cancel?(): void;
  cursor?(e: PicturePointer | null): string | null;
  overlay?(ctx: Ctx, g: ViewGeometry, pic: Picture): void;
}

export interface PlacementModifiers {
  shift: boolean;
  alt: boolean;
}

// Where the pointer is for a placement: in the view's CSS pixels, with the view's geometry (none
// before a picture is drawn).
export interface PlacementPoint {
  x: number;
  y: number;
  g: ViewGeometry | null;
}

// A placement drag moves, scales or crops the source behind the picture (the Frame tool).
export interface PlacementHooks {
  // Starts a drag at the point; false when nothing starts.
  start(at: PlacementPoint, mods: PlacementModifiers, inSource: boolean): boolean;
  move(at: PlacementPoint, mods: PlacementModifiers): void;
  end(): void;
  cancel(): void;
  // The drag worked out again with new modifiers at the last position.
  remodify(mods: PlacementModifiers): void;
  // The handle under the pointer ("nw", "move", …) or null.
  hoverHandle(at: PlacementPoint): string | null;
  // The wheel scaling the placement (Frame tool or source view). Until a module gives one, the
  // view keeps the wheel (it zooms), and the FLI band's mark stays where the overlay would be.
  wheel?(e: WheelEvent, at: PlacementPoint): void;
  overlay?(ctx: Ctx, g: ViewGeometry, pic: Picture): void;
}

export interface SourceTransform {
  ox: number;
  oy: number;
  k: number;
}

export const noTool: ViewTool = {};

const noPlacement: PlacementHooks = {
  start: () => false,
  move: () => undefined,
  end: () => undefined,
  cancel: () => undefined,
  remodify: () => undefined,
  hoverHandle: () => null,
};

// The floating piece: whether there is one, placing it, and its pixels over the picture.
export interface FloatingHooks {
  exists(): boolean;
  place(): void;
  // Writes the piece (and the places it left) into the indexes; its key for the colour cache.
  key(): unknown;
  paint(indexes: Uint8Array, pic: Picture): void;
}

// What undo and redo take back before the document's history: the floating piece's own steps
// (newest last), putting it back and bringing it back, and a gradient being placed.
export interface PieceHistory {
  undoLabel(): string | null;
  undoStep(): void;
  putBack(): void;
  redoLabel(): string | null;
  redoStep(): void;
  canBringBack(): boolean;
  bringBack(): void;
  gradientPlacing(): boolean;
}

// An edit action of the selection: its action id and what it runs.
export type SelectionEditRow = readonly [id: string, run: () => void | Promise<void>];

// The selection's edit actions by action id, whether a selection or a floating piece exists,
// whether the Pencil paints with a picked-up brush, the arrows' nudge and the window's paste event.
export interface SelectionEdits {
  actions: ReadonlyMap<string, () => void | Promise<void>>;
  has(): boolean;
  // A brush picked up from the selection is in use.
  picked(): boolean;
  nudge(dx: number, dy: number, byCell: boolean, lift: boolean): boolean;
  paste(e: ClipboardEvent): void;
}

export interface ViewExtensions {
  // The tool registry: the view's handle on a tool by id.
  tool(id: string): ViewTool;
  eyedropper(): ViewTool;
  placement: PlacementHooks;
  // A stroke waiting for the user's answer about the cells it breaks: keeping what fits, or
  // dropping it.
  keepQuestion: { pending(): boolean; settleKeepingWhatFits(): void; cancel(): void };
  floating: FloatingHooks;
  pieceHistory: PieceHistory;
  // The live gradient of the Fill or Gradient tool, which undo drops.
  liveGradient: { has(): boolean; drop(): void };
  selectionEdits: SelectionEdits;
  // Fixing a marked stray by a click at a fractional picture position: true when the click ends there.
  clickFix(fx: number, fy: number): boolean;
  // Cleaning up the stray pixels of the selection or the whole picture (Edit menu, Checks card).
  cleanStrays(): Promise<void>;
  // The picture without its sprites while they are hidden, or null.
  bitmapOnly(pic: Picture): Uint8Array | null;
  // The brightness palette for the luma view, or null.
  lumaPalette(mode: string, palette: number[][]): number[][] | null;
  // The sketch layer's canvas and its opacity, or null.
  sketch(pic: Picture): { canvas: CanvasImageSource; opacity: number } | null;
  trace(ctx: Ctx, g: ViewGeometry, pic: Picture): void;
  // The cell size of the picture's cell rule, when it has one.
  cellRule(pic: Picture): [number, number] | null;
  guides(ctx: Ctx, g: ViewGeometry, pic: Picture, size: [number, number]): void;
  // The character formats' marks of the picture (its cells, the picked and hovered characters'), or null.
  charMarks(pic: Picture): CharMarks | null;
  checks(ctx: Ctx, g: ViewGeometry, pic: Picture): void;
  editMarks(ctx: Ctx, g: ViewGeometry, pic: Picture, size: [number, number]): void;
  selection(ctx: Ctx, g: ViewGeometry, pic: Picture): void;
  rulers(ctx: Ctx, g: ViewGeometry, pic: Picture, size: [number, number]): void;
  // A new picture arrived: the floating piece and selection are compared with it.
  newPicture(pic: Picture): void;
  // The source view's transform, for the source drags and the wheel.
  sourceTransform(t: SourceTransform | null): void;
  crtView: ComponentType | null;
  checksCard: ComponentType | null;
}

export const viewExtensions: ViewExtensions = {
  tool: () => noTool,
  eyedropper: () => noTool,
  placement: noPlacement,
  keepQuestion: { pending: () => false, settleKeepingWhatFits: () => undefined, cancel: () => undefined },
  floating: { exists: () => false, place: () => undefined, key: () => null, paint: () => undefined },
  pieceHistory: {
    undoLabel: () => null,
    undoStep: () => undefined,
    putBack: () => undefined,
    redoLabel: () => null,
    redoStep: () => undefined,
    canBringBack: () => false,
    bringBack: () => undefined,
    gradientPlacing: () => false,
  },
  liveGradient: { has: () => false, drop: () => undefined },
  selectionEdits: { actions: new Map(), has: () => false, picked: () => false, nudge: () => false, paste: () => undefined },
  clickFix: () => false,
  cleanStrays: () => Promise.resolve(),
  bitmapOnly: () => null,
  lumaPalette: () => null,
  sketch: () => null,
  trace: () => undefined,
  cellRule: () => null,
  guides: () => undefined,
  charMarks: () => null,
  checks: () => undefined,
  editMarks: () => undefined,
  selection: () => undefined,
  rulers: () => undefined,
  newPicture: () => undefined,
  sourceTransform: () => undefined,
  crtView: null,
  checksCard: null,
};

// The application root hands the view everything it is given, at once.
export function installViewExtensions(parts: ViewExtensions): void {
  Object.assign(viewExtensions, parts);
}
