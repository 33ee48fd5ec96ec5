// The page's cell rules against the engine, in Chromium on the development server: ImageMagick
// pictures converted in every format with cell limits, at both qualities, and a guard on each
// render asked to take, strictly, the colour each cell and unit already has at one of its pixels.
// The engine's pictures keep their limits, so every take is accepted; of 20 copies of each
// conversion with 200 seeded pixels recoloured, the guard must catch some (most formats catch all:
// the counts are printed; a SuperCPU picture whose groups use three colours or fewer takes a
// stray colour in any cell as that cell's own background, so there fewer copies break the rule).
// On the FLI-with-sprites pictures the unit solver gives back the present colours when they cost
// nothing and legal colourings for random costs.
//
// The whole grid (the seeded 1024² plasma, rose: ×4 and grace_hopper.jpg, 90 conversions) runs
// with VARDELLO_CELL_GRID=full; by default the plasma at both qualities, and under the sanitizer
// (VARDELLO_SANITIZED) rose: ×4 at quality fast.

import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { isCatalogue } from '../../src/protocol/commands';
import { formatRows } from '../../src/testing/replies';
import { sendCommand } from '../harness/backend_commands';
import { convert, openEnginePicture } from '../harness/engine_picture';
import { openTestPage, startSession, type Session } from '../harness/session';

const run = promisify(execFile);
const session: Session = await startSession();

const grace = '/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg';
const full = process.env.VARDELLO_CELL_GRID === 'full';
const sanitized = process.env.VARDELLO_SANITIZED === '1';

type Variant = [format: string, fixed: number | null];
const variants: Variant[] = [
  ['koala', null],
  ['koala', 0],
  ['hires', null],
  ['afli', null],
  ['fli', null],
  ['koalascpu', null],
  ['koalascpu', 0],
  ['hireschars', null],
  ['mcchars', null],
  ['ecmchars', null],
  ['koalaspr', null],
  ['koalaspr', 0],
  ['hiresspr', null],
  ['hiresfli', null],
  ['koalafli', null],
];

interface Source {
  name: string;
  file: () => string;
}

// Recoloured copies of each conversion.
const copies = 20;
let work = '';
const sources: Source[] = [
  { name: 'plasma.jpg', file: () => join(work, 'plasma.jpg') },
  { name: 'rose4.png', file: () => join(work, 'rose4.png') },
  { name: 'grace_hopper.jpg', file: () => grace },
];
const caughtCounts: string[] = [];
const chosen = full ? sources : sanitized ? [sources[1]] : [sources[0]];
const qualities = sanitized ? ['fast'] : ['fast', 'best'];

beforeAll(async () => {
  work = await mkdtemp(join(tmpdir(), 'vardello-cells-'));
  await run('convert', ['-seed', '7', '-size', '1024x1024', 'plasma:', '-quality', '92', join(work, 'plasma.jpg')]);
  await run('convert', ['rose:', '-scale', '400%', join(work, 'rose4.png')]);
});

