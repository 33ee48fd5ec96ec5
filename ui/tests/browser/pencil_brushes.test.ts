// The Pencil's and the Eraser's brushes beyond the square one, on the real back end in Chromium
// with the application root: the soft brush's pixels, read back from the render after a click,
// against a model of its coverage rule (sizes 3, 4, 9 and 32 on square and wide pixels, mirrored,
// erasing) with Ctrl+Z giving back the picture; the brush picked up from the selection, flipped and
// turned from its bar and keys and painted with Secondary clear on and off; and which items the
// options bar shows in each state, with their tooltips and enabled states.

import { rm } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { convert } from '../harness/engine_picture';
import { logPaints, openRoad, pagePoint, roadPicture, settled, type SentPaint } from '../harness/paint_road';
import { startSession, type Session } from '../harness/session';

const session: Session = await startSession();

let work = '';
let page: Page;
let problems: string[] = [];
const sent: SentPaint[] = [];

// White, with a plasma patch in the top left corner (64 × 48) to pick a brush up from.
beforeAll(async () => {
  let file: string;
  ({ work, file } = await roadPicture('brushes', 'patch.png', [
    '-size',
    '320x200',
    'xc:white',
    '(',
    '-seed',
    '7',
    '-size',
    '64x48',
    'plasma:',
    ')',
    '-geometry',
    '+0+0',
    '-composite',
  ]));
  ({ page, problems } = await openRoad(session, file, {
    format: 'hires',
    // Wide enough that the Pencil's bar leaves nothing under More.
    width: 2400,
    watch: (p) => logPaints(p, ['paint', 'undo'], sent),
  }));
}, 120_000);

