// The fill sheet's page in the real window (vardello-fillsheet): times the first look-ups of the
// blue-noise maps before anything else reads them, has the command layer dither a cell-aware
// piece, draws the sheet one device pixel a picture pixel and that piece under it, has the program
// take its screenshot ("drawn"), sends the piece sheet's bytes ("pieces"), then times the fill
// benchmarks and reports them.

import { threshold } from '../../src/fills/threshold_maps';
import { ditherPieceRemote } from '../../src/paint/dither_client';
import type { CellRule } from '../../src/paint/cell_rule';
import { unpackReply, type RawReply } from '../../src/store/call';
import { colodore } from '../../src/testing/colodore';
import { fillBenchCases, firstBlueLimitMs } from './bench_cases';
import { packCases, pieceCases, roseSize } from './pieces';
import { drawSheet } from './sheet';

// The program's own commands ("rose", "drawn", "pieces", "report"); every other one goes to the
// command layer behind it.
async function call(cmd: string, args: unknown, body: Uint8Array<ArrayBuffer> = new Uint8Array(0)): Promise<RawReply> {
  const response = await fetch('/call', {
    method: 'POST',
    headers: { 'x-cmd': cmd, 'x-args': encodeURIComponent(JSON.stringify(args)) },
    body,
  });
  return unpackReply(new Uint8Array(await response.arrayBuffer()));
}

// A cell-aware piece dithered by the command layer through the window's channel: a 20 × 12 piece
// at (5, 9) of a koala picture, under 4 × 8 cells of three colours besides the background (colour
// 0). Drawn 4 × 4 device pixels a pixel under the sheet, so the screenshot shows it.
async function remotePiece(): Promise<Uint8Array> {
  const w = 20;
  const h = 12;
  const rgb = new Float32Array(w * h * 3);
  for (let i = 0; i < w * h; i++) rgb.set([(i * 53) % 256, (i * 91) % 256, (i * 17) % 256], i * 3);
  const rule: CellRule = { cw: 4, ch: 8, limit: 3, free: 1, shared: 0, what: 'koala' };
  const input = { rgb, w, h, x0: 5, y0: 9, method: 'floyd', pal: colodore, allowed: new Array<boolean>(16).fill(true), px: [2, 1] as const };
  const pix = await ditherPieceRemote(input, null, { rule });
  if (pix === null) throw new Error('dither_piece gave no answer through the window');
  return pix;
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// The remote piece, 4 × 4 device pixels a pixel, at `top` CSS pixels.
function drawRemote(pix: Uint8Array, ratio: number, top: number): void {
  const canvas = document.getElementById('remote');
  if (!(canvas instanceof HTMLCanvasElement)) throw new Error('no canvas for the remote piece');
  const [w, h, scale] = [20, 12, 4];
  canvas.width = w * scale;
  canvas.height = h * scale;
  canvas.style.width = `${(w * scale) / ratio}px`;
  canvas.style.height = `${(h * scale) / ratio}px`;
  canvas.style.top = `${top}px`;
  const rgba = new Uint8ClampedArray(w * scale * h * scale * 4);
  for (let y = 0; y < h * scale; y++)
    for (let x = 0; x < w * scale; x++) {
      const c = colodore[pix[Math.floor(y / scale) * w + Math.floor(x / scale)] & 15];
      rgba.set([c[0], c[1], c[2], 255], (y * w * scale + x) * 4);
    }
  const context = canvas.getContext('2d');
  if (context === null) throw new Error('no 2D context');
  context.putImageData(new ImageData(rgba, w * scale, h * scale), 0, 0);
}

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

  const rose = (await call('rose', {})).bytes;
  if (rose.length !== roseSize[0] * roseSize[1] * 3) throw new Error(`rose: came as ${rose.length} bytes`);
  const remote = await remotePiece();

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
  drawRemote(remote, ratio, 16 + sheet.h / ratio + 24);
  await frame();
  await frame();
  await new Promise((resolve) => setTimeout(resolve, 300));
  await call('drawn', { ratio, w: sheet.w, h: sheet.h });

  if (out) out.textContent = 'pieces';
  const { list, bytes } = packCases(pieceCases(rose));
  await call('pieces', { list, remote: Array.from(remote) }, bytes);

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
