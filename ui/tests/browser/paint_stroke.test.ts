// Paint strokes, sketch strokes and the sprite sheet's roles against the real back end, in
// Chromium on the development server: a stroke lands as one `paint` whose records are the local
// changes, and the next render agrees with the local picture; seeded random lines in "recolor"
// then "keep" leave no clash in any format the page keeps the cells of (in the character formats
// only the charset's overflow); the sprite sheet paints through the back end's role tables; a
// sketch line lands as `sketch_paint` and comes back in the render.
//
// The picture is the seeded 1024² plasma; under the sanitizer (VARDELLO_SANITIZED) rose: ×4 and
// fewer strokes.

import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { LoggedCall } from '../harness/calls';
import { missingCommands } from '../harness/backend_commands';
import { convert, openEnginePicture } from '../harness/engine_picture';
import { openTestPage, startSession, type Session } from '../harness/session';

const run = promisify(execFile);
const session: Session = await startSession();
const needed = ['init', 'state', 'render', 'set_settings', 'open_file_bytes', 'paint', 'sketch_paint', 'sheet_roles'];
const missing = await missingCommands(session.server.origin, needed);
const skipped = missing.length ? ` (skipped: the back end doesn't answer ${missing.join(', ')} yet)` : '';
const sanitized = process.env.VARDELLO_SANITIZED === '1';
const strokesPerMode = sanitized ? 4 : 15;

let work = '';
let page: Page;
let calls: LoggedCall[];

beforeAll(async () => {
  work = await mkdtemp(join(tmpdir(), 'vardello-paint-'));
  const file = join(work, sanitized ? 'rose4.png' : 'plasma.jpg');
  if (sanitized) await run('convert', ['rose:', '-scale', '400%', file]);
  else await run('convert', ['-seed', '7', '-size', '1024x1024', 'plasma:', '-quality', '92', file]);
  if (missing.length > 0) return;
  ({ page, calls } = await openTestPage(session, {
    before: async (p) => {
      await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
    },
  }));
  await openEnginePicture(page, file, sanitized ? 'rose4.png' : 'plasma.jpg');
}, 120_000);

afterAll(async () => {
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

interface Landed {
  changes: number;
  differing: number;
  clash: number;
  overflow: number | null;
  label: string | null;
}

// Draws seeded random strokes in the mode: lines, and every third a filled rectangle committed as a
// whole (a question it asks answered "keep" or "recolor" in turn). After each commit waits for the
// next render and compares it with the local picture as it was sent.
function randomStrokes(page: Page, mode: string, seed: number, strokes: number): Promise<Landed[]> {
  return page.evaluate(
    async ([mode, seed, strokes]) => {
      const t = (window as any).__testPage;
      const store = t.documentStore;
      t.toolStore.setOptions({ cellMode: mode });
      let s = seed;
      const random = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) >>> 8) / 0x1000000;
      const realPaint = store.paint;
      const box: { sent: { pic: unknown; shown: Uint8Array; changes: number } | null } = { sent: null };
      const sentNow = () => box.sent;
      store.paint = (changes: Map<number, number>, ...rest: unknown[]) => {
        const pic = store.getState().pic;
        box.sent = { pic, shown: Uint8Array.from(pic.shown), changes: changes.size };
        return realPaint(changes, ...rest);
      };
      const out: Landed[] = [];
      try {
        for (let k = 0; k < strokes; k++) {
          const pic = store.getState().pic;
          const stroke = new t.paint.PaintStroke(pic);
          const colour = Math.floor(random() * 16);
          const x0 = Math.floor(random() * pic.w);
          const y0 = Math.floor(random() * pic.h);
          const dx = Math.floor(random() * 49) - 24;
          const dy = Math.floor(random() * 49) - 24;
          const whole = k % 3 === 2;
          if (whole) {
            for (let y = Math.min(y0, y0 + dy); y <= Math.max(y0, y0 + dy); y++)
              for (let x = Math.min(x0, x0 + dx); x <= Math.max(x0, x0 + dx); x++) stroke.set(x, y, colour);
          } else {
            const n = Math.max(Math.abs(dx), Math.abs(dy), 1);
            for (let i = 0; i <= n; i++) stroke.set(Math.round(x0 + (dx * i) / n), Math.round(y0 + (dy * i) / n), colour);
          }
          box.sent = null;
          await stroke.commit(whole ? 'Fill' : 'Pencil', whole);
          if (t.paint.hasPending()) await t.paint.resolvePending(k % 2 ? 'keep' : 'recolor');
          const landed = sentNow();
          if (!landed) continue;
          await new Promise<void>((resolve) => {
            const wait = () => (store.getState().pic !== landed.pic && !store.getState().busy ? resolve() : setTimeout(wait, 10));
            wait();
          });
          const next = store.getState().pic;
          let differing = 0;
          for (let i = 0; i < landed.shown.length; i++) if (landed.shown[i] !== next.shown[i]) differing += 1;
          const history = store.getState().doc.history;
          out.push({
            changes: landed.changes,
            differing,
            clash: next.clash.length,
            overflow: typeof next.report?.overflow === 'number' ? next.report.overflow : null,
            label: history.filter((h: { done: boolean }) => h.done).at(-1)?.label ?? null,
          });
        }
      } finally {
        store.paint = realPaint;
      }
      return out;
    },
    [mode, seed, strokes] as const,
  );
}

