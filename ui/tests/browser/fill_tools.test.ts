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
const line = () => page.evaluate(() => (window as any).__testPage.gradient.liveGradientLine());

// Selects the picture's 80 leftmost columns.
const selectLeft = () =>
  page.evaluate(() => {
    const t = (window as any).__testPage;
    const pic = t.documentStore.getState().pic;
    const mask = new Uint8Array(pic.w * pic.h);
    for (let y = 0; y < pic.h; y++) for (let x = 0; x < 80; x++) mask[y * pic.w + x] = 1;
    t.toolStore.setSel({ mask });
  });

// Presses at a fractional picture point, moves through the others and lets go, with Ctrl held
// or the right button.
async function press(from: [number, number], path: [number, number][], ctrl = false, button: 'left' | 'right' = 'left'): Promise<void> {
  await page.mouse.move(...(await atF(...from)));
  if (ctrl) await page.keyboard.down('Control');
  await page.mouse.down({ button });
  for (const p of path) await page.mouse.move(...(await atF(...p)), { steps: 6 });
  await page.mouse.up({ button });
  if (ctrl) await page.keyboard.up('Control');
}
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

// ---- the Shapes tool's pixels as its rules word them ----

type Px = [number, number];
type Xy = [number, number];

// The pixels of an inside test over a range (enlarged by one pixel each way): the inside ones, or
// those with a 4-neighbour outside; `thin` leaves out an edge pixel with exactly two edge pixels
// among its 8 neighbours, one beside it and one above or below it, where `thin` says so.
function insideModel(x0: number, y0: number, x1: number, y1: number, inside: (x: number, y: number) => boolean, filled: boolean, thin: (x: number, y: number) => boolean): Xy[] {
  const isIn = (x: number, y: number) => x >= x0 - 1 && x <= x1 + 1 && y >= y0 - 1 && y <= y1 + 1 && inside(x, y);
  const edge = (x: number, y: number) => isIn(x, y) && (!isIn(x - 1, y) || !isIn(x + 1, y) || !isIn(x, y - 1) || !isIn(x, y + 1));
  const out: Xy[] = [];
  for (let y = y0 - 1; y <= y1 + 1; y++)
    for (let x = x0 - 1; x <= x1 + 1; x++) {
      if (!isIn(x, y) || (!filled && !edge(x, y))) continue;
      if (edge(x, y) && thin(x, y)) {
        const beside = [edge(x - 1, y), edge(x + 1, y)].filter(Boolean).length;
        const upright = [edge(x, y - 1), edge(x, y + 1)].filter(Boolean).length;
        const diagonal = [edge(x - 1, y - 1), edge(x + 1, y - 1), edge(x - 1, y + 1), edge(x + 1, y + 1)].filter(Boolean).length;
        if (beside === 1 && upright === 1 && diagonal === 0) continue;
      }
      out.push([x, y]);
    }
  return out;
}

// A rounded rectangle's corner radii and inside test: u held to the box, whole pixels across on
// wide pixels, radii under half a pixel give square corners; a corner region's pixel is inside
// when (rx − its distance to the side)² ÷ (rx² + rx) + (ry − its distance to the top or bottom)²
// ÷ (ry² + ry) < 1.
function roundedModel(x0: number, y0: number, x1: number, y1: number, radius: number, px: Px, filled: boolean): Xy[] {
  const w = x1 - x0 + 1;
  const h = y1 - y0 + 1;
  const c = px[0] / px[1];
  const u = Math.max(0, Math.min(radius, (w * c) / 2, h / 2));
  let rx: number;
  let ry: number;
  if (c <= 1) [rx, ry] = [u / c, u];
  else {
    rx = Math.min(Math.floor(u / c), (w - 1) / 2);
    ry = Math.min(rx * c, h / 2);
  }
  [rx, ry] = [Math.min(rx, w / 2), Math.min(ry, h / 2)];
  if (rx < 0.5 || ry < 0.5) [rx, ry] = [0, 0];
  const corner = (x: number, y: number) => Math.min(x - x0, x1 - x) < rx && Math.min(y - y0, y1 - y) < ry;
  const inside = (x: number, y: number) => {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    if (!corner(x, y)) return true;
    const s = rx - Math.min(x - x0, x1 - x);
    const t = ry - Math.min(y - y0, y1 - y);
    return (s * s) / (rx * rx + rx) + (t * t) / (ry * ry + ry) < 1;
  };
  return insideModel(x0, y0, x1, y1, inside, filled, corner);
}

