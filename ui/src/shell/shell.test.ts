import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { globalName, inShell, type ShellMessage } from './bridge';

// A stand-in for the shell: the page global as the shell's user script defines it, and /shell.
interface Sent {
  op: string;
  args: Record<string, unknown>;
}
let sent: Sent[];
let deliver: (m: ShellMessage) => void;
let answers: Record<string, unknown>;

beforeEach(() => {
  sent = [];
  answers = {};
  const waiting: ShellMessage[] = [];
  let sink: ((m: ShellMessage) => void) | null = null;
  deliver = (m) => (sink ? sink(m) : waiting.push(m));
  (globalThis as Record<string, unknown>)[globalName] = {
    label: 'main',
    attach(next: (m: ShellMessage) => void) {
      sink = next;
      for (const m of waiting.splice(0)) next(m);
    },
  };
  vi.stubGlobal('fetch', async (url: string, init: { headers: Record<string, string>; body: string }) => {
    expect(url).toBe('/shell');
    const op = init.headers['x-op'];
    const args = JSON.parse(init.body) as Record<string, unknown>;
    sent.push({ op, args });
    const answer = op in answers ? answers[op] : { ok: null };
    return { json: async () => answer };
  });
  vi.resetModules();
});

afterEach(() => {
  delete (globalThis as Record<string, unknown>)[globalName];
  vi.unstubAllGlobals();
});

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('the page interface inside the shell', () => {
  it('knows the shell by its global', async () => {
    expect(inShell()).toBe(true);
    delete (globalThis as Record<string, unknown>)[globalName];
    expect(inShell()).toBe(false);
    const { emit } = await import('./events');
    await expect(emit('x')).rejects.toThrow(/runs in a browser/);
  });

  it('listens, hears events in order and stops listening', async () => {
    const { listen, emitTo } = await import('./events');
    const heard: unknown[] = [];
    const stop = await listen('tick', (e) => heard.push([e.payload, e.source]));
    deliver({ kind: 'event', event: 'tick', payload: 1, source: 'preview' });
    deliver({ kind: 'event', event: 'other', payload: 9, source: 'preview' });
    deliver({ kind: 'event', event: 'tick', payload: 2, source: 'main' });
    await stop();
    deliver({ kind: 'event', event: 'tick', payload: 3, source: 'main' });
    await emitTo('preview', 'tock', { n: 'é' });
    expect(heard).toEqual([[1, 'preview'], [2, 'main']]);
    expect(sent).toEqual([
      { op: 'listen', args: { event: 'tick' } },
      { op: 'unlisten', args: { event: 'tick' } },
      { op: 'emit', args: { event: 'tock', payload: { n: 'é' }, target: 'preview' } },
    ]);
  });

  it('acknowledges a close request at once and destroys the window unless the handler prevents it', async () => {
    const { currentWindow } = await import('./windows');
    const window = currentWindow()!;
    let keep = true;
    await window.onCloseRequested((request) => {
      if (keep) request.preventDefault();
    });
    sent = [];
    deliver({ kind: 'event', event: 'close-requested', payload: null, source: 'main' });
    await flush();
    expect(sent.map((s) => s.op)).toEqual(['close_ack']);
    keep = false;
    deliver({ kind: 'event', event: 'close-requested', payload: null, source: 'main' });
    await flush();
    expect(sent.map((s) => s.op)).toEqual(['close_ack', 'close_ack', 'window_destroy']);
    expect(sent[2].args).toEqual({ label: 'main' });
  });

  it('passes drops on and turns a refusal into an error with the shell text', async () => {
    const { onDragDrop } = await import('./drops');
    const { openUrl } = await import('./opener');
    const got: unknown[] = [];
    const stop = onDragDrop((e) => got.push(e.type));
    deliver({ kind: 'drop', event: { type: 'enter', paths: ['/a b.png'], position: { x: 1, y: 2 } } });
    deliver({ kind: 'drop', event: { type: 'leave' } });
    stop();
    deliver({ kind: 'drop', event: { type: 'leave' } });
    expect(got).toEqual(['enter', 'leave']);
    answers.open_url = { error: 'Only the pages of https://vardello.org/ can be opened.' };
    await expect(openUrl('file:///etc/passwd')).rejects.toThrow('Only the pages of https://vardello.org/');
  });
});
