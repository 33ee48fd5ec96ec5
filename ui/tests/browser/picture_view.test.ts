// The picture view in Chromium, on a scripted render: device pixels well inside a picture pixel
// show its palette colour and those across an edge lie between the two colours, drawn by nearest
// scaling, by the WebGL 2 pixel renderer and by the fallback; holding O; the compare view.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { checkPixels, deviceMetrics, hideWebGl2, readShown } from '../harness/picture_pixels';
import { palette, rootScript, scatteredIndexes } from '../harness/scripted_picture';
import { openTestPage, startSession, type OpenPage, type Session } from '../harness/session';

let session: Session;

beforeAll(async () => {
  session = await startSession();
});

afterAll(async () => {
  expect(await session?.close()).toBe(0);
});

async function openAt(ratio: number, options: { hideWebGl?: boolean; aspect?: string } = {}): Promise<OpenPage> {
  const w = 24;
  const h = 16;
  const shown = scatteredIndexes(w, h);
  const base = shown.map((v) => (v + 1) % 16);
  return openTestPage(session, {
    query: '&root=1',
    script: rootScript({ w, h, px: [2, 1], shown, base }, { settings: { format: 'koala', frame: { aspect: options.aspect ?? 'square' } } }),
    before: async (page) => {
      await deviceMetrics(page, 900, 700, ratio);
      if (options.hideWebGl) await page.addInitScript(hideWebGl2);
      await page.addInitScript(() => {
        (window as any).__frames = [];
        window.addEventListener('vardello-frame', (e) => (window as any).__frames.push((e as CustomEvent).detail === null ? null : 'detail'));
      });
    },
  });
}

async function zoomTo(page: Page, zoom: number, path: string): Promise<void> {
  await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null);
  await page.evaluate((z) => (window as any).__testPage.documentStore.set({ fit: false, zoom: z, pan: [0, 0] }), zoom);
  await page.waitForFunction(
    ([z, p]) => {
      const v = (window as any).__testPage.view.current;
      const canvas = document.querySelector<HTMLCanvasElement>('.picture-canvas');
      return v?.geometry && (window as any).__testPage.documentStore.getState().zoom === z && canvas?.dataset.path === p;
    },
    [zoom, path] as const,
  );
  // one more frame, so the drawing of that zoom is on the canvas
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

describe('the picture view draws every picture pixel in its palette colour', () => {
  it.each([
    ['at ratio 1 by nearest scaling, exactly', 1, 3, 'nearest', {}, 0],
    ['at ratio 1.5, zoom 8/3 and PAL aspect by the pixel renderer', 1.5, 8 / 3, 'renderer', { aspect: 'pal' }, 1],
    ['with WebGL 2 hidden by the fallback', 1.5, 8 / 3, 'fallback', { aspect: 'pal', hideWebGl: true }, 1],
  ] as const)('%s', async (_name, ratio, zoom, path, options, tolerance) => {
    const { page, problems } = await openAt(ratio, options);
    await zoomTo(page, zoom, path);
    const shown = await readShown(page);
    const report = checkPixels(shown, tolerance);
    expect(report.failures).toEqual([]);
    expect(report.inside).toBeGreaterThan(shown.w * shown.h);
    if (path !== 'nearest') expect(report.edges).toBeGreaterThan(shown.w * shown.h);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('shows the conversion alone while O is held, and the preview window gets no frame', async () => {
    const { page, calls } = await openAt(1);
    await zoomTo(page, 3, 'nearest');
    await page.evaluate(() => ((window as any).__frames.length = 0));
    await page.keyboard.down('o');
    await page.waitForFunction(() => (window as any).__frames.length > 0);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const base = await readShown(page);
    // readShown takes the shown plane: the base is that plus one, modulo 16.
    base.shown = base.shown.map((v) => (v + 1) % 16);
    expect(checkPixels(base, 0).failures).toEqual([]);
    expect(await page.evaluate(() => (window as any).__frames)).toEqual([null]);
    await page.keyboard.up('o');
    await page.waitForFunction(() => (window as any).__frames.length > 1);
    expect(await page.evaluate(() => (window as any).__frames)).toEqual([null, 'detail']);
    expect(calls.filter((c) => c.command === 'framed_preview')).toHaveLength(0);
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ view: 'compare' }));
    await expect.poll(() => calls.filter((c) => c.command === 'framed_preview').length).toBe(1);
    await page.close();
  });
});

