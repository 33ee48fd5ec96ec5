import { describe, expect, it } from 'vitest';
import { formatRows, settingsFixture } from '../testing/replies';
import { deriveFillGrid } from './fill_grid';
import { defaultGenSettings } from './fill_style';
import { choosePattern } from './generated';
import {
  basket,
  basketBricks,
  bevel,
  bricks,
  diamonds,
  EAST,
  herringbone,
  herringboneBricks,
  hilbert,
  hilbertCell,
  hilbertLinks,
  isogrid,
  maze,
  mazeCells,
  meander,
  SOUTH,
  stone,
  stoneWall,
  tartan,
  tartanSett,
  tenprint,
} from './makers_tiling';
import { positionHash, sequence } from './pattern_random';
import type { Raster } from './raster_ops';
import { bitsOf, makerContext } from '../testing/makers';

const ctx = makerContext;

// A raster's rows as text: '#' set, '.' clear; values '#' 1, '+' 0.5, '.' 0.
function rows(r: Raster): string[] {
  const out: string[] = [];
  for (let y = 0; y < r.h; y++) {
    let line = '';
    for (let x = 0; x < r.w; x++) {
      const v = r.kind === 'bits' ? r.bits[y * r.w + x] : r.kind === 'vals' ? r.vals[y * r.w + x] : -1;
      line += v === 1 ? '#' : v === 0 ? '.' : v === 0.5 ? '+' : '?';
    }
    out.push(line);
  }
  return out;
}

// Union-find over n items.
function unions(n: number) {
  const parent = Int32Array.from({ length: n }, (_, i) => i);
  const find = (i: number): number => {
    while (parent[i] !== i) i = parent[i] = parent[parent[i]];
    return i;
  };
  return {
    join: (i: number, j: number) => void (parent[find(i)] = find(j)),
    groups: () => new Set(Array.from({ length: n }, (_, i) => find(i))).size,
    find,
  };
}

// The 4-connected groups of clear (or set) pixels, wrapping round the edges unless told not to:
// a group number a pixel, -1 for the others.
function regions(bits: Uint8Array, w: number, h: number, of: 0 | 1, wrapping = true): Int32Array {
  const u = unions(w * h);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = y * w + x;
      if (bits[i] !== of) continue;
      if (x + 1 < w || wrapping) {
        const r = y * w + ((x + 1) % w);
        if (bits[r] === of) u.join(i, r);
      }
      if (y + 1 < h || wrapping) {
        const d = ((y + 1) % h) * w + x;
        if (bits[d] === of) u.join(i, d);
      }
    }
  return Int32Array.from(bits, (b, i) => (b === of ? u.find(i) : -1));
}

describe('exact rasters', () => {
  it.each([
    ['bricks of length 2, bond ½, scale 4', bricks(4, 2, 0, 1, ctx(1, 1)),
      ['########', '#.......', '#.......', '#.......', '########', '....#...', '....#...', '....#...']],
    ['bricks stacked: one course', bricks(4, 2, 3, 1, ctx(1, 1)), ['########', '#.......', '#.......', '#.......']],
    ['isogrid, Diamonds, scale 4', isogrid(4, 0, 0, 1, ctx(1, 1)), ['##......', '..##..##', '....##..', '..##..##']],
    ['diamonds, Outlines, scale 4', diamonds(4, 0, 0, 1, ctx(1, 1)),
      ['.......#', '#.....#.', '.#...#..', '..#.#...', '...#....', '..#.#...', '.#...#..', '#.....#.']],
    // Mortar, the lit edge top and left, the shadowed one bottom and right, the face between;
    // the corners where the two meet go to the nearer one (lit on a tie).
    ['bevel tiles, scale 5, bevel 1', bevel(5, 1, 1, 1, ctx(1, 1)), ['.....', '.####', '.#++.', '.#++.', '.#...']],
  ])('%s', (_name, raster, want) => {
    expect(rows(raster)).toEqual(want);
  });

  it('tenprint at scale 4, Line 2: every cell ╱ or ╲, ╱ where the position hash is below the balance', () => {
    const rising = ['..##', '.##.', '##..', '#...'];
    const falling = ['##..', '.##.', '..##', '...#'];
    const r = tenprint(4, 2, 30, 1982, ctx(320, 200, { cell: [8, 8] }));
    const text = rows(r);
    let risingCells = 0;
    for (let j = 0; j < 50; j++)
      for (let i = 0; i < 80; i++) {
        const cell = text.slice(4 * j, 4 * j + 4).map((line) => line.slice(4 * i, 4 * i + 4));
        const isRising = positionHash(1982, i, j) < 0.3;
        expect(cell).toEqual(isRising ? rising : falling);
        if (isRising) risingCells++;
      }
    expect([r.w, r.h, risingCells]).toEqual([320, 200, 1204]);
  });

  it('meander at scale 4, Line 1: a 16 × 16 key, its 64 pixels along the polyline, rows 13-15 clear', () => {
    const r = meander(4, 1, 0, 1, ctx(1, 1));
    const want = new Set<number>();
    const points = [[0, 3], [0, 0], [3, 0], [3, 2], [2, 2], [2, 1], [1, 1], [1, 3], [4, 3]];
    for (let k = 1; k < points.length; k++) {
      const [x0, y0] = points[k - 1].map((v) => v * 4);
      const [x1, y1] = points[k].map((v) => v * 4);
      for (let t = 0; t <= Math.max(Math.abs(x1 - x0), Math.abs(y1 - y0)); t++)
        want.add(((y0 + Math.sign(y1 - y0) * t) % 16) * 16 + ((x0 + Math.sign(x1 - x0) * t) % 16));
    }
    const bits = bitsOf(r);
    const got = new Set(Array.from(bits).flatMap((b, i) => (b ? [i] : [])));
    expect([r.w, r.h, got.size]).toEqual([16, 16, 64]);
    expect(got).toEqual(want);
    expect(bits.subarray(13 * 16).every((b) => b === 0)).toBe(true);
  });
});

