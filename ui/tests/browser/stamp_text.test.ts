// The Text and Image stamp tools on the real back end, in Chromium on the development server with
// the application root and Playwright's clock: the text asked 120 ms after the last key, a click
// before its answer warned and not stamped, an older answer dropped, the stamp's pixels against
// vardello-call's own `text` coverage, a failing `text` warned once and never asked again for the
// same options, the font chooser's search field taking the keys; the image stamp's dither popover,
// its click waiting for `dither_piece` at most 800 ms, an unreadable picture keeping the one
// before, and the labelled narrow number boxes of both bars.

import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { LoggedCall, Scripted } from '../harness/calls';
import { convert } from '../harness/engine_picture';
import { openPictureFile } from '../harness/open_picture';
import { logPaints, pagePoint, settled, type SentPaint } from '../harness/paint_road';
import { openTestPage, startSession, type Session } from '../harness/session';

const session: Session = await startSession();

let work = '';
let page: Page;
let calls: LoggedCall[];
let scripted: Map<string, Scripted>;
let problems: string[] = [];
const sent: SentPaint[] = [];
// Requests of these commands held back until released, in order.
const holding = new Set<string>();
const held: Route[] = [];

beforeAll(async () => {
  work = await mkdtemp(join(tmpdir(), 'vardello-stamp-'));
  const black = join(work, 'black.png');
  execFileSync('convert', ['-size', '320x200', 'xc:black', black]);
  execFileSync('convert', ['rose:', join(work, 'rose.png')]);
  await writeFile(join(work, 'broken.png'), 'not a picture at all');
  ({ page, calls, scripted, problems } = await openTestPage(session, {
    query: '&root=1',
    before: async (p) => {
      await p.setViewportSize({ width: 1920, height: 1000 });
      await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
      await p.clock.install();
    },
  }));
  await page.route(`${session.server.origin}/call`, async (route) => {
    if (holding.has(route.request().headers()['x-cmd'] ?? '')) held.push(route);
    else await route.fallback();
  });
  logPaints(page, ['paint', 'text'], sent);
  await openPictureFile(page, black, 60_000);
  await convert(page, 'hires', null, 'fast');
  await page.evaluate(() => (window as any).__testPage.documentStore.set({ fit: false, zoom: 2, pan: [0, 0] }));
  await settled(page);
}, 120_000);

