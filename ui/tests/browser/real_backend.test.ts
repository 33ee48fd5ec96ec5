// The document store against the real command layer through the development server: start-up's
// order, the view commands' frames, a JPEG picked in the browser preview, a refused setting, and
// which frame changes ask for a new source preview.

import { readFile } from 'node:fs/promises';
import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { unframe } from '../harness/calls';
import { makeFixtures, type Fixtures } from '../harness/fixtures';
import { openTestPage, startSession, type Session } from '../harness/session';
import { logCalls } from '../harness/calls';
import { decodeReply } from '../../src/store/call';

const session: Session = await startSession();

async function post(command: string, args: unknown = {}): Promise<{ json: unknown; bytes: Buffer }> {
  const response = await fetch(`${session.server.origin}/call`, {
    method: 'POST',
    headers: { 'x-cmd': command, 'x-args': encodeURIComponent(JSON.stringify(args)) },
  });
  return unframe(Buffer.from(await response.arrayBuffer()));
}

// The back end's answers under the sanitizer take seconds: polls that wait for them wait long.
const backEnd = { timeout: 30_000 };

let fixtures: Fixtures | null = null;

afterAll(async () => {
  await fixtures?.remove();
  expect(await session.close()).toBe(0);
});

const store = (page: Page) => (fn: (s: any) => unknown) =>
  page.evaluate(`(${fn.toString()})(window.__testPage.documentStore)`);

describe('the view commands on the real back end', () => {
  it('boots the stored page with init, state and render, in that order', async () => {
    const page = await session.browser.context.newPage();
    const calls = logCalls(page);
    await page.goto(session.server.url);
    await expect.poll(() => calls.map((c) => c.command).slice(0, 3), backEnd).toEqual(['init', 'state', 'render']);
    await expect.poll(() => page.locator('#backend-status').textContent(), backEnd).toMatch(/^Version \d+\.\d+\.\d+$/);
    await page.close();
  });

  it('answers init, render and source_preview in the frames the store reads', async () => {
    // The real back end's replies, read through the page's own decoders.
    const init = decodeReply('init', await post('init')).json;
    expect(init.formats.map((f) => f.id)).toContain('koala');
    const { json: r, bytes } = decodeReply('render', await post('render', { sketch: true }));
    expect([r.w, r.h, r.px, r.has_sketch]).toEqual([160, 200, [2, 1], false]);
    expect(bytes.length).toBe(3 * r.w * r.h);
    expect(r.used.reduce((a, b) => a + b, 0)).toBe(r.w * r.h);
    expect((await post('source_preview', { max: 2048 })).json).toEqual({ error: 'no source picture' });
    expect((await post('source_preview', { max: -1 })).json).toEqual({
      error: 'max: invalid value: integer `-1`, expected u32',
    });
  });
});

