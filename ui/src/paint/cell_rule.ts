// The colour limits of the current picture's display mode, as one record the painting tools
// enforce without asking the back end pixel by pixel: the cell size, how many colours a cell may
// hold, which colours are free or shared, and the special conditions of the FLI, SuperCPU,
// character and sprite modes, with the sentences that explain them.

import type { FormatRow, ModeFamilyKey, ReportSprite, Settings } from '../protocol/commands';
import { documentStore, type Picture } from '../store/document';
import { bandModel, type BandModel, type BandSource } from './band_model';
import { hasColour, popcount, setOf, type ColourSet } from './colour_set';

export { popcount } from './colour_set';

// From this picture row down, the rows form one cell row (the FLI modes' last lines).
export const mergeRow = 196;

export interface SpriteCover {
  hires: boolean;
  w: number;
  // Per picture pixel: the number of the sprite over it (its place in the report's list), or -1.
  cover: Int16Array;
  // Per sprite: the colours it can show, and the same as a set.
  colors: number[][];
  sets: Uint16Array;
  // Per sprite: its kind as the report gives it ("hires" or "mc").
  kinds: string[];
}

export interface CellRule {
  cw: number;
  ch: number;
  limit: number;
  free: ColourSet;
  shared: number;
  nShared?: number;
  legal?: (all: ColourSet) => boolean;
  badline?: boolean;
  merge?: number;
  fs?: BandModel;
  ks?: SpriteCover;
  size?: string;
  what: string;
  why?: string;
}

// What a render reply must say for a rule: its size, pixel shape, background and report.
export type RuleSource = BandSource & Pick<Picture, 'px' | 'bg'>;

// How each mode's rule is found, by its catalogue family. The rule is the mode's own (the character
// modes, FLI, the FLI and bitmap modes with sprites, SuperCPU); "catalogue" modes take the
// catalogue's cells, and the charset logo and the sprite sheet have texts of their own for having none.
type RuleFamily = 'catalogue' | 'chars' | 'fliSprites' | 'fli' | 'bitmapSprites' | 'scpu' | 'charsetLogo' | 'sheet';

const familyRules = {
  plain_bitmap: 'catalogue',
  bitmap_sprites: 'bitmapSprites',
  fli_sprites: 'fliSprites',
  fli: 'fli',
  logo: 'charsetLogo',
  chars: 'chars',
  sprite_sheet: 'sheet',
  raced: 'catalogue',
  supercpu: 'scpu',
} satisfies Record<ModeFamilyKey, RuleFamily>;

function ruleOf(entry: FormatRow): { family: RuleFamily; hires?: true; merged?: true } {
  // An FLI mode with cells of the catalogue's (AFLI) takes them, its last lines merged with the one above.
  if (entry.family === 'fli' && entry.cells.kind !== 'special') return { family: 'catalogue', merged: true };
  return { family: familyRules[entry.family], ...(entry.multicolor ? {} : { hires: true as const }) };
}

// How a paint stroke places pixels in a mode: whether they are sprite-sheet roles, bitmap pixels
// under sprites, or chunky blocks outside a band (the mode that reads the block size; the tied
// columns are the catalogue's).
export function strokeFacts(entry: FormatRow): { sheet: boolean; spriteBitmap: boolean; chunky: boolean } {
  return {
    sheet: entry.family === 'sprite_sheet',
    spriteBitmap: entry.family === 'bitmap_sprites',
    chunky: entry.options.includes('mixed'),
  };
}

// The families whose rule waits for the mode's report.
const reportFamilies = new Set<RuleFamily>(['chars', 'fliSprites', 'bitmapSprites']);

const fixedText = (fixed: number | null) => (fixed === null ? '' : ', the fixed color');

function charsRule(pic: RuleSource): CellRule | null {
  const report = pic.report;
  if (!report || report.kind !== 'chars') return null;
  const shared = report.shared ?? [];
  if (report.mode === 'hires')
    return {
      cw: 8,
      ch: 8,
      limit: 1,
      free: setOf([shared[0]]),
      shared: 0,
      why: 'the background and one color of its own',
      what: 'a hires character (8 × 8: the background and one color of its own)',
    };
  if (report.mode === 'multi') {
    const s = setOf(shared.slice(0, 3));
    return {
      cw: 4,
      ch: 8,
      limit: 1,
      free: s,
      shared: 0,
      // Colour RAM's fourth bit picks multicolour, so a cell's own colour is one of 0-7.
      legal: (all) => {
        const own = all & ~s;
        return popcount(own) <= 1 && (own & 0xff00) === 0;
      },
      why: 'a multicolor cell’s own color is one of 0-7',
      what: 'a multicolor character (4 × 8: the three shared colors and one of its own, 0-7)',
    };
  }
  const backgrounds = setOf(shared);
  return {
    cw: 8,
    ch: 8,
    limit: 2,
    free: 0,
    shared: 0,
    legal: (all) => {
      const n = popcount(all);
      return n <= 1 || (n === 2 && (all & backgrounds) !== 0);
    },
    why: 'one of the four backgrounds and one color',
    what: 'an ECM character (8 × 8: one of the four backgrounds and one color of its own)',
  };
}

