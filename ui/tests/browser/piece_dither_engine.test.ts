// The page's own dither of a piece against the back end's `dither_piece`, in Chromium on the
// development server: nearest and the ordered maps on a square and a 2:1 grid give the same piece
// pixels (decisions the page finds within 1e-4 of a tie aside, counted), the eight diffusion
// kernels on square, 2:1 and tall pixels exactly the same; and a cell-aware request
// on a koala picture: its region, arguments and body, the answer keeping the cells' limit, and
// when that answer is taken.

import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { convert, openEnginePicture } from '../harness/engine_picture';
import { openTestPage, startSession, type Session } from '../harness/session';

const run = promisify(execFile);
// Under the sanitizer the comparison takes the random piece at amount 1 and spread 0.15 only.
const sanitized = process.env.VARDELLO_SANITIZED === '1';
const session: Session = await startSession();

let work = '';
let page: Page;
// rose: as 70 × 46 RGB.
let rose: number[] = [];

beforeAll(async () => {
  work = await mkdtemp(join(tmpdir(), 'vardello-piece-'));
  const { stdout } = await run('convert', ['rose:', '-depth', '8', 'rgb:-'], { encoding: 'buffer', maxBuffer: 1 << 24 });
  rose = Array.from(stdout);
  await run('convert', ['rose:', '-scale', '400%', join(work, 'rose4.png')]);
  ({ page } = await openTestPage(session, {
    before: async (p) => {
      await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
    },
  }));
}, 120_000);

