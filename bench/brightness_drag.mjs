// A Brightness drag in the side panels, in Chromium on the development server: a 1024 × 1024 JPEG
// (ImageMagick's seeded plasma) as a koala picture at quality fast, all threads; the pointer
// drags the Adjust panel's Brightness slider for 2 s (a move every 16 ms) and lets go. Reports the
// pictures drawn per second during the drag (each new render reply drawn by the picture view) and
// the time from the release to the drawing of the final picture (target under 200 ms), as the
// median over the runs.
//
// usage: node bench/brightness_drag.mjs --devserver BUILD/app/vardello-devserver [--runs N]
// Build the development server in Release (or RelWithDebInfo) for figures worth comparing.

import { rmSync } from 'node:fs';
import { benchWork, convertToKoala, devserverOption, koalaSettled, openBenchPage, option, startDevserver } from './browser_bench.mjs';

const devserver = devserverOption('usage: node bench/brightness_drag.mjs --devserver PATH [--runs N]');
const runs = Number(option('--runs', '5'));

const dragMs = 2000;
const moveEveryMs = 16;

const { work, jpegBytes } = benchWork('vardello-drag-bench-');

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
};

// In the page: every new picture the view draws, with its time, and the time of the release.
function recordDrawing() {
  const store = window.__vardello;
  const log = { drawn: [], release: null, last: null };
  window.addEventListener('vardello-frame', (e) => {
    const pic = store.getState().pic;
    if (e.detail === null || pic === log.last) return;
    log.last = pic;
    log.drawn.push(performance.now());
  });
  window.addEventListener('pointerup', () => void (log.release = performance.now()), { capture: true });
  window.__dragLog = log;
}

const server = await startDevserver(devserver, work);
const rows = [];
let context;
try {
  let page;
  ({ context, page } = await openBenchPage(work, server.url, { width: 1280, height: 1200 }, jpegBytes));
  const settled = () => koalaSettled(page);
  await convertToKoala(page, 'fast');
  await page.evaluate(recordDrawing);
  const slider = page.locator('[data-panel="Adjust"] input[type="range"][aria-label="Brightness"]');
  for (let run = 0; run < runs; run++) {
    await page.evaluate(() => window.__vardello.updateSettings((s) => void (s.tone.brightness = -0.5), 'Brightness'));
    await settled();
    await page.waitForTimeout(300);
    await slider.scrollIntoViewIfNeeded();
    const box = await slider.boundingBox();
    const y = box.y + box.height / 2;
    const x0 = box.x + box.width * 0.25;
    await page.evaluate(() => {
      window.__dragLog.drawn = [];
      window.__dragLog.release = null;
    });
    await page.mouse.move(x0, y);
    await page.mouse.down();
    const start = await page.evaluate(() => performance.now());
    const steps = Math.round(dragMs / moveEveryMs);
    const t0 = Date.now();
    for (let i = 1; i <= steps; i++) {
      // There and back: the value keeps changing for the whole drag.
      const phase = i / steps;
      const along = phase < 0.5 ? phase * 2 : 2 - phase * 2;
      await page.mouse.move(x0 + along * box.width * 0.5, y);
      const wait = t0 + i * moveEveryMs - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    }
    await page.mouse.up();
    await settled();
    await page.waitForTimeout(100);
    const log = await page.evaluate(() => window.__dragLog);
    const during = log.drawn.filter((t) => t <= log.release);
    const seconds = (log.release - start) / 1000;
    const final = log.drawn.at(-1);
    rows.push({ perSecond: during.length / seconds, release: final > log.release ? final - log.release : 0, pictures: log.drawn.length });
  }
} finally {
  await context?.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}

console.log(`Brightness drag, ${dragMs / 1000} s, koala fast on a 1024 × 1024 JPEG, all threads (${runs} runs)`);
for (const [i, r] of rows.entries())
  console.log(`  run ${i + 1}: ${r.perSecond.toFixed(1)} pictures/s during the drag, ${r.release.toFixed(0)} ms from the release to the final picture`);
console.log(
  `median: ${median(rows.map((r) => r.perSecond)).toFixed(1)} pictures/s; release to final picture ${median(rows.map((r) => r.release)).toFixed(0)} ms (target under 200 ms)`,
);