afterAll(async () => {
  expect(problems).toEqual([]);
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

const count = (command: string) => sent.filter((s) => s.command === command).length;

// Does `act` and waits for the step it sends as `command` and the render after it.
async function step(command: string, act: () => Promise<void>): Promise<void> {
  const n = count(command);
  await page.evaluate(() => ((window as any).__picBefore = (window as any).__testPage.documentStore.getState().pic));
  await act();
  await expect.poll(() => count(command), { timeout: 20_000 }).toBeGreaterThan(n);
  await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== (window as any).__picBefore);
  await settled(page);
}

interface Render {
  w: number;
  h: number;
  shown: number[];
  px: [number, number];
}

// The render the page holds: the back end's reply to the last render.
const render = (): Promise<Render> =>
  page.evaluate(() => {
    const pic = (window as any).__testPage.documentStore.getState().pic;
    return { w: pic.w, h: pic.h, shown: Array.from(pic.shown as Uint8Array, (v) => v & 15), px: pic.px };
  });

const at = (x: number, y: number) => pagePoint(page, x + 0.5, y + 0.5);

async function clickAt(x: number, y: number, button: 'left' | 'right' = 'left'): Promise<void> {
  await page.mouse.move(...(await at(x, y)));
  await page.mouse.down({ button });
  await page.mouse.up({ button });
}

const undo = () => step('undo', () => page.keyboard.press('Control+z'));

// The picture's format and display aspect, as the Format and Frame panels would set them.
async function settings(format: string, aspect: string): Promise<void> {
  const now = await page.evaluate(() => (window as any).__testPage.documentStore.getState().doc.settings);
  if (now.format !== format) await convert(page, format, null, 'fast');
  if (now.frame.aspect !== aspect)
    await page.evaluate(async (a) => {
      const store = (window as any).__testPage.documentStore;
      const s = structuredClone(store.getState().doc.settings);
      s.frame.aspect = a;
      (window as any).__before = store.getState().pic;
      await store.apply('set_settings', { settings: s, label: 'Pixel aspect', merge: false, settle: false });
    }, aspect);
  await settled(page);
}
const bar = '.optionsbar .tool-options';

async function setSize(n: number): Promise<void> {
  await page.fill(`${bar} .stepper input`, String(n));
  await page.press(`${bar} .stepper input`, 'Enter');
  await expect.poll(() => page.evaluate(() => (window as any).__testPage.toolStore.getState().brush)).toBe(n);
}

async function setSoft(on: boolean): Promise<void> {
  const box = page.locator(`${bar} .soft-choice input[type=checkbox]`);
  if ((await box.isChecked()) !== on) await box.click();
}

// ---- the model ----

// Bayer 4 × 4 on square pixels, by doubling from the single cell; on wide pixels the diagonal table.
function bayer(side: number): number[][] {
  let m = [[0]];
  const b = [
    [0, 2],
    [3, 1],
  ];
  for (let s = 1; s < side; s *= 2)
    m = Array.from({ length: 2 * s }, (_, o) => Array.from({ length: 2 * s }, (_, r) => 4 * m[o % s][r % s] + b[Math.floor(o / s)][Math.floor(r / s)]));
  return m;
}
const squareBayer4 = bayer(4);
const wideBayer4 = [
  [0, 8, 6, 12],
  [10, 2, 14, 4],
  [7, 13, 1, 9],
  [15, 5, 11, 3],
];

const displayAspect: Record<string, number> = { pal: 0.9365, ntsc: 0.75 };

// The pixels one soft footprint of size n at (x, y) paints: rows as the pixel looks, coverage 1
// within 0.4 of the radius and a smooth step down to 0 at it, painted above the map's threshold.
function softModel(n: number, x: number, y: number, px: [number, number], aspect: string): [number, number][] {
  const a = (px[0] * (displayAspect[aspect] ?? 1)) / px[1];
  const order = px[0] > px[1] ? wideBayer4 : squareBayer4;
  const rows = Math.max(1, Math.round(n * a));
  const left = x - Math.floor((n - 1) / 2);
  const top = y - Math.floor((rows - 1) / 2);
  const cx = left + n / 2;
  const cy = top + rows / 2;
  const out: [number, number][] = [];
  for (let py = top; py < top + rows; py++)
    for (let qx = left; qx < left + n; qx++) {
      const r = Math.hypot(qx + 0.5 - cx, (py + 0.5 - cy) / a) / (n / 2);
      const c = (r - 0.4) / 0.6;
      const cover = r <= 0.4 ? 1 : r >= 1 ? 0 : 1 - c * c * (3 - 2 * c);
      if (cover > (order[py % 4][qx % 4] + 0.5) / 16) out.push([qx, py]);
    }
  return out;
}

// The picture's pixels that differ between two renders.
function changed(a: Render, b: Render): number[] {
  return a.shown.flatMap((v, i) => (v !== b.shown[i] ? [i] : []));
}

// ---- the brush picked up ----

type Brush = { w: number; h: number; pix: number[] };

function flipped(b: Brush, horizontal: boolean): Brush {
  const pix = b.pix.map((_, i) => {
    const x = i % b.w;
    const y = Math.floor(i / b.w);
    return horizontal ? b.pix[y * b.w + (b.w - 1 - x)] : b.pix[(b.h - 1 - y) * b.w + x];
  });
  return { ...b, pix };
}

// A quarter turn clockwise: the new row y is the old column, read from the bottom up.
function turned(b: Brush): Brush {
  const w = b.h;
  const h = b.w;
  const pix = Array.from({ length: w * h }, (_, i) => b.pix[(b.h - 1 - (i % w)) * b.w + Math.floor(i / w)]);
  return { w, h, pix };
}

describe("the Pencil's soft and picked-up brushes on the real back end", () => {
  // The display aspect makes a wide or narrow pixel look wider or narrower still.
  const soft: { format: string; aspect: string; size: number; at: [number, number]; mirror?: string }[] = [
    { format: 'hires', aspect: 'pal', size: 3, at: [200, 120] },
    { format: 'hires', aspect: 'pal', size: 4, at: [210, 121] },
    { format: 'hires', aspect: 'pal', size: 9, at: [223, 130] },
    { format: 'hires', aspect: 'pal', size: 32, at: [200, 110] },
    { format: 'koala', aspect: 'ntsc', size: 3, at: [100, 120] },
    { format: 'koala', aspect: 'pal', size: 3, at: [100, 120] },
    { format: 'koala', aspect: 'pal', size: 4, at: [101, 121] },
    { format: 'koala', aspect: 'pal', size: 9, at: [110, 130] },
    { format: 'koala', aspect: 'pal', size: 32, at: [100, 110] },
    { format: 'koala', aspect: 'square', size: 9, at: [110, 130] },
    { format: 'koala', aspect: 'pal', size: 9, at: [57, 100], mirror: 'h' },
  ];

  it('paints the soft footprint the coverage rule gives, mirrored too, and Ctrl+Z takes it back', async () => {
    await page.keyboard.press('b');
    // As the Cells choice would.
    await page.evaluate(() => (window as any).__testPage.toolStore.setOptions({ cellMode: 'allow' }));
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ primary: 2, secondary: 1 }));
    for (const c of soft) {
      await settings(c.format, c.aspect);
      await setSize(c.size);
      await setSoft(true);
      await page.selectOption(`${bar} .soft-dither select`, 'bayer4');
      await page.click(`${bar} .opt-group:has(> .opt-label:text-is("Mirror")) button:text-is("${c.mirror === 'h' ? '↔' : 'Off'}")`);
      const before = await render();
      await step('paint', () => clickAt(...c.at));
      const after = await render();
      let want = softModel(c.size, c.at[0], c.at[1], after.px, c.aspect);
      if (c.mirror === 'h') want = [...want, ...want.map(([x, y]): [number, number] => [after.w - 1 - x, y])];
      const wanted = [...new Set(want.map(([x, y]) => y * after.w + x))].sort((a, b) => a - b);
      expect(changed(before, after), `${c.format} ${c.aspect} size ${c.size}${c.mirror ? ' mirrored' : ''}`).toEqual(wanted);
      expect(wanted.every((i) => after.shown[i] === 2)).toBe(true);
      await undo();
      expect(changed(before, await render()), 'Ctrl+Z').toEqual([]);
    }
    await page.click(`${bar} button:text-is("Off")`);
    await settings('hires', 'pal');
  }, 300_000);

  it('erases with the soft brush too', async () => {
    const c: [number, number] = [200, 120];
    await settings('hires', 'pal');
    await setSoft(false);
    await setSize(32);
    const before = await render();
    await step('paint', () => clickAt(...c));
    const box = changed(before, await render());
    expect(box.length).toBe(32 * 32);
    await page.keyboard.press('e');
    await setSize(9);
    await setSoft(true);
    await step('paint', () => clickAt(...c));
    const after = await render();
    const erased = new Set(softModel(9, c[0], c[1], after.px, 'pal').map(([x, y]) => y * after.w + x));
    expect(changed(before, after)).toEqual(box.filter((i) => !erased.has(i)));
    await undo();
    await undo();
    expect(changed(before, await render())).toEqual([]);
    await setSoft(false);
  }, 120_000);

  // Read back from the render: the brush's pixels where it landed (its handle, the middle pixel up
  // and left when even, on the clicked pixel), the secondary colour left out while clear, every
  // pixel in the secondary on the right button.
  const picked: { button: 'left' | 'right'; clear: boolean }[] = [
    { button: 'left', clear: true },
    { button: 'left', clear: false },
    { button: 'right', clear: true },
  ];

  it('picks a brush up, flips and turns it from the bar and the keys, and paints it with Secondary clear on and off', async () => {
    await page.evaluate(() => (window as any).__testPage.toolStore.setOptions({ cellMode: 'allow' }));
    await page.keyboard.press('m');
    await page.mouse.move(...(await at(20, 10)));
    await page.mouse.down();
    await page.mouse.move(...(await at(26, 13)), { steps: 6 });
    await page.mouse.up();
    const sel = await page.evaluate(() => {
      const t = (window as any).__testPage;
      const pic = t.documentStore.getState().pic;
      const b = t.selection.maskBounds(t.toolStore.getState().sel.mask, pic.w);
      return { ...b, pix: Array.from({ length: b.w * b.h }, (_, i) => pic.shown[(b.y + Math.floor(i / b.w)) * pic.w + b.x + (i % b.w)] & 15) };
    });
    expect(sel.w).toBeGreaterThan(sel.h);
    expect(new Set(sel.pix).size).toBeGreaterThan(1);
    await page.keyboard.press('b');
    const from = page.locator(`${bar} button:text-is("Brush from selection")`);
    expect(await from.isEnabled()).toBe(true);
    expect(await from.getAttribute('title')).toBe('Use the selected pixels as the brush (Ctrl+B)');
    await from.click();
    await expect
      .poll(() => page.evaluate(() => (window as any).__testPage.chars.currentToast()?.text))
      .toBe(`Brush: ${sel.w} × ${sel.h} pixels (Pencil). Edit ▸ Brush ▸ Usual brush goes back to the square or round one.`);
    expect(await page.textContent(`${bar} .custom-brush .opt-label`)).toBe(`Brush ${sel.w} × ${sel.h}`);

    // ⇆ and ↻ from the bar, Shift+V from the keyboard.
    await page.click(`${bar} button[aria-label="Flip the brush left ↔ right"]`);
    await page.click(`${bar} button[aria-label="Turn the brush 90° clockwise"]`);
    await page.keyboard.press('Shift+V');
    const brush = flipped(turned(flipped(sel, true)), false);
    expect(await page.textContent(`${bar} .custom-brush .opt-label`)).toBe(`Brush ${sel.h} × ${sel.w}`);

    const target: [number, number] = [200, 120];
    const x0 = target[0] - Math.floor((brush.w - 1) / 2);
    const y0 = target[1] - Math.floor((brush.h - 1) / 2);
    // The secondary is one of the brush's colours, the primary none of them.
    const secondary = brush.pix.find((v) => v !== 1) ?? 0;
    const primary = [2, 5, 6, 7, 8, 9, 10, 13, 14].find((c) => !brush.pix.includes(c));
    await page.evaluate(([p, s]) => (window as any).__testPage.documentStore.set({ primary: p, secondary: s }), [primary, secondary]);
    for (const c of picked) {
      const box = page.locator(`${bar} label.check:has-text("Secondary clear") input`);
      if ((await box.isChecked()) !== c.clear) await box.click();
      const before = await render();
      await step('paint', () => clickAt(...target, c.button));
      const after = await render();
      const want = before.shown.slice();
      brush.pix.forEach((v, i) => {
        if (c.clear && v === secondary) return;
        want[(y0 + Math.floor(i / brush.w)) * after.w + x0 + (i % brush.w)] = c.button === 'right' ? secondary : v;
      });
      expect(changed({ ...after, shown: want }, after), `${c.button} button, Secondary clear ${c.clear ? 'on' : 'off'}`).toEqual([]);
      expect(changed(before, after).length).toBeGreaterThan(0);
      await undo();
      expect(changed(before, await render()), 'Ctrl+Z').toEqual([]);
    }

    await page.click(`${bar} button:text-is("Usual brush")`);
    expect(await page.evaluate(() => (window as any).__vardelloBrush.getState().custom)).toBeNull();
    expect(await page.locator(`${bar} .stepper`).count()).toBe(1);
  }, 120_000);

  // What the bar holds, whether the collapse shows it or keeps it under More.
  const barState = () =>
    page.evaluate((root) => {
      const q = (sel: string) => document.querySelector<HTMLElement>(`${root} ${sel}`);
      const control = (sel: string) => {
        const el = q(sel) as HTMLButtonElement | HTMLInputElement | null;
        return el ? { disabled: el.disabled, title: el.title || el.closest('[title]')?.getAttribute('title') } : null;
      };
      const button = (text: string) => [...document.querySelectorAll<HTMLButtonElement>(`${root} button`)].find((b) => b.textContent === text) ?? null;
      const from = button('Brush from selection');
      const perfect = [...document.querySelectorAll<HTMLLabelElement>(`${root} label.check`)].find((l) => l.textContent === 'Pixel-perfect');
      return {
        mode: q('.seg[aria-label="Mode"]') !== null,
        size: q('.stepper') !== null,
        round: control('.seg[aria-label="Brush shape"] button:nth-child(2)'),
        soft: q('.soft-choice') !== null,
        softDither: q('.soft-dither select') !== null,
        perfect: perfect ? { disabled: perfect.querySelector('input')!.disabled, title: perfect.title } : null,
        mirror: q('.seg[aria-label="Mirror"]') !== null,
        paints: q('.paints-choice') !== null,
        editor: q('.paints-choice .fill-editor-button')?.title ?? null,
        from: from ? { disabled: from.disabled, title: from.title } : null,
        custom: q('.custom-brush .opt-label')?.textContent ?? null,
        ramp: q('select[aria-label="Ramp"]') !== null,
        flow: q('.flow') !== null,
      };
    }, bar);

  const pencilDefaults = {
    mode: true,
    size: true,
    soft: true,
    softDither: false,
    mirror: true,
    paints: true,
    editor: null,
    custom: null,
    ramp: false,
    flow: false,
  };
  const perfectOn = { disabled: false, title: 'Pixel-perfect: a size 1 stroke leaves out the corner pixels freehand drawing makes, so its lines are one pixel thin' };
  const perfectOff = { disabled: true, title: `${perfectOn.title} (size 1 only)` };
  const roundOff = { disabled: true, title: 'A round brush with hard edges: sizes 3 and up' };
  const roundOn = { disabled: false, title: 'A round brush with hard edges (a 3 is a plus)' };
  const fromOff = { disabled: true, title: 'Select pixels first, then use them as the brush (Ctrl+B)' };
  const fromOn = { disabled: false, title: 'Use the selected pixels as the brush (Ctrl+B)' };

  const states: { name: string; act: () => Promise<void>; want: Record<string, unknown> }[] = [
    { name: 'size 1', act: () => setSize(1), want: { ...pencilDefaults, round: roundOff, perfect: perfectOn, from: fromOff } },
    { name: 'size 9', act: () => setSize(9), want: { ...pencilDefaults, round: roundOn, perfect: perfectOff, from: fromOff } },
    { name: 'soft', act: () => setSoft(true), want: { ...pencilDefaults, round: null, softDither: true, perfect: perfectOff, from: fromOff } },
    { name: 'soft at size 2', act: () => setSize(2), want: { ...pencilDefaults, round: roundOff, perfect: perfectOff, from: fromOff } },
    {
      name: 'a dither mix',
      act: async () => {
        await setSize(9);
        await page.selectOption(`${bar} select[aria-label="Paints"]`, 'dither');
      },
      want: { ...pencilDefaults, round: null, perfect: perfectOff, from: fromOff, editor: 'Edit the dither mix: 50%, Bayer 4 × 4' },
    },
    {
      name: 'a pattern',
      act: () => page.selectOption(`${bar} select[aria-label="Paints"]`, 'pattern').then(() => undefined),
      want: { ...pencilDefaults, round: null, softDither: true, perfect: perfectOff, from: fromOff, editor: 'Edit the pattern' },
    },
    {
      name: 'Shade',
      act: () => page.click(`${bar} .seg[aria-label="Mode"] button:text-is("Shade")`),
      want: { ...pencilDefaults, round: null, softDither: true, perfect: null, paints: false, from: null, ramp: true },
    },
    {
      name: 'Spray',
      act: () => page.click(`${bar} .seg[aria-label="Mode"] button:text-is("Spray")`),
      want: { ...pencilDefaults, round: null, soft: false, perfect: null, from: null, flow: true, editor: 'Edit the pattern' },
    },
    {
      name: 'a selection',
      act: async () => {
        await page.click(`${bar} .seg[aria-label="Mode"] button:text-is("Draw")`);
        await page.evaluate(() => {
          const t = (window as any).__testPage;
          const pic = t.documentStore.getState().pic;
          t.toolStore.setSel({ mask: t.selection.rectMask(pic.w, pic.h, 2, 2, 5, 4) });
        });
      },
      want: { ...pencilDefaults, round: null, softDither: true, perfect: perfectOff, from: fromOn, editor: 'Edit the pattern' },
    },
    {
      name: 'the brush picked up',
      act: () => page.keyboard.press('Control+b'),
      want: { ...pencilDefaults, size: false, round: null, soft: false, perfect: null, paints: false, from: null, custom: 'Brush 4 × 3' },
    },
    {
      name: 'the brush in Shade',
      act: () => page.click(`${bar} .seg[aria-label="Mode"] button:text-is("Shade")`),
      want: { ...pencilDefaults, round: null, softDither: true, perfect: null, paints: false, from: null, ramp: true },
    },
    {
      name: 'the Eraser',
      act: () => page.keyboard.press('e'),
      want: { ...pencilDefaults, mode: false, round: null, softDither: true, perfect: null, paints: false, from: null },
    },
  ];

  it('shows the bar items each state asks for, with their tooltips and enabled states', async () => {
    await page.keyboard.press('b');
    await setSoft(false);
    await page.selectOption(`${bar} select[aria-label="Paints"]`, 'solid');
    for (const st of states) {
      await st.act();
      expect(await barState(), st.name).toEqual(st.want);
    }
    // The Paints editor is the pencil's own: a flipped cell renames its pattern.
    await page.keyboard.press('b');
    await page.click(`${bar} .seg[aria-label="Mode"] button:text-is("Draw")`);
    await page.click(`${bar} button:text-is("Usual brush")`);
    await page.click(`${bar} .paints-choice .fill-editor-button`);
    await page.click('.popover .pattern-cells .pattern-cell >> nth=0');
    expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().fills.pencil.pattern.name)).toBe('yours');
    await page.keyboard.press('Escape');
    await page.selectOption(`${bar} select[aria-label="Paints"]`, 'solid');
    await setSoft(false);
    await setSize(1);
  }, 120_000);
});
