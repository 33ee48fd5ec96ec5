import { describe, expect, it } from 'vitest';
import { Mulberry32, positionHash, sequence, sequenceState } from './pattern_random';

// Figures from the published mulberry32 (its C and JavaScript reference functions agree).
describe('the random sources', () => {
  it('starts the generator (1982, 1) from its state and draws its numbers', () => {
    expect(sequenceState(1982, 1)).toBe(1953227317);
  });

  it.each([
    [1982, 1, [0.3278447483, 0.0646108713, 0.4876234313]],
    [1982, 13, [0.3488218081, 0.7374218807]],
    [1, 0, [0.5464560757]],
  ])('generator (%i, %i) draws %j', (seed, stream, want) => {
    const g = sequence(seed, stream);
    for (const v of want) expect(g.next()).toBeCloseTo(v, 10);
  });

  it('mulberry32 from state 0 gives the reference outputs', () => {
    const g = new Mulberry32(0);
    expect([g.nextUint32(), g.nextUint32(), g.nextUint32()]).toEqual([1144304738, 1416247, 958946056]);
  });

  it.each([
    [1982, 0, 0, 0, 0.3204986367],
    [1982, 3, 5, 1, 0.7406425506],
    [1982, -1, -1, 0, 0.0075287956],
  ])('position hash (%i, %i, %i, k %i) is %f', (seed, x, y, k, want) => {
    expect(positionHash(seed, x, y, k)).toBeCloseTo(want, 10);
  });
});
