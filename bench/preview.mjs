// The preview in Chromium on the development server (taskset -c 0-7): the 1024 × 1024 JPEG
// (ImageMagick's seeded plasma) as a koala picture at zoom 4, automatic refine off.
// - Docked: each pointer move of a Pencil stroke to the panel's drawing that shows it (target
//   p95 under 50 ms).
// - Popped out: a stroke's first move in the main page to the pop-up's drawing of its frame (the
//   two pages' clocks compared through performance.timeOrigin; target under 50 ms), the gaps
//   between the pop-up's drawings of the later frames (judged by their median, at most 110 ms, and
//   their p95, at most 150 ms, as the real window is: frames are sent at most once per 100 ms, so
//   no gap can be under it; a gap after which the main page had drawn no newer picture within
//   100 ms of the earlier frame's sending is a pause of the stroke itself, counted apart), the gaps
//   between the frames' sendings (none under 100 ms),
//   and the release to the pop-up's drawing of the render (target under 50 ms plus the back end's
//   own render time, measured here by a render call of the pop-up's).
// - In CRT mode: the release to the tube's redraw in the pop-up.
// - The pop-up's JS heap after a forced collection, after 50 frames and after 500 (target: within
//   2 MB).
//
// usage: node bench/preview.mjs --devserver BUILD/app/vardello-devserver [--strokes N]

import { rmSync } from 'node:fs';
import { benchWork, convertToKoala, devserverOption, koalaSettled, openBenchPage, option, quantile, startDevserver } from './browser_bench.mjs';

const devserver = devserverOption('usage: node bench/preview.mjs --devserver PATH [--strokes N]');
const strokes = Number(option('--strokes', '6'));
const movesPerStroke = 30;

const { work, jpegBytes } = benchWork('vardello-preview-bench-');

const ms = (v) => `${v.toFixed(1)} ms`;

