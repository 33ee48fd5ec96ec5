// The CRT view in the application root on a scripted back end: Alt+4 opens it on the scripted
// signal, the crawl of a two-frame signal follows the view's clock, Alt+1 goes back; replies it
// can't use (missing members, unusable numbers, a wrong length) and a canvas without size show in
// its card or draw nothing, never an exception; stored garbage gives the defaults; without WebGL 2
// the card says so.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Scripted } from '../harness/calls';
import { booted, openScriptedRoot } from '../harness/root_page';
import { hideWebGl2 } from '../harness/picture_pixels';
import { startSession, type OpenPage, type PageOptions, type Session } from '../harness/session';
import { makeSignal, ntscInfo, redBlueSignal } from '../../src/testing/crt_signals';
import { srgbUnitToLinear } from '../../src/colour/srgb';
import type { CrtSignalInfo } from '../../src/views/crt_math';

const session: Session = await startSession();

afterAll(async () => {
  expect(await session.close()).toBe(0);
});

function signalReply(info: CrtSignalInfo, values: Uint16Array, change: Record<string, unknown> = {}): Scripted {
  const frames = values.length / (info.samples * info.lines * 3);
  const json: Record<string, unknown> = {
    standard: info.standard,
    vic: info.vic,
    samples: info.samples,
    lines: info.lines,
    frames,
    samplesPerPixel: info.samplesPerPixel,
    sampleOffset: info.sampleOffset,
    pixelAspect: info.pixelAspect,
    screenW: info.screenW,
    screenH: info.screenH,
    topRaster: 38,
    visX: 6,
    visW: 418,
    x0: 29,
    windowX: 53,
    windowY: 13,
    picture: [53, 13, 320, 200],
    frameHz: info.frameHz,
    fscMhz: 3.579545,
    sampleRateMhz: 28.63636,
    ms: 12.5,
    ...change,
  };
  for (const [key, value] of Object.entries(change)) if (value === undefined) delete json[key];
  const bytes = new Uint8Array(values.buffer, values.byteOffset, values.byteLength);
  return () => ({ json, bytes });
}

const redBlue = redBlueSignal(ntscInfo);

async function openCrt(crt: Scripted, options: PageOptions = {}): Promise<OpenPage> {
  const opened = await openScriptedRoot(session, {}, { crt_signal: crt }, {
    ...options,
    before: async (p) => {
      await p.setViewportSize({ width: 1280, height: 800 });
      await options.before?.(p);
    },
  });
  await booted(opened.page);
  await opened.page.keyboard.press('Alt+4');
  return opened;
}

const card = (page: Page) => page.locator('.crt-card');
const info = (page: Page) => page.locator('.crt-info');
const view = (page: Page, f: string) => page.evaluate(`(window.__testPage.crt.view.current?.${f})`);

describe('the CRT view on a scripted signal', () => {
  let opened: OpenPage;
  let page: Page;

  beforeAll(async () => {
    opened = await openCrt(signalReply(ntscInfo, redBlue));
    page = opened.page;
    await info(page).filter({ hasText: 'light' }).waitFor();
  });

  afterAll(async () => {
    expect(opened.problems).toEqual([]);
    await page.close();
  });

  it('shows the panels and the info line of the signal', async () => {
    expect(await info(page).textContent()).toBe('NTSC 6567R8 · 242 lines · 59.83 Hz · signal 12.5 ms · light 74%');
    expect(await page.locator('[data-panel]').evaluateAll((els) => els.slice(0, 3).map((e) => e.getAttribute('data-panel')))).toEqual([
      'Screen',
      'Signal',
      'Tube',
    ]);
    expect(opened.calls.filter((c) => c.command === 'crt_signal')).toHaveLength(1);
  });

  // The crawl's frame, read at the middle of the canvas by a drawing at the view's own clock; a
  // moving crawl has drawn the new frame by itself first.
  async function middleAt(now: number, moving = true): Promise<number[]> {
    const drawn = '(() => { const p = window.__testPage.crt.view.current.renderer.passes; return p.tube + p.copy; })()';
    const drawings = await page.evaluate<number>(drawn);
    await page.evaluate((t) => {
      const c = (window as any).__testPage.crt.view.current;
      c.clock = () => t;
    }, now);
    // The animation loop notices the new parity and draws by itself (a frame drawn before is copied).
    if (moving) await page.waitForFunction(`${drawn} > ${drawings}`);
    return page.evaluate(() => {
      const c = (window as any).__testPage.crt.view.current;
      const [w, h] = [c.canvas.width, c.canvas.height];
      return c.drawAndRead([[Math.floor(w / 2), Math.floor(h / 2)]])[0];
    });
  }

  it('alternates the two frames at the field rate when the crawl moves, and holds them still or blended', async () => {
    const field = 1000 / ntscInfo.frameHz;
    const red = await middleAt(0, false);
    const blue = await middleAt(field + 1);
    const redAgain = await middleAt(2 * field + 1);
    expect(red[0]).toBeGreaterThan(150);
    expect(red[2]).toBe(0);
    expect(blue[0]).toBe(0);
    expect(blue[2]).toBeGreaterThan(150);
    expect(redAgain).toEqual(red);
    await page.evaluate(() => (window as any).__testPage.crt.settings.set({ crawl: 'still' }));
    expect(await middleAt(field + 1, false)).toEqual(red);
    await page.evaluate(() => (window as any).__testPage.crt.settings.set({ crawl: 'averaged' }));
    const half = await middleAt(field + 1, false);
    const light = (v: number) => srgbUnitToLinear(v / 255);
    expect(light(half[0])).toBeCloseTo(light(red[0]) / 2, 2);
    expect(light(half[2])).toBeCloseTo(light(blue[2]) / 2, 2);
    await page.evaluate(() => {
      const t = (window as any).__testPage.crt;
      t.settings.set({ crawl: 'still' });
      t.view.current.clock = () => performance.now();
    });
  });

  it('draws nothing on a canvas without size, and fits again when it has one', async () => {
    await page.waitForTimeout(100);
    const tubes = (await view(page, 'renderer.passes.tube')) as number;
    await page.evaluate(() => {
      (document.querySelector('.crt-view') as HTMLElement).style.cssText = 'width: 0; height: 0';
    });
    await page.waitForFunction(() => (window as any).__testPage.crt.view.current.canvas.width === 0);
    await page.evaluate(() => (window as any).__testPage.crt.settings.set({ beam: 0.9 }));
    await page.waitForTimeout(100);
    expect(await view(page, 'renderer.passes.tube')).toBe(tubes);
    await page.evaluate(() => {
      (document.querySelector('.crt-view') as HTMLElement).style.cssText = '';
    });
    await page.waitForFunction((n) => (window as any).__testPage.crt.view.current.renderer.passes.tube > n, tubes);
    expect(await card(page).count()).toBe(0);
  });

  it('goes back to the picture with Alt+1', async () => {
    await page.keyboard.press('Alt+1');
    await page.locator('.crt-view').waitFor({ state: 'detached' });
    expect(await page.locator('.picture-canvas').isVisible()).toBe(true);
    expect(await page.locator('[data-panel="Screen"]').count()).toBe(0);
  });
});

