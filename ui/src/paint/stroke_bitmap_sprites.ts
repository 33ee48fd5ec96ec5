// The stroke's family for the bitmaps with sprites: each pair of columns is one multicolour pixel,
// painted whole or kept apart by the sprite over it, an unselected pixel goes with its selected
// partner, and a whole stroke's cells are solved again over choices of bitmap colours that a
// guard on the picture as it was accepts, the sprites' colours free. Cells give way as plain cells
// do.

import { askedAt, noEdit, notAsked } from './ask_list';
import { CellGuard } from './cell_guard';
import type { CellRule, SpriteCover } from './cell_rule';
import { colourList, combinations, hasColour, popcount, setOf } from './colour_set';
import { CellRecolouring, cellPixels, nearestOf } from './stroke_cells';
import { wantedColour, type Solved, type StrokeCore } from './stroke_family';

export class BitmapSpritesFamily<S extends Solved> extends CellRecolouring<S> {
  readonly defers = false;

  constructor(
    stroke: StrokeCore<S>,
    private readonly ks: SpriteCover,
  ) {
    super(stroke);
  }

  override place(x: number, y: number, colour: number): boolean {
    const s = this.stroke;
    const ks = this.ks;
    const p = y * s.w + x;
    const px = x ^ 1;
    if (px >= s.w) return s.setOne(p, colour);
    const q = y * s.w + px;
    const u = ks.cover[p];
    if (ks.hires) {
      const was = s.color(p);
      const ok = s.setOne(p, colour);
      // Only a change of colour takes the partner along: a pixel painted the colour it shows
      // (a piece put down where it was) leaves the pair as it is.
      if (ok && colour !== noEdit && u >= 0 && ks.kinds[u] !== 'hires' && (colour & 15) !== was) {
        const c = colour & 15;
        const other = s.color(q);
        if (hasColour(ks.sets[u], c) && other !== c && hasColour(ks.sets[u], other)) s.setOne(q, colour);
      }
      return ok;
    }
    if (colour !== noEdit && u >= 0 && ks.kinds[u] === 'hires') {
      const own = ks.colors[u][0];
      const ok = s.setOne(p, colour);
      if ((colour & 15) === own || s.color(q) === own) return ok;
      return s.setOne(q, colour) && ok;
    }
    // One multicolour pixel: both halves or neither.
    const before = [s.changes.get(p), s.changes.get(q)];
    const okP = s.setOne(p, colour);
    const okQ = s.setOne(q, colour);
    if (okP === okQ) return okP;
    const [r, kept, other] = okP ? [p, before[0], q] : [q, before[1], p];
    const back = s.color(other);
    s.guard?.force(r % s.w, y, s.color(r), back);
    const value = s.valueFor(r, back);
    if (kept === undefined && value === s.pic.layer[r]) s.changes.delete(r);
    else s.changes.set(r, value);
    if (!s.settling) s.refusedAsk.push([r, colour]);
    return false;
  }

  // A pixel whose pair partner is selected goes with it, but for a sprite's colour there.
  override joinsSelection(p: number): boolean {
    const s = this.stroke;
    const mask = s.mask!;
    const ks = this.ks;
    const x = p % s.w;
    const q = p - x + (x ^ 1);
    if ((x ^ 1) >= s.w || !mask[q]) return false;
    const u = ks.cover[p];
    const c = s.color(p);
    if (!ks.hires) return !(u >= 0 && ks.kinds[u] === 'hires' && ks.colors[u][0] === c);
    return u >= 0 && ks.kinds[u] !== 'hires' && hasColour(ks.sets[u], c);
  }

  planned(): S | null {
    const rule = this.stroke.guard!.rule;
    this.stroke.settle();
    return this.plannedSprites(rule, rule.ks!);
  }

