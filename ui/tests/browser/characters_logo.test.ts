// The charset logo against the real engine, in the application root in Chromium: "LOGO" drawn on a
// transparent canvas, converted as an ECM logo of 320 × 64. The page's model counts the report's
// glyphs and lone cells; every change `ecm_snap` {all} answers lies in those lone cells; "Snap
// all" sends one `paint` with exactly those changes, toasts the reply's counts, and the next
// model has no lone cell; the Characters panel shows the model's count and near-duplicate lines.
// Two quick clicks of the Snap tool send one `ecm_snap`.

import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { LoggedCall } from '../harness/calls';
import { waitForNewPicture } from '../harness/engine_picture';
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
});