afterAll(async () => {
  expect(problems).toEqual([]);
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

const at = (x: number, y: number) => pagePoint(page, x + 0.5, y + 0.5);
const count = (command: string) => calls.filter((c) => c.command === command).length;
const textCalls = () => sent.filter((c) => c.command === 'text');
const paints = () => sent.filter((s) => s.command === 'paint');
const toast = () => page.evaluate(() => (window as any).__testPage.chars.currentToast()?.text ?? null);
const set = (values: Record<string, unknown>) => page.evaluate((v) => (window as any).__testPage.documentStore.set(v), values);
const textOptions = (values: Record<string, unknown>) =>
  page.evaluate((v) => {
    const tools = (window as any).__testPage.toolStore;
    tools.setOptions({ text: { ...tools.getState().text, ...v } });
  }, values);
const imageOptions = (values: Record<string, unknown>) =>
  page.evaluate((v) => {
    const tools = (window as any).__testPage.toolStore;
    tools.setOptions({ image: { ...tools.getState().image, ...v } });
  }, values);
const renderedKey = () => page.evaluate(() => (window as any).__testPage.stamp.textToolProbe.rendered()?.key ?? null);
const currentKey = () => page.evaluate(() => JSON.stringify(Object.values((window as any).__testPage.stamp.textToolProbe.request())));

async function pause(): Promise<void> {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
}

async function nextPaint(n: number): Promise<SentPaint> {
  await expect.poll(() => paints().length, { timeout: 20_000 }).toBeGreaterThan(n);
  await settled(page);
  return paints()[n];
}

async function undo(): Promise<void> {
  const n = count('undo');
  await page.keyboard.press('Control+z');
  await expect.poll(() => count('undo')).toBe(n + 1);
  await settled(page);
}

// vardello-call's coverage for a `text` request: w, h and the bytes.
function coverage(args: unknown): { w: number; h: number; bytes: Buffer } {
  const call = join(dirname(process.env.VARDELLO_DEVSERVER ?? ''), '../api/vardello-call');
  const out = execFileSync(call, ['--data-folder', join(work, 'data'), '--payload', work], {
    input: `${JSON.stringify({ cmd: 'text', args })}\n`,
    encoding: 'utf8',
  });
  const reply = JSON.parse(out.trim().split('\n')[0]) as { w: number; h: number };
  return { ...reply, bytes: readFileSync(join(work, '1.bin')) };
}

describe('the Text tool on the real back end', () => {
  it('asks once 120 ms after the last key, warns on a click before the answer, and drops an older answer', async () => {
    await page.keyboard.press('t');
    await page.evaluate(() => (window as any).__testPage.toolStore.setOptions({ cellMode: 'allow' }));
    await set({ primary: 1, secondary: 2 });
    const fonts: { id: string; name: string }[] = await page.evaluate(async () => (await (window as any).__testPage.callBackend('fonts')).json.fonts);
    const dejavu = fonts.find((f) => f.name === 'DejaVu Sans Book');
    expect(dejavu).toBeDefined();
    await textOptions({ font: dejavu!.id, size: 16, edges: 'hard', outline: false, shadow: false, text: 'X' });
    await expect.poll(async () => (await renderedKey()) !== null && (await renderedKey()) === (await currentKey()), { timeout: 20_000 }).toBe(true);

    holding.add('text');
    const field = page.locator('.optionsbar textarea[aria-label="Text"]');
    await field.click();
    await page.keyboard.press('Control+a');
    await pause();
    const before = textCalls().length;
    for (const key of ['A', 'Backslash', 'n', 'B']) await page.keyboard.press(key);
    await page.clock.runFor(119);
    await page.waitForTimeout(100);
    expect(textCalls()).toHaveLength(before);
    await page.clock.runFor(2);
    await expect.poll(() => textCalls().length).toBe(before + 1);
    expect(textCalls()[before].args).toMatchObject({ text: 'A\nB', font: dejavu!.id, size: 16, spacing: 0, bold: false, px: [1, 1] });
    await expect.poll(() => held.length).toBe(1);

    // A click before the answer: the warning, no paint, no second request.
    const n = paints().length;
    await page.mouse.click(...(await at(160, 100)));
    expect(await toast()).toBe('The text is still being drawn: a moment.');
    expect(textCalls()).toHaveLength(before + 1);

    // A newer text; the older answer, arriving first, is dropped.
    await field.click();
    await page.keyboard.press('End');
    await page.keyboard.press('C');
    await page.clock.runFor(121);
    await expect.poll(() => held.length).toBe(2);
    holding.delete('text');
    await held.shift()!.fallback();
    await page.waitForTimeout(500);
    expect(await renderedKey()).not.toBe(JSON.stringify(Object.values(textCalls()[before].args)));
    expect(await renderedKey()).not.toBe(await currentKey());
    await held.shift()!.fallback();
    await expect.poll(async () => (await renderedKey()) === (await currentKey()), { timeout: 20_000 }).toBe(true);
    await page.clock.resume();
    expect(paints()).toHaveLength(n);
  });

  it.each([
    ['left', 1],
    ['right', 2],
  ] as const)('stamps exactly the covered pixels centred on the %s click, in its paint colour', async (button, colour) => {
    const args = textCalls()[textCalls().length - 1].args;
    expect(args.text).toBe('A\nBC');
    const cov = coverage(args);
    const n = paints().length;
    await page.mouse.move(...(await at(160, 100)));
    await page.mouse.click(...(await at(160, 100)), { button });
    const paint = await nextPaint(n);
    expect(paint.args.label).toBe('Text');
    const x0 = 160 - Math.floor(cov.w / 2);
    const y0 = 100 - Math.floor(cov.h / 2);
    const want: number[] = [];
    for (let y = 0; y < cov.h; y++) for (let x = 0; x < cov.w; x++) if (cov.bytes[y * cov.w + x] >= 128) want.push((y0 + y) * 320 + x0 + x);
    expect(want.length).toBeGreaterThan(20);
    expect(paint.records.map(([p]) => p).sort((a, b) => a - b)).toEqual(want.sort((a, b) => a - b));
    expect(new Set(paint.records.map(([, c]) => c))).toEqual(new Set([colour]));
    await undo();
  });

  it('warns once when `text` fails, and then neither asks again nor says it is drawing', async () => {
    scripted.set('text', () => ({ error: 'That font could not be read.' }));
    const before = textCalls().length;
    const field = page.locator('.optionsbar textarea[aria-label="Text"]');
    await field.click();
    await page.keyboard.press('End');
    await page.keyboard.press('D');
    await expect.poll(() => textCalls().length).toBe(before + 1);
    await expect.poll(toast).toBe('That font could not be read.');
    const n = paints().length;
    for (let i = 0; i < 3; i++) {
      await page.mouse.click(...(await at(100 + 20 * i, 100)));
      expect(await toast()).toBe('That font could not be read.');
    }
    await page.waitForTimeout(400);
    expect(textCalls()).toHaveLength(before + 1);
    expect(paints()).toHaveLength(n);
    scripted.delete('text');
    await page.keyboard.press('Escape');
  });
});

describe("the Text tool's font chooser", () => {
  it('opens with the focus in its search field: typed keys search, and no match says so', async () => {
    await page.mouse.move(5, 5);
    await page.keyboard.press('t');
    await page.locator('.optionsbar .popover-button[title="The font"]').click();
    const search = page.locator('.popover input[type=search]');
    const fonts = await page.evaluate(() => (window as any).__testPage.stamp.fontStore.getState().fonts.length);
    expect(await search.getAttribute('placeholder')).toBe(`Search ${fonts} fonts`);
    await expect.poll(() => search.evaluate((e) => e === document.activeElement)).toBe(true);
    // Z and Q would be the Zoom tool's and the sprites' keys anywhere else.
    await page.keyboard.type('zqzq');
    expect(await page.locator('.popover .font-chooser').textContent()).toBe('No font has that name.');
    expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().tool)).toBe('text');
    await page.keyboard.press('Escape');
    await expect.poll(() => search.count()).toBe(0);
  });
});

