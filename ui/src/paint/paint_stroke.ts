// One hand edit in progress. Every painting tool sets pixels through a stroke on the current
// render; the stroke keeps the cells within their rule as the user's cell mode says (refuse,
// recolour the cell, or allow the clash), paints the pixels the format ties together, shows the
// result at once in the local picture and sends it as one `paint` request, then says in one
// message what it refused or recoloured. A large fill that doesn't fit asks first (the one
// pending question).

import type { FormatRow, Settings } from '../protocol/commands';
import { documentStore, type Picture } from '../store/document';
import { currentToast, dismissToast, showToast } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import { flash, setPreview } from '../views/overlay';
import { deltaE2, paletteLab } from '../colour/lab';
import { CellGuard } from './cell_guard';
import { deriveCellRule, spriteCover, strokeFacts, type CellRule, type SpriteCover } from './cell_rule';
import { colourList, combinations, hasColour, popcount, setOf, type ColourSet } from './colour_set';
import { PixelChanges } from './pixel_changes';
import { mapThroughRoles } from './sheet_roles';
import { commitSketch } from './sketch';
import { FliSpritesGuard } from './sprite_guards';
import {
  answeredLabel,
  followUpLabel,
  questionButtons,
  questionText,
  recoloredText,
  refusedText,
  type CellSize,
} from './stroke_report';

export type CellMode = 'recolor' | 'keep' | 'allow';

// What a stroke reads of a render reply.
export type StrokePicture = Pick<Picture, 'w' | 'h' | 'base' | 'layer' | 'shown' | 'palette' | 'refined' | 'report' | 'px' | 'bg' | 'doc'> & {
  sketch: Uint8Array | null;
};

export interface StrokeOptions {
  sketch?: boolean;
  // Sketch strokes: a colour left transparent.
  skip?: number | null;
  mode?: CellMode;
  clip?: boolean;
  // The caller reads nothing back (no answers of set or fits, no changes) before committing it
  // whole.
  whole?: boolean;
}

// What a stroke takes from the stores when it is made; tests give their own.
export interface StrokeContext {
  settings: Settings | null;
  entry: FormatRow | null;
  rule: CellRule | null;
  cover: SpriteCover | null;
  mode: CellMode;
  mask: Uint8Array | null;
}

const refusedQuestionAt = 16;
const flashBelow = 16;
// Costs that keep a recolouring off pixels the user painted in this stroke, or outside the selection.
const paintedCost = 1e12;
const outsideFli = 1e9;
const paintedFli = 1e6;
const none = 255;
const notAsked = -1;
// In an undo list: a pixel the stroke hadn't changed.
const unchanged = -1;

// What a recolouring undoes when it ends without room: each moved pixel, then its change before
// (unchanged if none).
type Undo = number[];

// The asked colour of each pixel (notAsked where none), and the asked pixels in the order first asked.
interface Wanted {
  of: Int16Array;
  order: Int32Array;
}

// The asked (pixel, colour) pairs, flat in chunks of one size: a fill asks tens of thousands, and
// an array for each pair (or a list copied as it doubles) costs more than the painting.
const askChunkBits = 12;
const askChunk = 1 << askChunkBits;

class AskList {
  private readonly chunks: Int32Array[] = [];
  length = 0;
  // Rises with every change, so what was worked out from the list knows when it is out of date.
  version = 0;

  push(pixel: number, colour: number): void {
    this.version += 1;
    const i = this.length;
    if (i >> askChunkBits === this.chunks.length) this.chunks.push(new Int32Array(2 * askChunk));
    const at = 2 * (i & (askChunk - 1));
    const data = this.chunks[i >> askChunkBits];
    data[at] = pixel;
    data[at + 1] = colour;
    this.length += 1;
  }

  pixel(i: number): number {
    return this.chunks[i >> askChunkBits][2 * (i & (askChunk - 1))];
  }

  colour(i: number): number {
    return this.chunks[i >> askChunkBits][2 * (i & (askChunk - 1)) + 1];
  }

  // Each asked pixel's last colour into `of` (notAsked elsewhere), and the pixels in the order
  // first asked into `order`; how many pixels.
  collect(of: Int16Array, order: Int32Array): number {
    let n = 0;
    for (let i = 0; i < this.length; i += askChunk) {
      const data = this.chunks[i >> askChunkBits];
      const end = 2 * Math.min(askChunk, this.length - i);
      for (let at = 0; at < end; at += 2) {
        const p = data[at];
        if (of[p] === notAsked) order[n++] = p;
        of[p] = data[at + 1];
      }
    }
    return n;
  }

  // Each asked pixel's colour into `asked` (the last one asked wins), or notAsked back.
  mark(asked: Int16Array, clear: boolean): void {
    for (let i = 0; i < this.length; i += askChunk) {
      const data = this.chunks[i >> askChunkBits];
      const end = 2 * Math.min(askChunk, this.length - i);
      for (let at = 0; at < end; at += 2) asked[data[at]] = clear ? notAsked : data[at + 1];
    }
  }

  truncate(length: number): void {
    this.version += 1;
    this.length = length;
  }
}

// Writes the colours of a set in increasing order, then those of a second set, into the list; how
// many it wrote.
function listColours(first: ColourSet, second: ColourSet, into: Int32Array): number {
  let n = 0;
  for (let c = 0; c < 16; c++) if (first & (1 << c)) into[n++] = c;
  for (let c = 0; c < 16; c++) if (second & (1 << c)) into[n++] = c;
  return n;
}

// The scratch lists of a recolouring: each colour's count in the cell, and the colours in the
// order met.
const recolourScratch = { count: new Int32Array(16), order: new Int32Array(16) };

// Planes of the picture's size that the report fills and empties again within one call (each
// pixel's asked colour, notAsked where none; whether a pixel was met): made once, not for every
// stroke, as first touching new memory costs more than the report itself.
let reportScratch: { asked: Int16Array; seen: Uint8Array } | null = null;

function reportPlanes(pixels: number): { asked: Int16Array; seen: Uint8Array } {
  if (!reportScratch || reportScratch.seen.length < pixels)
    reportScratch = { asked: new Int16Array(pixels).fill(notAsked), seen: new Uint8Array(pixels) };
  return reportScratch;
}

function askedAt(wanted: Wanted, p: number): number | undefined {
  const a = wanted.of[p];
  return a === notAsked ? undefined : a;
}

function isCellMode(v: unknown): v is CellMode {
  return v === 'recolor' || v === 'keep' || v === 'allow';
}

