// The CRT view on the real command layer, in Chromium with Playwright's clock: Alt+4 asks for the
// signal 60 ms later with the settings' arguments, a run of Color moves asks once, tube settings
// ask nothing, the NTSC chip shows its controls and fits its 242 lines, "vardello.crt" keeps only
// changed keys and follows another page, a failing answer shows in the card until a good one, a
// new render asks again, zooming and Fit.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { LoggedCall, Scripted } from '../harness/calls';
import { makeFixtures, type Fixtures } from '../harness/fixtures';
import { openPictureFile } from '../harness/open_picture';
import { openTestPage, startSession, type Session } from '../harness/session';

const session: Session = await startSession();
const backEnd = { timeout: 30_000 };

let fixtures: Fixtures;
let page: Page;
let calls: LoggedCall[];
let scripted: Map<string, Scripted>;
let problems: string[];

beforeAll(async () => {
  fixtures = await makeFixtures();
  ({ page, calls, scripted, problems } = await openTestPage(session, {
    query: '&root=1',
    before: async (p) => {
      await p.setViewportSize({ width: 1280, height: 900 });
      await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
      await p.clock.install();
    },
  }));
  await openPictureFile(page, fixtures.roseJpeg, backEnd.timeout);
  await page.waitForFunction(() => {
    const s = (window as any).__testPage.documentStore.getState();
    return s.doc?.source != null && s.pic !== null && !s.busy;
  }, null, backEnd);
  await page.evaluate(() => {
    const log: boolean[] = [];
    window.addEventListener('vardello-crt-fit', (e) => log.push((e as CustomEvent).detail));
    (window as any).__fits = log;
  });
});

afterAll(async () => {
  if (page) expect(problems).toEqual([]);
  await page?.close();
  await fixtures?.remove();
  expect(await session.close()).toBe(0);
});

const signals = () => calls.filter((c) => c.command === 'crt_signal');
const crt = (f: string) => page.evaluate(`(window.__testPage.crt.view.current?.${f})`);

// Stops the page's clock a second on (runFor having run it ahead of the real time before); time
// then moves only by runFor. On a loaded machine the running clock can pass that second before
// the pause arrives: then again from its new time.
async function pause(): Promise<void> {
  for (let tries = 1; ; tries++) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      return;
    } catch (e) {
      if (tries === 5 || !String(e).includes('fast-forward to the past')) throw e;
    }
  }
}

// The signal answered and drawn: the info line shows its light.
async function drawn(vic: string): Promise<void> {
  await page.waitForFunction(
    (v) => {
      const c = (window as any).__testPage.crt.view.current;
      return c?.info?.vic === v && c.level !== null && document.querySelector('.crt-info')?.textContent?.includes('light');
    },
    vic,
    backEnd,
  );
}

async function slider(panel: string, label: string) {
  const header = page.locator(`[data-panel="${panel}"]`);
  if ((await header.locator('.panel-body').count()) === 0) await header.locator('.panel-header').click();
  return header.locator(`input[type="range"][aria-label="${label}"]`);
}

