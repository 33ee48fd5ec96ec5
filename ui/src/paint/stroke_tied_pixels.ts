// The stroke's family for the Ultimate's raced modes that paint pixels together: the chunky blocks
// above and below the mixed format's hires band, each painted whole once a stroke, and columns 2
// and 3 of each four where the clock shows them as one pixel (hires240's every row, the mixed
// band's rows at its clock). These modes have no cell rule, so nothing is recoloured or solved.

import type { FormatRow, Settings } from '../protocol/commands';
import { strokeFacts } from './cell_rule';
import { NoCellLimitsFamily, type Solved, type StrokeCore } from './stroke_family';

interface Band {
  y0: number;
  y1: number;
  cw: number;
  ch: number;
}

export interface Ties {
  // The mixed format's band, with the chunky blocks' size outside it.
  band: Band | null;
  // The rows whose columns 2 and 3 of each four are one pixel.
  tie: [number, number] | null;
}

// What the format paints together, or null when each pixel is its own.
export function tiesOf(settings: Settings, entry: FormatRow, h: number): Ties | null {
  let band: Band | null = null;
  if (strokeFacts(entry).chunky) {
    const [cw, ch] = settings.mixed.chunky.split('x').map(Number);
    band = { y0: settings.mixed.y0, y1: settings.mixed.y1, cw, ch };
  }
  // The catalogue says which columns are tied: in every row, or in the hires band at its clock.
  const painting = entry.painting;
  let tie: [number, number] | null = null;
  if (painting.tied) tie = [0, h];
  else if (painting.band_clock > 0 && Number(settings.clock) === painting.band_clock && band) tie = [band.y0, band.y1];
  return band || tie ? { band, tie } : null;
}

export class TiedPixelsFamily<S extends Solved> extends NoCellLimitsFamily<S> {
  // The chunky blocks painted in this stroke, by their top-left pixel.
  private readonly blocksDone = new Set<number>();

  constructor(
    private readonly stroke: StrokeCore<S>,
    private readonly ties: Ties,
  ) {
    super();
  }

  place(x: number, y: number, colour: number): boolean {
    const s = this.stroke;
    const { band, tie } = this.ties;
    if (band && (y < band.y0 || y >= band.y1)) return this.setBlock(x, y, colour, band);
    if (tie && y >= tie[0] && y < tie[1] && x % 4 >= 2) {
      const left = x - (x % 4) + 2;
      const a = s.setOne(y * s.w + left, colour);
      const b = left + 1 < s.w ? s.setOne(y * s.w + left + 1, colour) : true;
      return a && b;
    }
    return s.setOne(y * s.w + x, colour);
  }

  private setBlock(x: number, y: number, colour: number, band: Band): boolean {
    const s = this.stroke;
    const above = y < band.y0;
    const top = above ? Math.floor(y / band.ch) * band.ch : band.y1 + Math.floor((y - band.y1) / band.ch) * band.ch;
    const bottom = Math.min(top + band.ch, above ? band.y0 : s.h);
    const left = Math.floor(x / band.cw) * band.cw;
    const key = top * s.w + left;
    if (this.blocksDone.has(key)) return true;
    this.blocksDone.add(key);
    let ok = true;
    for (let yy = top; yy < bottom; yy++)
      for (let xx = left; xx < Math.min(left + band.cw, s.w); xx++) ok = s.setOne(yy * s.w + xx, colour) && ok;
    return ok;
  }
}