export function storeContext(pic: StrokePicture): StrokeContext {
  const settings = documentStore.getState().doc?.settings ?? null;
  const entry = settings ? documentStore.formatInfo(settings.format) : null;
  const tools = toolStore.getState();
  const mask = tools.sel.mask;
  return {
    settings,
    entry,
    rule: deriveCellRule(settings, entry, pic),
    cover: spriteCover(pic),
    mode: isCellMode(tools.cellMode) ? tools.cellMode : 'recolor',
    mask: mask instanceof Uint8Array ? mask : null,
  };
}

interface Band {
  y0: number;
  y1: number;
  cw: number;
  ch: number;
}

function bandOf(settings: Settings): Band {
  const [cw, ch] = settings.mixed.chunky.split('x').map(Number);
  return { y0: settings.mixed.y0, y1: settings.mixed.y1, cw, ch };
}

export class PaintStroke {
  readonly pic: StrokePicture;
  readonly w: number;
  readonly h: number;
  readonly sketch: boolean;
  readonly skip: number | null;
  readonly mode: CellMode;
  readonly mask: Uint8Array | null;
  readonly rule: CellRule | null;
  readonly guard: CellGuard | null;
  readonly changes: Map<number, number>;
  private readonly asks = new AskList();
  refusedAsk: [number, number][] = [];
  recolored: number[] = [];
  painted: ColourSet = 0;
  mine: Set<number> | null = null;
  settling = false;
  settled = false;
  private readonly context: StrokeContext;
  private readonly sheet: boolean;
  private readonly ks: SpriteCover | null;
  private readonly band: Band | null;
  private readonly tie: [number, number] | null;
  private readonly blocksDone = new Set<number>();
  private distances: Float64Array | null = null;
  private wanted: { version: number; wanted: Wanted } | null = null;
  // A whole stroke whose commit may re-solve its cells: its pixels are only asked, to be painted
  // one by one from the asks at the commit unless the re-solve is sure to replace them.
  private readonly mayDefer: boolean;
  private deferred: { asks: number; painted: ColourSet } | null = null;
  // Whether an asked pixel takes the converter's colour back (which no cell refuses).
  private askedNone = false;
  // The commit re-solves every cell the stroke touches, its asks never painted one by one.
  private solveWhole = false;

  constructor(pic: StrokePicture, options: StrokeOptions = {}, context: StrokeContext = storeContext(pic)) {
    this.pic = pic;
    this.changes = new PixelChanges(pic.w * pic.h);
    this.w = pic.w;
    this.h = pic.h;
    this.context = context;
    this.sketch = options.sketch === true;
    this.skip = this.sketch ? (options.skip ?? null) : null;
    this.mode = this.sketch ? 'allow' : (options.mode ?? context.mode);
    this.mask = options.clip !== false && context.mask?.length === pic.w * pic.h ? context.mask : null;
    this.rule = context.rule;
    this.guard = this.mode !== 'allow' && context.rule ? new CellGuard(pic, context.rule) : null;
    // Sketch strokes know none of the formats' quirks.
    const settings = this.sketch ? null : context.settings;
    const facts = settings && context.entry ? strokeFacts(context.entry) : null;
    this.sheet = facts?.sheet === true;
    this.ks = facts?.spriteBitmap ? context.cover : null;
    this.band = settings && facts?.chunky ? bandOf(settings) : null;
    // The catalogue says which columns are tied: in every row, or in the hires band at its clock.
    const painting = settings ? context.entry?.painting : undefined;
    if (painting?.tied) this.tie = [0, pic.h];
    else if (painting && painting.band_clock > 0 && Number(settings?.clock) === painting.band_clock && this.band)
      this.tie = [this.band.y0, this.band.y1];
    else this.tie = null;
    const rule = this.rule;
    this.mayDefer =
      options.whole === true &&
      !this.sketch &&
      this.mode === 'recolor' &&
      this.guard !== null &&
      rule !== null &&
      !rule.fs &&
      !rule.ks &&
      rule.shared === 0 &&
      !this.guard.hs &&
      !this.sheet &&
      !this.ks &&
      !this.band &&
      !this.tie;
    if (this.mayDefer) this.deferred = { asks: 0, painted: 0 };
  }

  // The asked (pixel, colour) pairs in the order asked.
  get asked(): [number, number][] {
    const out: [number, number][] = [];
    for (let i = 0; i < this.asks.length; i++) out.push([this.asks.pixel(i), this.asks.colour(i)]);
    return out;
  }

  get refused(): number {
    return new Set(this.refusedAsk.map(([p]) => p)).size;
  }

  // ΔE² between two palette colours of the picture.
  distance(a: number, b: number): number {
    return this.distanceTable()[(a & 15) * 16 + (b & 15)];
  }

  // ΔE² of every pair of palette colours, the first times 16 plus the second.
  private distanceTable(): Float64Array {
    if (!this.distances) {
      const labs = paletteLab(this.pic.palette);
      const table = new Float64Array(256);
      for (let i = 0; i < 256; i++) table[i] = deltaE2(labs[i >> 4] ?? [0, 0, 0], labs[i & 15] ?? [0, 0, 0]);
      this.distances = table;
    }
    return this.distances;
  }

  // The layer value of a pixel within the stroke (255: no hand edit).
  edited(p: number): number {
    return this.changes.get(p) ?? this.pic.layer[p];
  }

  // The colour a pixel shows within the stroke.
  color(p: number): number {
    const v = this.edited(p);
    return (v === none ? this.pic.base[p] : v) & 15;
  }

  private original(p: number): number {
    const v = this.pic.layer[p];
    return (v === none ? this.pic.base[p] : v) & 15;
  }

  private inPicture(x: number, y: number): boolean {
    return Number.isInteger(x) && Number.isInteger(y) && x >= 0 && y >= 0 && x < this.w && y < this.h;
  }

  // Outside the selection: the recolourings never change such a pixel. In the bitmap-with-sprites
  // modes a pixel whose pair partner is selected goes with it, but for a sprite's colour there.
  outside(p: number): boolean {
    const mask = this.mask;
    if (!mask || mask[p]) return false;
    const ks = this.ks;
    if (!ks) return true;
    const x = p % this.w;
    const q = p - x + (x ^ 1);
    if ((x ^ 1) >= this.w || !mask[q]) return true;
    const u = ks.cover[p];
    const c = this.color(p);
    if (!ks.hires) return u >= 0 && ks.kinds[u] === 'hires' && ks.colors[u][0] === c ? true : false;
    return !(u >= 0 && ks.kinds[u] !== 'hires' && hasColour(ks.sets[u], c));
  }

  // The layer value that shows a colour at a pixel: no edit when the converter shows it already.
  private valueFor(p: number, colour: number): number {
    return this.pic.layer[p] === none && (this.pic.base[p] & 15) === colour ? none : colour;
  }

