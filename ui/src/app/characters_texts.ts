// The Characters panel's sentences: counts, warnings, tooltips, merge and edit messages.

import { formatCount } from '../store/counts';

// "1 cell", "3 cells"; the plural given when it isn't the word plus s.
export function plural(n: number, one: string, many = `${one}s`): string {
  return `${formatCount(n)} ${n === 1 ? one : many}`;
}

export function theCharset(ecm: boolean): string {
  return ecm ? 'an ECM charset' : 'a charset';
}

export interface Counts {
  total: number;
  limit: number;
  max: number;
  reserved: number;
  ecm: boolean;
  logo: boolean;
}

export function headTooltip(c: Counts): string {
  return c.limit < c.max
    ? `Characters / your limit (${theCharset(c.ecm)} holds ${formatCount(c.max)})`
    : 'Characters / what the charset holds';
}

export function lineTooltip(c: Counts): string {
  const reserved = c.reserved > 0 ? `${formatCount(c.reserved)} reserved for the program, ` : '';
  const blank = c.logo ? 'the blank and full ones' : 'the blank one';
  return `The characters the ${c.logo ? 'logo' : 'picture'} needs (${reserved}${blank} included) and what ${theCharset(c.ecm)} holds`;
}

export function headColour(c: Counts): 'error' | 'warn' | null {
  return c.total > c.max ? 'error' : c.total > c.limit ? 'warn' : null;
}

export function notFittingText(n: number): string {
  return `${plural(n, "character don't", "characters don't")} fit the charset (red here, their cells outlined red on the picture). Merge near-duplicates, or edit them to match others.`;
}

export function cannotShowText(n: number): string {
  return `${plural(n, 'cell', 'cells')} can't show as painted (outlined red on the picture): Edit ▸ Recolor clashing cells gives each the nearest it can show.`;
}

export function nearText(characters: number, saving: number, total: number, limit: number): string {
  if (characters === 0) return 'No two characters are within 2 pixels of each other.';
  const fits = total > limit && total - saving <= limit ? ', enough to fit' : '';
  return `${plural(characters, 'character has', 'characters have')} near-duplicates (1–2 pixels apart, marked ≈): merging them could save up to ${formatCount(saving)}${fits}.`;
}

export function fixedName(fixed: string): string {
  return `the ${fixed} character`;
}

export function characterTooltip(name: string, fixed: string | null, cells: number, near: number, fits: boolean): string {
  let t = name;
  if (fixed) t += ` (${fixed}: always in the charset)`;
  t += ` · ${plural(cells, 'cell')}`;
  if (near > 0) t += ` · ${plural(near, 'near-duplicate')} (≈)`;
  if (!fits) t += " · doesn't fit";
  return t;
}

export function fixedDrawText(fixed: string, logo: boolean): string {
  return `The ${fixed} character is always in the charset${logo ? ' and fills most of a logo' : ''}: paint a cell with the Pencil to make a new character.`;
}

export function editorHint(fixed: boolean, logo: boolean, cells: number, perChar: boolean, multi: boolean): string {
  if (fixed) return logo ? 'Blank and full are always in the charset: it isn\'t edited here.' : "The blank character is always in the charset: it isn't edited here.";
  const who = cells === 1 ? 'the 1 cell that uses' : `all ${formatCount(cells)} cells that use`;
  const own = !logo && !perChar && cells > 1 ? ', each in its own colors' : '';
  const mc = multi ? ' Starting on a pixel already the chosen code paints %00.' : '';
  return `A stroke here changes ${who} it${own} (one undo step).${mc}`;
}

export function mergeLabel(n: number): string {
  return n === 1 ? 'Merge characters' : `Merge ${formatCount(n)} characters`;
}

export function mergedText(n: number, target: string, cells: number, pixels: number, total: number, limit: number): string {
  const after = total - n;
  const fitsNow = after <= limit && total > limit ? ': it fits now' : '';
  return `${plural(n, 'character')} merged into ${target}: ${plural(cells, 'cell')} repainted (${plural(pixels, 'pixel')}). ${formatCount(after)} / ${formatCount(limit)} characters${fitsNow}.`;
}

export function sameAsText(target: string): string {
  return `It is now the same as ${target}: one character fewer.`;
}

// Where a merge target stands after the merge: glyph g, its fixed name, or its near-duplicate.
export function targetName(fixed: string | null, glyph: number, max: number, otherwise: string): string {
  if (fixed) return fixedName(fixed);
  return glyph < max ? `glyph ${formatCount(glyph)}` : otherwise;
}

export const orderChoices = [
  { value: 'charset', label: 'Charset', tooltip: '' },
  { value: 'uses', label: 'Fewest uses', tooltip: 'The rarest first: each costs a glyph for few cells' },
  { value: 'near', label: 'Near-duplicates', tooltip: 'Only the characters with near-duplicates, in groups' },
] as const;

export function charsetOrderTooltip(logo: boolean): string {
  return `In charset order: ${logo ? 'blank and full' : 'blank'} first, then the glyphs as the .bin has them`;
}
