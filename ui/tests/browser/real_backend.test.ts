// The document store against the real command layer through the development server: start-up's
// order, a JPEG picked in the browser preview, a refused setting, and which frame changes ask for
// a new source preview. These need the document commands; until the command layer answers them
// the tests are skipped, saying which are missing.

import { afterAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { unframe } from '../harness/calls';
import { missingCommands } from '../harness/backend_commands';
import { makeFixtures, type Fixtures } from '../harness/fixtures';
import { openTestPage, startSession, type Session } from '../harness/session';
import { logCalls } from '../harness/calls';

const needed = ['init', 'state', 'render', 'set_settings', 'open_file_bytes', 'source_preview'];

const session: Session = await startSession();

const missing = await missingCommands(session.server.origin, needed);
const reason = missing.length ? ` (skipped: the back end doesn't answer ${missing.join(', ')} yet)` : '';

let fixtures: Fixtures | null = null;

afterAll(async () => {
  await fixtures?.remove();
  expect(await session.close()).toBe(0);
});

const store = (page: Page) => (fn: (s: any) => unknown) =>
  page.evaluate(`(${fn.toString()})(window.__testPage.documentStore)`);

describe.skipIf(missing.length > 0)(`the document store on the real back end${reason}`, () => {
  it('boots the stored page with init, state and render, in that order', async () => {
    const page = await session.browser.context.newPage();
    const calls = logCalls(page);
    await page.goto(session.server.url);
    await expect.poll(() => calls.map((c) => c.command).slice(0, 3)).toEqual(['init', 'state', 'render']);
    await page.close();
  });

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
    await expect.poll(() => calls.some((c) => c.command === 'open_file_bytes')).toBe(true);
    const open = calls.find((c) => c.command === 'open_file_bytes')!;
    expect(open.args).toEqual({ name: 'rose.jpg', keep: false });
    expect(open.bodyLength).toBeGreaterThan(1000);
    await expect.poll(() => store(page)((s) => s.getState().pic?.doc)).toBe(1);
    const { json, bytes } = unframe(renders.at(-1)!);
    const { w, h, has_sketch } = json as { w: number; h: number; has_sketch: boolean };
    expect(has_sketch).toBe(false);
    expect(bytes.length).toBe(3 * w * h);

    // A refused width, then the back end's settings again.
    const before = await store(page)((s) => JSON.stringify(s.getState().doc.settings));
    await page.evaluate(() => (window as any).__testPage.documentStore.updateSettings((s: any) => (s.w = -1), 'Width'));
    await expect.poll(() => store(page)((s) => s.getState().message?.text)).toBe(
      "Width: -1 isn't a value it can take (a whole number, 0 or more). The settings went back to the last ones that worked.",
    );
    await expect.poll(() => store(page)((s) => JSON.stringify(s.getState().doc.settings))).toBe(before);

    // A quarter turn is redrawn here; a new matte colour is asked for.
    calls.length = 0;
    await page.evaluate(() =>
      (window as any).__testPage.documentStore.updateSettings((s: any) => (s.frame.rotate = 90), 'Rotate'),
    );
    await expect.poll(() => calls.filter((c) => c.command === 'render').length).toBeGreaterThan(0);
    await expect.poll(() => store(page)((s) => s.getState().sourceSize)).toEqual([46, 70]);
    expect(calls.filter((c) => c.command === 'source_preview')).toHaveLength(0);
    await page.evaluate(() =>
      (window as any).__testPage.documentStore.updateSettings((s: any) => (s.frame.matte = '#ff0000'), 'Matte'),
    );
    await expect.poll(() => calls.filter((c) => c.command === 'source_preview').length).toBe(1);
    await page.close();
  });
});
