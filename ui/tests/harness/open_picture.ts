// A picture file opened in the application root on the real back end, as a drop would open it:
// once the first render has come, its bytes go through the document store's "open_file_bytes".

import { readFile } from 'node:fs/promises';
import { basename } from 'node:path';
import type { Page } from 'playwright-core';

export async function openPictureFile(page: Page, path: string, timeout: number): Promise<void> {
  const bytes = await readFile(path);
  await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null, null, { timeout });
  await page.evaluate(
    async ([name, b64]) => {
      const store = (window as any).__testPage.documentStore;
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      if (!(await store.apply('open_file_bytes', { name, keep: false }, data))) throw new Error(store.getState().message?.text ?? 'not opened');
    },
    [basename(path), bytes.toString('base64')] as const,
  );
}
