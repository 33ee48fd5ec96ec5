// The Pencil and the Eraser on the real back end, in Chromium on the development server with the
// application root: keys choose the tools, drags through the picture view land as one `paint`
// whose records are the stroke's pixels, under the tool's history label; the right button, Shift
// lines, Alt picks, Escape, the sketch layer, the swap and brush keys, the Cells tooltip, the
// sprite sheet's role chips and the options bar's "More" in a narrow window.

import { rm } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { convert } from '../harness/engine_picture';
import { logPaints, openRoad, pagePoint, roadPicture, settled, type SentPaint } from '../harness/paint_road';
import { startSession, type Session } from '../harness/session';

const session: Session = await startSession();

type Sent = SentPaint;

let work = '';
let page: Page;
let problems: string[] = [];
const sent: Sent[] = [];

beforeAll(async () => {
  let file: string;
  ({ work, file } = await roadPicture('tools', 'plasma.jpg', ['-seed', '5', '-size', '160x200', 'plasma:', '-quality', '92']));
  ({ page, problems } = await openRoad(session, file, {
    format: 'koala',
    width: 1920,
    watch: (p) => logPaints(p, ['paint', 'sketch_paint', 'sketch_clear'], sent),
  }));
}, 120_000);

afterAll(async () => {
  expect(problems).toEqual([]);
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

const idle = () => settled(page);

// A picture pixel's centre in the page.
const at = (x: number, y: number) => pagePoint(page, x + 0.5, y + 0.5);

async function drag(from: [number, number], to: [number, number], button: 'left' | 'right' = 'left'): Promise<void> {
  const a = await at(...from);
  const b = await at(...to);
  await page.mouse.move(...a);
  await page.mouse.down({ button });
  await page.mouse.move(...b, { steps: 12 });
  await page.mouse.up({ button });
}

// The next request of the command after `count` were sent, once the picture has settled.
async function next(command: string, count: number): Promise<Sent> {
  await expect.poll(() => sent.filter((s) => s.command === command).length, { timeout: 20_000 }).toBeGreaterThan(count);
  await idle();
  return sent.filter((s) => s.command === command)[count];
}

const count = (command: string) => sent.filter((s) => s.command === command).length;
const state = () => page.evaluate(() => {
  const s = (window as any).__testPage.documentStore.getState();
  const steps = s.doc.history.filter((h: any) => h.done);
  return { primary: s.primary, secondary: s.secondary, last: steps[steps.length - 1]?.label ?? null, w: s.pic.w, tool: (window as any).__testPage.toolStore.getState().tool };
});
const shownAt = (x: number, y: number) => page.evaluate(([x, y]) => {
  const pic = (window as any).__testPage.documentStore.getState().pic;
  return { shown: pic.shown[y * pic.w + x], base: pic.base[y * pic.w + x] };
}, [x, y] as const);

describe('the Pencil and the Eraser on the real back end', () => {
  it('paints a drag as one paint of its pixels, the right button the secondary, and erases them', async () => {
    await page.keyboard.press('b');
    expect((await state()).tool).toBe('pencil');
    await page.selectOption('.optionsbar select[aria-label="Cells"]', 'allow');
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ primary: 7, secondary: 2 }));
    const before = count('paint');
    await drag([20, 30], [40, 30]);
    const paint = await next('paint', before);
    expect(paint.args.label).toBe('Pencil');
    const w = (await state()).w;
    expect(paint.records.map(([p]) => p).sort((a, b) => a - b)).toEqual(Array.from({ length: 21 }, (_, i) => 30 * w + 20 + i));
    for (const [p, c] of paint.records) {
      const shown = await shownAt(p % w, 30);
      expect(c === 7 || (c === 255 && shown.base === 7)).toBe(true);
      expect(shown.shown).toBe(7);
    }
    expect((await state()).last).toBe('Pencil');

    const right = await (async () => {
      const n = count('paint');
      await drag([20, 50], [30, 50], 'right');
      return next('paint', n);
    })();
    expect(right.records.length).toBe(11);
    for (const [p] of right.records) expect((await shownAt(p % w, 50)).shown).toBe(2);

    await page.keyboard.press('e');
    const n = count('paint');
    await drag([20, 30], [40, 30]);
    const erased = await next('paint', n);
    expect(erased.args.label).toBe('Eraser');
    expect(erased.records.map(([, c]) => c)).toEqual(Array.from({ length: 21 }, () => 255));
    expect((await state()).last).toBe('Eraser');
  });

  it('draws a Shift+click line from the last stroke’s end, picks with Alt and sends nothing after Esc', async () => {
    await page.keyboard.press('b');
    let n = count('paint');
    const a = await at(50, 80);
    await page.mouse.click(...a);
    await next('paint', n);
    n = count('paint');
    await page.keyboard.down('Shift');
    await page.mouse.click(...(await at(60, 80)));
    await page.keyboard.up('Shift');
    const line = await next('paint', n);
    const w = (await state()).w;
    // The line starts on the click's pixel, which holds the colour already.
    expect(line.records.map(([p]) => p).sort((x, y) => x - y)).toEqual(Array.from({ length: 10 }, (_, i) => 80 * w + 51 + i));

    const pixel = await shownAt(100, 100);
    await page.keyboard.down('Alt');
    await page.mouse.click(...(await at(100, 100)));
    await page.keyboard.up('Alt');
    expect((await state()).primary).toBe(pixel.shown);

    n = count('paint');
    await page.mouse.move(...(await at(10, 150)));
    await page.mouse.down();
    await page.mouse.move(...(await at(30, 150)), { steps: 6 });
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await page.waitForTimeout(500);
    expect(count('paint')).toBe(n);
    expect(await page.evaluate(() => (window as any).__testPage.overlay.preview)).toBeNull();
  });

  it('draws on the sketch layer and clears it', async () => {
    await page.click('.sketch-toggle');
    const n = count('sketch_paint');
    await drag([70, 120], [90, 125]);
    const sketch = await next('sketch_paint', n);
    expect(sketch.args.label).toBe('Sketch: Pencil');
    await page.click('.sketch-more');
    const cleared = count('sketch_clear');
    await page.click('.sketch-popover button:has-text("Clear sketch")');
    await next('sketch_clear', cleared);
    await page.keyboard.press('Escape');
    await page.click('.sketch-toggle');
    expect(await page.evaluate(() => (window as any).__testPage.paint.sketchStore.getState().draw)).toBe(false);
  });

  it('swaps the paint colours with X and holds the brush at 1-32 with [ and ]', async () => {
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ primary: 3, secondary: 9 }));
    await page.keyboard.press('x');
    expect(await state()).toMatchObject({ primary: 9, secondary: 3 });
    for (let i = 0; i < 40; i++) await page.keyboard.press(']');
    expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().brush)).toBe(32);
    expect(await page.inputValue('.optionsbar .stepper input')).toBe('32');
    for (let i = 0; i < 40; i++) await page.keyboard.press('[');
    expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().brush)).toBe(1);
  });

  it('explains the cells on koala and shows the sheet’s four role chips', async () => {
    await page.keyboard.press('b');
    const title = await page.getAttribute('.optionsbar .cells-choice', 'title');
    expect(title?.startsWith('A 4 × 8 cell (the background and 3 more).\n')).toBe(true);
    await convert(page, 'sprites', null, 'fast');
    await expect.poll(() => page.locator('.role-chip').count(), { timeout: 20_000 }).toBe(4);
    expect(await page.getAttribute('.role-chip[data-role="2"]', 'title')).toBe('2: Sprite multicolor 1 ($D025, 01), shared by all sprites');
    await convert(page, 'koala', null, 'fast');
    expect(await page.locator('.role-chip').count()).toBe(0);
  }, 180_000);

  it('puts exactly the options left out of a narrow bar under More, and takes More away when wider', async () => {
    await page.keyboard.press('b');
    await page.setViewportSize({ width: 760, height: 900 });
    await expect.poll(() => page.locator('.more-button:visible').count()).toBe(1);
    // More may show already at the wider size before: the narrow bar's choice is the one that
    // stays the same over a few frames.
    const hiddenNow = () =>
      page.$$eval('.optionsbar .tool-options > :not(.more-slot)', (els) =>
        els.flatMap((el, i) => (el.classList.contains('bar-hidden') && !(el as HTMLElement).dataset.separator ? [i] : [])),
      );
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    let hidden = await hiddenNow();
    await expect
      .poll(async () => {
        await page.waitForTimeout(150);
        const again = await hiddenNow();
        const same = JSON.stringify(again) === JSON.stringify(hidden);
        hidden = again;
        return same;
      })
      .toBe(true);
    expect(hidden.length).toBeGreaterThan(0);
    await page.click('.more-button');
    const inMore = await page.$$eval('.more-options > *', (els) =>
      els.flatMap((el, i) => (getComputedStyle(el).display !== 'none' ? [i] : [])),
    );
    expect(inMore).toEqual(hidden);
    await page.keyboard.press('Escape');
    // Wide enough for every item of the Pencil's bar.
    await page.setViewportSize({ width: 2400, height: 1000 });
    await expect.poll(() => page.locator('.more-button:visible').count()).toBe(0);
    expect(await page.locator('.optionsbar .bar-hidden').count()).toBe(0);
    await page.setViewportSize({ width: 1920, height: 1000 });
  });
});
