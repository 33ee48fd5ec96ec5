// The charset logo against the real engine, in the application root in Chromium: "LOGO" drawn on a
// transparent canvas, converted as an ECM logo of 320 × 64. The page's model counts the report's
// glyphs and lone cells; every change `ecm_snap` {all} answers lies in those lone cells; "Snap
// all" sends one `paint` with exactly those changes, toasts the reply's counts, and the next
// model has no lone cell; the Characters panel shows the model's count and near-duplicate lines.
// Two quick clicks of the Snap tool send one `ecm_snap`. A Pencil stroke after a Paint palette
// pick, with either button, shows what the back end paints.

import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { apartFromTimers, type LoggedCall } from '../harness/calls';
import { waitForNewPicture } from '../harness/engine_picture';
import { pagePoint, settled } from '../harness/paint_road';
import { drawLogo } from '../harness/fixtures';
import { openTestPage, startSession, type Session } from '../harness/session';

const session: Session = await startSession();

let work = '';
let page: Page;
let calls: LoggedCall[];

function labelOf(c: LoggedCall): unknown {
  return typeof c.args === 'object' && c.args !== null && 'label' in c.args ? c.args.label : undefined;
}

function waitForRender(): Promise<void> {
  return waitForNewPicture(page);
}

beforeAll(async () => {
  work = await mkdtemp(join(tmpdir(), 'vardello-logo-'));
  const file = join(work, 'logo.png');
  // As bench/ecm_logo.sh draws it.
  await drawLogo(file);
  ({ page, calls } = await openTestPage(session, {
    query: '&root=1',
    before: async (p) => {
      await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
    },
  }));
  await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null, null, { timeout: 60_000 });
  const bytes = await readFile(file);
  await page.evaluate(async (b64) => {
    const store = (window as any).__testPage.documentStore;
    const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    if (!(await store.apply('open_file_bytes', { name: 'logo.png', keep: false }, data))) throw new Error('not opened');
    const settings = structuredClone(store.getState().doc.settings);
    Object.assign(settings, { format: 'ecm', w: 320, h: 64 });
    (window as any).__before = store.getState().pic;
    if (!(await store.apply('set_settings', { settings, label: 'Format', merge: false, settle: false }))) throw new Error('not converted');
  }, bytes.toString('base64'));
  await waitForRender();
}, 240_000);

afterAll(async () => {
  await page?.close();
  if (work) await rm(work, { recursive: true, force: true });
  expect(await session.close()).toBe(0);
});

