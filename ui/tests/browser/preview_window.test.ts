// The preview in Chromium on the stored page and the real back end, in browser mode: the docked
// panel (F3) with its title-bar drag and a Pencil stroke followed while it is painted; the pop-up
// (Shift+F3) with its own loading, the frames and "changed" it hears on the channel, the undo it
// sends back, F3 while popped out, its closing; the CRT stage's signal requests; and what it
// ignores (frames that don't decode or have another size, short planes, failing requests).

import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { callOf } from '../harness/calls';
import { launchChromium, type Browser } from '../harness/chromium';
import { startDevServer, type DevServer } from '../harness/devserver';
import { dockedSize, popOutPlace } from '../../src/app/preview/preview_layout';

const run = promisify(execFile);
let server: DevServer;
let browser: Browser;
let work = '';
let main: Page;
let popup: Page | null = null;

interface Call {
  page: Page | null;
  command: string;
  args: unknown;
  at: number;
}
const calls: Call[] = [];

function logged(request: Request): void {
  const call = callOf(request);
  if (call) calls.push({ page: request.frame().page(), command: call.command, args: call.args, at: Date.now() });
}

const sent = (page: Page | null, command: string) => calls.filter((c) => c.page === page && c.command === command).length;

const record = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('vardello.preview') ?? '{}') as Record<string, unknown>);
const counts = (page: Page) =>
  page.evaluate(() => ({ ...(window as any).__vardelloPreview }) as { drawn: number; crtDrawn: number; signals: number; lastVersion: number });

async function canvasBox(page: Page) {
  const box = await page.locator('.picture-canvas').boundingBox();
  if (!box) throw new Error('no picture view');
  return box;
}

beforeAll(async () => {
  server = await startDevServer();
  browser = await launchChromium();
  browser.context.on('request', logged);
  work = await mkdtemp(join(tmpdir(), 'vardello-preview-'));
  const file = join(work, 'rose.png');
  await run('convert', ['rose:', '-scale', '400%', file]);
  main = await browser.context.newPage();
  await main.setViewportSize({ width: 1600, height: 1000 });
  await main.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
  await main.goto(`${server.origin}/index.html?api=${server.port}`);
  await main.waitForFunction(() => (window as any).__vardello?.getState().pic !== null);
  const bytes = await readFile(file);
  await main.evaluate(async (b64) => {
    const store = (window as any).__vardello;
    const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    if (!(await store.apply('open_file_bytes', { name: 'rose.png', keep: false }, data))) throw new Error('not opened');
  }, bytes.toString('base64'));
  await main.waitForFunction(() => (window as any).__vardello.getState().pic?.w === 160 && !(window as any).__vardello.getState().busy);
}, 120_000);

afterAll(async () => {
  await browser?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await server?.stop()).toBe(0);
});

// A Pencil stroke between two picture points (columns, rows of the 160 × 200 picture).
async function stroke(page: Page, from: [number, number], to: [number, number], during?: () => Promise<void>) {
  const box = await canvasBox(page);
  const view = await page.evaluate(() => {
    const s = (window as any).__vardello.getState();
    return { zoom: s.zoom, pan: s.pan, aspect: s.init.pixel_aspect[s.doc.settings.frame.aspect] ?? 1 };
  });
  const pw = 2 * view.aspect * view.zoom;
  const ph = view.zoom;
  const left = box.x + box.width / 2 + view.pan[0] - (160 * pw) / 2;
  const top = box.y + box.height / 2 + view.pan[1] - (200 * ph) / 2;
  const at = (p: [number, number]) => [left + (p[0] + 0.5) * pw, top + (p[1] + 0.5) * ph] as const;
  await page.evaluate(() => (window as any).__vardelloTools.setTool('pencil'));
  await page.mouse.move(...at(from));
  await page.mouse.down();
  await page.mouse.move(...at(to), { steps: 12 });
  await during?.();
  await page.mouse.up();
}

