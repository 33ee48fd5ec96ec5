import { describe, expect, it } from 'vitest';
import type { ModeKey, PictureReport, Settings } from '../protocol/commands';
import { formatRows, settingsFixture } from '../testing/replies';
import { bandModel, type BandModel } from './band_model';
import { CellGuard, type GuardPicture } from './cell_guard';
import { deriveCellRule, type CellRule } from './cell_rule';
import { FliSpritesGuard, HiresSpritesGuard } from './sprite_guards';

// A w × h picture of one colour, with the given pixels set, and no hand edits.
function plane(w: number, h: number, fill: number, set: [number, number, number][] = [], report: PictureReport = null): GuardPicture {
  const base = new Uint8Array(w * h).fill(fill);
  for (const [x, y, c] of set) base[y * w + x] = c;
  return { w, h, base, layer: new Uint8Array(w * h).fill(255), report };
}

function ruleFor(format: ModeKey, pic: GuardPicture, bg: number | null = 0, change: (s: Settings) => void = () => undefined): CellRule {
  const settings = settingsFixture((s) => {
    s.format = format;
    change(s);
  });
  const row = formatRows().find((r) => r.id === format)!;
  const rule = deriveCellRule(settings, row, { ...pic, px: [1, 1], bg });
  if (!rule) throw new Error(`no rule for ${format}`);
  return rule;
}

const guardFor = (format: ModeKey, pic: GuardPicture, bg: number | null = 0, change?: (s: Settings) => void) =>
  new CellGuard(pic, ruleFor(format, pic, bg, change));

// Takes a colour at a pixel as a stroke does, from the colour the guard's picture shows there.
function painter(pic: GuardPicture, guard: CellGuard) {
  const shown = Uint8Array.from(pic.base);
  return (x: number, y: number, c: number, strict = false) => {
    const ok = guard.take(x, y, shown[y * pic.w + x], c, strict);
    if (ok) shown[y * pic.w + x] = c;
    return ok;
  };
}

