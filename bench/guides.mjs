// The format guides, rulers and hand-edit marks in Chromium on the development server, drawn the
// way the picture view draws them into a 1440 × 900 canvas at zooms 0.25, 1, 8 and 64 (the picture
// centred), each drawing timed up to its pixels being there (a one-pixel read-back). Pictures: the
// 1024 × 1024 seeded plasma converted by the back end as
// - koalaspr, its report given 64 sprites scattered over the picture (labels from zoom 4 on);
// - mcchars, with its lone cells marked (the Snap tool in hand);
// - koala with 2,000 scattered hand edits (the marks worked out once, then drawn).
// Also the working out of the marks for a 320 × 200 layer edited as a checkerboard. Target: each
// under 16 ms (one frame). Reports median and worst of the runs.
//
// usage: node bench/guides.mjs --devserver BUILD/app/vardello-devserver [--runs N]
// Build the development server in Release for figures worth comparing.

import { rmSync } from 'node:fs';
import { benchWork, devserverOption, openBenchPage, option, quantile, startDevserver } from './browser_bench.mjs';

const devserver = devserverOption('usage: node bench/guides.mjs --devserver PATH [--runs N]');
const runs = Number(option('--runs', '30'));
const { work, jpegBytes } = benchWork('vardello-guides-bench-');
const zooms = [0.25, 1, 8, 64];

const row = (what, list) =>
  `${what.padEnd(48)} median ${quantile(list, 0.5).toFixed(2).padStart(6)} ms  best ${Math.min(...list).toFixed(2).padStart(6)} ms  worst ${Math.max(...list).toFixed(2).padStart(6)} ms  (target 16 ms)`;

// Whether the page's picture is the new one of that format (its report says so).
function converted(f) {
  const t = window.__vardello;
  const s = t.getState();
  if (t.queuedSettings.length > 0 || s.busy || !s.pic || s.pic === window.__before || s.doc.settings.format !== f) return false;
  const r = s.pic.report;
  if (f === 'koalaspr') return Array.isArray(r?.sprites);
  if (f === 'mcchars') return r?.kind === 'chars' && Array.isArray(r.lone);
  return true;
}

async function convertTo(page, format, tool) {
  await page.evaluate(
    ([f, t]) => {
      window.__before = window.__vardello.getState().pic;
      window.__vardelloTools.setTool(t);
      window.__vardello.updateSettings((s) => {
        s.format = f;
        s.w = 0;
        s.h = 0;
      }, 'Format');
    },
    [format, tool],
  );
  await page.waitForFunction(converted, format, { timeout: 240_000, polling: 20 });
  await page.evaluate((t) => window.__vardelloTools.setTool(t), tool);
}

// In the page: each zoom's drawings `runs` times, with the picture changed by `kind` first.
function drawGuides([kind, zooms, runs]) {
  const store = window.__vardello;
  const guides = window.__vardelloGuides;
  const base = store.getState().pic;
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
  let pic = base;
  if (kind === 'sprites') {
    const sprites = Array.from({ length: 64 }, (_, i) => ({
      x: 2 * Math.floor(random() * 148),
      y: Math.floor(random() * 179),
      kind: i % 2 ? 'mc' : 'hires',
      own: i % 16,
      pin: null,
      pin_id: null,
      slot: i % 8,
    }));
    pic = { ...base, report: { ...base.report, sprites, dropped: [] } };
  } else if (kind === 'edits') {
    const layer = new Uint8Array(base.w * base.h).fill(255);
    for (let n = 0; n < 2000; ) {
      const p = Math.floor(random() * layer.length);
      if (layer[p] !== 255) continue;
      layer[p] = n % 16;
      n++;
    }
    pic = { ...base, layer };
  }
  const canvas = document.createElement('canvas');
  canvas.width = 1440;
  canvas.height = 900;
  const ctx = canvas.getContext('2d');
  const size = [1440, 900];
  const out = {};
  for (const z of zooms) {
    const sw = pic.px[0] * z;
    const sh = pic.px[1] * z;
    const W = pic.w * sw;
    const H = pic.h * sh;
    const g = { ox: Math.round(720 - W / 2), oy: Math.round(450 - H / 2), sw, sh, W, H };
    const times = [];
    for (let i = 0; i < runs + 3; i++) {
      ctx.clearRect(0, 0, 1440, 900);
      const start = performance.now();
      if (kind === 'edits') guides.editMarks(ctx, g, pic, size);
      else {
        guides.guides(ctx, g, pic, size);
        guides.rulers(ctx, g, pic, size);
      }
      ctx.getImageData(0, 0, 1, 1);
      if (i >= 3) times.push(performance.now() - start);
    }
    out[z] = times;
  }
  return out;
}

function checkerboardMarks(runs) {
  const guides = window.__vardelloGuides;
  const times = [];
  for (let i = 0; i < runs; i++) {
    // a new layer each time, as each edit brings one
    const layer = new Uint8Array(320 * 200);
    for (let y = 0; y < 200; y++) for (let x = 0; x < 320; x++) layer[y * 320 + x] = (x + y) % 2 ? 255 : 1;
    const start = performance.now();
    const m = guides.workOutEditMarks(layer, 320, 200);
    times.push(performance.now() - start);
    if (m.across.length === 0) throw new Error('no marks');
  }
  return times;
}

const server = await startDevserver(devserver, work);
let context;
try {
  let page;
  ({ context, page } = await openBenchPage(work, server.url, { width: 1440, height: 900 }, jpegBytes));
  const lines = [];
  await convertTo(page, 'koalaspr', 'pencil');
  const sprites = await page.evaluate(drawGuides, ['sprites', zooms, runs]);
  for (const z of zooms) lines.push(row(`koalaspr, 64 sprites, zoom ${z}`, sprites[z]));
  await convertTo(page, 'mcchars', 'snap');
  const lone = await page.evaluate(() => window.__vardello.getState().pic.report.lone.length);
  const chars = await page.evaluate(drawGuides, ['chars', zooms, runs]);
  for (const z of zooms) lines.push(row(`mcchars, ${lone} lone cells, zoom ${z}`, chars[z]));
  await convertTo(page, 'koala', 'pencil');
  const edits = await page.evaluate(drawGuides, ['edits', zooms, runs]);
  for (const z of zooms) lines.push(row(`2,000 scattered hand edits, zoom ${z}`, edits[z]));
  lines.push(row('hand-edit marks of a 320 × 200 checkerboard', await page.evaluate(checkerboardMarks, 3 * runs)));
  for (const l of lines) console.log(l);
} finally {
  await context?.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}
