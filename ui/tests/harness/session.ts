// One development server and one Chromium for a test file, and pages on them: the stored page,
// or the test page, in browser mode or inside the fake shell.

import { inject } from 'vitest';
import type { Page } from 'playwright-core';
import { logCalls, scriptCalls, type LoggedCall, type Scripted } from './calls';
import { launchChromium, type Browser } from './chromium';
import { startDevServer, type DevServer } from './devserver';
import { installFakeShell, type FakeShell } from './fake_shell';
import { serveTestPage, testPageUrl } from './test_page';
import { settingsFixture, snapshotFixture } from '../../src/testing/replies';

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

// A state snapshot as the document commands answer it, for scripted replies: a fresh koala
// document of 320 × 200 with the given members laid over it (objects member by member, so a test
// names only what it sets; a source picture gets no path and no transparency unless given).
export function snapshot(extra: Record<string, unknown> = {}): Record<string, unknown> {
  const base = snapshotFixture({ settings: settingsFixture((s) => (s.w = 320)) });
  const source = extra.source;
  const filled = source && typeof source === 'object' ? { ...extra, source: { path: null, alpha: false, ...source } } : extra;
  return laidOver(base, filled);
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function laidOver(base: Record<string, unknown>, over: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = { ...base };
  for (const [key, value] of Object.entries(over)) {
    const under = out[key];
    out[key] = isPlainObject(under) && isPlainObject(value) ? laidOver(under, value) : value;
  }
  return out;
}
