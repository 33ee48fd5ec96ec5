// Use selection as fill pattern and the fill-style editors on the real back end, in Chromium with
// the application root: Ctrl+Shift+B's notice, the Pattern editor's button making the paint
// colours the selection's two and "Keep my colors" putting them back, a rename in My patterns
// reaching every style that uses the tile, unreadable stored entries left out; on the charset logo
// the generated editor's count of the characters a fill needs over the whole picture.

import { rm } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { convert } from '../harness/engine_picture';
import { openRoad, pagePoint, roadPicture, settled } from '../harness/paint_road';
import { startSession, type Session } from '../harness/session';

const session: Session = await startSession();

let work = '';
let page: Page;
let problems: string[] = [];

beforeAll(async () => {
  // Black with a blue square from (41, 40), one black pixel at (41, 41): the 4 × 2 at (40, 40)
  // reads 0666 / 0066.
  let file: string;
  ({ work, file } = await roadPicture('filleditors', 'square.png', [
    '-size',
    '320x200',
    'xc:black',
    '-fill',
    '#352879',
    '-draw',
    'rectangle 41,40 119,119',
    '-fill',
    'black',
    '-draw',
    'point 41,41',
  ]));
  ({ page, problems } = await openRoad(session, file, {
    format: 'hires',
    width: 1920,
    // Stored entries the page can't use: a numeric id, a tile without its fields, no record at all.
    storage: { 'vardello.mypatterns': JSON.stringify([{ id: 7, tile: { w: 1, h: 1, pix: '1' } }, { id: 'b', tile: { w: 2 } }, 'junk']) },
  }));
}, 120_000);

