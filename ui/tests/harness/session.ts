// One development server and one Chromium for a test file, and pages on them: the stored page,
// or the test page, in browser mode or inside the fake shell.

import { inject } from 'vitest';
import type { Page } from 'playwright-core';
import { logCalls, scriptCalls, type LoggedCall, type Scripted } from './calls';
import { launchChromium, type Browser } from './chromium';
import { startDevServer, type DevServer } from './devserver';
import { installFakeShell, type FakeShell } from './fake_shell';
import { serveTestPage, testPageUrl } from './test_page';

export interface Session {
  server: DevServer;
  browser: Browser;
  close(): Promise<number | null>;
}

export async function startSession(options: { home?: string } = {}): Promise<Session> {
  const server = await startDevServer(options);
  const browser = await launchChromium();
  return {
    server,
    browser,
    async close() {
      await browser.close();
      return server.stop();
    },
  };
}

export interface OpenPage {
  page: Page;
  calls: LoggedCall[];
  scripted: Map<string, Scripted>;
  shell: FakeShell | null;
  problems: string[];
}

export interface PageOptions {
  shell?: boolean;
  query?: string;
  // Answers in place before the page loads (boot runs at once in the application root).
  script?: Record<string, Scripted>;
  // Runs on the new page before it loads (device metrics, init scripts).
  before?: (page: Page) => Promise<void>;
}

export async function openTestPage(session: Session, options: PageOptions = {}): Promise<OpenPage> {
  const { server, browser } = session;
  const page = await browser.context.newPage();
  const problems: string[] = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await options.before?.(page);
  const shell = options.shell ? await installFakeShell(page, server.origin) : null;
  const scripted = await scriptCalls(page, server.origin);
  for (const [command, answer] of Object.entries(options.script ?? {})) scripted.set(command, answer);
  await serveTestPage(page, server.origin, inject('testPageDir'));
  const calls = logCalls(page);
  await page.goto(testPageUrl(server.origin, server.port, options.query ?? ''));
  await page.waitForFunction(() => '__testPage' in window);
  return { page, calls, scripted, shell, problems };
}

// A state snapshot as the document commands answer it, for scripted replies.
export function snapshot(extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    settings: { format: 'koala', quality: 'fast', w: 320, h: 200, frame: { rotate: 0, flip_h: false, flip_v: false, matte: '#000000' } },
    source: null,
    edits: 0,
    dirty: false,
    history: [],
    ...extra,
  };
}
