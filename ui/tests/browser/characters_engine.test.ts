// The page's character model against the engine, in Chromium on the development server: the seeded
// 320 × 200 plasma in each character format, coloured per character or not, after a scatter of 40
// painted pixels: the reserved characters plus the model's equal the report's `glyphs`, and its
// lone cells are the report's `lone` in order. Then the Snap tool on a lone cell: one `paint`
// "Snap cell" recording in that cell only, and the next report no longer lists the cell; a blank or
// shared cell sends nothing; Snap all in a picture without lone cells makes no step.

import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { callOf, type LoggedCall } from '../harness/calls';
import { openEnginePicture, waitForNewPicture } from '../harness/engine_picture';
import { openRoad, settled } from '../harness/paint_road';
import { openTestPage, startSession, type Session } from '../harness/session';

const run = promisify(execFile);
const session: Session = await startSession();

let work = '';

function labelOf(c: LoggedCall): unknown {
  return typeof c.args === 'object' && c.args !== null && 'label' in c.args ? c.args.label : undefined;
}

let page: Page;
let calls: LoggedCall[];

beforeAll(async () => {
  work = await mkdtemp(join(tmpdir(), 'vardello-chars-'));
  const file = join(work, 'plasma.png');
  await run('convert', ['-seed', '7', '-size', '320x200', 'plasma:', file]);
  ({ page, calls } = await openTestPage(session, {
    before: async (p) => {
      await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
    },
  }));
  await openEnginePicture(page, file, 'plasma.png');
}, 120_000);

afterAll(async () => {
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

// Sets the format (and per-character colours) and waits for the new render.
async function convertTo(format: string, perChar: boolean): Promise<void> {
  await page.evaluate(
    async ([f, p]) => {
      const store = (window as any).__testPage.documentStore;
      const settings = structuredClone(store.getState().doc.settings);
      Object.assign(settings, { format: f, w: 320, h: 200 });
      settings.chars.per_char = p;
      (window as any).__before = store.getState().pic;
      if (!(await store.apply('set_settings', { settings, label: 'Format', merge: false, settle: false })))
        throw new Error(store.getState().message?.text ?? 'not converted');
    },
    [format, perChar] as const,
  );
  await waitForRender();
}

function waitForRender(): Promise<void> {
  return waitForNewPicture(page);
}

// 40 seeded pixels of seeded colours sent as one `paint`.
async function scatter(seed: number): Promise<void> {
  await page.evaluate(async (seed) => {
    const store = (window as any).__testPage.documentStore;
    const pic = store.getState().pic;
    let s = seed;
    const random = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) >>> 8) / 0x1000000;
    const changes = new Map<number, number>();
    while (changes.size < 40) changes.set(Math.floor(random() * pic.w * pic.h), Math.floor(random() * 16));
    (window as any).__before = pic;
    await store.paint(changes, 'Scatter', [pic.w, pic.h], pic.refined === true);
  }, seed);
  await waitForRender();
}

interface Agreement {
  glyphs: number;
  counted: number;
  lone: number[][];
  modelLone: number[][];
}

function agreement(): Promise<Agreement> {
  return page.evaluate(() => {
    const t = (window as any).__testPage;
    const pic = t.documentStore.getState().pic;
    const cs = t.chars.pictureCharset(pic);
    const m = cs.model;
    return {
      glyphs: cs.report.glyphs,
      counted: cs.report.reserved + m.chars.length,
      lone: cs.report.lone,
      modelLone: t.chars.loneCells(m).map((c: number) => [c % m.cols, Math.floor(c / m.cols)]),
    };
  });
}

describe('the character model against the engine', () => {
  it.each([
    ['hireschars', false],
    ['mcchars', false],
    ['ecmchars', false],
    ['hireschars', true],
    ['mcchars', true],
    ['ecmchars', true],
  ])('%s, per_char %s', async (format, perChar) => {
    await convertTo(format, perChar);
    await scatter(format.length * 7 + (perChar ? 1 : 0));
    const a = await agreement();
    console.log(`${format} per_char ${perChar}: ${a.glyphs} glyphs, ${a.lone.length} lone`);
    expect(a.counted).toBe(a.glyphs);
    expect(a.modelLone).toEqual(a.lone);
  }, 240_000);
});

