import { describe, expect, it } from 'vitest';
import { nearTie } from './dither_ties';
import { recorded, recordedInput } from './recorded_pieces';

// The back end's recorded pair-map answers, which the page gives too: the pixels the browser
// comparison (at 1e-4) may leave out as ties, and those it must hold the page to.
describe('nearTie on the recorded pair-map rows', () => {
  it.each([
    ["pairs at an end level cost the colour's own distance alike, and the first keeps the pick", 'RGB 143,61,152', []],
    ['two inner mixes cost within a relative 4e-7 of each other', 'RGB 99,122,187', ['0, 0']],
    ["the threshold is the pick's share as a float", 'RGB 89,120,90', ['0, 0']],
    ['the share lands exactly on a half level, and both round it up', 'RGB 59,63,159', []],
    ['the share falls a float short of a half level, and both round it down', 'RGB 196,186,144 x 8', []],
  ])('%s (%s): ties at %j', (_, piece, ties) => {
    const c = recorded.cases.find((k) => k.piece === piece && k.method === 'noise');
    if (c === undefined) throw new Error(`no recorded pair-map case of ${piece}`);
    const input = recordedInput(c);
    const found: string[] = [];
    for (let y = 0; y < input.h; y++) for (let x = 0; x < input.w; x++) if (nearTie(input, x, y, 1e-4)) found.push(`${x}, ${y}`);
    expect(found).toEqual(ties);
  });
});
