// What other modules add to the picture view: the tools and their overlays, the floating piece,
// the keep question, fix by click, placement drags, guides, checks, the sketch, the trace, the CRT
// view. Each is a registration point with a default that does nothing; the view calls them in its
// fixed order, so a module installs itself without reordering the view.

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

// A component a later module may register, none until then.
const noComponent = (): ComponentType | null => null;

export const viewExtensions = {
  // The tool registry: the view's handle on a tool by id.
  tool: (_id: string): ViewTool => noTool,
  eyedropper: (): ViewTool => noTool,
  placement: noPlacement,
  // A stroke waiting for the user's answer about the cells it breaks: keeping what fits, or
  // dropping it.
  keepQuestion: { pending: (): boolean => false, settleKeepingWhatFits: (): void => undefined, cancel: (): void => undefined },
  // The floating piece: whether there is one, placing it, and its pixels over the picture.
  floating: {
    exists: (): boolean => false,
    place: (): void => undefined,
    // Writes the piece (and the places it left) into the indexes; its key for the colour cache.
    key: (): unknown => null,
    paint: (_indexes: Uint8Array, _pic: Picture): void => undefined,
  },
  // What undo and redo take back before the document's history: the floating piece's own steps
  // (newest last), putting it back and bringing it back, and a gradient being placed.
  pieceHistory: {
    undoLabel: (): string | null => null,
    undoStep: (): void => undefined,
    putBack: (): void => undefined,
    redoLabel: (): string | null => null,
    redoStep: (): void => undefined,
    canBringBack: (): boolean => false,
    bringBack: (): void => undefined,
    gradientPlacing: (): boolean => false,
  },
  // The selection's edit actions by action id, whether a selection or a floating piece exists,
  // whether the Pencil paints with a picked-up brush, the arrows' nudge and the window's paste event.
  selectionEdits: {
    actions: new Map<string, () => void | Promise<void>>(),
    has: (): boolean => false,
    // A brush picked up from the selection is in use.
    picked: (): boolean => false,
    nudge: (_dx: number, _dy: number, _byCell: boolean, _lift: boolean): boolean => false,
    paste: (_e: ClipboardEvent): void => undefined,
  },
  // Fixing a marked stray by a click at a fractional picture position: true when the click ends there.
  clickFix: (_fx: number, _fy: number): boolean => false,
  // Cleaning up the stray pixels of the selection or the whole picture (Edit menu, Checks card).
  cleanStrays: (): Promise<void> => Promise.resolve(),
  // The picture without its sprites while they are hidden, or null.
  bitmapOnly: (_pic: Picture): Uint8Array | null => null,
  // The brightness palette for the luma view, or null.
  lumaPalette: (_mode: string, _palette: number[][]): number[][] | null => null,
  // The sketch layer's canvas and its opacity, or null.
  sketch: (_pic: Picture): { canvas: CanvasImageSource; opacity: number } | null => null,
  trace: (_ctx: Ctx, _g: ViewGeometry, _pic: Picture): void => undefined,
  // The cell size of the picture's cell rule, when it has one.
  cellRule: (_pic: Picture): [number, number] | null => null,
  guides: (_ctx: Ctx, _g: ViewGeometry, _pic: Picture, _size: [number, number]): void => undefined,
  // The character formats' marks of the picture (its cells, the picked and hovered characters'), or null.
  charMarks: (_pic: Picture): CharMarks | null => null,
  checks: (_ctx: Ctx, _g: ViewGeometry, _pic: Picture): void => undefined,
  editMarks: (_ctx: Ctx, _g: ViewGeometry, _pic: Picture, _size: [number, number]): void => undefined,
  selection: (_ctx: Ctx, _g: ViewGeometry, _pic: Picture): void => undefined,
  rulers: (_ctx: Ctx, _g: ViewGeometry, _pic: Picture, _size: [number, number]): void => undefined,
  // A new picture arrived: the floating piece and selection are compared with it.
  newPicture: (_pic: Picture): void => undefined,
  // The source view's transform, for the source drags and the wheel.
  sourceTransform: (_t: SourceTransform | null): void => undefined,
  crtView: noComponent(),
  checksCard: noComponent(),
};
