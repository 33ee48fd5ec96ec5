// The selection tools through the picture view, in Chromium on the development server (8
// processors, taskset -c 0-7): the 1024 × 1024 JPEG (ImageMagick's seeded plasma) as a hires
// (320 × 200) and a koala (160 × 200) picture, automatic refine off.
// - A magic wand click, "that color everywhere": the press's handlers and the redraw with its
//   ants (target: within one 16 ms frame).
// - Ctrl+A, then with the Move tool the first arrow (the lift of the whole picture) and each arrow
//   after it (a move of that piece): the key's handlers and the redraw (target: within 16 ms).
// - Enter on that piece moved by one pixel: the key's handlers and redraw (the piece placed
//   locally), and from the key to the frame drawing the new render (target under 50 ms on koala,
//   all threads).
// - A 64 × 64 piece turned by its round handle: each pointer move's handlers and the redraw
//   (target under 16 ms).
// - A 4,096 × 4,096 PNG pasted (the paste event's file): from the event to the frame showing the
//   floating piece (reported).
// Median and 95th percentile of each.
//
// usage: node bench/selection_tools.mjs --devserver BUILD/app/vardello-devserver [--repeats N]
// Build the development server in Release (or RelWithDebInfo) for figures worth comparing.

import { rmSync } from 'node:fs';
import { benchWork, convertTo, devserverOption, formatSettled, openBenchPage, option, pictureToScreen, quantile, startDevserver } from './browser_bench.mjs';

const devserver = devserverOption('usage: node bench/selection_tools.mjs --devserver PATH [--repeats N]');
const repeats = Number(option('--repeats', '5'));
const { work, jpegBytes } = benchWork('vardello-selection-bench-');
const ms = (v) => (Number.isFinite(v) ? v.toFixed(1) : '–');

// In the page: for pointer presses, pointer moves and keys, the handlers (a capture listener on the
// window first, a bubbling one last) and the redraw that shows them (between a frame callback
// queued before the view's and one queued after the handlers); each key's time to the first frame
// of a render that came after it; the pasted picture's time to the frame that shows it floating.
function instrument() {
  const store = window.__vardello;
  const log = { pointerdown: [], pointermove: [], keydown: [], rendered: [], pasted: [] };
  const pending = {};
  for (const type of ['pointerdown', 'pointermove', 'keydown']) {
    window.addEventListener(
      type,
      () => {
        const e = { start: performance.now(), handled: 0, before: 0 };
        pending[type] = e;
        requestAnimationFrame(() => void (e.before = performance.now()));
      },
      { capture: true },
    );
    window.addEventListener(type, () => {
      const e = pending[type];
      if (!e) return;
      e.handled = performance.now();
      requestAnimationFrame(() => log[type].push({ handler: e.handled - e.start, redraw: performance.now() - e.before }));
    });
  }
  let keyAt = null;
  window.addEventListener('keydown', (e) => void (e.key === 'Enter' && (keyAt = { at: performance.now(), pic: store.getState().pic })), { capture: true });
  window.addEventListener('vardello-frame', (e) => {
    const pic = store.getState().pic;
    if (!keyAt || e.detail?.local || pic === keyAt.pic || store.getState().busy) return;
    log.rendered.push(performance.now() - keyAt.at);
    keyAt = null;
  });
  window.__selLog = log;
}

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function convert(page, format) {
  await convertTo(page, format);
  await page.evaluate(() => window.__vardello.set({ fit: false, zoom: 2, pan: [0, 0] }));
  await frames(page);
}

const take = (page, type) => page.evaluate((t) => window.__selLog[t].splice(0), type);
const totals = (list) => list.map((e) => e.handler + e.redraw);
const floating = (page) => page.evaluate(() => window.__vardelloTools.getState().sel.float !== null);