  // Paints one pixel as a tool does; false when outside the picture or selection, or refused.
  set(x: number, y: number, colour: number): boolean {
    if (!this.inPicture(x, y)) return false;
    const p = y * this.w + x;
    if (this.outside(p)) return false;
    if (this.deferred) {
      // As setOne asks it.
      const a = colour === none ? none : colour & 15;
      this.asks.push(p, a);
      if (a !== none) this.painted |= 1 << a;
      else this.askedNone = true;
      return true;
    }
    if (this.mayDefer && (this.refusedAsk.length > 0 || this.recolored.length > 0))
      this.deferred = { asks: this.asks.length, painted: this.painted };
    if (this.deferred) return this.set(x, y, colour);
    if (this.sketch) return this.setOne(p, colour);
    if (this.ks) return this.setPair(x, y, colour);
    const band = this.band;
    if (band && (y < band.y0 || y >= band.y1)) return this.setBlock(x, y, colour, band);
    if (this.tie && y >= this.tie[0] && y < this.tie[1] && x % 4 >= 2) {
      const left = x - (x % 4) + 2;
      const a = this.setOne(y * this.w + left, colour);
      const b = left + 1 < this.w ? this.setOne(y * this.w + left + 1, colour) : true;
      return a && b;
    }
    return this.setOne(p, colour);
  }

  // Whether the colour could be taken at the pixel now; changes nothing.
  fits(x: number, y: number, colour: number): boolean {
    if (colour === none || !this.inPicture(x, y) || !this.guard) return true;
    const p = y * this.w + x;
    const old = this.color(p);
    const c = colour & 15;
    if (!this.guard.take(x, y, old, c)) return false;
    if (old !== c) this.guard.force(x, y, c, old);
    return true;
  }

  private setPair(x: number, y: number, colour: number): boolean {
    const ks = this.ks!;
    const p = y * this.w + x;
    const px = x ^ 1;
    if (px >= this.w) return this.setOne(p, colour);
    const q = y * this.w + px;
    const u = ks.cover[p];
    if (ks.hires) {
      const ok = this.setOne(p, colour);
      if (ok && colour !== none && u >= 0 && ks.kinds[u] !== 'hires') {
        const c = colour & 15;
        const other = this.color(q);
        if (hasColour(ks.sets[u], c) && other !== c && hasColour(ks.sets[u], other)) this.setOne(q, colour);
      }
      return ok;
    }
    if (colour !== none && u >= 0 && ks.kinds[u] === 'hires') {
      const own = ks.colors[u][0];
      const ok = this.setOne(p, colour);
      if ((colour & 15) === own || this.color(q) === own) return ok;
      return this.setOne(q, colour) && ok;
    }
    // One multicolour pixel: both halves or neither.
    const before = [this.changes.get(p), this.changes.get(q)];
    const okP = this.setOne(p, colour);
    const okQ = this.setOne(q, colour);
    if (okP === okQ) return okP;
    const [r, kept, other] = okP ? [p, before[0], q] : [q, before[1], p];
    const back = this.color(other);
    this.guard?.force(r % this.w, y, this.color(r), back);
    const value = this.valueFor(r, back);
    if (kept === undefined && value === this.pic.layer[r]) this.changes.delete(r);
    else this.changes.set(r, value);
    if (!this.settling) this.refusedAsk.push([r, colour]);
    return false;
  }

  private setBlock(x: number, y: number, colour: number, band: Band): boolean {
    const above = y < band.y0;
    const top = above ? Math.floor(y / band.ch) * band.ch : band.y1 + Math.floor((y - band.y1) / band.ch) * band.ch;
    const bottom = Math.min(top + band.ch, above ? band.y0 : this.h);
    const left = Math.floor(x / band.cw) * band.cw;
    const key = top * this.w + left;
    if (this.blocksDone.has(key)) return true;
    this.blocksDone.add(key);
    let ok = true;
    for (let yy = top; yy < bottom; yy++)
      for (let xx = left; xx < Math.min(left + band.cw, this.w); xx++) ok = this.setOne(yy * this.w + xx, colour) && ok;
    return ok;
  }

  private setOne(p: number, colour: number): boolean {
    const x = p % this.w;
    const y = Math.floor(p / this.w);
    if (this.sketch) {
      if (colour === this.skip) return true;
      this.asks.push(p, colour);
      this.changes.set(p, colour);
      return true;
    }
    let a = colour === none ? none : colour & 15;
    if (this.sheet && a !== none) a = mapThroughRoles(x, a) & 15;
    if (!this.settling) {
      this.asks.push(p, a);
      if (a !== none) this.painted |= 1 << a;
    }
    if (this.edited(p) === a) return true;
    const g = this.guard;
    if (g) {
      if (a === none) {
        g.force(x, y, this.color(p), this.pic.base[p] & 15);
      } else if (!g.take(x, y, this.color(p), a, this.settling)) {
        const got = this.mode === 'recolor' && !this.settling ? this.recolour(p, a) : null;
        if (got === null) {
          if (!this.settling) this.refusedAsk.push([p, a]);
          return false;
        }
        if (got !== a) {
          a = got;
          this.recolored.push(p);
        }
      }
    }
    this.changes.set(p, a);
    return true;
  }

  // Another pixel of the cell takes a colour, with the guard told and the pixel listed.
  private move(p: number, colour: number, undo: Undo): void {
    const old = this.color(p);
    if (old === colour) return;
    undo.push(p, this.changes.get(p) ?? unchanged);
    this.guard?.force(p % this.w, Math.floor(p / this.w), old, colour);
    this.changes.set(p, this.valueFor(p, colour));
    this.recolored.push(p);
  }

  private rollback(undo: Undo, recolored: number): void {
    for (let i = undo.length - 2; i >= 0; i -= 2) {
      const p = undo[i];
      const entry = undo[i + 1];
      const now = this.color(p);
      if (entry === unchanged) this.changes.delete(p);
      else this.changes.set(p, entry);
      this.guard?.force(p % this.w, Math.floor(p / this.w), now, this.color(p));
    }
    this.recolored.length = recolored;
  }

  // The nearest of the colours to c, the first on ties.
  private nearest(c: number, colours: readonly number[]): number {
    let best = colours[0] ?? c;
    let bestD = Infinity;
    for (const k of colours) {
      const d = this.distance(c, k);
      if (d < bestD) {
        bestD = d;
        best = k;
      }
    }
    return best;
  }

  // nearest over the first n colours of a list.
  private nearestIn(c: number, colours: Int32Array, n: number): number {
    let best = n > 0 ? colours[0] : c;
    let bestD = Infinity;
    for (let i = 0; i < n; i++) {
      const d = this.distance(c, colours[i]);
      if (d < bestD) {
        bestD = d;
        best = colours[i];
      }
    }
    return best;
  }

