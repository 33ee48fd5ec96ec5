// The format guides in Chromium on the real back end, the picture view's 2D context recorded while
// it draws: a koala plasma at the screen's top 51 labels character row 0 and raster line "51 $33";
// the charset logo (320 × 64, placed by the back end) starts at row 8 and "115 $73"; in mcchars
// the lone cells' outlines are 4 pixels wide; the Snap tool draws the character marks with the
// guides off, and nothing of the guides is drawn then.

import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { convert, openEnginePicture } from '../harness/engine_picture';
import { drawLogo } from '../harness/fixtures';
import { deviceMetrics } from '../harness/picture_pixels';
import { openTestPage, startSession, type Session } from '../harness/session';

const run = promisify(execFile);
const session: Session = await startSession();

let work = '';
let page: Page;
let plasma = '';
let logo = '';

interface Drawn {
  op: string;
  style: string;
  dash: number[];
  args: number[];
  text?: string;
}

// One drawing of the view with its context's strokes, rectangles and texts recorded.
async function recordDrawing(): Promise<{ drawn: Drawn[]; sw: number; sh: number; top: number }> {
  return page.evaluate(() => {
    const t = (window as any).__testPage;
    const view = t.view.current;
    const ctx: any = document.querySelector<HTMLCanvasElement>('.picture-canvas')!.getContext('2d')!;
    const drawn: { op: string; style: string; dash: number[]; args: number[]; text?: string }[] = [];
    const wrap = (name: 'rect' | 'strokeRect' | 'fillText', style: () => string) => {
      const original = ctx[name] as (...a: unknown[]) => unknown;
      Object.defineProperty(ctx, name, {
        configurable: true,
        value: (...args: any[]) => {
          const text = typeof args[0] === 'string' ? args[0] : undefined;
          drawn.push({ op: name, style: style(), dash: ctx.getLineDash() as number[], args: (text === undefined ? args : args.slice(1)).map(Number), ...(text === undefined ? {} : { text }) });
          return original.apply(ctx, args);
        },
      });
    };
    wrap('rect', () => String(ctx.strokeStyle));
    wrap('strokeRect', () => String(ctx.strokeStyle));
    wrap('fillText', () => String(ctx.fillStyle));
    try {
      view.draw();
    } finally {
      for (const name of ['rect', 'strokeRect', 'fillText']) delete ctx[name];
    }
    return { drawn, sw: view.geometry.g.sw, sh: view.geometry.g.sh, top: t.documentStore.getState().pic.screen.top };
  });
}

async function showAt(zoom: number, cells: boolean, tool: string): Promise<void> {
  await page.evaluate(
    ([z, c, tl]) => {
      const t = (window as any).__testPage;
      t.toolStore.setTool(tl);
      t.documentStore.set({ fit: false, zoom: z, pan: [0, 0], cells: c });
    },
    [zoom, cells, tool] as const,
  );
}

const texts = (drawn: Drawn[]) => drawn.filter((d) => d.op === 'fillText').map((d) => d.text);
const loneOutlines = (drawn: Drawn[]) => drawn.filter((d) => d.op === 'rect' && d.style === '#ffb030');

beforeAll(async () => {
  work = await mkdtemp(join(tmpdir(), 'vardello-guides-'));
  plasma = join(work, 'plasma.png');
  logo = join(work, 'logo.png');
  await run('convert', ['-size', '320x200', '-seed', '7', 'plasma:', plasma]);
  await drawLogo(logo);
  ({ page } = await openTestPage(session, {
    query: '&root=1',
    before: async (p) => {
      await deviceMetrics(p, 1400, 1000, 1);
      await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
    },
  }));
}, 240_000);

afterAll(async () => {
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

describe('the format guides', () => {
  it.each([
    // [picture, file, format, its size, the back end's top line, first row, first raster label]
    ['a koala plasma', () => plasma, 'koala', [160, 200], 51, '0', ['51', ' $33']],
    ['the charset logo', () => logo, 'ecm', [320, 64], 115, '8', ['115', ' $73']],
  ] as const)('label %s where the back end places it on the screen: its first row and raster line', async (_name, file, format, [w, h], top, row, [line, hex]) => {
    await openEnginePicture(page, file(), 'picture.png');
    await page.evaluate(
      async ([f, pw, ph]) => {
        const store = (window as any).__testPage.documentStore;
        const settings = structuredClone(store.getState().doc.settings);
        Object.assign(settings, { format: f, w: pw, h: ph });
        (window as any).__before = store.getState().pic;
        if (!(await store.apply('set_settings', { settings, label: 'Format', merge: false, settle: false }))) throw new Error('not converted');
      },
      [format, w, h] as const,
    );
    await page.waitForFunction(
      ([f, pw, ph]) => {
        const s = (window as any).__testPage.documentStore.getState();
        return !s.busy && s.pic !== (window as any).__before && s.doc.settings.format === f && s.pic.w === pw && s.pic.h === ph;
      },
      [format, w, h] as const,
      { timeout: 240_000 },
    );
    await showAt(2, true, 'pencil');
    const drawing = await recordDrawing();
    expect(drawing.top).toBe(top);
    const all = texts(drawing.drawn);
    // The left ruler's first label, then the right ruler's first line with its hexadecimal.
    expect(all[0]).toBe(row);
    const i = all.indexOf(line);
    expect(all.slice(i, i + 2)).toEqual([line, hex]);
  }, 240_000);

  it('outline the lone cells of a multicolour character picture 4 pixels wide; the Snap tool marks them with the guides off', async () => {
    await openEnginePicture(page, plasma, 'plasma.png');
    await convert(page, 'mcchars', null, 'fast');
    const lone: number = await page.evaluate(() => (window as any).__testPage.documentStore.getState().pic.report.lone.length);
    expect(lone).toBeGreaterThan(0);
    await showAt(2, true, 'snap');
    const withGuides = await recordDrawing();
    const outlines = loneOutlines(withGuides.drawn);
    expect(outlines).toHaveLength(lone);
    for (const o of outlines) {
      expect(o.dash).toEqual([3, 2]);
      // a cell of 4 pixels, inset 1.5 px and 3 px smaller
      expect(o.args[2]).toBeCloseTo(4 * withGuides.sw - 3, 6);
      expect(o.args[3]).toBeCloseTo(8 * withGuides.sh - 3, 6);
    }
    // With the pencil the guides show no lone cells of a picture in characters.
    await showAt(2, true, 'pencil');
    expect(loneOutlines((await recordDrawing()).drawn)).toHaveLength(0);
    // Guides off: the Snap tool draws the marks itself, and no ruler is drawn.
    await showAt(2, false, 'snap');
    const snapOnly = await recordDrawing();
    expect(loneOutlines(snapOnly.drawn)).toHaveLength(lone);
    expect(texts(snapOnly.drawn).filter((t) => t !== undefined && /^\d+$/.test(t))).toEqual([]);
  }, 240_000);
});