function fliSpritesRule(pic: RuleSource): CellRule | null {
  const fs = bandModel(pic);
  if (!fs) return null;
  if (fs.hires)
    return {
      cw: 8,
      ch: 2,
      limit: 2,
      free: 0,
      shared: 0,
      fs,
      what: 'a hires FLI 8 × 2 cell (2 colors; each 4 × 2 block one of them or a sprite’s color; x 0-23 the sprite’s colors only)',
    };
  return {
    cw: 4,
    ch: 2,
    limit: 3,
    free: 1 << fs.bg,
    shared: 4,
    fs,
    what: 'a Koala FLI 4 × 2 cell (the background, 2 of its own and one per 4 × 8; a 2 × 2 block all one sprite color is free; x 0-11 the sprite’s colors only)',
  };
}

// The rule of a picture from the document's settings, the format's catalogue entry and the render
// reply; null when painting has no cell limits (or the rule waits for the mode's report).
export function deriveCellRule(settings: Settings | null, entry: FormatRow | null, pic: RuleSource | null): CellRule | null {
  if (!pic || !settings || !entry) return null;
  const mode = ruleOf(entry);
  const bg = settings.cells.bg ?? pic.bg;
  const fixed = settings.cells.reserve;
  if (mode.family === 'chars') return charsRule(pic);
  if (mode.family === 'fliSprites') return fliSpritesRule(pic);
  const cells = entry.cells;
  if (cells.kind === 'free')
    return {
      cw: cells.cw,
      ch: cells.ch,
      limit: cells.colors,
      free: 0,
      shared: 0,
      ...(mode.merged ? { merge: mergeRow } : {}),
      what: `a ${entry.name} ${cells.cw} × ${cells.ch} cell`,
    };
  if (cells.kind === 'background') {
    const limit = fixed === null ? cells.colors : cells.colors - 1;
    return {
      cw: cells.cw,
      ch: cells.ch,
      limit,
      free: setOf([bg, fixed]),
      shared: 0,
      what: `a ${cells.cw} × ${cells.ch} cell (the background${fixedText(fixed)} and ${limit} more)`,
    };
  }
  if (mode.family === 'fli')
    return {
      cw: 4,
      ch: 1,
      limit: 3,
      free: setOf([bg]),
      shared: 8,
      merge: mergeRow,
      what: 'a multicolor FLI 4 × 1 cell (the background, 2 of its own and one per 4 × 8)',
    };
  if (mode.family === 'bitmapSprites') {
    const ks = coverOf(pic, mode.hires === true);
    if (!ks) return null;
    if (ks.hires)
      return { cw: 8, ch: 8, limit: 2, free: 0, shared: 0, ks, what: 'a hires 8 × 8 cell (2 colors; a sprite’s colors over it are free)' };
    const limit = fixed === null ? 3 : 2;
    // Eight picture pixels wide: this picture has hires columns, two to a multicolour pixel.
    return {
      cw: 8,
      ch: 8,
      limit,
      free: setOf([bg, fixed]),
      shared: 0,
      ks,
      size: '4 × 8',
      what: `a Koala 4 × 8 cell (the background${fixedText(fixed)} and ${limit} more; a sprite’s colors over it are free)`,
    };
  }
  if (mode.family === 'scpu') {
    if (fixed !== null)
      return {
        cw: 4,
        ch: 1,
        limit: 3,
        free: setOf([fixed]),
        shared: 8,
        nShared: 2,
        badline: true,
        what: 'a SuperCPU 4 × 1 cell (the fixed color, 2 per 4 × 8 and its own background; one background across a badline)',
      };
    return {
      cw: 4,
      ch: 1,
      limit: 4,
      free: 0,
      shared: 8,
      nShared: 3,
      badline: true,
      what: 'a SuperCPU 4 × 1 cell (3 colors per 4 × 8 and its own background; one background across a badline)',
    };
  }
  return null;
}

