// The stroke's family for FLI with sprites: a cell can't be recoloured colour by colour, as its
// blocks, the sprite colours of its bands and the left strip decide together. The pixel's unit is
// solved whole by the FLI guard, the pixels outside the selection (then those this stroke painted)
// paying most for a change; a whole stroke's touched units are solved again likewise.

import { askedAt } from './ask_list';
import type { BandModel } from './band_model';
import { hasColour } from './colour_set';
import { FliSpritesGuard } from './sprite_guards';
import { wantedColour, type Solved, type StrokeCore, type StrokeFamily, type Undo } from './stroke_family';

// What a change costs a pixel outside the selection, and one of a colour this stroke painted.
const outsideFli = 1e9;
const paintedFli = 1e6;

export class FliSpritesFamily<S extends Solved> implements StrokeFamily<S> {
  readonly defers = false;

  constructor(
    private readonly stroke: StrokeCore<S>,
    private readonly model: BandModel,
  ) {}

  place(x: number, y: number, colour: number): boolean {
    return this.stroke.setOne(y * this.stroke.w + x, colour);
  }

  joinsSelection(): boolean {
    return false;
  }

  // The pixel's unit solved with the pixel fixed (to the nearest colour it can show), the others
  // paying for change.
  recolour(p: number, wanted: number): number | null {
    const s = this.stroke;
    const fs = s.guard!.fs!;
    let target = wanted;
    if (!fs.canShow(p, wanted)) {
      let bestD = Infinity;
      for (let c = 0; c < 16; c++) {
        if (!fs.canShow(p, c)) continue;
        const d = s.distance(wanted, c);
        if (d < bestD) {
          bestD = d;
          target = c;
        }
      }
      if (bestD === Infinity) return null;
    }
    // Each pixel wants its present colour; the pixel painted must have the target.
    const solution = fs.solve(fs.unitOf(p), {
      colour: (q) => (q === p ? target : s.color(q)),
      weight: (q) => {
        if (q === p) return Infinity;
        return s.outside(q) ? outsideFli : hasColour(s.painted, s.color(q)) ? paintedFli : 1;
      },
      distances: s.distanceTable(),
    });
    const { pixels, colours } = solution;
    for (let i = 0; i < pixels.length; i++) {
      const q = pixels[i];
      if (q !== p && colours[i] !== s.color(q) && s.outside(q)) return null;
    }
    const undo: Undo = [];
    const recolored = s.recolored.length;
    for (let i = 0; i < pixels.length; i++) if (pixels[i] !== p) s.move(pixels[i], colours[i], undo);
    const x = p % s.w;
    if (s.guard!.take(x, Math.floor(p / s.w), s.color(p), target)) return target;
    s.rollback(undo, recolored);
    return null;
  }

  // Every unit an asked pixel touches solved for the wanted colours, on a guard of the picture as
  // it was; a unit whose solution would change a pixel outside the selection stays as it was.
  planned(): S | null {
    const s = this.stroke;
    const fs = new FliSpritesGuard(this.model, s.pic);
    const wanted = s.wantedColours();
    const want = (q: number) => wantedColour(s, wanted.of, q);
    const out = s.resultStroke();
    const units = new Set<number>();
    for (const p of wanted.order) units.add(fs.unitOf(p));
    const wants = { colour: want, weight: (q: number) => (s.outside(q) ? outsideFli : 1), distances: s.distanceTable() };
    for (const u of units) {
      const { pixels, colours } = fs.solve(u, wants);
      const spoils = pixels.some((q, i) => s.outside(q) && colours[i] !== s.original(q));
      pixels.forEach((q, i) => s.placeSolved(out, q, spoils ? s.original(q) : colours[i], askedAt(wanted, q)));
    }
    return out;
  }
}