afterAll(async () => {
  if (caughtCounts.length) console.log(`recoloured copies caught:\n${caughtCounts.join('\n')}`);
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

interface Verdict {
  rule: string | null;
  checked: number;
  illegal: string[];
  caught: number;
  units?: number;
  unchanged?: number;
  solvedBad?: number;
  solved?: number;
}

// The guard's verdict on the render and on recoloured copies of it.
function check(page: Page, copies: number): Promise<Verdict> {
  return page.evaluate((copies) => {
    const t = (window as any).__testPage;
    const pic = t.documentStore.getState().pic;
    const rule = t.paint.cellRule(pic);
    if (!rule) return { rule: null, checked: 0, illegal: [], caught: 0 };
    const { w, h } = pic;
    // Strict takes of each cell's and unit's own colour: the descriptions of those refused.
    const refused = (base: Uint8Array, stopAtFirst: boolean) => {
      const guard = new t.paint.CellGuard({ ...pic, base, layer: new Uint8Array(w * h).fill(255) }, rule);
      const out: string[] = [];
      let checked = 0;
      const units = guard.fs ?? guard.hs;
      if (units) {
        const seen = new Set<number>();
        for (let i = 0; i < w * h; i++) {
          const u = units.unitOf(i);
          if (seen.has(u)) continue;
          seen.add(u);
          checked += 1;
          const x = i % w;
          const y = Math.floor(i / w);
          if (!guard.take(x, y, base[i], base[i], true)) {
            out.push(`unit ${u} at (${x}, ${y})`);
            if (stopAtFirst) break;
          }
        }
      } else {
        for (let r = 0; r < guard.ncy; r++)
          for (let c = 0; c < guard.ncx; c++) {
            const x = c * rule.cw;
            const y = r * rule.ch;
            checked += 1;
            if (!guard.take(x, y, base[y * w + x], base[y * w + x], true)) {
              out.push(`cell (${x}, ${y})`);
              if (stopAtFirst) return { checked, out };
            }
          }
      }
      return { checked, out };
    };
    const own = refused(pic.base, false);
    let caught = 0;
    for (let copy = 0; copy < copies; copy++) {
      let seed = 1000 + copy;
      const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8;
      const base = Uint8Array.from(pic.base);
      for (let k = 0; k < 200; k++) {
        const i = next() % base.length;
        base[i] = (base[i] + 1 + (next() % 15)) % 16;
      }
      if (refused(base, true).out.length > 0) caught += 1;
    }
    const verdict: Verdict = { rule: rule.what, checked: own.checked, illegal: own.out.slice(0, 10), caught };
    if (rule.fs) {
      // Every unit solved at no cost for its present colours gives them back; random costs give
      // colourings of badness 0.
      const guard = new t.paint.FliSpritesGuard(rule.fs, pic);
      const present: number[] = [];
      let unchanged = 0;
      for (let n = 0; n < 5200; n++) {
        if (!guard.unit(n)) continue;
        present.push(n);
        const solved: { pixels: number[]; colours: Uint8Array } = guard.solve(n, (p: number, c: number) => (guard.cur[p] === c ? 0 : 1));
        if (solved.pixels.every((p, i) => guard.cur[p] === solved.colours[i])) unchanged += 1;
      }
      let seed = 99;
      const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8) / 0x1000000;
      let solvedBad = 0;
      for (let k = 0; k < 999; k++) {
        const n = present[Math.floor(random() * present.length)];
        const costs = new Map<number, number[]>();
        for (const p of guard.unit(n).pixels) costs.set(p, Array.from({ length: 16 }, random));
        const colouring: { pixels: number[]; colours: Uint8Array } = guard.solve(n, (p: number, c: number) => costs.get(p)![c]);
        colouring.pixels.forEach((p, i) => guard.force(p, colouring.colours[i]));
        if (guard.badness(n) !== 0) solvedBad += 1;
      }
      Object.assign(verdict, { units: present.length, unchanged, solvedBad, solved: 999 });
    }
    return verdict;
  }, copies);
}

// The unit tests derive every rule from the catalogue of the replies' fixtures: it is init's.
describe('the catalogue', () => {
  it('of the unit tests is the one init sends, summaries aside', async () => {
    const init = await sendCommand(session.server.origin, 'init');
    if (!isCatalogue(init)) throw new Error('init sent no catalogue');
    const plain = (rows: typeof init.formats) => rows.map((row) => ({ ...row, summary: '' }));
    expect(plain(formatRows())).toEqual(plain(init.formats));
  });
});

for (const source of chosen) {
  describe.skipIf(source.file() === grace && !existsSync(grace))(source.name, () => {
    let page: Page;

    beforeAll(async () => {
      ({ page } = await openTestPage(session, {
        before: async (p) => {
          await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
        },
      }));
      await openEnginePicture(page, source.file(), source.name);
    }, 120_000);

    afterAll(async () => {
      await page?.close();
    });

    const grid = variants.flatMap(([format, fixed]) => qualities.map((q) => [format, fixed, q] as const));
    it.each(grid)('%s with fixed colour %s at quality %s keeps its cell rule', async (format, fixed, quality) => {
      await convert(page, format, fixed, quality);
      const verdict = await check(page, copies);
      caughtCounts.push(`${source.name} ${format}${fixed === null ? '' : ` fixed ${fixed}`} ${quality}: ${verdict.caught} of ${copies}`);
      expect(verdict.rule).not.toBeNull();
      expect(verdict.checked).toBeGreaterThan(0);
      expect(verdict.illegal).toEqual([]);
      expect(verdict.caught).toBeGreaterThan(0);
      if (format === 'hiresfli' || format === 'koalafli') {
        expect(verdict.units).toBe(format === 'hiresfli' ? 4863 : 2125);
        expect(verdict.unchanged).toBe(verdict.units);
        expect(verdict.solvedBad).toBe(0);
      }
    }, 300_000);
  });
}
