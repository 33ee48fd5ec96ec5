import { describe, expect, it } from 'vitest';
import { linearToLab } from '../colour/lab';
import { colodore } from '../testing/colodore';
import { NearestGrid } from './nearest_grid';
import { paletteFacts } from './piece_dither';

const pf = paletteFacts(colodore);

// The search the grid stands in for: the set's colour nearest in Lab, the lowest on ties.
function searched(r: number, g: number, b: number, set: number): number {
  const [l, a, bb] = linearToLab(r, g, b);
  let best = -1;
  let bestD = Infinity;
  for (let c = 0; c < 16; c++) {
    if (((set >> c) & 1) === 0) continue;
    const dl = l - pf.flat[c * 3];
    const da = a - pf.flat[c * 3 + 1];
    const db = bb - pf.flat[c * 3 + 2];
    const d = dl * dl + da * da + db * db;
    if (d < bestD) {
      bestD = d;
      best = c;
    }
  }
  return best;
}

const lin = (c: number, k: number): number => pf.lin[c * 3 + k];

// The segment from colour c to colour e in linear light, stretched by `reach` at both ends, by a
// fraction 0-1.
const segment =
  (c: number, e: number, reach: number) =>
  (t: number): [number, number, number] => {
    const u = -reach + t * (1 + 2 * reach);
    return [0, 1, 2].map((k) => lin(c, k) + u * (lin(e, k) - lin(c, k))) as [number, number, number];
  };

describe('NearestGrid', () => {
  // Pairs of colodore colours close in Lab (greys, the blues, the browns) and far apart, within
  // the whole palette, the pair alone and a set missing the centre's colour.
  const cases: [string, number, number, number][] = [
    ['grey and light grey, all colours', 12, 15, 0xffff],
    ['dark grey and grey, the pair', 11, 12, 0x1800],
    ['blue and light blue, all colours', 6, 14, 0xffff],
    ['brown and orange, all colours', 9, 8, 0xffff],
    ['black and white, the pair', 0, 1, 0b11],
    ['red and cyan, a subset of the grid set', 2, 3, 0b1111],
  ];
  it.each(cases)('answers like the search on both sides of a boundary: %s', (_, c, e, set) => {
    const grid = new NearestGrid(pf.flat, set === 0b1111 ? 0xffff : set);
    const at = segment(c, e, 0.5);
    // Bisect the fraction to where the search's answer turns, to the last bit.
    let lo = 0;
    let hi = 1;
    const first = searched(...at(lo), set);
    expect(searched(...at(hi), set)).not.toBe(first);
    while (lo < hi) {
      const mid = (lo + hi) / 2;
      if (mid === lo || mid === hi) break;
      if (searched(...at(mid), set) === first) lo = mid;
      else hi = mid;
    }
    const offsets = [0, 2 ** -53, 2 ** -52, 4e-16, 1e-15, 1e-13, 1e-11, 1e-9, 1e-7, 1e-5, 1e-4, 1e-3, 1e-2];
    for (const t of offsets.flatMap((d) => [lo - d, hi + d])) {
      const [r, g, b] = at(t);
      const got = grid.nearest(Float64Array.of(r, g, b), 0, set);
      if (got >= 0) expect([t, got]).toEqual([t, searched(r, g, b, set)]);
    }
  });

  it('answers like the search in and far outside the colours’ range, and answers most values', () => {
    let seed = 7;
    const rnd = (): number => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8) / 0x1000000;
    const sets = [0xffff, 0b1000000000000011, 0x1801, 0b0101010101010101];
    for (const set of sets) {
      const grid = new NearestGrid(pf.flat, set);
      let answered = 0;
      const n = 4000;
      for (let i = 0; i < n; i++) {
        // Within 0-1 half of the time, else out to -2 and 8 (past the grid's reach).
        const spread = i % 2 === 0 ? [0, 1] : [-2, 8];
        const [r, g, b] = [rnd(), rnd(), rnd()].map((v) => spread[0] + v * (spread[1] - spread[0]));
        for (const sub of [set, set & 0x00ff || set]) {
          const got = grid.nearest(Float64Array.of(r, g, b), 0, sub);
          if (got >= 0) {
            answered++;
            expect([r, g, b, sub, got]).toEqual([r, g, b, sub, searched(r, g, b, sub)]);
          }
        }
      }
      expect(answered).toBeGreaterThan(n);
    }
  });
});
