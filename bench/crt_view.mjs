// The CRT view's speed, in Chromium (WebGL 2 on SwiftShader here, headless) on half-float targets
// and with both float colour-buffer extensions hidden (8-bit targets), and in the real window
// (WebKitGTK, through vardello-pagescript on a display) when --pagescript names it: a 1024 × 1024
// JPEG (ImageMagick's seeded plasma) as koala, the view at 1440 × 900 canvas pixels, PAL and the
// 6567R8's two composite frames (crt_driver.js). Reports a new signal end to end (from the
// settings change, the 60 ms wait included, to the drawn tube; the back end's own time apart)
// and the median tube redraw for a zoom, a pan, a tube setting and the crawl's other frame, with
// the WebGL renderer's name. Targets: a redraw within 16 ms on half floats with a GPU, within
// 100 ms on the fallbacks.
//
// usage: node bench/crt_view.mjs --devserver BUILD/app/vardello-devserver
//          [--pagescript BUILD/app/tests/vardello-pagescript] [--runs N]
// Build in Release for figures worth comparing.

import { spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { benchWork, devserverOption, openBenchPage, option, startDevserver } from './browser_bench.mjs';

const usage = 'usage: node bench/crt_view.mjs --devserver PATH [--pagescript PATH] [--runs N]';
const devserver = devserverOption(usage);
const pagescript = option('--pagescript', null);
const runs = Number(option('--runs', '9'));
const here = (name) => fileURLToPath(new URL(name, import.meta.url));
const driver = readFileSync(here('./crt_driver.js'), 'utf8');

// An init script: the page's WebGL has neither float colour-buffer extension.
function hideFloatTargets() {
  const proto = WebGL2RenderingContext.prototype;
  const get = proto.getExtension;
  proto.getExtension = function (name) {
    return /^EXT_color_buffer_(half_)?float$/.test(name) ? null : get.call(this, name);
  };
}

const { work, jpegBytes } = benchWork('vardello-crt-bench-');
const reports = [];
try {
  const server = await startDevserver(devserver, work);
  try {
    for (const [name, hide] of [['Chromium, half-float targets', false], ['Chromium, 8-bit targets', true]]) {
      const { context, page } = await openBenchPage(work, server.url, { width: 1800, height: 1150 }, jpegBytes, (p) =>
        hide ? p.addInitScript(hideFloatTargets) : undefined,
      );
      try {
        await page.evaluate(driver);
        reports.push({ name, ...(await page.evaluate((n) => window.vardelloCrtBench(n), runs)) });
      } finally {
        await context.close();
      }
    }
  } finally {
    server.stop();
  }
  if (pagescript) reports.push({ name: 'the real window (WebKitGTK)', ...(await realWindow()) });
} finally {
  rmSync(work, { recursive: true, force: true });
}

// The same measurements in the real window: the application with the drivers in its page, on a
// display of its own; the picture opened by its path.
async function realWindow() {
  const jpeg = join(work, 'plasma.jpg');
  const report = join(work, 'window-report.json');
  const script = join(work, 'window-script.js');
  writeFileSync(
    script,
    `${readFileSync(here('./settings_driver.js'), 'utf8')}\n${driver}\n(async () => {
  if (new URLSearchParams(location.search).has('preview')) return;
  const report = (r) => fetch('/call', { method: 'POST', headers: { 'x-cmd': 'script_report', 'x-args': '%7B%7D' }, body: JSON.stringify(r) });
  try {
    localStorage.setItem('vardello.autoRefine', '0');
    while (!(globalThis.__vardello && globalThis.__vardello.getState().pic)) await new Promise((r) => setTimeout(r, 50));
    await vardelloBenchOpen(${JSON.stringify(jpeg)});
    await report(await vardelloCrtBench(${runs}));
  } catch (e) { await report({ error: String(e) }); }
})();\n`,
  );
  const display = here('../app/tests/with_display.sh');
  const child = spawn(display, [pagescript, script, report], { stdio: 'ignore', detached: true });
  try {
    const t0 = Date.now();
    while (!existsSync(report)) {
      if (Date.now() - t0 > 600_000) throw new Error('the real window reported nothing');
      await new Promise((r) => setTimeout(r, 200));
    }
    const r = JSON.parse(readFileSync(report, 'utf8'));
    if (r.error) throw new Error(`the real window: ${r.error}`);
    return r;
  } finally {
    process.kill(-child.pid, 'SIGTERM');
  }
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
console.log(`CRT view at 1440 × 900, koala of a 1024 × 1024 JPEG (medians of ${runs} redraws)`);
for (const r of reports) {
  console.log(`${r.name}: WebGL renderer "${r.renderer}" (${r.version}), ${r.eightBit ? '8-bit' : 'half-float'} targets`);
  for (const v of r.results) {
    const total = median(v.signal.map((s) => s.total));
    const ms = median(v.signal.map((s) => s.ms ?? NaN));
    const redraws = Object.entries(v.redraws)
      .map(([k, t]) => `${k} ${t.toFixed(1)}`)
      .join(', ');
    console.log(`  ${v.vic} (${v.frames} frame${v.frames > 1 ? 's' : ''}): new signal ${total.toFixed(0)} ms (back end ${ms.toFixed(0)}); redraw ms: ${redraws}`);
  }
}
console.log('targets: a redraw within 16 ms on half floats with a GPU, within 100 ms on the fallbacks');
