// Settings to picture in the browser: 30 settings changes through `__vardello.updateSettings` on
// a 1024 × 1024 JPEG (ImageMagick's seeded plasma), each timed from the call to the animation
// frame that draws the new picture, for koala and hires at quality fast, with all threads and with
// one (taskset -c 0). Reports the median and p95, the back end's own `ms` and the transfer apart,
// and the page's JS heap growth over the changes after a forced collection.
//
// usage: node bench/settings_to_picture.mjs --devserver BUILD/app/vardello-devserver [--changes N]
// Build the development server in Release (or RelWithDebInfo) for figures worth comparing.

import { rmSync } from 'node:fs';
import { benchWork, devserverOption, openBenchPage, option, startDevserver } from './browser_bench.mjs';

const devserver = devserverOption('usage: node bench/settings_to_picture.mjs --devserver PATH [--changes N]');
const changes = Number(option('--changes', '30'));

const { work, jpegBytes } = benchWork('vardello-settings-bench-');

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
  const server = await startDevserver(devserver, work, oneThread);
  const { context, page } = await openBenchPage(work, server.url, { width: 1280, height: 900 }, jpegBytes).catch((e) => {
    server.stop();
    throw e;
  });
  try {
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
