import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { PixelChanges } from './pixel_changes';

// The paint request's records follow the changes' order, so it must be a Map's to the letter.
type Op = { kind: 'set'; pixel: number; value: number } | { kind: 'delete'; pixel: number } | { kind: 'clear' };

const pixels = 24;
const op: fc.Arbitrary<Op> = fc.oneof(
  { weight: 6, arbitrary: fc.record({ kind: fc.constant('set' as const), pixel: fc.integer({ min: 0, max: pixels - 1 }), value: fc.oneof(fc.integer({ min: 0, max: 255 }), fc.double()) }) },
  { weight: 3, arbitrary: fc.record({ kind: fc.constant('delete' as const), pixel: fc.integer({ min: -2, max: pixels + 1 }) }) },
  { weight: 1, arbitrary: fc.constant({ kind: 'clear' as const }) },
);

describe('PixelChanges', () => {
  it('answers and iterates as a Map through any sets, deletes and clears', () => {
    fc.assert(
      fc.property(fc.array(op, { maxLength: 80 }), (ops) => {
        const map = new Map<number, number>();
        const changes = new PixelChanges(pixels);
        for (const o of ops) {
          if (o.kind === 'set') {
            changes.set(o.pixel, o.value);
            map.set(o.pixel, o.value);
          } else if (o.kind === 'delete') {
            if (changes.delete(o.pixel) !== map.delete(o.pixel)) return false;
          } else {
            changes.clear();
            map.clear();
          }
          if (changes.size !== map.size) return false;
        }
        const same = (a: unknown[], b: unknown[]) => a.length === b.length && a.every((v, i) => Object.is(v, b[i]));
        if (!same([...changes.keys()], [...map.keys()]) || !same([...changes.values()], [...map.values()])) return false;
        const each = (m: Map<number, number>) => {
          const out: unknown[] = [];
          m.forEach((v, p, self) => out.push(p, v, self === m));
          return out;
        };
        if (!same(each(changes), each(map))) return false;
        // The walk the commits take, with a pixel deleted and then set again (last) as it goes.
        const walk = (m: Map<number, number>) => {
          const met: number[] = [];
          const gone = ops.length % pixels;
          m.forEach((v, p, self) => {
            met.push(p, v);
            if (met.length === 2) self.delete(gone);
            if (met.length === 4) self.set(gone, 99);
          });
          return met;
        };
        if (!same(walk(changes), walk(map))) return false;
        for (let p = -1; p <= pixels; p++) if (!Object.is(changes.get(p), map.get(p)) || changes.has(p) !== map.has(p)) return false;
        return true;
      }),
      { seed: 63, numRuns: 300 },
    );
  });

  it('stays a Map past its first lists, through thousands of sets and deletes', () => {
    const map = new Map<number, number>();
    const changes = new PixelChanges(pixels);
    let s = 7;
    for (let k = 0; k < 20_000; k++) {
      s = (Math.imul(s, 1103515245) + 12345) >>> 0;
      const pixel = (s >>> 8) % pixels;
      if (s % 3 === 0) expect(changes.delete(pixel)).toBe(map.delete(pixel));
      else {
        changes.set(pixel, k);
        map.set(pixel, k);
      }
    }
    expect([...changes]).toEqual([...map]);
    changes.clear();
    map.clear();
    changes.set(3, 1);
    expect([...changes]).toEqual([[3, 1]]);
  });

  const walks: [string, (m: Map<number, number>, visit: (p: number) => void) => void][] = [
    ['an iterator', (m, visit) => {
      for (const [p] of m) visit(p);
    }],
    ['forEach', (m, visit) => m.forEach((_, p) => visit(p))],
  ];
  it.each(walks)('meets pixels set during a walk with %s, as a Map does, and refuses pixels outside the picture', (_, walk) => {
    const changes = new PixelChanges(8);
    changes.set(5, 1).set(2, 2);
    const met: number[] = [];
    walk(changes, (p) => {
      met.push(p);
      if (p !== 5) return;
      changes.delete(2);
      changes.set(7, 3).set(2, 4);
    });
    expect(met).toEqual([5, 7, 2]);
    expect(() => changes.set(8, 1)).toThrow(RangeError);
    expect(() => changes.set(1.5, 1)).toThrow(RangeError);
    expect(new Map(changes)).toEqual(new Map([[5, 1], [7, 3], [2, 4]]));
  });
});