describe('the cell guard on plain cells', () => {
  it.each([
    ['koala', 18, 21],
    ['hires', 13, 17],
    ['afli', 17, 200],
    ['fli', 10, 199],
  ] as const)('finds a %s pixel\'s cell from its index as from its place, off the grid too (%d × %d)', (format, w, h) => {
    const guard = guardFor(format, plane(w, h, 0));
    const cells = Array.from({ length: w * h }, (_, p) => guard.cellOfPixel(p));
    expect(cells).toEqual(Array.from({ length: w * h }, (_, p) => guard.cellIndex(p % w, Math.floor(p / w))));
    expect(cells).toContain(-1);
  });

  it('refuses a koala cell of the background and 3 more a 4th colour, strict or not', () => {
    const pic = plane(8, 8, 0, [[0, 0, 1], [1, 0, 2], [2, 0, 3]]);
    const take = painter(pic, guardFor('koala', pic));
    expect(take(3, 0, 4)).toBe(false);
    expect(take(3, 0, 4, true)).toBe(false);
    expect(take(3, 0, 3)).toBe(true);
    expect(take(0, 1, 2, true)).toBe(true);
    // The other cell knows nothing of the first one's colours.
    expect([take(4, 0, 4), take(5, 0, 5), take(6, 0, 6), take(7, 0, 7)]).toEqual([true, true, true, false]);
  });

  it('lets a cell over its limit keep or lower its count only when not strict', () => {
    // Colours 1-5 beside the background: two over the koala limit.
    const over = () => plane(4, 8, 0, [[0, 0, 1], [1, 0, 2], [2, 0, 3], [3, 0, 4], [0, 1, 5]]);
    const cases: [string, number, number, number, boolean, boolean][] = [
      // [what, x, y, colour, not strict, strict]
      ['keeps the count', 0, 1, 6, true, false],
      ['lowers it, still over', 0, 1, 1, true, false],
      ['raises it', 1, 1, 6, false, false],
      ['paints a colour it holds', 1, 1, 2, true, false],
    ];
    for (const [what, x, y, c, loose, strict] of cases) {
      const a = over();
      expect(painter(a, guardFor('koala', a))(x, y, c), what).toBe(loose);
      const b = over();
      expect(painter(b, guardFor('koala', b))(x, y, c, true), `${what}, strict`).toBe(strict);
    }
  });

  it('accepts every pixel right of the last whole cell and below the grid', () => {
    const pic = plane(10, 20, 0, [[0, 0, 1], [1, 0, 2], [2, 0, 3]]);
    const guard = guardFor('koala', pic);
    expect([guard.ncx, guard.ncy]).toEqual([2, 2]);
    const take = painter(pic, guard);
    for (let c = 4; c < 16; c++) {
      expect(take(8, 0, c, true)).toBe(true);
      expect(take(9, 3, c, true)).toBe(true);
      expect(take(2, 16, c, true)).toBe(true);
      expect(take(0, 19, c, true)).toBe(true);
    }
    expect(guard.cellAt(8, 0)).toBeNull();
    expect(guard.cellAt(0, 16)).toBeNull();
    expect(guard.cellAt(7, 15)).toEqual([4, 8]);
  });

  it('counts hand edits over the converter’s colours, and follows forced changes', () => {
    const pic = plane(4, 8, 0, [[0, 0, 1], [1, 0, 2], [2, 0, 3]]);
    pic.layer[2] = 0;
    const guard = guardFor('koala', pic);
    expect(guard.take(3, 0, 0, 4, true)).toBe(true);
    guard.force(0, 1, 0, 5);
    expect(guard.take(1, 1, 0, 6)).toBe(false);
    guard.force(0, 1, 5, 0);
    expect(guard.take(1, 1, 0, 6)).toBe(false);
    expect(guard.take(1, 1, 0, 1)).toBe(true);
  });

  it('lets a sprite’s colour under the sprite be painted, counting nothing', () => {
    // A multicolour sprite (1, 2 and its own 7) over x 16-31; cell 2 holds the background and 3 more.
    const report: PictureReport = { sprites: [{ x: 16, y: 0, kind: 'mc', own: 7 }], dropped: [], shared: [1, 2] };
    const pic = plane(32, 8, 0, [[16, 0, 3], [17, 0, 4], [18, 0, 5], [0, 0, 3], [1, 0, 4], [2, 0, 5]], report);
    const guard = guardFor('koalaspr', pic);
    const take = painter(pic, guard);
    expect(take(19, 0, 6)).toBe(false);
    for (let x = 16; x < 24; x++) for (const c of [7, 1, 2]) expect(take(x, 1, c, true)).toBe(true);
    expect(guard.isSprites(19 + 32, 7)).toBe(true);
    expect(take(19, 0, 6)).toBe(false);
    // Outside the sprite its colours count.
    expect(take(3, 0, 7)).toBe(false);
    expect(guard.isSprites(3, 7)).toBe(false);
  });
});

