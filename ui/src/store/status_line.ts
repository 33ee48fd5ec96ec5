// The page's one toast, tied to the document store's settings.

import { documentStore } from './document';
import { createStatusLine } from './toast';

const settingsOf = () => JSON.stringify(documentStore.getState().doc?.settings ?? null);

export const statusLine = createStatusLine(settingsOf);
export const { showToast, dismissToast, currentToast, mark: toastMark } = statusLine;

documentStore.subscribe((state, previous) => {
  if (state.doc?.settings !== previous.doc?.settings) statusLine.settingsChanged();
});
