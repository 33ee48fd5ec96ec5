// The stroke's family for cells a colour count rules (the bitmaps, the character modes, AFLI), alone
// or in groups sharing colours (FLI, SuperCPU): a cell gives way to a wanted colour by moving its
// cheapest colour, then by flattening to ever fewer colours; a whole stroke's touched cells are
// solved again to the colours that lose least. Apart from the stroke core because it is the cells'
// own arithmetic; the bitmaps with sprites recolour their cells the same way.

import { noEdit, notAsked } from './ask_list';
import type { CellGuard } from './cell_guard';
import { colourList, combinations, hasColour, popcount, type ColourSet } from './colour_set';
import { wantedColour, type Solved, type StrokeCore, type StrokeFamily, type Undo } from './stroke_family';

// Costs that keep a recolouring off pixels the user painted in this stroke.
const paintedCost = 1e12;

// The scratch lists of a recolouring: each colour's count in the cell, and the colours in the
// order met.
const recolourScratch = { count: new Int32Array(16), order: new Int32Array(16) };

// Writes the colours of a set in increasing order into the list; how many it wrote.
function listColours(set: ColourSet, into: Int32Array): number {
  let n = 0;
  for (let c = 0; c < 16; c++) if (set & (1 << c)) into[n++] = c;
  return n;
}

// The nearest of the colours to c, the first on ties.
export function nearestOf<S extends Solved>(s: StrokeCore<S>, c: number, colours: readonly number[]): number {
  let best = colours[0] ?? c;
  let bestD = Infinity;
  for (const k of colours) {
    const d = s.distance(c, k);
    if (d < bestD) {
      bestD = d;
      best = k;
    }
  }
  return best;
}

// nearestOf over the first n colours of a list.
function nearestIn<S extends Solved>(s: StrokeCore<S>, c: number, colours: Int32Array, n: number): number {
  let best = n > 0 ? colours[0] : c;
  let bestD = Infinity;
  for (let i = 0; i < n; i++) {
    const d = s.distance(c, colours[i]);
    if (d < bestD) {
      bestD = d;
      best = colours[i];
    }
  }
  return best;
}

// The pixels of the cell whose top-left pixel is (left, top), row by row.
export function cellPixels<S extends Solved>(s: StrokeCore<S>, g: CellGuard, left: number, top: number): number[] {
  const out: number[] = [];
  const bottom = Math.min(s.h, top + g.cellH(top));
  const right = Math.min(s.w, left + g.rule.cw);
  for (let y = top; y < bottom; y++) for (let x = left; x < right; x++) out.push(y * s.w + x);
  return out;
}

// Other pixels of the cell give way so the wanted colour fits; the colour the pixel can get, or null.
function recolourCell<S extends Solved>(s: StrokeCore<S>, p: number, wanted: number): number | null {
  const g = s.guard!;
  const x = p % s.w;
  const y = Math.floor(p / s.w);
  const at = g.cellAt(x, y);
  if (!at) return null;
  const rule = g.rule;
  const [left, top] = at;
  const bottom = Math.min(s.h, top + g.cellH(top));
  const right = Math.min(s.w, left + rule.cw);
  // The cell's colours (free and sprite colours aside) with their counts, in the order the
  // rows meet them; in scratch lists, as a stroke recolours thousands of times.
  const { count, order } = recolourScratch;
  count.fill(0);
  let listed = 0;
  let outsideColours = 0;
  for (let yy = top; yy < bottom; yy++)
    for (let xx = left; xx < right; xx++) {
      const q = yy * s.w + xx;
      if (q === p) continue;
      const c = s.color(q);
      if (hasColour(rule.free, c) || g.isSprites(q, c)) continue;
      if (count[c] === 0) order[listed++] = c;
      count[c] += 1;
      if (s.outside(q)) outsideColours |= 1 << c;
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
      const d = s.distance(c, o);
      if (d < bestD) {
        bestD = d;
        to = o;
      }
    };
    for (let j = 0; j < listed; j++) if (order[j] !== c) consider(order[j]);
    if (count[wanted] === 0) consider(wanted);
    for (const o of freeList) consider(o);
    if (to < 0) to = c;
    const cost = count[c] * (s.distance(c, to) + 1) + (hasColour(s.painted, c) ? paintedCost : 0);
    if (!winner || cost < winner.cost) winner = { c, to, cost };
  }
  // What a recolouring that ends without room undoes: the first move too, which may have
  // brought the cell a colour it can't hold.
  const undo: Undo = [];
  const recolored = s.recolored.length;
  if (winner) {
    // The winner's pixels, in the rows' order; a move never gives a pixel the winner's colour.
    for (let yy = top; yy < bottom; yy++)
      for (let xx = left; xx < right; xx++) {
        const q = yy * s.w + xx;
        if (q !== p && s.color(q) === winner.c && !g.isSprites(q, winner.c)) s.move(q, winner.to, undo);
      }
    if (g.take(x, y, s.color(p), wanted, true)) return wanted;
  }
  return flatten(s, p, wanted, at, cellPixels(s, g, left, top), undo, recolored);
}

