import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { circuit, contours, floor, fractal, plasma, rings, stars, sunburst, voronoi } from './makers_scenes';
import { positionHash } from './pattern_random';
import type { Maker, Raster } from './raster_ops';
import { bitsOf, makerContext } from '../testing/makers';

const ctx = makerContext;
function valsOf(r: Raster): Float32Array {
  if (r.kind !== 'vals') throw new Error(`a ${r.kind} raster`);
  return r.vals;
}

describe('sunburst', () => {
  const r = sunburst(16, 0, 50, 1982, ctx(320, 200));
  const bits = bitsOf(r);
  const at = (x: number, y: number) => bits[Math.floor(y) * r.w + Math.floor(x)];

  it('16 rays on a 320 × 200 hires picture: a sun of 332 pixels in the primary colour', () => {
    const radius = 64 / (2 * Math.PI);
    expect(radius).toBeCloseTo(10.186, 3);
    let sun = 0;
    for (let y = 0; y < 200; y++)
      for (let x = 0; x < 320; x++)
        if (Math.sqrt((x + 0.5 - 160) ** 2 + (y + 0.5 - 100) ** 2) < radius) {
          sun++;
          expect(at(x, y)).toBe(1);
        }
    expect(sun).toBe(332);
  });

  it('32 colour changes round a circle of radius 60', () => {
    const steps = 7200;
    const round = Array.from({ length: steps }, (_, i) => {
      const a = (i / steps) * 2 * Math.PI;
      return at(160 + 60 * Math.cos(a), 100 + 60 * Math.sin(a));
    });
    expect(round.filter((v, i) => v !== round[(i + 1) % steps]).length).toBe(32);
  });

  it('follows the picture: rays round half the width and b % of the height', () => {
    // Half a turn on is 16 rays on, the same colour: the rays are point-symmetric about their
    // centre (the diagonals through it aside, where a ray's edge falls on pixel centres).
    const symmetric = (r: Raster, cx: number, cy: number) => {
      const b = bitsOf(r);
      let differ = 0;
      for (let y = 0; y < 2 * cy; y++)
        for (let x = 0; x < 2 * cx; x++)
          if (Math.abs(x + 0.5 - cx) !== Math.abs(y + 0.5 - cy) && b[y * r.w + x] !== b[(2 * cy - 1 - y) * r.w + 2 * cx - 1 - x]) differ++;
      return differ;
    };
    const small = sunburst(16, 0, 25, 1982, ctx(100, 80));
    expect([symmetric(small, 50, 20), symmetric(small, 50, 40) > 0]).toEqual([0, true]);
  });
});

describe('floor', () => {
  it('at 45 % on 200 rows: the horizon on row 90 in Lines, nothing above it', () => {
    for (const style of [0, 1]) {
      const r = floor(32, style, 45, 1982, ctx(320, 200));
      const values = r.kind === 'bits' ? r.bits : valsOf(r);
      expect(values.subarray(0, 90 * r.w).every((v) => v === 0)).toBe(true);
      if (style === 0) expect(values.subarray(90 * r.w, 91 * r.w).every((v) => v === 1)).toBe(true);
      expect(values.subarray(91 * r.w).some((v) => v > 0)).toBe(true);
    }
  });

  it('follows the picture: the horizon at b % of its height', () => {
    const r = floor(16, 0, 50, 1982, ctx(100, 60));
    const bits = bitsOf(r);
    expect([bits[30 * r.w + 7], bits.subarray(0, 30 * r.w).some((v) => v === 1)]).toEqual([1, false]);
  });
});

describe('rings', () => {
  it('bands round the picture’s middle: the same at mirrored places', () => {
    for (const [pw, ph] of [
      [100, 60],
      [64, 64],
    ]) {
      const r = rings(4, 1, 30, 1982, ctx(pw, ph));
      const bits = bitsOf(r);
      for (let y = 0; y < ph; y++)
        for (let x = 0; x < pw; x++) expect(bits[y * r.w + x]).toBe(bits[(ph - 1 - y) * r.w + (pw - 1 - x)]);
      expect(bits[Math.floor(ph / 2) * r.w + Math.floor(pw / 2)]).toBe(0);
    }
  });
});

