// The Fill, Gradient and Shapes tools through the picture view, in Chromium on the development
// server (8 processors, taskset -c 0-7): the 1024 × 1024 JPEG (ImageMagick's seeded plasma) as a
// hires (320 × 200) and a koala (160 × 200) picture, automatic refine off.
// - A Fill of region "all" in three styles (solid, dither mix, linear gradient): from the press
//   (the linear gradient, which the Fill tool places live: from the Enter that applies it) to the
//   local picture holding it (target: within one 16 ms frame) and to the frame drawing the new
//   render (target under 50 ms on koala).
// - A live gradient's end dragged: each pointer move's handlers and the work of the frames after
//   it, the render (quick where full renders are slow) and the redraw (target under 16 ms); the
//   release's handler and the work after it, the full render (target under 60 ms, so the format
//   never turns slow); also on FLI (reported).
// - Each pointer move of the Shapes tool's preview, its handlers and the redraw: a filled ellipse
//   over the whole picture in a dither mix, a brush-32 line with mirror r8, a two-bend curve
//   across the picture (target under 16 ms).
// Median and 95th percentile of each, with the machine's load average.
//
// usage: node bench/fill_shapes.mjs --devserver BUILD/app/vardello-devserver [--repeats N] [--profile DIR]
// Build the development server in Release (or RelWithDebInfo) for figures worth comparing. With
// --profile, the page's processor profile of each format's run is written to DIR/{format}.cpuprofile
// (Chromium's DevTools open it), where the time of each function shows.

import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { benchWork, calibrate, devserverOption, openBenchPage, option, startDevserver } from './browser_bench.mjs';

const devserver = devserverOption('usage: node bench/fill_shapes.mjs --devserver PATH [--repeats N]');
const repeats = Number(option('--repeats', '5'));
const profileDir = option('--profile', null);
const { work, jpegBytes } = benchWork('vardello-fill-bench-');

const quantile = (list, q) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1) + 0.5))] : NaN;
};
const ms = (v) => (Number.isFinite(v) ? v.toFixed(1) : '–');

// In the page: each pointer move's handlers and the work of the two frames after it (every
// animation-frame callback timed: the gradient's render and the view's redraw), each press's (or
// Enter's, for a gradient the Fill tool places) time to the local picture and to the frame of its
// render, and each release's handler with the work of the two frames after it (the full render
// and its redraw). Work, not time to the next frame: a frame comes every 16.7 ms whatever is done
// in it, so a wait for it says nothing of the work.
function instrument() {
  const store = window.__vardello;
  const log = { moves: [], presses: [], releases: [] };
  let busy = 0;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) =>
    raf((t) => {
      const s = performance.now();
      try {
        cb(t);
      } finally {
        busy += performance.now() - s;
      }
    });
  const afterTwoFrames = (done) => raf(() => raf(done));
  let move = null;
  window.addEventListener(
    'pointermove',
    () => {
      move = { start: performance.now(), busy };
    },
    { capture: true },
  );
  window.addEventListener('pointermove', () => {
    const m = move;
    if (!m) return;
    const handler = performance.now() - m.start;
    const from = busy;
    afterTwoFrames(() => log.moves.push({ handler, frames: busy - from }));
  });
  const press = () => {
    const p = { at: performance.now(), pic: store.getState().pic, local: null, shown: null };
    log.presses.push(p);
    // The local commit writes into the picture's own layer: the store's first change after the press.
    const off = store.subscribe(() => {
      p.local = performance.now() - p.at;
      off();
    });
  };
  window.addEventListener('pointerdown', press, { capture: true });
  window.addEventListener(
    'keydown',
    (e) => {
      if (e.key === 'Enter') press();
    },
    { capture: true },
  );
  let up = null;
  window.addEventListener('pointerup', () => void (up = performance.now()), { capture: true });
  window.addEventListener('pointerup', () => {
    const r = { handler: performance.now() - up, full: null };
    log.releases.push(r);
    const from = busy;
    afterTwoFrames(() => void (r.full = r.handler + busy - from));
  });
  window.addEventListener('vardello-frame', () => {
    const pic = store.getState().pic;
    for (const p of log.presses) if (p.shown === null && pic && pic !== p.pic && pic.layer !== p.pic.layer) p.shown = performance.now() - p.at;
  });
  window.__fillLog = { log };
}

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function settled(page, format) {
  await page.waitForFunction(
    (f) => {
      const t = window.__vardello;
      const s = t.getState();
      return t.queuedSettings.length === 0 && !s.busy && s.pic && s.doc.settings.format === f;
    },
    format,
    { timeout: 60_000, polling: 10 },
  );
}