const formats = ['koala', 'hires', 'afli', 'fli', 'koalascpu', 'hiresfli', 'koalafli', 'koalaspr', 'hiresspr'];
const charFormats = ['hireschars', 'mcchars', 'ecmchars'];

describe.skipIf(missing.length > 0)(`paint strokes on the real back end${skipped}`, () => {
  it('land as one paint of the local changes, with their History label and the same layer back', async () => {
    await convert(page, 'koala', null, 'fast');
    const before = calls.length;
    const result = await page.evaluate(async () => {
      const t = (window as any).__testPage;
      const store = t.documentStore;
      t.toolStore.setOptions({ cellMode: 'allow' });
      const stroke = new t.paint.PaintStroke(store.getState().pic);
      for (let x = 10; x < 40; x++) stroke.set(x, 20, 5);
      stroke.set(10, 21, 255);
      const changes = [...stroke.changes];
      const committing = stroke.commit('Pencil');
      const local = store.getState().pic;
      const layer = Uint8Array.from(local.layer);
      await committing;
      await new Promise<void>((resolve) => {
        const wait = () => (store.getState().pic !== local && !store.getState().busy ? resolve() : setTimeout(wait, 10));
        wait();
      });
      const next = store.getState().pic;
      const label = store.getState().doc.history.filter((h: { done: boolean }) => h.done).at(-1)?.label;
      return { changes, label, sameLayer: next.layer.every((v: number, i: number) => v === layer[i]) };
    });
    const paints = calls.slice(before).filter((c) => c.command === 'paint');
    expect(paints).toHaveLength(1);
    expect(paints[0].bodyLength).toBe(5 * result.changes.length);
    expect(paints[0].args).toEqual({ label: 'Pencil', size: [160, 200], refined: false });
    expect(result.label).toBe('Pencil');
    expect(result.sameLayer).toBe(true);
  }, 120_000);

  it('sends nothing for a stroke committed after an open_file reply, and says so', async () => {
    const before = calls.length;
    const text = await page.evaluate(async () => {
      const t = (window as any).__testPage;
      const store = t.documentStore;
      const stroke = new t.paint.PaintStroke(store.getState().pic);
      stroke.set(1, 1, 3);
      const bytes = await (await fetch('data:image/png;base64,' + 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==')).arrayBuffer();
      await store.apply('open_file_bytes', { name: 'dot.png', keep: false }, new Uint8Array(bytes));
      await stroke.commit('Pencil');
      return store.getState().message?.text;
    });
    expect(calls.slice(before).filter((c) => c.command === 'paint')).toHaveLength(0);
    expect(text).toBe("The picture changed before this stroke landed, so it wasn't painted. Draw it again.");
  }, 120_000);
});

describe.skipIf(missing.length > 0)(`random lines in every format with cell rules${skipped}`, () => {
  beforeAll(async () => {
    // The plasma again (the stale test opened a dot).
    await openEnginePicture(page, join(work, sanitized ? 'rose4.png' : 'plasma.jpg'), 'plasma.jpg');
  }, 120_000);

  it.each([...formats, ...charFormats])('%s: no clash, and the render shows what the page showed', async (format) => {
    await convert(page, format, null, 'fast');
    // The last format's hand edits go, so every clash is this format's strokes'.
    await page.evaluate(async () => {
      const store = (window as any).__testPage.documentStore;
      const before = store.getState().pic;
      if (!(await store.apply('clear_edits'))) throw new Error('edits not cleared');
      await new Promise<void>((resolve) => {
        const wait = () => (store.getState().pic !== before && !store.getState().busy ? resolve() : setTimeout(wait, 10));
        wait();
      });
    });
    const before = await page.evaluate(() => (window as any).__testPage.documentStore.getState().pic.clash.length);
    expect(before).toBe(charFormats.includes(format) ? before : 0);
    const landed = [...(await randomStrokes(page, 'recolor', 11, strokesPerMode)), ...(await randomStrokes(page, 'keep', 23, strokesPerMode))];
    const edits = landed.reduce((n, l) => n + l.changes, 0);
    console.log(`${format}: ${landed.length} commits, ${edits} pixels sent, ${landed.map((l) => l.label).join(', ')}`);
    expect(edits).toBeGreaterThan(0);
    for (const l of landed) {
      expect(l.differing).toBe(0);
      if (charFormats.includes(format)) expect(l.clash, JSON.stringify(landed.map((x) => [x.label, x.clash, x.overflow]))).toBe(l.overflow ?? 0);
      else expect(l.clash).toBe(0);
    }
  }, 240_000);
});