const server = await startDevserver(devserver, work, '0-7');
const rows = [];
let context;
try {
  let page;
  ({ context, page } = await openBenchPage(work, server.url, { width: 1900, height: 1100 }, jpegBytes));
  await page.evaluate(instrument);
  for (const format of ['hires', 'koala']) {
    await convert(page, format);
    const at = await pictureToScreen(page);
    const [w, h] = await page.evaluate(() => [window.__vardello.getState().pic.w, window.__vardello.getState().pic.h]);
    await page.evaluate(() => window.__vardelloTools.setOptions({ wandAll: true, cellMode: 'recolor' }));

    // The wand, that colour everywhere.
    await page.keyboard.press('w');
    await take(page, 'pointerdown');
    for (let i = 0; i < repeats; i++) {
      await page.mouse.click(...at(((i + 1) * w) / (repeats + 2), h / 2));
      await frames(page);
    }
    rows.push({ format, what: 'Wand click, that color everywhere, with its ants', list: totals(await take(page, 'pointerdown')) });

    // The whole picture lifted by the first arrow, moved by the next ones; Enter places it.
    const lifts = [];
    const moves = [];
    const enters = [];
    for (let i = 0; i < repeats; i++) {
      await page.keyboard.press('Control+a');
      await page.keyboard.press('v');
      await frames(page);
      await take(page, 'keydown');
      await page.keyboard.press('ArrowRight');
      await frames(page);
      lifts.push(...totals(await take(page, 'keydown')));
      for (let k = 0; k < 10; k++) {
        await page.keyboard.press(k % 2 ? 'ArrowLeft' : 'ArrowDown');
        await frames(page);
      }
      moves.push(...totals(await take(page, 'keydown')));
      if (!(await floating(page))) throw new Error('the whole picture did not float');
      await page.keyboard.press('Enter');
      await page.waitForFunction((n) => window.__selLog.rendered.length > n, i, { timeout: 60_000, polling: 5 });
      await formatSettled(page, format);
      enters.push(...totals(await take(page, 'keydown')));
      await page.keyboard.press('Control+d');
      await page.keyboard.press('Control+z');
      await formatSettled(page, format);
    }
    rows.push({ format, what: 'Move: the arrow that lifts the whole picture', list: lifts });
    rows.push({ format, what: 'Move: each arrow moving that piece', list: moves });
    rows.push({ format, what: "Enter: the key's handlers and redraw (placed locally)", list: enters });
    rows.push({ format, what: 'Enter to the frame of the new render', list: await take(page, 'rendered') });

    // A 64 × 64 piece turned by its knob, 22 px above its top edge's middle.
    await page.evaluate(
      ([pw, ph]) => {
        const m = new Uint8Array(pw * ph);
        for (let y = 60; y < 124; y++) m.fill(1, y * pw + 40, y * pw + 104);
        window.__vardelloTools.setSel({ mask: m });
      },
      [w, h],
    );
    await page.keyboard.press('ArrowRight');
    await frames(page);
    // Lifted and moved one pixel right: the piece covers (41, 60)-(104, 123).
    const [cx, cy] = at(41 + 32, 60 + 32);
    const top = at(41 + 32, 60)[1];
    await take(page, 'pointermove');
    for (let i = 0; i < repeats; i++) {
      await page.mouse.move(cx, top - 22);
      await page.mouse.down();
      for (let k = 1; k <= 24; k++) {
        const a = (k * 15 * Math.PI) / 180;
        await page.mouse.move(cx + 80 * Math.sin(a), cy - 80 * Math.cos(a));
        await frames(page);
      }
      await page.mouse.up();
      await frames(page);
      await page.keyboard.press('Control+z');
    }
    rows.push({ format, what: 'Move: each move turning a 64 × 64 piece by its knob', list: totals(await take(page, 'pointermove')) });
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+d');
  }

  // A 4,096 × 4,096 PNG pasted.
  const pasted = [];
  for (let i = 0; i < Math.min(repeats, 3); i++) {
    pasted.push(
      await page.evaluate(async (seed) => {
        const c = new OffscreenCanvas(4096, 4096);
        const ctx = c.getContext('2d');
        const g = ctx.createLinearGradient(0, 0, 4096, 4096);
        g.addColorStop(0, `hsl(${seed * 40}, 70%, 30%)`);
        g.addColorStop(0.5, '#e0c080');
        g.addColorStop(1, '#3050a0');
        ctx.fillStyle = g;
        ctx.fillRect(0, 0, 4096, 4096);
        for (let k = 0; k < 200; k++) {
          ctx.fillStyle = `hsl(${(k * 37 + seed * 11) % 360}, 60%, 50%)`;
          ctx.fillRect((k * 997) % 4000, (k * 613) % 4000, 96, 96);
        }
        const blob = await c.convertToBlob({ type: 'image/png' });
        const data = new DataTransfer();
        data.items.add(new File([blob], 'big.png', { type: 'image/png' }));
        const tools = window.__vardelloTools;
        const start = performance.now();
        window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
        const shown = await new Promise((resolve) => {
          const off = tools.subscribe(() => {
            if (tools.getState().sel.float === null) return;
            off();
            resolve(true);
          });
          setTimeout(() => resolve(false), 120_000);
        });
        if (!shown) return NaN;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return performance.now() - start;
      }, i),
    );
    await page.keyboard.press('Escape');
  }
  rows.push({ format: 'koala', what: 'Paste of a 4,096 × 4,096 PNG to the floating piece shown', list: pasted });
} catch (e) {
  console.error(e);
} finally {
  await context?.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}

console.log('format  what                                                        median    p95   (ms)');
for (const r of rows) console.log(`${r.format.padEnd(7)} ${r.what.padEnd(60)} ${ms(quantile(r.list, 0.5)).padStart(6)} ${ms(quantile(r.list, 0.95)).padStart(6)}`);
