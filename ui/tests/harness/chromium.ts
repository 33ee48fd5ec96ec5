// Debian's Chromium driven by playwright-core: headless, a fresh profile, and nothing that
// reaches out on its own (background networking, component updates, first-run tasks; every host
// name but the loopback's resolves to nothing). The browser ends with the test process that
// started it, as the development server does.

import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type BrowserContext } from 'playwright-core';

// Debian's /usr/bin/chromium, started through setpriv, so that it dies with the test process that started it.
const chromiumWithParent = fileURLToPath(new URL('./chromium_with_parent.sh', import.meta.url));

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

export async function launchChromium(): Promise<Browser> {
  const profile = await mkdtemp(join(tmpdir(), 'vardello-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumWithParent,
    headless: true,
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--no-default-browser-check',
      '--disable-sync',
      '--disable-domain-reliability',
      '--disable-client-side-phishing-detection',
      '--metrics-recording-only',
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}