describe('the CRT view with what it can\'t use', () => {
  it.each([
    ['a reply without samples', signalReply(ntscInfo, redBlue, { samples: undefined }), "The back end's reply to crt_signal isn't what this page reads"],
    ['a pixel aspect of null', signalReply(ntscInfo, redBlue, { pixelAspect: null }), 'signal: pixelAspect is null, not a number the tube can use'],
    [
      'a signal a byte short of its frames',
      () => ({ ...(signalReply(ntscInfo, redBlue)({}) as { json: unknown }), bytes: new Uint8Array(redBlue.byteLength - 2) }),
      "signal: 2,185,259 values isn't a whole number of 1505 x 242 RGB frames",
    ],
    ['an odd number of bytes', () => ({ ...(signalReply(ntscInfo, redBlue)({}) as { json: unknown }), bytes: new Uint8Array(11) }), "signal: 11 bytes aren't a whole number of half floats"],
    ['a failing command', () => ({ error: 'There is no picture to show.' }), 'There is no picture to show.'],
  ] as [string, Scripted, string][])('shows %s in its card', async (_name, crt, text) => {
    const { page, problems } = await openCrt(crt);
    await card(page).waitFor();
    expect(await card(page).locator('strong').textContent()).toBe('CRT view');
    expect(await card(page).textContent()).toContain(text);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('clears the card with the next good answer', async () => {
    let fail = true;
    const good = signalReply(ntscInfo, makeSignal(ntscInfo, 1, () => [0.5, 0.5, 0.5]));
    const { page, problems } = await openCrt((args) => (fail ? { error: 'Not this time.' } : good(args)));
    await card(page).waitFor();
    fail = false;
    await page.evaluate(() => (window as any).__testPage.crt.settings.set({ saturation: 1.5 }));
    await card(page).waitFor({ state: 'detached' });
    await info(page).filter({ hasText: 'light' }).waitFor();
    expect(problems).toEqual([]);
    await page.close();
  });

  it('takes stored garbage for the defaults', async () => {
    const { page, problems } = await openCrt(signalReply(ntscInfo, redBlue), {
      before: async (p) => {
        await p.addInitScript(() => localStorage.setItem('vardello.crt', '{"beam": "wide", "mask": 3, "vic": null, "glow": 0.3'));
      },
    });
    await info(page).filter({ hasText: 'light' }).waitFor();
    expect(await page.locator('[data-panel="Screen"] select[aria-label="Set"]').inputValue()).toBe('tv');
    expect(await page.evaluate(() => (window as any).__testPage.crt.settings.getState().beam)).toBe(0.55);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('shows the card without WebGL 2, and Alt+1 shows the picture again', async () => {
    const { page, calls, problems } = await openCrt(signalReply(ntscInfo, redBlue), {
      before: async (p) => {
        await p.addInitScript(hideWebGl2);
      },
    });
    await card(page).waitFor();
    expect(await card(page).textContent()).toBe('CRT viewThe CRT view needs WebGL2: WebGL2 is not available');
    await page.waitForTimeout(150);
    expect(calls.filter((c) => c.command === 'crt_signal')).toEqual([]);
    await page.keyboard.press('Alt+1');
    await card(page).waitFor({ state: 'detached' });
    expect(await page.locator('.picture-canvas').isVisible()).toBe(true);
    expect(problems).toEqual([]);
    await page.close();
  });
});
