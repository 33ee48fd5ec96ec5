// What a paint stroke's family adds to the stroke, and what it may use of it. The stroke keeps what
// every format shares (the asks, the changes, the guard's books, settling, the commit and its
// report); the format's family, chosen once a stroke, keeps what differs: which pixels the format
// paints together, which unselected pixels still go with the selection, how a cell gives way so a
// wanted colour fits, and how the touched cells are solved again when a whole stroke lands. Apart
// from the stroke so each family reads as one piece, and a new family is one more object.

import { noEdit, notAsked, type Wanted } from './ask_list';
import type { CellGuard, GuardPicture } from './cell_guard';
import type { ColourSet } from './colour_set';

// What a recolouring undoes when it ends without room: each moved pixel, then its change before.
export type Undo = number[];

// A re-solve's result, a stroke of the caller's own type; a family lists in it the asked pixels a
// unit left as they were.
export interface Solved {
  readonly recolored: number[];
}

// What a family reads and changes of its stroke.
export interface StrokeCore<S extends Solved> {
  readonly pic: GuardPicture;
  readonly w: number;
  readonly h: number;
  readonly mask: Uint8Array | null;
  readonly guard: CellGuard | null;
  readonly changes: Map<number, number>;
  readonly refusedAsk: [number, number][];
  readonly recolored: number[];
  readonly painted: ColourSet;
  readonly settling: boolean;
  // ΔE² between two palette colours, and all of them (the first times 16 plus the second).
  distance(a: number, b: number): number;
  distanceTable(): Float64Array;
  // The colour a pixel shows within the stroke, and before it.
  color(p: number): number;
  original(p: number): number;
  outside(p: number): boolean;
  // The layer value that shows a colour at a pixel.
  valueFor(p: number, colour: number): number;
  // One pixel painted under the cell rule.
  setOne(p: number, colour: number): boolean;
  // Another pixel of a cell gives way, with the guard told; rollback undoes such moves.
  move(p: number, colour: number, undo: Undo): void;
  rollback(undo: Undo, recolored: number): void;
  settle(): void;
  wantedColours(): Wanted;
  // A stroke in mode "allow" for a re-solve's result, and a solved pixel set in it.
  resultStroke(): S;
  placeSolved(out: S, p: number, colour: number, asked: number | undefined): void;
}

// The colour a re-solve wants at pixel q, from the asked colours (wanted.of): the asked one, the
// converter's where the ask was no hand edit, and what the stroke shows where nothing was asked.
export function wantedColour<S extends Solved>(s: StrokeCore<S>, of: Int16Array, q: number): number {
  const a = of[q];
  return a === notAsked ? s.color(q) : a === noEdit ? s.pic.base[q] & 15 : a;
}

export interface StrokeFamily<S> {
  // A whole stroke in mode "recolor" may only ask its pixels once it refused or recoloured one,
  // the commit's re-solve replacing them.
  readonly defers: boolean;
  // Paints the pixel a tool asks for, with the pixels the format paints together with it; false
  // when one was refused.
  place(x: number, y: number, colour: number): boolean;
  // Whether an unselected pixel goes with the selection all the same.
  joinsSelection(p: number): boolean;
  // Mode "recolor": other pixels give way so the wanted colour fits; the colour the pixel can get,
  // or null.
  recolour(p: number, wanted: number): number | null;
  // The touched cells solved again for a whole commit, or null when the stroke stands.
  planned(): S | null;
}

// The families of the formats without a cell rule (no guard is made for them): no unselected
// pixel goes with the selection, and nothing is recoloured or solved again.
export abstract class NoCellLimitsFamily<S> implements StrokeFamily<S> {
  readonly defers = false;

  abstract place(x: number, y: number, colour: number): boolean;

  joinsSelection(): boolean {
    return false;
  }

  recolour(): number | null {
    return null;
  }

  planned(): S | null {
    return null;
  }
}