describe('fractal', () => {
  const squares = (kind: number, order: number) => {
    const r = fractal(1, kind, order, 1982, ctx(1, 1));
    return { r, bits: bitsOf(r) };
  };

  const isRows = (v: unknown): v is number[][] =>
    Array.isArray(v) && v.every((row) => Array.isArray(row) && row.every((n) => typeof n === 'number'));

  // Python starts slowly on a loaded machine.
  it('a Triangle of order 3 sets cell k of square row r where C(r, k) is odd', { timeout: 60_000 }, () => {
    const odd: unknown = JSON.parse(
      execFileSync('python3', ['-c', 'import json, math; print(json.dumps([[math.comb(r, k) % 2 for k in range(r + 1)] for r in range(8)]))'], {
        encoding: 'utf8',
      }),
    );
    if (!isRows(odd)) throw new Error('python3 gave no rows');
    const { r, bits } = squares(0, 3);
    expect([r.w, r.h]).toEqual([16, 8]);
    for (let row = 0; row < 8; row++) {
      const got = Array.from({ length: 16 }, (_, c) => bits[row * 16 + c]);
      const want = Array.from({ length: 16 }, (_, c) => {
        const first = 7 - row;
        if (c < first || c > 8 + row) return 0;
        return odd[row][Math.floor((c - first) / 2)];
      });
      expect(got).toEqual(want);
    }
  });

  it.each([
    ['the carpet of order 2 keeps 64 of 81 squares', 1, 2, 81, 64],
    ['Cantor dust of order 2 keeps 16', 2, 2, 81, 16],
  ])('%s', (_name, kind, order, all, kept) => {
    const { r, bits } = squares(kind, order);
    expect([r.w * r.h, bits.reduce((n, b) => n + b, 0)]).toEqual([all, kept]);
  });

  it('order 6 is made as order 5', () => {
    for (const kind of [1, 2]) expect(Buffer.from(squares(kind, 6).bits).equals(Buffer.from(squares(kind, 5).bits))).toBe(true);
  });
});

// The sizes of the 8-connected groups of set pixels, round the edges (by flood fill).
function groupSizes(bits: Uint8Array, w: number, h: number): number[] {
  const seen = new Uint8Array(bits.length);
  const sizes: number[] = [];
  for (let s = 0; s < bits.length; s++) {
    if (!bits[s] || seen[s]) continue;
    const queue = [s];
    seen[s] = 1;
    for (let q = 0; q < queue.length; q++) {
      const x = queue[q] % w;
      const y = Math.floor(queue[q] / w);
      for (const [dx, dy] of [[-1, -1], [0, -1], [1, -1], [-1, 0], [1, 0], [-1, 1], [0, 1], [1, 1]]) {
        const j = ((y + dy + h) % h) * w + ((x + dx + w) % w);
        if (bits[j] && !seen[j]) {
          seen[j] = 1;
          queue.push(j);
        }
      }
    }
    sizes.push(queue.length);
  }
  return sizes;
}

describe('contours', () => {
  it('in two colours leave no speck under 5 pixels', () => {
    for (const [s, a, b] of [
      [32, 9, 2],
      [8, 24, 4],
    ]) {
      const r = contours(s, a, b, 1982, ctx(160, 100, { ax: 2 }));
      const sizes = groupSizes(bitsOf(r), r.w, r.h);
      expect(sizes.length).toBeGreaterThan(0);
      expect(Math.min(...sizes)).toBeGreaterThanOrEqual(5);
    }
  });
});

// The largest step between neighbours inside the raster, and across its edges.
function steps(vals: Float32Array, w: number, h: number): { inside: number; across: number } {
  let inside = 0;
  let across = 0;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const v = vals[y * w + x];
      const right = Math.abs(vals[y * w + ((x + 1) % w)] - v);
      const down = Math.abs(vals[((y + 1) % h) * w + x] - v);
      if (x + 1 < w) inside = Math.max(inside, right);
      else across = Math.max(across, right);
      if (y + 1 < h) inside = Math.max(inside, down);
      else across = Math.max(across, down);
    }
  return { inside, across };
}

describe('patterns made for the picture wrap seamlessly', () => {
  it.each([
    ['plasma', plasma, 24, 4, 40],
    ['voronoi', voronoi, 12, 85, 1],
    ['contours', contours, 32, 9, 2],
  ] as [string, Maker, number, number, number][])('%s (values)', (_name, maker, s, a, b) => {
    for (const c of [ctx(320, 200, { ramp: true, n: 5 }), ctx(160, 200, { ax: 2, cell: [4, 8], ramp: true, n: 5 })]) {
      const r = maker(s, a, b, 1982, c);
      const { inside, across } = steps(valsOf(r), r.w, r.h);
      expect(across).toBeLessThanOrEqual(inside);
    }
  });

  it('a star’s arms cut by an edge go on at the other side', () => {
    const s = 3;
    const r = stars(s, 100, 100, 1982, ctx(30, 30));
    const bits = bitsOf(r);
    let checked = 0;
    for (let j = 0; j < r.h / s; j++)
      for (let i = 0; i < r.w / s; i++) {
        const x = i * s + Math.floor(positionHash(1982, i, j, 2) * s);
        const y = j * s + Math.floor(positionHash(1982, i, j, 3) * s);
        if (x !== 0 && y !== 0) continue;
        if (x === 0) expect(bits[y * r.w + r.w - 1]).toBe(1);
        if (y === 0) expect(bits[(r.h - 1) * r.w + x]).toBe(1);
        checked++;
      }
    expect(checked).toBeGreaterThan(0);
  });
});

describe('circuit', () => {
  it('draws traces and pads, the same for the same seed', () => {
    const a = circuit(4, 70, 10, 1982, ctx(160, 100, { ax: 2, cell: [4, 8] }));
    const b = circuit(4, 70, 10, 1982, ctx(160, 100, { ax: 2, cell: [4, 8] }));
    const set = bitsOf(a).reduce((n, v) => n + v, 0);
    expect(set).toBeGreaterThan(0);
    expect(Buffer.from(bitsOf(a)).equals(Buffer.from(bitsOf(b)))).toBe(true);
  });
});