// In a page: the preview's drawings with their times on the shared clock.
function watchDrawings() {
  const log = [];
  let seen = { drawn: 0, crtDrawn: 0 };
  const tick = () => {
    const c = window.__vardelloPreview;
    if (c && (c.drawn !== seen.drawn || c.crtDrawn !== seen.crtDrawn)) {
      log.push({ at: performance.timeOrigin + c.lastDrawnAt, version: c.lastVersion, crt: c.crtDrawn !== seen.crtDrawn });
      seen = { drawn: c.drawn, crtDrawn: c.crtDrawn };
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.__previewLog = log;
  // What the main page sends, as it arrives here: where a delay lies, before or after the channel.
  const heard = [];
  const channel = new BroadcastChannel('vardello');
  channel.onmessage = (e) => heard.push({ at: performance.timeOrigin + performance.now(), changed: e.data === 'changed' });
  window.__previewHeard = heard;
  // In the pop-up: when each of its requests is answered.
  const answered = [];
  window.__previewAnswered = answered;
  if (new URLSearchParams(location.search).get('preview') === '1') {
    const fetched = window.fetch;
    window.fetch = async (input, init) => {
      const reply = await fetched(input, init);
      const cmd = new Headers(init?.headers).get('x-cmd');
      answered.push({ at: performance.timeOrigin + performance.now(), cmd });
      return reply;
    };
  }
}

const server = await startDevserver(devserver, work, '0-7');
const out = {};
let context;
try {
  let page;
  ({ context, page } = await openBenchPage(work, server.url, { width: 1900, height: 1100 }, jpegBytes, (p) =>
    p.addInitScript(() => {
      if (!sessionStorage.getItem('benched')) {
        sessionStorage.setItem('benched', '1');
        localStorage.setItem('vardello.preview', JSON.stringify({ v: 2, open: true, x: 16, y: 16 }));
      }
    }),
  ));
  await convertToKoala(page);
  await page.evaluate(() => window.__vardello.set({ fit: false, zoom: 4, pan: [0, 0] }));
  await page.waitForFunction(() => document.querySelector('.preview-dock .preview-canvas') !== null);
  const box = await page.locator('.picture-canvas').boundingBox();
  // The picture is 1280 × 800 CSS px at zoom 4, centred; strokes keep below the docked panel.
  const ox = box.x + (box.width - 1280) / 2;
  const oy = box.y + (box.height - 800) / 2;
  // `around` makes each move itself (it gets the move to make), to time it.
  const stroke = async (k, moves, around) => {
    const y0 = oy + 700 + ((k * 13) % 80);
    await page.evaluate((c) => window.__vardello.set({ primary: c }), (k % 15) + 1);
    await page.mouse.move(ox + 100, y0);
    // The press paints the stroke's first pixels: it is the stroke's first change.
    const moved = [await page.evaluate(() => performance.timeOrigin + performance.now())];
    await page.mouse.down();
    for (let i = 1; i <= moves; i++) {
      moved.push(await page.evaluate(() => performance.timeOrigin + performance.now()));
      const move = () => page.mouse.move(ox + 100 + i * 25, y0 + Math.sin(i / 5) * 10);
      await (around ? around(move) : move());
    }
    const released = await page.evaluate(() => performance.timeOrigin + performance.now());
    await page.mouse.up();
    await koalaSettled(page);
    return { moved, released };
  };

  // Docked: each move to the panel's drawing.
  await page.evaluate(watchDrawings);
  const docked = [];
  for (let s = 0; s < strokes; s++) {
    await stroke(s, movesPerStroke, async (move) => {
      const before = await page.evaluate(() => window.__vardelloPreview.drawn);
      const at = await page.evaluate(() => performance.timeOrigin + performance.now());
      await move();
      await page.waitForFunction((n) => window.__vardelloPreview.drawn > n, before, { polling: 'raf', timeout: 5000 });
      const drawn = await page.evaluate(() => performance.timeOrigin + window.__vardelloPreview.lastDrawnAt);
      docked.push(drawn - at);
    });
  }
  out.docked = docked;

  // Popped out.
  const opened = context.waitForEvent('page');
  await page.keyboard.press('Shift+F3');
  const popup = await opened;
  await popup.waitForFunction(() => document.querySelector('.preview-canvas') !== null, null, { timeout: 30_000 });
  await popup.evaluate(watchDrawings);
  // In the main page: when each frame is sent, and when the view draws each new picture.
  await page.evaluate(() => {
    const sent = [];
    const pictures = [];
    const post = BroadcastChannel.prototype.postMessage;
    BroadcastChannel.prototype.postMessage = function (message) {
      if (typeof message === 'object' && message !== null && 'frame' in message) sent.push(performance.timeOrigin + performance.now());
      return post.call(this, message);
    };
    window.addEventListener('vardello-frame', () => pictures.push(performance.timeOrigin + performance.now()));
    window.__previewSent = sent;
    window.__previewPictures = pictures;
  });
  const first = [];
  const gaps = [];
  const sendGaps = [];
  let paused = 0;
  const rendered = [];
  const firstSplit = [];
  const renderedSplit = [];
  for (let s = 0; s < strokes; s++) {
    await popup.evaluate(() => void (window.__previewLog.length = window.__previewHeard.length = window.__previewAnswered.length = 0));
    await page.evaluate(() => void (window.__previewSent.length = window.__previewPictures.length = 0));
    const { moved, released } = await stroke(100 + s, movesPerStroke, async (move) => {
      await move();
      await page.waitForTimeout(16);
    });
    await popup.waitForFunction((t) => window.__previewLog.some((d) => d.at > t && d.version === -1), released, { timeout: 10_000 });
    const log = await popup.evaluate(() => window.__previewLog);
    const heard = await popup.evaluate(() => window.__previewHeard);
    const frames = log.filter((d) => d.version > 0 && d.at < released + 200);
    if (frames.length) first.push(frames[0].at - moved[0]);
    const firstHeard = heard.find((h) => !h.changed);
    if (frames.length && firstHeard) firstSplit.push([firstHeard.at - moved[0], frames[0].at - firstHeard.at]);
    const sent = (await page.evaluate(() => window.__previewSent)).filter((t) => t < released + 200);
    const pictures = await page.evaluate(() => window.__previewPictures);
    for (let i = 1; i < sent.length; i++) sendGaps.push(sent[i] - sent[i - 1]);
    // The i-th frame drawn is the i-th sent (while the counts agree).
    for (let i = 1; i < frames.length; i++) {
      const newer = sent.length !== frames.length || pictures.some((t) => t > sent[i - 1] && t <= sent[i - 1] + 100);
      if (newer) gaps.push(frames[i].at - frames[i - 1].at);
      else paused += 1;
    }
    const render = log.find((d) => d.version === -1 && d.at > released);
    if (render) rendered.push(render.at - released);
    const changed = heard.find((h) => h.changed && h.at > released);
    const answered = await popup.evaluate(() => window.__previewAnswered);
    const replies = changed && render ? answered.filter((a) => a.at > changed.at && a.at <= render.at) : [];
    if (render && changed && replies.length)
      renderedSplit.push([changed.at - released, replies[replies.length - 1].at - changed.at, render.at - replies[replies.length - 1].at]);
  }
  out.first = first;
  out.gaps = gaps;
  out.sendGaps = sendGaps;
  out.paused = paused;
  out.rendered = rendered;
  out.firstSplit = firstSplit;
  out.renderedSplit = renderedSplit;
  // The back end's own time for the pop-up's two requests, each alone.
  const callTime = (cmd, args) =>
    popup.evaluate(
      async ([c, a]) => {
        const t = performance.now();
        const r = await fetch('/call', { method: 'POST', headers: { 'x-cmd': c, 'x-args': encodeURIComponent(a) } });
        await r.arrayBuffer();
        return performance.now() - t;
      },
      [cmd, args],
    );
  out.backendRender = [];
  out.backendState = [];
  for (let i = 0; i < 5; i++) {
    out.backendRender.push(await callTime('render', '{"sketch":false}'));
    out.backendState.push(await callTime('state', '{}'));
  }

  // CRT mode in the pop-up: the release to the tube's redraw.
  await popup.evaluate(() => {
    const r = JSON.parse(localStorage.getItem('vardello.preview'));
    localStorage.setItem('vardello.preview', JSON.stringify({ ...r, mode: 'crt' }));
    window.dispatchEvent(new StorageEvent('storage', { key: 'vardello.preview' }));
  });
  await popup.waitForFunction(() => window.__vardelloPreview.crtDrawn > 0, null, { timeout: 30_000 });
  out.crt = [];
  for (let s = 0; s < 3; s++) {
    await popup.evaluate(() => void (window.__previewLog.length = 0));
    const { released } = await stroke(200 + s, 10);
    await popup.waitForFunction((t) => window.__previewLog.some((d) => d.crt && d.at > t), released, { timeout: 10_000 }).catch(() => undefined);
    const log = await popup.evaluate(() => window.__previewLog);
    const crt = log.find((d) => d.crt && d.at > released);
    if (crt) out.crt.push(crt.at - released);
  }
  await popup.evaluate(() => {
    const r = JSON.parse(localStorage.getItem('vardello.preview'));
    localStorage.setItem('vardello.preview', JSON.stringify({ ...r, mode: 'sharp' }));
    window.dispatchEvent(new StorageEvent('storage', { key: 'vardello.preview' }));
  });

  // The pop-up's heap over frames sent through the channel, each another picture.
  const cdp = await context.newCDPSession(popup);
  const used = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const send = (n) =>
    page.evaluate(async (count) => {
      const pic = window.__vardello.getState().pic;
      const c = document.createElement('canvas');
      c.width = pic.w;
      c.height = pic.h;
      const ctx = c.getContext('2d');
      const channel = new BroadcastChannel('vardello');
      for (let i = 0; i < count; i++) {
        ctx.fillStyle = `hsl(${(i * 37) % 360} 60% 50%)`;
        ctx.fillRect((i * 7) % pic.w, 0, 8, pic.h);
        channel.postMessage({ frame: c.toDataURL('image/png') });
        await new Promise((r) => setTimeout(r, 20));
      }
      channel.close();
    }, n);
  await send(50);
  await popup.waitForTimeout(500);
  const after50 = await used();
  await send(450);
  await popup.waitForTimeout(500);
  const after500 = await used();
  out.heap = { after50, after500 };
} finally {
  await context?.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}

console.log(`The preview of a koala picture at zoom 4, ${strokes} Pencil strokes of ${movesPerStroke} moves a row, back end on taskset -c 0-7`);
console.log(`docked: a move to the panel's drawing median ${ms(quantile(out.docked, 0.5))}, p95 ${ms(quantile(out.docked, 0.95))} (${out.docked.length} moves; target p95 under 50 ms)`);
console.log(`popped out: a stroke's first move to the pop-up's drawing of its frame median ${ms(quantile(out.first, 0.5))}, largest ${ms(Math.max(...out.first))} (${out.first.length} strokes; target under 50 ms)`);
console.log(
  `popped out: gaps between frames drawn during a stroke median ${ms(quantile(out.gaps, 0.5))}, p95 ${ms(quantile(out.gaps, 0.95))}, largest ${ms(Math.max(...out.gaps))} (${out.gaps.length} gaps; target median at most 110 ms and p95 at most 150 ms: ${quantile(out.gaps, 0.5) <= 110 && quantile(out.gaps, 0.95) <= 150 ? 'met' : 'missed'}; ${out.paused} more after a pause of the stroke)`,
);
console.log(
  `popped out: gaps between frames sent smallest ${ms(Math.min(...out.sendGaps))}, median ${ms(quantile(out.sendGaps, 0.5))}, p95 ${ms(quantile(out.sendGaps, 0.95))}, largest ${ms(Math.max(...out.sendGaps))} (${out.sendGaps.length} gaps, ${out.sendGaps.filter((g) => g < 100).length} under 100 ms; target none)`,
);
console.log(
  `popped out: release to the pop-up's drawing of the render median ${ms(quantile(out.rendered, 0.5))}, largest ${ms(Math.max(...out.rendered))}; the back end's render call alone median ${ms(quantile(out.backendRender, 0.5))}, its state call ${ms(quantile(out.backendState, 0.5))}`,
);
const split = (pairs, a, b) =>
  `${a} median ${ms(quantile(pairs.map((p) => p[0]), 0.5))}, ${b} median ${ms(quantile(pairs.map((p) => p[1]), 0.5))}`;
console.log(`  of which: ${split(out.firstSplit, 'the move to the frame arriving in the pop-up', 'its arrival to its drawing')}`);
console.log(
  `  of which: ${split(out.renderedSplit, 'the release to "changed" arriving in the pop-up', 'its arrival to the last reply')}, that reply to the drawing median ${ms(quantile(out.renderedSplit.map((p) => p[2]), 0.5))}`,
);
console.log(`CRT mode: release to the pop-up's tube redraw ${out.crt.map(ms).join(', ') || 'none seen'}`);
console.log(
  `pop-up JS heap after a forced collection: ${(out.heap.after50 / 1048576).toFixed(2)} MB after 50 frames, ${(out.heap.after500 / 1048576).toFixed(2)} MB after 500 (${((out.heap.after500 - out.heap.after50) / 1048576).toFixed(3)} MB; target within 2 MB)`,
);
