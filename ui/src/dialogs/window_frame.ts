// Whether the window draws its own frame (title area and window buttons in the page). Dialogs then
// keep a strip across the top by which the window can still be moved.

import { createStore } from 'zustand/vanilla';

export const windowFrameStore = createStore<{ ownFrame: boolean }>()(() => ({ ownFrame: false }));
