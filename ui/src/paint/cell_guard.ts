// The books a paint stroke keeps of its picture's cells: how many pixels of each cell show each
// colour, so that whether a change keeps the cell (with its shared group or badline row) within
// the cell rule is answered at once, pixel by pixel. The FLI-with-sprites modes and the hires
// bitmap with sprites hand every question to their own guards.

import type { PictureReport } from '../protocol/commands';
import type { CellRule } from './cell_rule';
import { isSpriteColour } from './cell_rule';
import { allColours, combinations, popcount, type ColourSet } from './colour_set';
import { FliSpritesGuard, HiresSpritesGuard, type GuardPlanes } from './sprite_guards';

export interface GuardPicture extends GuardPlanes {
  report: PictureReport;
}

const none = -1;

export class CellGuard {
  readonly rule: CellRule;
  readonly w: number;
  readonly h: number;
  readonly ncx: number;
  readonly ncy: number;
  readonly fs: FliSpritesGuard | null = null;
  readonly hs: HiresSpritesGuard | null = null;
  // The row from which the rows are one cell row, when it lies inside the picture.
  private readonly merge: number | null;
  // 16 counters a cell, and beside them each cell's colour set (the colours counted above 0).
  private readonly counts: Int32Array;
  private readonly sets: Uint16Array;
  // Badline rules: the converter's background per group, and per (group, column) the backgrounds
  // the badline cell could use (-1 until worked out).
  private readonly badColors: readonly number[] | null = null;
  private bad: Int32Array | null = null;
  // Each row's first cell index and each column's cell offset, -1 past the grid: a pixel's cell in
  // two reads, for loops over whole fills.
  private rowCells: Int32Array | null = null;
  private columnCells: Int32Array | null = null;

  constructor(pic: GuardPicture, rule: CellRule) {
    this.rule = rule;
    this.w = pic.w;
    this.h = pic.h;
    this.merge = rule.merge !== undefined && rule.merge < pic.h ? rule.merge : null;
    this.ncx = Math.floor(pic.w / rule.cw);
    this.ncy = this.merge !== null ? Math.floor(this.merge / rule.ch) + 1 : Math.floor(pic.h / rule.ch);
    if (rule.fs) this.fs = new FliSpritesGuard(rule.fs, pic);
    else if (rule.ks?.hires) this.hs = new HiresSpritesGuard(rule.ks, pic);
    if (this.fs || this.hs) {
      this.counts = new Int32Array(0);
      this.sets = new Uint16Array(0);
      return;
    }
    if (rule.badline) this.badColors = pic.report?.badlines ?? null;
    const cells = this.ncx * this.ncy;
    this.counts = new Int32Array(cells * 16);
    this.sets = new Uint16Array(cells);
    if (cells === 0) return;
    const lastTop = (this.ncy - 1) * rule.ch;
    const rows = Math.min(pic.h, lastTop + this.cellH(lastTop));
    const columns = this.ncx * rule.cw;
    const { layer, base } = pic;
    const { counts, sets } = this;
    const sprites = rule.ks !== undefined;
    for (let y = 0; y < rows; y++) {
      const rowBase = this.rowOf(y) * this.ncx;
      const at = y * pic.w;
      for (let x = 0, cell = rowBase, left = rule.cw; x < columns; x++, left--) {
        if (left === 0) {
          cell += 1;
          left = rule.cw;
        }
        const i = at + x;
        const shown = (layer[i] !== 255 ? layer[i] : base[i]) & 15;
        const c = sprites ? this.counted(i, shown) : shown;
        if (c === none) continue;
        counts[cell * 16 + c] += 1;
        sets[cell] |= 1 << c;
      }
    }
  }

  // The colours a cell shows now.
  colours(cell: number): ColourSet {
    return this.sets[cell];
  }

  // Whether a cell showing these colours keeps the rule (shared groups and badline rows aside).
  keeps(colours: ColourSet): boolean {
    const rule = this.rule;
    return rule.legal ? rule.legal(colours) : popcount(colours & ~rule.free) <= rule.limit;
  }

  // cellIndex of pixel p = y × w + x, for p inside the picture.
  cellOfPixel(p: number): number {
    const { rows, columns } = this.cellTables();
    const y = (p / this.w) | 0;
    const row = rows[y];
    const column = columns[p - y * this.w];
    return row < 0 || column < 0 ? -1 : row + column;
  }

  // The two tables above (the cell of pixel (x, y) is their sum when neither is -1).
  cellTables(): { rows: Int32Array; columns: Int32Array } {
    if (this.rowCells === null || this.columnCells === null) {
      this.rowCells = Int32Array.from({ length: this.h }, (_, y) => this.cellIndex(0, y));
      this.columnCells = Int32Array.from({ length: this.w }, (_, x) => (this.cellIndex(x, 0) < 0 ? -1 : Math.floor(x / this.rule.cw)));
    }
    return { rows: this.rowCells, columns: this.columnCells };
  }

  rowOf(y: number): number {
    return this.merge !== null && y >= this.merge ? Math.floor(this.merge / this.rule.ch) : Math.floor(y / this.rule.ch);
  }

