// Sets of C64 colours as 16-bit masks, bit n for colour n: what the cell rules and guards count
// and compare, so a cell's colours fit in one number and set operations are single instructions.

export type ColourSet = number;

export const noColours: ColourSet = 0;
export const allColours: ColourSet = 0xffff;

let bitCounts: Uint8Array | null = null;

// The number of colours in a set (table lookup: the guards ask this on every take).
export function popcount(set: ColourSet): number {
  if (bitCounts === null) {
    bitCounts = new Uint8Array(0x10000);
    for (let m = 1; m < 0x10000; m++) bitCounts[m] = bitCounts[m >> 1] + (m & 1);
  }
  return bitCounts[set & 0xffff];
}

// The colours of a set in increasing order.
export function colourList(set: ColourSet): number[] {
  const out: number[] = [];
  for (let c = 0; c < 16; c++) if (set & (1 << c)) out.push(c);
  return out;
}

// The set of the listed colours; nulls and missing entries are skipped, colours taken modulo 16.
export function setOf(colours: readonly (number | null | undefined)[]): ColourSet {
  let set = 0;
  for (const c of colours) if (typeof c === 'number' && Number.isInteger(c)) set |= 1 << (c & 15);
  return set;
}

export function hasColour(set: ColourSet, colour: number): boolean {
  return colour >= 0 && colour < 16 && (set & (1 << colour)) !== 0;
}

// Kept per (set, k): the shared-colour searches ask for the same few unions over and over.
const combinationCache = new Map<number, readonly ColourSet[]>();
const combinationCacheLimit = 4096;

// Every choice of k colours of the set, as sets, in increasing colour order (lexicographic on
// the ascending colour lists: {0,1,2}, {0,1,3}, …).
export function combinations(set: ColourSet, k: number): readonly ColourSet[] {
  if (!Number.isInteger(k) || k < 0) return [];
  const key = (set & 0xffff) * 32 + Math.min(k, 31);
  const known = combinationCache.get(key);
  if (known) return known;
  const colours = colourList(set);
  const out: ColourSet[] = [];
  if (k <= colours.length) {
    const pick = Array.from({ length: k }, (_, i) => i);
    for (;;) {
      let m = 0;
      for (const i of pick) m |= 1 << colours[i];
      out.push(m);
      let i = k - 1;
      while (i >= 0 && pick[i] === colours.length - k + i) i--;
      if (i < 0) break;
      pick[i] += 1;
      for (let j = i + 1; j < k; j++) pick[j] = pick[j - 1] + 1;
    }
  }
  if (combinationCache.size >= combinationCacheLimit) combinationCache.clear();
  combinationCache.set(key, out);
  return out;
}
