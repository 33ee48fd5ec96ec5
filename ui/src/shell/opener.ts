// Opens one of the product's web pages with the desktop's browser; the shell refuses any other
// address.

import { shellOp } from './bridge';

export async function openUrl(url: string): Promise<void> {
  await shellOp('open_url', { url });
}