describe('the Image stamp on the real back end', () => {
  async function choose(file: string): Promise<void> {
    const chooser = page.waitForEvent('filechooser');
    await page.locator('.optionsbar button', { hasText: 'Picture…' }).click();
    await (await chooser).setFiles(join(work, file));
  }

  // Its own colours' dither popover, the one a pasted picture has, with the stamp's tooltip; the
  // fill style has no such button.
  async function chooseFloydSteinberg(): Promise<void> {
    const button = page.locator('.optionsbar .dither-popover-button');
    expect(await button.textContent()).toBe('Dither: none▾');
    expect(await button.getAttribute('title')).toBe('How its own colors become the allowed ones: the nearest, or dithered');
    await button.click();
    const popover = page.locator('.popover .dither-popover');
    expect(await popover.locator('h3').textContent()).toBe('Its colors');
    expect(await popover.locator('optgroup').evaluateAll((groups) => groups.map((g) => (g as HTMLOptGroupElement).label))).toEqual([
      'None',
      'Error diffusion',
      'Ordered (lines up with fills)',
    ]);
    const cells = ' The cell limits are then kept as by any paint (the Cells option).';
    expect(await popover.locator('.hint').textContent()).toBe(`Each pixel the nearest allowed color.${cells}`);
    expect(await popover.locator('[data-slider="Amount"]').count()).toBe(0);
    await popover.locator('select[aria-label="Dither"]').selectOption('floyd');
    await expect.poll(() => button.textContent()).toBe('Dither: Floyd–Steinberg▾');
    expect(await popover.locator('.hint').textContent()).toBe(`Each pixel's error spread to the next ones: the picture's own detail and shading.${cells}`);
    const amount = popover.locator('[data-slider="Amount"]');
    expect(await amount.getAttribute('title')).toBe("How much of each pixel's error goes on to its neighbors: less is cleaner, more is smoother");
    expect(await amount.locator('input[aria-label="Amount value"]').inputValue()).toBe('100%');
    expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().image)).toMatchObject({ dither: 'floyd', ditherAmount: 1 });
    await page.keyboard.press('Escape');
    await expect.poll(() => popover.count()).toBe(0);
    await imageOptions({ colors: 'fill' });
    await expect.poll(() => button.count()).toBe(0);
    await imageOptions({ colors: 'own' });
    await expect.poll(() => button.textContent()).toBe('Dither: Floyd–Steinberg▾');
  }

  it('waits at most 800 ms for the back end’s Floyd–Steinberg dither, then stamps once', async () => {
    await page.mouse.move(5, 5);
    await page.keyboard.press('k');
    await page.evaluate(() => (window as any).__testPage.toolStore.setOptions({ cellMode: 'allow' }));
    await choose('rose.png');
    await expect.poll(() => page.locator('.optionsbar').textContent()).toContain('rose.png');
    expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().image)).toMatchObject({ w: 70, h: 46, edges: 'hard', alpha: 'auto' });
    await imageOptions({ colors: 'own', dither: 'nearest', ditherAmount: 1 });
    await chooseFloydSteinberg();
    holding.add('dither_piece');
    await page.mouse.move(...(await at(150, 90)));
    await pause();
    const n = paints().length;
    await page.mouse.click(...(await at(150, 90)));
    await expect.poll(() => held.length).toBeGreaterThan(0);
    await page.clock.runFor(790);
    await page.waitForTimeout(200);
    expect(paints()).toHaveLength(n);
    await page.clock.runFor(20);
    await expect.poll(() => paints().length).toBe(n + 1);
    const paint = paints()[n];
    expect(paint.args.label).toBe('Image stamp');
    expect(paint.records.length).toBeGreaterThan(500);
    holding.delete('dither_piece');
    while (held.length) await held.shift()!.fallback();
    await page.clock.resume();
    await settled(page);
    expect(paints()).toHaveLength(n + 1);
    await undo();
  });

  it('warns of an unreadable picture and keeps the one before', async () => {
    await choose('broken.png');
    await expect.poll(toast).toMatch(/^That picture couldn't be read: .+/);
    expect(await page.locator('.optionsbar').textContent()).toContain('rose.png');
    expect(await page.evaluate(() => (window as any).__testPage.stamp.imageStampProbe.source()?.name)).toBe('rose.png');
  });

  it('labels the narrow number boxes of its bar and the Text tool\'s; the fill style choice has its own tooltip', async () => {
    // The Text tool keeps the outline font of its tests above, so its Size is a number.
    const boxes: [string, string, string][] = [
      ['k', 'W', "In the picture's pixels; the height follows"],
      ['k', 'H', 'In lines; the width follows'],
      ['t', 'Size', 'The font size in pixels (hires pixels: a wide-pixel picture gets it half as wide)'],
      ['t', 'Spacing', 'Extra pixels between letters'],
    ];
    for (const [key, label, tooltip] of boxes) {
      await page.mouse.move(5, 5);
      await page.keyboard.press(key);
      const box = page.locator(`.optionsbar input.number-box[aria-label="${label}"]`);
      const seen = await box.evaluate((e) => ({
        label: e.closest('.opt-group')?.querySelector('.opt-label')?.textContent,
        tooltip: e.closest('[title]')?.getAttribute('title'),
        width: e.getBoundingClientRect().width,
      }));
      expect(seen, label).toEqual({ label, tooltip, width: 64 });
    }
    await page.keyboard.press('k');
    await imageOptions({ colors: 'fill' });
    const choice = page.locator('.optionsbar select[aria-label="Fill style"]');
    expect([await choice.getAttribute('title'), await choice.evaluate((e) => e.closest('.opt-group')?.getAttribute('title'))]).toEqual([
      'What it paints: the fill style (each tool has its own)',
      'The fill style (each tool has its own)',
    ]);
    await imageOptions({ colors: 'own' });
  });
});
