import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { levels, noiseThreshold, snapLevel, threshold, type MapGrid } from './threshold_maps';
import { thresholdMapList } from './vocabulary';

const square: MapGrid = { wide: false, variant: 'diagonal' };
const wide = (variant: MapGrid['variant']): MapGrid => ({ wide: true, variant });

// The order numbers of a map's w × h table, read back from its thresholds.
function orders(id: string, grid: MapGrid, w: number, h: number, n: number): number[][] {
  return Array.from({ length: h }, (_, y) =>
    Array.from({ length: w }, (_, x) => Math.round(threshold(id, x, y, grid) * n - 0.5)),
  );
}

describe('threshold maps', () => {
  it.each([
    ['bayer4 (1, 0) on square pixels', 'bayer4', 1, 0, square, 8.5 / 16],
    ['bayer4 (1, 0) wide, diagonal', 'bayer4', 1, 0, wide('diagonal'), 8.5 / 16],
    ['bayer4 (2, 0) wide, diagonal', 'bayer4', 2, 0, wide('diagonal'), 6.5 / 16],
    ['bayer4 (2, 0) wide, classic', 'bayer4', 2, 0, wide('classic'), 2.5 / 16],
    ['bayer2 (-1, -1) wraps to (1, 1)', 'bayer2', -1, -1, square, threshold('bayer2', 1, 1, square)],
    ['bayer8 (-9, 17) wraps to (7, 1)', 'bayer8', -9, 17, square, threshold('bayer8', 7, 1, square)],
    ['"none" is the constant 0.5', 'none', 3, 5, square, 0.5],
    ['an unknown id reads as bayer4', 'zz', 1, 0, square, 8.5 / 16],
    ['checker', 'checker', 1, 0, square, 0.75],
    ['hlines: whole lines first', 'hlines', 3, 0, square, 3.5 / 16],
    ['cluster4 grows from the middle', 'cluster4', 1, 1, square, 0.5 / 16],
    ['blue on square pixels', 'blue', 54, 5, square, 0.5 / 4096],
    ['blue on wide pixels reads the wide table', 'blue', 54, 33, wide('rows'), 0.5 / 4096],
    ['the other maps on wide pixels are the square ones', 'cluster8', 5, 2, wide('diagonal'), 57.5 / 64],
  ])('%s', (_name, id, fx, fy, grid, want) => {
    expect(threshold(id, fx, fy, grid)).toBeCloseTo(want, 12);
  });

  it('counts levels as the editors list them; "none" and unknown ids as bayer4', () => {
    expect([levels('none'), levels('zz'), levels('blue'), levels('checker'), levels('bayer8')]).toEqual([16, 16, 64, 2, 64]);
    expect(thresholdMapList.map((m) => m.id)).toEqual([
      'bayer2', 'bayer4', 'bayer8', 'checker', 'cluster4', 'cluster8', 'hlines', 'vlines', 'diag', 'blue', 'noise',
    ]);
  });

  it.each([
    ['bayer2', 0.52, 0.5],
    ['checker', 0.52, 0.5],
    ['bayer8', 0.52, 33 / 64],
    ['bayer4', 1.7, 1],
    ['bayer4', -0.2, 0],
    ['bayer4', 0.49, 0.5],
    ['bayer4', 0.46, 7 / 16],
  ])('snaps %s at %s to %s', (id, v, want) => {
    expect(snapLevel(id, v)).toBe(want);
  });

  it("agrees with ImageMagick's ordered maps: o2x2, o4x4 less one, o8x8 less one transposed", () => {
    const xml = readFileSync('/etc/ImageMagick-6/thresholds.xml', 'utf8');
    const map = (name: string): number[][] => {
      const block = new RegExp(`map="${name}"[\\s\\S]*?<levels[^>]*>([\\s\\S]*?)</levels>`).exec(xml);
      if (!block) throw new Error(`no ${name} in thresholds.xml`);
      return block[1]
        .trim()
        .split('\n')
        .map((line) => line.trim().split(/\s+/).map((v) => Number(v) - 1));
    };
    expect(orders('bayer2', square, 2, 2, 4)).toEqual(map('o2x2'));
    expect(orders('bayer4', square, 4, 4, 16)).toEqual(map('o4x4'));
    const o8 = map('o8x8');
    expect(orders('bayer8', square, 8, 8, 64)).toEqual(o8.map((_, y) => o8.map((row) => row[y])));
    expect(orders('bayer8', square, 8, 1, 64)[0]).toEqual([0, 32, 8, 40, 2, 34, 10, 42]);
  });

  it('builds the line maps and the wide families by their rules', () => {
    expect(orders('diag', square, 4, 4, 16)[1]).toEqual([10, 6, 14, 2]);
    expect(orders('bayer8', wide('rows'), 8, 2, 64)[1]).toEqual([32, 36, 34, 38, 33, 37, 35, 39]);
    expect(orders('bayer2', wide('rows'), 1, 4, 4).flat()).toEqual([0, 2, 1, 3]);
    expect(orders('bayer2', wide('diagonal'), 4, 4, 4)).toEqual([
      [0, 2, 1, 3],
      [2, 0, 3, 1],
      [1, 3, 0, 2],
      [3, 1, 2, 0],
    ]);
    expect(orders('bayer8', wide('diagonal'), 8, 1, 64)[0]).toEqual([0, 32, 16, 50, 6, 36, 20, 54]);
    expect(orders('bayer8', wide('classic'), 8, 8, 64)).toEqual(orders('bayer8', square, 8, 8, 64));
  });

  it('reads the blue-noise tables: square and wide, each a permutation of 0-4095', () => {
    const squareOrders = orders('blue', square, 64, 64, 4096);
    const wideOrders = orders('blue', wide('diagonal'), 64, 64, 4096);
    expect(squareOrders[0].slice(0, 8)).toEqual([969, 2711, 2106, 622, 1199, 3724, 2356, 1998]);
    expect(wideOrders[0].slice(0, 8)).toEqual([12, 713, 1150, 2434, 3828, 3257, 1084, 3414]);
    expect(squareOrders[5][54]).toBe(0);
    expect(wideOrders[33][54]).toBe(0);
    const all = Array.from({ length: 4096 }, (_, i) => i);
    expect([...squareOrders.flat()].sort((a, b) => a - b)).toEqual(all);
    expect([...wideOrders.flat()].sort((a, b) => a - b)).toEqual(all);
  });

  // It starts an outside program: its time limit leaves room for a loaded machine.
  it('hashes white noise as a C program of the same formula does', () => {
    const points: [number, number][] = [[0, 0], [1, 0], [0, 1], [-1, -1], [123, -77], [-40000, 99999]];
    expect(noiseThreshold(0, 0)).toBe(0.5 / 4294967297);
    expect(noiseThreshold(1, 0)).toBeCloseTo(0.5037454334, 10);
    expect(noiseThreshold(0, 1)).toBeCloseTo(0.0482882945, 10);
    expect(noiseThreshold(-1, -1)).toBeCloseTo(0.4500246879, 10);
    if (!existsSync('/usr/bin/cc')) return;
    const dir = mkdtempSync(join(tmpdir(), 'noise-'));
    try {
      writeFileSync(
        join(dir, 'noise.c'),
        `#include <stdio.h>
#include <stdint.h>
int main(void) {
  const int32_t pts[][2] = {${points.map(([x, y]) => `{${x}, ${y}}`).join(', ')}};
  for (unsigned i = 0; i < sizeof pts / sizeof pts[0]; i++) {
    uint32_t h = ((uint32_t)pts[i][0] * 668265261u) ^ ((uint32_t)pts[i][1] * 374761393u);
    h = (h ^ (h >> 15)) * 2246822507u;
    h = (h ^ (h >> 13)) * 3266489909u;
    printf("%.17g\\n", ((double)(h ^ (h >> 16)) + 0.5) / 4294967297.0);
  }
  return 0;
}
`,
      );
      execFileSync('/usr/bin/cc', ['-O2', '-o', join(dir, 'noise'), join(dir, 'noise.c')]);
      const c = execFileSync(join(dir, 'noise'), { encoding: 'utf8' }).trim().split('\n').map(Number);
      expect(points.map(([x, y]) => noiseThreshold(x, y))).toEqual(c);
      expect(points.map(([x, y]) => threshold('noise', x, y, square))).toEqual(c);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 60_000);
});