describe('the cell guard’s groups', () => {
  it('takes the background and 3 more in an FLI cell only when one is its group’s shared colour', () => {
    // Rows 0 and 1 of the first group share only colour 1.
    const pic = plane(8, 16, 0, [[0, 0, 1], [1, 0, 2], [2, 0, 3], [0, 1, 1], [1, 1, 4], [2, 1, 5]]);
    const take = painter(pic, guardFor('fli', pic));
    expect(take(0, 2, 6)).toBe(true);
    expect(take(1, 2, 7)).toBe(true);
    expect(take(2, 2, 8)).toBe(false);
    expect(take(2, 2, 8, true)).toBe(false);
    expect(take(2, 2, 1)).toBe(true);
    expect(take(0, 2, 1, true)).toBe(true);
    // The next group and the next column share colours of their own.
    expect([take(0, 8, 6), take(1, 8, 7), take(2, 8, 8)]).toEqual([true, true, true]);
    expect([take(4, 2, 6), take(5, 2, 7), take(6, 2, 8)]).toEqual([true, true, true]);
  });

  it('makes AFLI’s rows 196-199 one 8 × 4 cell', () => {
    const pic = plane(8, 200, 0);
    const guard = guardFor('afli', pic);
    expect([guard.ncy, guard.rowOf(199), guard.cellH(196), guard.cellH(195)]).toEqual([197, 196, 4, 1]);
    expect(guard.cellAt(7, 199)).toEqual([0, 196]);
    const take = painter(pic, guard);
    expect(take(0, 196, 1)).toBe(true);
    expect(take(5, 199, 2)).toBe(false);
    expect(take(5, 199, 1)).toBe(true);
    expect([take(0, 194, 1), take(0, 195, 2)]).toEqual([true, true]);
  });

  describe('the SuperCPU badline', () => {
    // Two columns, one group: each badline cell holds 1, 2, 3 and its background, the cell below
    // 1, 2, 3 and 9, so 1, 2 and 3 are the shared colours and each badline's background is its
    // fourth colour.
    const scpu = (left: number, right: number, badlines?: number[]) => {
      const set: [number, number, number][] = [];
      [left, 1, 2, 3, right, 1, 2, 3].forEach((c, x) => set.push([x, 0, c]));
      [9, 1, 2, 3, 9, 1, 2, 3].forEach((c, x) => set.push([x, 1, c]));
      const pic = plane(8, 8, 0, set, { kind: 'koalascpu', ...(badlines ? { badlines } : {}) });
      return painter(pic, guardFor('koalascpu', pic, null));
    };

    it('refuses a change that leaves the row no common background', () => {
      expect(scpu(5, 5, [5])(4, 0, 6)).toBe(false);
      expect(scpu(5, 5, [5])(4, 0, 6, true)).toBe(false);
      expect(scpu(5, 5, [5])(4, 0, 5, true)).toBe(true);
      expect(scpu(5, 5)(0, 0, 6)).toBe(false);
    });

    it('lets a row without one change while the converter’s background stays possible', () => {
      // Left can use 5 only, right 6 only: no common background already.
      expect(scpu(5, 6, [5])(4, 0, 6, true)).toBe(false);
      expect(scpu(5, 6, [5])(4, 0, 7)).toBe(true);
      expect(scpu(5, 6, [5])(4, 0, 7, true)).toBe(false);
      // Taking 5 away from the column that could show it is refused; with no badline reported it isn't.
      expect(scpu(5, 6, [5])(0, 0, 4)).toBe(false);
      expect(scpu(5, 6)(0, 0, 4)).toBe(true);
      // Giving the right column 5 mends the row.
      expect(scpu(5, 6, [5])(4, 0, 5, true)).toBe(true);
    });

    it('keeps three shared colours per group and one background a cell', () => {
      const take = scpu(5, 5, [5]);
      expect(take(0, 3, 1)).toBe(true);
      expect(take(1, 3, 2)).toBe(true);
      expect(take(2, 3, 9)).toBe(false);
      expect(take(3, 3, 3)).toBe(true);
      expect(take(0, 1, 8)).toBe(true);
      expect(take(1, 1, 9)).toBe(false);
    });

    it('keeps two shared colours beside a fixed colour', () => {
      const pic = plane(4, 8, 0, [[0, 0, 5], [1, 0, 1], [2, 0, 2]], { kind: 'koalascpu', badlines: [5] });
      const take = painter(pic, guardFor('koalascpu', pic, null, (s) => (s.cells.reserve = 0)));
      expect(take(3, 0, 3)).toBe(false);
      expect(take(0, 1, 9)).toBe(true);
      expect(take(1, 1, 1)).toBe(true);
      expect(take(2, 1, 3)).toBe(false);
    });
  });
});

const flat = (hires: boolean, report: Partial<NonNullable<PictureReport>> = {}): BandModel =>
  bandModel({ w: hires ? 320 : 160, h: 200, report: { kind: hires ? 'hires' : 'koala', bands: [], owns: [], shared: [1, 2], bg: 0, ...report } })!;

