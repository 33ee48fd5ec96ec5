// The options bar in Chromium on the real back end: at window widths of 1280, 1400, 1440 and
// 1920 px every tool the toolbar offers, in every format of the catalogue, shows a whole bar:
// nothing cut, wrapped or squeezed, what doesn't fit left out into "More" (options_bar_fit.js,
// which the real-window test window_bars runs too, says what a whole bar is).

import { rm } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openRoad, roadPicture } from '../harness/paint_road';
import { startSession, type Session } from '../harness/session';

const session: Session = await startSession();
const checker = fileURLToPath(new URL('../harness/options_bar_fit.js', import.meta.url));

let work = '';
let page: Page;
let problems: string[] = [];

beforeAll(async () => {
  let file: string;
  ({ work, file } = await roadPicture('bars', 'plasma.jpg', ['-seed', '7', '-size', '96x64', 'plasma:', '-quality', '92']));
  ({ page, problems } = await openRoad(session, file, { format: 'koala', width: 1280 }));
  await page.addScriptTag({ path: checker });
}, 120_000);

afterAll(async () => {
  expect(problems).toEqual([]);
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

interface Bar {
  format: string;
  tool: string;
  chosen: boolean;
  leftOut: number;
  problems: string[];
}

const widths = [1280, 1400, 1440, 1920];

describe('the options bar of every tool in every format', () => {
  it(`is whole at ${widths.join(', ')} px`, async () => {
    const formats: string[] = await page.evaluate(() => (window as any).__vardello.getState().init.formats.map((f: any) => f.id));
    // Format by format, each width in turn: one render a format.
    const bars: (Bar & { width: number })[] = [];
    for (const format of formats) {
      for (const width of widths) {
        await page.setViewportSize({ width, height: 900 });
        const sweep: { width: number; results: Bar[] } = await page.evaluate((f) => (window as any).__optionsBarFit.sweep([f]), format);
        expect(sweep.width).toBe(width);
        bars.push(...sweep.results.map((r) => ({ ...r, width })));
      }
    }
    expect(bars.filter((b) => !b.chosen)).toEqual([]);
    expect(bars.filter((b) => b.problems.length > 0)).toEqual([]);
    // Narrow bars do leave options out: the check above saw "More" in use.
    expect(bars.some((b) => b.width === 1280 && b.leftOut > 0)).toBe(true);
  }, 600_000);

  it("shows the Shapes tool's current shape on its toolbar button, with a corner mark", async () => {
    const icon = () =>
      page.evaluate(() => {
        const svg = document.querySelector('.toolbar button[data-tool="shapes"] svg')!;
        return { shape: svg.getAttribute('data-icon'), mark: svg.querySelector('.mark') !== null };
      });
    for (const shape of ['ellipse', 'polyfill', 'line']) {
      await page.evaluate((v) => (window as any).__vardelloTools.setOptions({ shape: v }), shape);
      await expect.poll(icon).toEqual({ shape, mark: true });
    }
  });

  it('gives a cut hint its whole text as tooltip, and takes it away when the hint fits', async () => {
    const hint = page.locator('.optionsbar .tool-options > .hint');
    const look = () =>
      page.evaluate(() => {
        const h = document.querySelector<HTMLElement>('.optionsbar .tool-options > .hint')!;
        return { cut: h.scrollWidth > h.clientWidth + 1, title: h.getAttribute('title'), text: h.textContent };
      });
    await page.evaluate(() => (window as any).__optionsBarFit.setFormat('koala'));
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.evaluate(() => (window as any).__optionsBarFit.chooseTool('frame'));
    await expect.poll(look).toMatchObject({ cut: true, title: await hint.textContent() });
    await page.setViewportSize({ width: 2400, height: 900 });
    await expect.poll(look).toMatchObject({ cut: false, title: null });
  });
});
