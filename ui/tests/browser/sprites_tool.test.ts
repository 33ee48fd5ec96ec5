// The Sprites tool and sprites off on the real back end, in Chromium on the development server with
// the application root: a seeded plasma as koalaspr; a drag asks `ks_check` and pins the sprite
// where the answer says, Shift+click adds one, Del takes a pin or an auto-placed sprite away, a
// conversion that moves the dragged sprite ends the drag; Q shows the bitmap alone from
// `bitmap_only` (asked once a picture) or, in koalafli, from the report's own bitmap text.

import { rm } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { argsGuards, type ArgsOf } from '../../src/protocol/commands';
import { callOf, unframe, type LoggedCall } from '../harness/calls';
import { convert } from '../harness/engine_picture';
import { openRoad, pagePoint, roadPicture, settled } from '../harness/paint_road';
import { checkPixels, readShown } from '../harness/picture_pixels';
import { startSession, type Session } from '../harness/session';

const session: Session = await startSession();

interface Sprite {
  x: number;
  y: number;
  kind: string;
  pin: number | null;
}
interface Answer {
  ok: boolean;
  x?: number;
  y?: number;
  why?: string;
}

let work = '';
let page: Page;
let problems: string[] = [];
const calls: LoggedCall[] = [];
const checks: Answer[] = [];
const bitmaps: Buffer[] = [];

beforeAll(async () => {
  let file: string;
  ({ work, file } = await roadPicture('sprites', 'plasma.jpg', ['-seed', '5', '-size', '320x200', 'plasma:', '-quality', '92']));
  ({ page, problems } = await openRoad(session, file, {
    format: 'koalaspr',
    width: 1600,
    watch: (p) => {
      p.on('request', (r) => {
        const c = callOf(r);
        if (c) calls.push(c);
      });
      p.on('response', async (r) => {
        const command = r.request().headers()['x-cmd'];
        if (command !== 'ks_check' && command !== 'bitmap_only') return;
        const { json, bytes } = unframe(await r.body());
        if (command === 'ks_check') checks.push(json as Answer);
        else bitmaps.push(bytes);
      });
    },
  }));
  await page.keyboard.press('a');
}, 240_000);