describe('the FLI sprite guard', () => {
  it('numbers its units', () => {
    const hires = new FliSpritesGuard(flat(true), plane(320, 200, 0));
    const multi = new FliSpritesGuard(flat(false), plane(160, 200, 0));
    const at = (g: FliSpritesGuard, w: number, x: number, y: number) => g.unitOf(y * w + x);
    expect([at(hires, 320, 24, 196), at(hires, 320, 31, 199), at(hires, 320, 23, 5), at(hires, 320, 0, 0), at(hires, 320, 319, 195)]).toEqual([5123, 5123, 35, 0, 1200 + 97 * 40 + 39]);
    expect([at(multi, 160, 12, 0), at(multi, 160, 11, 199), at(multi, 160, 159, 199)]).toEqual([1203, 99 * 12 + 11, 1200 + 24 * 40 + 39]);
    expect(hires.unit(5123)!.pixels.length).toBe(32);
    expect(hires.unit(5123 + 40)).toBeNull();
    expect(hires.unit(1200 + 2)).toBeNull();
    const last = multi.unit(1200 + 24 * 40 + 3)!;
    expect(last.pairs.map((p) => p.length)).toEqual([2, 2, 4]);
  });

  it('refuses a colour outside sprite 0’s in the left strip', () => {
    const model = flat(true, { bands: [[0, 0]], owns: [7] });
    const guard = new FliSpritesGuard(model, plane(320, 200, 1));
    expect(guard.take(0, 5)).toBe(false);
    expect(guard.take(0, 5, true)).toBe(false);
    expect(guard.canShow(0, 5)).toBe(false);
    expect([guard.canShow(0, 7), guard.canShow(50 * 320, 7), guard.canShow(24, 5)]).toEqual([true, false, true]);
    // A 2 × 2 unit shows one colour: it changes whole.
    expect(guard.take(1, 7)).toBe(false);
    for (const p of [0, 1, 320]) guard.force(p, 7);
    expect(guard.take(321, 7, true)).toBe(true);
    expect(guard.badness(0)).toBe(0);
  });

  it('gives the column x 312-319 no sprite colours', () => {
    // Sprite column 6 has colour 7 on every line.
    const bands: [number, number][] = [0, 42, 84, 126, 168].map((y) => [6, y]);
    const model = flat(true, { bands, owns: bands.map(() => 7) });
    const guard = new FliSpritesGuard(model, plane(320, 200, 0));
    const unit = guard.unit(1200 + 10 * 40 + 39)!;
    expect(unit.blocks.map((b) => [b.pixels.length, b.sprites])).toEqual([[16, 0]]);
    expect(guard.take(20 * 320 + 312, 5)).toBe(true);
    expect(guard.take(20 * 320 + 316, 7)).toBe(false);
    expect(guard.take(20 * 320 + 304, 5)).toBe(true);
    expect(guard.take(20 * 320 + 308, 7)).toBe(true);
  });

  it('lets a multicolour 2 × 2 block all one sprite colour go free', () => {
    // Sprite column 1 (x 12-35) has colour 7 in the first 42 lines.
    const model = flat(false, { bands: [[1, 0]], owns: [7] });
    // Row pairs of the cell at x 12-15 use up their two colours each besides the shared 3.
    const set: [number, number, number][] = [];
    const colours = [[3, 4, 5], [3, 4, 6], [8, 9, 3], [3, 10, 11]];
    colours.forEach((cs, k) => cs.forEach((c, i) => set.push([12 + i, 2 * k, c])));
    const paint = (block: number) => {
      const guard = new FliSpritesGuard(model, plane(160, 200, 0, set));
      for (const [x, y] of [[14, 4], [15, 4], [14, 5], [15, 5]]) guard.force(y * 160 + x, block);
      return guard.badness(1203);
    };
    expect(paint(0)).toBe(0);
    expect(paint(7)).toBe(0);
    expect(paint(12)).toBe(1);
  });

  it('solves the sprite-0 strip: ties to the lower colour, none allowed gives 0', () => {
    const guard = new FliSpritesGuard(flat(true, { bands: [[0, 0]], owns: [7] }), plane(320, 200, 0));
    expect([...guard.solve(0, () => 1).colours]).toEqual([1, 1, 1, 1]);
    expect([...guard.solve(0, (_p, c) => (c === 7 ? 0 : 1)).colours]).toEqual([7, 7, 7, 7]);
    expect([...guard.solve(0, (p, c) => (c === 2 && p === 0 ? 0 : c === 7 ? 0.3 : 1)).colours]).toEqual([7, 7, 7, 7]);
    const none = new FliSpritesGuard(flat(true, { shared: [] }), plane(320, 200, 0));
    expect([...none.solve(0, () => 1).colours]).toEqual([0, 0, 0, 0]);
  });

  it('solves cells into colourings of badness 0, keeping legal colourings at no cost', () => {
    let seed = 11;
    const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) / 0x1000000;
    for (const hires of [true, false]) {
      const w = hires ? 320 : 160;
      const model = flat(hires, { bands: [[1, 0], [2, 30], [0, 0]], owns: [7, 8, 9] });
      const guard = new FliSpritesGuard(model, plane(w, 200, 0));
      const units = [0, 13, 1200 + 3, 1200 + 4, 1200 + 8 * 40 + 5, 1200 + 24 * 40 + 39, hires ? 5123 : 1200 + 24 * 40 + 3];
      for (const n of units) {
        for (let round = 0; round < 5; round++) {
          const costs = new Map<number, number[]>();
          for (const p of guard.unit(n)!.pixels) costs.set(p, Array.from({ length: 16 }, random));
          const solved = guard.solve(n, (p, c) => costs.get(p)![c]);
          solved.pixels.forEach((p, i) => guard.force(p, solved.colours[i]));
          expect(guard.badness(n), `unit ${n}`).toBe(0);
          const again = guard.solve(n, (p, c) => (guard.cur[p] === c ? 0 : 1));
          again.pixels.forEach((p, i) => expect(again.colours[i], `unit ${n}, pixel ${p}`).toBe(guard.cur[p]));
        }
      }
    }
  });
});

