// Clash outlines in Chromium on a scripted render: the cell {cx 5, cy 17} outlined at the size of
// the format's cell rule, read back from the canvas as the device pixels that are drawn red over
// the all-black picture.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ModeKey, PictureReport } from '../../src/protocol/commands';
import { catalogueFixture, formatRows } from '../../src/testing/replies';
import { deviceMetrics } from '../harness/picture_pixels';
import { palette, rootScript } from '../harness/scripted_picture';
import { openTestPage, startSession, type Session } from '../harness/session';

let session: Session;

beforeAll(async () => {
  session = await startSession();
});

afterAll(async () => {
  expect(await session?.close()).toBe(0);
});

const reports: Partial<Record<ModeKey, PictureReport>> = {
  koalafli: { kind: 'koala', bands: [[0, 0]], owns: [7], shared: [1, 2], bg: 0 },
  mcchars: { kind: 'chars', mode: 'multi', shared: [0, 11, 12] },
  koalascpu: { kind: 'koalascpu', badlines: [0] },
};

describe('clash outlines take the cell rule’s size', () => {
  it.each([
    // [format, the outlined pixels: x0, x1, y0, y1 (exclusive)]
    ['fli', 20, 24, 17, 18],
    ['koalascpu', 20, 24, 17, 18],
    ['koalafli', 20, 24, 34, 36],
    ['mcchars', 20, 24, 136, 144],
    ['hires', 40, 48, 136, 144],
  ] as [ModeKey, number, number, number, number][])('%s', async (format, x0, x1, y0, y1) => {
    const row = formatRows().find((r) => r.id === format)!;
    const script = rootScript(
      { w: row.w, h: row.h, px: row.px, shown: new Uint8Array(row.w * row.h), clash: [{ cx: 5, cy: 17 }], report: reports[format] ?? null },
      { settings: { format, w: row.w, h: row.h } },
    );
    script.init = () => ({ json: { ...catalogueFixture(), palettes: [{ id: 'colodore', name: 'Colodore', rgb: palette }] } });
    const { page, problems } = await openTestPage(session, {
      query: '&root=1',
      script,
      before: (p) => deviceMetrics(p, 1400, 1000, 1),
    });
    await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null);
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ fit: false, zoom: 2, pan: [0, 0] }));
    await page.waitForFunction(() => {
      const t = (window as any).__testPage;
      return t.view.current?.drawn === t.documentStore.getState().pic && t.documentStore.getState().zoom === 2;
    });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    // The red device pixels' box, in device pixels and in picture pixels.
    const found = await page.evaluate(() => {
      const d = (window as any).__testPage.view.current.geometry.d;
      const canvas = document.querySelector<HTMLCanvasElement>('.picture-canvas')!;
      const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
      let box: number[] | null = null;
      for (let y = 0; y < canvas.height; y++)
        for (let x = 0; x < canvas.width; x++) {
          const [r, g, b] = data.subarray((y * canvas.width + x) * 4, (y * canvas.width + x) * 4 + 3);
          if (r < 100 || r < 2 * g || r < 2 * b) continue;
          box = box ? [Math.min(box[0], x), Math.max(box[1], x + 1), Math.min(box[2], y), Math.max(box[3], y + 1)] : [x, x + 1, y, y + 1];
        }
      return { d, box };
    });
    expect(found.box).not.toBeNull();
    const { d, box } = found as { d: { ox: number; oy: number; dx: number; dy: number }; box: number[] };
    // The outline lies on the cell's edge, within a device pixel of it.
    const edges = [d.ox + x0 * d.dx, d.ox + x1 * d.dx, d.oy + y0 * d.dy, d.oy + y1 * d.dy];
    box.forEach((v, i) => expect(Math.abs(v - edges[i]), `edge ${i}: ${box.join()} for ${edges.join()}`).toBeLessThanOrEqual(1));
    expect(problems).toEqual([]);
    await page.close();
  });
});