describe('the CRT view on the real back end', () => {
  it('asks for the signal 60 ms after Alt+4, with the settings as arguments', async () => {
    await pause();
    await page.keyboard.press('Alt+4');
    await page.locator('.crt-view').waitFor();
    await page.clock.runFor(59);
    await page.waitForTimeout(50);
    expect(signals()).toEqual([]);
    await page.clock.runFor(2);
    await expect.poll(() => signals().length).toBe(1);
    expect(signals()[0].args).toEqual({
      vic: '6569',
      border: 14,
      options: { connection: 'composite', decoder: 'notch', chroma: 'tv', delayLine: true, phaseError: 0, saturation: 1, brightness: 0, contrast: 1 },
    });
    await drawn('6569');
    expect(await page.locator('.crt-info').textContent()).toMatch(/^PAL 6569 · 288 lines · 50\.12 Hz · signal \d+\.\d ms · light 74%$/);
    await page.clock.resume();
  });

  it('asks once for five Color moves within 60 ms, and not at all for the tube', async () => {
    const color = await slider('Signal', 'Color');
    await color.focus();
    await pause();
    const before = signals().length;
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('ArrowRight');
      await page.clock.runFor(10);
    }
    await page.clock.runFor(60);
    await expect.poll(() => signals().length).toBe(before + 1);
    expect(signals()[before].args).toMatchObject({ options: { saturation: expect.closeTo(1.05, 9) } });
    await page.clock.resume();
    await drawn('6569');
    await pause();
    const tubeBefore = (await crt('renderer.passes.tube')) as number;
    await page.locator('[data-panel="Tube"] .panel-header').click();
    await page.locator('[data-panel="Tube"] select[aria-label="Mask"]').selectOption('aperture');
    for (const label of ['Beam', 'Glow', 'Overscan']) {
      await (await slider('Tube', label)).focus();
      await page.keyboard.press('ArrowRight');
    }
    await page.clock.runFor(200);
    await page.waitForTimeout(100);
    expect(signals()).toHaveLength(before + 1);
    expect(await crt('renderer.passes.tube')).toBeGreaterThan(tubeBefore);
    await page.clock.resume();
  });

  it('shows the NTSC chip\'s Decoder and Dot crawl and fits its 242 lines', async () => {
    expect(await page.locator('[data-panel="Signal"] select[aria-label="Decoder"]').count()).toBe(0);
    await page.locator('[data-panel="Screen"] select[aria-label="C64"]').selectOption({ label: 'NTSC (6567R8)' });
    await page.locator('[data-panel="Signal"] select[aria-label="Decoder"]').waitFor();
    await page.locator('[data-panel="Screen"] [aria-label="Dot crawl"]').waitFor();
    await drawn('6567r8');
    const fit = await page.evaluate(() => {
      const c = (window as any).__testPage.crt.view.current;
      const t = (window as any).__testPage.crt;
      const want = t.math.fittedView(c.info, t.settings.getState().overscan, c.canvas.width, c.canvas.height);
      return { view: c.view, want, frames: c.renderer.frames, lines: c.info.lines };
    });
    expect(fit.lines).toBe(242);
    expect(fit.frames).toBe(2);
    expect(fit.view).toEqual(fit.want);
    expect(fit.view.y).toBeLessThanOrEqual(1e-9);
    expect(fit.view.y + fit.view.h).toBeGreaterThanOrEqual(242 - 1e-9);
  });

  it('keeps only the changed keys in "vardello.crt" and follows another page\'s change', async () => {
    const stored = JSON.parse((await page.evaluate(() => localStorage.getItem('vardello.crt')))!);
    expect(Object.keys(stored).sort()).toEqual(['beam', 'glow', 'mask', 'overscan', 'saturation', 'vic']);
    const other = await openTestPage(session);
    await other.page.evaluate(() => localStorage.setItem('vardello.crt', JSON.stringify({ ...JSON.parse(localStorage.getItem('vardello.crt')!), beam: 1.3 })));
    await page.waitForFunction(() => (window as any).__testPage.crt.settings.getState().beam === 1.3);
    await other.page.close();
  });

  it('shows a failing answer in its card until the next good one', async () => {
    scripted.set('crt_signal', () => ({ error: 'The signal failed on purpose.' }));
    await page.evaluate(() => (window as any).__testPage.crt.settings.set({ contrast: 1.2 }));
    await page.locator('.crt-card').filter({ hasText: 'The signal failed on purpose.' }).waitFor();
    scripted.delete('crt_signal');
    await page.evaluate(() => (window as any).__testPage.crt.settings.set({ contrast: 1 }));
    await page.locator('.crt-card').waitFor({ state: 'detached', ...backEnd });
  });

  it('asks again after a new render', async () => {
    await drawn('6567r8');
    const before = signals().length;
    await page.evaluate(() => (window as any).__testPage.documentStore.render());
    await expect.poll(() => signals().length, backEnd).toBe(before + 1);
    await drawn('6567r8');
  });

  it('zooms with the wheel (not fitted) and fits again on Fit', async () => {
    await page.evaluate(() => ((window as any).__fits.length = 0));
    const box = (await page.locator('.crt-canvas').boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -300);
    await page.waitForFunction(() => (window as any).__testPage.crt.view.current.fitted === false);
    expect(await page.evaluate(() => (window as any).__fits.at(-1))).toBe(false);
    expect(await page.evaluate(() => (window as any).__testPage.documentStore.getState().fit)).toBe(false);
    // The zoom choice says so, and its Fit fits the tube.
    const choice = page.locator('.zoom-choice');
    await expect.poll(() => choice.evaluate((el: HTMLSelectElement) => el.selectedOptions[0]?.textContent), backEnd).toBe('Zoomed');
    await choice.selectOption('fit');
    await page.waitForFunction(() => (window as any).__testPage.crt.view.current.fitted === true);
    expect(await page.evaluate(() => (window as any).__fits.at(-1))).toBe(true);
    expect(await choice.evaluate((el: HTMLSelectElement) => el.selectedOptions[0]?.textContent)).toBe('Fit');
    expect(await choice.locator('option', { hasText: 'Zoomed' }).count()).toBe(0);
  });

  it('goes back to the picture with Alt+1, saying the tube is fitted and giving the picture its Fit back', async () => {
    await page.mouse.wheel(0, -300);
    await page.waitForFunction(() => (window as any).__testPage.crt.view.current.fitted === false);
    expect(await page.evaluate(() => (window as any).__testPage.documentStore.getState().fit)).toBe(false);
    await page.keyboard.press('Alt+1');
    await page.locator('.crt-view').waitFor({ state: 'detached' });
    expect(await page.evaluate(() => (window as any).__fits.at(-1))).toBe(true);
    expect(await page.evaluate(() => (window as any).__testPage.documentStore.getState().fit)).toBe(true);
    expect(await page.locator('.picture-canvas').isVisible()).toBe(true);
  });
});
