// The checks in the application root on the real back end, in Chromium: "Clean up strays" on a
// white hires picture with black pixels painted far apart asks first for 11 and not for 10, and
// lands as one `paint` with one record a stray; fix by click mends one stray alone while a click
// beside it paints with the Pencil; with a selection every record lies in it, also in koala in
// cell mode "recolor" where the fix needs its cell recoloured; "9 levels" shows its greys; the
// trace lays the source over the painting, and "under" keeps the hand edits on top.

import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { paintRecords } from '../harness/calls';
import { checkPixels, deviceMetrics, readShown } from '../harness/picture_pixels';
import { openTestPage, startSession, type Session } from '../harness/session';

const session: Session = await startSession();

interface Paint {
  label: string;
  records: [number, number][];
}

let page: Page;
const paints: Paint[] = [];
let problems: string[] = [];

function onRequest(request: Request): void {
  if (request.method() !== 'POST' || new URL(request.url()).pathname !== '/call' || request.headers()['x-cmd'] !== 'paint') return;
  const args = JSON.parse(decodeURIComponent(request.headers()['x-args'] ?? '%7B%7D')) as { label?: string };
  paints.push({ label: args.label ?? '', records: paintRecords(request.postDataBuffer(), args) });
}

beforeAll(async () => {
  ({ page, problems } = await openTestPage(session, {
    query: '&root=1',
    before: async (p) => {
      await deviceMetrics(p, 1200, 900, 1);
      await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
    },
  }));
  page.on('request', onRequest);
  await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null, null, { timeout: 60_000 });
}, 120_000);

afterAll(async () => {
  await page?.close();
  expect(await session.close()).toBe(0);
});

// Waits until nothing is under way and the picture drawn is the store's.
async function settled(): Promise<void> {
  await page.waitForFunction(() => {
    const t = (window as any).__testPage;
    const s = t.documentStore.getState();
    return !s.busy && t.view.current?.drawn === s.pic && t.documentStore.queuedSettings.length === 0;
  });
}

// A new picture in the format, painted all over with one colour in mode "allow", then the given
// pixels (index, colour) over it, as two strokes; the paint log starts empty after them.
async function paintedPicture(format: string, fill: number, pixels: [number, number][]): Promise<void> {
  await page.evaluate(
    async ([format, fill, pixels]) => {
      const t = (window as any).__testPage;
      const store = t.documentStore;
      t.toolStore.setSel({ mask: null, float: null });
      const before = store.getState().pic;
      if (!(await store.newPicture(format))) throw new Error(store.getState().message?.text ?? 'no new picture');
      await new Promise<void>((resolve) => {
        const wait = () => (store.getState().pic !== before && !store.getState().busy ? resolve() : setTimeout(wait, 10));
        wait();
      });
      const paint = async (set: (s: any) => void) => {
        const stroke = new t.paint.PaintStroke(store.getState().pic, { mode: 'allow' });
        set(stroke);
        await stroke.commit('Pencil');
      };
      await paint((s) => {
        for (let y = 0; y < s.h; y++) for (let x = 0; x < s.w; x++) s.set(x, y, fill);
      });
      await paint((s) => {
        for (const [p, c] of pixels) s.set(p % s.w, Math.floor(p / s.w), c);
      });
    },
    [format, fill, pixels] as const,
  );
  await settled();
  paints.length = 0;
}

function views(set: Record<string, unknown>): Promise<void> {
  return page.evaluate((s) => (window as any).__vardelloViews.set(s), set);
}

const toastText = () => page.evaluate(() => document.querySelector('.toast .toast-text')?.textContent ?? null);

// 11 black pixels on a 320 × 200 white hires picture, 40 pixels apart.
const eleven: number[] = Array.from({ length: 11 }, (_, i) => (20 + 15 * (i % 3) * 3) * 320 + 20 + 25 * i);

