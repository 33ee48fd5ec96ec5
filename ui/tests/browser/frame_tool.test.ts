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

describe(`Shift and Alt on the Frame tool's handles`, () => {
  const start = [0.2, 0.2, 0.6, 0.55];
  const setPlace = async (place: number[]) => {
    await page.evaluate(async (place) => {
      const store = (window as any).__testPage.documentStore;
      const settings = structuredClone(store.getState().doc.settings);
      settings.frame.place = place;
      await store.apply('set_settings', { settings, label: 'Test place', merge: false, settle: true });
    }, place);
    await idle();
  };
  const placeNow = async () => (await shown()).place!;
  const close = (got: number[], want: number[]) => want.forEach((v, i) => expect(got[i], `coordinate ${i}`).toBeCloseTo(v, 9));
  // The screen: 160 × 200 pixels, 4 × 2 CSS pixels each at zoom 2 (640 × 400).
  const [W, H] = [640, 400];

  // A corner with Shift: both axes' scales averaged, weighted by the square of the sides on the
  // screen; the horizontal side then rounded to whole pixels, the scale following it; from the
  // opposite corner.
  function cornerShift(p: number[], dx: number, dy: number): number[] {
    const [w, h] = [p[2] - p[0], p[3] - p[1]];
    const [sx, sy] = [(w + dx / W) / w, (h + dy / H) / h];
    const [a, b] = [(w * W) ** 2, (h * H) ** 2];
    const s0 = (sx * a + sy * b) / (a + b);
    const x1 = Math.round((p[0] + w * s0) * 160) / 160;
    const s = (x1 - p[0]) / w;
    return [p[0], p[1], x1, p[1] + h * s];
  }

  it('keeps the shape with Shift, snaps nothing with Alt, and takes either key pressed during the drag at once', async () => {
    const cases: [string, [number, number], [number, number], 'Shift' | 'Alt' | null, number[]][] = [
      ['e', [1, 0.5], [40, 0], null, [0.2, 0.2, 0.6625, 0.55]],
      ['e with Alt', [1, 0.5], [7, 0], 'Alt', [0.2, 0.2, 0.6 + 7 / W, 0.55]],
      ['e with Shift', [1, 0.5], [40, 0], 'Shift', (() => {
        const h = 0.35 * (0.4625 / 0.4);
        return [0.2, 0.375 - h / 2, 0.6625, 0.375 + h / 2];
      })()],
      ['se with Shift', [1, 1], [40, 10], 'Shift', cornerShift(start, 40, 10)],
    ];
    for (const [name, at, [dx, dy], key, want] of cases) {
      await setPlace(start);
      const p = await onPlacement(...at);
      if (key) await page.keyboard.down(key);
      await press(p);
      await page.mouse.move(p[0] + dx, p[1] + dy, { steps: 6 });
      await page.mouse.up();
      if (key) await page.keyboard.up(key);
      await idle();
      const got = await placeNow();
      close(got, want);
      // A shape kept is the start's shape.
      if (key === 'Shift') expect((got[2] - got[0]) / (got[3] - got[1]), name).toBeCloseTo(0.4 / 0.35, 9);
    }

    // Shift and then Alt pressed while the east side is held 7 CSS pixels out: each changes the
    // placement at once, without the pointer moving; let go, the plain drag's again.
    await setPlace(start);
    const p = await onPlacement(1, 0.5);
    await press(p);
    await page.mouse.move(p[0] + 7, p[1], { steps: 4 });
    await idle();
    const plain = [0.2, 0.2, Math.round((0.6 + 7 / W) * 160) / 160, 0.55];
    close(await placeNow(), plain);
    await page.keyboard.down('Shift');
    await idle();
    const kept = await placeNow();
    expect((kept[2] - kept[0]) / (kept[3] - kept[1])).toBeCloseTo(0.4 / 0.35, 9);
    expect(kept[3]).not.toBeCloseTo(0.55, 6);
    await page.keyboard.up('Shift');
    await page.keyboard.down('Alt');
    await idle();
    close(await placeNow(), [0.2, 0.2, 0.6 + 7 / W, 0.55]);
    await page.keyboard.up('Alt');
    await idle();
    close(await placeNow(), plain);
    await page.mouse.up();
    await idle();
  });

  it('shows a free placement in the bar, goes back to Crop to fill from it, scales by the field and resets', async () => {
    await setPlace([0.25, 0.1, 0.75, 0.6]);
    const bar = page.locator('.optionsbar');
    const badge = bar.locator('.frame-badge');
    // 0.5 × 160 pixels by 0.5 × 200 lines, at 40, 20 (each pixel 2 hires pixels wide).
    await expect.poll(() => badge.textContent()).toBe('Free 80 × 100 px at 40, 20');
    expect(await badge.getAttribute('title')).toBe(
      "The source is stretched to a rectangle of the screen: its size and its top left corner, in pixels (each 2 hires pixels wide) from the picture's top left, as the status bar counts (Frame panel: its numbers). Crop to fill or Fit inside go back to its own shape.",
    );
    const framing = bar.locator('[aria-label="Framing"] button');
    expect(await framing.evaluateAll((bs) => bs.map((b) => [b.textContent, b.getAttribute('aria-pressed'), b.getAttribute('title')]))).toEqual([
      ['Crop to fill', 'false', 'Back from the free placement: the picture filled, the source cropped'],
      ['Fit inside', 'false', 'Back from the free placement: the whole source, the fill color around it'],
    ]);
    expect(await bar.locator('input[aria-label="Scale"]').count()).toBe(0);

    const from = sent.length;
    await framing.first().click();
    await idle();
    expect(sentSince(from).map((a) => a.label)).toEqual(['Framing: back to Crop to fill']);
    expect(await shown()).toMatchObject({ place: null, mode: 'fill', zoom: 1, pan: [0.5, 0.5] });
    expect(await framing.first().getAttribute('title')).toBe('The picture fills the frame; the source is cropped');

    // The Scale field applies on Enter; the arrows step 0.05.
    const scale = bar.locator('input[aria-label="Scale"]');
    await scale.fill('1.5');
    expect((await shown()).zoom).toBe(1);
    await scale.press('Enter');
    await idle();
    expect((await shown()).zoom).toBe(1.5);
    await scale.press('ArrowUp');
    await idle();
    expect((await shown()).zoom).toBeCloseTo(1.55, 9);
    const reset = sent.length;
    await bar.locator('button', { hasText: /^Reset$/ }).click();
    await idle();
    expect(sentSince(reset).map((a) => a.label)).toEqual(['Reset frame']);
    expect(await shown()).toMatchObject({ place: null, zoom: 1, pan: [0.5, 0.5] });
  });

  it('moves the placement from the source view with any tool, the other way round', async () => {
    await page.keyboard.press('b');
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ view: 'source' }));
    await idle();
    const before = (await shown()).place ?? (await page.evaluate(() => (window as any).__testPage.documentStore.getState().pic.frame.place));
    const from = sent.length;
    const r = await page.evaluate(() => {
      const b = document.querySelector('.picture-canvas')!.getBoundingClientRect();
      return [b.left + b.width / 2, b.top + b.height / 2];
    });
    await press([r[0], r[1]]);
    await page.mouse.move(r[0] + 40, r[1], { steps: 6 });
    await page.mouse.up();
    await idle();
    const args = sentSince(from);
    expect(args.length).toBeGreaterThan(0);
    expect(args.every((a) => a.label === 'Move the source')).toBe(true);
    const after = (await shown()).place!;
    // The crop follows the pointer over the source: the placement goes left, its size kept.
    expect(after[0]).toBeLessThan(before[0]);
    expect(after[2] - after[0]).toBeCloseTo(before[2] - before[0], 9);
    expect(after[1]).toBeCloseTo(before[1], 9);
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ view: 'result' }));
    await page.evaluate(() => (window as any).__testPage.toolStore.setTool('frame'));
    await idle();
  });
});