describe('docked', () => {
  it('shows on F3 once there is a render, and its title bar moves it within the area', async () => {
    await main.keyboard.press('F3');
    const dock = main.locator('.preview-dock');
    await expect.poll(() => dock.count()).toBe(1);
    await expect.poll(async () => (await counts(main)).drawn).toBeGreaterThan(0);
    // The rows the panel's rule gives for this canvas area.
    const sizes = await main.evaluate(() => {
      const s = (window as any).__vardello.getState();
      const a = document.querySelector('.canvas-area')!;
      return { w: a.clientWidth, h: a.clientHeight, aspect: s.init.pixel_aspect[s.doc.settings.frame.aspect] ?? 1, d: devicePixelRatio };
    });
    const rows = dockedSize({ w: 160, h: 200, px: [2, 1] }, sizes.aspect, true, sizes.d, sizes, 'sharp', 0).rows;
    expect(await main.locator('.preview-dock .preview-canvas').getAttribute('data-rows')).toBe(String(rows));
    const title = await main.locator('.preview-dock .title span').boundingBox();
    await main.mouse.move(title!.x + 5, title!.y + 5);
    await main.mouse.down();
    await main.mouse.move(title!.x - 95, title!.y + 55, { steps: 5 });
    await main.mouse.up();
    expect(await record(main)).toMatchObject({ open: true, x: 116, y: 66 });
    // Far beyond the area's edges: clamped.
    const area = (await main.locator('.canvas-area').boundingBox())!;
    const panel = (await dock.boundingBox())!;
    const t2 = (await main.locator('.preview-dock .title span').boundingBox())!;
    await main.mouse.move(t2.x + 5, t2.y + 5);
    await main.mouse.down();
    await main.mouse.move(t2.x + 3000, t2.y + 3000, { steps: 3 });
    await main.mouse.up();
    const r = await record(main);
    expect(r.x).toBe(0);
    expect(r.y).toBe(Math.round(area.height) - 40);
    expect(Math.round(panel.x + panel.width)).toBeLessThanOrEqual(Math.round(area.x + area.width));
    await main.evaluate(() => localStorage.setItem('vardello.preview', JSON.stringify({ ...JSON.parse(localStorage.getItem('vardello.preview')!), x: 16, y: 16 })));
    await main.evaluate(() => window.dispatchEvent(new StorageEvent('storage', { key: 'vardello.preview' })));
  });

  it('redraws during a Pencil stroke from the picture view\'s frames', async () => {
    const before = await counts(main);
    let during = before;
    await stroke(main, [10, 190], [90, 196], async () => {
      await main.waitForTimeout(100);
      during = await counts(main);
    });
    expect(during.drawn).toBeGreaterThan(before.drawn);
    expect(during.lastVersion).toBeGreaterThanOrEqual(0);
    await main.waitForFunction(() => !(window as any).__vardello.getState().busy);
  });
});