  cellH(top: number): number {
    return this.merge !== null && top >= this.merge ? this.h - this.merge : this.rule.ch;
  }

  // The top-left pixel of the cell at (x, y), or null outside the grid.
  cellAt(x: number, y: number): [number, number] | null {
    const cell = this.cellIndex(x, y);
    if (cell < 0) return null;
    return [(cell % this.ncx) * this.rule.cw, Math.floor(cell / this.ncx) * this.rule.ch];
  }

  isSprites(pixel: number, colour: number): boolean {
    return this.rule.ks !== undefined && isSpriteColour(this.rule.ks, pixel, colour);
  }

  // May the pixel at (x, y) change from colour old to colour new? When yes, the books already
  // hold the change. Not strict, a cell (or group) that already breaks the rule may change as long
  // as it gets no worse.
  take(x: number, y: number, oldColour: number, newColour: number, strict = false): boolean {
    if (!this.inPicture(x, y)) return true;
    const pixel = y * this.w + x;
    const units = this.fs ?? this.hs;
    if (units) return units.take(pixel, newColour, strict);
    const old = this.counted(pixel, oldColour);
    const nw = this.counted(pixel, newColour);
    if (old === nw && !strict) return true;
    const cell = this.cellIndex(x, y);
    if (cell < 0) return true;
    const rule = this.rule;
    const before = this.sets[cell] & ~rule.free;
    const after = this.all(cell, old, nw) & ~rule.free;
    const nb = popcount(before);
    const na = popcount(after);
    let ok = rule.legal
      ? rule.legal(this.all(cell, old, nw)) || (!strict && !rule.legal(this.sets[cell]) && na <= nb)
      : na <= rule.limit || (!strict && na <= nb);
    const cx = cell % this.ncx;
    const cy = Math.floor(cell / this.ncx);
    let commitBadline: (() => void) | null = null;
    if (ok && rule.badline && rule.shared > 0 && (after !== before || strict)) {
      const verdict = this.badlineOk(cx, cy, cell, after, strict);
      ok = verdict.ok;
      commitBadline = verdict.commit;
    } else if (ok && rule.shared > 0 && (after !== before || strict)) {
      ok = this.sharedOk(cx, cy, cell, after) || (!strict && !this.sharedOk(cx, cy, cell, before));
    }
    if (ok && old !== nw) {
      commitBadline?.();
      this.count(cell, old, nw);
    }
    return ok;
  }

  // Whether the cell of these pixels (one cell's, or one sprite unit's) keeps the rule once each
  // shows the colour given: its whole new colouring is judged, however a pixel at a time would
  // have got there. The books are as they were afterwards.
  keepsColouring(pixels: readonly number[], colour: (p: number) => number, before: (p: number) => number): boolean {
    if (pixels.length === 0) return true;
    const changed: number[] = [];
    for (const p of pixels) {
      const c = colour(p);
      const b = before(p);
      if (c === b) continue;
      this.force(p % this.w, Math.floor(p / this.w), b, c);
      changed.push(p);
    }
    const units = this.fs ?? this.hs;
    let ok: boolean;
    if (units) ok = units.badness(units.unitOf(pixels[0])) === 0;
    else {
      const cell = this.cellOfPixel(pixels[0]);
      ok = cell < 0 || this.keeps(this.sets[cell]);
    }
    for (const p of changed) this.force(p % this.w, Math.floor(p / this.w), colour(p), before(p));
    return ok;
  }

  // Records a change without any check.
  force(x: number, y: number, oldColour: number, newColour: number): void {
    if (!this.inPicture(x, y)) return;
    const pixel = y * this.w + x;
    const units = this.fs ?? this.hs;
    if (units) {
      units.force(pixel, newColour);
      return;
    }
    const old = this.counted(pixel, oldColour);
    const nw = this.counted(pixel, newColour);
    const cell = this.cellIndex(x, y);
    if (old === nw || cell < 0) return;
    this.count(cell, old, nw);
    if (this.bad) {
      const cx = cell % this.ncx;
      const g = Math.floor(Math.floor(cell / this.ncx) / this.rule.shared);
      this.bad[g * this.ncx + cx] = -1;
    }
  }

  private inPicture(x: number, y: number): boolean {
    return Number.isInteger(x) && Number.isInteger(y) && x >= 0 && y >= 0 && x < this.w && y < this.h;
  }

  // The index of the cell at (x, y) (row by row), or -1 outside the grid.
  cellIndex(x: number, y: number): number {
    if (!this.inPicture(x, y)) return -1;
    const column = Math.floor(x / this.rule.cw);
    const row = this.rowOf(y);
    return column < this.ncx && row < this.ncy ? row * this.ncx + column : -1;
  }

  // A colour as the books count it: none for a sprite's colour over that pixel (and for no colour).
  private counted(pixel: number, colour: number): number {
    if (!Number.isInteger(colour) || colour < 0 || colour > 15) return none;
    return this.rule.ks && isSpriteColour(this.rule.ks, pixel, colour) ? none : colour;
  }

