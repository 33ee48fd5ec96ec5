// The Frame tool on the real back end, in Chromium on the development server with the application
// root: a 400 × 300 source (ImageMagick's rose: stretched) in koala, its placement dragged by the
// east handle, moved back onto the fill, called off with Escape, scaled by the wheel, and dragged
// out of the view and back; what each sends (`set_settings` with its label, merge and settle) and
// what the History keeps.

import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { convert } from '../harness/engine_picture';
import { openPictureFile } from '../harness/open_picture';
import { logPaints, settled, type SentPaint } from '../harness/paint_road';
import { openTestPage, startSession, type Session } from '../harness/session';

const run = promisify(execFile);
const session: Session = await startSession();

let work = '';
let page: Page;
let problems: string[] = [];
const sent: SentPaint[] = [];
// Settled: no call in flight (counted by the page's fetch, its body read), nothing queued, not
// busy, twice over with two frames between.
async function idle(): Promise<void> {
  for (let round = 0; round < 2; round++) {
    await page.waitForFunction(() => {
      const t = (window as any).__testPage.documentStore;
      return (window as any).__inflight === 0 && !t.getState().busy && t.queuedSettings.length === 0;
    });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  }
}

beforeAll(async () => {
  work = await mkdtemp(join(tmpdir(), 'vardello-frame-'));
  const file = join(work, 'rose.png');
  await run('convert', ['rose:', '-resize', '400x300!', file]);
  ({ page, problems } = await openTestPage(session, {
    query: '&root=1',
    before: async (p) => {
      await p.setViewportSize({ width: 1600, height: 1000 });
      await p.addInitScript(() => {
        localStorage.setItem('vardello.autoRefine', '0');
        const w = window as any;
        const fetched = w.fetch.bind(w);
        w.__inflight = 0;
        w.fetch = async (...a: unknown[]) => {
          w.__inflight += 1;
          try {
            const r = await fetched(...a);
            await r.clone().arrayBuffer();
            return r;
          } finally {
            w.__inflight -= 1;
          }
        };
      });
    },
  }));
  logPaints(page, ['set_settings'], sent);
  // The store counts as settled between a change's request and its reply: every reply is waited for.
  await openPictureFile(page, file, 60_000);
  await convert(page, 'koala', null, 'fast');
  await page.evaluate(() => {
    const t = (window as any).__testPage;
    t.toolStore.setTool('frame');
    t.documentStore.set({ fit: false, zoom: 2, pan: [0, 0] });
  });
  await settled(page);
}, 120_000);

