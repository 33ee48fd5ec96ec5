// The selection on the real back end, in Chromium with the application root: the lasso's polygon
// filled by the canvas, a rectangle copied to the system clipboard as a PNG of the palette's
// colours and pasted back as a floating piece, its place sent as one `paint` "Paste", the piece's
// local undo steps before the document's, a format change putting a lifted piece back, a piece
// lifted under kept cell colours put down where it was in its own colours, each choice of the
// see-through drop-down leaving what is under that colour, and a damaged PNG on the clipboard
// refused with its decoder's text.

import { rm } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buttonToastMs, plainToastMs } from '../../src/store/toast';
import { convert } from '../harness/engine_picture';
import { logPaints, openRoad, pagePoint, roadPicture, settled, type SentPaint } from '../harness/paint_road';
import { startSession, type Session } from '../harness/session';

const session: Session = await startSession();

let work = '';
let page: Page;
let problems: string[] = [];
const sent: SentPaint[] = [];

beforeAll(async () => {
  let file: string;
  ({ work, file } = await roadPicture('selection', 'rose.png', ['rose:', '-resize', '320x200!']));
  ({ page, problems } = await openRoad(session, file, {
    format: 'hires',
    width: 1600,
    clipboard: true,
    watch: (p) => logPaints(p, ['paint', 'undo', 'dither_piece'], sent),
  }));
}, 120_000);

