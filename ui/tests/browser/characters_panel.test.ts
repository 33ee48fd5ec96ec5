// The Characters panel in Chromium, in the application root on scripted renders: the count head in
// the error colour past what the charset holds; a merge of near-duplicates that brings the picture
// within the user's limit (one `paint` step, "it fits now"); an edit into another character's
// pattern ("one character fewer"). On a logo: the blank character refuses drawing and sends
// nothing, an edit sends one `charset_set` and a merge one `charset_merge`, and a refused command
// leaves the picture as the render before.

import type { Page } from 'playwright-core';
import { afterAll, describe, expect, it } from 'vitest';
import type { PictureReport } from '../../src/protocol/commands';
import type { LoggedCall } from '../harness/calls';
import { rootScript } from '../harness/scripted_picture';
import { openTestPage, snapshot, startSession, type Session } from '../harness/session';

const session: Session = await startSession();

afterAll(async () => {
  expect(await session.close()).toBe(0);
});

// Cells of 8 × 8 as 8 row bytes each, laid out 40 across: colour `ink` on set bits, `paper` else.
function plane(cells: number[][], rows: number, ink: number, paper: number): Uint8Array {
  const w = 320;
  const out = new Uint8Array(w * rows * 8).fill(paper);
  cells.forEach((bytes, c) => {
    const x0 = (c % 40) * 8;
    const y0 = Math.floor(c / 40) * 8;
    for (let y = 0; y < 8; y++) for (let x = 0; x < 8; x++) if ((bytes[y] >> (7 - x)) & 1) out[(y0 + y) * w + x0 + x] = ink;
  });
  return out;
}

// Characters far from each other: the number's bits each three times in rows 4-7.
function far(i: number): number[] {
  const bits: number[] = [];
  for (let b = 0; b < 9; b++) for (let k = 0; k < 3; k++) bits.push((i >> b) & 1);
  const bytes = [0, 0, 0, 0, 0, 0, 0, 0];
  bits.forEach((v, k) => {
    if (v) bytes[4 + (k >> 3)] |= 0x80 >> (k & 7);
  });
  return bytes;
}

// T (row 0 full), twice; then `dupes` near-duplicates of T (one more pixel in row 1 each); then
// `others` far characters; the rest blank.
function picture(dupes: number, others: number, rows: number): number[][] {
  const t = [0xff, 0, 0, 0, 0, 0, 0, 0];
  const cells: number[][] = [t, t];
  for (let d = 0; d < dupes; d++) cells.push([0xff, 0x80 >> d, 0, 0, 0, 0, 0, 0]);
  for (let i = 1; i <= others; i++) cells.push(far(i));
  while (cells.length < 40 * rows) cells.push([0, 0, 0, 0, 0, 0, 0, 0]);
  return cells;
}

interface Opened {
  page: Page;
  calls: LoggedCall[];
}

async function openPanel(report: PictureReport, shown: Uint8Array, rows: number, format: string, extra = {}): Promise<Opened> {
  const p = { w: 320, h: rows * 8, px: [1, 1] as [number, number], shown, report };
  const doc = { settings: { format, w: 320, h: rows * 8 } };
  const { page, calls } = await openTestPage(session, {
    query: '&root=1',
    script: { ...rootScript(p, doc), paint: () => ({ json: snapshot(doc) }), ...extra },
  });
  await page.waitForSelector('.char-line', { timeout: 60_000 });
  return { page, calls };
}

const hiresReport = (glyphs: number, limit: number): PictureReport => ({
  kind: 'chars',
  mode: 'hires',
  shared: [0],
  per_char: false,
  fallback: 1,
  glyphs,
  max: 256,
  limit,
  reserved: 0,
  lone: [],
  changed: [],
});

function labelOf(c: LoggedCall): unknown {
  return typeof c.args === 'object' && c.args !== null && 'label' in c.args ? c.args.label : undefined;
}