  private cellPixels(left: number, top: number): number[] {
    const g = this.guard!;
    const out: number[] = [];
    const bottom = Math.min(this.h, top + g.cellH(top));
    const right = Math.min(this.w, left + g.rule.cw);
    for (let y = top; y < bottom; y++) for (let x = left; x < right; x++) out.push(y * this.w + x);
    return out;
  }

  // Mode "recolor": other pixels of the cell give way so the wanted colour fits; the colour the
  // pixel can get, or null.
  private recolour(p: number, wanted: number): number | null {
    const g = this.guard!;
    if (g.fs) return this.recolourFli(p, wanted, g.fs);
    const x = p % this.w;
    const y = Math.floor(p / this.w);
    const at = g.cellAt(x, y);
    if (!at) return null;
    const rule = g.rule;
    const [left, top] = at;
    const bottom = Math.min(this.h, top + g.cellH(top));
    const right = Math.min(this.w, left + rule.cw);
    // The cell's colours (free and sprite colours aside) with their counts, in the order the
    // rows meet them; in scratch lists, as a stroke recolours thousands of times.
    const { count, order } = recolourScratch;
    count.fill(0);
    let listed = 0;
    let outsideColours = 0;
    for (let yy = top; yy < bottom; yy++)
      for (let xx = left; xx < right; xx++) {
        const q = yy * this.w + xx;
        if (q === p) continue;
        const c = this.color(q);
        if (hasColour(rule.free, c) || g.isSprites(q, c)) continue;
        if (count[c] === 0) order[listed++] = c;
        count[c] += 1;
        if (this.outside(q)) outsideColours |= 1 << c;
      }
    if (!hasColour(rule.free, wanted) && popcount(outsideColours | (1 << wanted)) > rule.limit) return null;
    const freeList = colourList(rule.free);
    // Each colour moves to the nearest (the first on ties) of the cell's others, the wanted one
    // and the free ones, in that order.
    let winner: { c: number; to: number; cost: number } | null = null;
    for (let i = 0; i < listed; i++) {
      const c = order[i];
      if (c === wanted || hasColour(outsideColours, c)) continue;
      let to = -1;
      let bestD = Infinity;
      const consider = (o: number) => {
        if (to < 0) to = o;
        const d = this.distance(c, o);
        if (d < bestD) {
          bestD = d;
          to = o;
        }
      };
      for (let j = 0; j < listed; j++) if (order[j] !== c) consider(order[j]);
      if (count[wanted] === 0) consider(wanted);
      for (const o of freeList) consider(o);
      if (to < 0) to = c;
      const cost = count[c] * (this.distance(c, to) + 1) + (hasColour(this.painted, c) ? paintedCost : 0);
      if (!winner || cost < winner.cost) winner = { c, to, cost };
    }
    // What a recolouring that ends without room undoes: the first move too, which may have
    // brought the cell a colour it can't hold.
    const undo: Undo = [];
    const recolored = this.recolored.length;
    if (winner) {
      // The winner's pixels, in the rows' order; a move never gives a pixel the winner's colour.
      for (let yy = top; yy < bottom; yy++)
        for (let xx = left; xx < right; xx++) {
          const q = yy * this.w + xx;
          if (q !== p && this.color(q) === winner.c && !g.isSprites(q, winner.c)) this.move(q, winner.to, undo);
        }
      if (g.take(x, y, this.color(p), wanted, true)) return wanted;
    }
    const pixels = this.cellPixels(left, top);
    return this.flatten(p, wanted, at, pixels, undo, recolored);
  }

  // Recolours the cell (then its group, then its sprite pixels) to ever fewer colours until the
  // wanted one fits; everything goes back when it never does.
  private flatten(
    p: number,
    wanted: number,
    at: [number, number],
    pixels: number[],
    undo: Undo,
    recolored: number,
  ): number | null {
    const g = this.guard!;
    const rule = g.rule;
    const x = p % this.w;
    const y = Math.floor(p / this.w);
    const fits = () => g.take(x, y, this.color(p), wanted, true);
    const counts = new Map<number, number>();
    for (const q of pixels) {
      const c = this.color(q);
      if (q === p || c === wanted || hasColour(rule.free, c) || g.isSprites(q, c)) continue;
      counts.set(c, (counts.get(c) ?? 0) + 1);
    }
    const frequent = [...counts.entries()].sort((a, b) => b[1] - a[1]).map(([c]) => c);
    const freeList = colourList(rule.free);
    const recolourTo = (cells: number[], keep: number[], sprites: boolean) => {
      for (const q of cells) {
        if (q === p || this.outside(q)) continue;
        const c = this.color(q);
        if ((!sprites && g.isSprites(q, c)) || keep.includes(c)) continue;
        this.move(q, this.nearest(c, keep), undo);
      }
    };
    for (let n = Math.min(rule.limit - 1, frequent.length); n >= 1; n--) {
      recolourTo(pixels, [wanted, ...frequent.slice(0, n), ...freeList], false);
      if (fits()) return wanted;
    }
    const plain = [wanted, ...freeList];
    recolourTo(pixels, plain, false);
    if (fits()) return wanted;
    if (rule.shared > 0) {
      const cy = g.rowOf(y);
      const r0 = cy - (cy % rule.shared);
      const group: number[] = [];
      for (let r = r0; r < Math.min(r0 + rule.shared, g.ncy); r++) group.push(...this.cellPixels(at[0], r * rule.ch));
      recolourTo(group, plain, false);
      if (fits()) return wanted;
    }
    if (rule.ks) {
      recolourTo(pixels, plain, true);
      if (fits()) return wanted;
    }
    this.rollback(undo, recolored);
    return g.take(x, y, this.color(p), wanted) ? wanted : null;
  }

  // FLI with sprites: the pixel's unit solved with the pixel fixed, the others paying for change
  // (most outside the selection, then what this stroke painted).
  private recolourFli(p: number, wanted: number, fs: FliSpritesGuard): number | null {
    let target = wanted;
    if (!fs.canShow(p, wanted)) {
      let bestD = Infinity;
      for (let c = 0; c < 16; c++) {
        if (!fs.canShow(p, c)) continue;
        const d = this.distance(wanted, c);
        if (d < bestD) {
          bestD = d;
          target = c;
        }
      }
      if (bestD === Infinity) return null;
    }
    // Each pixel wants its present colour; the pixel painted must have the target.
    const solution = fs.solve(fs.unitOf(p), {
      colour: (q) => (q === p ? target : this.color(q)),
      weight: (q) => {
        if (q === p) return Infinity;
        return this.outside(q) ? outsideFli : hasColour(this.painted, this.color(q)) ? paintedFli : 1;
      },
      distances: this.distanceTable(),
    });
    const { pixels, colours } = solution;
    for (let i = 0; i < pixels.length; i++) {
      const q = pixels[i];
      if (q !== p && colours[i] !== this.color(q) && this.outside(q)) return null;
    }
    const undo: Undo = [];
    const recolored = this.recolored.length;
    for (let i = 0; i < pixels.length; i++) if (pixels[i] !== p) this.move(pixels[i], colours[i], undo);
    const x = p % this.w;
    if (this.guard!.take(x, Math.floor(p / this.w), this.color(p), target)) return target;
    this.rollback(undo, recolored);
    return null;
  }

