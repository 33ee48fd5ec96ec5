// What the page sends on /call, from Playwright's request events (command, decoded arguments,
// body length), and answers scripted for chosen commands where the test wants them; every other
// call goes on to the development server.

import type { Page, Request } from 'playwright-core';

export interface LoggedCall {
  command: string;
  args: unknown;
  bodyLength: number;
  // A paint's pixels (index, colour) in the order sent.
  pixels?: [number, number][];
}

// The pixels (index, colour) of a paint request's body in the order sent: 5-byte records, or with
// the argument "spans" spans of consecutive pixels (first index, count, a colour byte each).
export function paintRecords(body: Buffer | null, args: unknown = {}): [number, number][] {
  const out: [number, number][] = [];
  if (!body) return out;
  if (typeof args !== 'object' || args === null || !('spans' in args) || args.spans !== true) {
    for (let at = 0; at + 5 <= body.length; at += 5) out.push([body.readUInt32LE(at), body[at + 4]]);
    return out;
  }
  for (let at = 0; at + 6 <= body.length; ) {
    const first = body.readUInt32LE(at);
    const count = body.readUInt16LE(at + 4);
    for (let k = 0; k < count; k++) out.push([first + k, body[at + 6 + k]]);
    at += 6 + count;
  }
  return out;
}

// A request as a call to the back end; null for any other request.
export function callOf(request: Request): LoggedCall | null {
  if (request.method() !== 'POST' || new URL(request.url()).pathname !== '/call') return null;
  const headers = request.headers();
  let args: unknown = null;
  try {
    args = JSON.parse(decodeURIComponent(headers['x-args'] ?? ''));
  } catch {
    args = null;
  }
  const command = headers['x-cmd'] ?? '';
  const body = request.postDataBuffer();
  const call: LoggedCall = { command, args, bodyLength: body?.length ?? 0 };
  if (command === 'paint') call.pixels = paintRecords(body, args);
  return call;
}

// What the application root sends on its own clock, whatever a test does: the autosave, every
// 30 s while the document has unsaved changes. It can come between any two steps of a test, so a
// test that checks everything an action sent looks past these.
export const timerCommands: readonly string[] = ['autosave'];

export function apartFromTimers(log: readonly LoggedCall[]): LoggedCall[] {
  return log.filter((c) => !timerCommands.includes(c.command));
}

export function logCalls(page: Page): LoggedCall[] {
  const log: LoggedCall[] = [];
  page.on('request', (request) => {
    const call = callOf(request);
    if (call) log.push(call);
  });
  return log;
}

export function frame(json: unknown, bytes: Uint8Array = new Uint8Array(0)): Buffer {
  const text = Buffer.from(JSON.stringify(json), 'utf8');
  const head = Buffer.alloc(4);
  head.writeUInt32LE(text.length, 0);
  return Buffer.concat([head, text, Buffer.from(bytes)]);
}

// The parts of a reply frame.
export function unframe(body: Buffer): { json: unknown; bytes: Buffer } {
  const n = body.readUInt32LE(0);
  return { json: JSON.parse(body.subarray(4, 4 + n).toString('utf8')), bytes: body.subarray(4 + n) };
}

export type Scripted = (args: Record<string, unknown>) => { json: unknown; bytes?: Uint8Array } | { error: string };

export async function scriptCalls(page: Page, origin: string): Promise<Map<string, Scripted>> {
  const scripted = new Map<string, Scripted>();
  await page.route(`${origin}/call`, async (route) => {
    const headers = route.request().headers();
    const answer = scripted.get(headers['x-cmd'] ?? '');
    if (!answer) return route.continue();
    const args = JSON.parse(decodeURIComponent(headers['x-args'] ?? '%7B%7D')) as Record<string, unknown>;
    const r = answer(args);
    const body = 'error' in r ? frame({ error: r.error }) : frame(r.json, r.bytes);
    await route.fulfill({ status: 200, contentType: 'application/octet-stream', body });
  });
  return scripted;
}
