// The application root on the scripted back end of `scripted_picture` (a small scattered
// picture), with the state members and answers a test adds; and waiting for it and its dialogs.

import type { Page } from 'playwright-core';
import type { Scripted } from './calls';
import { rootScript, scatteredIndexes } from './scripted_picture';
import { openTestPage, type OpenPage, type PageOptions, type Session } from './session';

export const rootPlane = { w: 16, h: 8, px: [2, 1] as [number, number], shown: scatteredIndexes(16, 8) };

export function openScriptedRoot(
  session: Session,
  doc: Record<string, unknown> = {},
  extra: Record<string, Scripted> = {},
  options: PageOptions = {},
): Promise<OpenPage> {
  return openTestPage(session, { ...options, query: '&root=1', script: { ...rootScript(rootPlane, doc), ...extra } });
}

// The first render has come.
export const booted = (page: Page) => page.waitForFunction(() => (window as any).__testPage.documentStore.getState().pic !== null);

// A dialog by its label.
export const dialog = (page: Page, label: string) => page.locator(`.modal[aria-label="${label}"]`);
