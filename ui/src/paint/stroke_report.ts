// What a paint stroke tells the user once it has landed: the pixels its cells refused, the pixels
// it recoloured so their cells stay within the limit, and the question a large fill asks first.

import { formatCount } from '../store/counts';

// A count of pixels: "1 pixel", "1,234 pixels".
export function pixelCount(n: number): string {
  return `${formatCount(n)} ${n === 1 ? 'pixel' : 'pixels'}`;
}

// The cell size as the texts name it, and the rows from which the cells are one merged row.
export interface CellSize {
  size?: string;
  cw: number;
  ch: number;
  // The merge row when it lies inside the picture, and the picture's height.
  merge: number | null;
  h: number;
}

// "its 4 × 8 cell" / "their 8 × 1 cells"; "its cell" without a rule. The merged last row names
// its own height when every pixel lies in it.
export function cellsPhrase(cells: CellSize | null, n: number, rows: readonly number[]): string {
  const one = n === 1;
  if (!cells) return one ? 'its cell' : 'their cells';
  const { merge } = cells;
  const merged = merge !== null && rows.length > 0 && rows.every((y) => y >= merge);
  const size = cells.size ?? `${cells.cw} × ${merged && merge !== null ? cells.h - merge : cells.ch}`;
  return one ? `its ${size} cell` : `their ${size} cells`;
}

export function refusedText(cells: CellSize | null, why: string | undefined, n: number, rows: readonly number[], noRoom: boolean): string {
  const room = noRoom ? ': the pixels outside the selection leave no room' : '';
  const reason = why ? ` (${why})` : '';
  return `${pixelCount(n)} didn't fit ${cellsPhrase(cells, n, rows)}${room}${reason}.`;
}

// n recoloured pixels, mine of them the user's own, outside of them outside the selection.
export function recoloredText(cells: CellSize | null, n: number, mine: number, outside: number, rows: readonly number[]): string {
  let who: string;
  if (n === 1 && mine === 1) who = 'One of your pixels';
  else if (mine === n) who = `${formatCount(n)} of your pixels`;
  else if (mine > 0) who = `${pixelCount(n)}, ${formatCount(mine)} of them yours,`;
  else who = pixelCount(n);
  let where = '';
  if (outside > 0) {
    if (outside === n) where = n === 1 ? '; it is outside the selection' : '; all are outside the selection';
    else where = `; ${formatCount(outside)} ${outside === 1 ? 'is' : 'are'} outside the selection`;
  }
  return `${who} recolored so ${cellsPhrase(cells, n, rows)} ${n === 1 ? 'stays' : 'stay'} within the limit${where}.`;
}

// The pixels a clearing (a lift, a cut, a clear) had to leave where they are.
export function unclearedText(n: number): string {
  return `${pixelCount(n)} couldn't be cleared (cell limits) and stay where they are.`;
}

// A caller's sentence in front of the stroke's own, so that one message says both.
export function withLead(lead: string, text: string): string {
  return lead ? `${lead} ${text}` : text;
}

export function questionText(refused: number, asked: number): string {
  return `${pixelCount(refused)} of ${formatCount(asked)} don't fit their cells.`;
}

// The answers of the question, and the labels of the strokes they commit.
export const questionButtons = { recolor: 'Recolor cells', keep: 'Keep what fits', allow: 'Allow clashes' } as const;

export function answeredLabel(label: string, choice: 'recolor' | 'allow'): string {
  return `${label} (${choice === 'recolor' ? 'recolored cells' : 'clashes allowed'})`;
}

export function followUpLabel(label: string, choice: 'recolor' | 'allow'): string {
  return `${label}: ${choice === 'recolor' ? 'recolor cells' : 'allow clashes'}`;
}