describe('Hilbert curve', () => {
  it('order 1: south from the top-left, east from the bottom-left, south from the top-right and its east link on', () => {
    expect(Array.from(hilbertLinks(1))).toEqual([SOUTH, SOUTH | EAST, EAST, 0]);
  });

  it('order 2 visits the cells in the published d2xy order', () => {
    const visits = Array.from({ length: 16 }, (_, d) => hilbertCell(4, d).join(','));
    expect(visits.join(' ')).toBe('0,0 1,0 1,1 0,1 0,2 0,3 1,3 1,2 2,2 2,3 3,3 3,2 3,1 2,1 2,0 3,0');
  });

  it.each([1, 2, 3, 4, 5, 6])('order %i: the links make one path through every cell', (order) => {
    const n = 2 ** order;
    const links = hilbertLinks(order);
    const u = unions(n * n);
    const degree = new Int32Array(n * n);
    let count = 0;
    for (let y = 0; y < n; y++)
      for (let x = 0; x < n; x++) {
        const i = y * n + x;
        // The top-right cell's east link goes to the next square.
        if (links[i] & EAST && x + 1 < n) {
          u.join(i, i + 1);
          degree[i]++;
          degree[i + 1]++;
          count++;
        }
        if (links[i] & SOUTH) {
          expect(y + 1).toBeLessThan(n);
          u.join(i, i + n);
          degree[i]++;
          degree[i + n]++;
          count++;
        }
      }
    expect([count, u.groups(), degree[0], degree[n - 1], Math.max(...degree)]).toEqual([n * n - 1, 1, 1, 1, 2]);
    expect(links[n - 1] & EAST).toBe(EAST);
  });

  it('squares side by side join into one line along the row', () => {
    // Scale 2, Line 2, order 3: a square of 8 cells of 4 pixels; the cell makes the raster two wide.
    const r = hilbert(2, 2, 3, 1, ctx(1, 1, { cell: [64, 32] }));
    const bits = bitsOf(r);
    const groups = regions(bits, r.w, r.h, 1, false);
    expect([r.w, r.h, new Set(groups.filter((g) => g >= 0)).size]).toEqual([64, 32, 1]);
    // The line's width is 2: the link across the squares' border is 2 rows.
    expect([bits[31], bits[32], bits[64 + 31], bits[64 + 32], bits[128 + 31]]).toEqual([1, 1, 1, 1, 0]);
  });
});