const toastText = (page: Page) => page.evaluate(() => (window as any).__testPage.chars.currentToast()?.text ?? '');

describe('the Characters panel', () => {
  it('shows 258 characters against 256 in the error colour', async () => {
    // blank, T, and 256 far characters: 258.
    const rows = 7;
    const { page } = await openPanel(hiresReport(258, 256), plane(picture(0, 256, rows), rows, 1, 0), rows, 'hireschars');
    const head = page.locator('.char-head');
    expect(await head.textContent()).toBe('258 / 256');
    const colour = await head.evaluate((e) => getComputedStyle(e).color);
    const error = await page.evaluate(() => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--error)';
      document.body.append(probe);
      const c = getComputedStyle(probe).color;
      probe.remove();
      return c;
    });
    expect(colour).toBe(error);
    expect(await page.locator('.char-line').textContent()).toBe('258 characters: 2 over the 256 a charset holds');
    await page.close();
  }, 120_000);

  it('merges ten near-duplicates in one step until the picture fits', async () => {
    // blank, T, 10 near-duplicates (8 with a pixel in row 1, 2 in row 2) and 198 far characters:
    // 210 against a limit of 200.
    const rows = 6;
    const cells = picture(8, 198, rows);
    cells[2 + 8 + 198] = [0xff, 0, 0x80, 0, 0, 0, 0, 0];
    cells[2 + 8 + 199] = [0xff, 0, 0x40, 0, 0, 0, 0, 0];
    const { page, calls } = await openPanel(hiresReport(210, 200), plane(cells, rows, 1, 0), rows, 'hireschars');
    expect(await page.locator('.char-head').textContent()).toBe('210 / 200');
    expect(await page.locator('.char-line').textContent()).toBe('210 characters: 10 over your limit of 200');
    await page.locator('.char-item[data-key="00000000000000ff"]').click();
    const mergeAll = page.locator('button', { hasText: 'Merge all 10 into this one' });
    expect(await mergeAll.textContent()).toBe('Merge all 10 into this one (fits)');
    const before = calls.length;
    await mergeAll.click();
    await expect.poll(() => toastText(page)).toMatch(/: it fits now\.$/);
    const paints = calls.slice(before).filter((c) => c.command === 'paint');
    expect(paints.map(labelOf)).toEqual(['Merge 10 characters']);
    expect(paints[0].bodyLength).toBe(10 * 5);
    await page.close();
  }, 120_000);

  it('tells when an edit makes a character the same as another', async () => {
    const rows = 1;
    const { page, calls } = await openPanel(hiresReport(3, 256), plane(picture(1, 0, rows), rows, 1, 0), rows, 'hireschars');
    // The near-duplicate (row 1's first pixel set) loses that pixel: it becomes T.
    await page.locator('.char-item[data-key="00000000000080ff"]').click();
    const box = await page.locator('.char-canvas').boundingBox();
    if (!box) throw new Error('no editor');
    const before = calls.length;
    await page.mouse.click(box.x + 10, box.y + 30);
    await expect.poll(() => toastText(page)).toBe('It is now the same as glyph 1: one character fewer.');
    expect(calls.slice(before).filter((c) => c.command === 'paint').length).toBe(1);
    await page.close();
  }, 120_000);
});