describe('the checks on the real back end', () => {
  it('cleans up 11 strays after asking, as one paint of 11 records with its toast', async () => {
    await paintedPicture('hires', 1, eleven.map((p) => [p, 0]));
    await views({ strays: true, specks: false, clickFix: false, folded: false, jaggies: false, luma: 'off' });
    const card = page.locator('.checks-card');
    await expect.poll(() => card.locator('[data-count="strays"]').textContent()).toContain('11 strays');
    await card.getByRole('button', { name: 'Clean up', exact: true }).click();
    const box = page.locator('.modal[aria-label="Clean up strays"]');
    await box.waitFor();
    expect(await box.locator('p').textContent()).toMatch(/^This changes 11 stray pixels all over the picture/);
    await box.getByRole('button', { name: 'Clean up 11' }).click();
    await expect.poll(() => paints.length).toBe(1);
    expect(paints[0].label).toBe('Clean up strays');
    expect(paints[0].records.map(([p]) => p).sort((a, b) => a - b)).toEqual([...eleven].sort((a, b) => a - b));
    expect(paints[0].records.every(([, c]) => c === 1)).toBe(true);
    await expect.poll(toastText).toBe('Cleaned up 11 stray pixels.');
    expect(await page.locator('.toast').getByRole('button', { name: 'Show' }).count()).toBe(1);
    await settled();
    expect(await card.locator('[data-count="strays"]').textContent()).toContain('0 strays');
  });

  it('cleans up 10 without asking', async () => {
    await paintedPicture('hires', 1, eleven.slice(0, 10).map((p) => [p, 0]));
    await page.locator('.checks-card').getByRole('button', { name: 'Clean up', exact: true }).click();
    await expect.poll(() => paints.length).toBe(1);
    expect(await page.locator('.modal').count()).toBe(0);
    expect(paints[0].records).toHaveLength(10);
    await expect.poll(toastText).toBe('Cleaned up 10 stray pixels.');
  });

  it('fixes one stray by a click on it, and paints with the Pencil beside it', async () => {
    await paintedPicture('hires', 1, eleven.map((p) => [p, 0]));
    await views({ strays: true, clickFix: true });
    await page.evaluate(() => {
      const t = (window as any).__testPage;
      t.documentStore.set({ fit: false, zoom: 3, pan: [0, 0] });
      t.toolStore.store.setState({ tool: 'pencil' });
      t.documentStore.set({ primary: 0 });
    });
    await settled();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const at = (p: number, dx: number) =>
      page.evaluate(
        ([p, dx]) => {
          const t = (window as any).__testPage;
          const g = t.view.current.geometry.g;
          const r = document.querySelector('.picture-canvas')!.getBoundingClientRect();
          return [r.left + g.ox + ((p % 320) + 0.5 + dx) * g.sw, r.top + g.oy + (Math.floor(p / 320) + 0.5) * g.sh];
        },
        [p, dx] as const,
      );
    await page.evaluate(() => (window as any).__testPage.showToast('before'));
    await page.evaluate(() => document.querySelector<HTMLButtonElement>('.toast .toast-close')?.click());
    const [x, y] = await at(eleven[4], 0);
    await page.mouse.click(x, y);
    await expect.poll(() => paints.length).toBe(1);
    expect(paints[0]).toEqual({ label: 'Clean up a stray', records: [[eleven[4], 1]] });
    expect(await toastText()).toBeNull();
    await settled();
    const [bx, by] = await at(eleven[6], 3);
    await page.mouse.click(bx, by);
    await expect.poll(() => paints.length).toBe(2);
    expect(paints[1].label).toBe('Pencil');
    expect(paints[1].records).toContainEqual([eleven[6] + 3, 0]);
    await views({ clickFix: false });
  });

  it('cleans up only inside the selection, also in koala recolouring a cell', async () => {
    // Hires: the selection holds 3 of the 11.
    await paintedPicture('hires', 1, eleven.map((p) => [p, 0]));
    const inside = await page.evaluate((strays) => {
      const t = (window as any).__testPage;
      const mask = new Uint8Array(320 * 200);
      for (let y = 0; y < 200; y++) for (let x = 0; x < 80; x++) mask[y * 320 + x] = 1;
      t.toolStore.setSel({ mask, float: null });
      return strays.filter((p: number) => mask[p] === 1);
    }, eleven);
    expect(inside).toHaveLength(3);
    await page.locator('.checks-card').getByRole('button', { name: 'Clean up selection' }).click();
    await expect.poll(() => paints.length).toBe(1);
    expect(paints[0].records.map(([p]) => p).sort((a, b) => a - b)).toEqual(inside);
    await expect.poll(toastText).toBe('Cleaned up 3 stray pixels in the selection.');

    // Koala, 160 × 200: the cell at (4, 8) is red with a green and a blue 2 × 2 block; a blue
    // stray in its corner has white neighbours outside the cell, so its fix brings a fourth colour.
    const w = 160;
    const pixels: [number, number][] = [];
    for (let y = 8; y < 16; y++) for (let x = 4; x < 8; x++) pixels.push([y * w + x, 2]);
    for (const [x, y, c] of [
      [6, 12, 5], [7, 12, 5], [6, 13, 5], [7, 13, 5],
      [6, 14, 6], [7, 14, 6], [6, 15, 6], [7, 15, 6],
      [4, 8, 6],
    ]) pixels.push([y * w + x, c]);
    await paintedPicture('koala', 1, pixels);
    const mask = await page.evaluate((w) => {
      const t = (window as any).__testPage;
      t.toolStore.setOptions({ cellMode: 'recolor' });
      const mask = new Uint8Array(w * 200);
      for (let y = 7; y < 14; y++) for (let x = 3; x < 8; x++) mask[y * w + x] = 1;
      t.toolStore.setSel({ mask, float: null });
      return Array.from(mask);
    }, w);
    await page.locator('.checks-card').getByRole('button', { name: 'Clean up selection' }).click();
    await expect.poll(() => paints.length).toBe(1);
    expect(paints[0].records.filter(([p]) => mask[p] !== 1)).toEqual([]);
    expect(paints[0].records).toContainEqual([8 * w + 4, 1]);
    // The cell's green went to make room for the white.
    expect(paints[0].records.some(([p]) => p === 12 * w + 6)).toBe(true);
    await settled();
    const after = await page.evaluate(() => {
      const pic = (window as any).__testPage.documentStore.getState().pic;
      return { fixed: pic.shown[8 * 160 + 4], blue: pic.shown[14 * 160 + 6], clash: pic.clash.length };
    });
    expect(after).toEqual({ fixed: 1, blue: 6, clash: 0 });
    await page.evaluate(() => (window as any).__testPage.toolStore.setSel({ mask: null, float: null }));
  });

  it('lays the source over the painting, and under it keeps the hand edits on top', async () => {
    const { stdout } = await promisify(execFile)('convert', ['rose:', '-scale', '400%', 'jpeg:-'], { encoding: 'buffer', maxBuffer: 1 << 24 });
    await page.evaluate(async (b64) => {
      const store = (window as any).__testPage.documentStore;
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      if (!(await store.apply('open_file_bytes', { name: 'rose.jpg', keep: false }, bytes))) throw new Error(store.getState().message?.text ?? 'not opened');
    }, stdout.toString('base64'));
    await page.waitForFunction(() => {
      const s = (window as any).__testPage.documentStore.getState();
      return s.doc?.source != null && s.sourceImage != null && !s.busy;
    });
    // A green 10 × 10 block painted at (20, 20).
    await page.evaluate(async () => {
      const t = (window as any).__testPage;
      t.toolStore.store.setState({ tool: 'pencil' });
      const stroke = new t.paint.PaintStroke(t.documentStore.getState().pic, { mode: 'allow' });
      for (let y = 20; y < 30; y++) for (let x = 20; x < 30; x++) stroke.set(x, y, 5);
      await stroke.commit('Pencil');
      t.documentStore.set({ view: 'result', fit: false, zoom: 3, pan: [0, 0] });
    });
    await settled();
    const colours = async (trace: Record<string, unknown>) => {
      await views(trace);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      return page.evaluate(() => {
        const t = (window as any).__testPage;
        const g = t.view.current.geometry.g;
        const ctx = document.querySelector<HTMLCanvasElement>('.picture-canvas')!.getContext('2d')!;
        const at = (x: number, y: number) => Array.from(ctx.getImageData(Math.floor(g.ox + (x + 0.5) * g.sw), Math.floor(g.oy + (y + 0.5) * g.sh), 1, 1).data.slice(0, 3));
        return { edit: at(25, 25), conversion: at(60, 60) };
      });
    };
    // Shift+O turns the trace on and off, without showing the conversion alone as O does.
    const traceAndBase = () =>
      page.evaluate(() => [(window as any).__vardelloViews.getState().trace, (window as any).__testPage.documentStore.getState().showBase]);
    await page.mouse.move(5, 5);
    await page.keyboard.down('Shift');
    await page.keyboard.down('O');
    expect(await traceAndBase()).toEqual([true, false]);
    await page.keyboard.up('O');
    await page.keyboard.press('O');
    await page.keyboard.up('Shift');
    expect(await traceAndBase()).toEqual([false, false]);
    const plain = await colours({ trace: false, luma: 'off', strays: false, jaggies: false });
    const over = await colours({ trace: true, traceMode: 'over', traceOpacity: 1 });
    const under = await colours({ trace: true, traceMode: 'under', traceOpacity: 1 });
    expect(over.edit).not.toEqual(plain.edit);
    expect(under.edit).toEqual(plain.edit);
    expect(under.conversion).toEqual(over.conversion);
    expect(await page.locator('.checks-card .checks-row').last().textContent()).toContain('100%');
    await views({ trace: false, traceOpacity: 0.4, traceMode: 'over' });
  });

  it('"9 levels" shows the picture in its greys', async () => {
    // Each colour a pixel to a cell, so no cell clashes.
    const pixels: [number, number][] = Array.from({ length: 16 * 16 }, (_, i) => [(40 + Math.floor(i / 16) * 8) * 320 + 40 + (i % 16) * 8, (i + Math.floor(i / 16)) % 16]);
    await paintedPicture('hires', 1, pixels);
    await views({ strays: false, jaggies: false, luma: 'levels' });
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ fit: false, zoom: 3, pan: [0, 0] }));
    await settled();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const shown = await readShown(page);
    const greys = [0, 255, 75, 184, 95, 143, 62, 234, 95, 62, 143, 75, 124, 234, 124, 184].map((g) => [g, g, g]);
    const report = checkPixels({ ...shown, palette: greys }, 0);
    expect(report.failures).toEqual([]);
    expect(report.inside).toBeGreaterThan(10_000);
    expect(await page.locator('.checks-card button.on').textContent()).toBe('9 levels');
    await views({ luma: 'off' });
    expect(problems).toEqual([]);
  });
});