describe('the document store on the real back end', () => {

  it('sends a picked JPEG as open_file_bytes and gets three planes of w × h', async () => {
    fixtures = await makeFixtures();
    const { page, calls } = await openTestPage(session);
    await page.evaluate(() => (window as any).__testPage.documentStore.boot());
    const renders: Buffer[] = [];
    page.on('response', async (r) => {
      if (r.request().headers()['x-cmd'] === 'render') renders.push(await r.body());
    });
    const chooser = page.waitForEvent('filechooser');
    void page.evaluate(() => (window as any).__testPage.files.openPicture());
    await (await chooser).setFiles(fixtures.roseJpeg);
    await expect.poll(() => calls.some((c) => c.command === 'open_file_bytes'), backEnd).toBe(true);
    const open = calls.find((c) => c.command === 'open_file_bytes')!;
    expect(open.args).toEqual({ name: 'rose.jpg', keep: false });
    expect(open.bodyLength).toBeGreaterThan(1000);
    await expect.poll(() => store(page)((s) => s.getState().pic?.doc), backEnd).toBe(1);
    const { json, bytes } = decodeReply('render', unframe(renders.at(-1)!));
    const { w, h, has_sketch } = json;
    expect(has_sketch).toBe(false);
    expect(bytes.length).toBe(3 * w * h);

    // A refused width, then the back end's settings again.
    const before = await store(page)((s) => JSON.stringify(s.getState().doc.settings));
    await page.evaluate(() => (window as any).__testPage.documentStore.updateSettings((s: any) => (s.w = -1), 'Width'));
    await expect.poll(() => store(page)((s) => s.getState().message?.text), backEnd).toBe(
      "Width: -1 isn't a value it can take (a whole number, 0 or more). The settings went back to the last ones that worked.",
    );
    await expect.poll(() => store(page)((s) => JSON.stringify(s.getState().doc.settings)), backEnd).toBe(before);

    // A quarter turn is redrawn here; a new matte colour is asked for.
    calls.length = 0;
    await page.evaluate(() =>
      (window as any).__testPage.documentStore.updateSettings((s: any) => (s.frame.rotate = 90), 'Rotate'),
    );
    await expect.poll(() => calls.filter((c) => c.command === 'render').length, backEnd).toBeGreaterThan(0);
    await expect.poll(() => store(page)((s) => s.getState().sourceSize), backEnd).toEqual([46, 70]);
    expect(calls.filter((c) => c.command === 'source_preview')).toHaveLength(0);
    await page.evaluate(() =>
      (window as any).__testPage.documentStore.updateSettings((s: any) => (s.frame.matte = '#ff0000'), 'Matte'),
    );
    await expect.poll(() => calls.filter((c) => c.command === 'source_preview').length, backEnd).toBe(1);
    await page.close();
  });

  // A render goes out right behind a paint (its records a body of 160 KB: the pixels listed last
  // first, so no two make a span) or a settings change, before their answers; the server runs
  // them in the order sent, so every picture holds what went before it: a render run ahead of its
  // paint would show the stroke's state without the stroke, one run ahead of the last change a
  // stale picture after it.
  it('shows each paint and the last settings change in the picture rendered behind it', async () => {
    fixtures ??= await makeFixtures();
    // No automatic refine: 700 ms after a fast picture shows it sends its own refine and render,
    // which a pause of a loaded machine between two paints would put into a paint's log.
    const { page, calls } = await openTestPage(session, {
      before: async (p) => {
        await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
      },
    });
    const jpeg = [...(await readFile(fixtures.roseJpeg))];
    await page.evaluate(async (bytes) => {
      const doc = (window as any).__testPage.documentStore;
      await doc.boot();
      await doc.apply('open_file_bytes', { name: 'rose.jpg', keep: false }, new Uint8Array(bytes));
    }, jpeg);
    const idle = () => store(page)((s) => s.queuedSettings.length === 0 && !s.getState().busy && s.getState().pic?.doc === 1);
    await expect.poll(idle, backEnd).toBe(true);
    for (const colour of [5, 9, 255, 2]) {
      calls.length = 0;
      const shown = await page.evaluate(async (c) => {
        const doc = (window as any).__testPage.documentStore;
        const { w, h, refined } = doc.getState().pic;
        const all = new Map(Array.from({ length: w * h }, (_, i) => [w * h - 1 - i, c]));
        await doc.paint(all, 'Pencil', [w, h], refined === true);
        const s = doc.getState();
        return { layer: [...new Set(s.pic.layer)], edits: s.doc.edits, label: s.doc.history.at(-1)?.label, n: w * h };
      }, colour);
      expect(shown).toEqual({ layer: [colour], edits: colour === 255 ? 0 : shown.n, label: 'Pencil', n: shown.n });
      // (The source's preview, asked for after the open, may still be on its way.)
      expect(calls.map((c) => c.command).filter((c) => c !== 'source_preview')).toEqual(['paint', 'render']);
    }
    // A drag of merged changes, then its release: the picture shown last is the last settings'.
    await page.evaluate(async () => {
      const doc = (window as any).__testPage.documentStore;
      await doc.apply('clear_edits');
      for (let i = 1; i <= 12; i++) {
        doc.updateSettings((s: any) => (s.tone.brightness = i / 20), 'Brightness', true);
        await new Promise((r) => setTimeout(r, 4));
      }
      doc.updateSettings((s: any) => (s.tone.brightness = -0.375), 'Brightness');
    });
    await expect.poll(idle, backEnd).toBe(true);
    const same = await page.evaluate(async () => {
      const doc = (window as any).__testPage.documentStore;
      const last = doc.getState().pic.shown;
      await doc.render();
      const again = doc.getState().pic.shown;
      return { brightness: doc.getState().doc.settings.tone.brightness, same: last.every((v: number, i: number) => v === again[i]) };
    });
    expect(same).toEqual({ brightness: -0.375, same: true });
    await page.close();
  });
});