describe('navigating the picture view', () => {
  const state = (page: Page) => page.evaluate(() => {
    const s = (window as any).__testPage.documentStore.getState();
    return { zoom: s.zoom, pan: s.pan, fit: s.fit };
  });

  it('fits picture and FLI band together, zooms a step about the pointer on the wheel, pans with the middle button', async () => {
    const w = 40;
    const h = 20;
    const { page, problems } = await openTestPage(session, {
      query: '&root=1',
      script: rootScript({ w, h, px: [2, 1], shown: scatteredIndexes(w, h), band: 4 }, { settings: { format: 'fli', frame: { aspect: 'square' } } }),
      before: async (p) => {
        await deviceMetrics(p, 900, 700, 1);
      },
    });
    await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null);
    await page.waitForFunction(() => (window as any).__testPage.view.current?.geometry);
    // the welcome card would take the pointer's events
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ welcomed: true }));
    const fitted = await state(page);
    const [cssW, cssH] = await page.evaluate(() => (window as any).__testPage.view.current.css);
    const t = Math.min((cssW - 8) / ((w + 4) * 2), (cssH - 8) / h);
    expect(fitted).toEqual({ zoom: Math.floor(t + 1e-9), pan: [(4 * 2 * Math.floor(t + 1e-9)) / 2, 0], fit: true });

    const box = (await page.locator('.picture-canvas').boundingBox())!;
    // The pointer lands on whole CSS pixels: its offset from the view's centre is taken from where
    // it is, which is a half pixel off when the view is an odd number of pixels wide or high.
    const at: [number, number] = [Math.round(box.x + box.width / 2 + 100), Math.round(box.y + box.height / 2 + 40)];
    const off = [at[0] - (box.x + box.width / 2), at[1] - (box.y + box.height / 2)];
    await page.mouse.move(at[0], at[1]);
    // The picture spot under the pointer before the step.
    const spot = (s: { zoom: number; pan: number[] }) => [(off[0] - s.pan[0]) / s.zoom, (off[1] - s.pan[1]) / s.zoom];
    await page.mouse.wheel(0, -30);
    await page.waitForTimeout(50);
    expect((await state(page)).zoom).toBe(fitted.zoom);
    await page.mouse.wheel(0, -30);
    await expect.poll(async () => (await state(page)).zoom).toBeGreaterThan(fitted.zoom);
    const zoomed = await state(page);
    expect(zoomed.fit).toBe(false);
    spot(zoomed).forEach((v, i) => expect(v).toBeCloseTo(spot(fitted)[i], 6));

    // The pointer over the picture's first pixel row tells "vardello-hover" the pixel.
    const hovers: unknown[] = [];
    await page.exposeFunction('__hovered', (d: unknown) => void hovers.push(d));
    await page.evaluate(() => window.addEventListener('vardello-hover', (e) => (window as any).__hovered((e as CustomEvent).detail)));
    const g = await page.evaluate(() => (window as any).__testPage.view.current.geometry.g);
    await page.mouse.move(box.x + g.ox + g.sw * 2.5, box.y + g.oy + g.sh * 0.5);
    await expect.poll(() => hovers.at(-1)).toEqual([2, 0]);

    await page.mouse.down({ button: 'middle' });
    await page.mouse.move(box.x + g.ox + g.sw * 2.5 + 30, box.y + g.oy + g.sh * 0.5 - 20, { steps: 3 });
    await page.mouse.up({ button: 'middle' });
    const panned = await state(page);
    expect(panned.pan).toEqual([zoomed.pan[0] + 30, zoomed.pan[1] - 20]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it('fits a resized window with one drawing', async () => {
    const w = 40;
    const h = 20;
    const { page, problems } = await openTestPage(session, {
      query: '&root=1',
      script: rootScript({ w, h, px: [2, 1], shown: scatteredIndexes(w, h) }, { settings: { format: 'koala', frame: { aspect: 'square' } } }),
      before: async (p) => {
        await deviceMetrics(p, 900, 700, 1);
        // Every drawing of the view starts by clearing its canvas.
        await p.addInitScript(() => {
          (window as any).__drawings = 0;
          // eslint-disable-next-line @typescript-eslint/unbound-method -- called with its own context below
          const clear = CanvasRenderingContext2D.prototype.clearRect;
          CanvasRenderingContext2D.prototype.clearRect = function (this: CanvasRenderingContext2D, ...args: [number, number, number, number]) {
            if (this.canvas.classList.contains('picture-canvas')) (window as any).__drawings++;
            clear.apply(this, args);
          };
        });
      },
    });
    await page.waitForFunction(() => (window as any).__testPage.view.current?.geometry);
    const zoom = () => page.evaluate(() => (window as any).__testPage.documentStore.getState().zoom as number);
    const before = await zoom();
    const frames = (n: number) => page.evaluate((k) => new Promise<void>((r) => {
      const step = (left: number) => (left === 0 ? r() : requestAnimationFrame(() => step(left - 1)));
      step(k);
    }), n);
    await frames(3);
    await page.evaluate(() => ((window as any).__drawings = 0));
    await deviceMetrics(page, 600, 500, 1);
    await page.waitForFunction(() => (window as any).__testPage.view.current.css[0] < 600);
    await frames(3);
    expect(await zoom()).toBeLessThan(before);
    expect(await page.evaluate(() => (window as any).__drawings)).toBe(1);
    expect(problems).toEqual([]);
    await page.close();
  });
});