afterAll(async () => {
  expect(problems).toEqual([]);
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

const at = (x: number, y: number) => pagePoint(page, x + 0.5, y + 0.5);

async function selectBox(x0: number, y0: number, x1: number, y1: number): Promise<void> {
  await page.keyboard.press('m');
  await page.mouse.move(...(await at(x0, y0)));
  await page.mouse.down();
  await page.mouse.move(...(await at(x1, y1)), { steps: 6 });
  await page.mouse.up();
  await settled(page);
}

const colours = () => page.evaluate(() => {
  const s = (window as any).__testPage.documentStore.getState();
  return [s.primary, s.secondary];
});
const fills = () => page.evaluate(() => (window as any).__testPage.toolStore.getState().fills);
const toastText = () => page.locator('.toast .toast-text').textContent();

describe('use selection as fill pattern on the real back end', () => {
  it('Ctrl+Shift+B makes a two-colour selection the Fill tool’s tile, kept as “Pattern 1”', async () => {
    const cells = await page.evaluate(() => {
      const pic = (window as any).__testPage.documentStore.getState().pic;
      return [0, 1].map((y) => Array.from({ length: 4 }, (_, x) => (pic.shown[(40 + y) * pic.w + 40 + x] & 15).toString(16)).join(''));
    });
    expect(cells).toEqual(['0666', '0066']);
    await selectBox(40, 40, 43, 41);
    await page.keyboard.press('g');
    await page.keyboard.press('Control+Shift+B');
    await expect.poll(toastText).toBe(
      'Fill pattern (the Fill tool): 4 × 2, 2 colors of its own, kept as “Pattern 1”. Two colors: its options make it a pattern of the paint colors.',
    );
    const fill = (await fills()).fill;
    expect([fill.kind, fill.tile.pix, fill.tile.w, fill.tile.h, fill.tile.name]).toEqual(['tile', '06660066', 4, 2, 'Pattern 1']);
    expect(await page.evaluate(() => (window as any).__testPage.toolStore.getState().sel.mask)).toBeNull();
    // The unreadable stored entries are gone; the new one is the only one.
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vardello.mypatterns') ?? '[]'));
    expect(stored.map((e: any) => e.tile.name)).toEqual(['Pattern 1']);
  });

  it('the Pattern editor’s button makes primary 3 and secondary 5 the selection’s 0 and 6; “Keep my colors” puts them back', async () => {
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ primary: 3, secondary: 5 }));
    await selectBox(40, 40, 43, 41);
    await page.keyboard.press('g');
    await page.selectOption('.optionsbar select[aria-label="Fill style"]', 'pattern');
    await page.click('.optionsbar button.fill-editor-button[title="Edit the pattern"]');
    await page.click('.popover .pattern-editor button.use-selection');
    await expect.poll(colours).toEqual([0, 6]);
    expect(await toastText()).toBe('Fill pattern (the Fill tool): 4 × 2, in the paint colors, now its own two, kept as “Pattern 1”.');
    const fill = (await fills()).fill;
    expect([fill.kind, fill.pattern.rows, fill.pattern.name]).toEqual(['pattern', ['#...', '##..'], 'Pattern 1']);
    await page.click('.toast button:text("Keep my colors")');
    await expect.poll(colours).toEqual([3, 5]);
    await page.keyboard.press('Escape');
  });

  it('a rename in My patterns renames the tile in every style that uses it', async () => {
    // The Shapes tool's bar offers its fill style for a filled shape.
    await page.keyboard.press('u');
    await page.evaluate(() => (window as any).__testPage.toolStore.setOptions({ shape: 'box' }));
    await page.selectOption('.optionsbar select[aria-label="Fill style"]', 'tile');
    await page.click('.optionsbar button.fill-editor-button[title="Edit the pattern"]');
    const entry = page.locator('.popover .tile-editor .my-pattern').first();
    await entry.locator('button.thumb').click();
    await expect.poll(async () => (await fills()).shapes.tile.name).toBe('Pattern 1');
    await entry.locator('.name').dblclick();
    await entry.locator('input').fill('  Bricks  ');
    await entry.locator('input').press('Enter');
    await expect.poll(async () => {
      const f = await fills();
      return [f.fill.tile.name, f.fill.pattern.name, f.shapes.tile.name];
    }).toEqual(['Bricks', 'Bricks', 'Bricks']);
    await expect.poll(() => page.locator('.popover .tile-editor h3').textContent()).toBe('Pattern in its own colors: Bricks (4 × 2, 2 colors)');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vardello.mypatterns') ?? '[]'));
    expect(stored.map((e: any) => e.tile.name)).toEqual(['Bricks']);
  });

  it('on the charset logo the generated editor counts the characters a fill needs, warning when over the limit', async () => {
    await page.keyboard.press('Escape');
    await convert(page, 'ecm', null, 'fast');
    await settled(page);
    const report = await page.evaluate(() => {
      const r = (window as any).__testPage.documentStore.getState().pic.report;
      return { reserved: r.reserved, limit: r.limit };
    });
    await page.keyboard.press('g');
    await page.selectOption('.optionsbar select[aria-label="Fill style"]', 'generated');
    await page.click('.optionsbar button.fill-editor-button[title="Edit the generated fill"]');
    const line = page.locator('.popover .generated-editor .char-count');
    // Bricks aligned to the cells put one glyph in every cell: it, the blank and the full one.
    await page.click('.popover .generated-list button[title^="Bricks:"]');
    await expect.poll(() => line.textContent()).toBe(`${report.reserved + 3} of ${report.limit} characters over the whole picture`);
    expect(await line.getAttribute('class')).not.toContain('warn-text');
    // Cracked cells are made for the picture: nearly every cell its own glyph.
    await page.click('.popover .generated-list button[title^="Cracked cells:"]');
    await expect.poll(() => line.textContent()).toMatch(new RegExp(`^([\\d,]+) of ${report.limit} characters over the whole picture: [\\d,]+ too many$`));
    const [n, limit, over] = ((await line.textContent()) ?? '').match(/[\d,]+/g)?.map((t) => Number(t.replace(/,/g, ''))) ?? [];
    expect([limit, n - limit]).toEqual([report.limit, over]);
    expect(await line.getAttribute('class')).toContain('warn-text');
    await page.keyboard.press('Escape');
  });
});
