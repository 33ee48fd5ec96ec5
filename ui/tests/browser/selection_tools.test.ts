// The selection on the real back end, in Chromium with the application root: the lasso's polygon
// filled by the canvas, a rectangle copied to the system clipboard as a PNG of the palette's
// colours and pasted back as a floating piece, its place sent as one `paint` "Paste", the piece's
// local undo steps before the document's, a format change putting a lifted piece back, each
// choice of the see-through drop-down leaving what is under that colour, and a damaged PNG on the
// clipboard refused with its decoder's text.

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
    await page.keyboard.press('m');
    await drag([60, 60], [79, 69]);
    await page.keyboard.press('v');
    await page.keyboard.press('ArrowRight');
    await settled(page);
    const f = (await floatOf())!;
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
