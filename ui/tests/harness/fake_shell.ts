// A stand-in for the shell around the page, so the page's shell-mode branches run in Chromium:
// the page global defined before any script (addInitScript), the shell's operations (POST /shell)
// answered here and recorded, dialogs answered from queues, and drops and close requests fired on
// demand. The channel itself is the page's own-origin POST /call, which goes on to the
// development server.

import type { Page } from 'playwright-core';

export interface ShellOp {
  op: string;
  args: Record<string, unknown>;
}

export interface FakeShell {
  ops: ShellOp[];
  opsNamed(op: string): Record<string, unknown>[];
  // Answers for the next open and save dialogs (null: cancelled); unanswered ones cancel.
  answerOpen(paths: string[] | null): void;
  answerSave(path: string | null): void;
  // Forgets the recorded operations and the unused dialog answers.
  reset(): void;
  fireDrop(paths: string[]): Promise<void>;
  fireCloseRequest(): Promise<void>;
  fireEvent(event: string, payload: unknown, source?: string): Promise<void>;
}

function pageGlobal() {
  const waiting: unknown[] = [];
  let sink: ((m: unknown) => void) | null = null;
  Object.defineProperty(window, '__vardelloShell', {
    value: Object.freeze({
      label: 'main',
      attach(next: (m: unknown) => void) {
        sink = next;
        for (const m of waiting.splice(0)) next(m);
      },
    }),
  });
  Object.defineProperty(window, '__fakeShellDeliver', {
    value: (m: unknown) => (sink ? sink(m) : waiting.push(m)),
  });
}

export async function installFakeShell(page: Page, origin: string): Promise<FakeShell> {
  const ops: ShellOp[] = [];
  const opens: (string[] | null)[] = [];
  const saves: (string | null)[] = [];
  await page.addInitScript(pageGlobal);
  await page.route(`${origin}/shell`, async (route) => {
    const request = route.request();
    const op = request.headers()['x-op'] ?? '';
    const args = JSON.parse(request.postData() || '{}') as Record<string, unknown>;
    ops.push({ op, args });
    let ok: unknown = null;
    if (op === 'dialog_open') ok = opens.shift() ?? null;
    else if (op === 'dialog_save') ok = saves.shift() ?? null;
    else if (op === 'window_exists') ok = args.label === 'main';
    await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok }) });
  });
  const deliver = (message: unknown) =>
    page.evaluate((m) => (window as unknown as { __fakeShellDeliver(m: unknown): void }).__fakeShellDeliver(m), message);
  return {
    ops,
    opsNamed: (op) => ops.filter((o) => o.op === op).map((o) => o.args),
    answerOpen: (paths) => void opens.push(paths),
    answerSave: (path) => void saves.push(path),
    reset: () => {
      ops.length = 0;
      opens.length = 0;
      saves.length = 0;
    },
    fireDrop: (paths) =>
      deliver({ kind: 'drop', event: { type: 'drop', paths, position: { x: 100, y: 100 } } }),
    fireCloseRequest: () => deliver({ kind: 'event', event: 'close-requested', payload: null, source: 'main' }),
    fireEvent: (event, payload, source = 'main') => deliver({ kind: 'event', event, payload, source }),
  };
}