  // Per touched cell, the choice of bitmap colours whose result a guard on the picture as it was
  // accepts at the least distance; the stroke's own result and the untouched cell compete too.
  private plannedSprites(rule: CellRule, ks: SpriteCover): S {
    const s = this.stroke;
    const wanted = s.wantedColours();
    // A pixel nobody asked for wants the colour it had: what the stroke's own recolouring gave it
    // on the way is no goal of the user's.
    const want = (q: number) => (wanted.of[q] === notAsked ? s.original(q) : wantedColour(s, wanted.of, q));
    const sprite = (q: number) => (ks.cover[q] >= 0 ? ks.colors[ks.cover[q]] : []);
    const isSprite = (q: number, c: number) => ks.cover[q] >= 0 && hasColour(ks.sets[ks.cover[q]], c);
    const hiresOwn = (q: number) => (ks.cover[q] >= 0 && ks.kinds[ks.cover[q]] === 'hires' ? ks.colors[ks.cover[q]][0] : -1);
    const out = s.resultStroke();
    const fresh = new CellGuard(s.pic, rule);
    const cells = new Map<number, [number, number]>();
    for (const p of wanted.order) {
      const at = fresh.cellAt(p % s.w, Math.floor(p / s.w));
      if (at) cells.set(at[1] * s.w + at[0], at);
      else s.placeSolved(out, p, want(p), askedAt(wanted, p));
    }
    const freeList = colourList(rule.free);
    const original = (q: number) => s.original(q);
    // Whether a colouring of the cell keeps it legal: its result as a whole, on the fresh guard.
    const legal = (pixels: number[], colour: (q: number) => number) => fresh.keepsColouring(pixels, colour, original);
    const cost = (pixels: number[], colour: (q: number) => number) => pixels.reduce((sum, q) => sum + s.distance(colour(q), want(q)), 0);
    for (const [left, top] of cells.values()) {
      const pixels = cellPixels(s, s.guard!, left, top);
      const counts = new Array<number>(16).fill(0);
      let outside = 0;
      for (const q of pixels) {
        const c = want(q);
        if (!isSprite(q, c) && !hasColour(rule.free, c)) counts[c] += 1;
        if (s.outside(q) && !isSprite(q, s.original(q)) && !hasColour(rule.free, s.original(q))) outside |= 1 << s.original(q);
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
        const of = (q: number) => colour.get(q) ?? s.original(q);
        const c = cost(pixels, of);
        if ((!found.best || c < found.best.cost) && legal(pixels, of)) found.best = { colour, cost: c };
      };
      const untouched = new Map<number, number>();
      consider(untouched);
      for (const choice of choices) {
        const colour = new Map<number, number>();
        const allowed = (q: number) =>
          s.outside(q)
            ? ks.hires && !s.mask?.[q]
              ? [s.original(q), ...sprite(q)]
              : [s.original(q)]
            : [...colourList(choice), ...freeList, ...sprite(q)];
        for (const q of pixels) {
          const x = q % s.w;
          if (ks.hires) colour.set(q, nearestOf(s, want(q), allowed(q)));
          else if (x % 2 === 0) {
            const r = x + 1 < s.w && x + 1 < left + rule.cw ? q + 1 : -1;
            if (r < 0) {
              colour.set(q, nearestOf(s, want(q), allowed(q)));
              continue;
            }
            let pair: [number, number] = [s.original(q), s.original(r)];
            let d = Infinity;
            for (const a of allowed(q))
              for (const b of allowed(r)) {
                if (a !== b && a !== hiresOwn(q) && b !== hiresOwn(r)) continue;
                const e = s.distance(a, want(q)) + s.distance(b, want(r));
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
      const present = new Map(pixels.map((q) => [q, s.color(q)]));
      consider(present);
      const chosen = found.best?.colour ?? present;
      for (const q of pixels) {
        const c = chosen.get(q) ?? s.original(q);
        if (wanted.of[q] !== notAsked || c !== s.original(q)) s.placeSolved(out, q, c, askedAt(wanted, q));
      }
    }
    return out;
  }
}
