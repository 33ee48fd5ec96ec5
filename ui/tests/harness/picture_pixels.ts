// What the picture view shows, read back from its canvas in device pixels, and the check that
// every device pixel well inside a picture pixel shows that pixel's palette colour while those
// across an edge lie between the two colours.

import type { Page } from 'playwright-core';

export interface Shown {
  w: number;
  h: number;
  shown: number[];
  palette: number[][];
  d: { ox: number; oy: number; dx: number; dy: number };
  path: string;
  // Clashing cells (outlined over the picture) and their size in picture pixels.
  clash: { cx: number; cy: number }[];
  cell: [number, number];
  // The canvas pixels from (x0, y0), cw × ch, RGBA.
  x0: number;
  y0: number;
  cw: number;
  ch: number;
  rgba: Buffer;
}

export async function readShown(page: Page): Promise<Shown> {
  // The canvas has drawn the store's picture.
  await page.waitForFunction(() => {
    const t = (window as any).__testPage;
    return t.view.current?.drawn != null && t.view.current.drawn === t.documentStore.getState().pic;
  });
  const r = await page.evaluate(() => {
    const t = (window as any).__testPage;
    const v = t.view.current;
    const s = t.documentStore.getState();
    const pic = s.pic;
    const d = v.geometry.d;
    const canvas = document.querySelector<HTMLCanvasElement>('.picture-canvas')!;
    const x0 = Math.max(0, Math.floor(d.ox));
    const y0 = Math.max(0, Math.floor(d.oy));
    const x1 = Math.min(canvas.width, Math.ceil(d.ox + pic.w * d.dx));
    const y1 = Math.min(canvas.height, Math.ceil(d.oy + pic.h * d.dy));
    const data = canvas.getContext('2d')!.getImageData(x0, y0, x1 - x0, y1 - y0).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    const palette = Array.isArray(pic.palette) ? pic.palette : s.init.palettes[0].rgb;
    return {
      w: pic.w,
      h: pic.h,
      shown: Array.from(pic.shown as Uint8Array),
      palette,
      d,
      path: canvas.dataset.path ?? '',
      clash: pic.clash,
      cell: t.clashCell(s),
      x0,
      y0,
      cw: x1 - x0,
      ch: y1 - y0,
      rgba: btoa(binary),
    };
  });
  return { ...r, rgba: Buffer.from(r.rgba, 'base64') };
}

export interface PixelReport {
  inside: number;
  edges: number;
  failures: string[];
}

// tolerance: per channel, for the pixels inside (0 at ratio 1).
export function checkPixels(s: Shown, tolerance: number): PixelReport {
  const { d } = s;
  const report: PixelReport = { inside: 0, edges: 0, failures: [] };
  const colourAt = (i: number, j: number) => s.palette[s.shown[j * s.w + i] % 16];
  const fail = (text: string) => {
    if (report.failures.length < 10) report.failures.push(text);
  };
  // Where a device pixel lies along one axis: inside one picture pixel with a device pixel to
  // spare on both sides, across one edge, or neither.
  const place = (p: number, o: number, size: number, n: number) => {
    const a = (p - o) / size;
    const b = (p + 1 - o) / size;
    const i = Math.floor(a);
    if (i < 0 || i >= n) return null;
    if (p - o >= i * size + 1 && p + 1 - o <= (i + 1) * size - 1) return { kind: 'inside' as const, i };
    const k = Math.floor(b - 1e-9);
    if (k === i + 1 && k < n && p - o >= i * size && p + 1 - o <= (k + 1) * size) return { kind: 'edge' as const, i };
    return null;
  };
  const clashing = new Set(s.clash.map((c) => `${c.cx},${c.cy}`));
  const outlined = (i: number, j: number) => clashing.has(`${Math.floor(i / s.cell[0])},${Math.floor(j / s.cell[1])}`);
  for (let yy = 0; yy < s.ch; yy++) {
    const y = s.y0 + yy;
    const py = place(y, d.oy, d.dy, s.h);
    if (!py) continue;
    for (let xx = 0; xx < s.cw; xx++) {
      const x = s.x0 + xx;
      const px = place(x, d.ox, d.dx, s.w);
      if (!px) continue;
      if (outlined(px.i, py.i) || outlined(px.i + 1, py.i) || outlined(px.i, py.i + 1)) continue;
      const at = (yy * s.cw + xx) * 4;
      const got = [s.rgba[at], s.rgba[at + 1], s.rgba[at + 2]];
      if (px.kind === 'inside' && py.kind === 'inside') {
        report.inside += 1;
        const want = colourAt(px.i, py.i);
        if (got.some((v, c) => Math.abs(v - want[c]) > tolerance))
          fail(`device (${x}, ${y}) in picture (${px.i}, ${py.i}): ${got.join()} for ${want.join()}`);
      } else if (px.kind !== py.kind) {
        report.edges += 1;
        const a = colourAt(px.i, py.i);
        const b = px.kind === 'edge' ? colourAt(px.i + 1, py.i) : colourAt(px.i, py.i + 1);
        if (got.some((v, c) => v < Math.min(a[c], b[c]) - 1 || v > Math.max(a[c], b[c]) + 1))
          fail(`device (${x}, ${y}) across an edge: ${got.join()} not between ${a.join()} and ${b.join()}`);
      }
    }
  }
  return report;
}

// The window's size and device-pixel ratio, set before the page loads.
export async function deviceMetrics(page: Page, width: number, height: number, ratio: number): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: ratio, mobile: false });
}

// An init script: the page finds no WebGL 2, as on a machine without it.
export function hideWebGl2(): void {
  // eslint-disable-next-line @typescript-eslint/unbound-method -- called with its own canvas below
  const original = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
    if (kind === 'webgl2') return null;
    return (original as any).call(this, kind, ...rest);
  } as typeof original;
}