describe('what is drawn over the picture', () => {
  // The device pixel's colour at a point in CSS pixels of the canvas.
  const sample = (page: Page, x: number, y: number) =>
    page.evaluate(
      ([cx, cy]) => {
        const canvas = document.querySelector<HTMLCanvasElement>('.picture-canvas')!;
        const r = canvas.width / canvas.clientWidth;
        return Array.from(canvas.getContext('2d')!.getImageData(Math.floor(cx * r), Math.floor(cy * r), 1, 1).data.slice(0, 3));
      },
      [x, y] as const,
    );
  const nextFrames = (page: Page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

  it('draws the pending stroke over the picture (255 the conversion), clash outlines in the cell size and the pixel grid', async () => {
    const w = 32;
    const h = 16;
    const shown = new Uint8Array(w * h).fill(6);
    const base = new Uint8Array(w * h).fill(2);
    const { page, problems } = await openTestPage(session, {
      query: '&root=1',
      script: rootScript({ w, h, px: [1, 1], shown, base, clash: [{ cx: 1, cy: 0 }] }, { settings: { format: 'hires', frame: { aspect: 'square' } } }),
    });
    await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null);
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ welcomed: true, fit: false, zoom: 10, pan: [0, 0] }));
    await page.waitForFunction(() => (window as any).__testPage.view.current?.geometry?.g.sw === 10);
    await nextFrames(page);
    const g = await page.evaluate(() => (window as any).__testPage.view.current.geometry.g);
    const centre = (i: number, j: number) => [g.ox + (i + 0.5) * g.sw, g.oy + (j + 0.5) * g.sh] as const;
    expect(await sample(page, ...centre(0, 2))).toEqual(palette[6]);
    await page.evaluate(() => (window as any).__testPage.setPreview(new Map([[0, 1], [1, 255]])));
    await nextFrames(page);
    expect(await sample(page, ...centre(0, 0))).toEqual(palette[1]);
    expect(await sample(page, ...centre(1, 0))).toEqual(palette[2]);
    expect(await sample(page, ...centre(2, 0))).toEqual(palette[6]);
    // The clashing cell 1 of row 0 (8 × 8 pixels): its outline half a pixel inside, 2 px wide at 10×.
    expect(await sample(page, g.ox + 8 * g.sw, g.oy + 4 * g.sh)).toEqual([255, 80, 80]);
    expect(await sample(page, g.ox + 8 * g.sw - 2, g.oy + 4 * g.sh)).toEqual(palette[6]);
    expect(await sample(page, g.ox + 1, g.oy + 4 * g.sh)).toEqual(palette[6]);
    // The grid: a light line on each pixel boundary once a pixel is 5 px or more.
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ grid: true }));
    await nextFrames(page);
    const line = await sample(page, Math.round(g.ox + 3 * g.sw) + 0.5, g.oy + 12.5 * g.sh);
    const inside = await sample(page, g.ox + 3.5 * g.sw, g.oy + 12.5 * g.sh);
    expect(inside).toEqual(palette[6]);
    line.forEach((v, c) => expect(v).toBeGreaterThan(inside[c]));
    expect(problems).toEqual([]);
    await page.close();
  });

  it('pans with Space held and with the Hand, zooms with the Zoom tool, and ignores keys typed in a text field', async () => {
    const w = 20;
    const h = 10;
    const { page } = await openTestPage(session, {
      query: '&root=1',
      script: rootScript({ w, h, px: [1, 1], shown: scatteredIndexes(w, h) }, { settings: { format: 'hires' } }),
    });
    await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null);
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ welcomed: true, fit: false, zoom: 4, pan: [0, 0] }));
    const box = (await page.locator('.picture-canvas').boundingBox())!;
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    const store = () => page.evaluate(() => {
      const s = (window as any).__testPage.documentStore.getState();
      return { zoom: s.zoom, pan: s.pan };
    });
    const cursor = () => page.locator('.picture-canvas').evaluate((c) => (c as HTMLElement).style.cursor);

    await page.keyboard.down(' ');
    expect(await cursor()).toBe('grab');
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    expect(await cursor()).toBe('grabbing');
    await page.mouse.move(cx + 10, cy + 7, { steps: 2 });
    await page.mouse.up();
    await page.keyboard.up(' ');
    expect((await store()).pan).toEqual([10, 7]);

    await page.evaluate(() => (window as any).__testPage.toolStore.setTool('hand'));
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.move(cx - 4, cy, { steps: 2 });
    await page.mouse.up();
    expect((await store()).pan).toEqual([6, 7]);

    await page.evaluate(() => (window as any).__testPage.toolStore.setTool('zoom'));
    await page.mouse.click(cx, cy);
    expect((await store()).zoom).toBe(6);
    await page.mouse.click(cx, cy, { button: 'right' });
    expect((await store()).zoom).toBe(4);

    // O typed into a text field doesn't show the conversion alone.
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'typing';
      document.body.appendChild(input);
      input.focus();
    });
    await page.keyboard.down('o');
    expect(await page.evaluate(() => (window as any).__testPage.documentStore.getState().showBase)).toBe(false);
    await page.keyboard.up('o');
    await page.close();
  });

  it('shows the source with the crop outlined and the outside darkened', async () => {
    const w = 16;
    const h = 10;
    const red = new Uint8Array(40 * 30 * 4);
    for (let i = 0; i < 40 * 30; i++) red.set([255, 0, 0, 255], i * 4);
    const doc = { settings: { format: 'hires', frame: { rotate: 0, flip_h: false, flip_v: false, matte: '#000000' } }, source: { name: 'red.png', w: 40, h: 30 } };
    const { page, problems } = await openTestPage(session, {
      query: '&root=1',
      script: {
        ...rootScript({ w, h, px: [1, 1], shown: scatteredIndexes(w, h), crop: [10, 5, 30, 25] }, doc),
        source_preview: () => ({ json: { w: 40, h: 30, full: [40, 30] }, bytes: red }),
      },
    });
    await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null);
    await page.evaluate(() => (window as any).__testPage.documentStore.loadSourcePreview());
    await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().sourceImage !== null);
    await page.evaluate(() => {
      const t = (window as any).__testPage;
      t.viewExtensions.sourceTransform = (transform: unknown) => ((window as any).__sourceTransform = transform);
      t.documentStore.set({ view: 'source' });
    });
    await page.waitForFunction(() => (window as any).__sourceTransform);
    await nextFrames(page);
    const t = await page.evaluate(() => (window as any).__sourceTransform);
    expect(await sample(page, t.ox + 20 * t.k, t.oy + 15 * t.k)).toEqual([255, 0, 0]);
    const outside = await sample(page, t.ox + 4 * t.k, t.oy + 15 * t.k);
    expect(outside[0]).toBeGreaterThan(100);
    expect(outside[0]).toBeLessThan(125);
    expect(await sample(page, t.ox + 10 * t.k, t.oy + 15 * t.k)).toEqual([0x7c, 0x8c, 0xff]);
    // The cursor over the source view moves the placement.
    expect(await page.locator('.picture-canvas').evaluate((c) => (c as HTMLElement).style.cursor)).toBe('crosshair');
    await page.mouse.move(300, 300);
    expect(await page.locator('.picture-canvas').evaluate((c) => (c as HTMLElement).style.cursor)).toBe('move');
    expect(problems).toEqual([]);
    await page.close();
  });
});

