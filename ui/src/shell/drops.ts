// Files dragged onto this window: enter (with the paths), over, leave, and drop (absolute paths;
// addresses that are not local files are left out).

import { addDropHandler, type DropEvent } from './bridge';

export type { DropEvent };

// The returned function stops listening.
export function onDragDrop(handler: (event: DropEvent) => void): () => void {
  return addDropHandler(handler);
}
