// Settings to picture in the browser: 30 settings changes through `__vardello.updateSettings` on
// a 1024 × 1024 JPEG (ImageMagick's seeded plasma, or --picture), each timed from the call to the
// picture drawn (settings_driver.js), for koala and hires at quality fast, with all threads and
// with one (taskset -c 0), in a 1440 × 900 page (the window's size). Reports the median and p95,
// the back end's own `ms` and the transfer apart, and the page's JS heap growth over the changes
// after a forced collection; with --json, the rows as JSON (vardello-shell-bench reads them).
//
// usage: node bench/settings_to_picture.mjs --devserver BUILD/app/vardello-devserver [--changes N]
//            [--threads all|one|both] [--picture FILE] [--json]
// Build the development server in Release (or RelWithDebInfo) for figures worth comparing.

import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { benchWork, devserverOption, openBenchPage, option, startDevserver } from './browser_bench.mjs';

const usage = 'usage: node bench/settings_to_picture.mjs --devserver PATH [--changes N] [--threads all|one|both] [--picture FILE] [--json]';
const devserver = devserverOption(usage);
const changes = Number(option('--changes', '30'));
const threads = option('--threads', 'both');
const json = process.argv.includes('--json');
if (!['all', 'one', 'both'].includes(threads) || !(changes > 0)) {
  console.error(usage);
  process.exit(2);
}

const { work, jpegBytes } = benchWork('vardello-settings-bench-', option('--picture', undefined));

const percentile = (list, p) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

// CPU seconds of Chromium's renderer processes (those started below this process), read from /proc.
const ticks = Number(execFileSync('getconf', ['CLK_TCK']).toString()) || 100;
function rendererCpuSeconds() {
  const procs = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmdline = readFileSync(`/proc/${name}/cmdline`, 'utf8');
      procs.set(Number(name), { ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / ticks, renderer: cmdline.includes('--type=renderer') });
    } catch {
      // a process that ended meanwhile
    }
  }
  const ours = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 16; p = procs.get(p)?.ppid ?? 0, hops++) if (p === process.pid) return true;
    return false;
  };
  let sum = 0;
  for (const [pid, p] of procs) if (p.renderer && ours(pid)) sum += p.cpu;
  return sum;
}

async function heapUsed(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
}

const results = [];
for (const oneThread of threads === 'both' ? [false, true] : [threads === 'one']) {
  const server = await startDevserver(devserver, work, oneThread);
  const { context, page } = await openBenchPage(work, server.url, { width: 1440, height: 900 }, jpegBytes).catch((e) => {
    server.stop();
    throw e;
  });
  try {
    const cdp = await context.newCDPSession(page);
    // The heap after a forced collection, before and after each format's changes.
    const heaps = {};
    const cpu = {};
    // The forced collections fall outside the CPU time counted between the two.
    await page.exposeFunction('__benchHeap', async (format, when) => {
      if (when === 'after') cpu[`${format}:${when}`] = rendererCpuSeconds();
      heaps[`${format}:${when}`] = await heapUsed(cdp);
      if (when === 'before') cpu[`${format}:${when}`] = rendererCpuSeconds();
    });
    const measured = await page.evaluate(
      (n) => window.vardelloSettingsBench(n, ['koala', 'hires'], (format, when) => window.__benchHeap(format, when)),
      changes,
    );
    for (const { format, rows } of measured) {
      const heapGrowth = (heaps[`${format}:after`] - heaps[`${format}:before`]) / (1024 * 1024);
      const cpuPerChange = (cpu[`${format}:after`] - cpu[`${format}:before`]) / rows.length;
      results.push({ format, threads: oneThread ? 'one' : 'all', rows, heapGrowth, cpuPerChange });
    }
  } finally {
    await context.close();
    server.stop();
  }
}
rmSync(work, { recursive: true, force: true });

if (json) {
  console.log(JSON.stringify(results));
  process.exit(0);
}

const fmt = (v) => (Number.isFinite(v) ? v.toFixed(1).padStart(8) : '       -');
console.log(`settings to picture, ${changes} changes each (ms)   median      p95  back end  transfer  heap MB  CPU-s/change`);
for (const r of results) {
  const total = r.rows.map((x) => x.total);
  const label = `${r.format} fast, ${r.threads === 'all' ? 'all threads' : 'one thread (taskset -c 0)'}`.padEnd(42);
  console.log(
    `${label}${fmt(percentile(total, 50))} ${fmt(percentile(total, 95))} ${fmt(percentile(r.rows.map((x) => x.ms), 50))}  ${fmt(
      percentile(r.rows.map((x) => x.transfer), 50),
    )} ${fmt(r.heapGrowth)} ${r.cpuPerChange.toFixed(3).padStart(12)}`,
  );
}
console.log('target with all threads: median under 100 ms; heap growth under 10 MB');