afterAll(async () => {
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

interface Comparison {
  label: string;
  pixels: number;
  differing: string[];
  ties: number;
}

describe('the local dither against dither_piece', () => {
  it('gives the same piece pixels for nearest, the ordered maps and error diffusion', async () => {
    const results: Comparison[] = await page.evaluate(async ([rose, small]) => {
      const t = (window as any).__testPage.pieces;
      const pal: number[][] = [
        '000000', 'FFFFFF', '813338', '75CEC8', '8E3C97', '56AC4D', '2E2C9B', 'EDF171',
        '8E5029', '553800', 'C46C71', '4A4A4A', '7B7B7B', 'A9FF9F', '706DEB', 'B2B2B2',
      ].map((h) => [0, 2, 4].map((k) => parseInt(h.slice(k, k + 2), 16)));
      let seed = 12345;
      const next = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 24;
      const random = Float32Array.from({ length: 64 * 32 * 3 }, next);
      const pieces = [
        { name: 'random 64 × 32', w: 64, h: 32, rgb: random },
        { name: 'rose:', w: 70, h: 46, rgb: Float32Array.from(rose) },
      ].slice(0, small ? 1 : 2);
      const kernels = ['floyd', 'atkinson', 'sierra', 'sierra2', 'sierralite', 'jjn', 'stucki', 'burkes'];
      const methods = ['nearest', 'bayer2', 'bayer4', 'bayer8', 'blue', 'checker', 'cluster8', 'noise', ...kernels];
      const out: Comparison[] = [];
      for (const piece of pieces)
        for (const px of [
          [1, 1],
          [2, 1],
          [1, 2],
        ])
          for (const method of methods)
            for (const amount of small ? [1] : [1, 0.5])
              for (const spread of small ? [0.15] : [0.15, 0]) {
                const diffusion = kernels.includes(method);
                // Diffusion doesn't read the spread; tall pixels only change it.
                if ((method === 'nearest' || diffusion) && spread !== 0.15) continue;
                if (method === 'nearest' && amount !== 1) continue;
                if (!diffusion && px[1] > px[0]) continue;
                const input = { rgb: piece.rgb, w: piece.w, h: piece.h, method, amount, spread, pal, allowed: new Array(16).fill(true), px, x0: 3, y0: 5 };
                const local: Uint8Array = t.pieceDither(input);
                const remote: Uint8Array | null = await t.ditherPieceRemote(input, null, { rule: null });
                const label = `${piece.name} px ${px.join(':')} ${method} amount ${amount} spread ${spread}`;
                if (remote === null) {
                  out.push({ label, pixels: 0, differing: ['no answer'], ties: 0 });
                  continue;
                }
                const differing: string[] = [];
                let ties = 0;
                for (let i = 0; i < local.length; i++) {
                  if (local[i] === remote[i]) continue;
                  const x = i % piece.w;
                  const y = Math.floor(i / piece.w);
                  if (!diffusion && t.nearTie(input, x, y, 1e-4)) ties++;
                  else differing.push(`(${x}, ${y}) ${local[i]} ${remote[i]}`);
                }
                out.push({ label, pixels: local.length, differing: differing.slice(0, 5), ties });
              }
      return out;
    }, [rose, sanitized] as const);
    let pixels = 0;
    let ties = 0;
    for (const r of results) {
      expect(r.differing, r.label).toEqual([]);
      pixels += r.pixels;
      ties += r.ties;
    }
    console.log(`${results.length} comparisons, ${pixels} pixels, ${ties} left out as ties (${((100 * ties) / pixels).toFixed(3)} %)`);
    expect(ties / pixels).toBeLessThan(0.005);
  }, 240_000);
});

describe('a cell-aware piece on a koala picture', () => {
  beforeAll(async () => {
    await openEnginePicture(page, join(work, 'rose4.png'), 'rose4.png');
    await convert(page, 'koala', null, 'fast');
  }, 240_000);

  it('asks for whole cells with the picture around the piece and keeps the limit in every cell', async () => {
    const r = await page.evaluate(async () => {
      const tp = (window as any).__testPage;
      const t = tp.pieces;
      const pic = tp.documentStore.getState().pic;
      const rgba = new Uint8Array(20 * 12 * 4);
      for (let i = 0; i < 240; i++) rgba.set([(i * 53) % 256, (i * 91) % 256, (i * 17) % 256, 255], i * 4);
      const input = t.pieceFromRgba(rgba, 20, 12, { method: 'floyd', x0: 5, y0: 9 });
      const rule = t.cellAwareRule(pic, input);
      const sent: { args: any; body: number; roles: number[] }[] = [];
      const { callBackend } = tp;
      const call = async (command: string, args: any, body: Uint8Array) => {
        const n = args.w * args.h;
        const roles = [0, 0, 0];
        for (const b of body.subarray(n * 12, n * 13)) roles[b]++;
        sent.push({ args, body: body.length, roles });
        return callBackend(command, args, body);
      };
      const before = (window as any).__ditherCore.n;
      const pix: Uint8Array | null = await t.ditherPieceRemote(input, pic, { call, rule });
      const counted = (window as any).__ditherCore.n - before;
      const ordered = t.pieceRequest({ ...input, method: 'bayer4' }, pic, rule);
      // Colours of the piece in each of the region's cells, the background left out.
      const perCell: number[] = [];
      for (let cy = 0; cy < 2; cy++)
        for (let cx = 0; cx < 6; cx++) {
          const set = new Set<number>();
          for (let y = 0; y < 12; y++)
            for (let x = 0; x < 20; x++) {
              const px = x + 5;
              const py = y + 9;
              if (Math.floor((px - 4) / 4) !== cx || Math.floor((py - 8) / 8) !== cy) continue;
              const c = pix![y * 20 + x];
              if (c !== pic.bg) set.add(c);
            }
          perCell.push(set.size);
        }
      // The answer is taken only for the unchanged, unmoved piece.
      const taken: boolean[] = [];
      for (const now of [
        { key: 1, x0: 5, y0: 9 },
        { key: 1, x0: 6, y0: 9 },
        { key: 2, x0: 5, y0: 9 },
      ]) {
        const latest = new t.LatestRequest(() => Promise.resolve(pix));
        let applied = false;
        t.askBackend(latest, input, pic, { key: 1, x0: 5, y0: 9 }, () => now, () => (applied = true), rule);
        await new Promise((resolve) => setTimeout(resolve, 120));
        taken.push(applied);
      }
      // The round trip of a cell-aware 64 × 32 piece, after its 40 ms delay (a figure, printed).
      const big = new Uint8Array(64 * 32 * 4).map((_, i) => (i % 4 === 3 ? 255 : (i * 29) % 256));
      const bigInput = t.pieceFromRgba(big, 64, 32, { method: 'floyd', x0: 8, y0: 16 });
      const trips: number[] = [];
      for (let k = 0; k < 5; k++) {
        await new Promise<void>((resolve) => new t.LatestRequest().request(bigInput, pic, () => resolve(), 40));
        trips.push((window as any).__ditherCore.last, (window as any).__ditherCore.backend);
      }
      return {
        trips,
        rule: rule && { cw: rule.cw, ch: rule.ch, limit: rule.limit, free: rule.free },
        bg: pic.bg,
        sent,
        ordered: ordered.body.length,
        pieceDone: pix !== null && pix.every((c: number) => c < 16),
        perCell,
        counted,
        taken,
      };
    });
    expect(r.rule).not.toBeNull();
    expect(r.sent).toHaveLength(1);
    const { args, body, roles } = r.sent[0];
    expect([args.w, args.h, args.px, args.method]).toEqual([24, 16, [2, 1], 'floyd']);
    expect(args.cells).toEqual({ cw: 4, ch: 8, n: 3, free: 1 << (r.bg ?? 0) });
    expect(body).toBe(4992);
    expect(r.ordered).toBe(6528);
    expect(roles.slice(1)).toEqual([240, 144]);
    expect(r.pieceDone).toBe(true);
    expect(r.perCell).toHaveLength(12);
    for (const n of r.perCell) expect(n).toBeLessThanOrEqual(3);
    expect(r.counted).toBe(1);
    const pairs = r.trips.flatMap((ms, i) => (i % 2 === 0 ? [`${ms.toFixed(1)} (back end ${r.trips[i + 1].toFixed(1)})`] : []));
    console.log(`a cell-aware 64 × 32 request's round trip after its delay, ms: ${pairs.join(', ')}`);
    expect(r.taken).toEqual([true, false, false]);
  }, 120_000);
});
