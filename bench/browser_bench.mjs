// What the Chromium benchmarks share: their options, a scratch folder with the 1024 × 1024 JPEG
// (ImageMagick's seeded plasma), a development server with a home of its own, and a page on it
// with automatic refine off, the benchmark driver loaded and the JPEG opened.

import { execFileSync, spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { mkdtempSync, mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const require = createRequire(new URL('../ui/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);

// The q-quantile of a list of numbers (the nearest rank); NaN for none.
export const quantile = (list, q) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1) + 0.5))] : NaN;
};

// The value after `name` on the command line, or `fallback`.
export const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};

// The development server from --devserver or VARDELLO_DEVSERVER; without one, the usage and exit 2.
export function devserverOption(usage) {
  const devserver = option('--devserver', process.env.VARDELLO_DEVSERVER);
  if (!devserver) {
    console.error(usage);
    process.exit(2);
  }
  return devserver;
}

// A scratch folder under the system's temporary one with the JPEG made in it (or the picture
// given, read from where it is).
export function benchWork(prefix, picture) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  if (picture) return { work, jpegBytes: readFileSync(picture) };
  const jpeg = join(work, 'plasma.jpg');
  execFileSync('convert', ['-seed', '7', '-size', '1024x1024', 'plasma:', '-quality', '92', jpeg]);
  return { work, jpegBytes: readFileSync(jpeg) };
}

// The server on a free port, its home and XDG folders inside `work`; with `oneThread` it runs
// under taskset -c 0, with a list of processors ("0-7") under taskset -c on those.
export async function startDevserver(devserver, work, oneThread = false) {
  const home = mkdtempSync(join(work, 'home-'));
  const env = { ...process.env, HOME: join(home, 'home') };
  for (const [key, dir] of [['XDG_DATA_HOME', 'data'], ['XDG_CONFIG_HOME', 'config'], ['XDG_CACHE_HOME', 'cache'], ['XDG_STATE_HOME', 'state']]) {
    env[key] = join(home, dir);
    mkdirSync(env[key], { recursive: true });
  }
  mkdirSync(env.HOME, { recursive: true });
  const cpus = oneThread === true ? '0' : oneThread || null;
  const [cmd, argv] = cpus ? ['taskset', ['-c', cpus, devserver, '--port', '0']] : [devserver, ['--port', '0']];
  const child = spawn(cmd, argv, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`vardello-devserver ended with ${code}`)));
  });
  return { url, stop: () => child.kill('SIGTERM') };
}

const driver = readFileSync(fileURLToPath(new URL('./settings_driver.js', import.meta.url)), 'utf8');

// Headless Chromium with a profile inside `work`, one page on the server's first picture, the
// driver loaded and the JPEG opened; `before` runs on the page before it loads (init scripts). The
// caller closes the context.
export async function openBenchPage(work, url, viewport, jpegBytes, before) {
  const profile = mkdtempSync(join(work, 'chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport,
    args: ['--disable-background-networking', '--disable-component-update', '--no-first-run', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
  });
  try {
    const page = await context.newPage();
    // A bench's figures mean nothing if the page broke under it: say so where they are printed.
    page.on('crash', () => console.error('the page crashed'));
    page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
    await page.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
    await before?.(page);
    await page.goto(url);
    await page.waitForFunction(() => window.__vardello?.getState().pic != null, null, { timeout: 60_000 });
    await page.evaluate(driver);
    await page.evaluate(async (b64) => {
      await window.vardelloBenchOpen(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
    }, jpegBytes.toString('base64'));
    return { context, page };
  } catch (e) {
    await context.close();
    throw e;
  }
}

// Waits until every settings change is sent and a picture of the format is there, the back end
// idle.
export const formatSettled = (page, format) =>
  page.waitForFunction(
    (f) => {
      const t = window.__vardello;
      const s = t.getState();
      return t.queuedSettings.length === 0 && !s.busy && s.pic && s.doc.settings.format === f;
    },
    format,
    { timeout: 60_000, polling: 10 },
  );

export const koalaSettled = (page) => formatSettled(page, 'koala');

// The open picture in the format (at the quality given, else the settings' own), settled.
export async function convertTo(page, format, quality = null) {
  await page.evaluate(
    ([f, q]) =>
      window.__vardello.updateSettings((s) => {
        s.format = f;
        if (q) s.quality = q;
      }, 'Format'),
    [format, quality],
  );
  await formatSettled(page, format);
}

export const convertToKoala = (page, quality = null) => convertTo(page, 'koala', quality);

// The screen point of a picture point (a pixel's corner at whole numbers), found from the view's
// hover reports 300 px apart about the view's middle.
export async function pictureToScreen(page) {
  const box = await page.locator('.picture-canvas').boundingBox();
  // The listener is in place before the pointer moves.
  const hovered = async (x, y) => {
    await page.evaluate(() => {
      window.__benchHover = new Promise((r) => window.addEventListener('vardello-hover', (e) => r(e.detail), { once: true }));
    });
    await page.mouse.move(x, y);
    return page.evaluate(() => window.__benchHover);
  };
  const x0 = box.x + box.width / 2 - 150;
  const y0 = box.y + box.height / 2 - 150;
  await page.mouse.move(x0 - 3, y0 - 3);
  const a = await hovered(x0, y0);
  const b = await hovered(x0 + 300, y0 + 300);
  const sx = 300 / (b[0] - a[0]);
  const sy = 300 / (b[1] - a[1]);
  // The hovered points are taken as their pixels' centres.
  return (x, y) => [x0 + (x - a[0] - 0.5) * sx, y0 + (y - a[1] - 0.5) * sy];
}

// In the page (pass it to page.evaluate): each pointer move's handlers (a capture listener on the
// window first, a bubbling one last) and the redraw that shows it (between a frame callback queued
// before the view's and one queued after its handler), into `window.__moveLog.moves`.
export function logPointerMoves() {
  const log = { moves: [] };
  let move = null;
  window.addEventListener(
    'pointermove',
    () => {
      const m = { start: performance.now(), handled: 0, before: 0 };
      move = m;
      requestAnimationFrame(() => void (m.before = performance.now()));
    },
    { capture: true },
  );
  window.addEventListener('pointermove', () => {
    const m = move;
    if (!m) return;
    m.handled = performance.now();
    requestAnimationFrame(() => log.moves.push({ handler: m.handled - m.start, redraw: performance.now() - m.before }));
  });
  window.__moveLog = log;
}

// The screen point of a picture pixel's centre, found from the view's hover reports.
export async function calibrate(page) {
  const box = await page.locator('.picture-canvas').boundingBox();
  // A report can be missed while the page is busy: the pointer goes away and back.
  const hovered = async (x, y) => {
    for (let attempt = 0; attempt < 5; attempt++) {
      const wait = page.evaluate(
        () =>
          new Promise((r) => {
            window.addEventListener('vardello-hover', (e) => r(e.detail), { once: true });
            setTimeout(() => r(null), 3000);
          }),
      );
      await page.mouse.move(x, y);
      const at = await wait;
      if (at) return at;
      await page.mouse.move(x - 7, y - 7);
    }
    throw new Error('the view reports no hovered pixel');
  };
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  await page.mouse.move(cx - 3, cy - 3);
  const a = await hovered(cx - 150, cy - 150);
  const b = await hovered(cx + 150, cy + 150);
  const sx = 300 / (b[0] - a[0]);
  const sy = 300 / (b[1] - a[1]);
  return (x, y) => [cx - 150 + (x - a[0]) * sx, cy - 150 + (y - a[1]) * sy];
}