describe('the ECM logo', () => {
  it('counts as the engine does, and the panel says so', async () => {
    const seen = await page.evaluate(() => {
      const t = (window as any).__testPage;
      const pic = t.documentStore.getState().pic;
      const cs = t.chars.pictureCharset(pic);
      const m = cs.model;
      const near = t.chars.neighbours(m).filter((l: unknown[]) => l.length > 0).length;
      return {
        chars: m.chars.length,
        glyphs: cs.report.glyphs,
        reserved: cs.report.reserved,
        limit: cs.report.limit,
        max: cs.report.max,
        lone: cs.report.lone,
        modelLone: t.chars.loneCells(m).map((c: number) => [c % m.cols, Math.floor(c / m.cols)]),
        near,
        saving: t.chars.savings(m),
      };
    });
    console.log(`logo: ${seen.chars} characters, ${seen.lone.length} lone, ${seen.near} with near-duplicates saving ${seen.saving}`);
    expect(seen.reserved + seen.chars).toBe(seen.glyphs);
    expect(seen.modelLone).toEqual(seen.lone);
    const total = seen.reserved + seen.chars;
    await expect.poll(() => page.locator('.char-line').textContent()).toContain(`${total} `);
    const line = await page.locator('.char-line').textContent();
    expect(seen.limit).toBe(seen.max);
    expect(line).toBe(`${total} of ${seen.max} characters`);
    const nearLine = await page.locator('.char-near').textContent();
    expect(nearLine).toBe(
      seen.near > 0
        ? `${seen.near} characters have near-duplicates (1–2 pixels apart, marked ≈): merging them could save up to ${seen.saving}${total > seen.limit && total - seen.saving <= seen.limit ? ', enough to fit' : ''}.`
        : 'No two characters are within 2 pixels of each other.',
    );
  }, 120_000);

  it('snaps a clicked lone cell with the Snap tool, says why a shared one stays, and picks with Alt', async () => {
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ fit: false, zoom: 2, pan: [0, 0] }));
    await page.keyboard.press('n');
    await settled(page);
    const factsNow = () => page.evaluate(() => {
      const t = (window as any).__testPage;
      const pic = t.documentStore.getState().pic;
      const m = t.chars.pictureCharset(pic).model;
      const shared = m.byCell.findIndex((i: number) => !m.chars[i].fixed && m.chars[i].cells.length > 1);
      return {
        report: pic.report,
        shared: [shared % m.cols, Math.floor(shared / m.cols)],
        others: m.chars[m.byCell[shared]].cells.length - 1,
        sharedKey: m.chars[m.byCell[shared]].key,
      };
    });
    let facts = await factsNow();
    const r = facts.report;
    expect(await page.textContent('.optionsbar .snap-glyphs')).toBe(`Glyphs ${r.glyphs} / ${r.max}`);
    expect(await page.getAttribute('.optionsbar .snap-glyphs', 'title')).toBe('The glyphs the picture needs (the blank and full ones included) and what the ECM charset holds');
    const lone = r.lone.length;
    expect(await page.locator('.optionsbar .opt-group', { hasText: ' with a character of ' }).textContent()).toBe(
      `${lone} cell${lone === 1 ? '' : 's'} with a character of ${lone === 1 ? 'its' : 'their'} own`,
    );

    // A lone cell: one ecm_snap with its pixel, one paint "Snap cell" in that cell only.
    const [col, row] = r.lone[0];
    let before = calls.length;
    await page.evaluate(() => ((window as any).__before = (window as any).__testPage.documentStore.getState().pic));
    await page.mouse.click(...(await pagePoint(page, col * 8 + 3.5, row * 8 + 4.5)));
    await waitForRender();
    const asked = calls.slice(before).filter((c) => c.command === 'ecm_snap');
    expect(asked.map((c) => c.args)).toEqual([{ x: col * 8 + 3, y: row * 8 + 4 }]);
    const paints = calls.slice(before).filter((c) => c.command === 'paint');
    expect(paints.map(labelOf)).toEqual(['Snap cell']);
    for (const [p] of paints[0].pixels ?? []) expect([Math.floor((p % 320) / 8), Math.floor(Math.floor(p / 320) / 8)]).toEqual([col, row]);
    expect(await page.evaluate(() => (window as any).__testPage.chars.currentToast()?.text)).toMatch(
      new RegExp(`^Cell ${col}, ${row}: \\d+ pixels? changed, now (like \\d+ other cells?|blank|full)\\.$`),
    );

    // A shared cell: the sentence, and nothing painted.
    facts = await factsNow();
    before = calls.length;
    await page.mouse.click(...(await pagePoint(page, facts.shared[0] * 8 + 0.5, facts.shared[1] * 8 + 0.5)));
    await expect
      .poll(() => page.evaluate(() => (window as any).__testPage.chars.currentToast()?.text))
      .toBe(`Cell ${facts.shared[0]}, ${facts.shared[1]} already shares its pattern with ${facts.others} other cell${facts.others === 1 ? '' : 's'}.`);
    await settled(page);
    // An autosave where the timer's can come, as the page sends it.
    await page.evaluate(() => (window as any).__testPage.callBackend('autosave'));
    expect(apartFromTimers(calls.slice(before)).map((c) => c.command)).toEqual(['ecm_snap']);

    // Alt+click chooses the cell's character in the Characters panel.
    await page.keyboard.down('Alt');
    await page.mouse.click(...(await pagePoint(page, facts.shared[0] * 8 + 0.5, facts.shared[1] * 8 + 0.5)));
    await page.keyboard.up('Alt');
    await page.locator(`.char-item.sel[data-key="${facts.sharedKey}"]`).waitFor();
  }, 120_000);

  it('sends one ecm_snap for two quick clicks', async () => {
    const before = calls.length;
    await page.evaluate(async () => {
      const t = (window as any).__testPage;
      const pic = t.documentStore.getState().pic;
      const [col, row] = [0, 0];
      (window as any).__before = pic;
      await Promise.all([t.chars.snapLogoCell(pic, col * 8, row * 8), t.chars.snapLogoCell(pic, col * 8, row * 8)]);
    });
    expect(calls.slice(before).filter((c) => c.command === 'ecm_snap').length).toBe(1);
  }, 120_000);

  it('snaps all lone cells as the engine answers, in one paint', async () => {
    const answer = await page.evaluate(async () => {
      const t = (window as any).__testPage;
      const store = t.documentStore;
      const pic = store.getState().pic;
      const cs = t.chars.pictureCharset(pic);
      const m = cs.model;
      const lone = new Set(t.chars.loneCells(m));
      const r = await fetch(`${location.origin}/call`, { method: 'POST', headers: { 'x-cmd': 'ecm_snap', 'x-args': encodeURIComponent('{"all":true}') } });
      const body = new Uint8Array(await r.arrayBuffer());
      const n = new DataView(body.buffer).getUint32(0, true);
      const reply = JSON.parse(new TextDecoder().decode(body.subarray(4, 4 + n)));
      const outside = reply.changes.filter(([p]: [number, number]) => {
        const cell = Math.floor(Math.floor(p / pic.w) / 8) * m.cols + Math.floor((p % pic.w) / 8);
        return !lone.has(cell);
      });
      return { changes: reply.changes.length, cells: reply.cells, pixels: reply.pixels, outside: outside.length, lone: lone.size };
    });
    console.log(`ecm_snap all: ${answer.cells} cells, ${answer.pixels} pixels of ${answer.lone} lone cells`);
    expect(answer.outside).toBe(0);
    expect(answer.cells).toBeLessThanOrEqual(answer.lone);
    const before = calls.length;
    const toast = await page.evaluate(async () => {
      const t = (window as any).__testPage;
      const pic = t.documentStore.getState().pic;
      (window as any).__before = pic;
      await t.chars.snapLogoAll(pic);
      return t.chars.currentToast()?.text ?? '';
    });
    await waitForRender();
    const sent = calls.slice(before).filter((c) => c.command === 'paint');
    expect(sent.map(labelOf)).toEqual(['Snap all lone cells']);
    expect(sent[0].pixels).toHaveLength(answer.changes);
    expect(toast).toBe(
      `${answer.cells} cell${answer.cells === 1 ? '' : 's'} snapped to patterns other cells have: ${answer.pixels} pixel${answer.pixels === 1 ? '' : 's'} changed.`,
    );
    const left = await page.evaluate(() => {
      const t = (window as any).__testPage;
      return t.chars.loneCells(t.chars.pictureCharset(t.documentStore.getState().pic).model).length;
    });
    expect(left).toBe(0);
  }, 240_000);

  it('paints with a picked colour what the back end paints, with either button', async () => {
    await page.keyboard.press('b');
    await page.evaluate(() => {
      const t = (window as any).__testPage;
      t.toolStore.setOptions({ cellMode: 'allow', brush: 1 });
      // The picture as the page shows it when each stroke is sent.
      const store = t.documentStore;
      const paint = store.paint;
      (window as any).__sentShown = [];
      store.paint = (...args: unknown[]) => {
        (window as any).__sentShown.push(Array.from(store.getState().pic.shown));
        return paint(...args);
      };
    });
    const swatch = (c: number) => page.locator(`.paint-palette .swatch[data-color="${c}"]`);
    const strokes: [string, () => Promise<void>, 'left' | 'right', number][] = [
      ['left', () => swatch(10).click(), 'left', 30],
      ['right', async () => {
        await swatch(0).click();
        await swatch(10).click({ button: 'right' });
      }, 'right', 40],
    ];
    for (const [name, pick, button, y] of strokes) {
      await pick();
      const colours = await page.evaluate(() => {
        const s = (window as any).__testPage.documentStore.getState();
        return [s.primary, s.secondary];
      });
      const from = await pagePoint(page, 20.5, y + 0.5);
      const to = await pagePoint(page, 300.5, y + 0.5);
      await page.evaluate(() => ((window as any).__before = (window as any).__testPage.documentStore.getState().pic));
      await page.mouse.move(...from);
      await page.mouse.down({ button });
      await page.mouse.move(...to, { steps: 20 });
      await page.mouse.up({ button });
      await waitForRender();
      await settled(page);
      const r = await page.evaluate((y) => {
        const sent: number[][] = (window as any).__sentShown;
        const pic = (window as any).__testPage.documentStore.getState().pic;
        const local = sent[sent.length - 1];
        let differing = 0;
        for (let i = 0; i < local.length; i++) if (local[i] !== pic.shown[i]) differing++;
        const row = Array.from(pic.shown.subarray(y * pic.w + 20, y * pic.w + 301));
        return { differing, row };
      }, y);
      expect(r.differing, name).toBe(0);
      expect(r.row, name).toEqual(new Array(281).fill(1));
      expect(colours, name).toEqual(button === 'left' ? [1, colours[1]] : [0, 1]);
    }
  }, 120_000);

  it('merges a near-duplicate with charset_merge and redraws a character with charset_set from the panel', async () => {
    // The fixed characters: their tooltips, the editor's head and hint.
    const fixed = await page.evaluate(() => {
      const t = (window as any).__testPage;
      const m = t.chars.pictureCharset(t.documentStore.getState().pic).model;
      return m.chars.slice(0, 2).map((c: any) => ({ key: c.key as string, fixed: c.fixed as string, cells: c.cells.length as number }));
    });
    expect(fixed.map((f: { fixed: string }) => f.fixed)).toEqual(['blank', 'full']);
    for (const [i, f] of fixed.entries()) {
      const item = page.locator(`.char-item[data-key="${f.key}"]`);
      expect(await item.getAttribute('title')).toMatch(new RegExp(`^Glyph ${i} \\(${f.fixed}: always in the charset\\) · ${f.cells} cells?`));
      await item.click();
      expect(await page.textContent('.char-editor-head')).toBe(`Glyph ${i} ${f.fixed}, always in the charset · ${f.cells} cell${f.cells === 1 ? '' : 's'} Show`);
      expect(await page.textContent('.char-editor .hint')).toBe("Blank and full are always in the charset: it isn't edited here.");
      await item.click();
    }

    // One pixel of a cell of a shared character turned over: a new character one pixel off it.
    const made = await page.evaluate(async () => {
      const t = (window as any).__testPage;
      const store = t.documentStore;
      const pic = store.getState().pic;
      const m = t.chars.pictureCharset(pic).model;
      const c = m.chars.findIndex((ch: any) => !ch.fixed && ch.cells.length > 1);
      const cell = m.chars[c].cells[0];
      const p = Math.floor(cell / m.cols) * 8 * pic.w + (cell % m.cols) * 8;
      (window as any).__before = pic;
      await store.paint(new Map([[p, pic.shown[p] === 0 ? 1 : 0]]), 'Scatter', [pic.w, pic.h], pic.refined === true);
      return { key: m.chars[c].key as string, cells: m.chars[c].cells.length as number, bytes: Array.from(m.chars[c].bytes as Uint8Array) };
    });
    await waitForRender();
    const odd = await page.evaluate((key) => {
      const t = (window as any).__testPage;
      const m = t.chars.pictureCharset(t.documentStore.getState().pic).model;
      const near = t.chars.neighbours(m);
      const c = m.chars.findIndex((ch: any) => ch.key === key);
      const i = m.chars.findIndex((ch: any, j: number) => ch.cells.length === 1 && near[c].some((n: any) => n.index === j && n.distance === 1));
      const reserved = t.chars.pictureCharset(t.documentStore.getState().pic).report.reserved;
      return { key: m.chars[i].key, bytes: Array.from(m.chars[i].bytes), madeName: `Glyph ${reserved + c}` };
    }, made.key);

    await page.locator(`.char-item[data-key="${odd.key}"]`).click();
    const row = page.locator('.char-near-row', { has: page.locator('span', { hasText: new RegExp(`^${odd.madeName}$`) }) });
    const merge = row.locator('button', { hasText: /^Merge this into it/ });
    let before = calls.length;
    await page.evaluate(() => ((window as any).__before = (window as any).__testPage.documentStore.getState().pic));
    await merge.click();
    await waitForRender();
    const merged = calls.slice(before).filter((c) => c.command === 'charset_merge');
    expect(merged.map((c) => c.args)).toEqual([{ from: [odd.bytes], into: made.bytes }]);
    await expect.poll(() => page.evaluate(() => (window as any).__testPage.chars.currentToast()?.text)).toMatch(/^1 character merged into glyph \d+: 1 cell repainted \(1 pixel\)\. \d+ \/ \d+ characters\.$/);
    const top = () =>
      page.evaluate(() => {
        const h = (window as any).__testPage.documentStore.getState().doc.history.filter((s: any) => s.done);
        return h[h.length - 1].label;
      });
    expect(await top()).toBe('Merge characters');

    // The shared character redrawn: its first pixel turned over in every cell that uses it.
    await settled(page);
    // The pick followed the merged cell to the character it took; a click would unselect it.
    const item = page.locator(`.char-item[data-key="${made.key}"]`);
    if (!(await item.getAttribute('class'))?.split(' ').includes('sel')) await item.click();
    const box = await page.locator('.char-canvas').boundingBox();
    if (!box) throw new Error('no editor');
    before = calls.length;
    await page.evaluate(() => ((window as any).__before = (window as any).__testPage.documentStore.getState().pic));
    await page.mouse.click(box.x + 10, box.y + 10);
    await waitForRender();
    const set = calls.slice(before).filter((c) => c.command === 'charset_set');
    const redrawn = [made.bytes[0] ^ 0x80, ...made.bytes.slice(1)];
    expect(set.map((c) => c.args)).toEqual([{ pairs: [[made.bytes, redrawn]], label: 'Edit character' }]);
    expect(await top()).toBe('Edit character');
    const now = await page.evaluate((bytes) => {
      const t = (window as any).__testPage;
      const m = t.chars.pictureCharset(t.documentStore.getState().pic).model;
      const key = t.chars.glyphKey(Uint8Array.from(bytes));
      return m.chars.find((c: any) => c.key === key)?.cells.length ?? 0;
    }, redrawn);
    expect(now).toBeGreaterThanOrEqual(made.cells);
  }, 240_000);
});