describe('the multicolour editor', () => {
  it('paints %00 from a pixel already of the chosen code', async () => {
    // Two cells whose first pixel is %10 (colour 12), the rest %00.
    const w = 160;
    const shown = new Uint8Array(w * 8);
    shown[0] = 12;
    shown[4] = 12;
    const report: PictureReport = { ...hiresReport(2, 256), mode: 'multi', shared: [0, 11, 12] };
    const p = { w, h: 8, px: [2, 1] as [number, number], shown, report };
    const doc = { settings: { format: 'mcchars', w, h: 8 } };
    const { page, calls } = await openTestPage(session, {
      query: '&root=1',
      script: { ...rootScript(p, doc), paint: () => ({ json: snapshot(doc) }) },
    });
    await page.waitForSelector('.char-line', { timeout: 60_000 });
    await page.locator('.char-item[data-key="0000000000000080"]').click();
    await page.locator('.char-editor button', { hasText: '%10' }).click();
    const box = await page.locator('.char-canvas').boundingBox();
    if (!box) throw new Error('no editor');
    const before = calls.length;
    await page.mouse.click(box.x + 20, box.y + 10);
    await expect.poll(() => toastText(page)).toBe('It is now the same as the blank character: one character fewer.');
    const paints = calls.slice(before).filter((c) => c.command === 'paint');
    expect(paints.map(labelOf)).toEqual(['Edit character']);
    expect(paints[0].bodyLength).toBe(2 * 5);
    await page.close();
  }, 120_000);
});

describe('the Characters panel on a logo', () => {
  const rows = 1;
  // Colour 0 on set bits: T twice, one near-duplicate, the rest blank (set bits: index 0).
  const shown = plane(picture(1, 0, rows), rows, 0, 1);
  const report: PictureReport = { mode: 'ecm', glyphs: 4, max: 64, limit: 64, reserved: 0, lone: [[2, 0]], changed: [] };

  it('refuses drawing on the blank character and sends nothing', async () => {
    const { page, calls } = await openPanel(report, shown, rows, 'ecm');
    await page.locator('.char-item[data-key="0000000000000000"]').click();
    const box = await page.locator('.char-canvas').boundingBox();
    if (!box) throw new Error('no editor');
    const before = calls.length;
    await page.mouse.click(box.x + 10, box.y + 10);
    expect(await toastText(page)).toBe(
      'The blank character is always in the charset and fills most of a logo: paint a cell with the Pencil to make a new character.',
    );
    expect(calls.length).toBe(before);
    await page.close();
  }, 120_000);

  it('sends one charset_set for an edit and one charset_merge for a merge; a refusal leaves the picture', async () => {
    const { page, calls } = await openPanel(report, shown, rows, 'ecm', {
      charset_set: () => ({ error: 'characters are edited in a charset logo' }),
      charset_merge: () => ({ json: snapshot({ settings: { format: 'ecm', w: 320, h: 8 }, pixels: 0 }) }),
    });
    const before = await page.evaluate(() => Array.from((window as any).__testPage.documentStore.getState().pic.shown as Uint8Array));
    await page.locator('.char-item[data-key="00000000000080ff"]').click();
    const box = await page.locator('.char-canvas').boundingBox();
    if (!box) throw new Error('no editor');
    const sent = calls.length;
    await page.mouse.click(box.x + 30, box.y + 70);
    await expect.poll(() => calls.slice(sent).filter((c) => c.command === 'charset_set').length).toBe(1);
    // The refusal handled: the edit's preview gone and the character as it was picked again. Until
    // then the panel shows the edited character, which a merge would send.
    await expect.poll(() => page.evaluate(() => (window as any).__testPage.overlay.preview === null)).toBe(true);
    await page.locator('.char-item.sel[data-key="00000000000080ff"]').waitFor();
    await page.locator('button', { hasText: 'Merge this into it' }).first().click();
    await expect.poll(() => calls.slice(sent).filter((c) => c.command === 'charset_merge').length).toBe(1);
    const merge = calls.slice(sent).find((c) => c.command === 'charset_merge');
    expect(merge?.args).toEqual({ from: [[0xff, 0x80, 0, 0, 0, 0, 0, 0]], into: [0xff, 0, 0, 0, 0, 0, 0, 0] });
    await expect.poll(() => page.evaluate(() => (window as any).__testPage.overlay.preview === null)).toBe(true);
    const after = await page.evaluate(() => Array.from((window as any).__testPage.documentStore.getState().pic.shown as Uint8Array));
    expect(after).toEqual(before);
    await page.close();
  }, 120_000);
});