describe('the Snap tool on a character picture', () => {
  it('snaps a lone cell in one paint, and leaves blank or shared cells alone', async () => {
    await convertTo('hireschars', false);
    const lone = await page.evaluate(() => (window as any).__testPage.documentStore.getState().pic.report.lone[0]);
    expect(lone).toBeDefined();
    const before = calls.length;
    const result = await page.evaluate(([col, row]) => {
      const t = (window as any).__testPage;
      const pic = t.documentStore.getState().pic;
      (window as any).__before = pic;
      (window as any).__layer = Uint8Array.from(pic.layer);
      const cs = t.chars.pictureCharset(pic);
      t.chars.snapCell(pic, cs, col, row);
      return t.chars.currentToast()?.text ?? '';
    }, lone as [number, number]);
    expect(result).toMatch(new RegExp(`^Cell ${lone[0]}, ${lone[1]}: \\d+ pixels? changed, now (blank|like \\d+ other cells?)\\.$`));
    await waitForRender();
    const sent = calls.slice(before).filter((c) => c.command === 'paint');
    expect(sent.map((c) => labelOf(c))).toEqual(['Snap cell']);
    const after = await page.evaluate(
      ([col, row]) => {
        const pic = (window as any).__testPage.documentStore.getState().pic;
        const outside: number[] = [];
        for (let p = 0; p < pic.w * pic.h; p++) {
          const x = p % pic.w;
          const y = Math.floor(p / pic.w);
          const was = (window as any).__layer[p];
          if (pic.layer[p] !== was && (Math.floor(x / 8) !== col || Math.floor(y / 8) !== row)) outside.push(p);
        }
        return { outside, lone: pic.report.lone as number[][] };
      },
      lone as [number, number],
    );
    expect(after.outside).toEqual([]);
    expect(after.lone).not.toContainEqual(lone);

    // A shared cell and a blank cell get their sentence and send nothing.
    const quiet = calls.length;
    const texts = await page.evaluate(() => {
      const t = (window as any).__testPage;
      const pic = t.documentStore.getState().pic;
      const cs = t.chars.pictureCharset(pic);
      const m = cs.model;
      const shared = m.byCell.findIndex((i: number) => i !== 0 && m.chars[i].cells.length > 1);
      const out: string[] = [];
      t.chars.snapCell(pic, cs, shared % m.cols, Math.floor(shared / m.cols));
      out.push(t.chars.currentToast()?.text ?? '');
      // A blank cell no other cell shares: every other cell given one ink pixel in its corner.
      const bg = cs.model.model.shared[0];
      const blank = { ...pic, shown: new Uint8Array(pic.shown.length).fill(bg) };
      for (let y = 0; y < pic.h; y += 8) for (let x = y === 0 ? 8 : 0; x < pic.w; x += 8) blank.shown[y * pic.w + x] = bg === 1 ? 2 : 1;
      t.chars.snapCell(blank, t.chars.pictureCharset(blank), 0, 0);
      out.push(t.chars.currentToast()?.text ?? '');
      return out;
    });
    expect(texts[0]).toMatch(/^Cell \d+, \d+ already shares its character with \d+ other cells?\.$/);
    expect(texts[1]).toBe('Cell 0, 0 is blank: that character is always there.');
    expect(calls.length).toBe(quiet);
  }, 240_000);

  it('snaps all lone cells in one step, then finds none', async () => {
    await convertTo('mcchars', false);
    const before = calls.length;
    await page.evaluate(() => {
      const t = (window as any).__testPage;
      const pic = t.documentStore.getState().pic;
      (window as any).__before = pic;
      t.chars.snapAll(pic, t.chars.pictureCharset(pic));
    });
    await waitForRender();
    expect(calls.slice(before).filter((c) => c.command === 'paint').map((c) => labelOf(c))).toEqual(['Snap all lone cells']);
    const left = await page.evaluate(() => {
      const t = (window as any).__testPage;
      const pic = t.documentStore.getState().pic;
      const cs = t.chars.pictureCharset(pic);
      return { model: t.chars.loneCells(cs.model).length, report: cs.report.lone.length };
    });
    expect(left.model).toBe(left.report);
    // Lone cells whose nearest shared character is another lone cell's leave a few; snap again
    // until none is left, then Snap all says so and sends nothing.
    for (let round = 0; round < 6; round++) {
      const n = await page.evaluate(() => {
        const t = (window as any).__testPage;
        const pic = t.documentStore.getState().pic;
        const cs = t.chars.pictureCharset(pic);
        (window as any).__before = pic;
        const lone = t.chars.loneCells(cs.model).length;
        if (lone > 0) t.chars.snapAll(pic, cs);
        return lone;
      });
      if (n === 0) break;
      await waitForRender();
    }
    const quiet = calls.length;
    const text = await page.evaluate(() => {
      const t = (window as any).__testPage;
      const pic = t.documentStore.getState().pic;
      t.chars.snapAll(pic, t.chars.pictureCharset(pic));
      return t.chars.currentToast()?.text ?? '';
    });
    expect(text).toBe('No cell has a character of its own.');
    expect(calls.length).toBe(quiet);
  }, 240_000);
});