  // Refused pixels tried again, strictly, with the nearest colours first.
  settle(): void {
    const refused = this.refusedAsk;
    this.refusedAsk = [];
    this.settling = true;
    for (const [p, a] of refused) {
      const x = p % this.w;
      const y = Math.floor(p / this.w);
      const order = Array.from({ length: 16 }, (_, c) => c).sort((m, n) => {
        const dm = m === a ? -1 : this.distance(a, m);
        const dn = n === a ? -1 : this.distance(a, n);
        return dm - dn || m - n;
      });
      let placed = false;
      for (const c of order) {
        if (this.color(p) === c || this.set(x, y, c)) {
          placed = true;
          if (c !== a) this.recolored.push(p);
          break;
        }
      }
      if (!placed) this.refusedAsk.push([p, a]);
    }
    this.settling = false;
    this.settled = true;
  }

  // A new stroke on a copy of the picture with this stroke's changes in its layer.
  fork(): PaintStroke {
    const layer = Uint8Array.from(this.pic.layer);
    const shown = Uint8Array.from(this.pic.shown);
    for (const [p, v] of this.changes) {
      layer[p] = v;
      shown[p] = v === none ? this.pic.base[p] : v;
    }
    const pic = { ...this.pic, layer, shown };
    const context = { ...storeContext(pic), mode: this.mode };
    if (!this.mask) context.mask = null;
    return new PaintStroke(pic, { sketch: this.sketch, skip: this.skip, mode: this.mode, clip: this.mask !== null }, context);
  }

  // The same asks again in another mode, on the newest render when it is the same picture.
  repaint(mode: CellMode, pairs: readonly [number, number][] = this.asked, keepMask = false): PaintStroke {
    const current = documentStore.getState().pic;
    const same = current !== null && current.doc === this.pic.doc && current.w === this.w && current.h === this.h;
    const pic = same ? current : this.pic;
    const context = same ? storeContext(pic) : this.context;
    const stroke = new PaintStroke(pic, { sketch: this.sketch, skip: this.skip, mode, clip: keepMask }, context);
    for (const [p, c] of pairs) stroke.set(p % this.w, Math.floor(p / this.w), c);
    return stroke;
  }

  // The asked colour of each pixel (the last asked; 255 is the converter's). Read only: a whole
  // commit reads it twice while the asks stand.
  private wantedColours(): Wanted {
    const known = this.wanted;
    if (known && known.version === this.asks.version) return known.wanted;
    const wanted = this.collectWanted();
    this.wanted = { version: this.asks.version, wanted };
    return wanted;
  }

  private collectWanted(): Wanted {
    const of = new Int16Array(this.w * this.h).fill(notAsked);
    // Each pixel comes once.
    const order = new Int32Array(Math.min(this.asks.length, this.w * this.h));
    const n = this.asks.collect(of, order);
    return { of, order: order.subarray(0, n) };
  }

  private resultStroke(): PaintStroke {
    const stroke = new PaintStroke(this.pic, { mode: 'allow', clip: this.mask !== null }, this.context);
    stroke.mine = new Set();
    return stroke;
  }

  // Sets a re-solved pixel in the result: asked pixels as solved (an asked 255 kept when the
  // converter shows the colour), the others only when they change.
  private placeSolved(out: PaintStroke, p: number, colour: number, asked: number | undefined): void {
    if (asked !== undefined) {
      out.changes.set(p, asked === none && (this.pic.base[p] & 15) === colour ? none : colour);
      out.asks.push(p, asked);
      if (colour !== (asked === none ? this.pic.base[p] & 15 : asked)) out.recolored.push(p);
    } else if (colour !== this.original(p)) {
      out.changes.set(p, this.valueFor(p, colour));
      out.recolored.push(p);
    }
  }

  // The whole stroke solved again cell by cell (fills and the like in mode "recolor"), or null
  // when this stroke stands.
  planned(): PaintStroke | null {
    const g = this.guard;
    if (!g || !this.rule) return null;
    if (g.fs && this.rule.fs) return this.plannedFli(this.rule);
    if (this.rule.ks) {
      this.settle();
      return this.plannedSprites(this.rule, this.rule.ks);
    }
    if (this.rule.shared > 0) {
      this.settle();
      return null;
    }
    return this.plannedCells(g);
  }

