// The product's pages, opened with the desktop's browser inside the shell and in a new tab with
// no way back to this page in a browser.

import { inShell } from '../shell/bridge';
import { openUrl } from '../shell/opener';

export const productPage = 'https://vardello.org/';
export const helpPage = `${productPage}help`;

export async function openWebPage(address: string): Promise<void> {
  if (inShell()) {
    await openUrl(address);
    return;
  }
  window.open(address, '_blank', 'noopener,noreferrer');
}
