// The Fill, Gradient, Replace color and Shapes tools on the real back end, in Chromium on the
// development server with the application root: what each click or drag sends (one `paint` of the
// region's pixels under the tool's label), the live gradient's clicks, Escape, Shift mid-drag and
// Ctrl+Z, the bar's strip, a selection changing its region, ECM's two values; the Shapes tool's border, whole cells and
// sketch; the Pencil's pattern and Shade's ramps.

import { rm } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { convert } from '../harness/engine_picture';
import { logPaints, openRoad, pagePoint, roadPicture, settled, type SentPaint } from '../harness/paint_road';
import { startSession, type Session } from '../harness/session';

const session: Session = await startSession();

type Sent = SentPaint;

let work = '';
let page: Page;
let problems: string[] = [];
const sent: Sent[] = [];

beforeAll(async () => {
  // Black with a white square (40-119 both ways): flat areas in two palette colours.
  let file: string;
  ({ work, file } = await roadPicture('filltools', 'square.png', ['-size', '320x200', 'xc:black', '-fill', 'white', '-draw', 'rectangle 40,40 119,119']));
  ({ page, problems } = await openRoad(session, file, {
    format: 'hires',
    width: 1920,
    storage: { 'vardello.ramps': JSON.stringify({ Dusk: [0, 11, 12] }) },
    watch: (p) => logPaints(p, ['paint', 'sketch_paint', 'undo'], sent),
  }));
}, 120_000);