describe('the Snap bar and the Characters panel on a multicolor character picture in the application root', () => {
  it('snaps all from the bar, redraws a character with the editor and merges a near-duplicate, each one paint', async () => {
    const { page: root, problems } = await openRoad(session, join(work, 'plasma.png'), { format: 'mcchars', width: 1600 });
    const sent: LoggedCall[] = [];
    root.on('request', (r) => {
      const c = callOf(r);
      if (c?.command === 'paint') sent.push(c);
    });
    const state = () =>
      root.evaluate(() => {
        const t = (window as any).__testPage;
        const pic = t.documentStore.getState().pic;
        const cs = t.chars.pictureCharset(pic);
        const h = t.documentStore.getState().doc.history.filter((s: any) => s.done);
        return { report: cs.report, last: h[h.length - 1]?.label ?? null, toast: t.chars.currentToast()?.text ?? null };
      });
    const painted = async (n: number) => {
      await expect.poll(() => sent.length, { timeout: 30_000 }).toBe(n);
      await settled(root);
      return { label: labelOf(sent[n - 1]) };
    };

    // The Snap tool's bar counts the report's glyphs in the charset's words.
    await root.keyboard.press('n');
    const r = (await state()).report;
    const head = root.locator('.optionsbar .snap-glyphs');
    const over = r.over > 0 ? ` · ${r.over} too many` : '';
    const limit = r.limit < r.max ? ` · limit ${r.limit}` : '';
    expect(await head.textContent()).toBe(`Glyphs ${r.glyphs} / ${r.max}${limit}${over}`);
    expect(await head.getAttribute('title')).toBe(
      `The glyphs the picture needs (${r.reserved > 0 ? `${r.reserved} reserved, ` : ''}the blank one included) and what the charset holds`,
    );
    expect(r.lone.length).toBeGreaterThan(1);
    // Show flashes the lone cells' pixels; a picture the conversion fitted names its changed cells.
    await root.locator('.optionsbar button', { hasText: /^Show$/ }).first().click();
    expect(await root.evaluate(() => (window as any).__testPage.overlay.flash?.pixels.length)).toBe(r.lone.length * 32);
    if (r.changed.length > 0) {
      const changed = root.locator('.optionsbar .opt-group', { hasText: / changed to fit$/ });
      expect(await changed.textContent()).toBe(`${r.changed.length} cell${r.changed.length === 1 ? '' : 's'} changed to fit`);
      expect(await changed.getAttribute('title')).toBe('Cells the conversion changed to fit the picture into its characters (Fit into): Show flashes them');
    }
    const snapAll = root.locator('.optionsbar button', { hasText: /^Snap all$/ });
    expect(await snapAll.getAttribute('title')).toBe('Each of them takes the nearest character other cells have (one undo step)');
    await snapAll.click();
    expect((await painted(1)).label).toBe('Snap all lone cells');
    const after = await state();
    expect(after.last).toBe('Snap all lone cells');
    expect(after.toast).toMatch(/^\d+ cells? snapped to characters other cells have: \d+ pixels? changed\.$/);
    expect(after.report.lone.length).toBeLessThan(r.lone.length);
    await expect
      .poll(() => root.locator('.optionsbar .opt-group', { hasText: ' with a character of ' }).textContent())
      .toMatch(new RegExp(`^${after.report.lone.length} cells? with a character of (its|their) own$`));

    // The panel's orders and their tooltips.
    const order = root.locator('[aria-label="Order"] button');
    expect(await order.evaluateAll((bs) => bs.map((b) => [b.textContent, b.getAttribute('title')]))).toEqual([
      ['Charset', 'In charset order: blank first, then the glyphs as the .bin has them'],
      ['Fewest uses', 'The rarest first: each costs a glyph for few cells'],
      ['Near-duplicates', 'Only the characters with near-duplicates, in groups'],
    ]);

    // A character of several cells redrawn with %11 along two pixels of its first row: one paint
    // "Edit character" in its cells only.
    const target = await root.evaluate(() => {
      const t = (window as any).__testPage;
      const m = t.chars.pictureCharset(t.documentStore.getState().pic).model;
      const i = m.chars.findIndex((c: any) => !c.fixed && c.cells.length > 2);
      return { key: m.chars[i].key as string, cells: m.chars[i].cells as number[], cols: m.cols as number };
    });
    await root.locator(`.char-item[data-key="${target.key}"]`).click();
    const canvas = root.locator('.char-canvas');
    const box = (await canvas.boundingBox())!;
    expect(await root.locator('.char-editor [aria-label="Paints"] button[aria-pressed="true"]').textContent()).toBe('%11');
    // Two multicolor pixels of the first row: 40 CSS pixels each. A pixel already %11 paints %00.
    await root.mouse.move(box.x + 20, box.y + 10);
    await root.mouse.down();
    await root.mouse.move(box.x + 60, box.y + 10, { steps: 4 });
    await root.mouse.up();
    const edit = await painted(2);
    expect(edit.label).toBe('Edit character');
    expect((await state()).last).toBe('Edit character');
    const pixels = sent[1].pixels ?? [];
    expect(pixels.length).toBeGreaterThan(0);
    const w = 160;
    for (const [p] of pixels) {
      const cell = Math.floor(Math.floor(p / w) / 8) * target.cols + Math.floor((p % w) / 4);
      expect(target.cells).toContain(cell);
    }

    // A pixel painted into one cell of a shared character makes a near-duplicate; merging it back
    // ("Merge this into it") is one paint "Merge characters".
    const made = await root.evaluate(async () => {
      const t = (window as any).__testPage;
      const store = t.documentStore;
      const pic = store.getState().pic;
      const m = t.chars.pictureCharset(pic).model;
      const c = m.chars.findIndex((ch: any) => !ch.fixed && ch.cells.length > 2);
      const cell = m.chars[c].cells[0];
      const p = Math.floor(cell / m.cols) * 8 * pic.w + (cell % m.cols) * 4;
      const shared = m.model.shared as number[];
      const now = pic.shown[p];
      await store.paint(new Map([[p, shared.find((v: number) => v >= 0 && v !== now)]]), 'Scatter', [pic.w, pic.h], pic.refined === true);
      return { key: m.chars[c].key as string, cell };
    });
    await expect.poll(() => sent.length).toBe(3);
    await settled(root);
    const odd = await root.evaluate((cell) => {
      const t = (window as any).__testPage;
      const m = t.chars.pictureCharset(t.documentStore.getState().pic).model;
      return m.chars[m.byCell[cell]].key as string;
    }, made.cell);
    expect(odd).not.toBe(made.key);
    await root.locator(`.char-item[data-key="${odd}"]`).click();
    await root.locator('.char-near-row').first().waitFor();
    await root.locator('.char-near-row button', { hasText: /^Merge this into it/ }).first().click();
    expect((await painted(4)).label).toBe('Merge characters');
    await expect.poll(async () => (await state()).toast).toMatch(/^1 character merged into (glyph \d+|the blank character|its near-duplicate): \d+ cells? repainted \(\d+ pixels?\)\. \d+ \/ \d+ characters/);
    expect(problems).toEqual([]);
    await root.close();
  }, 240_000);
});