afterAll(async () => {
  expect(problems).toEqual([]);
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

const idle = () => settled(page);
const count = (command: string) => calls.filter((c) => c.command === command).length;
const sentSince = (from: number) => calls.slice(from).map((c) => c.command);
// The settings changes sent from the call at `from`, read through the schema's check.
function settingsCalls(from: number): ArgsOf<'set_settings'>[] {
  return calls.slice(from).flatMap((c) => (c.command === 'set_settings' && argsGuards.set_settings(c.args) ? [c.args] : []));
}

const sprites = (): Promise<Sprite[]> => page.evaluate(() => (window as any).__testPage.documentStore.getState().pic.report.sprites);
const ks = (): Promise<{ pins: { x: number; y: number; id: number }[]; avoid: { x: number; y: number }[] }> =>
  page.evaluate(() => (window as any).__testPage.documentStore.getState().doc.settings.ks);

// A place in hires pixels and lines on the page (a picture pixel is px[0] hires pixels wide).
async function on(x: number, y: number): Promise<[number, number]> {
  const px: number = await page.evaluate(() => (window as any).__testPage.documentStore.getState().pic.px[0] || 1);
  return pagePoint(page, (x + 0.5) / px, y + 0.5);
}
const centre = (s: Sprite) => on(s.x + 12, s.y + 10);

// The set_settings calls sent before the call at `from`.
const settingsBefore = (from: number) => calls.slice(0, from).filter((c) => c.command === 'set_settings').length;

async function waitFor(command: string, n: number): Promise<void> {
  await expect.poll(() => count(command), { timeout: 30_000 }).toBeGreaterThan(n);
  await idle();
}

// A place no sprite box holds, away from the picture's edges.
async function emptyPlace(): Promise<[number, number]> {
  const list = await sprites();
  for (let y = 30; y < 170; y += 7)
    for (let x = 40; x < 280; x += 6) if (!list.some((s) => x >= s.x - 30 && x < s.x + 54 && y >= s.y - 25 && y < s.y + 46)) return [x, y];
  throw new Error('no empty place');
}

// Each conversion of these formats is slow in the sanitizer build on a loaded machine.
describe('the Sprites tool on the real back end', { timeout: 120_000 }, () => {
  it('shows the statistics of the report', async () => {
    const facts = await page.evaluate(() => {
      const r = (window as any).__testPage.documentStore.getState().pic.report;
      return { n: r.sprites.length, pct: r.raster_pct, most: r.most };
    });
    expect(facts.n).toBeGreaterThan(0);
    await expect.poll(() => page.textContent('.sprite-stats')).toBe(`${facts.n}/64 sprites · sprite code ${facts.pct.toFixed(1)}% · max ${facts.most} on a line`);
  });

  it('asks ks_check for a dragged sprite and pins it where the answer says', async () => {
    const list = await sprites();
    const k = list.findIndex((s) => s.pin === null && s.x + 60 < 296);
    const s = list[k];
    const from = calls.length;
    const a = await centre(s);
    const b = await on(s.x + 12 + 40, s.y + 10);
    await page.mouse.move(...a);
    await page.mouse.down();
    await page.mouse.move(...b, { steps: 8 });
    await page.mouse.up();
    await waitFor('set_settings', settingsBefore(from));
    const sent = calls.slice(from).filter((c) => c.command === 'ks_check' || c.command === 'set_settings');
    expect(sent.map((c) => c.command)).toEqual(['ks_check', 'set_settings']);
    expect(sent[0].args).toEqual({ k, x: Math.floor((s.x + 40) / 2) * 2, y: s.y });
    const answer = checks.at(-1)!;
    expect(answer.ok).toBe(true);
    const [change] = settingsCalls(from);
    expect(change.label).toBe('Move sprite');
    expect(change.settings.ks.pins).toContainEqual(expect.objectContaining({ x: answer.x, y: answer.y, id: 1 }));
  });

  it('adds a sprite with Shift+click and takes a pin away with Del', async () => {
    const [x, y] = await emptyPlace();
    const from = calls.length;
    await page.keyboard.down('Shift');
    await page.mouse.click(...(await on(x, y)));
    await page.keyboard.up('Shift');
    await waitFor('set_settings', settingsBefore(from));
    expect(calls.slice(from).find((c) => c.command === 'ks_check')?.args).toEqual({ k: null, x: Math.floor(x / 2) * 2, y });
    const added = settingsCalls(from);
    expect(added.map((c) => c.label)).toEqual(['Add sprite']);
    const answer = checks.at(-1)!;
    const pins = (await ks()).pins;
    expect(pins.at(-1)).toMatchObject({ x: answer.x, y: answer.y, id: 2 });

    // The new pin shows as a sprite where the answer put it, chosen.
    expect((await sprites()).some((s) => s.x === answer.x && s.y === answer.y && s.pin === pins.length - 1)).toBe(true);
    await expect.poll(() => page.textContent('.sprite-chosen')).toMatch(/^Pin 2 · /);
    const again = calls.length;
    await page.keyboard.press('Delete');
    await waitFor('set_settings', settingsBefore(again));
    expect(settingsCalls(again).map((c) => c.label)).toEqual(['Remove sprite']);
    expect((await ks()).pins).toEqual(pins.slice(0, -1));
  });

  it('keeps the converter out of an auto-placed sprite taken away with Del', async () => {
    const s = (await sprites()).find((t) => t.pin === null)!;
    await page.mouse.click(...(await centre(s)));
    await expect.poll(() => page.textContent('.sprite-chosen')).toMatch(/^Auto-placed · (hires|multicolor) · HW (\d+|–)$/);
    const from = calls.length;
    // The toast goes after a few seconds, which a loaded sanitizer build can take to get here:
    // every text it shows is kept.
    await page.evaluate(() => {
      const w = window as any;
      w.__toasts = [];
      new MutationObserver(() => {
        const t = document.querySelector('.toast-text')?.textContent;
        if (t && w.__toasts.at(-1) !== t) w.__toasts.push(t);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await page.keyboard.press('Delete');
    await waitFor('set_settings', settingsBefore(from));
    const change = settingsCalls(from);
    expect(change.map((c) => c.label)).toEqual(['Keep sprites out']);
    expect(change[0].settings.ks.avoid).toContainEqual({ x: s.x, y: s.y });
    await expect
      .poll(() => page.evaluate(() => (window as any).__toasts as string[]))
      .toContain('The converter keeps its sprites out of that box now (All ▾ Clear keep-out boxes lets them back).');
    await expect.poll(async () => (await page.evaluate(() => (window as any).__testPage.documentStore.getState().doc.settings.ks.avoid.length)) > 0).toBe(true);
    await idle();
    const near = (await sprites()).filter((t) => Math.abs(t.x - s.x) <= 23 && Math.abs(t.y - s.y) <= 20);
    expect(near).toEqual([]);
  });

  it('pins the chosen sprite with a kind or an own colour from the bar, unpins it, and dims the controls without one', async () => {
    const s = (await sprites()).find((t) => t.pin === null)!;
    await page.mouse.click(...(await centre(s)));
    await expect.poll(() => page.textContent('.sprite-chosen')).toMatch(/^Auto-placed · /);
    const full = await page.evaluate(
      ([x, y]) => {
        const s = (window as any).__testPage.documentStore.getState();
        const sprite = s.pic.report.sprites.find((t: any) => t.x === x && t.y === y);
        return { sprite, name: s.init.color_names[sprite.own] as string };
      },
      [s.x, s.y] as const,
    );
    const hardware = full.sprite.slot !== null ? `hardware sprite ${full.sprite.slot}` : 'no hardware sprite (they can’t be timed)';
    expect(await page.getAttribute('.sprite-chosen', 'title')).toBe(
      `${full.sprite.kind === 'hires' ? 'Hires' : 'Multicolor'} sprite at ${s.x}, ${s.y}, own color ${full.sprite.own} ${full.name}, ${hardware}; auto-placed by the converter.`,
    );
    const kind = page.locator('.optionsbar [aria-label="Kind"] button');
    expect(await kind.allTextContents()).toEqual(['Auto', 'Hires', 'Multicolor']);
    expect(await page.locator('.optionsbar [aria-label="Kind"] button[aria-pressed="true"]').textContent()).toBe('Auto');
    const pinsAt = async () => (await ks()).pins.filter((p) => p.x === s.x && p.y === s.y);

    // Each control sends its settings step, and the sprite becomes (or stays) a pin.
    let from = calls.length;
    await page.click('.optionsbar [aria-label="Kind"] button:has-text("Hires")');
    await waitFor('set_settings', settingsBefore(from));
    expect(settingsCalls(from).map((c) => c.label)).toEqual(['Sprite kind']);
    expect(await pinsAt()).toEqual([expect.objectContaining({ kind: 'hires' })]);
    await expect.poll(() => page.textContent('.sprite-chosen')).toMatch(/^Pin \d+ · hires · HW /);

    from = calls.length;
    await page.click('.optionsbar .swatch-picker');
    expect(await page.textContent('.popover h3')).toBe('Own color');
    const allowed: boolean[] = await page.evaluate(() => (window as any).__testPage.documentStore.getState().doc.settings.allowed);
    const colour = allowed.findIndex((ok, c) => ok && c > 1);
    await page.click(`.popover .swatch-grid button:text-is("${colour}")`);
    await waitFor('set_settings', settingsBefore(from));
    expect(settingsCalls(from).map((c) => c.label)).toEqual(['Sprite color']);
    expect(await pinsAt()).toEqual([expect.objectContaining({ kind: 'hires', own: colour })]);

    from = calls.length;
    const pin = page.locator('.optionsbar button', { hasText: /^(Pin|Unpin)$/ });
    await expect.poll(() => pin.textContent()).toBe('Unpin');
    expect(await pin.getAttribute('title')).toBe('A pinned sprite stays where it is through every conversion');
    await pin.click();
    await waitFor('set_settings', settingsBefore(from));
    expect(settingsCalls(from).map((c) => c.label)).toEqual(['Unpin sprite']);
    expect(await pinsAt()).toEqual([]);

    // Nothing chosen: Kind, Pin and Delete dim, Color goes.
    await page.mouse.click(...(await centre((await sprites()).find((t) => t.pin === null)!)));
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.sprite-chosen').count()).toBe(0);
    expect(await kind.evaluateAll((bs) => bs.map((b) => (b as HTMLButtonElement).disabled))).toEqual([true, true, true]);
    expect(await page.locator('.optionsbar .swatch-picker').count()).toBe(0);
    expect(await pin.isDisabled()).toBe(true);
    expect(await page.locator('.optionsbar button', { hasText: /^Delete$/ }).isDisabled()).toBe(true);

    // Faint, the sprites' check and the legend.
    const faint = page.locator('.optionsbar label.check', { hasText: 'Faint' });
    expect(await faint.getAttribute('title')).toBe("Draw the boxes not chosen faint, so they don't cover the picture");
    await faint.locator('input').check();
    expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().ksFaint)).toBe(true);
    await faint.locator('input').uncheck();
    const shown = page.locator('.optionsbar label.check', { hasText: 'Sprites (Q)' });
    expect([await shown.getAttribute('title'), await shown.locator('input').isChecked(), await shown.locator('input').isEnabled()]).toEqual([
      'Show the sprites, or the bitmap alone (Q)',
      true,
      true,
    ]);
    expect(await page.locator('.optionsbar .sprite-legend').textContent()).toBe('hiresmcautokeep-out');
  });

  it('pins every sprite, unpins them all and clears the keep-out boxes from All ▾', async () => {
    const menu = async () => {
      await page.click('.optionsbar button:has-text("All ▾")');
      return page.locator('.sprite-all button');
    };
    const n = (await sprites()).length;
    const boxes = (await ks()).avoid.length;
    expect(boxes).toBeGreaterThan(0);
    let items = await menu();
    expect(await items.allTextContents()).toEqual([`Pin all ${n}`, (await ks()).pins.length > 0 ? `Unpin all ${(await ks()).pins.length}` : 'Unpin all', `Clear keep-out boxes (${boxes})`]);
    expect(await items.evaluateAll((bs) => bs.map((b) => b.getAttribute('title')))).toEqual([
      'Every sprite pinned where it is now',
      'No pins: the converter places every sprite',
      'The converter may put its sprites anywhere again (the gray dotted boxes go)',
    ]);
    for (const [item, label, check] of [
      [0, 'Pin all sprites', async () => expect((await ks()).pins.length).toBe(n)],
      [1, 'Unpin all sprites', async () => expect((await ks()).pins).toEqual([])],
      [2, 'Clear keep-out boxes', async () => expect((await ks()).avoid).toEqual([])],
    ] as const) {
      if (item > 0) items = await menu();
      const from = calls.length;
      await items.nth(item).click();
      // Each closes the drop-down.
      expect(await page.locator('.sprite-all').count()).toBe(0);
      await waitFor('set_settings', settingsBefore(from));
      expect(settingsCalls(from).map((c) => c.label)).toEqual([label]);
      await check();
    }
    items = await menu();
    expect(await items.allTextContents()).toEqual([`Pin all ${(await sprites()).length}`, 'Unpin all', 'Clear keep-out boxes']);
    expect(await items.evaluateAll((bs) => bs.map((b) => (b as HTMLButtonElement).disabled))).toEqual([false, true, true]);
    await page.keyboard.press('Escape');
  });

  it('chooses a pin the converter left out, names its reason, and takes it away with Del', async () => {
    // A second pin over the first one's box: the converter leaves it out.
    const s = (await sprites()).find((t) => t.pin === null && t.x + 30 <= 296)!;
    const renders = count('render');
    await page.evaluate(
      async ([x, y]) => {
        const store = (window as any).__testPage.documentStore;
        const settings = structuredClone(store.getState().doc.settings);
        settings.ks.pins = [
          { x, y, kind: 'auto', own: null, id: 1 },
          { x: x + 6, y: y + 2, kind: 'auto', own: null, id: 2 },
        ];
        await store.apply('set_settings', { settings, label: 'Test pins', merge: false, settle: false });
      },
      [s.x, s.y] as const,
    );
    await waitFor('render', renders);
    await expect.poll(() => page.evaluate(() => (window as any).__testPage.documentStore.getState().pic.report.dropped.length)).toBe(1);
    const [index, id, reason]: [number, number, string] = await page.evaluate(() => (window as any).__testPage.documentStore.getState().pic.report.dropped[0]);
    const left = (await ks()).pins[index];
    expect(await page.getAttribute('.sprite-stats', 'title')).toContain(' pinned, 1 pin left out). ');

    // A point of its box where no sprite stands.
    const list = await sprites();
    const free: [number, number][] = [];
    for (let dy = 2; dy < 20; dy += 2)
      for (let dx = 1; dx < 24; dx += 2)
        if (!list.some((t) => left.x + dx >= t.x && left.x + dx < t.x + 24 && left.y + dy >= t.y && left.y + dy < t.y + 21)) free.push([left.x + dx, left.y + dy]);
    expect(free.length).toBeGreaterThan(0);
    await page.mouse.click(...(await on(...free[0])));
    await expect.poll(() => page.textContent('.toast-text')).toBe(`This pin was left out: ${reason}. Del removes it.`);
    expect(await page.textContent('.sprite-chosen')).toBe(`Pin ${id} left out`);
    expect(await page.getAttribute('.sprite-chosen', 'title')).toBe(`Pin ${id} at ${left.x}, ${left.y} was left out: ${reason}. Del removes it.`);
    expect(await page.locator('.optionsbar button', { hasText: /^Delete$/ }).isEnabled()).toBe(true);
    expect(await page.locator('.optionsbar [aria-label="Kind"] button').first().isDisabled()).toBe(true);
    const del = calls.length;
    await page.keyboard.press('Delete');
    await waitFor('set_settings', settingsBefore(del));
    expect(settingsCalls(del).map((c) => c.label)).toEqual(['Remove pin']);
    expect((await ks()).pins.map((p) => p.id)).toEqual([1, 2].filter((i) => i !== id));
    await expect.poll(() => page.locator('.sprite-chosen').count()).toBe(0);
  });

  it('ends a drag without a move when a conversion moves the sprite under it', async () => {
    const list = await sprites();
    const k = list.findIndex((s) => s.pin === null);
    const a = await centre(list[k]);
    const from = calls.length;
    await page.mouse.move(...a);
    await page.mouse.down();
    await page.mouse.move(a[0] + 10, a[1], { steps: 3 });
    // The report as a new conversion would give it, with that sprite 8 pixels further down.
    await page.evaluate((k) => {
      const store = (window as any).__testPage.documentStore;
      const pic = store.getState().pic;
      const moved = pic.report.sprites.map((s: Sprite, i: number) => (i === k ? { ...s, y: s.y + 8 } : s));
      store.set({ pic: { ...pic, report: { ...pic.report, sprites: moved } } });
    }, k);
    await page.mouse.move(a[0] + 40, a[1] + 20, { steps: 6 });
    await page.mouse.up();
    await page.waitForTimeout(500);
    expect(sentSince(from).filter((c) => c === 'ks_check' || c === 'set_settings')).toEqual([]);
    expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().tool)).toBe('sprites');
  });
});

describe('sprites off on the real back end', { timeout: 120_000 }, () => {
  it('shows bitmap_only’s bytes in koalaspr, asking once a picture', async () => {
    await page.mouse.move(5, 5);
    // Four device pixels a picture pixel, so that each has device pixels well inside it.
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ fit: false, zoom: 4, pan: [0, 0] }));
    await idle();
    const before = count('bitmap_only');
    await page.keyboard.press('q');
    await expect.poll(() => bitmaps.length).toBeGreaterThan(0);
    await idle();
    expect(await page.textContent('.toast-text')).toBe('Sprites off: the bitmap alone (Q shows them again).');
    const bytes = bitmaps.at(-1)!;
    const shown = await readShown(page);
    expect(bytes.length).toBe(shown.w * shown.h);
    expect([...bytes]).not.toEqual(shown.shown);
    const report = checkPixels({ ...shown, shown: [...bytes], clash: [] }, 0);
    expect(report.failures).toEqual([]);
    expect(report.inside).toBeGreaterThan(1000);
    await page.keyboard.press('q');
    await page.keyboard.press('q');
    await idle();
    expect(count('bitmap_only') - before).toBe(1);
    await page.keyboard.press('q');
    expect(await page.textContent('.toast-text')).toBe('Sprites on.');
  });

  it('uses koalafli’s own bitmap text and asks nothing', async () => {
    await convert(page, 'koalafli', null, 'fast');
    await idle();
    const before = count('bitmap_only');
    await page.keyboard.press('q');
    await idle();
    const text: string = await page.evaluate(() => (window as any).__testPage.documentStore.getState().pic.report.bitmap);
    const shown = await readShown(page);
    expect(text.length).toBe(shown.w * shown.h);
    const report = checkPixels({ ...shown, shown: [...text].map((c) => parseInt(c, 16)), clash: [] }, 0);
    expect(report.failures).toEqual([]);
    expect(report.inside).toBeGreaterThan(1000);
    expect(count('bitmap_only')).toBe(before);
    await page.keyboard.press('q');
  });
});