// The radii 0-64 the Radius control offers: those whose corner (the leftmost outline pixel of the
// first r + 2 rows, in a test box 2r + 4 lines high and as wide as it looks) differs from the
// radius before's over the same rows.
function radiusStepsModel(px: Px): number[] {
  const profile = (r: number, rows: number) => {
    const h = 2 * r + 4;
    const w = Math.ceil((h * px[1]) / px[0]);
    const left = new Array<number>(rows).fill(w);
    for (const [x, y] of roundedModel(0, 0, w - 1, h - 1, r, px, false)) if (y < rows && x < left[y]) left[y] = x;
    return left.join(',');
  };
  const out = [0];
  for (let r = 1; r <= 64; r++) if (profile(r, r + 2) !== profile(r - 1, r + 2)) out.push(r);
  return out;
}

// The ellipse inscribed in a box: pixel centres inside ((x + 0.5 − cx) ÷ rx)² + ((y + 0.5 − cy) ÷ ry)² ≤ 1.
function ellipseTestModel(x0: number, y0: number, x1: number, y1: number): (u: number, v: number) => boolean {
  const [cx, cy, rx, ry] = [(x0 + x1 + 1) / 2, (y0 + y1 + 1) / 2, (x1 - x0 + 1) / 2, (y1 - y0 + 1) / 2];
  return (u, v) => ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2 <= 1;
}

function ellipseModel(x0: number, y0: number, x1: number, y1: number, filled: boolean): Xy[] {
  const test = ellipseTestModel(x0, y0, x1, y1);
  return insideModel(x0, y0, x1, y1, (x, y) => test(x + 0.5, y + 0.5), filled, () => false);
}

function rectModel(x0: number, y0: number, x1: number, y1: number): Xy[] {
  const out: Xy[] = [];
  for (let y = y0; y <= y1; y++) for (let x = x0; x <= x1; x++) if (y === y0 || y === y1 || x === x0 || x === x1) out.push([x, y]);
  return out;
}

// A mirror copy on square pixels about the centre c: turned by k eighths of a full turn (or flipped
// left ↔ right with k = -1), a continuous point.
function mirrored(c: Xy, k: number, p: Xy): Xy {
  if (k === -1) return [2 * c[0] - p[0], p[1]];
  const a = (k * Math.PI) / 4;
  const [cos, sin] = k % 2 === 0 ? [Math.round(Math.cos(a)), Math.round(Math.sin(a))] : [Math.cos(a), Math.sin(a)];
  const [dx, dy] = [p[0] - c[0], p[1] - c[1]];
  return [c[0] + dx * cos - dy * sin, c[1] + dx * sin + dy * cos];
}

// A box shape's copy: maps that keep boxes upright carry the corner pixels' centres and draw the
// shape between them; a turn by an odd eighth tests each pixel of the turned box, enlarged by one
// pixel, through the inverse turn, thinned.
function boxCopy(kind: 'rect' | 'ellipse', filled: boolean, c: Xy, k: number, b: [number, number, number, number]): Xy[] {
  const [x0, y0, x1, y1] = b;
  if (k === -1 || k % 2 === 0) {
    const p = mirrored(c, k, [x0 + 0.5, y0 + 0.5]).map(Math.floor);
    const q = mirrored(c, k, [x1 + 0.5, y1 + 0.5]).map(Math.floor);
    const box: [number, number, number, number] = [Math.min(p[0], q[0]), Math.min(p[1], q[1]), Math.max(p[0], q[0]), Math.max(p[1], q[1])];
    return kind === 'rect' ? rectModel(...box) : ellipseModel(...box, filled);
  }
  const corners = ([[x0, y0], [x1, y0], [x1, y1], [x0, y1]] as Xy[]).map(([x, y]) => mirrored(c, k, [x + 0.5, y + 0.5]));
  const xs = corners.map((p) => p[0]);
  const ys = corners.map((p) => p[1]);
  const test = ellipseTestModel(x0, y0, x1, y1);
  const inside = (x: number, y: number) => test(...mirrored(c, 8 - k, [x + 0.5, y + 0.5]));
  return insideModel(Math.floor(Math.min(...xs)) - 1, Math.floor(Math.min(...ys)) - 1, Math.floor(Math.max(...xs)) + 1, Math.floor(Math.max(...ys)) + 1, inside, filled, () => true);
}

