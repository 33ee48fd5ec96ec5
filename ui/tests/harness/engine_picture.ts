// A picture opened on the real back end through the test page's document store, and converted in
// a format with its render waited for.

import { readFile } from 'node:fs/promises';
import type { Page } from 'playwright-core';

// Boots the page's store and opens the file as the document's source.
export async function openEnginePicture(page: Page, file: string, name: string): Promise<void> {
  await page.evaluate(() => (window as any).__testPage.documentStore.boot());
  const bytes = await readFile(file);
  await page.evaluate(
    async ([b64, name]) => {
      const store = (window as any).__testPage.documentStore;
      await new Promise<void>((resolve) => {
        const wait = () => (store.getState().pic ? resolve() : setTimeout(wait, 20));
        wait();
      });
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      if (!(await store.apply('open_file_bytes', { name, keep: false }, data)))
        throw new Error(store.getState().message?.text ?? 'not opened');
    },
    [bytes.toString('base64'), name] as const,
  );
}

// Converts the open picture in the format and waits for its render.
export async function convert(page: Page, format: string, fixed: number | null, quality: string): Promise<void> {
  await page.evaluate(
    async ([f, r, q]) => {
      const store = (window as any).__testPage.documentStore;
      const settings = structuredClone(store.getState().doc.settings);
      Object.assign(settings, { format: f, w: 0, h: 0, quality: q });
      settings.cells.reserve = r;
      (window as any).__before = store.getState().pic;
      if (!(await store.apply('set_settings', { settings, label: 'Format', merge: false, settle: false })))
        throw new Error(store.getState().message?.text ?? 'not converted');
    },
    [format, fixed, quality] as const,
  );
  await page.waitForFunction(
    (f) => {
      const s = (window as any).__testPage.documentStore.getState();
      return !s.busy && s.pic !== (window as any).__before && s.doc.settings.format === f;
    },
    format,
    { timeout: 240_000 },
  );
}

// Waits until the page shows a picture other than `window.__before` and isn't busy.
export async function waitForNewPicture(page: Page): Promise<void> {
  await page.waitForFunction(
    () => {
      const s = (window as any).__testPage.documentStore.getState();
      return !s.busy && s.pic !== (window as any).__before;
    },
    null,
    { timeout: 240_000 },
  );
}
