// The picture view and the root on the real command layer: a JPEG made by ImageMagick opened in
// the page and drawn at ratio 1, at ratio 1.5 through the pixel renderer and through the
// fallback, each device pixel checked against the render reply's palette colours; the compare
// view's framed_preview; and recovery copies left by two development servers killed after an
// autosave.

import { readFile } from 'node:fs/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { sendCommand } from '../harness/backend_commands';
import { makeServerHome } from '../harness/devserver';
import { makeFixtures, type Fixtures } from '../harness/fixtures';
import { checkPixels, deviceMetrics, hideWebGl2, readShown } from '../harness/picture_pixels';
import { openTestPage, startSession, type Session } from '../harness/session';

const session: Session = await startSession();

let fixtures: Fixtures;

beforeAll(async () => {
  fixtures = await makeFixtures();
});

afterAll(async () => {
  await fixtures?.remove();
  expect(await session.close()).toBe(0);
});

async function openRose(page: Page, jpeg: Buffer): Promise<void> {
  await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null);
  await page.evaluate(
    async ([b64, command]) => {
      const store = (window as any).__testPage.documentStore;
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const before = store.getState().pic;
      if (!(await store.apply(command, { name: 'rose.jpg', keep: false }, bytes)))
        throw new Error(store.getState().message?.text ?? 'not opened');
      (window as any).__before = before;
    },
    [jpeg.toString('base64'), 'open_file_bytes'] as const,
  );
  await page.waitForFunction(() => {
    const s = (window as any).__testPage.documentStore.getState();
    return s.doc?.source != null && s.pic !== (window as any).__before && !s.busy;
  });
}

async function settle(page: Page, zoom: number, path: string, aspect: string): Promise<void> {
  await page.evaluate(
    ([z, a]) => {
      const store = (window as any).__testPage.documentStore;
      if (store.getState().doc.settings.frame?.aspect !== a) store.updateSettings((s: any) => (s.frame.aspect = a), 'Aspect');
      store.set({ fit: false, zoom: z, pan: [0, 0] });
    },
    [zoom, aspect] as const,
  );
  await page.waitForFunction(
    ([z, p, a]) => {
      const t = (window as any).__testPage;
      const s = t.documentStore.getState();
      const canvas = document.querySelector<HTMLCanvasElement>('.picture-canvas');
      return !s.busy && s.doc.settings.frame?.aspect === a && s.zoom === z && canvas?.dataset.path === p && t.documentStore.queuedSettings.length === 0;
    },
    [zoom, path, aspect] as const,
  );
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

describe('the picture view on the real back end', () => {
  it.each([
    ['at ratio 1 by nearest scaling, exactly', 1, 3, 'nearest', 'square', false, 0],
    ['at ratio 1.5, zoom 8/3 and PAL aspect by the pixel renderer', 1.5, 8 / 3, 'renderer', 'pal', false, 1],
    ['with WebGL 2 hidden by the fallback', 1.5, 8 / 3, 'fallback', 'pal', true, 1],
  ] as const)('draws a converted JPEG %s', async (_name, ratio, zoom, path, aspect, hide, tolerance) => {
    const jpeg = await readFile(fixtures.roseJpeg);
    const { page, calls, problems } = await openTestPage(session, {
      query: '&root=1',
      before: async (p) => {
        await deviceMetrics(p, 1100, 900, ratio);
        await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
        if (hide) await p.addInitScript(hideWebGl2);
      },
    });
    await openRose(page, jpeg);
    await settle(page, zoom, path, aspect);
    const shown = await readShown(page);
    const report = checkPixels(shown, tolerance);
    expect(report.failures).toEqual([]);
    expect(report.inside).toBeGreaterThan(shown.w * shown.h);
    if (path !== 'nearest') expect(report.edges).toBeGreaterThan(shown.w);
    if (path === 'nearest') {
      await page.evaluate(() => (window as any).__testPage.documentStore.set({ view: 'compare' }));
      await expect.poll(() => calls.filter((c) => c.command === 'framed_preview').length).toBe(1);
    }
    expect(problems).toEqual([]);
    await page.close();
  });
});

describe('recovery copies of crashed runs', () => {
  it('offers the copies of two killed servers as 1 of 2 and 2 of 2; Restore on the first ends the offer', async () => {
    const home = await makeServerHome();
    const jpeg = await readFile(fixtures.roseJpeg);
    for (let i = 0; i < 2; i++) {
      const crashed = await startSession({ home });
      await sendCommand(crashed.server.origin, 'init');
      await sendCommand(crashed.server.origin, 'open_file_bytes', { name: `rose${i}.jpg`, keep: false }, jpeg);
      // A picture just opened is no unsaved work: one painted pixel makes it some.
      await sendCommand(crashed.server.origin, 'paint', {}, new Uint8Array([0, 0, 0, 0, 1]));
      await sendCommand(crashed.server.origin, 'autosave');
      await crashed.browser.close();
      await crashed.server.kill();
    }
    const next = await startSession({ home });
    try {
      const first = await openTestPage(next, { query: '&root=1' });
      for (const title of ['Restore unsaved work? (1 of 2)', 'Restore unsaved work? (2 of 2)']) {
        const box = first.page.locator(`.modal[aria-label="${title}"]`);
        await box.waitFor();
        expect(await box.locator('p').textContent()).toMatch(/^Vardello found a picture \(rose[01]\.jpg\) with unsaved changes from a moment ago/);
        await box.getByRole('button', { name: 'Cancel' }).click();
      }
      await first.page.close();

      const second = await openTestPage(next, { query: '&root=1' });
      const box = second.page.locator('.modal[aria-label="Restore unsaved work? (1 of 2)"]');
      await box.waitFor();
      await box.getByRole('button', { name: 'Restore' }).click();
      await expect.poll(() => second.calls.filter((c) => c.command === 'recover').length).toBe(1);
      // The recovered work is unsaved work again, its one painted pixel with it.
      await second.page.waitForFunction(() => {
        const doc = (window as any).__testPage.documentStore.getState().doc;
        return doc?.dirty === true && doc?.edits === 1;
      });
      await second.page.waitForTimeout(300);
      expect(await second.page.locator('.modal').count()).toBe(0);
      await second.page.close();
    } finally {
      expect(await next.close()).toBe(0);
      const { rm } = await import('node:fs/promises');
      await rm(home, { recursive: true, force: true });
    }
    // Three development servers and three browsers start and stop here: on a loaded machine that
    // alone can take half a minute.
  }, 120_000);
});
