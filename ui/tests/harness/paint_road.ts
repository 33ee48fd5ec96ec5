// The painting tools' browser tests on the real back end: the paint calls the page sends (command,
// arguments, the body's paint records), the page settled, and where a picture point lies on it.

import { execFile } from 'node:child_process';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { paintRecords } from './calls';
import { convert } from './engine_picture';
import { openPictureFile } from './open_picture';
import { openTestPage, type Session } from './session';

export interface SentPaint {
  command: string;
  args: Record<string, unknown>;
  records: [number, number][];
}

// Every call of these commands the page sends, in order, into `sent`.
export function logPaints(page: Page, commands: readonly string[], sent: SentPaint[]): void {
  page.on('request', (request) => {
    if (request.method() !== 'POST' || new URL(request.url()).pathname !== '/call') return;
    const command = request.headers()['x-cmd'] ?? '';
    if (!commands.includes(command)) return;
    const args: Record<string, unknown> = JSON.parse(decodeURIComponent(request.headers()['x-args'] ?? '{}'));
    sent.push({ command, args, records: command === 'paint' ? paintRecords(request.postDataBuffer(), args) : [] });
  });
}

// Waits for the back end and the view to be done: nothing in flight or queued, two frames drawn.
// The chain counts a step's own request (paint, undo), which the busy flag doesn't show.
export async function settled(page: Page): Promise<void> {
  await page.waitForFunction(() => {
    const t = (window as any).__testPage;
    return !t.documentStore.getState().busy && t.documentStore.queuedSettings.length === 0 && t.requestChain.pending === 0;
  });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// A picture point (fractional: a pixel's centre is at +0.5) on the page.
export async function pagePoint(page: Page, x: number, y: number): Promise<[number, number]> {
  return page.evaluate(
    ([x, y]) => {
      const g = (window as any).__testPage.view.current.geometry.g;
      const r = document.querySelector('.picture-canvas')!.getBoundingClientRect();
      return [r.left + g.ox + x * g.sw, r.top + g.oy + y * g.sh] as [number, number];
    },
    [x, y] as const,
  );
}

// A picture made by ImageMagick (its arguments before the output file) in a new temporary folder.
export async function roadPicture(prefix: string, name: string, make: string[]): Promise<{ work: string; file: string }> {
  const work = await mkdtemp(join(tmpdir(), `vardello-${prefix}-`));
  const file = join(work, name);
  await promisify(execFile)('convert', [...make, file]);
  return { work, file };
}

export interface RoadOptions {
  format: string; // converted to this format, fast
  width: number; // the viewport's width (1000 high)
  storage?: Record<string, string>; // local storage set before the page starts
  clipboard?: boolean; // the clipboard granted
  watch?: (page: Page) => void; // listeners put on the page before the picture opens
}

// The application root on the real back end with the picture opened, converted and shown at
// zoom 2 from the top-left corner.
export async function openRoad(session: Session, file: string, o: RoadOptions): Promise<{ page: Page; problems: string[] }> {
  const storage = { 'vardello.autoRefine': '0', ...o.storage };
  const { page, problems } = await openTestPage(session, {
    query: '&root=1',
    before: async (p) => {
      await p.setViewportSize({ width: o.width, height: 1000 });
      if (o.clipboard) await p.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.server.origin });
      await p.addInitScript((items) => {
        for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      }, storage);
    },
  });
  o.watch?.(page);
  await openPictureFile(page, file, 60_000);
  await convert(page, o.format, null, 'fast');
  await page.evaluate(() => (window as any).__testPage.documentStore.set({ fit: false, zoom: 2, pan: [0, 0] }));
  await settled(page);
  return { page, problems };
}