describe('popped out', () => {
  it('opens the pop-up at the computed size, which loads the picture itself', async () => {
    const area = await main.evaluate(() => ({
      x: (screen as any).availLeft ?? 0,
      y: (screen as any).availTop ?? 0,
      w: screen.availWidth,
      h: screen.availHeight,
      d: devicePixelRatio,
      aspect: (() => {
        const s = (window as any).__vardello.getState();
        return s.init.pixel_aspect[s.doc.settings.frame.aspect] ?? 1;
      })(),
    }));
    const expected = popOutPlace(area, 'sharp', { w: 160, h: 200, px: [2, 1] }, area.aspect, true, area.d);
    const opened = browser.context.waitForEvent('page');
    await main.keyboard.press('Shift+F3');
    popup = await opened;
    // The new page's address can still be empty when the page event comes.
    await popup.waitForURL((url) => url.href.includes(`/index.html?preview=1&api=${server.port}`));
    await popup.waitForFunction(() => document.querySelector('.preview-canvas') !== null);
    const size = await popup.evaluate(() => [window.innerWidth, window.innerHeight]);
    expect(size).toEqual([expected.width, expected.height]);
    expect(await record(main)).toMatchObject({ open: false, poppedOut: true, winScale: 0 });
    expect(await main.locator('.preview-dock').count()).toBe(0);
    const render = calls.find((c) => c.page === popup && c.command === 'render');
    expect(render?.args).toEqual({ sketch: false });
    expect(sent(popup, 'state')).toBeGreaterThan(0);
  });

  it('follows a stroke through the channel, then the render after "changed"', async () => {
    const p = popup!;
    const renders = sent(p, 'render');
    let during = await counts(p);
    await stroke(main, [20, 120], [140, 130], async () => {
      await p.waitForFunction(() => (window as any).__vardelloPreview.lastVersion > 0);
      during = await counts(p);
    });
    expect(during.lastVersion).toBeGreaterThan(0);
    // The stroke lands, the main page renders and says "changed": the pop-up asks for the render.
    await expect.poll(() => sent(p, 'render')).toBeGreaterThan(renders);
    const painted = calls.filter((c) => c.page === main && c.command === 'paint').at(-1)!;
    const asked = calls.filter((c) => c.page === p && c.command === 'render').at(-1)!;
    expect(calls.indexOf(asked)).toBeGreaterThan(calls.indexOf(painted));
  });

  it('sends Ctrl+Z to the main page as undo, but not from a text field', async () => {
    const p = popup!;
    const undos = sent(main, 'undo');
    await p.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'typing';
      document.body.append(input);
      input.focus();
    });
    await p.keyboard.press('Control+z');
    await p.waitForTimeout(300);
    expect(sent(main, 'undo')).toBe(undos);
    await p.evaluate(() => document.getElementById('typing')?.remove());
    await p.keyboard.press('Control+z');
    await expect.poll(() => sent(main, 'undo')).toBe(undos + 1);
    await main.waitForFunction(() => !(window as any).__vardello.getState().busy);
  });

  it('ignores frames that don\'t decode or have another size', async () => {
    const p = popup!;
    await expect.poll(async () => (await counts(p)).lastVersion).toBe(-1);
    const before = await counts(p);
    await main.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 10;
      c.height = 10;
      const channel = new BroadcastChannel('vardello');
      channel.postMessage({ frame: 'data:image/png;base64,AAAA' });
      channel.postMessage({ frame: c.toDataURL('image/png') });
      channel.close();
    });
    await expect.poll(async () => (await counts(p)).drawn).toBeGreaterThan(before.drawn);
    expect((await counts(p)).lastVersion).toBe(-1);
    expect(await p.locator('.preview-canvas').count()).toBe(1);
    // A frame heard before a "changed" is older than the picture that "changed" loads: however
    // late its decoding ends, it never shows over that picture.
    const renders = sent(p, 'render');
    const drawn = (await counts(p)).drawn;
    await main.evaluate(() => {
      const pic = (window as any).__vardello.getState().pic;
      const c = document.createElement('canvas');
      c.width = pic.w;
      c.height = pic.h;
      const channel = new BroadcastChannel('vardello');
      channel.postMessage({ frame: c.toDataURL('image/png') });
      channel.postMessage('changed');
      channel.close();
    });
    await expect.poll(() => sent(p, 'render')).toBeGreaterThan(renders);
    await expect.poll(async () => (await counts(p)).drawn).toBeGreaterThan(drawn);
    await p.waitForTimeout(300);
    expect((await counts(p)).lastVersion).toBe(-1);
  });

  it('F3 in the main page while popped out opens no docked panel', async () => {
    await main.bringToFront();
    await main.keyboard.press('F3');
    await main.waitForTimeout(300);
    expect(await main.locator('.preview-dock').count()).toBe(0);
    expect(await record(main)).toMatchObject({ open: false, poppedOut: true });
  });

  it('keeps poppedOut while hidden, clears it when closed; then F3 docks', async () => {
    const p = popup!;
    await p.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      Object.defineProperty(document, 'hidden', { value: true, configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(await record(main)).toMatchObject({ poppedOut: true });
    await p.close({ runBeforeUnload: true });
    popup = null;
    await expect.poll(async () => (await record(main)).poppedOut).toBe(false);
    // Until the main page sees the closed window as closed (the storage event, the window's
    // closed flag), F3 brings that window forward and changes nothing: press it again then.
    await expect
      .poll(async () => {
        if ((await record(main)).open !== true) await main.keyboard.press('F3');
        return (await record(main)).open;
      })
      .toBe(true);
    await expect.poll(() => main.locator('.preview-dock').count()).toBe(1);
  });
});

