// One hand edit in progress. Every painting tool sets pixels through a stroke on the current
// render; the stroke keeps the cells within their rule as the user's cell mode says (refuse,
// recolour the cell, or allow the clash), paints the pixels the format ties together, shows the
// result at once in the local picture and sends it as one `paint` request, then says in one
// message what it refused or recoloured. A large fill that doesn't fit asks first (the one
// pending question). What differs by format (the pixels painted together, how a cell gives way,
// the whole-cell re-solve) is the stroke's family's, chosen by the format when it is made.

import type { FormatRow, Settings } from '../protocol/commands';
import { documentStore, type Picture } from '../store/document';
import { currentToast, dismissToast, showToast, toastMark } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import { flash, setPreview } from '../views/overlay';
import { deltaE2, paletteLab } from '../colour/lab';
import { AskList, noEdit, notAsked, type Wanted } from './ask_list';
import { CellGuard } from './cell_guard';
import { deriveCellRule, spriteCover, strokeFacts, type CellRule, type SpriteCover } from './cell_rule';
import type { ColourSet } from './colour_set';
import { PixelChanges } from './pixel_changes';
import { commitSketch } from './sketch';
import { BitmapSpritesFamily } from './stroke_bitmap_sprites';
import { askedCells, CellsFamily, mustRecolour, SharedGroupsFamily } from './stroke_cells';
import type { StrokeCore, StrokeFamily, Undo } from './stroke_family';
import { FliSpritesFamily } from './stroke_fli_sprites';
import { SpriteSheetFamily } from './stroke_sprite_sheet';
import {
  answeredLabel,
  followUpLabel,
  questionButtons,
  questionText,
  recoloredText,
  refusedText,
  withLead,
  type CellSize,
} from './stroke_report';
import { tiesOf, TiedPixelsFamily } from './stroke_tied_pixels';

export type CellMode = 'recolor' | 'keep' | 'allow';

// What a commit did: whether the stroke said something of its own (its report or its question,
// the caller's lead with it), whether it asks first, and what it lands: the changes sent, once they
// are (an answered question's later), or null when nothing was sent. `answer`: the question's
// answer once given (null without a question).
export interface CommitOutcome {
  said: boolean;
  asked: boolean;
  landed: Promise<ReadonlyMap<number, number> | null>;
  answer: Promise<PendingChoice | null>;
}

const noQuestion = Promise.resolve(null);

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
// In an undo list: a pixel the stroke hadn't changed.
const unchanged = -1;

// Planes of the picture's size that the report fills and empties again within one call (each
// pixel's asked colour, notAsked where none; whether a pixel was met): made once, not for every
// stroke, as first touching new memory costs more than the report itself.
let reportScratch: { asked: Int16Array; seen: Uint8Array } | null = null;

