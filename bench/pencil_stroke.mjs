// Pencil strokes through the picture view, in Chromium on the development server (8 processors,
// taskset -c 0-7): the 1024 × 1024 JPEG (ImageMagick's seeded plasma) as a koala picture (160 × 200,
// 320 × 200 on the screen) at zoom 4, automatic refine off.
// - Each pointer move's main-thread time: its handlers, then the redraw that shows it (from a frame
//   callback queued before the view's to one queued after it), for sizes 1 and 8 with the mirror
//   off and r8; median and 95th percentile (targets under 8 ms and under 16 ms), and how many
//   moves were drawn in the next frame.
// - From the release to the frame that draws the render holding the stroke: median (target under
//   50 ms) and 95th percentile.
// - The page's JS heap after a forced collection, before and after 100 strokes (target: within
//   1 MB).
//
// usage: node bench/pencil_stroke.mjs --devserver BUILD/app/vardello-devserver [--strokes N]
// Build the development server in Release (or RelWithDebInfo) for figures worth comparing.

import { rmSync } from 'node:fs';
import { benchWork, convertToKoala, devserverOption, koalaSettled, openBenchPage, option, quantile, startDevserver } from './browser_bench.mjs';

const devserver = devserverOption('usage: node bench/pencil_stroke.mjs --devserver PATH [--strokes N]');
const strokes = Number(option('--strokes', '6'));
const movesPerStroke = 40;

const { work, jpegBytes } = benchWork('vardello-pencil-bench-');


// In the page: per pointer move over the canvas, the handlers' time and the redraw's (between a
// frame callback queued before the view's and one queued after its handler), and whether the
// redraw ran in the first frame after the move; per release, the time to the frame event of the
// first new picture.
function instrument() {
  const store = window.__vardello;
  const log = { moves: [], releases: [], paints: 0 };
  // A stroke that changes no pixel sends no paint, and no render follows it.
  const paint = store.paint;
  store.paint = (...args) => {
    log.paints += 1;
    return paint(...args);
  };
  let move = null;
  window.addEventListener(
    'pointermove',
    () => {
      const start = performance.now();
      move = { start, handled: 0, before: 0 };
      const m = move;
      requestAnimationFrame((t) => void (m.before = performance.now(), (m.frame = t)));
    },
    { capture: true },
  );
  window.addEventListener('pointermove', () => {
    const m = move;
    if (!m) return;
    m.handled = performance.now();
    requestAnimationFrame((t) => {
      const drawn = performance.now();
      log.moves.push({ handler: m.handled - m.start, redraw: drawn - m.before, next: t === m.frame && t - m.start < 34 });
    });
  });
  window.addEventListener(
    'pointerup',
    () => {
      const release = { at: performance.now(), pic: store.getState().pic, shown: null, paints: log.paints };
      log.releases.push(release);
    },
    { capture: true },
  );
  window.addEventListener('vardello-frame', () => {
    const pic = store.getState().pic;
    // The render reply brings planes of its own; the local commit before it shares the old ones.
    for (const r of log.releases) if (r.shown === null && pic && pic.layer !== r.pic.layer) r.shown = performance.now() - r.at;
  });
  window.__pencilLog = log;
}

