// The test page (tests/page/), built by Vite into a folder of its own and served to Chromium
// under the development server's origin by request interception, so its calls reach the real
// /call on the same origin while the executable never stores it.

import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import type { Page } from 'playwright-core';
import { buildTestPage, testPageBase } from '../../scripts/build_test_page.mjs';

export { buildTestPage, testPageBase };

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
};

// Answers {origin}/testpage/... from the built folder.
export async function serveTestPage(page: Page, origin: string, dir: string): Promise<void> {
  await page.route(`${origin}${testPageBase}**`, async (route) => {
    const path = new URL(route.request().url()).pathname.slice(testPageBase.length) || 'index.html';
    const file = normalize(join(dir, path));
    if (!file.startsWith(dir)) return route.fulfill({ status: 404 });
    try {
      const body = await readFile(file);
      await route.fulfill({ status: 200, body, contentType: types[extname(file)] ?? 'application/octet-stream' });
    } catch {
      await route.fulfill({ status: 404 });
    }
  });
}

export function testPageUrl(origin: string, port: number, query = ''): string {
  return `${origin}${testPageBase}index.html?api=${port}${query}`;
}