const placesOf = (pixels: Xy[], w: number) => [...new Set(pixels.map(([x, y]) => y * w + x))].sort((a, b) => a - b);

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
    await selectLeft();
    await expect.poll(previewSize).toBeLessThan(whole);
    await page.evaluate(() => (window as any).__testPage.toolStore.setSel({ mask: null }));

    const undos = count('undo');
    await page.keyboard.press('Control+z');
    expect(await gradient()).toBeNull();
    await page.waitForTimeout(300);
    expect(count('undo')).toBe(undos);
  });

  it('drags an end by its grab offset, the line whole, a new line from an end with Ctrl, and an end onto the other', async () => {
    await options({ gradRegion: 'all' });
    await set({ primary: 6, secondary: 1 });
    // A press and a drag: the line from the press to the pointer, the bar's hint following it
    // before the release.
    await page.mouse.move(...(await atF(100.5, 150.5)));
    await page.mouse.down();
    await page.mouse.move(...(await atF(180.5, 150.5)), { steps: 6 });
    await expect.poll(() => page.textContent('.optionsbar .opt-hint')).toBe('0° · 80 px · Enter applies');
    await page.mouse.up();
    let l = await line();
    expect(l.a[0]).toBeCloseTo(100.5, 1);
    expect(l.b[0]).toBeCloseTo(180.5, 1);
    expect(await gradient()).toEqual({ owner: 'gradient', angle: 0, length: 80 });

    // Each case presses near the line as it stands and moves the pointer by (dx, dy) picture pixels.
    type Ends = { a: [number, number]; b: [number, number] };
    const cases: [string, (l: Ends) => [number, number], [number, number], boolean, (l: Ends) => Ends][] = [
      ['end b, grabbed a pixel off', (l) => [l.b[0] + 1, l.b[1] + 1], [10, 20], false, (l) => ({ a: l.a, b: [l.b[0] + 10, l.b[1] + 20] })],
      ['end a, grabbed a pixel off', (l) => [l.a[0] - 1, l.a[1]], [-5, -10], false, (l) => ({ a: [l.a[0] - 5, l.a[1] - 10], b: l.b })],
      ['the line near its middle', (l) => [(l.a[0] + l.b[0]) / 2, (l.a[1] + l.b[1]) / 2 + 1], [0, 12], false, (l) => ({ a: [l.a[0], l.a[1] + 12], b: [l.b[0], l.b[1] + 12] })],
      ['end b with Ctrl', (l) => l.b, [-30, 25], true, (l) => ({ a: l.b, b: [l.b[0] - 30, l.b[1] + 25] })],
    ];
    for (const [name, from, [dx, dy], ctrl, want] of cases) {
      const before = (await line()) as Ends;
      const p = from(before);
      await press(p, [[p[0] + dx, p[1] + dy]], ctrl);
      l = await line();
      const w = want(before);
      const got = [...l.a, ...l.b].map((v: number) => Math.round(v * 10) / 10);
      expect(got, name).toEqual([...w.a, ...w.b].map((v) => Math.round(v * 10) / 10));
      const info = await gradient();
      const style = await page.evaluate(() => (window as any).__testPage.toolStore.getState().fills.gradient.angle);
      expect(style, name).toBe(info.angle);
    }
    // An end dragged onto the other stays half a pixel away.
    const before = (await line()) as Ends;
    await press(before.b, [[before.a[0] + 20, before.a[1]], before.a]);
    l = await line();
    expect(Math.hypot(l.b[0] - l.a[0], l.b[1] - l.a[1])).toBeCloseTo(0.5, 3);

    // The bar: the line's angle and length, Apply and Cancel; Cancel drops it and they go dim.
    const info = await gradient();
    expect(await page.textContent('.optionsbar .opt-hint')).toBe(`${info.angle}° · ${info.length} px · Enter applies`);
    const apply = page.locator('.optionsbar button', { hasText: /^Apply$/ });
    const cancel = page.locator('.optionsbar button', { hasText: /^Cancel$/ });
    expect([await apply.isEnabled(), await apply.getAttribute('title')]).toEqual([true, 'Apply: put the gradient in (Enter, or a click outside what it fills)']);
    expect([await cancel.isEnabled(), await cancel.getAttribute('title')]).toEqual([true, 'Cancel: drop the gradient (Esc)']);
    const n = count('paint');
    await cancel.click();
    expect(await gradient()).toBeNull();
    await expect.poll(() => page.textContent('.optionsbar .opt-hint')).toBe('Drag where the gradient goes');
    for (const b of [apply, cancel]) expect([await b.isEnabled(), await b.getAttribute('title')]).toEqual([false, 'Draw a gradient first: drag where it goes']);
    await page.waitForTimeout(300);
    expect(count('paint')).toBe(n);
  });

  it('turns the right button\'s ramp round and replaces with the secondary on a right click', async () => {
    await set({ primary: 6, secondary: 1 });
    await press([60.5, 20.5], [[60.5, 180.5]], false, 'right');
    expect((await line()).right).toBe(true);
    await idle();
    // The right button's gradient starts at the secondary.
    const ends = await page.evaluate(() => {
      const t = (window as any).__testPage;
      const p = t.overlay.preview as Map<number, number>;
      const pic = t.documentStore.getState().pic;
      const at = (x: number, y: number) => {
        const v = p.get(y * pic.w + x);
        return v === undefined || v === 255 ? pic.base[y * pic.w + x] & 15 : v;
      };
      return [at(60, 20), at(60, 180)];
    });
    expect(ends).toEqual([1, 6]);
    await page.keyboard.press('Escape');
    expect(await gradient()).toBeNull();

    await page.keyboard.press('r');
    await set({ primary: 6, secondary: 2 });
    const names: string[] = await page.evaluate(() => (window as any).__testPage.documentStore.getState().init.color_names);
    const shown = (await areaAt(60, 60)).pixels.length;
    const colour = await page.evaluate(() => {
      const pic = (window as any).__testPage.documentStore.getState().pic;
      return pic.shown[60 * pic.w + 60] & 15;
    });
    const paint = await shownStep('paint', async () => page.mouse.click(...(await at(60, 60)), { button: 'right' }));
    expect(paint.args.label).toBe(`Replace ${names[colour]} with ${names[2]}`);
    expect(paint.records.length).toBeGreaterThanOrEqual(shown);
    await undo();
  });

  it('fills the area clicked, that colour everywhere or the selection, inside the selection', async () => {
    await page.keyboard.press('g');
    // The Fills choice and its tooltips on the Fill tool's bar.
    const fills = page.locator('.optionsbar [aria-label="Fills"]');
    expect(await fills.locator('xpath=..').getAttribute('title')).toBe(
      'What a click fills: the area clicked, every pixel of that color, or the selection (the whole picture when nothing is selected)',
    );
    expect(await fills.locator('button').evaluateAll((bs) => bs.map((b) => b.getAttribute('title')))).toEqual([
      'The area of one color clicked (in the selection)',
      'Every pixel of the color clicked (in the selection)',
      'The selection, or the whole picture when nothing is selected',
    ]);
    await set({ primary: 5, secondary: 0 });
    // The left half selected: each choice fills its region there only.
    await selectLeft();
    for (const [choice, region] of [
      ['The area clicked', 'contig'],
      ['That color everywhere', 'color'],
      ['The selection', 'all'],
    ] as const) {
      await page.click(`.optionsbar [aria-label="Fills"] button:has-text("${choice}")`);
      expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().fillRegion)).toBe(region);
      const want = await page.evaluate((region) => {
        const pic = (window as any).__testPage.documentStore.getState().pic;
        const c = pic.shown[10 * pic.w + 10] & 15;
        const out: number[] = [];
        for (let i = 0; i < pic.w * pic.h; i++) {
          const x = i % pic.w;
          if (x >= 80) continue;
          if (region === 'all' || (pic.shown[i] & 15) === c) out.push(i);
        }
        return out;
      }, region);
      const paint = await shownStep('paint', () => click(10, 10));
      const places = paint.records.map(([p]) => p).sort((a, b) => a - b);
      // The black around the square is one area inside the left half, so "contig" and "color" agree.
      expect(places, choice).toEqual(want);
      await undo();
    }
    await page.evaluate(() => (window as any).__testPage.toolStore.setSel({ mask: null }));

    // A gradient kind chosen in the Fill tool's bar hands over to the Gradient tool, with that
    // kind and the Fill tool's Fills choice; a live gradient is applied when another tool is taken.
    await page.click('.optionsbar [aria-label="Fills"] button:has-text("The area clicked")');
    await page.selectOption('.optionsbar select[aria-label="Fill style"]', 'radial');
    expect(
      await page.evaluate(() => {
        const t = (window as any).__testPage.toolStore.getState();
        return [t.tool, t.fills.gradient.kind, t.gradRegion];
      }),
    ).toEqual(['gradient', 'radial', 'contig']);
    expect(await page.getAttribute('.optionsbar [aria-label="Fills"] >> xpath=..', 'title')).toBe(
      'What the gradient fills: a change shows at once on a live one: the area clicked, every pixel of that color, or the selection (the whole picture when nothing is selected)',
    );
    await click(60, 60);
    expect((await gradient()).owner).toBe('gradient');
    const applied = await shownStep('paint', () => page.keyboard.press('b'));
    expect(applied.args.label).toBe('Gradient');
    expect(await gradient()).toBeNull();
    await undo();
    await page.evaluate(() => (window as any).__testPage.toolStore.setFill('gradient', { kind: 'linear' }));
    await page.keyboard.press('Shift+G');
  });

  it('paints only 0 and 1 in ECM, 0 at the darker end of the ramp', async () => {
    await convert(page, 'ecm', null, 'fast');
    await idle();
    await options({ gradRegion: 'all' });
    await click(60, 60);
    let n = count('paint');
    await page.keyboard.press('Enter');
    const paint = await next('paint', n);
    const values = new Set(paint.records.map(([, c]) => c).filter((c) => c !== 255));
    expect(values.size).toBeGreaterThan(0);
    for (const c of values) expect([0, 1]).toContain(c);
    await undo();
    // From white (light) at the top to black (dark) at the bottom, and the other way round: the
    // dark end paints 0 (a set bit), the light end 1, whichever way the ramp runs.
    const { w, h } = await page.evaluate(() => (window as any).__testPage.documentStore.getState().pic);
    for (const [primary, secondary, top, bottom] of [
      [1, 0, 1, 0],
      [0, 1, 0, 1],
    ]) {
      await set({ primary, secondary });
      await press([w / 2 + 0.5, 2.5], [[w / 2 + 0.5, h - 2.5]]);
      n = count('paint');
      await page.keyboard.press('Enter');
      const vertical = await next('paint', n);
      const base = (await areaAt(0, 0)).base;
      const share = (y0: number, y1: number, v: number) => {
        const rows = vertical.records.filter(([p]) => Math.floor(p / w) >= y0 && Math.floor(p / w) < y1);
        const of = rows.filter(([p, c]) => (c === 255 ? ((base[p] & 15) !== 0 ? 1 : 0) : c) === v);
        return of.length / rows.length;
      };
      expect(share(0, Math.floor(h / 8), top)).toBeGreaterThan(0.9);
      expect(share(h - Math.floor(h / 8), h, bottom)).toBeGreaterThan(0.9);
      await undo();
    }
    await convert(page, 'hires', null, 'fast');
    await idle();
  });
});