describe('handing the pointer to the tools', () => {
  it('places a floating piece instead of painting, settles a waiting stroke first, and keeps Escape from the menus during a drag', async () => {
    const w = 20;
    const h = 10;
    const { page, problems } = await openTestPage(session, {
      query: '&root=1',
      script: rootScript({ w, h, px: [1, 1], shown: scatteredIndexes(w, h) }, { settings: { format: 'hires' } }),
    });
    await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null);
    await page.evaluate(() => {
      const t = (window as any).__testPage;
      const seen: string[] = ((window as any).__seen = []);
      let floating = true;
      let waiting = true;
      t.documentStore.set({ welcomed: true, fit: false, zoom: 8, pan: [0, 0] });
      t.viewExtensions.tool = () => ({
        down: (e: any) => seen.push(`down ${e.x},${e.y} ${e.inside}`),
        drag: (e: any) => seen.push(`drag ${e.x},${e.y}`),
        up: () => seen.push('up'),
        cancel: () => seen.push('cancel'),
        hover: () => undefined,
      });
      t.viewExtensions.keepQuestion = {
        pending: () => waiting,
        settleKeepingWhatFits: () => {
          waiting = false;
          seen.push('keep what fits');
        },
      };
      t.viewExtensions.floating = { ...t.viewExtensions.floating, exists: () => floating, place: () => ((floating = false), seen.push('place')) };
      // a menu's key handler, added after the view's
      window.addEventListener('keydown', (e) => e.key === 'Escape' && seen.push('menu saw Escape'));
    });
    await page.waitForFunction(() => (window as any).__testPage.view.current?.geometry?.g.sw === 8);
    const box = (await page.locator('.picture-canvas').boundingBox())!;
    const g = await page.evaluate(() => (window as any).__testPage.view.current.geometry.g);
    const at = (i: number, j: number) => [box.x + g.ox + (i + 0.5) * 8, box.y + g.oy + (j + 0.5) * 8] as const;
    for (let k = 0; k < 3; k++) {
      await page.mouse.move(...at(3, 4));
      await page.mouse.down();
      await page.mouse.up();
    }
    await page.mouse.move(...at(5, 6));
    await page.mouse.down();
    await page.mouse.move(...at(6, 6));
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await page.keyboard.press('Escape');
    expect(await page.evaluate(() => (window as any).__seen)).toEqual([
      'keep what fits',
      'place',
      'down 3,4 true',
      'up',
      'down 5,6 true',
      'drag 6,6',
      'cancel',
      'menu saw Escape',
    ]);
    expect(problems).toEqual([]);
    await page.close();
  });
});