afterAll(async () => {
  expect(problems).toEqual([]);
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

const idle = () => settled(page);

// A point of the picture (fractional, pixel centres at +0.5) in the page.
const atF = (x: number, y: number) => pagePoint(page, x, y);
const at = (x: number, y: number) => atF(x + 0.5, y + 0.5);

async function click(x: number, y: number): Promise<void> {
  await page.mouse.click(...(await at(x, y)));
}

async function drag(from: [number, number], to: [number, number]): Promise<void> {
  await page.mouse.move(...(await at(...from)));
  await page.mouse.down();
  await page.mouse.move(...(await at(...to)), { steps: 8 });
  await page.mouse.up();
}

async function next(command: string, count: number): Promise<Sent> {
  await expect.poll(() => sent.filter((s) => s.command === command).length, { timeout: 20_000 }).toBeGreaterThan(count);
  await idle();
  return sent.filter((s) => s.command === command)[count];
}

const count = (command: string) => sent.filter((s) => s.command === command).length;

// Does what `act` does and waits for the step it sends as `command` until that step's own render
// is shown (the store isn't busy between the step's reply and that render's request).
async function shownStep(command: string, act: () => Promise<void>): Promise<Sent> {
  const n = count(command);
  await page.evaluate(() => ((window as any).__picBeforeStep = (window as any).__testPage.documentStore.getState().pic));
  await act();
  const step = await next(command, n);
  await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== (window as any).__picBeforeStep);
  await idle();
  return step;
}

// Takes the last step back, so the square is one flat colour again.
const undo = () => shownStep('undo', () => page.keyboard.press('Control+z'));
const set = (values: Record<string, unknown>) => page.evaluate((v) => (window as any).__testPage.documentStore.set(v), values);
const options = (values: Record<string, unknown>) => page.evaluate((v) => (window as any).__testPage.toolStore.setOptions(v), values);
const lastLabel = () =>
  page.evaluate(() => {
    const steps = (window as any).__testPage.documentStore.getState().doc.history.filter((h: any) => h.done);
    return steps[steps.length - 1]?.label ?? null;
  });
const gradient = () => page.evaluate(() => (window as any).__testPage.gradient.liveGradientInfo());
const previewSize = () => page.evaluate(() => (window as any).__testPage.overlay.preview?.size ?? 0);

// The pixels of the 4-connected area of the shown colour at (x, y).
const areaAt = (x: number, y: number) =>
  page.evaluate(
    ([x, y]) => {
      const pic = (window as any).__testPage.documentStore.getState().pic;
      const c = pic.shown[y * pic.w + x] & 15;
      const seen = new Set<number>([y * pic.w + x]);
      const todo = [y * pic.w + x];
      while (todo.length) {
        const i = todo.pop()!;
        const px = i % pic.w;
        for (const j of [px > 0 ? i - 1 : -1, px < pic.w - 1 ? i + 1 : -1, i - pic.w, i + pic.w])
          if (j >= 0 && j < pic.w * pic.h && !seen.has(j) && (pic.shown[j] & 15) === c) {
            seen.add(j);
            todo.push(j);
          }
      }
      return { pixels: [...seen].sort((a, b) => a - b), base: Array.from(pic.base as Uint8Array) };
    },
    [x, y] as const,
  );

describe('the Fill, Gradient and Replace color tools on the real back end', () => {
  it('fills a flat area in the primary with one paint "Fill"', async () => {
    await page.keyboard.press('g');
    await page.selectOption('.optionsbar select[aria-label="Cells"]', 'allow');
    await set({ primary: 6, secondary: 0 });
    const area = await areaAt(60, 60);
    expect(area.pixels.length).toBe(80 * 80);
    const n = count('paint');
    await click(60, 60);
    const paint = await next('paint', n);
    expect(paint.args.label).toBe('Fill');
    expect(paint.records.map(([p]) => p).sort((a, b) => a - b)).toEqual(area.pixels);
    for (const [p, c] of paint.records) expect(c === 6 || (c === 255 && (area.base[p] & 15) === 6)).toBe(true);
    expect(await lastLabel()).toBe('Fill');
  });

  it('replaces blue with white, and sends nothing for a pixel of the paint colour', async () => {
    await page.keyboard.press('r');
    await set({ primary: 1 });
    const n = count('paint');
    const paint = await shownStep('paint', () => click(60, 60));
    expect(paint.args.label).toBe('Replace blue with white');
    await click(60, 60);
    await page.waitForTimeout(400);
    await idle();
    expect(count('paint')).toBe(n + 1);
  });

  it('places a gradient with a click, applies it with Enter, and takes clicks inside and outside', async () => {
    await page.keyboard.press('Shift+G');
    await options({ gradRegion: 'contig' });
    await set({ primary: 6, secondary: 1 });
    await click(60, 60);
    expect(await gradient()).toEqual({ owner: 'gradient', angle: 90, length: 80 });
    let n = count('paint');
    await page.keyboard.press('Enter');
    const applied = await next('paint', n);
    expect(applied.args.label).toBe('Gradient');
    expect(await gradient()).toBeNull();
    await undo();

    await click(60, 60);
    const placed = await gradient();
    n = count('paint');
    await click(70, 70);
    expect(await gradient()).toEqual(placed);
    await click(10, 10);
    expect((await next('paint', n)).args.label).toBe('Gradient');
    expect(await gradient()).toBeNull();
    await undo();
  });

  it('restores a dragged end on Esc, drops the gradient on Ctrl+Z without an undo, and follows a new selection', async () => {
    await click(60, 60);
    const before = await gradient();
    // The line runs down the square's middle, from (80, 40) to (80, 120).
    await page.mouse.move(...(await atF(80, 120)));
    await page.mouse.down();
    await page.mouse.move(...(await atF(100, 140)), { steps: 6 });
    await page.keyboard.press('Escape');
    await page.mouse.up();
    expect(await gradient()).toEqual(before);

    // Shift held and let go while the end moves: the end snaps to whole 15° and back.
    await page.mouse.move(...(await atF(80, 120)));
    await page.mouse.down();
    await page.mouse.move(...(await atF(104, 115)), { steps: 6 });
    const free = (await gradient()).angle;
    await page.keyboard.down('Shift');
    await expect.poll(async () => (await gradient()).angle).toBe(75);
    await page.keyboard.up('Shift');
    await expect.poll(async () => (await gradient()).angle).toBe(free);
    await page.keyboard.press('Escape');
    await page.mouse.up();
    expect(await gradient()).toEqual(before);

    // The bar's strip: the ramp from the primary to the secondary, turned round by Reverse.
    const stripEnds = () =>
      page.evaluate(() => {
        const canvas = document.querySelector<HTMLCanvasElement>('canvas.ramp-strip')!;
        const d = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, 1).data;
        const pal: number[][] = (window as any).__testPage.documentStore.getState().pic.palette;
        const colourAt = (x: number) => pal.findIndex((c) => c[0] === d[4 * x] && c[1] === d[4 * x + 1] && c[2] === d[4 * x + 2]);
        return [colourAt(0), colourAt(canvas.width - 1)];
      });
    await expect.poll(stripEnds).toEqual([6, 1]);
    await options({ gradReverse: true });
    await expect.poll(stripEnds).toEqual([1, 6]);
    await options({ gradReverse: false });

    const whole = await previewSize();
    expect(whole).toBeGreaterThan(0);
    await page.evaluate(() => {
      const t = (window as any).__testPage;
      const pic = t.documentStore.getState().pic;
      const mask = new Uint8Array(pic.w * pic.h);
      for (let y = 0; y < pic.h; y++) for (let x = 0; x < 80; x++) mask[y * pic.w + x] = 1;
      t.toolStore.setSel({ mask });
    });
    await expect.poll(previewSize).toBeLessThan(whole);
    await page.evaluate(() => (window as any).__testPage.toolStore.setSel({ mask: null }));

    const undos = count('undo');
    await page.keyboard.press('Control+z');
    expect(await gradient()).toBeNull();
    await page.waitForTimeout(300);
    expect(count('undo')).toBe(undos);
  });

  it('paints only 0 and 1 in ECM', async () => {
    await convert(page, 'ecm', null, 'fast');
    await idle();
    await options({ gradRegion: 'all' });
    await click(60, 60);
    const n = count('paint');
    await page.keyboard.press('Enter');
    const paint = await next('paint', n);
    const values = new Set(paint.records.map(([, c]) => c).filter((c) => c !== 255));
    expect(values.size).toBeGreaterThan(0);
    for (const c of values) expect([0, 1]).toContain(c);
    await convert(page, 'hires', null, 'fast');
    await idle();
  });
});