  // The cell's colours as they would be after one pixel changes from minus to plus.
  private all(cell: number, minus: number, plus: number): ColourSet {
    let set = this.sets[cell];
    if (minus === plus) return set;
    if (minus !== none && this.counts[cell * 16 + minus] <= 1) set &= ~(1 << minus);
    if (plus !== none && this.counts[cell * 16 + plus] >= 0) set |= 1 << plus;
    return set;
  }

  private count(cell: number, old: number, nw: number): void {
    const at = cell * 16;
    if (old !== none && --this.counts[at + old] <= 0) this.sets[cell] &= ~(1 << old);
    if (nw !== none && ++this.counts[at + nw] > 0) this.sets[cell] |= 1 << nw;
  }

  // The cell rows of the group holding cell row cy, clipped at the grid.
  private groupRows(cy: number): [number, number] {
    const first = cy - (cy % this.rule.shared);
    return [first, Math.min(first + this.rule.shared, this.ncy)];
  }

  // A cell's colours outside the free ones, with the changed cell's new set in its place.
  private setIn(cell: number, changed: number, changedSet: ColourSet): ColourSet {
    return cell === changed ? changedSet : this.sets[cell] & ~this.rule.free;
  }

  // Whether the group can share nShared colours so each cell keeps the rest within the limit.
  private sharedOk(cx: number, cy: number, changed: number, changedSet: ColourSet): boolean {
    const { limit } = this.rule;
    const k = this.rule.nShared ?? 1;
    const [r0, r1] = this.groupRows(cy);
    if (k === 1) {
      // One colour v: cells at the limit must all hold it, and none may be over.
      let need = allColours;
      for (let r = r0; r < r1; r++) {
        const n = popcount(this.setIn(r * this.ncx + cx, changed, changedSet));
        if (n > limit) return false;
        if (n === limit) need &= this.setIn(r * this.ncx + cx, changed, changedSet);
      }
      return need !== 0;
    }
    let union = 0;
    for (let r = r0; r < r1; r++) union |= this.setIn(r * this.ncx + cx, changed, changedSet);
    const room = limit - k;
    const candidates = popcount(union) <= k ? [union] : combinations(union, k);
    for (const v of candidates) {
      let fits = true;
      for (let r = r0; r < r1 && fits; r++) fits = popcount(this.setIn(r * this.ncx + cx, changed, changedSet) & ~v) <= room;
      if (fits) return true;
    }
    return false;
  }

  // The backgrounds the badline cell of group g in column cx could use, given how the group's
  // cells can share their colours.
  private fits(cx: number, g: number, changed: number, changedSet: ColourSet): ColourSet {
    const k = this.rule.nShared ?? 1;
    const room = this.rule.limit - k;
    const [r0, r1] = this.groupRows(g * this.rule.shared);
    const badline = this.setIn(r0 * this.ncx + cx, changed, changedSet);
    let union = badline;
    const others: number[] = [];
    for (let r = r0 + 1; r < r1; r++) {
      const s = this.setIn(r * this.ncx + cx, changed, changedSet);
      // A cell with more than k + room colours fits no shared set.
      if (popcount(s) > k + room) return 0;
      if (popcount(s) > room) others.push(s);
      union |= s;
    }
    let found = 0;
    const candidates = popcount(union) <= k ? [union] : combinations(union, k);
    for (const v of candidates) {
      let fits = true;
      for (let i = 0; i < others.length && fits; i++) fits = popcount(others[i] & ~v) <= room;
      if (!fits) continue;
      const own = badline & ~v;
      if (own === 0) return allColours;
      if (room >= 1 && popcount(own) === 1) found |= own;
      if (found === allColours) break;
    }
    return found;
  }

  private current(cx: number, g: number): ColourSet {
    const groups = Math.ceil(this.ncy / this.rule.shared);
    this.bad ??= new Int32Array(groups * this.ncx).fill(-1);
    const at = g * this.ncx + cx;
    if (this.bad[at] < 0) this.bad[at] = this.fits(cx, g, -1, 0);
    return this.bad[at];
  }

  // SuperCPU: the change must leave the group a way to share its colours and the badline row a
  // background common to every column (not strict: a row without one may change while the
  // converter's background for it stays possible).
  private badlineOk(cx: number, cy: number, changed: number, changedSet: ColourSet, strict: boolean): { ok: boolean; commit: () => void } {
    const g = Math.floor(cy / this.rule.shared);
    const u = this.current(cx, g);
    const nu = this.fits(cx, g, changed, changedSet);
    let rest = allColours;
    for (let c = 0; c < this.ncx; c++) if (c !== cx) rest &= this.current(c, g);
    const d = rest & u;
    const y = rest & nu;
    const chosen = this.badColors?.[g];
    const p = typeof chosen === 'number' ? 1 << (chosen & 15) : null;
    const keep = p === null || (u & p) === 0 || (nu & p) !== 0;
    const ok = (nu !== 0 || (!strict && u === 0)) && (y !== 0 || (!strict && d === 0 && keep));
    return {
      ok,
      commit: () => {
        if (this.bad) this.bad[g * this.ncx + cx] = nu;
      },
    };
  }
}
