// The sprite bands of the two FLI-with-sprites modes, read from the render report: for every row
// pair, the colours sprite column 0 gives the left strip, and the colours the sprites give each
// small block of the rest. Made once per render reply (the painting rules ask it per pixel).

import type { PictureReport } from '../protocol/commands';
import { setOf, type ColourSet } from './colour_set';

export const rowPairs = 100;
export const blocksPerPair = 72;
// A band covers its sprite column for this many lines from its first line.
export const bandLines = 42;

export interface BandModel {
  hires: boolean;
  w: number;
  bg: number;
  // Per row pair (lines 2k, 2k + 1): the left strip's colours under sprite column 0.
  s0: Uint16Array;
  // Per row pair and block (72k + p): the colours the sprites give block p.
  blk: Uint16Array;
}

export interface BandSource {
  w: number;
  h: number;
  report: PictureReport;
}

// The first band of column c whose lines include y, as its index in the list, or -1.
function coveringBand(bands: readonly (readonly number[])[], column: number, y: number): number {
  for (let i = 0; i < bands.length; i++) {
    const [c, first] = bands[i];
    if (c === column && first <= y && y < first + bandLines) return i;
  }
  return -1;
}

export function buildBandModel({ w, h, report }: BandSource): BandModel | null {
  if (!report || !Array.isArray(report.bands) || !Array.isArray(report.owns) || !Array.isArray(report.shared)) return null;
  const hires = report.kind === 'hires';
  if (h !== 200 || w !== (hires ? 320 : 160)) return null;
  const bands = report.bands;
  const owns = report.owns;
  const shared = setOf(report.shared.slice(0, 2));
  const ownOf = (band: number): ColourSet => (band >= 0 && band < owns.length ? 1 << (owns[band] & 15) : 0);
  const s0 = new Uint16Array(rowPairs);
  const blk = new Uint16Array(rowPairs * blocksPerPair);
  for (let k = 0; k < rowPairs; k++) {
    const y = 2 * k;
    s0[k] = shared | ownOf(coveringBand(bands, 0, y));
    for (let column = 1; column <= 6; column++) {
      const band = coveringBand(bands, column, y);
      const colours = shared | ownOf(band);
      // The band's last row pair leaves its colour off the last two blocks.
      const last = band >= 0 && bands[band][1] + bandLines === y + 2;
      const p0 = (column - 1) * 12;
      for (let p = p0; p < p0 + 12; p++) blk[k * blocksPerPair + p] = last && p >= 70 ? shared : colours;
    }
  }
  return { hires, w, bg: (report.bg ?? 0) & 15, s0, blk };
}

const models = new WeakMap<object, BandModel | null>();

// The model of a render reply, made on first use and kept with the reply.
export function bandModel(pic: BandSource): BandModel | null {
  if (models.has(pic)) return models.get(pic) ?? null;
  const model = buildBandModel(pic);
  models.set(pic, model);
  return model;
}