describe("the Shapes tool and the Pencil's fill style on the real back end", () => {
  it('draws a Rectangle of exactly its border and a whole-cell Filled box', async () => {
    await page.keyboard.press('u');
    await options({ shape: 'rect', brush: 1, mirror: 'none' });
    await page.selectOption('.optionsbar select[aria-label="Cells"]', 'allow');
    await set({ primary: 2 });
    let n = count('paint');
    await drag([150, 20], [170, 35]);
    const rect = await next('paint', n);
    expect(rect.args.label).toBe('Rectangle');
    const w = 320;
    const border: number[] = [];
    for (let y = 20; y <= 35; y++) for (let x = 150; x <= 170; x++) if (y === 20 || y === 35 || x === 150 || x === 170) border.push(y * w + x);
    expect(rect.records.map(([p]) => p).sort((a, b) => a - b)).toEqual(border);

    await options({ shape: 'box' });
    await page.selectOption('.optionsbar select[aria-label="Cells"]', 'recolor');
    await set({ primary: 5 });
    n = count('paint');
    await drag([200, 20], [211, 29]);
    const box = await next('paint', n);
    expect(box.args.label).toBe('Filled box');
    const inside = box.records.filter(([p]) => p % w >= 200 && p % w <= 211 && Math.floor(p / w) >= 20 && Math.floor(p / w) <= 29);
    expect(inside.length).toBe(12 * 10);
  });

  it('sends a sketch line as "Sketch: Line" and steps the shape with Shift+U', async () => {
    await options({ shape: 'line' });
    await page.click('.sketch-toggle');
    const n = count('sketch_paint');
    await drag([150, 60], [180, 70]);
    expect((await next('sketch_paint', n)).args.label).toBe('Sketch: Line');
    await page.click('.sketch-toggle');
    await page.keyboard.press('Shift+U');
    expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().shape)).toBe('curve');
  });

  it('paints the Pencil’s Checkerboard in its two colours, and lists Shade’s ramps', async () => {
    await page.keyboard.press('b');
    await page.selectOption('.optionsbar select[aria-label="Cells"]', 'allow');
    await page.selectOption('.optionsbar select[aria-label="Paints"]', 'pattern');
    await set({ primary: 7, secondary: 2 });
    const n = count('paint');
    await drag([150, 100], [170, 100]);
    const paint = await next('paint', n);
    expect(paint.args.label).toBe('Pencil');
    const base = (await areaAt(0, 0)).base;
    for (const [p, c] of paint.records) {
      const want = ((p % 320) + Math.floor(p / 320)) % 2 === 0 ? 7 : 2;
      expect(c === want || (c === 255 && (base[p] & 15) === want)).toBe(true);
    }
    await page.click('.optionsbar button:has-text("Shade"), .optionsbar label:has-text("Shade")');
    const ramps = await page.$$eval('.optionsbar select[aria-label="Ramp"] option', (os) => os.map((o) => o.textContent));
    expect(ramps).toContain('Gray');
    expect(ramps).toContain('Dusk (yours)');
    expect(ramps).not.toContain('All 16 by brightness');
  });
});
