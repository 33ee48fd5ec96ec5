// The CRT view's Beam steps and animated crawl (crt_screen_driver.js) in headless Chromium on
// vardello-devserver (taskset -c 0-7 when the machine has 8 processors or more), the view at its own
// size in a 1440 × 900 page (the window's): each step's time from the change to the frame after its drawing,
// the crawl's redraws. vardello-shell-bench --crt runs it beside the real window and compares;
// alone it prints its own figures, or with --json the driver's result. --unpreserved makes the
// tube's context without a kept drawing buffer (what the tube had before), to weigh what keeping
// it costs.
//
// usage: node bench/crt_screen.mjs --devserver BUILD/app/vardello-devserver [--steps N] [--crawl-ms N]
//          [--unpreserved] [--json]

import { availableParallelism } from 'node:os';
import { readFileSync, rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { benchWork, devserverOption, openBenchPage, option, quantile, startDevserver } from './browser_bench.mjs';

const usage = 'usage: node bench/crt_screen.mjs --devserver PATH [--steps N] [--crawl-ms N] [--unpreserved] [--json]';
const devserver = devserverOption(usage);
const steps = Number(option('--steps', '30'));
const crawlMs = Number(option('--crawl-ms', '3000'));
const json = process.argv.includes('--json');
const unpreserved = process.argv.includes('--unpreserved');
if (!(steps > 0) || !(crawlMs > 0)) {
  console.error(usage);
  process.exit(2);
}
const driver = readFileSync(fileURLToPath(new URL('./crt_screen_driver.js', import.meta.url)), 'utf8');

// An init script: the tube's contexts (the ones without alpha) without a kept drawing buffer.
function dropPreserved() {
  const get = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, attributes) {
    const tube = kind === 'webgl2' && attributes && attributes.alpha === false;
    return get.call(this, kind, tube ? { ...attributes, preserveDrawingBuffer: false } : attributes);
  };
}

const { work, jpegBytes } = benchWork('vardello-crt-screen-');
let result;
try {
  const server = await startDevserver(devserver, work, availableParallelism() >= 8 ? '0-7' : false);
  try {
    const { context, page } = await openBenchPage(work, server.url, { width: 1440, height: 900 }, jpegBytes, (p) =>
      unpreserved ? p.addInitScript(dropPreserved) : undefined,
    );
    try {
      await page.evaluate(driver);
      result = await page.evaluate((o) => window.vardelloCrtScreenBench(o), { steps, crawlMs });
    } finally {
      await context.close();
    }
  } finally {
    server.stop();
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}

if (json) {
  console.log(JSON.stringify(result));
  process.exit(0);
}
const total = result.rows.map((r) => r.total);
const gaps = result.crawl.times.slice(1).map((t, i) => t - result.crawl.times[i]);
console.log(`CRT view at ${result.canvas.join(' × ')} in Chromium, WebGL renderer "${result.renderer}", drawing buffer ${result.preserved ? 'kept' : 'not kept'}`);
console.log(`a Beam step to the frame after its drawing: median ${quantile(total, 0.5).toFixed(1)} ms, p95 ${quantile(total, 0.95).toFixed(1)} ms (${total.length} steps)`);
console.log(
  `the animated crawl: ${result.crawl.times.length} redraws in ${result.crawl.ms} ms, median interval ${quantile(gaps, 0.5).toFixed(1)} ms (the parity changes every ${(1000 / result.crawl.frameHz).toFixed(1)} ms)`,
);
