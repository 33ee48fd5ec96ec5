// The saved selections' sentences and rules that need no page: the default name, the size noted
// on one saved in another format, why "Transparent in the source" can't run, and the tooltips of
// the actions that combine masks.

import type { SavedSelectionInfo, StateSnapshot } from '../protocol/commands';
import { namesEqual } from '../store/given_names';

export const loadTooltip =
  'Click: replace the selection. Shift-click: add to it. Alt-click: take it away. Shift+Alt-click: keep only what both have';

// "Selection {k}" for the first k from the count + 1 upward whose name isn't taken.
export function defaultSelectionName(list: readonly { name: string }[]): string {
  for (let k = list.length + 1; ; k++) {
    const name = `Selection ${k}`;
    if (!list.some((s) => namesEqual(s.name, name))) return name;
  }
}

// "{w} × {h}" of a selection saved at another width, height or pixel shape than the picture's
// (it loads fitted, at the same spot of the screen), else null.
export function savedSizeNote(pic: { w: number; h: number; px: readonly number[] }, saved: SavedSelectionInfo): string | null {
  const same = pic.w === saved.w && pic.h === saved.h && pic.px[0] === saved.px[0] && pic.px[1] === saved.px[1];
  return same ? null : `${saved.w} × ${saved.h}`;
}

// Why "Transparent in the source" can't run now, or null.
export function transparentWhy(d: StateSnapshot | null, hasPicture: boolean): string | null {
  if (!hasPicture || !d) return 'No picture';
  if (!d.source) {
    if (d.source_lost) return `The source picture ${d.source_lost.name} wasn't found (Find it… in the Frame panel looks for it)`;
    if (d.imported) return 'An opened C64 file has no source picture';
    return 'No source picture';
  }
  if (d.see_through === false) return 'The source is opaque and covers the whole picture';
  return null;
}

export const transparentTooltip = `The pixels where the source is see-through or doesn't reach (fit borders, a turn's corners), as the Downscale setting samples it, whatever their color now. ${loadTooltip}`;