describe('maze', () => {
  it('a 160 × 200 koala picture, scale 2, walls 2: 40 × 25 cells, a perfect maze on the torus', () => {
    const row = formatRows().find((f) => f.id === 'koala') ?? null;
    const grid = deriveFillGrid({
      format: row,
      settings: settingsFixture((s) => (s.format = 'koala')),
      width: 160,
      height: 200,
      rule: { cw: 4, ch: 8, limit: 3, free: 1, shared: 0 },
    });
    const c = choosePattern({ ...defaultGenSettings(), sets: { maze: { scale: 2, a: 2 } } }, grid, [0, 1]);
    const r = maze(c.scale, c.a, c.b, c.seed, c.ctx);
    expect([c.scale, c.a, c.ctx.ax, r.w, r.h]).toEqual([2, 2, 2, 160, 200]);
    const W = 40;
    const H = 25;
    const { start, openings } = mazeCells(W, H, c.b / 100, c.seed);
    const u = unions(W * H);
    let passages = 0;
    for (let y = 0; y < H; y++)
      for (let x = 0; x < W; x++) {
        const i = y * W + x;
        if (openings[i] & EAST) {
          passages++;
          u.join(i, y * W + ((x + 1) % W));
        }
        if (openings[i] & SOUTH) {
          passages++;
          u.join(i, ((y + 1) % H) * W + x);
        }
      }
    expect([passages, u.groups()]).toEqual([999, 1]);
    expect(sequence(1982, 1).next()).toBeCloseTo(0.3278, 4);
    expect(start).toBe(327);
    // The drawing: the corridors are one region, and the cells' corridor squares (2 columns by 4
    // rows) are clear, their corner walls set.
    const bits = bitsOf(r);
    expect(new Set(regions(bits, r.w, r.h, 0).filter((g) => g >= 0)).size).toBe(1);
    for (let j = 0; j < H; j++)
      for (let i = 0; i < W; i++) {
        expect(bits[(j * 8 + 4) * 160 + i * 4 + 2] + bits[(j * 8 + 7) * 160 + i * 4 + 3]).toBe(0);
        expect(bits[(j * 8 + 3) * 160 + i * 4 + 1]).toBe(1);
      }
  });

  it('on wide pixels at the default scale: corridors 1 column and 2 rows, walls 2 columns and 4 rows', () => {
    const r = maze(1, 2, 30, 1982, ctx(30, 60, { ax: 2 }));
    const text = rows(r);
    expect([r.w, r.h]).toEqual([30, 60]);
    for (let j = 0; j < 10; j++)
      for (let i = 0; i < 10; i++) {
        const cell = text.slice(6 * j, 6 * j + 6).map((line) => line.slice(3 * i, 3 * i + 3));
        // The corner, 2 × 4, is wall; the corridor square, 1 × 2, clear.
        expect(cell.slice(0, 4).map((line) => line.slice(0, 2))).toEqual(['##', '##', '##', '##']);
        expect([cell[4][2], cell[5][2]]).toEqual(['.', '.']);
      }
  });

  it('Straight 100 runs longer straight than Straight 0', () => {
    // Cells a corridor passes straight through, west to east or north to south.
    const straightCells = (straight: number) => {
      const W = 40;
      const H = 25;
      const { openings } = mazeCells(W, H, straight, 1982);
      let n = 0;
      for (let y = 0; y < H; y++)
        for (let x = 0; x < W; x++) {
          const o = openings[y * W + x];
          if (o & EAST && openings[y * W + ((x + W - 1) % W)] & EAST) n++;
          if (o & SOUTH && openings[((y + H - 1) % H) * W + x] & SOUTH) n++;
        }
      return n;
    };
    expect(straightCells(1)).toBeGreaterThan(1.5 * straightCells(0));
  });
});

describe('tartan', () => {
  it('seed 1982, Stripes 4: stripes of 4, 7, 4 and 1 threads, their shades', () => {
    expect(tartanSett(4, 1982, true)).toEqual({ bounds: [0, 4, 11, 15, 16], shades: [2 / 3, 0, 2 / 3, 1] });
    expect(tartanSett(4, 1982, false)).toEqual({ bounds: [0, 4, 11, 15, 16], shades: [0, 1, 0, 1] });
  });

  it.each([
    ['Twill, square pixels', 0, 1, (x: number, Y: number) => (((x - Y) % 4) + 4) % 4 < 2],
    ['Plain, square pixels', 1, 1, (x: number, Y: number) => (x + Y) % 2 === 0],
    ['Twill, wide pixels', 0, 2, (x: number, Y: number) => (((x - Y) % 4) + 4) % 4 < 2],
    ['Plain, wide pixels', 1, 2, (x: number, Y: number) => (x + Y) % 2 === 0],
  ])('%s: the warp where the weave says, the weft elsewhere, the sett mirrored', (_name, weave, ax, warpShows) => {
    const s = 2;
    const r = tartan(s, 4, weave, 1982, ctx(1, 1, { ax, ramp: true }));
    if (r.kind !== 'vals') throw new Error('tartan in ramp mode gives values');
    // Threads 0-15 the half-sett, 16-31 its mirror image.
    const shade = (thread: number) => {
      const t = thread < 16 ? thread : 31 - thread;
      return t < 4 ? 2 / 3 : t < 11 ? 0 : t < 15 ? 2 / 3 : 1;
    };
    expect([r.w, r.h]).toEqual([32 * s, 32 * s * ax]);
    for (let y = 0; y < r.h; y++)
      for (let x = 0; x < r.w; x++) {
        const Y = Math.floor(y / ax);
        const want = warpShows(x, Y) ? shade(Math.floor(x / s)) : shade(Math.floor(y / (s * ax)));
        expect(r.vals[y * r.w + x]).toBeCloseTo(want, 6);
      }
  });

  it('without ramp mode: the two colours, stripe by stripe in turn', () => {
    const bits = bitsOf(tartan(1, 4, 0, 1982, ctx(1, 1)));
    // Row 0 where the warp shows (x mod 4 < 2): threads 0-3 off, 4-10 on, 11-14 off, 15 on.
    const warp = [0, 1, 4, 5, 8, 9, 12, 13, 16].map((x) => bits[x]);
    expect(warp).toEqual([0, 0, 1, 1, 1, 1, 0, 0, 1]);
  });
});