async function convert(page, format) {
  await page.evaluate((f) => window.__vardello.updateSettings((s) => void (s.format = f), 'Format'), format);
  await settled(page, format);
  await page.evaluate(() => window.__vardello.set({ fit: false, zoom: 2, pan: [0, 0] }));
  await frames(page);
}

const movesOf = async (page) => page.evaluate(() => window.__fillLog.log.moves.splice(0).map((m) => m.handler + m.frames));

const loadAtStart = loadavg();
const server = await startDevserver(devserver, work, '0-7');
const rows = [];
let context;
try {
  let page;
  ({ context, page } = await openBenchPage(work, server.url, { width: 1900, height: 1100 }, jpegBytes));
  await page.evaluate(instrument);
  const profiler = profileDir ? await context.newCDPSession(page) : null;
  if (profiler) {
    mkdirSync(profileDir, { recursive: true });
    await profiler.send('Profiler.enable');
    await profiler.send('Profiler.setSamplingInterval', { interval: 100 });
  }
  for (const format of ['hires', 'koala', 'fli']) {
    await convert(page, format);
    await profiler?.send('Profiler.start');
    const at = await calibrate(page);
    const [w, h] = await page.evaluate(() => [window.__vardello.getState().pic.w, window.__vardello.getState().pic.h]);
    const tools = (v) => page.evaluate((o) => window.__vardelloTools.setOptions(o), v);
    // The linear gradient's ramp follows the paint colours, which change from one repeat to the next:
    // the same ramp again would change nothing.
    const fill = (kind) => page.evaluate((k) => window.__vardelloTools.setFill('fill', { kind: k, rampColors: true }), kind);

    if (format !== 'fli') {
      await page.keyboard.press('g');
      await tools({ fillRegion: 'all', cellMode: 'recolor' });
      for (const kind of ['solid', 'dither', 'linear']) {
        await fill(kind);
        const local = [];
        const shown = [];
        for (let i = 0; i < repeats; i++) {
          await page.evaluate((c) => window.__vardello.set({ primary: c, secondary: (c + 5) % 16 }), (i % 14) + 1);
          await page.evaluate(() => void (window.__fillLog.log.presses = []));
          await page.mouse.click(...at(w / 2, h / 2));
          if (kind === 'linear') await page.keyboard.press('Enter');
          await page.waitForFunction(() => window.__fillLog.log.presses.at(-1)?.shown != null, null, { timeout: 20_000, polling: 5 }).catch(() => undefined);
          const p = await page.evaluate(() => window.__fillLog.log.presses.at(-1));
          local.push(p.local ?? NaN);
          shown.push(p.shown ?? NaN);
          await settled(page, format);
        }
        const from = kind === 'linear' ? 'Enter' : 'press';
        rows.push({ format, what: `Fill ${kind}: ${from} to local picture`, list: local });
        rows.push({ format, what: `Fill ${kind}: ${from} to the render's frame`, list: shown });
      }
    }

    // A live gradient over the whole picture, its end dragged around.
    await page.keyboard.press('Shift+G');
    await tools({ gradRegion: 'all', cellMode: 'recolor' });
    const full = [];
    await movesOf(page);
    for (let i = 0; i < repeats; i++) {
      await page.mouse.click(...at(w / 2, h / 2));
      await frames(page);
      await page.mouse.move(...at(w / 2, h / 2 + 1));
      await page.mouse.down();
      await page.mouse.move(...at(w / 2, h / 2 - 20));
      for (let k = 0; k < 30; k++) {
        await page.mouse.move(...at(w / 2 + Math.cos(k / 5) * w * 0.3, h / 2 + Math.sin(k / 5) * h * 0.3));
        await frames(page);
      }
      await page.mouse.up();
      await frames(page);
      full.push(await page.evaluate(() => window.__fillLog.log.releases.at(-1).full));
      await page.keyboard.press('Escape');
    }
    rows.push({ format, what: 'Gradient: a move of a dragged end', list: await movesOf(page) });
    rows.push({ format, what: "Gradient: the release's full render", list: full });

    const saveProfile = async () => {
      if (!profiler) return;
      const { profile } = await profiler.send('Profiler.stop');
      writeFileSync(`${profileDir}/${format}.cpuprofile`, JSON.stringify(profile));
    };
    if (format === 'fli') {
      await saveProfile();
      continue;
    }
    // The Shapes tool's previews.
    await page.keyboard.press('u');
    const shape = async (label, options, draw) => {
      await tools(options);
      await movesOf(page);
      for (let i = 0; i < repeats; i++) await draw();
      rows.push({ format, what: label, list: await movesOf(page) });
    };
    await page.evaluate(() => window.__vardelloTools.setFill('shapes', { kind: 'dither', level: 0.5 }));
    await shape('Shapes: filled ellipse over the picture, dither mix', { shape: 'disc', mirror: 'none', cellMode: 'recolor' }, async () => {
      await page.mouse.move(...at(0, 0));
      await page.mouse.down();
      for (let k = 1; k <= 20; k++) {
        await page.mouse.move(...at(((w - 1) * k) / 20, ((h - 1) * k) / 20));
        await frames(page);
      }
      await page.mouse.move(...at(w - 1, h - 1));
      await frames(page);
      await page.keyboard.press('Escape');
      await page.mouse.up();
    });
    await shape('Shapes: brush-32 line, mirror r8', { shape: 'line', brush: 32, mirror: 'r8', cellMode: 'allow' }, async () => {
      await page.mouse.move(...at(w * 0.2, h * 0.2));
      await page.mouse.down();
      for (let k = 1; k <= 20; k++) {
        await page.mouse.move(...at(w * 0.2 + (w * 0.6 * k) / 20, h * 0.2 + (h * 0.5 * k) / 20));
        await frames(page);
      }
      await page.keyboard.press('Escape');
      await page.mouse.up();
    });
    await page.evaluate(() => window.__vardelloShapes.setState({ bends: 2 }));
    await shape('Shapes: two-bend curve across the picture', { shape: 'curve', brush: 1, mirror: 'none', cellMode: 'allow' }, async () => {
      await page.mouse.move(...at(2, h / 2));
      await page.mouse.down();
      await page.mouse.move(...at(w - 3, h / 2), { steps: 4 });
      await page.mouse.up();
      await page.mouse.click(...at(w / 3, h * 0.1));
      for (let k = 0; k <= 20; k++) {
        await page.mouse.move(...at((w * 2) / 3, h * 0.1 + (h * 0.8 * k) / 20));
        await frames(page);
      }
      await page.keyboard.press('Escape');
    });
    await movesOf(page);
    await saveProfile();
  }
} catch (e) {
  console.error(e);
} finally {
  await context?.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}

const loads = (l) => l.map((v) => v.toFixed(1)).join(', ');
console.log(`load average (1, 5, 15 min) at the start ${loads(loadAtStart)}, at the end ${loads(loadavg())}`);
console.log('format  what                                                   median    p95   (ms)');
for (const r of rows) console.log(`${r.format.padEnd(7)} ${r.what.padEnd(55)} ${ms(quantile(r.list, 0.5)).padStart(6)} ${ms(quantile(r.list, 0.95)).padStart(6)}`);