// Whether the rule never refuses the colour, anywhere: it is free in every cell and, with sprite
// bands, one of sprite 0's colours in every row pair of the left strip, where nothing else shows.
export function freeEverywhere(rule: CellRule, colour: number): boolean {
  if (!hasColour(rule.free, colour)) return false;
  return !rule.fs || rule.fs.s0.every((allowed) => hasColour(allowed, colour));
}

// Why there is no rule, by the format and its catalogue entry.
export function noLimitTextFor(entry: FormatRow | null): string {
  if (!entry) return '';
  const family = ruleOf(entry).family;
  if (entry.cells.kind === 'none') return `No cell limits in ${entry.name}: every pixel can be any color.`;
  if (reportFamilies.has(family)) return `${entry.name}: converting…`;
  if (family === 'charsetLogo')
    return 'Charset logo: two colors everywhere (letter and ink), no cell limits; the glyph count is the limit.';
  if (family === 'sheet') return 'Sprite sheet: each sprite has its fixed four colors, no cell limits.';
  return `No cell limits are checked in ${entry.name}.`;
}

function currentEntry(): { settings: Settings | null; entry: FormatRow | null } {
  const settings = documentStore.getState().doc?.settings ?? null;
  return { settings, entry: settings ? documentStore.formatInfo(settings.format) : null };
}

// The rule of the given render under the document's current settings.
export function cellRule(pic: Picture | null): CellRule | null {
  const { settings, entry } = currentEntry();
  return deriveCellRule(settings, entry, pic);
}

export function noLimitText(): string {
  return noLimitTextFor(currentEntry().entry);
}

const spriteWidth = 24;
const spriteHeight = 21;

function buildSpriteCover(pic: RuleSource, hires: boolean): SpriteCover | null {
  const report = pic.report;
  if (!report || !Array.isArray(report.sprites) || !Array.isArray(report.dropped)) return null;
  const sprites: ReportSprite[] = report.sprites;
  const { w, h } = pic;
  const px = pic.px[0] > 0 ? pic.px[0] : 1;
  const cover = new Int16Array(w * h).fill(-1);
  const colors: number[][] = [];
  const sets = new Uint16Array(sprites.length);
  const kinds: string[] = [];
  const shared = report.shared ?? [];
  sprites.forEach((s, u) => {
    const own = s.own & 15;
    const list = s.kind === 'hires' ? [own] : [shared[0], shared[1], own].flatMap((c) => (typeof c === 'number' ? [c & 15] : []));
    colors.push(list);
    sets[u] = setOf(list);
    kinds.push(s.kind);
    const x0 = Math.floor(s.x / px);
    const x1 = Math.min(w, x0 + Math.floor(spriteWidth / px));
    const y1 = Math.min(h, s.y + spriteHeight);
    // Later sprites are written over earlier ones, so the later wins where they overlap.
    for (let y = Math.max(0, s.y); y < y1; y++) if (x0 < x1) cover.fill(u, y * w + x0, y * w + x1);
  });
  return { hires, w, cover, colors, sets, kinds };
}

const covers = new WeakMap<object, { hires?: SpriteCover | null; multi?: SpriteCover | null }>();

// The cover of a render reply, made once per reply (and kind of sprite bitmap).
function coverOf(pic: RuleSource, hires: boolean): SpriteCover | null {
  let kept = covers.get(pic);
  if (!kept) covers.set(pic, (kept = {}));
  const key = hires ? 'hires' : 'multi';
  const known = kept[key];
  if (known !== undefined) return known;
  return (kept[key] = buildSpriteCover(pic, hires));
}

// The sprites over a bitmap-with-sprites picture under the document's format; null for other modes.
export function spriteCover(pic: RuleSource | null): SpriteCover | null {
  const format = documentStore.getState().doc?.settings.format;
  const entry = format ? documentStore.formatInfo(format) : null;
  if (!pic || !entry) return null;
  const mode = ruleOf(entry);
  return mode.family === 'bitmapSprites' ? coverOf(pic, mode.hires === true) : null;
}

// Whether the colour is one the sprite over that pixel shows (such pixels count against no cell).
export function isSpriteColour(cover: SpriteCover, pixel: number, colour: number): boolean {
  const u = pixel >= 0 && pixel < cover.cover.length ? cover.cover[pixel] : -1;
  return u >= 0 && hasColour(cover.sets[u], colour);
}
