// The stored page in Chromium through vardello-devserver: it loads under its policy, reaches the
// back end on /call, and another site's page can't.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, type Browser } from '../harness/chromium';
import { startDevServer, type DevServer } from '../harness/devserver';

let server: DevServer;
let browser: Browser;

beforeAll(async () => {
  server = await startDevServer();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  expect(await server?.stop()).toBe(0);
});

describe('the page in Chromium', () => {
  it('loads, calls init and shows its answer', async () => {
    const page = await browser.context.newPage();
    const problems: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error') problems.push(m.text());
    });
    page.on('pageerror', (e) => problems.push(String(e)));
    const response = await page.goto(server.url);
    expect(response?.headers()['content-security-policy']).toContain("script-src 'self'");
    const status = page.locator('#backend-status');
    await expect.poll(() => status.getAttribute('data-phase')).not.toBe('starting');
    // The version init answers.
    expect(await status.getAttribute('data-phase')).toBe('ready');
    expect(await status.textContent()).toMatch(/^Version \d+\.\d+\.\d+$/);
    // The window's title names the (blank) document.
    expect(await page.title()).toBe('Untitled — Vardello');
    expect(problems).toEqual([]);
    await page.close();
  });

  it('mounts the preview application for preview=1', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${server.origin}/index.html?preview=1&api=${server.port}`);
    // It loads the back end's picture by itself: the blank document's.
    await expect.poll(() => page.locator('.preview-page .preview-canvas').count()).toBe(1);
    await page.close();
  });

  it('refuses a call from another origin', async () => {
    // A page on localhost:{port} is another origin than 127.0.0.1:{port}, as another site is.
    const page = await browser.context.newPage();
    await page.goto(`http://localhost:${server.port}/index.html?api=${server.port}`);
    const outcome = await page.evaluate(async (url) => {
      try {
        const r = await fetch(url, { method: 'POST', headers: { 'x-cmd': 'init', 'x-args': '%7B%7D' } });
        return `status ${r.status}`;
      } catch (e) {
        return `failed: ${String(e)}`;
      }
    }, `${server.origin}/call`);
    expect(outcome).toMatch(/^failed: TypeError/);
    await page.close();
  });
});
