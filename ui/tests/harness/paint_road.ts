// The painting tools' browser tests on the real back end: the paint calls the page sends (command,
// arguments, the body's paint records), the page settled, and where a picture point lies on it.

import type { Page } from 'playwright-core';

export interface SentPaint {
  command: string;
  args: Record<string, unknown>;
  records: [number, number][];
}

// The 5-byte paint records (index, colour) of a request body.
export function paintRecords(body: Buffer | null): [number, number][] {
  const out: [number, number][] = [];
  if (!body) return out;
  for (let at = 0; at + 5 <= body.length; at += 5) out.push([body.readUInt32LE(at), body[at + 4]]);
  return out;
}

// Every call of these commands the page sends, in order, into `sent`.
export function logPaints(page: Page, commands: readonly string[], sent: SentPaint[]): void {
  page.on('request', (request) => {
    if (request.method() !== 'POST' || new URL(request.url()).pathname !== '/call') return;
    const command = request.headers()['x-cmd'] ?? '';
    if (!commands.includes(command)) return;
    const args: Record<string, unknown> = JSON.parse(decodeURIComponent(request.headers()['x-args'] ?? '{}'));
    sent.push({ command, args, records: command === 'paint' ? paintRecords(request.postDataBuffer()) : [] });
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
