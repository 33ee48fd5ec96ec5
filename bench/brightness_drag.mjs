// A Brightness drag in the side panels, in Chromium on the development server: a 1024 × 1024 JPEG
// (ImageMagick's seeded plasma) as a koala picture at quality fast, all threads; the pointer
// drags the Adjust panel's Brightness slider for 2 s (a move every 16 ms) and lets go. Reports the
// pictures drawn per second during the drag (each new render reply drawn by the picture view) and
// the time from the release to the drawing of the final picture (target under 200 ms), as the
// median over the runs.
//
// usage: node bench/brightness_drag.mjs --devserver BUILD/app/vardello-devserver [--runs N]
// Build the development server in Release (or RelWithDebInfo) for figures worth comparing.

import { execFileSync, spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const require = createRequire(new URL('../ui/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const devserver = option('--devserver', process.env.VARDELLO_DEVSERVER);
const runs = Number(option('--runs', '5'));
if (!devserver) {
  console.error('usage: node bench/brightness_drag.mjs --devserver PATH [--runs N]');
  process.exit(2);
}

const dragMs = 2000;
const moveEveryMs = 16;

const work = mkdtempSync(join(tmpdir(), 'vardello-drag-bench-'));
const jpeg = join(work, 'plasma.jpg');
execFileSync('convert', ['-seed', '7', '-size', '1024x1024', 'plasma:', '-quality', '92', jpeg]);
const jpegBytes = readFileSync(jpeg);
const driver = readFileSync(fileURLToPath(new URL('./settings_driver.js', import.meta.url)), 'utf8');

async function startServer() {
  const home = mkdtempSync(join(work, 'home-'));
  const env = { ...process.env, HOME: join(home, 'home') };
  for (const [key, dir] of [['XDG_DATA_HOME', 'data'], ['XDG_CONFIG_HOME', 'config'], ['XDG_CACHE_HOME', 'cache'], ['XDG_STATE_HOME', 'state']]) {
    env[key] = join(home, dir);
    mkdirSync(env[key], { recursive: true });
  }
  mkdirSync(env.HOME, { recursive: true });
  const child = spawn(devserver, ['--port', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`vardello-devserver ended with ${code}`)));
  });
  return { url, stop: () => child.kill('SIGTERM') };
}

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

const server = await startServer();
const profile = mkdtempSync(join(work, 'chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1280, height: 1200 },
  args: ['--disable-background-networking', '--disable-component-update', '--no-first-run', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
});
const rows = [];
try {
  const page = await context.newPage();
  await page.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
  await page.goto(server.url);
  await page.waitForFunction(() => window.__vardello?.getState().pic != null, null, { timeout: 60_000 });
  await page.evaluate(driver);
  await page.evaluate(async (b64) => {
    await window.vardelloBenchOpen(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
  }, jpegBytes.toString('base64'));
  const settled = () =>
    page.waitForFunction(
      () => {
        const t = window.__vardello;
        const s = t.getState();
        return t.queuedSettings.length === 0 && !s.busy && s.pic && s.doc.settings.format === 'koala';
      },
      null,
      { timeout: 60_000, polling: 10 },
    );
  await page.evaluate(() =>
    window.__vardello.updateSettings((s) => {
      s.format = 'koala';
      s.quality = 'fast';
    }, 'Format'),
  );
  await settled();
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
  await context.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}

console.log(`Brightness drag, ${dragMs / 1000} s, koala fast on a 1024 × 1024 JPEG, all threads (${runs} runs)`);
for (const [i, r] of rows.entries())
  console.log(`  run ${i + 1}: ${r.perSecond.toFixed(1)} pictures/s during the drag, ${r.release.toFixed(0)} ms from the release to the final picture`);
console.log(
  `median: ${median(rows.map((r) => r.perSecond)).toFixed(1)} pictures/s; release to final picture ${median(rows.map((r) => r.release)).toFixed(0)} ms (target under 200 ms)`,
);
