// The Image stamp and Text tools through the picture view, in Chromium on the development server
// (8 processors, taskset -c 0-7): the 1024 × 1024 JPEG (ImageMagick's seeded plasma) as a koala
// picture (160 × 200) fitted to the view, automatic refine off.
// - The stamp's picture loaded: the edge colour, the cut-out and its trim of the 1024 × 1024
//   picture (target under 100 ms; `__vardelloStamp.times.cut`).
// - The stamp pixels for a new W (target under 30 ms; `__vardelloStamp.times.stamp`).
// - Each hover's preview (the pointer move's handlers and the redraw after it; target within one
//   16 ms frame): a 160 × 100 stamp in its own colours with blended edges, outline and shadow; 10
//   characters of DejaVu Sans at size 48 with outline and shadow.
// - A stamp's click to the frame drawing its new render (target under 50 ms).
// Median and 95th percentile of each.
//
// usage: node bench/stamp_text.mjs --devserver BUILD/app/vardello-devserver [--repeats N]
// Build the development server in Release (or RelWithDebInfo) for figures worth comparing.

import { rmSync } from 'node:fs';
import { benchWork, calibrate, convertToKoala, devserverOption, logPointerMoves, openBenchPage, option, quantile, startDevserver } from './browser_bench.mjs';

const devserver = devserverOption('usage: node bench/stamp_text.mjs --devserver PATH [--repeats N]');
const repeats = Number(option('--repeats', '10'));
const { work, jpegBytes } = benchWork('vardello-stamp-bench-');
const ms = (v) => (Number.isFinite(v) ? v.toFixed(1) : '–');

// In the page: each press's time to the frame drawing a render with another layer.
function logPresses() {
  const store = window.__vardello;
  const log = { presses: [] };
  window.addEventListener(
    'pointerdown',
    () => log.presses.push({ at: performance.now(), pic: store.getState().pic, shown: null }),
    { capture: true },
  );
  window.addEventListener('vardello-frame', () => {
    const pic = store.getState().pic;
    for (const p of log.presses) if (p.shown === null && pic && pic !== p.pic && pic.layer !== p.pic.layer) p.shown = performance.now() - p.at;
  });
  window.__pressLog = log;
}

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const movesOf = (page) => page.evaluate(() => window.__moveLog.moves.splice(0).map((m) => m.handler + m.redraw));

const server = await startDevserver(devserver, work, '0-7');
const rows = [];
let context;
try {
  let page;
  ({ context, page } = await openBenchPage(work, server.url, { width: 1900, height: 1100 }, jpegBytes));
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  await page.evaluate(logPointerMoves);
  await page.evaluate(logPresses);
  await convertToKoala(page);
  await page.evaluate(() => window.__vardello.set({ fit: true }));
  await frames(page);
  const at = await calibrate(page);
  const tools = (v) => page.evaluate((o) => window.__vardelloTools.setOptions(o), v);
  const image = (v) => page.evaluate((o) => window.__vardelloTools.setOptions({ image: { ...window.__vardelloTools.getState().image, ...o } }), v);
  const text = (v) => page.evaluate((o) => window.__vardelloTools.setOptions({ text: { ...window.__vardelloTools.getState().text, ...o } }), v);

  // The Image stamp: the picture loaded again and again.
  await page.keyboard.press('k');
  await tools({ cellMode: 'recolor' });
  const cuts = [];
  for (let i = 0; i < repeats; i++) {
    await page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      await window.__vardelloStamp.load(new Blob([bytes], { type: 'image/jpeg' }), `plasma${Date.now()}.jpg`);
    }, jpegBytes.toString('base64'));
    cuts.push(await page.evaluate(() => window.__vardelloStamp.times.cut));
  }
  rows.push({ what: 'Image stamp: edge colour, cut-out and trim of 1024 × 1024', list: cuts });

  // A new W, then a hover that makes its stamp pixels.
  await image({ colors: 'own', dither: 'nearest', edges: 'blend', outline: true, shadow: true, alpha: 'auto', bg: 'auto' });
  const sizes = [];
  for (let i = 0; i < repeats; i++) {
    await image({ w: 100 + i, h: 60 + i });
    await page.mouse.move(...at(80 + (i % 3), 100));
    await frames(page);
    sizes.push(await page.evaluate(() => window.__vardelloStamp.times.stamp));
  }
  rows.push({ what: 'Image stamp: stamp pixels for a new W', list: sizes });

  await image({ w: 160, h: 100 });
  await page.mouse.move(...at(10, 10));
  await frames(page);
  await movesOf(page);
  for (let i = 0; i < repeats * 4; i++) {
    await page.mouse.move(...at(20 + ((i * 7) % 120), 30 + ((i * 11) % 140)));
    await frames(page);
  }
  rows.push({ what: 'Image stamp: hover preview, 160 × 100, own, blend, outline, shadow', list: await movesOf(page) });

  // A stamp's click to its render.
  await image({ w: 48, h: 30 });
  const shown = [];
  for (let i = 0; i < repeats; i++) {
    await page.evaluate(() => void (window.__pressLog.presses = []));
    await page.mouse.click(...at(30 + ((i * 13) % 100), 40 + ((i * 17) % 120)));
    await page.waitForFunction(() => window.__pressLog.presses.at(-1)?.shown != null, null, { timeout: 20_000, polling: 5 }).catch(() => undefined);
    shown.push(await page.evaluate(() => window.__pressLog.presses.at(-1)?.shown ?? NaN));
    await frames(page);
    await page.waitForTimeout(100);
  }
  rows.push({ what: "Image stamp: click to the new render's frame", list: shown });

  // The Text tool: DejaVu Sans at 48 with outline and shadow.
  await page.mouse.move(5, 5);
  await page.keyboard.press('t');
  const fonts = await page.evaluate(async () => {
    const r = await fetch('/call', { method: 'POST', headers: { 'x-cmd': 'fonts', 'x-args': '%7B%7D' } });
    const bytes = new Uint8Array(await r.arrayBuffer());
    const n = new DataView(bytes.buffer).getUint32(0, true);
    return JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + n))).fonts;
  });
  const dejavu = fonts.find((f) => f.name === 'DejaVu Sans Book' || f.name === 'DejaVu Sans');
  if (!dejavu) throw new Error('no DejaVu Sans among the fonts');
  await text({ text: 'Vardello64', font: dejavu.id, size: 48, edges: 'blend', outline: true, shadow: true });
  await page.waitForFunction(() => document.querySelector('.optionsbar')?.textContent?.match(/\d+ × \d+/) != null, null, { timeout: 20_000 });
  await page.waitForTimeout(300);
  await page.mouse.move(...at(80, 100));
  await frames(page);
  await movesOf(page);
  for (let i = 0; i < repeats * 4; i++) {
    await page.mouse.move(...at(30 + ((i * 7) % 100), 40 + ((i * 11) % 120)));
    await frames(page);
  }
  rows.push({ what: 'Text: hover preview, 10 characters DejaVu Sans 48, outline, shadow', list: await movesOf(page) });
} catch (e) {
  console.error(e);
} finally {
  await context?.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}

console.log('koala   what                                                                 median    p95   (ms)');
for (const r of rows) console.log(`        ${r.what.padEnd(68)} ${ms(quantile(r.list, 0.5)).padStart(6)} ${ms(quantile(r.list, 0.95)).padStart(6)}`);
