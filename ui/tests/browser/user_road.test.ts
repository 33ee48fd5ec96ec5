// The user's road on the real command layer, the automatic refine off: the welcome card opens a
// JPEG made by ImageMagick, the picture view shows the render's palette colours, the Format panel
// switches to hires and back (both steps in History), Ctrl+E opens Export, and the Koala Painter
// file and the C64 program download. Each download equals, byte for byte, the file that
// vardello-bench writes for the document's own settings. Skipped without vardello-bench
// (VARDELLO_BENCH).

import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { makeFixtures, type Fixtures } from '../harness/fixtures';
import { checkPixels, deviceMetrics, readShown } from '../harness/picture_pixels';
import { openTestPage, startSession, type Session } from '../harness/session';

const run = promisify(execFile);
const bench = process.env.VARDELLO_BENCH;

// vitest runs no afterAll for a file whose tests are all skipped: where the road is skipped, no
// server may be left running, so none starts without vardello-bench.
const session: Session | undefined = bench ? await startSession() : undefined;
const why = !bench ? ' (skipped: VARDELLO_BENCH names no vardello-bench)' : '';

let fixtures: Fixtures;
let work: string;

beforeAll(async () => {
  fixtures = await makeFixtures();
  work = await mkdtemp(join(tmpdir(), 'vardello-road-'));
});

afterAll(async () => {
  await fixtures?.remove();
  if (work) await rm(work, { recursive: true, force: true });
  if (session) expect(await session.close()).toBe(0);
});

// The store has nothing more to send or draw.
const settled = (page: Page) =>
  page.waitForFunction(() => {
    const store = (window as any).__testPage.documentStore;
    const s = store.getState();
    return (
      !s.busy &&
      store.queuedSettings.length === 0 &&
      (window as any).__testPage.requestChain.pending === 0 &&
      s.pic !== null &&
      s.pic.w === s.doc.settings.w
    );
  });

async function download(page: Page, targetName: string): Promise<{ name: string; bytes: Buffer }> {
  await page.keyboard.press('Control+e');
  const box = page.locator('.modal[aria-label="Export"]');
  const target = box.locator('.export-target', { has: page.locator(`b:text-is("${targetName}")`) });
  await target.click();
  const arriving = page.waitForEvent('download');
  await box.getByRole('button', { name: 'Export…' }).click();
  const got = await arriving;
  const path = await got.path();
  await box.waitFor({ state: 'detached' });
  return { name: got.suggestedFilename(), bytes: await readFile(path) };
}

describe.skipIf(why !== '')(`the user's road${why}`, () => {
  it('opens a JPEG from the welcome card, switches format and back, and exports what vardello-bench writes', async () => {
    const { page, problems } = await openTestPage(session!, {
      query: '&root=1',
      before: async (p) => {
        await deviceMetrics(p, 1280, 900, 1);
        await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
      },
    });
    await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null);
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: 'Open a picture…' }).click();
    await (await chooser).setFiles(fixtures.roseJpeg);
    await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().doc?.source?.name === 'rose.jpg');
    await settled(page);

    // The view, at a zoom of whole device pixels, shows each picture pixel in its palette colour.
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ fit: false, zoom: 3, pan: [0, 0] }));
    await page.waitForFunction(() => document.querySelector<HTMLCanvasElement>('.picture-canvas')?.dataset.path === 'nearest');
    const shown = await readShown(page);
    const report = checkPixels(shown, 0);
    expect(report.failures).toEqual([]);
    expect(report.inside).toBeGreaterThan(shown.w * shown.h);

    const format = page.getByRole('combobox', { name: 'Format' });
    for (const id of ['hires', 'koala']) {
      await format.selectOption(id);
      await page.waitForFunction((f) => (window as any).__testPage.documentStore.getState().doc.settings.format === f, id);
      await settled(page);
    }
    await expect.poll(() => page.locator('.history li').allTextContents()).toEqual([
      'Start',
      'Format: Hires bitmap',
      'Format: Multicolor bitmap (Koala)',
    ]);

    const koala = await download(page, 'Koala Painter');
    const program = await download(page, 'C64 program');
    expect(program.bytes.subarray(0, 2)).toEqual(Buffer.from([0x01, 0x08]));

    const settings = await page.evaluate(() => (window as any).__testPage.documentStore.getState().doc.settings);
    expect(settings.format).toBe('koala');
    const settingsFile = join(work, 'settings.json');
    await writeFile(settingsFile, JSON.stringify(settings));
    const out = join(work, 'out');
    await mkdir(out);
    await run(bench!, ['--repeat', '1', '--settings', settingsFile, '--out', out, fixtures.roseJpeg]);
    const written = await readdir(out);
    const koa = written.find((n) => n.endsWith(`.${koala.name.split('.').pop()}`));
    const prg = written.find((n) => n.endsWith('.prg'));
    expect([koa, prg]).toEqual(['rose.koala.koa', 'rose.koala.prg']);
    expect(koala.bytes.equals(await readFile(join(out, koa!)))).toBe(true);
    expect(program.bytes.equals(await readFile(join(out, prg!)))).toBe(true);
    expect(koala.name).toBe('rose.koa');
    expect(problems).toEqual([]);
    await page.close();
  });
});