// The brick or stone under each pixel, from its square.
function underPixels(ids: Int32Array, gw: number, w: number, h: number, cw: number, ch: number): Int32Array {
  return Int32Array.from({ length: w * h }, (_, i) => ids[Math.floor(Math.floor(i / w) / ch) * gw + Math.floor((i % w) / cw)]);
}

describe('mortar', () => {
  it.each([
    ['herringbone, scale 4', 4, 1, 2, 0, 0],
    ['herringbone on wide pixels, scale 2', 2, 2, 2, 0, 0],
    ['basket, 2 bricks', 4, 1, 2, 0, 0],
    ['basket, 3 bricks, wide pixels', 3, 2, 3, 0, 0],
    ['basket, 4 bricks, scale 2', 2, 1, 4, 0, 0],
    ['stone, its defaults', 4, 1, 4, 25, 1982],
    ['stone, scale 2, longest 8, tall 60 %', 2, 1, 8, 60, 7],
    ['stone, wide pixels, longest 2, tall 60 %', 2, 2, 2, 60, 99],
    ['stone, longest 5, none tall', 3, 2, 5, 0, 1982],
  ] as const)('%s: every clear region inside one brick, every brick holding one', (name, s, ax, a, b, seed) => {
    const c = ctx(96, 80, { ax, cell: [4, 8] });
    const kind = name.split(',')[0];
    const r = kind === 'herringbone' ? herringbone(s, a, b, seed, c) : kind === 'basket' ? basket(s, a, b, seed, c) : stone(s, a, b, seed, c);
    const gw = r.w / s;
    const gh = r.h / (s * ax);
    const ids = kind === 'herringbone' ? herringboneBricks(gw, gh) : kind === 'basket' ? basketBricks(gw, gh, a) : stoneWall(gw, gh, a, b, seed);
    const under = underPixels(ids, gw, r.w, r.h, s, s * ax);
    const groups = regions(bitsOf(r), r.w, r.h, 0);
    const brickOf = new Map<number, number>();
    const groupsOf = new Map<number, Set<number>>();
    for (let i = 0; i < groups.length; i++) {
      if (groups[i] < 0) continue;
      const known = brickOf.get(groups[i]);
      if (known === undefined) brickOf.set(groups[i], under[i]);
      else expect(known).toBe(under[i]);
      const set = groupsOf.get(under[i]) ?? new Set<number>();
      set.add(groups[i]);
      groupsOf.set(under[i], set);
    }
    expect(groupsOf.size).toBe(new Set(ids).size);
    expect([...groupsOf.values()].every((g) => g.size === 1)).toBe(true);
  });

  it.each([
    [4, 25, 1982],
    [8, 60, 7],
    [2, 60, 99],
    [3, 40, 12345],
  ])('stone wall, longest %i, tall %i %%: no stone longer than longest + 1, none in the last course two tall', (a, b, seed) => {
    const W = 40;
    const H = 25;
    const ids = stoneWall(W, H, a, b, seed);
    const squares = new Map<number, { rows: Set<number>; count: number }>();
    for (let i = 0; i < ids.length; i++) {
      expect(ids[i]).toBeGreaterThan(0);
      const stone = squares.get(ids[i]) ?? { rows: new Set<number>(), count: 0 };
      stone.rows.add(Math.floor(i / W));
      stone.count++;
      squares.set(ids[i], stone);
    }
    let tall = 0;
    for (const { rows: r, count } of squares.values()) {
      expect(count / r.size).toBeLessThanOrEqual(a + 1);
      if (r.size === 2) {
        tall++;
        expect(r.has(H - 1) && r.has(0)).toBe(false);
      }
      expect(r.size).toBeLessThanOrEqual(2);
    }
    expect(tall).toBeGreaterThan(0);
  });
});