  // Bitmap with sprites: per touched cell, the choice of bitmap colours whose result a guard on
  // the picture as it was accepts at the least distance; the stroke's own result and the untouched
  // cell compete too.
  private plannedSprites(rule: CellRule, ks: SpriteCover): PaintStroke {
    const wanted = this.wantedColours();
    const want = (q: number) => {
      const a = wanted.of[q];
      return a === notAsked ? this.color(q) : a === none ? this.pic.base[q] & 15 : a;
    };
    const sprite = (q: number) => (ks.cover[q] >= 0 ? ks.colors[ks.cover[q]] : []);
    const isSprite = (q: number, c: number) => ks.cover[q] >= 0 && hasColour(ks.sets[ks.cover[q]], c);
    const hiresOwn = (q: number) => (ks.cover[q] >= 0 && ks.kinds[ks.cover[q]] === 'hires' ? ks.colors[ks.cover[q]][0] : -1);
    const out = this.resultStroke();
    const fresh = new CellGuard(this.pic, rule);
    const cells = new Map<number, [number, number]>();
    for (const p of wanted.order) {
      const at = fresh.cellAt(p % this.w, Math.floor(p / this.w));
      if (at) cells.set(at[1] * this.w + at[0], at);
      else this.placeSolved(out, p, want(p), askedAt(wanted, p));
    }
    const freeList = colourList(rule.free);
    // Whether a colouring of the cell keeps it legal, judged by the fresh guard (put back after).
    const legal = (pixels: number[], colour: (q: number) => number) => {
      const changed: number[] = [];
      let ok = true;
      for (const q of pixels) {
        const c = colour(q);
        if (c === this.original(q)) continue;
        if (!fresh.take(q % this.w, Math.floor(q / this.w), this.original(q), c, true)) ok = false;
        else changed.push(q);
        if (!ok) break;
      }
      for (const q of changed) fresh.force(q % this.w, Math.floor(q / this.w), colour(q), this.original(q));
      return ok;
    };
    const cost = (pixels: number[], colour: (q: number) => number) => pixels.reduce((sum, q) => sum + this.distance(colour(q), want(q)), 0);
    for (const [left, top] of cells.values()) {
      const pixels = this.cellPixels(left, top);
      const counts = new Array<number>(16).fill(0);
      let outside = 0;
      for (const q of pixels) {
        const c = want(q);
        if (!isSprite(q, c) && !hasColour(rule.free, c)) counts[c] += 1;
        if (this.outside(q) && !isSprite(q, this.original(q)) && !hasColour(rule.free, this.original(q))) outside |= 1 << this.original(q);
      }
      const frequent = counts
        .map((n, c) => [n, c])
        .filter(([n]) => n > 0)
        .sort((a, b) => b[0] - a[0] || a[1] - b[1])
        .slice(0, 8)
        .map(([, c]) => c);
      const pool = setOf(frequent) | outside;
      const choices = combinations(pool, Math.min(rule.limit, popcount(pool))).filter((choice) => (choice & outside) === outside);
      const found: { best: { colour: Map<number, number>; cost: number } | null } = { best: null };
      const consider = (colour: Map<number, number>) => {
        const of = (q: number) => colour.get(q) ?? this.original(q);
        const c = cost(pixels, of);
        if ((!found.best || c < found.best.cost) && legal(pixels, of)) found.best = { colour, cost: c };
      };
      const untouched = new Map<number, number>();
      consider(untouched);
      for (const choice of choices) {
        const colour = new Map<number, number>();
        const allowed = (q: number) =>
          this.outside(q)
            ? ks.hires && !this.mask?.[q]
              ? [this.original(q), ...sprite(q)]
              : [this.original(q)]
            : [...colourList(choice), ...freeList, ...sprite(q)];
        for (const q of pixels) {
          const x = q % this.w;
          if (ks.hires) colour.set(q, this.nearest(want(q), allowed(q)));
          else if (x % 2 === 0) {
            const r = x + 1 < this.w && x + 1 < left + rule.cw ? q + 1 : -1;
            if (r < 0) {
              colour.set(q, this.nearest(want(q), allowed(q)));
              continue;
            }
            let pair: [number, number] = [this.original(q), this.original(r)];
            let d = Infinity;
            for (const a of allowed(q))
              for (const b of allowed(r)) {
                if (a !== b && a !== hiresOwn(q) && b !== hiresOwn(r)) continue;
                const e = this.distance(a, want(q)) + this.distance(b, want(r));
                if (e < d) {
                  d = e;
                  pair = [a, b];
                }
              }
            colour.set(q, pair[0]);
            colour.set(r, pair[1]);
          }
        }
        consider(colour);
      }
      const present = new Map(pixels.map((q) => [q, this.color(q)]));
      consider(present);
      const chosen = found.best?.colour ?? present;
      for (const q of pixels) {
        const c = chosen.get(q) ?? this.original(q);
        if (wanted.of[q] !== notAsked || c !== this.original(q)) this.placeSolved(out, q, c, askedAt(wanted, q));
      }
    }
    return out;
  }

  private plannedFli(rule: CellRule): PaintStroke {
    const fs = new FliSpritesGuard(rule.fs!, this.pic);
    const wanted = this.wantedColours();
    const want = (q: number) => {
      const a = wanted.of[q];
      return a === notAsked ? this.color(q) : a === none ? this.pic.base[q] & 15 : a;
    };
    const out = this.resultStroke();
    const units = new Set<number>();
    for (const p of wanted.order) units.add(fs.unitOf(p));
    const wants = { colour: want, weight: (q: number) => (this.outside(q) ? outsideFli : 1), distances: this.distanceTable() };
    for (const u of units) {
      const { pixels, colours } = fs.solve(u, wants);
      const spoils = pixels.some((q, i) => this.outside(q) && colours[i] !== this.original(q));
      pixels.forEach((q, i) => {
        if (!spoils) this.placeSolved(out, q, colours[i], askedAt(wanted, q));
        else if (wanted.of[q] !== notAsked && want(q) !== this.original(q)) out.recolored.push(q);
      });
    }
    return out;
  }

  private plannedCells(g: CellGuard): PaintStroke {
    const rule = g.rule;
    const wanted = this.wantedColours();
    const out = this.resultStroke();
    // The touched cells in the order first asked; pixels off the grid go as asked.
    const touched = new Uint8Array(g.ncx * g.ncy);
    const cells: number[] = [];
    const order = wanted.order;
    const { rows, columns } = g.cellTables();
    for (let i = 0; i < order.length; i++) {
      const p = order[i];
      const y = (p / this.w) | 0;
      const cell = rows[y] < 0 || columns[p - y * this.w] < 0 ? -1 : rows[y] + columns[p - y * this.w];
      if (cell < 0) {
        out.changes.set(p, wanted.of[p]);
        out.asks.push(p, wanted.of[p]);
      } else if (touched[cell] === 0) {
        touched[cell] = 1;
        cells.push(cell);
      }
    }
    const of = wanted.of;
    const base = this.pic.base;
    const want = (q: number) => {
      const a = of[q];
      return a === notAsked ? this.color(q) : a === none ? base[q] & 15 : a;
    };
    // Scratch lists, so a fill over thousands of cells allocates nothing per cell or choice.
    const counts = new Int32Array(16);
    const wantedList = new Int32Array(16);
    const keep = new Int32Array(32);
    const solved = new Int32Array(16);
    const table = this.distanceTable();
    const free = rule.free;
    // Each colour's distance to the nearest free colour (none: infinite).
    const nearFree = new Float64Array(16).fill(Infinity);
    for (let c = 0; c < 16; c++) for (let m = free; m !== 0; m &= m - 1) nearFree[c] = Math.min(nearFree[c], table[c * 16 + 31 - Math.clz32(m & -m)]);
    const w = this.w;
    const masked = this.mask !== null;
    for (const cell of cells) {
      const left = (cell % g.ncx) * rule.cw;
      const top = Math.floor(cell / g.ncx) * rule.ch;
      const bottom = Math.min(this.h, top + g.cellH(top));
      const right = Math.min(w, left + rule.cw);
      counts.fill(0);
      let wantedSet = 0;
      let outsideSet = 0;
      for (let y = top; y < bottom; y++)
        for (let q = y * w + left, end = y * w + right; q < end; q++) {
          const c = want(q);
          if ((free >> c) & 1) continue;
          counts[c] += 1;
          wantedSet |= 1 << c;
          if (masked && this.outside(q)) outsideSet |= 1 << c;
        }
      let kept = outsideSet;
      if (popcount(outsideSet) < rule.limit || (wantedSet & ~outsideSet) === 0) {
        // The choice of colours with the least loss, as many as the limit (or the mode's own
        // test) lets the cell keep, every colour shown outside the selection among them.
        const nWanted = listColours(wantedSet, 0, wantedList);
        for (let k = Math.min(rule.limit, popcount(wantedSet)); k >= 0; k--) {
          let best = Infinity;
          for (const choice of combinations(wantedSet, k)) {
            if ((choice & outsideSet) !== outsideSet || (rule.legal && !rule.legal(choice | rule.free))) continue;
            // Each wanted colour's loss is its distance to the nearest kept one (the first on
            // ties); none is below 0, so the sum stops once this choice can't come out lower.
            let loss = 0;
            for (let i = 0; i < nWanted && loss < best; i++) {
              const c = wantedList[i];
              let near = (choice | free) !== 0 ? nearFree[c] : table[c * 17];
              for (let m = choice; m !== 0; m &= m - 1) near = Math.min(near, table[c * 16 + 31 - Math.clz32(m & -m)]);
              loss += counts[c] * near;
            }
            if (loss < best) {
              best = loss;
              kept = choice;
            }
          }
          if (best < Infinity) break;
        }
      }
      const keptAll = kept | free;
      const nKeep = listColours(keptAll, 0, keep);
      // Each wanted colour's colour in the result, worked out once a cell.
      for (let c = 0; c < 16; c++) solved[c] = (keptAll >> c) & 1 ? c : (wantedSet >> c) & 1 ? this.nearestIn(c, keep, nKeep) : -1;
      for (let y = top; y < bottom; y++)
        for (let q = y * w + left, end = y * w + right; q < end; q++) {
          const a = of[q];
          const c = a === notAsked ? this.color(q) : a === none ? base[q] & 15 : a;
          const to = solved[c] >= 0 ? solved[c] : this.nearestIn(c, keep, nKeep);
          this.placeSolved(out, q, to, a === notAsked ? undefined : a);
        }
    }
    return out;
  }