describe(`the Shapes tool and the Pencil's fill style on the real back end`, () => {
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

  it('shows each shape\'s own options in the bar, with their tooltips', async () => {
    await page.keyboard.press('u');
    const bar = page.locator('.optionsbar');
    const names = ['Line', 'Curve', 'Rectangle', 'Filled box', 'Rounded rectangle', 'Filled rounded box', 'Ellipse', 'Filled ellipse', 'Polygon', 'Filled polygon'];
    expect(await bar.locator('[aria-label="Shape"] button').evaluateAll((bs) => bs.map((b) => b.getAttribute('title')))).toEqual(
      names.map((n) => `${n} (Shift+U: the next shape)`),
    );
    // What shows: Angles and Snap for lines, Size for outlines, the fill style for filled shapes,
    // Radius for the rounded ones, Bends for the curve; the Cells choice and Mirror always.
    const what = ['line,size', 'line,size,bends', 'size', 'fill', 'size,radius', 'fill,radius', 'size', 'fill', 'line,size', 'fill'];
    const shapes = ['line', 'curve', 'rect', 'box', 'rrect', 'rbox', 'ellipse', 'disc', 'poly', 'polyfill'];
    for (const [i, shape] of shapes.entries()) {
      await options({ shape });
      const shown = await page.evaluate(() => {
        const b = document.querySelector('.optionsbar')!;
        const has = (sel: string) => b.querySelector(sel) !== null;
        return [
          has('[aria-label="Angles"]') && has('label.check') ? 'line' : '',
          has('button[aria-label="Size more"]') ? 'size' : '',
          has('select[aria-label="Fill style"]') ? 'fill' : '',
          has('[title^="The corners\' radius"]') ? 'radius' : '',
          has('[aria-label="Bends"]') ? 'bends' : '',
          has('select[aria-label="Cells"]') && has('[aria-label="Mirror"]') ? '' : 'no cells or mirror',
        ]
          .filter(Boolean)
          .join(',');
      });
      expect(shown, shape).toBe(what[i]);
    }
    await options({ shape: 'line' });
    const angles = bar.locator('.opt-group', { has: page.locator('[aria-label="Angles"]') });
    const lead = "The slopes Shift snaps lines to (a polygon's sides, a curve's line), measured as seen: every step of a snapped line is the same length.\n";
    for (const [label, tip] of [
      ['Clean', 'Level, upright and the slopes 1:1, 2:1 and 1:2 as seen: their steps are even on every format'],
      ['45°', '45° as seen, level and upright (on multicolor: 1 pixel across for 2 down)'],
    ]) {
      await bar.locator('[aria-label="Angles"] button', { hasText: new RegExp(`^${label}$`) }).click();
      expect(await angles.getAttribute('title')).toBe(lead + tip);
    }
    await bar.locator('[aria-label="Angles"] button', { hasText: 'Clean' }).first().click();
    expect(await bar.locator('label.check', { hasText: 'Snap' }).getAttribute('title')).toBe('Snap lines to these angles without Shift');
    await options({ shape: 'curve' });
    expect(await bar.locator('[aria-label="Bends"] button').evaluateAll((bs) => bs.map((b) => b.getAttribute('title')))).toEqual([
      'One bend (a quadratic curve)',
      'Two bends: an S or a wave (a cubic curve)',
    ]);
    // On the sketch layer the Cells choice goes.
    await page.click('.sketch-toggle');
    await expect.poll(() => bar.locator('select[aria-label="Cells"]').count()).toBe(0);
    await page.click('.sketch-toggle');
    await expect.poll(() => bar.locator('select[aria-label="Cells"]').count()).toBe(1);
  });

  // Picture pixels the way the Shapes rules draw them, mirrors included.
  it('draws rounded boxes, ellipses and rectangles and their mirror copies pixel for pixel', async () => {
    await page.keyboard.press('u');
    await options({ brush: 1, cellMode: 'allow' });
    await set({ primary: 2, secondary: 0 });
    await page.evaluate(() => (window as any).__vardelloShapes.setState({ radius: 4 }));
    const c: Xy = [160, 100];
    const copies = (kind: 'rect' | 'ellipse', filled: boolean, ks: number[], b: [number, number, number, number]) =>
      ks.flatMap((k) => (k === 0 ? (kind === 'rect' ? rectModel(...b) : ellipseModel(...b, filled)) : boxCopy(kind, filled, c, k, b)));
    const cases: [string, string, string, [number, number, number, number], Xy[]][] = [
      ['Rounded rectangle', 'rrect', 'none', [230, 45, 255, 60], roundedModel(230, 45, 255, 60, 4, [1, 1], false)],
      ['Filled rounded box', 'rbox', 'none', [270, 45, 281, 66], roundedModel(270, 45, 281, 66, 4, [1, 1], true)],
      ['Rectangle', 'rect', 'h', [130, 150, 141, 160], copies('rect', false, [0, -1], [130, 150, 141, 160])],
      ['Filled ellipse', 'disc', 'r4', [170, 110, 185, 119], copies('ellipse', true, [0, 2, 4, 6], [170, 110, 185, 119])],
      ['Ellipse', 'ellipse', 'r8', [175, 112, 194, 123], copies('ellipse', false, [0, 1, 2, 3, 4, 5, 6, 7], [175, 112, 194, 123])],
    ];
    for (const [name, shape, mirror, [x0, y0, x1, y1], model] of cases) {
      await options({ shape, mirror });
      const paint = await shownStep('paint', () => drag([x0, y0], [x1, y1]));
      expect(paint.args.label, name).toBe(name);
      expect(paint.records.map(([p]) => p).sort((a, b) => a - b), name).toEqual(placesOf(model, 320));
      await undo();
    }
    await options({ mirror: 'none' });
  });

  it('offers only the radii that draw other corners, and + and − step through them', async () => {
    await options({ shape: 'rrect' });
    const radius = page.locator('.optionsbar [title^="The corners\' radius"]');
    const walk = async () => {
      await page.evaluate(() => (window as any).__vardelloShapes.setState({ radius: 0 }));
      const shown = async () => Number(await radius.locator('input').inputValue());
      await expect.poll(shown).toBe(0);
      const seen = [0];
      for (let i = 0; i < 70 && seen.at(-1)! < 64; i++) {
        await radius.locator('button[aria-label="more"]').click();
        await expect.poll(shown).not.toBe(seen.at(-1));
        seen.push(await shown());
      }
      await radius.locator('button[aria-label="less"]').click();
      await expect.poll(shown).not.toBe(64);
      return { up: seen, down: await shown() };
    };
    const hires = radiusStepsModel([1, 1]);
    expect(hires.slice(0, 5)).toEqual([0, 1, 3, 4, 6]);
    expect(await walk()).toEqual({ up: hires, down: hires.at(-2) });
    await convert(page, 'koala', null, 'fast');
    await idle();
    const wide = radiusStepsModel([2, 1]);
    expect(await walk()).toEqual({ up: wide, down: wide.at(-2) });
    await page.evaluate(() => (window as any).__vardelloShapes.setState({ radius: 4 }));
  });

  it('on wide pixels: a rounded box in whole pixels across, a Shift line in even runs, a Shift ellipse round on the screen', async () => {
    await options({ shape: 'rrect', brush: 1, cellMode: 'allow', mirror: 'none' });
    const w = 160;
    let paint = await shownStep('paint', () => drag([40, 20], [59, 39]));
    expect(paint.records.map(([p]) => p).sort((a, b) => a - b)).toEqual(placesOf(roundedModel(40, 20, 59, 39, 4, [2, 1], false), w));
    await undo();

    // Towards 45° as seen (9 across, 18 down): clean's 1:1 is 1 pixel across for 2 lines down, so
    // s = round((10 + 19 × 2) ÷ 5) = 10 steps: ten columns of two.
    await options({ shape: 'line' });
    await page.keyboard.down('Shift');
    paint = await shownStep('paint', () => drag([100, 100], [109, 118]));
    await page.keyboard.up('Shift');
    const line: Xy[] = [];
    for (let i = 0; i < 10; i++) line.push([100 + i, 100 + 2 * i], [100 + i, 101 + 2 * i]);
    expect(paint.records.map(([p]) => p).sort((a, b) => a - b)).toEqual(placesOf(line, w));
    await undo();

    // The larger side as seen, 10 × 2 = 20 hires pixels, makes the box 11 pixels by 21 lines.
    await options({ shape: 'ellipse' });
    await page.keyboard.down('Shift');
    paint = await shownStep('paint', () => drag([60, 120], [70, 128]));
    await page.keyboard.up('Shift');
    expect(paint.records.map(([p]) => p).sort((a, b) => a - b)).toEqual(placesOf(ellipseModel(60, 120, 70, 140, false), w));
    await undo();
    await convert(page, 'hires', null, 'fast');
    await idle();
  });

  it('bends a curve through one or two points, commits a single pixel, and drops one on Esc or Backspace', async () => {
    await options({ shape: 'curve', brush: 1, cellMode: 'allow', mirror: 'none' });
    // A curve's pixels: one 8-connected chain from end to end, no pixel touching both neighbours'
    // neighbours (no L corners), passing within a pixel of each bend.
    const check = (records: [number, number][], ends: Xy[], bends: Xy[]) => {
      const set = new Set(records.map(([p]) => p));
      const near = (p: number) => [-1, 0, 1].flatMap((dy) => [-1, 0, 1].map((dx) => p + dy * 320 + dx)).filter((q) => q !== p && set.has(q));
      for (const [x, y] of ends) {
        expect(set.has(y * 320 + x)).toBe(true);
        expect(near(y * 320 + x).length).toBe(1);
      }
      for (const p of set) {
        const n = near(p);
        if (ends.some(([x, y]) => y * 320 + x === p)) continue;
        expect(n.length).toBe(2);
        const [a, b] = n;
        expect(Math.max(Math.abs((a % 320) - (b % 320)), Math.abs(Math.floor(a / 320) - Math.floor(b / 320)))).toBeGreaterThan(1);
      }
      for (const [x, y] of bends) expect([...set].some((p) => Math.abs((p % 320) - x) <= 1 && Math.abs(Math.floor(p / 320) - y) <= 1)).toBe(true);
    };
    let paint = await shownStep('paint', async () => {
      await drag([150, 150], [190, 150]);
      await page.mouse.move(...(await at(170, 140)), { steps: 4 });
      await page.mouse.click(...(await at(170, 140)));
    });
    expect(paint.args.label).toBe('Curve');
    check(paint.records, [[150, 150], [190, 150]], [[170, 140]]);
    await undo();

    await page.click('.optionsbar [aria-label="Bends"] button:has-text("2")');
    paint = await shownStep('paint', async () => {
      await drag([150, 170], [200, 170]);
      await page.mouse.move(...(await at(165, 160)), { steps: 4 });
      await page.mouse.click(...(await at(165, 160)));
      await page.mouse.move(...(await at(185, 180)), { steps: 4 });
      await page.mouse.click(...(await at(185, 180)));
    });
    check(paint.records, [[150, 170], [200, 170]], [[165, 160], [185, 180]]);
    await undo();
    await page.click('.optionsbar [aria-label="Bends"] button:has-text("1")');

    paint = await shownStep('paint', () => drag([210, 150], [210, 150]));
    expect([paint.args.label, paint.records.map(([p]) => p)]).toEqual(['Curve', [150 * 320 + 210]]);
    await undo();

    // Esc, and Backspace without a fixed bend, drop a bent curve; Enter ends it as shown.
    const n = count('paint');
    for (const key of ['Escape', 'Backspace']) {
      await drag([150, 120], [190, 120]);
      await page.mouse.move(...(await at(170, 110)), { steps: 3 });
      await page.keyboard.press(key);
      expect(await page.evaluate(() => (window as any).__testPage.overlay.preview)).toBeNull();
    }
    await page.waitForTimeout(300);
    expect(count('paint')).toBe(n);
    paint = await shownStep('paint', async () => {
      await drag([150, 120], [190, 120]);
      await page.mouse.move(...(await at(170, 130)), { steps: 3 });
      await page.keyboard.press('Enter');
    });
    check(paint.records, [[150, 120], [190, 120]], [[170, 130]]);
    await undo();
  });

  it('finishes a polygon on a double click without starting another', async () => {
    await options({ shape: 'poly' });
    const n = count('paint');
    await page.mouse.click(...(await at(220, 20)));
    await page.mouse.click(...(await at(260, 20)));
    const paint = await shownStep('paint', async () => page.mouse.dblclick(...(await at(260, 50))));
    expect(paint.args.label).toBe('Polygon');
    expect(count('paint')).toBe(n + 1);
    // Three corners, closed: the top side, the right side and the closing side back.
    const set = new Set(paint.records.map(([p]) => p));
    for (const [x, y] of [[220, 20], [240, 20], [260, 20], [260, 35], [260, 50]] as Xy[]) expect(set.has(y * 320 + x)).toBe(true);
    expect(await page.evaluate(() => (window as any).__testPage.overlay.preview)).toBeNull();
    await undo();

    // Another tool taken while a polygon of two corners is drawn keeps it as drawn.
    await page.mouse.click(...(await at(220, 70)));
    await page.mouse.move(...(await at(250, 70)), { steps: 3 });
    await page.waitForTimeout(450);
    await page.mouse.click(...(await at(250, 70)));
    const kept = await shownStep('paint', () => page.keyboard.press('b'));
    expect(kept.args.label).toBe('Polygon');
    expect(kept.records.length).toBe(31);
    const toast = () =>
      page.evaluate(() => {
        const t = (window as any).__testPage.chars.currentToast();
        return [t?.text, t?.actions.map((a: { label: string }) => a.label)];
      });
    // Said once the step has landed.
    await expect.poll(toast).toEqual(['Polygon kept as drawn.', ['Undo']]);
    await undo();
    await page.keyboard.press('u');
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