afterAll(async () => {
  expect(problems).toEqual([]);
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

const at = (x: number, y: number) => pagePoint(page, x + 0.5, y + 0.5);
const count = (command: string) => sent.filter((s) => s.command === command).length;
const floatOf = () =>
  page.evaluate(() => {
    const f = (window as any).__testPage.selection.currentFloat();
    return f ? { w: f.w, h: f.h, x: f.x, y: f.y, pix: Array.from(f.pix as Uint8Array), from: f.from !== null } : null;
  });

async function drag(from: [number, number], to: [number, number]): Promise<void> {
  await page.mouse.move(...(await at(...from)));
  await page.mouse.down();
  await page.mouse.move(...(await at(...to)), { steps: 6 });
  await page.mouse.up();
}

// A rectangle selected and lifted with the Move tool's arrow key: the floating piece, a pixel right.
async function liftRectangle(from: [number, number], to: [number, number]) {
  await page.keyboard.press('m');
  await drag(from, to);
  await page.keyboard.press('v');
  await page.keyboard.press('ArrowRight');
  await settled(page);
  return (await floatOf())!;
}

describe('the lasso\'s polygon, filled by the canvas', () => {
  it('selects pixels at least half covered, leaves a star\'s centre out, and nothing below 3 points', async () => {
    const got = await page.evaluate(() => {
      const s = (window as any).__testPage.selection;
      const on = (m: Uint8Array, w: number) => [...m].flatMap((v, i) => (v ? [[i % w, Math.floor(i / w)]] : []));
      const rect = s.polygonMask(6, 4, [
        [0.2, 0.2],
        [3.8, 0.2],
        [3.8, 2.6],
        [0.2, 2.6],
      ]);
      // A five-pointed star as one path: the pentagon in its middle is crossed twice.
      const star: [number, number][] = [];
      for (let k = 0; k < 5; k++) {
        const a = (-90 + k * 144) * (Math.PI / 180);
        star.push([20 + 18 * Math.cos(a), 20 + 18 * Math.sin(a)]);
      }
      const starMask = s.polygonMask(40, 40, star);
      const two = s.polygonMask(6, 4, [
        [0, 0],
        [5, 3],
      ]);
      return { rect: on(rect, 6), centre: starMask[20 * 40 + 20], arm: starMask[6 * 40 + 20], two: [...two].some(Boolean) };
    });
    expect(got.rect.length).toBe(10);
    expect(got.rect.filter(([, y]) => y === 2)).toEqual([
      [1, 2],
      [2, 2],
    ]);
    expect([got.centre, got.arm, got.two]).toEqual([0, 1, false]);
  });
});

describe('copy, paste and the floating piece on the real back end', () => {
  it('copies a rectangle as a PNG of its palette colours and places its paste as one paint "Paste"', async () => {
    await page.keyboard.press('m');
    await drag([20, 30], [29, 35]);
    expect(
      await page.evaluate(() => {
        const t = (window as any).__testPage;
        const m = t.toolStore.getState().sel.mask;
        return [t.toolStore.getState().tool, m ? m.reduce((a: number, b: number) => a + b, 0) : null];
      }),
    ).toEqual(['marquee', 60]);
    await page.keyboard.press('Control+c');
    // The PNG is encoded after the key's handler, as the clipboard write's promise.
    await expect
      .poll(() => page.evaluate(async () => (await navigator.clipboard.read()).flatMap((i) => i.types)))
      .toContain('image/png');
    const png = await page.evaluate(async () => {
      const t = (window as any).__testPage;
      const items = await navigator.clipboard.read();
      if (!items[0]?.types.includes('image/png')) return { types: items.map((i) => i.types), toast: t.chars.currentToast()?.text };
      const blob = await items[0].getType('image/png');
      const bitmap = await createImageBitmap(blob);
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = c.getContext('2d')!;
      ctx.drawImage(bitmap, 0, 0);
      const data = Array.from(ctx.getImageData(0, 0, bitmap.width, bitmap.height).data);
      const pic = t.documentStore.getState().pic;
      const want: number[] = [];
      for (let y = 30; y <= 35; y++)
        for (let x = 20; x <= 29; x++) {
          const rgb = pic.palette[pic.shown[y * pic.w + x] & 15];
          want.push(rgb[0], rgb[1], rgb[2], 255);
        }
      return { w: bitmap.width, h: bitmap.height, same: data.every((v, i) => v === want[i]), types: items[0].types };
    });
    expect(png).toEqual({ w: 10, h: 6, same: true, types: ['image/png'] });

    await page.evaluate(() => (window as any).__testPage.toolStore.setOptions({ cellMode: 'allow' }));
    await page.mouse.move(...(await at(200, 120)));
    await page.keyboard.press('Control+v');
    await expect.poll(floatOf).not.toBeNull();
    const f = (await floatOf())!;
    expect([f.w, f.h, f.from]).toEqual([10, 6, false]);
    const n = count('paint');
    await page.keyboard.press('Enter');
    await expect.poll(() => count('paint')).toBe(n + 1);
    const paint = sent.filter((s) => s.command === 'paint')[n];
    expect(paint.args.label).toBe('Paste');
    const w = 320;
    const places = paint.records.map(([p]) => p).sort((a, b) => a - b);
    const want: number[] = [];
    for (let y = 0; y < f.h; y++) for (let x = 0; x < f.w; x++) want.push((f.y + y) * w + f.x + x);
    expect(places).toEqual(want);
    await settled(page);
  });

  it('takes back the piece\'s two local steps and the piece itself before one document undo', async () => {
    await page.mouse.move(...(await at(100, 150)));
    await page.keyboard.press('Control+v');
    await expect.poll(floatOf).not.toBeNull();
    await page.keyboard.press('Shift+H');
    await page.keyboard.press('Shift+R');
    const undos = count('undo');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    expect((await floatOf())?.w).toBe(10);
    expect(count('undo')).toBe(undos);
    await page.keyboard.press('Control+z');
    expect(await floatOf()).toBeNull();
    expect(count('undo')).toBe(undos);
    await page.keyboard.press('Control+z');
    await expect.poll(() => count('undo')).toBe(undos + 1);
    await settled(page);
  });

  it('puts a lifted piece back when the format changes', async () => {
    await page.keyboard.press('m');
    await drag([40, 40], [49, 49]);
    await page.keyboard.press('v');
    await page.keyboard.press('ArrowRight');
    expect((await floatOf())?.from).toBe(true);
    await convert(page, 'koala', null, 'fast');
    await settled(page);
    expect(await floatOf()).toBeNull();
    expect(await page.evaluate(() => (window as any).__testPage.chars.currentToast()?.text)).toBe(
      'The picture changed size or format: the floating piece went back where it came from.',
    );
  });

  it('puts a lifted piece down where it was in its own colours while the cells keep theirs', async () => {
    // Still the Koala picture of the case before. Clearing to the secondary colour frees room in
    // some cells only by using up another's.
    const options = await page.evaluate(() => {
      const t = (window as any).__testPage;
      const { cellMode, leave } = t.toolStore.getState();
      t.toolStore.setOptions({ cellMode: 'keep', leave: 'secondary' });
      t.documentStore.set({ secondary: 2 });
      return { cellMode, leave };
    });
    const shown = () => page.evaluate(() => Array.from((window as any).__testPage.documentStore.getState().pic.shown as Uint8Array));
    const toast = () => page.evaluate(() => (window as any).__testPage.chars.currentToast()?.text ?? null);
    const before = await shown();
    await page.keyboard.press('m');
    await drag([40, 40], [59, 79]);
    await page.keyboard.press('v');
    await page.keyboard.press('ArrowRight');
    expect(await toast()).toMatch(/^\d+ pixels couldn't be cleared \(cell limits\) and stay where they are\.$/);
    await page.keyboard.press('ArrowLeft');
    expect((await floatOf())?.x).toBe(40);
    const n = count('paint');
    await page.keyboard.press('Enter');
    await expect.poll(() => count('paint')).toBe(n + 1);
    await settled(page);
    const after = await shown();
    expect(after.flatMap((c, p) => (c === before[p] ? [] : [[p % 160, Math.floor(p / 160), before[p], c]]))).toEqual([]);
    expect((await toast()) ?? '').not.toMatch(/didn't fit/);
    await page.keyboard.press('Control+d');
    await page.evaluate((o) => (window as any).__testPage.toolStore.setOptions(o), options);
  });

  it('dithers a pasted picture again through one dither_piece when the Move bar\'s Dither becomes Floyd–Steinberg', async () => {
    await page.evaluate(async () => {
      // A smooth ramp: nearest colours make bands, a diffusion dithers them.
      const c = new OffscreenCanvas(40, 20);
      const ctx = c.getContext('2d')!;
      const g = ctx.createLinearGradient(0, 0, 40, 0);
      g.addColorStop(0, '#203040');
      g.addColorStop(1, '#c0a070');
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, 40, 20);
      const blob = await c.convertToBlob({ type: 'image/png' });
      const data = new DataTransfer();
      data.items.add(new File([blob], 'ramp.png', { type: 'image/png' }));
      window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await expect.poll(floatOf).not.toBeNull();
    const nearest = (await floatOf())!;
    const asked = count('dither_piece');
    await page.click('.optionsbar .dither-popover-button');
    await page.selectOption('.popover select[aria-label="Dither"]', 'floyd');
    await expect.poll(() => count('dither_piece')).toBe(asked + 1);
    await settled(page);
    const dithered = (await floatOf())!;
    expect([dithered.w, dithered.h]).toEqual([nearest.w, nearest.h]);
    expect(dithered.pix).not.toEqual(nearest.pix);
    expect(count('dither_piece')).toBe(asked + 1);
    await page.evaluate(() => (window as any).__testPage.toolStore.setOptions({ pasteDither: 'nearest' }));
    // The first Esc closes the popover, the second puts the piece back.
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    expect(await floatOf()).toBeNull();
  });

  it('scales a piece by its grips and turns it by its knob, one step a drag, and takes a typed angle as one step', async () => {
    const f = await liftRectangle([60, 60], [79, 69]);
    expect([f.w, f.h]).toEqual([20, 10]);
    const info = () =>
      page.evaluate(() => {
        const s = (window as any).__testPage.selection;
        const i = s.transformInfo();
        return { w: i.w, h: i.h, angle: i.angle, step: s.undoTransformLabel() };
      });
    const press = async (from: [number, number], path: [number, number][], escape = false) => {
      await page.mouse.move(...from);
      await page.mouse.down();
      for (const p of path) await page.mouse.move(...p, { steps: 3 });
      if (escape) await page.keyboard.press('Escape');
      await page.mouse.up();
      await settled(page);
    };
    // The west grip dragged past the east side stops at 1 pixel wide, as one "Scale".
    const middle = f.y + f.h / 2;
    await press(await pagePoint(page, f.x, middle), [await pagePoint(page, f.x + 10, middle), await pagePoint(page, f.x + f.w + 15, middle)]);
    expect(await info()).toEqual({ w: 1, h: 10, angle: 0, step: 'Scale' });
    await page.keyboard.press('Control+z');
    expect(await info()).toEqual({ w: 20, h: 10, angle: 0, step: null });
    // Esc during a grip's drag: as it was.
    await press(await pagePoint(page, f.x + f.w, middle), [await pagePoint(page, f.x + f.w + 8, middle)], true);
    expect(await info()).toEqual({ w: 20, h: 10, angle: 0, step: null });
    // The knob, 22 px above the top edge's middle, taken round the centre to 190°: −170°.
    const [cx, cy] = await pagePoint(page, f.x + f.w / 2, middle);
    const top = (await pagePoint(page, 0, f.y))[1];
    const arc: [number, number][] = [];
    for (let a = 30; a <= 190; a += 20) {
      const r = (a * Math.PI) / 180;
      arc.push([cx + 60 * Math.sin(r), cy - 60 * Math.cos(r)]);
    }
    await press([cx, top - 22], arc);
    expect(await info()).toEqual({ w: 20, h: 10, angle: -170, step: 'Rotate' });
    await page.keyboard.press('Control+z');
    expect(await info()).toEqual({ w: 20, h: 10, angle: 0, step: null });
    // Typing 1, 12, 120 into Angle is one "Rotate" step.
    await page.click('.optionsbar input[aria-label="Angle"]');
    await page.keyboard.type('120');
    await page.keyboard.press('Enter');
    expect(await info()).toEqual({ w: 20, h: 10, angle: 120, step: 'Rotate' });
    await page.keyboard.press('Control+z');
    expect(await info()).toEqual({ w: 20, h: 10, angle: 0, step: null });
    await page.keyboard.press('Escape');
    expect(await floatOf()).toBeNull();
  });

  it('turns by the knob in 15° steps with Shift and scales by the grips keeping the shape, as the handle rules work it out', async () => {
    const f = await liftRectangle([90, 60], [109, 69]);
    const state = () =>
      page.evaluate(() => {
        const s = (window as any).__testPage.selection;
        const i = s.transformInfo();
        return { w: i.w, h: i.h, angle: i.angle, cx: i.cx, cy: i.cy, step: s.undoTransformLabel() };
      });
    const start = await state();
    expect(start).toEqual({ w: 20, h: 10, angle: 0, cx: f.x + 10, cy: f.y + 5, step: null });
    // On the screen: the centre, and half sizes of 10 × 5 pixels in CSS pixels.
    const centre = await pagePoint(page, start.cx, start.cy);
    const [sw, sh]: [number, number] = await page.evaluate(() => {
      const g = (window as any).__testPage.view.current.geometry.g;
      return [g.sw, g.sh];
    });
    const [hw, hh] = [10 * sw, 5 * sh];
    const cursor = () => page.evaluate(() => getComputedStyle(document.querySelector('.picture-canvas')!).cursor);

    // The knob: the pointer taken round the centre to `to` degrees from straight up.
    const knob: [number, number] = [centre[0], centre[1] - hh - 22];
    const round = (to: number): [number, number][] => {
      const out: [number, number][] = [];
      for (let a = 10; a <= to; a += 10) out.push([centre[0] + 60 * Math.sin((a * Math.PI) / 180), centre[1] - 60 * Math.cos((a * Math.PI) / 180)]);
      const r = (to * Math.PI) / 180;
      out.push([centre[0] + 60 * Math.sin(r), centre[1] - 60 * Math.cos(r)]);
      return out;
    };
    // A grip's drag by (du, dv) CSS pixels, as the rules put it: the dragged sides move (each kept
    // a pixel from its opposite); with Shift the factor of the dragged axis (the larger for a
    // corner), an undragged axis scaled about the centre.
    const scaled = (grip: string, du: number, dv: number, shift: boolean) => {
      let [x0, x1, y0, y1] = [-10, 10, -5, 5];
      if (grip.includes('w')) x0 = Math.min(x0 + du / sw, x1 - 1);
      if (grip.includes('e')) x1 = Math.max(x1 + du / sw, x0 + 1);
      if (grip.includes('n')) y0 = Math.min(y0 + dv / sh, y1 - 1);
      if (grip.includes('s')) y1 = Math.max(y1 + dv / sh, y0 + 1);
      if (shift) {
        const across = /[ew]/.test(grip);
        const down = /[ns]/.test(grip);
        const k = across && down ? Math.max((x1 - x0) / 20, (y1 - y0) / 10) : across ? (x1 - x0) / 20 : (y1 - y0) / 10;
        if (grip.includes('w')) x0 = x1 - 20 * k;
        else if (grip.includes('e')) x1 = x0 + 20 * k;
        else [x0, x1] = [-10 * k, 10 * k];
        if (grip.includes('n')) y0 = y1 - 10 * k;
        else if (grip.includes('s')) y1 = y0 + 10 * k;
        else [y0, y1] = [-5 * k, 5 * k];
      }
      return { w: Math.round(x1 - x0), h: Math.round(y1 - y0), angle: 0, cx: start.cx + (x0 + x1) / 2, cy: start.cy + (y0 + y1) / 2, step: 'Scale' };
    };
    const grips: Record<string, [number, number]> = { ne: [hw, -hh], e: [hw, 0], s: [0, hh], sw: [-hw, hh] };

    await page.mouse.move(...knob);
    await expect.poll(cursor).toBe('grab');
    await page.mouse.move(centre[0] + hw, centre[1]);
    await expect.poll(cursor).toBe('e-resize');

    const cases: [string, string | null, number, number, boolean, Awaited<ReturnType<typeof state>>][] = [
      ['the knob to 52°', null, 52, 0, false, { ...start, angle: 52, step: 'Rotate' }],
      ['the knob to 52° with Shift', null, 52, 0, true, { ...start, angle: 45, step: 'Rotate' }],
      ['the knob to 200° with Shift', null, 200, 0, true, { ...start, angle: -165, step: 'Rotate' }],
      ['ne with Shift', 'ne', 12, -2, true, scaled('ne', 12, -2, true)],
      ['sw with Shift', 'sw', 4, 8, true, scaled('sw', 4, 8, true)],
      ['e with Shift', 'e', 8, 3, true, scaled('e', 8, 3, true)],
      ['s', 's', 0, 6, false, scaled('s', 0, 6, false)],
    ];
    for (const [name, grip, a, b, shift, want] of cases) {
      if (shift) await page.keyboard.down('Shift');
      if (grip === null) {
        await page.mouse.move(...knob);
        await page.mouse.down();
        for (const p of round(a)) await page.mouse.move(...p, { steps: 2 });
      } else {
        const p: [number, number] = [centre[0] + grips[grip][0], centre[1] + grips[grip][1]];
        await page.mouse.move(...p);
        await page.mouse.down();
        await page.mouse.move(p[0] + a, p[1] + b, { steps: 4 });
      }
      await page.mouse.up();
      if (shift) await page.keyboard.up('Shift');
      await settled(page);
      expect(await state(), name).toEqual(want);
      // The bar's Size shows the size before the turn; a turned piece names Auto's method.
      expect(await page.textContent('.optionsbar .size-popover-button'), name).toBe(`${want.w} × ${want.h}▾`);
      if (grip === null)
        expect(await page.textContent('.optionsbar select[aria-label="Turning method"] option[value="auto"]'), name).toMatch(
          want.angle % 90 === 0 ? /^Auto$/ : /^Auto: (RotSprite|Nearest)$/,
        );
      await page.keyboard.press('Control+z');
      expect(await state(), name).toEqual(start);
    }

    // The Size popover: ½ takes 2 × 2 blocks, 1:1 the size it floated at.
    await page.click('.optionsbar .size-popover-button');
    expect(await page.textContent('.popover h3')).toBe('Scale');
    await page.click('.popover button:text-is("½")');
    expect(await state()).toMatchObject({ w: 10, h: 5, step: 'Scale' });
    expect(await page.inputValue('.popover input[aria-label="Width"]')).toBe('10');
    await page.click('.popover button:text-is("1:1")');
    expect(await state()).toMatchObject({ w: 20, h: 10, step: 'Scale' });
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    expect(await state()).toEqual(start);

    // Rotate or scale freely… (Edit ▸ Transform): the Angle box takes the keys at once.
    await page.keyboard.press('Enter');
    await page.keyboard.press('m');
    await drag([90, 60], [109, 69]);
    await page.locator('.menu-title', { hasText: 'Edit' }).click();
    await page.locator('.menu-pop [data-sub="Transform"]').click();
    await page.locator('.menu-pop.submenu').getByText('Rotate or scale freely…', { exact: true }).click();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Angle');
    expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().tool)).toBe('move');
    expect(await floatOf()).not.toBeNull();
    await page.keyboard.type('30');
    await page.keyboard.press('Enter');
    expect((await state()).angle).toBe(30);
    await page.keyboard.press('Control+z');
    expect(await state()).toEqual({ ...start, cx: start.cx - 1 });
    // Back a pixel right, where the knob's drag below takes it.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('ArrowRight');
    expect(await state()).toEqual(start);

    // Esc while the knob is dragged: as it was, with no step.
    await page.mouse.move(...knob);
    await page.mouse.down();
    for (const p of round(90)) await page.mouse.move(...p, { steps: 2 });
    expect((await state()).angle).toBe(90);
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await settled(page);
    expect(await state()).toEqual(start);
    expect(await floatOf()).not.toBeNull();
    await page.keyboard.press('Escape');
    expect(await floatOf()).toBeNull();
  });

  it('outlines and shadows a plain selection at once, with the options of their popovers', async () => {
    await page.evaluate(() => (window as any).__testPage.toolStore.setOptions({ cellMode: 'allow' }));
    await page.keyboard.press('m');
    await drag([140, 140], [149, 145]);
    // Across takes whole pixels, at most 8 either way.
    await page.click('.optionsbar .shadow-popover-button');
    await page.fill('.popover input[aria-label="Across"]', '9');
    await page.keyboard.press('Enter');
    await page.fill('.popover input[aria-label="Down"]', '-2.4');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    const shadow = page.locator('.optionsbar button', { hasText: /^Shadow$/ });
    await expect.poll(() => shadow.getAttribute('title')).toBe('A drop shadow 8, -2 pixels off, under the selected pixels, in the secondary color');
    await page.click('.optionsbar .outline-popover-button');
    await page.selectOption('.popover select[aria-label="Where"]', 'inside');
    await page.keyboard.press('Escape');
    const outline = page.locator('.optionsbar button', { hasText: /^Outline$/ });
    expect(await outline.getAttribute('title')).toBe(
      'A 1-px outline along the inside of the selected pixels (but the see-through color), 8-connected, in the secondary color',
    );
    for (const [button, label] of [
      [shadow, 'Drop shadow'],
      [outline, 'Outline'],
    ] as const) {
      const n = count('paint');
      await button.click();
      await expect.poll(() => count('paint')).toBe(n + 1);
      expect(sent.filter((s) => s.command === 'paint')[n].args.label).toBe(label);
      await settled(page);
    }
    await page.keyboard.press('Escape');
  });

  it('places a piece with each see-through choice of the drop-down: that colour leaves what is under it', async () => {
    await convert(page, 'hires16', null, 'fast');
    await settled(page);
    await page.evaluate(() => (window as any).__testPage.toolStore.setOptions({ cellMode: 'allow', transparent: -1 }));
    const shownAt = (x0: number, y0: number, w: number, h: number) =>
      page.evaluate(
        ([x0, y0, w, h]) => {
          const pic = (window as any).__testPage.documentStore.getState().pic;
          const out: number[] = [];
          for (let y = y0; y < y0 + h; y++) for (let x = x0; x < x0 + w; x++) out.push(pic.shown[y * pic.w + x] & 15);
          return out;
        },
        [x0, y0, w, h] as const,
      );
    const [w, h] = [16, 10];
    const piece = await shownAt(20, 20, w, h);
    const under = await shownAt(120, 100, w, h);
    // The piece's two commonest colours: one chosen by its chip, the other as the secondary.
    const counts = new Map<number, number>();
    for (const c of piece) counts.set(c, (counts.get(c) ?? 0) + 1);
    const [chip, second] = [...counts].sort((a, b) => b[1] - a[1]).map(([c]) => c);
    expect(second).toBeDefined();
    await page.evaluate((c) => (window as any).__testPage.documentStore.set({ secondary: c }), second);
    const names: string[] = await page.evaluate(() => (window as any).__testPage.documentStore.getState().init.color_names);
    const button = page.locator('.optionsbar .see-through-button');
    const cases: [string, (pop: ReturnType<typeof page.locator>) => ReturnType<typeof page.locator>, number, number | null, string][] = [
      ['the chip', (pop) => pop.locator(`.swatch-grid button[title="${chip} ${names[chip]}"]`), chip, chip, `${chip} ${names[chip]}`],
      ['the secondary color', (pop) => pop.getByRole('button', { name: 'The secondary color' }), -2, second, 'The secondary color'],
      ['none', (pop) => pop.getByRole('button', { name: 'None' }), -1, null, 'None'],
    ];
    for (const [what, choice, value, clear, title] of cases) {
      await page.keyboard.press('m');
      await drag([20, 20], [20 + w - 1, 20 + h - 1]);
      // Alt with the Move tool: a copy, dropped 100 across and 80 down.
      await page.keyboard.press('v');
      await page.keyboard.down('Alt');
      await drag([24, 24], [124, 104]);
      await page.keyboard.up('Alt');
      expect(await floatOf(), what).toMatchObject({ w, h, x: 120, y: 100 });
      await page.keyboard.press('m');
      await button.click();
      const pop = page.locator('.popover .see-through-popover');
      expect([await pop.locator('h3').textContent(), await page.locator('.popover').evaluate((e) => e.getBoundingClientRect().width)]).toEqual(['See-through color', 260]);
      await choice(pop).click();
      await expect.poll(() => pop.count()).toBe(0);
      expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().transparent), what).toBe(value);
      expect(await button.getAttribute('title'), what).toBe(title);
      expect(await button.locator('.color-chip.none').count(), what).toBe(clear === null ? 1 : 0);
      const n = count('paint');
      await page.keyboard.press('Enter');
      await expect.poll(() => count('paint')).toBe(n + 1);
      await settled(page);
      expect(await shownAt(120, 100, w, h), what).toEqual(piece.map((c, i) => (c === clear ? under[i] : c)));
      await page.keyboard.press('Control+z');
      await settled(page);
      expect(await shownAt(120, 100, w, h), what).toEqual(under);
    }
  });

  it('paints the selection\'s edit actions under their labels, says when there is nothing to do, and stamps and duplicates a piece', async () => {
    await page.evaluate(() => (window as any).__testPage.toolStore.setOptions({ cellMode: 'allow', leave: 'background' }));
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ primary: 5, secondary: 7 }));
    await page.keyboard.press('m');
    await drag([100, 20], [109, 25]);
    const { w, h } = await page.evaluate(() => (window as any).__testPage.documentStore.getState().pic);
    const box: number[] = [];
    for (let y = 20; y <= 25; y++) for (let x = 100; x <= 109; x++) box.push(y * w + x);
    const facts = await page.evaluate(() => {
      const s = (window as any).__testPage.documentStore.getState();
      return { bg: s.doc.settings.cells.bg ?? s.pic.bg ?? 0, base: Array.from(s.pic.base as Uint8Array) };
    });
    const toast = () => page.evaluate(() => (window as any).__testPage.chars.currentToast()?.text ?? null);
    const menu = async (row: string) => {
      await page.locator('.menu-title', { hasText: 'Edit' }).click();
      await page.locator('.menu-pop').getByText(row, { exact: true }).click();
    };
    // Each action: what it paints on the 10 × 6 selection (255: the hand edit goes), or the
    // sentence it says instead.
    const cases: [string, () => Promise<void>, string, number | null, string | null][] = [
      ['Del', () => page.keyboard.press('Delete'), 'Clear', facts.bg, null],
      ['Del again', () => page.keyboard.press('Delete'), '', null, 'Nothing to clear: the selection is the background color already.'],
      ['Shift+Del', () => page.keyboard.press('Shift+Delete'), 'Revert to conversion', 255, null],
      ['Shift+Del again', () => page.keyboard.press('Shift+Delete'), '', null, 'Nothing to revert: these pixels have no hand edits.'],
      ['Fill with secondary', () => menu('Fill with secondary'), 'Fill with secondary', 7, null],
      ['Alt+Backspace', () => page.keyboard.press('Alt+Backspace'), "Fill selection (the Fill tool's style)", 5, null],
      ['Ctrl+X', () => page.keyboard.press('Control+x'), 'Cut', facts.bg, null],
    ];
    await page.evaluate(() => (window as any).__testPage.toolStore.setFill('fill', { kind: 'solid' }));
    for (const [name, act, label, colour, said] of cases) {
      const n = count('paint');
      await act();
      if (said) {
        await expect.poll(toast, { message: name }).toBe(said);
        await page.waitForTimeout(200);
        expect(count('paint'), name).toBe(n);
        continue;
      }
      await expect.poll(() => count('paint'), { message: name }).toBe(n + 1);
      const paint = sent.filter((x) => x.command === 'paint')[n];
      expect(paint.args.label, name).toBe(label);
      const places = paint.records.map(([p]) => p).sort((a, b) => a - b);
      expect(places.every((p) => box.includes(p)), name).toBe(true);
      for (const [p, c] of paint.records) expect(c === colour || (c === 255 && (facts.base[p] & 15) === colour), name).toBe(true);
      await settled(page);
    }
    expect(await toast()).toBe('Cut 10 × 6');

    // Without a selection the Edit menu's selection rows are dim and say why; Del paints nothing.
    await page.keyboard.press('Control+d');
    const n = count('paint');
    await page.keyboard.press('Delete');
    await page.locator('.menu-title', { hasText: 'Edit' }).click();
    for (const row of ['Cut', 'Copy', 'Clear', 'Revert to conversion', 'Fill with secondary', 'Fill with fill style'])
      expect(
        await page.locator('.menu-pop .menu-item', { has: page.getByText(row, { exact: true }) }).evaluate((e) => [e.getAttribute('aria-disabled'), e.getAttribute('title')]),
        row,
      ).toEqual(['true', 'Select something first (Ctrl+A selects everything)']);
    await page.keyboard.press('Escape');
    // Select all, then its inverse: nothing.
    await page.keyboard.press('Control+a');
    const selected = () => page.evaluate(() => {
      const m = (window as any).__testPage.toolStore.getState().sel.mask;
      return m ? m.reduce((a: number, b: number) => a + b, 0) : null;
    });
    expect(await selected()).toBe(w * h);
    await page.keyboard.press('Control+Shift+I');
    expect(await selected()).toBeNull();
    expect(count('paint')).toBe(n);

    // Stamp twice from the Move bar: two copies, one piece floating on as a paste; Esc takes the
    // piece away and paints nothing.
    await liftRectangle([120, 40], [125, 44]);
    const stamp = page.locator('.optionsbar button', { hasText: /^Stamp$/ });
    for (let k = 1; k <= 2; k++) {
      const before = count('paint');
      await stamp.click();
      await expect.poll(() => count('paint')).toBe(before + 1);
      expect(sent.filter((x) => x.command === 'paint')[before].args.label).toBe('Stamp');
      await settled(page);
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      expect((await floatOf())?.from).toBe(false);
    }
    let before = count('paint');
    await page.keyboard.press('Escape');
    expect(await floatOf()).toBeNull();
    await page.waitForTimeout(200);
    expect(count('paint')).toBe(before);

    // Alt+drag with the Move tool lifts a copy: placed as "Duplicate", the origin untouched.
    await page.keyboard.press('m');
    await drag([130, 60], [135, 64]);
    await page.keyboard.press('v');
    await page.keyboard.down('Alt');
    await drag([132, 62], [152, 62]);
    await page.keyboard.up('Alt');
    expect((await floatOf())?.from).toBe(false);
    before = count('paint');
    await page.keyboard.press('Enter');
    await expect.poll(() => count('paint')).toBe(before + 1);
    const dup = sent.filter((x) => x.command === 'paint')[before];
    expect(dup.args.label).toBe('Duplicate');
    expect(dup.records.every(([p]) => p % w >= 150)).toBe(true);
    await settled(page);

    // Del on a floating piece drops it: its origin takes the leave colour as "Clear".
    expect((await liftRectangle([100, 80], [104, 83])).from).toBe(true);
    before = count('paint');
    await page.keyboard.press('Delete');
    await expect.poll(() => count('paint')).toBe(before + 1);
    const dropped = sent.filter((x) => x.command === 'paint')[before];
    expect(dropped.args.label).toBe('Clear');
    const origin: number[] = [];
    for (let y = 80; y <= 83; y++) for (let x = 100; x <= 104; x++) origin.push(y * w + x);
    expect(dropped.records.map(([p]) => p).sort((a, b) => a - b)).toEqual(origin);
    expect(await floatOf()).toBeNull();
    await settled(page);
    await page.keyboard.press('Control+d');
  });

  it('keeps the cells\' question of a Cut and a Clear up until it is answered, and says when nothing could be cleared', async () => {
    if ((await page.evaluate(() => (window as any).__testPage.documentStore.getState().doc.settings.format)) !== 'hires') {
      await convert(page, 'hires', null, 'fast');
      await settled(page);
    }
    // Two hires cells side by side, painted by hand: the left one holds the background and colour
    // c, the right one c and d, so the background fits the left cell alone.
    const { w, bg } = await page.evaluate(() => {
      const t = (window as any).__testPage;
      const s = t.documentStore.getState();
      return { w: s.pic.w as number, bg: (s.doc.settings.cells.bg ?? s.pic.bg ?? 0) as number };
    });
    const c = (bg + 2) % 16;
    const d = (bg + 5) % 16;
    const x0 = 240;
    const y0 = 160;
    const cells = new Map<number, number>();
    for (let y = y0; y < y0 + 8; y++)
      for (let x = x0; x < x0 + 16; x++) cells.set(y * w + x, (x + y) % 2 === 0 ? c : x < x0 + 8 ? bg : d);
    const paintCells = async () => {
      await page.evaluate(
        ([changes]) => {
          const t = (window as any).__testPage;
          return t.paint.commitLocal(t.documentStore.getState().pic, new Map(changes), 'Pencil');
        },
        [[...cells]] as const,
      );
      await settled(page);
    };
    const layerOf = (xs: number, xe: number) =>
      page.evaluate(
        ([xs, xe, y0, w]) => {
          const layer = (window as any).__testPage.documentStore.getState().pic.layer as Uint8Array;
          const out: number[] = [];
          for (let y = y0; y < y0 + 8; y++) for (let x = xs; x < xe; x++) out.push(layer[y * w + x]);
          return out;
        },
        [xs, xe, y0, w] as const,
      );
    const painted = (xs: number, xe: number) => {
      const out: number[] = [];
      for (let y = y0; y < y0 + 8; y++) for (let x = xs; x < xe; x++) out.push(cells.get(y * w + x)!);
      return out;
    };
    const toast = () => page.evaluate(() => (window as any).__testPage.chars.currentToast()?.text ?? null);
    const answer = (label: string) => page.locator('.toast').getByRole('button', { name: label, exact: true }).click();
    // Every toast the page shows and when it came and went, so that a row's message hidden by a
    // later one fails even where the row's poll saw it first, and one gone at its own time (a
    // loaded machine can take that long to settle) passes.
    await page.evaluate(() => {
      const w = window as any;
      w.__toastLog = [];
      w.__toastWatch = w.__testPage.statusLine.store.subscribe(({ t }: any) => {
        if (w.__toastLog.at(-1)?.t !== t) w.__toastLog.push({ t, at: performance.now() });
      });
    });
    const toastsSoFar = () => page.evaluate(() => (window as any).__toastLog.length as number);
    // Once the page has settled, what became of the first toast since `from` that says `says`:
    // "up", or how it went.
    const fate = async (from: number, says: string | RegExp) => {
      await settled(page);
      const log: { text: string | null; ask: boolean; buttons: number; at: number }[] = await page.evaluate(
        (from) =>
          (window as any).__toastLog
            .slice(from)
            .map(({ t, at }: any) => ({ text: t?.text ?? null, ask: Boolean(t?.ask), buttons: t?.actions.length ?? 0, at })),
        from,
      );
      const i = log.findIndex((e) => e.text !== null && (says instanceof RegExp ? says.test(e.text) : e.text === says));
      if (i < 0) return 'never shown';
      const { ask, buttons, at } = log[i];
      const later = log.slice(i + 1);
      const life = ask ? Infinity : buttons > 0 ? buttonToastMs : plainToastMs;
      // A millisecond for the clock's coarse grain.
      if (later.length === 0 || (later.length === 1 && later[0].text === null && later[0].at - at >= life - 1)) return 'up';
      return later.map((e) => (e.text === null ? `taken away after ${Math.round(e.at - at)} ms` : `hidden by "${e.text}"`)).join(', then ');
    };
    const saved = await page.evaluate(() => {
      const t = (window as any).__testPage;
      const { cellMode, leave } = t.toolStore.getState();
      t.toolStore.setOptions({ leave: 'background' });
      return { cellMode, leave };
    });
    await paintCells();
    expect(await layerOf(x0, x0 + 16)).toEqual(painted(x0, x0 + 16));

    // Each row: the cell mode, the selected columns (first and last), the key, what the toast says, how it is
    // answered, and the paint that lands (its label and the columns it clears), if any.
    const cutAsks = 'Cut 16 × 8. 64 pixels of 128 don\'t fit their cells.';
    const rows: {
      name: string;
      mode: 'keep' | 'recolor';
      cols: [number, number];
      key: string;
      says: string | RegExp;
      answer?: () => Promise<void>;
      lands: { label: string; cleared: [number, number] } | null;
    }[] = [
      {
        name: 'Ctrl+X answered "Keep what fits"',
        mode: 'keep',
        cols: [x0, x0 + 15],
        key: 'Control+x',
        says: cutAsks,
        answer: () => answer('Keep what fits'),
        lands: { label: 'Cut', cleared: [x0, x0 + 8] },
      },
      {
        // The toast's × is the question's own way out: it keeps what fits, as the button does.
        name: 'Ctrl+X answered by the toast\'s ×',
        mode: 'keep',
        cols: [x0, x0 + 15],
        key: 'Control+x',
        says: cutAsks,
        answer: () => page.locator('.toast').getByTitle('Dismiss', { exact: true }).click(),
        lands: { label: 'Cut', cleared: [x0, x0 + 8] },
      },
      {
        name: 'Ctrl+X answered by Esc',
        mode: 'keep',
        cols: [x0, x0 + 15],
        key: 'Control+x',
        says: cutAsks,
        answer: () => page.keyboard.press('Escape'),
        lands: null,
      },
      {
        name: 'Del answered "Allow clashes"',
        mode: 'keep',
        cols: [x0, x0 + 15],
        key: 'Delete',
        says: '64 pixels of 128 don\'t fit their cells.',
        answer: () => answer('Allow clashes'),
        lands: { label: 'Clear (clashes allowed)', cleared: [x0, x0 + 16] },
      },
      {
        name: 'Ctrl+X where nothing can be cleared',
        mode: 'keep',
        cols: [x0 + 8, x0 + 15],
        key: 'Control+x',
        says: 'Copied 8 × 8. 64 pixels couldn\'t be cleared (cell limits) and stay where they are.',
        lands: null,
      },
      {
        name: 'Del where nothing can be cleared',
        mode: 'keep',
        cols: [x0 + 8, x0 + 15],
        key: 'Delete',
        says: '64 pixels couldn\'t be cleared (cell limits) and stay where they are.',
        lands: null,
      },
      {
        // The right cell's pixels outside the selection hold its two colours: its selected
        // pixels take the one nearer the background, and those already of it didn't fit.
        name: 'Ctrl+X recolouring the cells',
        mode: 'recolor',
        cols: [x0, x0 + 11],
        key: 'Control+x',
        says: "Cut 12 × 8. 16 pixels didn't fit their 8 × 8 cells: the pixels outside the selection leave no room.",
        lands: { label: 'Cut', cleared: [x0, x0 + 8] },
      },
    ];
    for (const row of rows) {
      await page.evaluate((mode) => (window as any).__testPage.toolStore.setOptions({ cellMode: mode }), row.mode);
      await page.keyboard.press('m');
      await drag([row.cols[0], y0], [row.cols[1], y0 + 7]);
      const n = count('paint');
      const from = await toastsSoFar();
      await page.keyboard.press(row.key);
      await expect.poll(toast, { message: row.name }).toEqual(row.says instanceof RegExp ? expect.stringMatching(row.says) : row.says);
      // Seen once is not enough: nothing the key still has to do may hide it.
      expect(await fate(from, row.says), row.name).toBe('up');
      if (row.answer) {
        // A question: it stays up, with nothing sent, until it is answered.
        await page.waitForTimeout(300);
        expect(await toast(), row.name).toBe(row.says);
        expect(count('paint'), row.name).toBe(n);
        await row.answer();
      }
      if (!row.lands) {
        await page.waitForTimeout(200);
        expect(count('paint'), row.name).toBe(n);
        expect(await layerOf(x0, x0 + 16), row.name).toEqual(painted(x0, x0 + 16));
        await page.keyboard.press('Control+d');
        continue;
      }
      await expect.poll(() => count('paint'), { message: row.name }).toBe(n + 1);
      const paint = sent.filter((x) => x.command === 'paint')[n];
      expect(paint.args.label, row.name).toBe(row.lands.label);
      // Nothing is sent that stays the colour it was.
      expect(paint.records.filter(([p, v]) => cells.get(p) === v), row.name).toEqual([]);
      await settled(page);
      const [cs, ce] = row.lands.cleared;
      expect(await layerOf(cs, ce), row.name).toEqual(painted(cs, ce).map(() => bg));
      // Undo takes the whole step back.
      const undos = count('undo');
      await page.keyboard.press('Control+d');
      await page.keyboard.press('Control+z');
      await expect.poll(() => count('undo'), { message: row.name }).toBe(undos + 1);
      await settled(page);
      expect(await layerOf(x0, x0 + 16), row.name).toEqual(painted(x0, x0 + 16));
    }
    await page.evaluate((o) => {
      (window as any).__toastWatch();
      (window as any).__testPage.toolStore.setOptions(o);
    }, saved);
  });

  it('refuses a damaged PNG on the clipboard with its decoder\'s text and changes nothing', async () => {
    const before = count('paint');
    // Chromium's clipboard refuses a damaged PNG, so it comes as the paste event's file.
    await page.evaluate(() => {
      const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 1, 2, 3]);
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'damaged.png', { type: 'image/png' }));
      window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await expect
      .poll(() => page.evaluate(() => (window as any).__testPage.documentStore.getState().message?.text ?? ''))
      .toMatch(/^The picture could not be decoded: /);
    expect(await floatOf()).toBeNull();
    expect(count('paint')).toBe(before);
  });
});