  // The deferred pixels painted one by one after all, unless every cell the stroke touches is
  // asked whole: the re-solve then reads none of what painting them would have changed. Painted
  // one by one, a whole stroke's pixels are only asked again past the first refused or recoloured
  // one, as the re-solve then replaces them; where a cell is sure to refuse or recolour a pixel,
  // none is painted.
  private settleDeferred(whole: boolean): void {
    const d = this.deferred;
    if (!d) return;
    this.deferred = null;
    const touched = whole ? this.askedWhole() : null;
    if (touched && d.asks === 0 && this.mustRecolour(touched)) {
      this.deferred = d;
      this.solveWhole = true;
      return;
    }
    // setOne reads a colour as it was asked, and asks each pixel again.
    const n = this.asks.length - d.asks;
    const pixels = new Int32Array(n);
    const colours = new Int32Array(n);
    for (let i = 0; i < n; i++) {
      pixels[i] = this.asks.pixel(d.asks + i);
      colours[i] = this.asks.colour(d.asks + i);
    }
    this.asks.truncate(d.asks);
    this.painted = d.painted;
    for (let i = 0; i < n; i++) {
      const p = pixels[i];
      const a = colours[i];
      if (touched && (this.refusedAsk.length > 0 || this.recolored.length > 0)) {
        this.deferred ??= { asks: this.asks.length, painted: this.painted };
        this.asks.push(p, a);
        if (a !== none) this.painted |= 1 << a;
      } else this.setOne(p, a);
    }
  }

  // When every cell holding an asked pixel has all its pixels asked, the colours each such cell
  // is asked to end with (by cell index; cells not touched 0), else null.
  private askedWhole(): Uint16Array | null {
    const g = this.guard!;
    const { of } = this.wantedColours();
    const { cw, ch } = g.rule;
    const cells = g.ncx * g.ncy;
    const asked = new Int32Array(cells);
    const colours = new Uint16Array(cells);
    const base = this.pic.base;
    const columns = Math.min(this.w, g.ncx * cw);
    for (let y = 0; y < this.h; y++) {
      const row = g.rowOf(y);
      if (row >= g.ncy) continue;
      for (let x = 0, cell = row * g.ncx, left = cw, q = y * this.w; x < columns; x++, q++, left--) {
        if (left === 0) {
          cell += 1;
          left = cw;
        }
        const a = of[q];
        if (a === notAsked) continue;
        asked[cell] += 1;
        colours[cell] |= 1 << (a === none ? base[q] & 15 : a);
      }
    }
    for (let cell = 0; cell < cells; cell++) {
      if (asked[cell] === 0) continue;
      const top = Math.floor(cell / g.ncx) * ch;
      const c0 = (cell % g.ncx) * cw;
      if (asked[cell] < (Math.min(this.h, top + g.cellH(top)) - top) * (Math.min(this.w, c0 + cw) - c0)) return null;
    }
    return colours;
  }

  // Whether painting the asks one by one is sure to be refused or recoloured somewhere: a cell that
  // keeps the rule now and is asked to end with colours that break it. A change the guard takes
  // leaves a cell that kept the rule keeping it, so such a cell can't get there by takes alone;
  // only a pixel given back to the converter's colour changes a cell without asking.
  private mustRecolour(touched: Uint16Array): boolean {
    if (this.askedNone) return false;
    const g = this.guard!;
    for (let cell = 0; cell < touched.length; cell++) {
      const asked = touched[cell];
      if (asked !== 0 && !g.keeps(asked) && g.keeps(g.colours(cell))) return true;
    }
    return false;
  }

  // The stroke as a whole commit lands it (without asking or sending): in mode "recolor", once
  // something was refused or recoloured, every cell it touches solved again; else itself.
  wholeResult(): PaintStroke {
    this.settleDeferred(true);
    if (this.mode !== 'recolor' || (!this.solveWhole && this.refusedAsk.length === 0 && this.recolored.length === 0)) return this;
    return this.planned() ?? this;
  }