describe('the CRT stage', () => {
  it('asks for the signal once, 120 ms after the last change, and not during a stroke', async () => {
    // The page's clock stands still from here until resumed.
    await main.clock.install();
    await main.clock.pauseAt(Date.now() + 2000);
    const signals = () => sent(main, 'crt_signal');
    const start = signals();
    await main.evaluate(() => {
      const r = JSON.parse(localStorage.getItem('vardello.preview')!);
      localStorage.setItem('vardello.preview', JSON.stringify({ ...r, mode: 'crt' }));
      window.dispatchEvent(new StorageEvent('storage', { key: 'vardello.preview' }));
    });
    await main.clock.runFor(119);
    expect(signals()).toBe(start);
    await main.clock.runFor(1);
    await expect.poll(signals).toBe(start + 1);
    await main.clock.runFor(500);
    expect(signals()).toBe(start + 1);
    await expect.poll(async () => (await counts(main)).crtDrawn).toBeGreaterThan(0);
    await main.clock.resume();
    const during = await new Promise<number>((resolve, reject) => {
      void stroke(main, [10, 180], [80, 192], async () => {
        await main.waitForTimeout(400);
        resolve(signals());
      }).catch(reject);
    });
    expect(during).toBe(start + 1);
    await expect.poll(signals).toBe(start + 2);
  });
});

describe('bad input', () => {
  it('waits for the picture while renders fail or come short, and keeps the last picture', async () => {
    let mode: 'fail' | 'short' | 'real' = 'short';
    await browser.context.route(`${server.origin}/call`, async (route) => {
      const command = route.request().headers()['x-cmd'];
      const fromPopup = route.request().frame().page() !== main;
      if (!fromPopup || command !== 'render' || mode === 'real') return route.continue();
      if (mode === 'fail') return route.fulfill({ status: 500, body: 'no' });
      // The real reply with its planes cut short.
      const response = await route.fetch();
      const body = await response.body();
      const json = body.readUInt32LE(0);
      return route.fulfill({ response, body: body.subarray(0, 4 + json + 100) });
    });
    await main.evaluate(() => {
      const r = JSON.parse(localStorage.getItem('vardello.preview')!);
      localStorage.setItem('vardello.preview', JSON.stringify({ ...r, mode: 'sharp' }));
    });
    const opened = browser.context.waitForEvent('page');
    await main.keyboard.press('Shift+F3');
    const p = await opened;
    await p.waitForLoadState();
    await p.waitForTimeout(500);
    expect(await p.locator('.preview-waiting').textContent()).toBe('Waiting for the picture…');
    mode = 'real';
    await p.evaluate(() => window.dispatchEvent(new Event('focus')));
    await p.waitForSelector('.preview-canvas');
    mode = 'fail';
    await main.evaluate(() => {
      const channel = new BroadcastChannel('vardello');
      channel.postMessage('changed');
      channel.close();
    });
    await p.waitForTimeout(500);
    expect(await p.locator('.preview-canvas').count()).toBe(1);
    await browser.context.unroute(`${server.origin}/call`);
    await p.close();
  });
});