const server = await startDevserver(devserver, work, '0-7');
const results = [];
let release = [];
let heap = null;
let missed = 0;
let unchanged = 0;
let strokesMade = 0;
let context;
try {
  let page;
  ({ context, page } = await openBenchPage(work, server.url, { width: 1900, height: 1100 }, jpegBytes));
  const settled = () => koalaSettled(page);
  await convertToKoala(page);
  await page.evaluate(() => window.__vardello.set({ fit: false, zoom: 4, pan: [0, 0] }));
  await page.waitForTimeout(300);
  await page.evaluate(instrument);
  const box = await page.locator('.picture-canvas').boundingBox();
  const geometry = await page.evaluate(() => {
    const c = document.querySelector('.picture-canvas').getBoundingClientRect();
    return { w: c.width, h: c.height };
  });
  // The picture is 640 × 800 CSS px at zoom 4, centred in the canvas.
  const ox = box.x + (geometry.w - 1280) / 2;
  const oy = box.y + (geometry.h - 800) / 2;
  const stroke = async (k, moves) => {
    strokesMade += 1;
    const y0 = oy + 40 + ((k * 37) % 700);
    // Another colour each stroke, so every stroke changes pixels.
    await page.evaluate((c) => window.__vardello.set({ primary: c }), (k % 15) + 1);
    await page.mouse.move(ox + 100, y0);
    await page.mouse.down();
    for (let i = 1; i <= moves; i++) {
      await page.mouse.move(ox + 100 + i * 25, y0 + Math.sin(i / 5) * 30);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    }
    await page.mouse.up();
    await settled();
    // A stroke over pixels that all showed its colour already changes nothing: no render to wait for.
    if (await page.evaluate(() => window.__pencilLog.paints === window.__pencilLog.releases.at(-1)?.paints)) {
      unchanged += 1;
      await page.evaluate(() => void window.__pencilLog.releases.pop());
      return;
    }
    // A stroke whose render isn't drawn within 10 s counts as missed.
    await page.waitForFunction(() => window.__pencilLog.releases.at(-1)?.shown !== null, null, { timeout: 10_000, polling: 5 }).catch(() => {
      missed += 1;
    });
  };
  let k = 0;
  for (const [size, mirror] of [
    [1, 'none'],
    [8, 'none'],
    [1, 'r8'],
    [8, 'r8'],
  ]) {
    await page.evaluate(([b, m]) => window.__vardelloTools.setOptions({ brush: b, mirror: m, cellMode: 'recolor' }), [size, mirror]);
    await page.evaluate(() => void (window.__pencilLog.moves = []));
    for (let s = 0; s < strokes; s++) await stroke(k++, movesPerStroke);
    const moves = await page.evaluate(() => window.__pencilLog.moves);
    const total = moves.map((m) => m.handler + m.redraw);
    results.push({
      size,
      mirror,
      median: quantile(total, 0.5),
      p95: quantile(total, 0.95),
      handler: quantile(moves.map((m) => m.handler), 0.5),
      next: moves.filter((m) => m.next).length,
      count: moves.length,
    });
  }
  release = await page.evaluate(() => window.__pencilLog.releases.map((r) => r.shown));
  await page.evaluate(() => void (window.__pencilLog.releases = []));

  const cdp = await context.newCDPSession(page);
  const used = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  await page.evaluate(() => {
    window.__vardelloTools.setOptions({ brush: 1, mirror: 'none' });
    window.__pencilLog.moves = [];
    window.__pencilLog.releases = [];
  });
  for (let s = 0; s < 10; s++) await stroke(k++, 8);
  await page.evaluate(() => {
    window.__pencilLog.moves = [];
    window.__pencilLog.releases = [];
  });
  const before = await used();
  for (let s = 0; s < 100; s++) {
    await stroke(k++, 8);
    await page.evaluate(() => {
      window.__pencilLog.moves = [];
      window.__pencilLog.releases = [];
    });
  }
  const after = await used();
  heap = { before, after };
} finally {
  await context?.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}

console.log(`Pencil strokes on a koala picture at zoom 4, ${movesPerStroke} moves a stroke, ${strokes} strokes a row, back end on taskset -c 0-7`);
for (const r of results)
  console.log(
    `  size ${r.size}, mirror ${r.mirror}: a move's handlers and redraw median ${r.median.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms (handlers alone median ${r.handler.toFixed(2)} ms); ${r.next} of ${r.count} moves drawn in the next frame`,
  );
const seen = release.filter((t) => t !== null);
console.log(
  `release to the frame drawing the stroke's render: median ${quantile(seen, 0.5).toFixed(1)} ms, p95 ${quantile(seen, 0.95).toFixed(1)} ms (${seen.length} strokes; target median under 50 ms)${missed ? `; ${missed} strokes' renders not drawn within 10 s` : ''}${unchanged ? `; ${unchanged} of ${strokesMade} strokes changed no pixel (their pixels showed the colour already), so sent nothing` : ''}`,
);
if (heap)
  console.log(
    `JS heap after a forced collection: ${(heap.before / 1048576).toFixed(2)} MB before 100 strokes, ${(heap.after / 1048576).toFixed(2)} MB after (${((heap.after - heap.before) / 1048576).toFixed(3)} MB; target within 1 MB)`,
  );