  // Ends the stroke: sends it, or asks first.
  async commit(label: string, whole = false): Promise<void> {
    this.settleDeferred(whole);
    if (pending) await resolvePending('keep');
    dismissToast();
    if (this.sketch) {
      await commitSketch(this.pic, this.changes, label);
      return;
    }
    const current = documentStore.getState().pic;
    if (
      current &&
      current !== this.pic &&
      current.doc === this.pic.doc &&
      current.w === this.w &&
      current.h === this.h &&
      current.refined !== this.pic.refined
    ) {
      await this.repaint(this.mode, this.asked, true).commit(label, whole);
      return;
    }
    if (whole && this.mode === 'recolor' && (this.solveWhole || this.refusedAsk.length > 0 || this.recolored.length > 0)) {
      const better = this.planned();
      if (better) {
        await better.commit(label);
        return;
      }
    }
    // Counted only when the question can come: a long freehand stroke asks its pixels many times.
    const refused = whole && this.mode === 'keep' ? this.refused : 0;
    if (refused >= refusedQuestionAt) {
      const asked = this.wantedColours().order.length;
      if (refused > asked / 10) {
        ask(this, label, refused, asked);
        return;
      }
    }
    await this.land(label);
  }

  // Commits locally, then reports.
  async land(label: string): Promise<void> {
    // Worked out before the commit writes the changes into the picture's layer.
    const report = this.report(label);
    const sent = commitLocal(this.pic, this.changes, label);
    if (sent === null) return;
    report();
    await sent;
  }

  private cellSize(): CellSize | null {
    const rule = this.rule;
    if (!rule) return null;
    const merge = rule.merge !== undefined && rule.merge < this.h ? rule.merge : null;
    return { size: rule.size, cw: rule.cw, ch: rule.ch, merge, h: this.h };
  }

  // The rows of the pixels, which the texts read only where the last cell row is merged.
  private rowsOf(pixels: readonly number[], cells: CellSize | null): number[] {
    if (cells?.merge == null) return [];
    return pixels.map((p) => Math.floor(p / this.w));
  }

  // The recoloured pixels of the commit, and which of them are the user's own.
  recoloredPixels(): { pixels: number[]; mine: number[] } {
    if (this.recolored.length === 0) return { pixels: [], mine: [] };
    const { asked, seen } = reportPlanes(this.w * this.h);
    const asks = this.asks;
    // Each pixel's last asked colour.
    asks.mark(asked, false);
    try {
      // Each pixel once, in the order first recoloured.
      const pixels: number[] = [];
      for (const p of this.recolored) {
        if (seen[p]) continue;
        seen[p] = 1;
        const a = asked[p];
        if (a === notAsked || this.edited(p) !== a) pixels.push(p);
      }
      const own = (p: number) =>
        this.pic.layer[p] !== none || (this.mine ? this.mine.has(p) : !this.settled && asked[p] !== notAsked);
      return { pixels, mine: pixels.filter(own) };
    } finally {
      asks.mark(asked, true);
      for (const p of this.recolored) seen[p] = 0;
    }
  }

  // The report of the commit, to be shown once it has landed.
  report(label: string): () => void {
    const cells = this.cellSize();
    const refused = [...new Set(this.refusedAsk.map(([p]) => p))];
    if (refused.length > 0) {
      const actions = [{ label: 'Show', run: () => flash(refused) }];
      const pairs = this.refusedAsk;
      if (this.mode !== 'recolor')
        actions.push({ label: questionButtons.recolor, run: () => void this.repaint('recolor', pairs, true).commit(followUpLabel(label, 'recolor'), true) });
      actions.push({ label: questionButtons.allow, run: () => void this.repaint('allow', pairs, true).commit(followUpLabel(label, 'allow'), true) });
      const noRoom = this.mode === 'recolor' && this.mask !== null;
      const text = refusedText(cells, this.rule?.why, refused.length, this.rowsOf(refused, cells), noRoom);
      return () => void showToast(text, { kind: 'warn', actions });
    }
    const { pixels, mine } = this.recoloredPixels();
    if (pixels.length === 0) return () => undefined;
    const mask = toolStore.getState().sel.mask;
    const selection = mask instanceof Uint8Array && mask.length === this.w * this.h ? mask : null;
    const outside = selection ? pixels.filter((p) => !selection[p]).length : 0;
    const text = recoloredText(cells, pixels.length, mine.length, outside, this.rowsOf(pixels, cells));
    const says = mine.length > 0 || outside > 0 || pixels.length >= flashBelow;
    return () => {
      if (pixels.length < flashBelow) flash(pixels);
      if (!says) return;
      showToast(text, {
        actions: [
          { label: 'Show', run: () => flash(pixels) },
          { label: 'Undo', run: () => void documentStore.apply('undo') },
        ],
      });
    };
  }
}

// Writes the changes into the local picture so the view shows them at once, and sends them as one
// `paint`; nothing when there are none, and null when the picture went stale.
export function commitLocal(pic: StrokePicture, changes: Map<number, number>, label: string): Promise<void> | null {
  if (changes.size === 0) return Promise.resolve();
  if (documentStore.strokeIsStale(pic)) return null;
  const current = documentStore.getState().pic;
  const target = current && current.w === pic.w && current.h === pic.h ? current : pic;
  const { layer, shown, base } = target;
  if (changes instanceof PixelChanges) changes.writeInto(layer, shown, base);
  else
    changes.forEach((v, p) => {
      layer[p] = v;
      shown[p] = v === none ? base[p] : v;
    });
  // A new reply object (the planes shared) so everything that draws it sees the change.
  if (current && target === current) documentStore.set({ pic: { ...current } });
  return documentStore.paint(changes, label, [pic.w, pic.h], pic.refined === true);
}

// The one stroke waiting for the user's answer.
let pending: { stroke: PaintStroke; label: string; toast: number } | null = null;

export function hasPending(): boolean {
  return pending !== null;
}

function ask(stroke: PaintStroke, label: string, refused: number, asked: number): void {
  setPreview(stroke.changes);
  const toast = showToast(questionText(refused, asked), {
    kind: 'warn',
    actions: [
      { label: questionButtons.recolor, run: () => void resolvePending('recolor') },
      { label: questionButtons.keep, run: () => void resolvePending('keep') },
      { label: questionButtons.allow, run: () => void resolvePending('allow') },
    ],
    ask: () => void resolvePending('keep'),
  });
  pending = { stroke, label, toast: toast.id };
}

export type PendingChoice = 'keep' | 'recolor' | 'allow' | 'cancel';

export async function resolvePending(choice: PendingChoice): Promise<void> {
  const waiting = pending;
  if (!waiting) return;
  pending = null;
  setPreview(null);
  if (currentToast()?.id === waiting.toast) dismissToast();
  if (choice === 'cancel') return;
  const { stroke, label } = waiting;
  if (documentStore.strokeIsStale(stroke.pic)) return;
  if (choice === 'keep') await stroke.land(label);
  else await stroke.repaint(choice, stroke.asked, true).commit(answeredLabel(label, choice), true);
}

documentStore.resetHooks.add(() => void resolvePending('cancel'));
documentStore.pendingPlaceables.add({ has: hasPending, place: () => resolvePending('keep') });