afterAll(async () => {
  expect(problems).toEqual([]);
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

interface Shown {
  place: number[] | null;
  mode: string;
  zoom: number;
  pan: number[];
  history: string[];
  view: { zoom: number; pan: number[]; fit: boolean };
}

async function shown(): Promise<Shown> {
  return page.evaluate(() => {
    const s = (window as any).__testPage.documentStore.getState();
    const f = s.doc.settings.frame;
    return {
      place: f.place ?? null,
      mode: f.mode,
      zoom: f.zoom,
      pan: f.pan,
      history: s.doc.history.filter((h: { done: boolean }) => h.done).map((h: { label: string }) => h.label),
      view: { zoom: s.zoom, pan: s.pan, fit: s.fit },
    };
  });
}

// A point of the placement (fractions of its rectangle) on the page.
async function onPlacement(fx: number, fy: number): Promise<[number, number]> {
  return page.evaluate(
    ([fx, fy]) => {
      const t = (window as any).__testPage;
      const s = t.documentStore.getState();
      const g = t.view.current.geometry.g;
      const r = document.querySelector('.picture-canvas')!.getBoundingClientRect();
      const band = s.pic.frame.band;
      const box = { x: g.ox - band * g.sw, y: g.oy, w: g.W + band * g.sw, h: g.H };
      const p = s.doc.settings.frame.place ?? s.pic.frame.place;
      const x = box.x + (p[0] + fx * (p[2] - p[0])) * box.w;
      const y = box.y + (p[1] + fy * (p[3] - p[1])) * box.h;
      return [r.left + x, r.top + y] as [number, number];
    },
    [fx, fy] as const,
  );
}

async function press(at: [number, number]): Promise<void> {
  await page.mouse.move(...at);
  await page.mouse.down();
}

const sentSince = (from: number) => sent.slice(from).map((c) => c.args);

describe('the Frame tool on a 400 × 300 source in koala', () => {
  it('the back end frames it as the placement rules expect', async () => {
    const frame = await page.evaluate(() => (window as any).__testPage.documentStore.getState().pic.frame);
    expect(frame.screen).toEqual([160, 200]);
    expect(frame.band).toBe(0);
    const close = (a: number[], b: number[]) => a.forEach((v, i) => expect(v).toBeCloseTo(b[i], 6));
    close(frame.fill, [0, -0.1, 1, 1.1]);
    close(frame.fit, [1 / 12, 0, 11 / 12, 1]);
  });

  it('a drag under 3 CSS pixels sends nothing', async () => {
    const from = sent.length;
    const at = await onPlacement(1, 0.5);
    await press(at);
    await page.mouse.move(at[0] - 2, at[1], { steps: 2 });
    await page.mouse.up();
    await idle();
    expect(sentSince(from)).toEqual([]);
  });

  it('dragged out and back onto the fill, the settings are Crop to fill again and the History has no new step', async () => {
    const before = await shown();
    expect(before.place).toBeNull();
    const from = sent.length;
    const at = await onPlacement(1, 0.5);
    await press(at);
    await page.mouse.move(at[0] - 60, at[1], { steps: 6 });
    await page.mouse.move(at[0], at[1], { steps: 6 });
    await page.mouse.up();
    await idle();
    const args = sentSince(from);
    expect(args.length).toBeGreaterThan(1);
    expect(args.every((a) => a.label === 'Free placement')).toBe(true);
    expect(args[0].merge).toBe(false);
    expect(args.slice(1).every((a) => a.merge === true)).toBe(true);
    const last = args[args.length - 1];
    expect(last.settle).toBe(true);
    const after = await shown();
    expect(after).toMatchObject({ place: null, mode: 'fill', zoom: 1, pan: [0.5, 0.5] });
    expect(after.history).toEqual(before.history);
  });

  it('Escape during a drag restores the start, when that was no free placement', async () => {
    const before = await shown();
    const at = await onPlacement(0.5, 0.5);
    await press(at);
    await page.mouse.move(at[0] + 40, at[1] + 30, { steps: 5 });
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await idle();
    const after = await shown();
    expect(after.place).toBeNull();
    expect(after.history).toEqual(before.history);
  });

  it('an east-handle drag makes one merged "Free placement" step; Escape on the next restores it', async () => {
    const before = await shown();
    const at = await onPlacement(1, 0.5);
    await press(at);
    await page.mouse.move(at[0] - 32, at[1], { steps: 8 });
    await page.mouse.up();
    await idle();
    const placed = await shown();
    expect(placed.history).toEqual([...before.history, 'Free placement']);
    expect(placed.place).not.toBeNull();
    // 32 CSS pixels at 4 a pixel: 8 screen pixels narrower (on the grid, no target near).
    expect(placed.place![2] * 160).toBeCloseTo(160 - 8, 6);

    const at2 = await onPlacement(0.5, 0.5);
    await press(at2);
    await page.mouse.move(at2[0] - 30, at2[1] - 30, { steps: 5 });
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await idle();
    const after = await shown();
    expect(after.place).toEqual(placed.place);
    expect(after.history).toEqual(placed.history);
  });

  it('two wheel turns 300 ms apart make one "Scale" step', async () => {
    const before = await shown();
    const from = sent.length;
    await page.mouse.move(...(await onPlacement(0.5, 0.5)));
    await page.mouse.wheel(0, 100);
    await page.waitForTimeout(300);
    await page.mouse.wheel(0, 100);
    await idle();
    const args = sentSince(from);
    expect(args.map((a) => [a.label, a.merge])).toEqual([
      ['Scale', false],
      ['Scale', true],
    ]);
    const after = await shown();
    expect(after.history).toEqual([...before.history, 'Scale']);
    const w = (p: number[]) => p[2] - p[0];
    expect(w(after.place!) / w(before.place!)).toBeCloseTo(0.860805 ** 2, 4);
  });

  it('a placement dragged out of the view zooms out, and shrinking it back restores the user\'s zoom', async () => {
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ fit: false, zoom: 2, pan: [0, 0] }));
    await idle();
    const user = (await shown()).view;
    const edge = await page.evaluate(() => document.querySelector('.picture-canvas')!.getBoundingClientRect().right);
    const at = await onPlacement(1, 0.5);
    await press(at);
    // Past the view's edge (the pointer is captured): the placement no longer fits at zoom 2.
    await page.mouse.move(edge + 250, at[1], { steps: 8 });
    await page.mouse.up();
    await idle();
    // Wait for the frame after the keeping's zoom.
    await page.waitForFunction((z) => (window as any).__testPage.documentStore.getState().zoom < z, user.zoom);
    await idle();
    const out = (await shown()).view;
    expect(out.fit).toBe(false);
    const back = await onPlacement(1, 0.5);
    const target = await page.evaluate(() => {
      const t = (window as any).__testPage;
      const s = t.documentStore.getState();
      const g = t.view.current.geometry.g;
      const r = document.querySelector('.picture-canvas')!.getBoundingClientRect();
      return r.left + g.ox + s.pic.frame.fit[2] * g.W;
    });
    await press(back);
    await page.mouse.move(target, back[1], { steps: 8 });
    await page.mouse.up();
    await idle();
    await page.waitForFunction((z) => (window as any).__testPage.documentStore.getState().zoom === z, user.zoom);
    expect((await shown()).view).toEqual(user);
  });
});
