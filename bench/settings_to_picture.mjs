// Settings to picture in the browser: 30 settings changes through `__vardello.updateSettings` on
// a 1024 × 1024 JPEG (ImageMagick's seeded plasma), each timed from the call to the animation
// frame that draws the new picture, for koala and hires at quality fast, with all threads and with
// one (taskset -c 0). Reports the median and p95, the back end's own `ms` and the transfer apart,
// and the page's JS heap growth over the changes after a forced collection.
//
// usage: node bench/settings_to_picture.mjs --devserver BUILD/app/vardello-devserver [--changes N]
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
const changes = Number(option('--changes', '30'));
if (!devserver) {
  console.error('usage: node bench/settings_to_picture.mjs --devserver PATH [--changes N]');
  process.exit(2);
}

const work = mkdtempSync(join(tmpdir(), 'vardello-settings-bench-'));
const jpeg = join(work, 'plasma.jpg');
execFileSync('convert', ['-seed', '7', '-size', '1024x1024', 'plasma:', '-quality', '92', jpeg]);
const jpegBytes = readFileSync(jpeg);
const driver = readFileSync(fileURLToPath(new URL('./settings_driver.js', import.meta.url)), 'utf8');

async function startServer(oneThread) {
  const home = mkdtempSync(join(work, 'home-'));
  const env = { ...process.env, HOME: join(home, 'home') };
  for (const [key, dir] of [['XDG_DATA_HOME', 'data'], ['XDG_CONFIG_HOME', 'config'], ['XDG_CACHE_HOME', 'cache'], ['XDG_STATE_HOME', 'state']]) {
    env[key] = join(home, dir);
    mkdirSync(env[key], { recursive: true });
  }
  mkdirSync(env.HOME, { recursive: true });
  const [cmd, argv] = oneThread ? ['taskset', ['-c', '0', devserver, '--port', '0']] : [devserver, ['--port', '0']];
  const child = spawn(cmd, argv, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (code) => reject(new Error(`vardello-devserver ended with ${code}`)));
  });
  return { url, stop: () => child.kill('SIGTERM') };
}

const percentile = (list, p) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

async function heapUsed(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
}

const results = [];
for (const oneThread of [false, true]) {
  const server = await startServer(oneThread);
  const profile = mkdtempSync(join(work, 'chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 900 },
    args: ['--disable-background-networking', '--disable-component-update', '--no-first-run', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
  });
  try {
    const page = await context.newPage();
    await page.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
    await page.goto(server.url);
    await page.waitForFunction(() => window.__vardello?.getState().pic != null, null, { timeout: 60_000 });
    await page.evaluate(driver);
    await page.evaluate(async (b64) => {
      await window.vardelloBenchOpen(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
    }, jpegBytes.toString('base64'));
    const cdp = await context.newCDPSession(page);
    // The heap after a forced collection, before and after each format's changes.
    const heaps = {};
    await page.exposeFunction('__benchHeap', async (format, when) => {
      heaps[`${format}:${when}`] = await heapUsed(cdp);
    });
    const measured = await page.evaluate(
      (n) => window.vardelloSettingsBench(n, ['koala', 'hires'], (format, when) => window.__benchHeap(format, when)),
      changes,
    );
    for (const { format, rows } of measured) {
      const heapGrowth = (heaps[`${format}:after`] - heaps[`${format}:before`]) / (1024 * 1024);
      results.push({ format, threads: oneThread ? 'one' : 'all', rows, heapGrowth });
    }
  } finally {
    await context.close();
    server.stop();
  }
}
rmSync(work, { recursive: true, force: true });

const fmt = (v) => (Number.isFinite(v) ? v.toFixed(1).padStart(8) : '       -');
console.log(`settings to picture, ${changes} changes each (ms)   median      p95  back end  transfer  heap MB`);
for (const r of results) {
  const total = r.rows.map((x) => x.total);
  const label = `${r.format} fast, ${r.threads === 'all' ? 'all threads' : 'one thread (taskset -c 0)'}`.padEnd(42);
  console.log(
    `${label}${fmt(percentile(total, 50))} ${fmt(percentile(total, 95))} ${fmt(percentile(r.rows.map((x) => x.ms), 50))}  ${fmt(
      percentile(r.rows.map((x) => x.transfer), 50),
    )} ${fmt(r.heapGrowth)}`,
  );
}
console.log('target with all threads: median under 100 ms; heap growth under 10 MB');