function reportPlanes(pixels: number): { asked: Int16Array; seen: Uint8Array } {
  if (!reportScratch || reportScratch.seen.length < pixels)
    reportScratch = { asked: new Int16Array(pixels).fill(notAsked), seen: new Uint8Array(pixels) };
  return reportScratch;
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

// The family of the stroke's format: the sketch knows none of the formats' ways.
function familyOf(stroke: PaintStroke, context: StrokeContext): StrokeFamily<PaintStroke> {
  const { entry, rule } = context;
  const settings = stroke.sketch ? null : context.settings;
  const facts = settings && entry ? strokeFacts(entry) : null;
  if (facts?.spriteBitmap && context.cover) return new BitmapSpritesFamily(stroke, context.cover);
  if (facts?.sheet) return new SpriteSheetFamily(stroke);
  const ties = settings && entry ? tiesOf(settings, entry, stroke.h) : null;
  if (ties) return new TiedPixelsFamily(stroke, ties);
  if (rule?.fs) return new FliSpritesFamily(stroke, rule.fs);
  if (rule && rule.shared > 0) return new SharedGroupsFamily(stroke);
  return new CellsFamily(stroke);
}

// The stroke core: what every format's stroke shares. The members a family reads (StrokeCore) are
// the family's, not the tools'.
export class PaintStroke implements StrokeCore<PaintStroke> {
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
  private readonly family: StrokeFamily<PaintStroke>;
  private distances: Float64Array | null = null;
  private wanted: { version: number; wanted: Wanted } | null = null;
  // A whole stroke whose commit may re-solve its cells (where the family allows it: cells alone):
  // its pixels are only asked, to be painted one by one from the asks at the commit unless the
  // re-solve is sure to replace them.
  private readonly mayDefer: boolean;
  private deferred: { asks: number; painted: ColourSet } | null = null;
  // Whether an asked pixel takes the converter's colour back (which no cell refuses).
  private askedNone = false;
  // The commit re-solves every cell the stroke touches, its asks never painted one by one.
  private solveWhole = false;
  // The mode the report speaks for: a re-solve's result paints in mode "allow" what a stroke in
  // mode "recolor" solved.
  private reportMode: CellMode;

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
    this.family = familyOf(this, context);
    this.mayDefer =
      options.whole === true && !this.sketch && this.mode === 'recolor' && this.guard !== null && this.rule !== null && this.family.defers;
    if (this.mayDefer) this.deferred = { asks: 0, painted: 0 };
    this.reportMode = this.mode;
  }

  // The asked (pixel, colour) pairs in the order asked.
  get asked(): [number, number][] {
    const out: [number, number][] = [];
    for (let i = 0; i < this.asks.length; i++) out.push([this.asks.pixel(i), this.asks.colour(i)]);
    return out;
  }

  // The pixels whose refusal stands (see standingRefusals).
  get refused(): number {
    return this.standingRefusals().length;
  }

  // ΔE² between two palette colours of the picture.
  distance(a: number, b: number): number {
    return this.distanceTable()[(a & 15) * 16 + (b & 15)];
  }

  // ΔE² of every pair of palette colours, the first times 16 plus the second.
  distanceTable(): Float64Array {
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
    return (v === noEdit ? this.pic.base[p] : v) & 15;
  }

  // The colour a pixel showed before the stroke.
  original(p: number): number {
    const v = this.pic.layer[p];
    return (v === noEdit ? this.pic.base[p] : v) & 15;
  }

  private inPicture(x: number, y: number): boolean {
    return Number.isInteger(x) && Number.isInteger(y) && x >= 0 && y >= 0 && x < this.w && y < this.h;
  }

  // Outside the selection: the recolourings never change such a pixel. The family may keep an
  // unselected pixel with the selection.
  outside(p: number): boolean {
    const mask = this.mask;
    if (!mask || mask[p]) return false;
    return !this.family.joinsSelection(p);
  }

  // The layer value that shows a colour at a pixel: no edit when the converter shows it already.
  valueFor(p: number, colour: number): number {
    return this.pic.layer[p] === noEdit && (this.pic.base[p] & 15) === colour ? noEdit : colour;
  }

  // Paints one pixel as a tool does; false when outside the picture or selection, or refused.
  set(x: number, y: number, colour: number): boolean {
    if (!this.inPicture(x, y)) return false;
    const p = y * this.w + x;
    if (this.outside(p)) return false;
    if (this.deferred) {
      // As setOne asks it.
      const a = colour === noEdit ? noEdit : colour & 15;
      this.asks.push(p, a);
      if (a !== noEdit) this.painted |= 1 << a;
      else this.askedNone = true;
      return true;
    }
    if (this.mayDefer && (this.refusedAsk.length > 0 || this.recolored.length > 0))
      this.deferred = { asks: this.asks.length, painted: this.painted };
    if (this.deferred) return this.set(x, y, colour);
    return this.family.place(x, y, colour);
  }

  // Whether the colour could be taken at the pixel now; changes nothing.
  fits(x: number, y: number, colour: number): boolean {
    if (colour === noEdit || !this.inPicture(x, y) || !this.guard) return true;
    const p = y * this.w + x;
    const old = this.color(p);
    const c = colour & 15;
    if (!this.guard.take(x, y, old, c)) return false;
    if (old !== c) this.guard.force(x, y, c, old);
    return true;
  }

  // One pixel painted under the cell rule (a sketch stroke records it); false when refused.
  setOne(p: number, colour: number): boolean {
    const x = p % this.w;
    const y = Math.floor(p / this.w);
    if (this.sketch) {
      if (colour === this.skip) return true;
      this.asks.push(p, colour);
      this.changes.set(p, colour);
      return true;
    }
    let a = colour === noEdit ? noEdit : colour & 15;
    if (!this.settling) {
      this.asks.push(p, a);
      if (a !== noEdit) this.painted |= 1 << a;
    }
    if (this.edited(p) === a) return true;
    const g = this.guard;
    if (g) {
      if (a === noEdit) {
        g.force(x, y, this.color(p), this.pic.base[p] & 15);
      } else if (!g.take(x, y, this.color(p), a, this.settling)) {
        const got = this.mode === 'recolor' && !this.settling ? this.family.recolour(p, a) : null;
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
  move(p: number, colour: number, undo: Undo): void {
    const old = this.color(p);
    if (old === colour) return;
    undo.push(p, this.changes.get(p) ?? unchanged);
    this.guard?.force(p % this.w, Math.floor(p / this.w), old, colour);
    this.changes.set(p, this.valueFor(p, colour));
    this.recolored.push(p);
  }

  // The moves of an undo list taken back, and the recoloured pixels listed since.
  rollback(undo: Undo, recolored: number): void {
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
      shown[p] = v === noEdit ? this.pic.base[p] : v;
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
  wantedColours(): Wanted {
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

  // A stroke in mode "allow" for a re-solve's result: none of its recolourings are the user's,
  // and it reports in this stroke's mode, as its refusals are the cells' last word.
  resultStroke(): PaintStroke {
    const stroke = new PaintStroke(this.pic, { mode: 'allow', clip: this.mask !== null }, this.context);
    stroke.mine = new Set();
    stroke.reportMode = this.mode;
    return stroke;
  }

  // Sets a re-solved pixel in the result: asked pixels as solved (an asked 255 kept when the
  // converter shows the colour), the others only when they change. An asked pixel the solution
  // leaves at the colour it had was refused by its cell: it is neither sent nor counted as
  // recoloured, and the report says it didn't fit.
  placeSolved(out: PaintStroke, p: number, colour: number, asked: number | undefined): void {
    if (asked !== undefined) {
      const wanted = asked === noEdit ? this.pic.base[p] & 15 : asked;
      if (colour !== wanted && colour === this.original(p)) {
        out.refusedAsk.push([p, asked]);
        out.asks.push(p, asked);
        return;
      }
      const value = asked === noEdit && (this.pic.base[p] & 15) === colour ? noEdit : colour;
      // A hand edit that is the value already changes nothing.
      if (value !== this.pic.layer[p]) out.changes.set(p, value);
      out.asks.push(p, asked);
      if (colour !== wanted) out.recolored.push(p);
    } else if (colour !== this.original(p)) {
      out.changes.set(p, this.valueFor(p, colour));
      out.recolored.push(p);
    }
  }

  // The whole stroke solved again cell by cell (fills and the like in mode "recolor"), or null
  // when this stroke stands.
  planned(): PaintStroke | null {
    if (!this.guard || !this.rule) return null;
    return this.family.planned();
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
    const touched = whole ? askedCells(this, this.guard!) : null;
    if (touched && d.asks === 0 && !this.askedNone && mustRecolour(this.guard!, touched)) {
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
        if (a !== noEdit) this.painted |= 1 << a;
      } else this.setOne(p, a);
    }
  }

  // The stroke as a whole commit lands it (without asking or sending): in mode "recolor", once
  // something was refused or recoloured, every cell it touches solved again; else itself.
  wholeResult(): PaintStroke {
    this.settleDeferred(true);
    if (this.mode !== 'recolor' || (!this.solveWhole && this.refusedAsk.length === 0 && this.recolored.length === 0)) return this;
    return this.planned() ?? this;
  }

  // Ends the stroke: sends it, or asks first. `lead` is a sentence the caller has to say too (what
  // its action did), put in front of the question or the report so that neither hides the other.
  // `since` is the mark of the caller's action (the toast's `mark`): what the action said since
  // stays up, and what the stroke says joins it.
  async commit(label: string, whole = false, lead = '', since = toastMark()): Promise<CommitOutcome> {
    this.settleDeferred(whole);
    // A question still open is answered as its × would ("Keep what fits"): its report stays up,
    // named by its step, and what this stroke says goes after it, named by its own.
    if (pending) {
      await resolvePending('keep', true);
      lead ||= `${label}:`;
    }
    dismissToast(since);
    if (this.sketch) {
      await commitSketch(this.pic, this.changes, label);
      return { said: false, asked: false, landed: Promise.resolve(this.changes.size > 0 ? this.changes : null), answer: noQuestion };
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
      return this.repaint(this.mode, this.asked, true).commit(label, whole, lead, since);
    }
    if (whole && this.mode === 'recolor' && (this.solveWhole || this.refusedAsk.length > 0 || this.recolored.length > 0)) {
      const better = this.planned();
      if (better) return better.commit(label, false, lead, since);
    }
    // Counted only when the question can come: a long freehand stroke asks its pixels many times.
    const refused = whole && this.mode === 'keep' ? this.refused : 0;
    if (refused >= refusedQuestionAt) {
      const asked = this.wantedColours().order.length;
      if (refused > asked / 10) {
        this.dropNoOps();
        return { said: true, asked: true, ...ask(this, label, refused, asked, lead, since) };
      }
    }
    return this.land(label, lead, since);
  }

  // Commits locally, then reports.
  async land(label: string, lead = '', since = toastMark()): Promise<CommitOutcome> {
    this.dropNoOps();
    // Worked out before the commit writes the changes into the picture's layer.
    const report = this.report(label, lead, since);
    const sent = commitLocal(this.pic, this.changes, label);
    if (sent === null) return { said: false, asked: false, landed: Promise.resolve(null), answer: noQuestion };
    const said = report();
    await sent;
    return { said, asked: false, landed: Promise.resolve(this.changes.size > 0 ? this.changes : null), answer: noQuestion };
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

  // The refusals that stand once the stroke is done, each pixel once with its last asked colour:
  // a pixel whose last ask didn't land (a later ask of the pixel, its own or its pair's,
  // supersedes an earlier refusal), and an asked pixel a recolouring put back to the colour it had.
  standingRefusals(): [number, number][] {
    if (this.refusedAsk.length === 0 && this.recolored.length === 0) return [];
    return this.withLastAsks((asked, seen) => {
      const out: [number, number][] = [];
      const missed = (p: number) => {
        const a = asked[p];
        return a !== notAsked && seen[p] === 0 && this.color(p) !== (a === noEdit ? this.pic.base[p] & 15 : a);
      };
      try {
        for (const [p] of this.refusedAsk)
          if (missed(p)) {
            seen[p] = 1;
            out.push([p, asked[p]]);
          }
        for (const p of this.recolored)
          if (missed(p) && this.color(p) === this.original(p)) {
            seen[p] = 1;
            out.push([p, asked[p]]);
          }
        return out;
      } finally {
        for (const [p] of out) seen[p] = 0;
      }
    });
  }

  // Takes out the changes that change nothing: a pixel's value before the stroke, and a hand edit
  // of the colour a pixel had that nothing asked it to keep (a superseded ask, its pair's paint).
  private dropNoOps(): void {
    if (this.sketch || this.changes.size === 0) return;
    const drop = this.withLastAsks((asked) => {
      const out: number[] = [];
      for (const [p, v] of this.changes)
        if (v === this.pic.layer[p] || (v !== noEdit && v === this.original(p) && asked[p] !== v)) out.push(p);
      return out;
    });
    for (const p of drop) this.changes.delete(p);
  }

  // Runs `read` with the shared planes: `asked` holding each pixel's last asked colour (notAsked
  // where none), emptied again afterwards, and `seen`, which `read` leaves empty as it found it.
  private withLastAsks<T>(read: (asked: Int16Array, seen: Uint8Array) => T): T {
    const { asked, seen } = reportPlanes(this.w * this.h);
    this.asks.mark(asked, false);
    try {
      return read(asked, seen);
    } finally {
      this.asks.mark(asked, true);
    }
  }

  // The recoloured pixels of the commit, and which of them are the user's own: those that show
  // another colour than before and than asked.
  recoloredPixels(): { pixels: number[]; mine: number[] } {
    if (this.recolored.length === 0) return { pixels: [], mine: [] };
    return this.withLastAsks((asked, seen) => {
      try {
        // Each pixel once, in the order first recoloured.
        const pixels: number[] = [];
        for (const p of this.recolored) {
          if (seen[p]) continue;
          seen[p] = 1;
          const a = asked[p];
          if ((a === notAsked || this.edited(p) !== a) && this.color(p) !== this.original(p)) pixels.push(p);
        }
        const own = (p: number) =>
          this.pic.layer[p] !== noEdit || (this.mine ? this.mine.has(p) : !this.settled && asked[p] !== notAsked);
        return { pixels, mine: pixels.filter(own) };
      } finally {
        for (const p of this.recolored) seen[p] = 0;
      }
    });
  }

  // The report of the commit, to be shown once it has landed (joined to what the action said
  // since its mark); showing it answers whether it said something.
  report(label: string, lead = '', since = toastMark()): () => boolean {
    const cells = this.cellSize();
    const pairs = this.standingRefusals();
    const refused = pairs.map(([p]) => p);
    if (refused.length > 0) {
      const actions = [{ label: 'Show', run: () => flash(refused) }];
      if (this.reportMode !== 'recolor')
        actions.push({ label: questionButtons.recolor, run: () => void this.repaint('recolor', pairs, true).commit(followUpLabel(label, 'recolor'), true) });
      actions.push({ label: questionButtons.allow, run: () => void this.repaint('allow', pairs, true).commit(followUpLabel(label, 'allow'), true) });
      const noRoom = this.reportMode === 'recolor' && this.mask !== null;
      const text = withLead(lead, refusedText(cells, this.rule?.why, refused.length, this.rowsOf(refused, cells), noRoom));
      return () => {
        showToast(text, { kind: 'warn', actions, join: since });
        return true;
      };
    }
    const { pixels, mine } = this.recoloredPixels();
    if (pixels.length === 0) return () => false;
    const mask = toolStore.getState().sel.mask;
    const selection = mask instanceof Uint8Array && mask.length === this.w * this.h ? mask : null;
    const outside = selection ? pixels.filter((p) => !selection[p]).length : 0;
    const text = withLead(lead, recoloredText(cells, pixels.length, mine.length, outside, this.rowsOf(pixels, cells)));
    const says = mine.length > 0 || outside > 0 || pixels.length >= flashBelow;
    return () => {
      if (pixels.length < flashBelow) flash(pixels);
      if (!says) return false;
      showToast(text, {
        actions: [
          { label: 'Show', run: () => flash(pixels) },
          { label: 'Undo', run: () => void documentStore.apply('undo') },
        ],
        join: since,
      });
      return true;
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
      shown[p] = v === noEdit ? base[p] : v;
    });
  // A new reply object (the planes shared) so everything that draws it sees the change.
  if (current && target === current) documentStore.set({ pic: { ...current } });
  return documentStore.paint(changes, label, [pic.w, pic.h], pic.refined === true);
}

// The one stroke waiting for the user's answer, and how its answer settles what it lands.
let pending: {
  stroke: PaintStroke;
  label: string;
  toast: number;
  settle: (choice: PendingChoice, landed: ReadonlyMap<number, number> | null) => void;
} | null = null;

export function hasPending(): boolean {
  return pending !== null;
}

// Asks the question; its answer and what that lands, once answered.
function ask(
  stroke: PaintStroke,
  label: string,
  refused: number,
  asked: number,
  lead: string,
  since: number,
): Pick<CommitOutcome, 'landed' | 'answer'> {
  setPreview(stroke.changes);
  const toast = showToast(withLead(lead, questionText(refused, asked)), {
    kind: 'warn',
    actions: [
      { label: questionButtons.recolor, run: () => void resolvePending('recolor') },
      { label: questionButtons.keep, run: () => void resolvePending('keep') },
      { label: questionButtons.allow, run: () => void resolvePending('allow') },
    ],
    ask: () => void resolvePending('keep'),
    join: since,
  });
  let settleLanded: (landed: ReadonlyMap<number, number> | null) => void = () => undefined;
  let settleAnswer: (choice: PendingChoice) => void = () => undefined;
  const landed = new Promise<ReadonlyMap<number, number> | null>((settle) => (settleLanded = settle));
  const answer = new Promise<PendingChoice>((settle) => (settleAnswer = settle));
  pending = {
    stroke,
    label,
    toast: toast.id,
    // What landed first, so that whoever waits for the answer finds what follows from it done.
    settle: (choice, sent) => {
      settleLanded(sent);
      settleAnswer(choice);
    },
  };
  return { landed, answer };
}

export type PendingChoice = 'keep' | 'recolor' | 'allow' | 'cancel';

// Answers the question. `byLater`: another action answers it as it commits, so its report names
// the step it belongs to.
export async function resolvePending(choice: PendingChoice, byLater = false): Promise<void> {
  const waiting = pending;
  if (!waiting) return;
  pending = null;
  setPreview(null);
  if (currentToast()?.id === waiting.toast) dismissToast();
  const { stroke, label, settle } = waiting;
  if (choice === 'cancel' || documentStore.strokeIsStale(stroke.pic)) {
    settle('cancel', null);
    return;
  }
  const lead = byLater ? `${label}:` : '';
  try {
    const out = choice === 'keep' ? await stroke.land(label, lead) : await stroke.repaint(choice, stroke.asked, true).commit(answeredLabel(label, choice), true, lead);
    settle(choice, await out.landed);
  } catch (e) {
    settle('cancel', null);
    throw e;
  }
}

documentStore.resetHooks.add(() => void resolvePending('cancel'));
documentStore.pendingPlaceables.add({ has: hasPending, place: () => resolvePending('keep') });
