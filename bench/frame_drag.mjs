// Frame tool drags through the picture view, in Chromium on the development server (8 processors,
// taskset -c 0-7): the 1024 × 1024 JPEG (ImageMagick's seeded plasma) as a koala picture at zoom 3,
// automatic refine off, the Frame tool in hand.
// - A placement drag step: from the pointer move to its settings change queued in the document
//   store with the store's subscribers told (the handle's new placement worked out and snapped);
//   median and 95th percentile, target under 1 ms; for the east handle plain, with Shift (the
//   shape kept), with Alt (no snapping), a corner with Shift, and moving the placement.
// - The whole pointer move's handlers (the step, then the panels that show the settings drawn
//   again by React in the same task) and the redraw that shows it (from a frame callback queued
//   before the view's to one queued after it), medians and 95th percentiles.
//
// usage: node bench/frame_drag.mjs --devserver BUILD/app/vardello-devserver [--drags N]
// Build the development server in Release (or RelWithDebInfo) for figures worth comparing.

import { rmSync } from 'node:fs';
import { benchWork, convertToKoala, devserverOption, koalaSettled, logPointerMoves, openBenchPage, option, quantile, startDevserver } from './browser_bench.mjs';

const devserver = devserverOption('usage: node bench/frame_drag.mjs --devserver PATH [--drags N]');
const drags = Number(option('--drags', '4'));
const movesPerDrag = 40;

const { work, jpegBytes } = benchWork('vardello-frame-bench-');

// The placement's handle (fractions of its rectangle) on the page.
function handlePoint([fx, fy]) {
  const s = window.__vardello.getState();
  const c = document.querySelector('.picture-canvas').getBoundingClientRect();
  const place = s.doc.settings.frame.place ?? s.pic.frame.place;
  const band = s.pic.frame.band;
  const zoom = s.zoom;
  const sw = s.pic.px[0] * zoom;
  const W = s.pic.w * sw;
  const H = s.pic.h * s.pic.px[1] * zoom;
  const ox = c.width / 2 + s.pan[0] - W / 2;
  const oy = c.height / 2 + s.pan[1] - H / 2;
  const x = ox - band * sw + (place[0] + fx * (place[2] - place[0])) * (W + band * sw);
  const y = oy + (place[1] + fy * (place[3] - place[1])) * H;
  return [c.left + x, c.top + y];
}

const server = await startDevserver(devserver, work, '0-7');
const results = [];
let context;
try {
  let page;
  ({ context, page } = await openBenchPage(work, server.url, { width: 1900, height: 1100 }, jpegBytes));
  await convertToKoala(page);
  await page.evaluate(() => {
    window.__vardello.set({ fit: false, zoom: 3, pan: [0, 0] });
    window.__vardelloTools.setTool('frame');
  });
  await page.waitForTimeout(300);
  await page.evaluate(logPointerMoves);
  // The step ends when the store tells its subscribers (this one is told last) of the change.
  await page.evaluate(() => {
    const steps = [];
    let start = null;
    window.addEventListener('pointermove', () => void (start = performance.now()), { capture: true });
    // A move that changes nothing ends without a step.
    window.addEventListener('pointermove', () => void (start = null));
    window.__vardello.subscribe(() => {
      if (start === null) return;
      steps.push(performance.now() - start);
      start = null;
    });
    window.__frameSteps = steps;
  });
  const cases = [
    ['east handle', [1, 0.5], [], 1, 0.3],
    ['east handle, Shift', [1, 0.5], ['Shift'], 1, 0.3],
    ['east handle, Alt', [1, 0.5], ['Alt'], 1, 0.3],
    ['south-east corner, Shift', [1, 1], ['Shift'], 1, 1],
    ['moving', [0.5, 0.5], [], 1, 0.6],
  ];
  for (const [name, handle, keys, ax, ay] of cases) {
    await page.evaluate(() => void (window.__moveLog.moves = [], window.__frameSteps.length = 0));
    for (let d = 0; d < drags; d++) {
      const [x, y] = await page.evaluate(handlePoint, handle);
      for (const k of keys) await page.keyboard.down(k);
      await page.mouse.move(x, y);
      await page.mouse.down();
      for (let i = 1; i <= movesPerDrag; i++) {
        const t = Math.sin((i / movesPerDrag) * Math.PI);
        await page.mouse.move(x - 120 * t * ax, y - 80 * t * ay + (i % 3));
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      }
      // Called off: every drag starts from the same placement.
      await page.keyboard.press('Escape');
      await page.mouse.up();
      for (const k of keys) await page.keyboard.up(k);
      await koalaSettled(page);
    }
    const moves = await page.evaluate(() => window.__moveLog.moves);
    const steps = await page.evaluate(() => window.__frameSteps);
    results.push({
      name,
      step: quantile(steps, 0.5),
      step95: quantile(steps, 0.95),
      steps: steps.length,
      median: quantile(moves.map((m) => m.handler), 0.5),
      p95: quantile(moves.map((m) => m.handler), 0.95),
      redraw: quantile(moves.map((m) => m.redraw), 0.5),
      redraw95: quantile(moves.map((m) => m.redraw), 0.95),
      count: moves.length,
    });
  }
} finally {
  await context?.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}

console.log(`Frame tool drags on a koala picture at zoom 3, ${movesPerDrag} moves a drag, ${drags} drags a row, back end on taskset -c 0-7`);
for (const r of results)
  console.log(
    `  ${r.name}: a drag step median ${r.step.toFixed(2)} ms, p95 ${r.step95.toFixed(2)} ms (target under 1 ms; ${r.steps} steps); the move's handlers with React's redrawn panels median ${r.median.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms; the view's redraw median ${r.redraw.toFixed(2)} ms, p95 ${r.redraw95.toFixed(2)} ms (${r.count} moves)`,
  );
