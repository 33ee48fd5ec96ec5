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
import { convert, openEnginePicture } from '../harness/engine_picture';
import { openTestPage, startSession, type Session } from '../harness/session';

const run = promisify(execFile);
const session: Session = await startSession();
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
          const stuck = (what: string) =>
            new Promise<never>((_, reject) =>
              setTimeout(() => reject(new Error(`${what} stuck: busy ${store.getState().busy}, message ${store.getState().message?.text}, sent ${JSON.stringify(sentNow()?.changes)}`)), 30_000),
            );
          await Promise.race([stroke.commit(whole ? 'Fill' : 'Pencil', whole), stuck(`commit ${k}`)]);
          if (t.paint.hasPending()) await t.paint.resolvePending(k % 2 ? 'keep' : 'recolor');
          const landed = sentNow();
          if (!landed) continue;
          await Promise.race([
            new Promise<void>((resolve) => {
              const wait = () => (store.getState().pic !== landed.pic && !store.getState().busy ? resolve() : setTimeout(wait, 10));
              wait();
            }),
            stuck(`render after ${k}`),
          ]);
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

describe('paint strokes on the real back end', () => {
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
    expect(paints[0].pixels).toEqual(result.changes);
    expect(paints[0].args).toMatchObject({ label: 'Pencil', size: [160, 200], refined: false });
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

describe('random lines in every format with cell rules', () => {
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

describe.skipIf(sanitized)('the sprite sheet’s roles on the real back end', () => {
  it('paint "Own" as each column’s own colour, pick roles by key, and say so in the tooltip', async () => {
    // A page of its own, on fresh connections to the server.
    await page.close();
    ({ page, calls } = await openTestPage(session, {
      before: async (p) => {
        await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
      },
    }));
    await openEnginePicture(page, join(work, 'plasma.jpg'), 'plasma.jpg');
    await convert(page, 'sprites', null, 'fast');
    await page.waitForFunction(() => {
      const t = (window as any).__testPage;
      return t.paint.sheetRolesStore.getState().report === t.documentStore.getState().pic.report;
    });
    const result = await page.evaluate(async () => {
      const t = (window as any).__testPage;
      const store = t.documentStore;
      const pic = store.getState().pic;
      const roles = t.paint.sheetRolesStore.getState();
      // A sprite column whose own colour isn't column 0's.
      const k = Math.max(1, roles.owns.findIndex((c: number) => c !== roles.owns[0]));
      const stroke = new t.paint.PaintStroke(pic);
      for (let x = 12 * k; x < 12 * k + 12; x++) stroke.set(x, 5, roles.colors[2]);
      const local = pic;
      await stroke.commit('Pencil');
      await new Promise<void>((resolve) => {
        const wait = () => (store.getState().pic !== local && !store.getState().busy ? resolve() : setTimeout(wait, 10));
        wait();
      });
      const next = store.getState().pic;
      const row = Array.from(next.shown.subarray(5 * next.w + 12 * k, 5 * next.w + 12 * k + 12));
      return { k, owns: roles.owns, colors: roles.colors, row, clash: next.clash.length };
    });
    console.log(`sprite sheet: owns ${JSON.stringify(result.owns)}, role colours ${JSON.stringify(result.colors)}, painted column ${result.k}`);
    expect(result.owns[result.k]).not.toBe(result.colors[2]);
    expect(result.row).toEqual(new Array(12).fill(result.owns[result.k]));
    expect(result.clash).toBe(0);
    // Random strokes in role colours leave no clash either.
    const landed = await randomStrokes(page, 'recolor', 5, strokesPerMode);
    for (const l of landed) expect([l.clash, l.differing]).toEqual([0, 0]);

    await page.evaluate(() => {
      (document.activeElement as HTMLElement | null)?.blur();
      (window as any).__testPage.installKeys(window);
    });
    await page.keyboard.press('3');
    await expect.poll(() => page.locator('.toast').textContent()).toContain('Primary: Own (each column its own)');
    await page.keyboard.press('Shift+2');
    await expect.poll(() => page.locator('.toast').textContent()).toContain('Secondary: $D025');
    const own = page.locator('.sheet-role[data-role="3"]');
    const names = await page.evaluate(() => (window as any).__testPage.documentStore.getState().init.color_names);
    const colour = (await page.evaluate(() => (window as any).__testPage.paint.roleColours()))[2];
    expect(await own.getAttribute('title')).toBe(
      `The sprite’s own color (10): each sprite column its own; painted, a pixel takes its column’s (this is column 0’s)\n${colour} ${names[colour]} · key 3 (Shift+3: secondary)\nClick: primary · right-click: secondary`,
    );
  }, 240_000);
});

describe('the sketch on the real back end', () => {
  it('lands as sketch_paint in the sketch colour, erasures as zeros, and comes back in the render', async () => {
    await convert(page, 'koala', null, 'fast');
    const result = await page.evaluate(async () => {
      const t = (window as any).__testPage;
      const store = t.documentStore;
      const bodies: { command: string; args: unknown; body: number[] }[] = [];
      const realApply = store.apply;
      store.apply = (command: string, args: unknown, body?: Uint8Array) => {
        bodies.push({ command, args, body: body ? Array.from(body) : [] });
        return realApply(command, args, body);
      };
      const waitRender = (before: unknown) =>
        new Promise<void>((resolve) => {
          const wait = () => (store.getState().pic !== before && !store.getState().busy ? resolve() : setTimeout(wait, 10));
          wait();
        });
      try {
        let pic = store.getState().pic;
        const draw = new t.paint.PaintStroke(pic, { sketch: true });
        for (let x = 20; x < 30; x++) draw.set(x, 50, 1);
        await draw.commit('Pencil');
        await waitRender(pic);
        pic = store.getState().pic;
        const erase = new t.paint.PaintStroke(pic, { sketch: true });
        erase.set(20, 50, 255);
        erase.set(100, 100, 255);
        const local = Array.from(pic.sketch);
        await erase.commit('Eraser');
        const expected = Uint8Array.from(local);
        expected.fill(0, (50 * pic.w + 20) * 4, (50 * pic.w + 21) * 4);
        await waitRender(pic);
        const next = store.getState().pic;
        const overlay = t.viewExtensions.sketch(next);
        const ctx = overlay.canvas.getContext('2d');
        const at = Array.from(ctx.getImageData(21, 50, 1, 1).data);
        return {
          bodies,
          same: next.has_sketch && next.sketch.every((v: number, i: number) => v === expected[i]),
          opacity: overlay.opacity,
          at,
        };
      } finally {
        store.apply = realApply;
      }
    });
    const sketches = result.bodies.filter((b) => b.command === 'sketch_paint');
    expect(sketches.map((b) => b.args)).toEqual([
      { label: 'Sketch: Pencil', size: [160, 200] },
      { label: 'Sketch: Eraser', size: [160, 200] },
    ]);
    expect(sketches[0].body).toHaveLength(80);
    expect(sketches[0].body.slice(0, 8)).toEqual([...u32(20 + 50 * 160), 0x40, 0xe0, 0xff, 255]);
    expect(sketches[1].body).toEqual([...u32(20 + 50 * 160), 0, 0, 0, 0, ...u32(100 + 100 * 160), 0, 0, 0, 0]);
    expect(result.same).toBe(true);
    expect(result.opacity).toBe(0.8);
    expect(result.at).toEqual([64, 224, 255, 255]);
  }, 120_000);
});

function u32(n: number): number[] {
  return [n & 255, (n >> 8) & 255, (n >> 16) & 255, (n >>> 24) & 255];
}
