// The source image the Source and Compare views draw, kept in step with the document: a turn or a
// mirror of the frame is redrawn from the bitmap the back end sent last, and only a new source,
// size or matte colour asks it again. Apart from the document calls because it keeps its own cache
// and may loop until the bitmap it got matches the frame shown.

import type { Settings } from '../protocol/commands';
import type { Call } from './call';
import type { RequestChain } from './chain';
import type { DocumentAccess } from './document_state';
import { orientationOf, previewKeys, rotatedSize, type Orientation, type PreviewBitmap, type PreviewImaging } from './source_preview';

export interface SourceImageDeps {
  access: Pick<DocumentAccess, 'get' | 'set'>;
  call: Call;
  chain: RequestChain;
  imaging: PreviewImaging;
  // The settings the back end last confirmed: the bitmap it sends is turned by their frame.
  confirmed(): Settings | null;
}

interface Cache {
  key: string;
  bmp: PreviewBitmap;
  orientation: Orientation;
  full: [number, number];
}

export function createSourceImage(deps: SourceImageDeps) {
  const { get, set } = deps.access;
  let shownKey = '';
  let cache: Cache | null = null;

  async function load(): Promise<void> {
    for (;;) {
      const doc = get().doc;
      const source = doc?.source;
      if (!doc || !source) {
        forget();
        set({ sourceImage: null, sourceSize: null });
        return;
      }
      const frame = doc.settings.frame;
      const keys = previewKeys(source, frame);
      if (keys.full === shownKey) return;
      shownKey = keys.full;
      const wanted = orientationOf(frame);
      const matte = frame.matte;
      const kept = cache;
      try {
        if (kept && kept.key === keys.base) {
          const r = rotatedSize(source.w, source.h, kept.orientation.rotate);
          if (r[0] === kept.full[0] && r[1] === kept.full[1]) {
            const redrawn = deps.imaging.reorient(kept.bmp, kept.orientation, wanted, [source.w, source.h], matte);
            if (shownKey === keys.full) set({ sourceImage: redrawn.image, sourceSize: redrawn.full });
            return;
          }
        }
        let orientation: Orientation = wanted;
        const { json, bytes } = await deps.chain.run(() => {
          orientation = orientationOf(deps.confirmed()?.frame ?? frame);
          return deps.call('source_preview', { max: 2048 });
        });
        const r = json;
        const bmp = await deps.imaging.fromRgba(r.w, r.h, bytes);
        cache = { key: keys.base, bmp, orientation, full: r.full };
        if (shownKey !== keys.full) {
          shownKey = '';
          continue;
        }
        set({ sourceImage: bmp, sourceSize: r.full });
        return;
      } catch {
        set({ sourceImage: null, sourceSize: null });
        return;
      }
    }
  }

  // A new document: the next load asks the back end whatever it shows.
  function forget(): void {
    shownKey = '';
    cache = null;
  }

  return { load, forget };
}
