// The fill sheet's page in the real window (vardello-fillsheet): times the first look-ups of the
// blue-noise maps before anything else reads them, draws the sheet one device pixel a picture pixel,
// has the program take its screenshot ("drawn"), then times the fill benchmarks and reports them.

import { threshold } from '../../src/fills/threshold_maps';
import { fillBenchCases, firstBlueLimitMs } from './bench_cases';
import { drawSheet } from './sheet';

async function call(cmd: string, args: unknown): Promise<unknown> {
  const response = await fetch('/call', {
    method: 'POST',
    headers: { 'x-cmd': cmd, 'x-args': encodeURIComponent(JSON.stringify(args)) },
  });
  const bytes = new Uint8Array(await response.arrayBuffer());
  const n = new DataView(bytes.buffer).getUint32(0, true);
  const reply: unknown = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + n)));
  return reply;
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

async function main(): Promise<void> {
  const out = document.getElementById('out');
  // Once the page has settled, the first look-ups of the two blue-noise maps (square, then wide),
  // each building its thresholds.
  await frame();
  await new Promise((resolve) => setTimeout(resolve, 200));
  const firstBlue = [false, true].map((wide) => {
    const t0 = performance.now();
    threshold('blue', 3, 4, { wide, variant: 'diagonal' });
    return performance.now() - t0;
  });

  const sheet = drawSheet();
  const canvas = document.getElementById('sheet');
  if (!(canvas instanceof HTMLCanvasElement)) throw new Error('no canvas');
  const ratio = window.devicePixelRatio || 1;
  canvas.width = sheet.w;
  canvas.height = sheet.h;
  canvas.style.width = `${sheet.w / ratio}px`;
  canvas.style.height = `${sheet.h / ratio}px`;
  const context = canvas.getContext('2d');
  if (context === null) throw new Error('no 2D context');
  context.putImageData(new ImageData(sheet.rgba, sheet.w, sheet.h), 0, 0);
  await frame();
  await frame();
  await new Promise((resolve) => setTimeout(resolve, 300));
  await call('drawn', { ratio, w: sheet.w, h: sheet.h });

  if (out) out.textContent = 'timing';
  const figures: Record<string, { ms: number; limitMs: number }> = {
    'the first "blue" look-up, square': { ms: firstBlue[0], limitMs: firstBlueLimitMs },
    'the first "blue" look-up, wide': { ms: firstBlue[1], limitMs: firstBlueLimitMs },
  };
  // The page's clock may tick in whole milliseconds: each sample is a batch of runs that takes
  // 25 ms or more, its time divided by the runs.
  for (const c of fillBenchCases()) {
    let runs = 1;
    for (;;) {
      const start = performance.now();
      for (let i = 0; i < runs; i++) c.run();
      if (performance.now() - start >= 25) break;
      runs *= 2;
    }
    const samples: number[] = [];
    for (let k = 0; k < 9; k++) {
      const start = performance.now();
      for (let i = 0; i < runs; i++) c.run();
      samples.push((performance.now() - start) / runs);
    }
    figures[c.name] = { ms: median(samples), limitMs: c.limitMs };
  }
  if (out) out.textContent = 'done';
  await call('report', { figures });
}

main().catch((e: unknown) => call('report', { error: String(e) }));