// Recolours the cell (then its group, then its sprite pixels) to ever fewer colours until the
// wanted one fits; everything goes back when it never does.
function flatten<S extends Solved>(
  s: StrokeCore<S>,
  p: number,
  wanted: number,
  at: [number, number],
  pixels: number[],
  undo: Undo,
  recolored: number,
): number | null {
  const g = s.guard!;
  const rule = g.rule;
  const x = p % s.w;
  const y = Math.floor(p / s.w);
  const fits = () => g.take(x, y, s.color(p), wanted, true);
  const counts = new Map<number, number>();
  for (const q of pixels) {
    const c = s.color(q);
    if (q === p || c === wanted || hasColour(rule.free, c) || g.isSprites(q, c)) continue;
    counts.set(c, (counts.get(c) ?? 0) + 1);
  }
  const frequent = [...counts.entries()].sort((a, b) => b[1] - a[1]).map(([c]) => c);
  const freeList = colourList(rule.free);
  const recolourTo = (cells: number[], keep: number[], sprites: boolean) => {
    for (const q of cells) {
      if (q === p || s.outside(q)) continue;
      const c = s.color(q);
      if ((!sprites && g.isSprites(q, c)) || keep.includes(c)) continue;
      s.move(q, nearestOf(s, c, keep), undo);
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
    for (let r = r0; r < Math.min(r0 + rule.shared, g.ncy); r++) group.push(...cellPixels(s, g, at[0], r * rule.ch));
    recolourTo(group, plain, false);
    if (fits()) return wanted;
  }
  if (rule.ks) {
    recolourTo(pixels, plain, true);
    if (fits()) return wanted;
  }
  s.rollback(undo, recolored);
  return g.take(x, y, s.color(p), wanted) ? wanted : null;
}

// Per touched cell, the colours (as many as the limit, every colour shown outside the selection
// among them) whose nearest-colour result loses least; each pixel then its nearest kept colour.
function plannedCells<S extends Solved>(s: StrokeCore<S>, g: CellGuard): S {
  const rule = g.rule;
  const wanted = s.wantedColours();
  const out = s.resultStroke();
  // The touched cells in the order first asked; pixels off the grid go as asked.
  const touched = new Uint8Array(g.ncx * g.ncy);
  const cells: number[] = [];
  const order = wanted.order;
  const of = wanted.of;
  const base = s.pic.base;
  const { rows, columns } = g.cellTables();
  for (let i = 0; i < order.length; i++) {
    const p = order[i];
    const y = (p / s.w) | 0;
    const cell = rows[y] < 0 || columns[p - y * s.w] < 0 ? -1 : rows[y] + columns[p - y * s.w];
    if (cell < 0) {
      const a = of[p];
      s.placeSolved(out, p, a === noEdit ? base[p] & 15 : a, a);
    } else if (touched[cell] === 0) {
      touched[cell] = 1;
      cells.push(cell);
    }
  }
  const want = (q: number) => wantedColour(s, of, q);
  // Scratch lists, so a fill over thousands of cells allocates nothing per cell or choice.
  const counts = new Int32Array(16);
  const wantedList = new Int32Array(16);
  const keep = new Int32Array(32);
  const solved = new Int32Array(16);
  const table = s.distanceTable();
  const free = rule.free;
  // Each colour's distance to the nearest free colour (none: infinite).
  const nearFree = new Float64Array(16).fill(Infinity);
  for (let c = 0; c < 16; c++) for (let m = free; m !== 0; m &= m - 1) nearFree[c] = Math.min(nearFree[c], table[c * 16 + 31 - Math.clz32(m & -m)]);
  const w = s.w;
  const masked = s.mask !== null;
  for (const cell of cells) {
    const left = (cell % g.ncx) * rule.cw;
    const top = Math.floor(cell / g.ncx) * rule.ch;
    const bottom = Math.min(s.h, top + g.cellH(top));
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
        if (masked && s.outside(q)) outsideSet |= 1 << c;
      }
    let kept = outsideSet;
    if (popcount(outsideSet) < rule.limit || (wantedSet & ~outsideSet) === 0) {
      // The choice of colours with the least loss, as many as the limit (or the mode's own
      // test) lets the cell keep, every colour shown outside the selection among them.
      const nWanted = listColours(wantedSet, wantedList);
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
    const nKeep = listColours(keptAll, keep);
    // Each wanted colour's colour in the result, worked out once a cell.
    for (let c = 0; c < 16; c++) solved[c] = (keptAll >> c) & 1 ? c : (wantedSet >> c) & 1 ? nearestIn(s, c, keep, nKeep) : -1;
    for (let y = top; y < bottom; y++)
      for (let q = y * w + left, end = y * w + right; q < end; q++) {
        const a = of[q];
        const c = wantedColour(s, of, q);
        const to = solved[c] >= 0 ? solved[c] : nearestIn(s, c, keep, nKeep);
        s.placeSolved(out, q, to, a === notAsked ? undefined : a);
      }
  }
  return out;
}

// When every cell holding an asked pixel has all its pixels asked, the colours each such cell is
// asked to end with (by cell index; cells not touched 0), else null.
export function askedCells<S extends Solved>(s: StrokeCore<S>, g: CellGuard): Uint16Array | null {
  const { of } = s.wantedColours();
  const { cw, ch } = g.rule;
  const cells = g.ncx * g.ncy;
  const asked = new Int32Array(cells);
  const colours = new Uint16Array(cells);
  const base = s.pic.base;
  const columns = Math.min(s.w, g.ncx * cw);
  for (let y = 0; y < s.h; y++) {
    const row = g.rowOf(y);
    if (row >= g.ncy) continue;
    for (let x = 0, cell = row * g.ncx, left = cw, q = y * s.w; x < columns; x++, q++, left--) {
      if (left === 0) {
        cell += 1;
        left = cw;
      }
      const a = of[q];
      if (a === notAsked) continue;
      asked[cell] += 1;
      colours[cell] |= 1 << (a === noEdit ? base[q] & 15 : a);
    }
  }
  for (let cell = 0; cell < cells; cell++) {
    if (asked[cell] === 0) continue;
    const top = Math.floor(cell / g.ncx) * ch;
    const c0 = (cell % g.ncx) * cw;
    if (asked[cell] < (Math.min(s.h, top + g.cellH(top)) - top) * (Math.min(s.w, c0 + cw) - c0)) return null;
  }
  return colours;
}

// Whether painting the asks one by one is sure to be refused or recoloured somewhere: a cell that
// keeps the rule now and is asked to end with colours that break it. A change the guard takes
// leaves a cell that kept the rule keeping it, so such a cell can't get there by takes alone;
// only a pixel given back to the converter's colour (which the caller rules out) changes a cell
// without asking.
export function mustRecolour(g: CellGuard, touched: Uint16Array): boolean {
  for (let cell = 0; cell < touched.length; cell++) {
    const asked = touched[cell];
    if (asked !== 0 && !g.keeps(asked) && g.keeps(g.colours(cell))) return true;
  }
  return false;
}

// The families whose cells give way colour by colour: cells alone, cells in groups, and the
// bitmaps with sprites (which add their column pairs).
export abstract class CellRecolouring<S extends Solved> implements StrokeFamily<S> {
  abstract readonly defers: boolean;

  constructor(protected readonly stroke: StrokeCore<S>) {}

  place(x: number, y: number, colour: number): boolean {
    return this.stroke.setOne(y * this.stroke.w + x, colour);
  }

  joinsSelection(_p: number): boolean {
    return false;
  }

  recolour(p: number, wanted: number): number | null {
    return recolourCell(this.stroke, p, wanted);
  }

  abstract planned(): S | null;
}

// Cells alone: a whole stroke may leave its pixels to the commit's re-solve.
export class CellsFamily<S extends Solved> extends CellRecolouring<S> {
  readonly defers = true;

  planned(): S | null {
    return plannedCells(this.stroke, this.stroke.guard!);
  }
}

// Cells in groups sharing colours: no re-solve of whole cells (a cell's choice is its group's); a
// whole stroke's refused pixels only try their nearest colours again.
export class SharedGroupsFamily<S extends Solved> extends CellRecolouring<S> {
  readonly defers = false;

  planned(): S | null {
    this.stroke.settle();
    return null;
  }
}