describe('the hires sprite guard', () => {
  const cover = (kind: 'mc' | 'hires') => {
    const pic = plane(16, 8, 0, [], { sprites: [{ x: 0, y: 0, kind, own: 7 }], dropped: [], shared: [1, 2] });
    return ruleFor('hiresspr', pic).ks!;
  };

  it('judges a pair under a multicolour sprite once', () => {
    const set: [number, number, number][] = [[0, 0, 4], [1, 0, 5], [4, 4, 3], [5, 5, 3]];
    const under = new HiresSpritesGuard(cover('mc'), plane(16, 8, 0, set));
    expect(under.badness(0)).toBe(1);
    const bare = new HiresSpritesGuard({ ...cover('mc'), cover: new Int16Array(16 * 8).fill(-1) }, plane(16, 8, 0, set));
    expect(bare.badness(0)).toBe(2);
  });

  it('lets a pair mix a bitmap colour with the sprite’s colours', () => {
    const guard = new HiresSpritesGuard(cover('mc'), plane(16, 8, 0, [[2, 2, 3]]));
    expect(guard.take(0, 7, true)).toBe(true);
    expect(guard.take(1, 3, true)).toBe(true);
    expect(guard.take(16 + 1, 4, true)).toBe(false);
    expect(guard.take(16 + 1, 3, true)).toBe(true);
    // A sprite colour beside the bitmap colour the other pair has with the sprite.
    expect(guard.take(16 + 0, 2, true)).toBe(true);
    // Two pairs that need different bitmap colours beside the sprite's.
    expect(guard.take(32 + 0, 1, true)).toBe(false);
  });

  it('lets a hires sprite add its own colour to any pixel', () => {
    const guard = new HiresSpritesGuard(cover('hires'), plane(16, 8, 0, [[2, 2, 3]]));
    for (let x = 0; x < 8; x++) expect(guard.take(x, 7, true)).toBe(true);
    expect(guard.take(8, 7, true)).toBe(true);
    expect(guard.take(9, 5, true)).toBe(true);
    expect(guard.take(17, 5, true)).toBe(false);
    expect(guard.take(1, 1, true)).toBe(false);
  });

  it('is the guard of a hiresspr rule', () => {
    const pic = plane(16, 8, 0, [], { sprites: [{ x: 0, y: 0, kind: 'hires', own: 7 }], dropped: [], shared: [1, 2] });
    const guard = new CellGuard(pic, ruleFor('hiresspr', pic));
    expect(guard.hs).not.toBeNull();
    expect(guard.take(0, 0, 0, 7, true)).toBe(true);
    expect(guard.take(9, 0, 0, 5, true)).toBe(true);
    expect(guard.take(10, 0, 0, 6, true)).toBe(false);
  });
});
