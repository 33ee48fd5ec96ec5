import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  bitPlane,
  drawLine,
  GradientNoise,
  labelEdges,
  mortarOutline,
  onLevelLine,
  rasterSize,
  removeSpecks,
  thicken,
  thin,
  type BitPlane,
} from './raster_ops';

// Rows of "#" and "." as a plane, and back.
function plane(rows: string[]): BitPlane {
  const p = bitPlane(rows[0].length, rows.length);
  rows.forEach((r, y) => [...r].forEach((ch, x) => (p.bits[y * p.w + x] = ch === '#' ? 1 : 0)));
  return p;
}
const rowsOf = (p: BitPlane): string[] =>
  Array.from({ length: p.h }, (_, y) => Array.from(p.bits.subarray(y * p.w, y * p.w + p.w), (b) => (b ? '#' : '.')).join(''));

describe('the raster operations', () => {
  it('label edges: a cell next to a smaller label, round the edges or only inside', () => {
    const labels = Int32Array.from([0, 0, 0, 1, 1, 1]);
    expect([rowsOf(labelEdges(labels, 6, 1)), rowsOf(labelEdges(labels, 6, 1, false))]).toEqual([['...#.#'], ['...#..']]);
  });

  it('thinning clears a corner of every full 2 × 2 block, row by row, keeping lines joined', () => {
    const p = plane(['......', '.####.', '.####.', '......']);
    thin(p);
    expect(rowsOf(p)).toEqual(['......', '....#.', '.####.', '......']);
    const line = plane(['#...', '.##.', '.##.', '...#']);
    thin(line);
    expect(rowsOf(line).join('/')).toBe('#.../.#../.##./...#');
  });

  it('thickening sets the square to the right and below, round the edges', () => {
    const p = plane(['...#', '....', '....']);
    thicken(p, 2);
    expect(rowsOf(p)).toEqual(['#..#', '#..#', '....']);
  });

  it('small specks go, 8-connected round the edges', () => {
    const p = plane(['#..#', '....', '.#..', '..##']);
    removeSpecks(p, 3);
    // The top corners join round the edges with the bottom pair, and the lone one touches that
    // pair corner to corner: one group of five stays; a lone pixel goes, a pair of 2 stays.
    expect(rowsOf(p)).toEqual(['#..#', '....', '.#..', '..##']);
    const q = plane(['##......', '........', '....#...', '........']);
    removeSpecks(q, 2);
    expect(rowsOf(q)).toEqual(['##......', '........', '........', '........']);
  });

  // The rules written plainly, cell by cell, round the edges: thinning clears the first corner of
  // each full 2 × 2 block (row by row) whose set neighbours outside the block each touch another
  // block cell; a speck is an 8-connected group under the size.
  const torus = (w: number, h: number) => (x: number, y: number) => (((y % h) + h) % h) * w + (((x % w) + w) % w);
  function plainThin({ w, h, bits }: BitPlane): void {
    const at = torus(w, h);
    const near = (a: number, b: number, n: number) => { const d = (((a - b) % n) + n) % n; return d <= 1 || d === n - 1; };
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) {
        const block = [[x, y], [x + 1, y], [x, y + 1], [x + 1, y + 1]].map(([bx, by]) => [((bx % w) + w) % w, ((by % h) + h) % h]);
        if (!block.every(([bx, by]) => bits[at(bx, by)])) continue;
        const removable = (c: number) => {
          for (let dy = -1; dy <= 1; dy++)
            for (let dx = -1; dx <= 1; dx++) {
              const n = at(block[c][0] + dx, block[c][1] + dy);
              if ((dx === 0 && dy === 0) || !bits[n] || block.some(([bx, by]) => at(bx, by) === n)) continue;
              const [nx, ny] = [n % w, Math.floor(n / w)];
              if (!block.some(([bx, by], o) => o !== c && near(nx, bx, w) && near(ny, by, h))) return false;
            }
          return true;
        };
        const c = [0, 1, 2, 3].find(removable);
        if (c !== undefined) bits[at(block[c][0], block[c][1])] = 0;
      }
  }
  function plainSpecks({ w, h, bits }: BitPlane, size: number): void {
    const at = torus(w, h);
    const group = new Int32Array(w * h).fill(-1);
    const sizes: number[] = [];
    for (let start = 0; start < w * h; start++) {
      if (!bits[start] || group[start] >= 0) continue;
      const todo = [start];
      group[start] = sizes.length;
      let n = 0;
      while (todo.length > 0) {
        const i = todo.pop()!;
        n += 1;
        for (let dy = -1; dy <= 1; dy++)
          for (let dx = -1; dx <= 1; dx++) {
            const j = at((i % w) + dx, Math.floor(i / w) + dy);
            if (bits[j] && group[j] < 0) {
              group[j] = sizes.length;
              todo.push(j);
            }
          }
      }
      sizes.push(n);
    }
    for (let i = 0; i < w * h; i++) if (group[i] >= 0 && sizes[group[i]] < size) bits[i] = 0;
  }

  it('thinning and speck removal keep their plain rules on random planes, dense and sparse, small and wide', () => {
    const planes = fc
      .record({ w: fc.integer({ min: 2, max: 13 }), h: fc.integer({ min: 2, max: 11 }), density: fc.constantFrom(0.3, 0.6, 0.85), seed: fc.integer() })
      .map(({ w, h, density, seed }) => {
        const p = bitPlane(w, h);
        let s = seed >>> 0;
        for (let i = 0; i < w * h; i++) {
          s = (Math.imul(s, 1103515245) + 12345) >>> 0;
          p.bits[i] = s / 2 ** 32 < density ? 1 : 0;
        }
        return p;
      });
    fc.assert(
      fc.property(planes, fc.integer({ min: 1, max: 7 }), (p, size) => {
        const [fast, plain] = [{ ...p, bits: p.bits.slice() }, { ...p, bits: p.bits.slice() }];
        thin(fast);
        plainThin(plain);
        if (rowsOf(fast).join('/') !== rowsOf(plain).join('/')) return false;
        removeSpecks(fast, size);
        plainSpecks(plain, size);
        return rowsOf(fast).join('/') === rowsOf(plain).join('/');
      }),
      { numRuns: 400 },
    );
  });

  it('the mortar outline marks stone changes on the left, top and corner', () => {
    const stones = Int32Array.from([1, 2, 1, 1]);
    expect(rowsOf(mortarOutline(stones, 2, 2, 2, 2))).toEqual(['#.##', '#.#.', '#.##', '....']);
  });

  it('the level line test', () => {
    expect([onLevelLine(2.1, 0.3, 0), onLevelLine(2.2, 0.3, 0.1), onLevelLine(1.96, 0, -0.1)]).toEqual([true, false, true]);
  });

  it('lines wrap round the edges', () => {
    const p = bitPlane(5, 3);
    drawLine(p, 3, 1, 6, 1);
    expect(rowsOf(p)).toEqual(['.....', '##.##', '.....']);
  });

  it('the raster size: the tile widened to the cell, repeated over the picture', () => {
    const ctx = { ax: 2, pw: 160, ph: 200, cell: [4, 8] as const, n: 2, ramp: false };
    expect(rasterSize(6, 12, ctx, true)).toEqual([168, 216]);
    expect(rasterSize(6, 12, ctx, false)).toEqual([12, 24]);
    expect(rasterSize(6, 12, { ...ctx, cell: null, pw: 2 }, true)).toEqual([6, 204]);
  });

  it('gradient noise is 0 at lattice points and repeats with its periods', () => {
    const noise = new GradientNoise(1982, 7, 5);
    for (let y = 0; y < 5; y++) for (let x = 0; x < 7; x++) expect(Math.abs(noise.at(x, y))).toBe(0);
    const second = new GradientNoise(1982, 7, 5, 1);
    let largest = 0;
    for (let i = 0; i < 50; i++) {
      const x = i * 0.137;
      const y = i * 0.291;
      const v = second.at(x, y);
      largest = Math.max(largest, Math.abs(v));
      expect(second.at(x + 7, y)).toBeCloseTo(v, 12);
      expect(second.at(x, y - 10)).toBeCloseTo(v, 12);
    }
    expect(largest).toBeGreaterThan(0.05);
  });

  // A raster's sum leaves out the gradients only a fade of 0 weighs; it must still be the noise.
  it.each([
    [2, 2],
    [2, 1],
    [1, 1],
    [0.5, 0.25],
    [1.5, 2],
  ])('gradient noise added over a raster at %s × %s lattice units a pixel is the noise there', (sx, sy) => {
    const [w, h] = [12, 10];
    const summed = new Float64Array(w * h);
    new GradientNoise(1982, 16, 12, 3).addTo(summed, w, h, sx, sy, 1);
    const noise = new GradientNoise(1982, 16, 12, 3);
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) expect(summed[y * w + x]).toBe(noise.at((x + 0.5) * sx, (y + 0.5) * sy) + 0);
  });
});
