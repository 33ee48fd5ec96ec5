// A stroke's way into the document: its changes as the paint request's body (records, or spans
// where those are smaller), sent as a document call with its render right behind it, and the check
// that drops a stroke drawn on a picture that has since been replaced. Apart from the document
// calls because the body's two forms are a format of their own.

import type { CallArgs } from './call';
import type { DocumentAccess } from './document_state';

// The longest span the paint request's spans carry.
const spanLimit = 0xffff;

// A stroke's changes as the paint request's body, in their order: 5-byte records, or spans of
// consecutive pixels where those come out smaller (a fill's rows: a large body is slow to send).
export function paintBody(changes: Map<number, number>): { body: Uint8Array<ArrayBuffer>; spans: boolean } {
  let runs = 0;
  let next = -1;
  let length = 0;
  changes.forEach((_, index) => {
    if (index !== next || length === spanLimit) {
      runs += 1;
      length = 0;
    }
    length += 1;
    next = index + 1;
  });
  const spans = runs * 6 + changes.size < changes.size * 5;
  const body = new Uint8Array(spans ? runs * 6 + changes.size : changes.size * 5);
  const view = new DataView(body.buffer);
  let at = 0;
  if (!spans) {
    changes.forEach((colour, index) => {
      view.setUint32(at, index >>> 0, true);
      body[at + 4] = colour & 0xff;
      at += 5;
    });
    return { body, spans };
  }
  // Where the open span's count goes.
  let head = -1;
  next = -1;
  length = 0;
  changes.forEach((colour, index) => {
    if (index !== next || length === spanLimit) {
      if (head >= 0) view.setUint16(head, length, true);
      view.setUint32(at, index >>> 0, true);
      head = at + 4;
      at += 6;
      length = 0;
    }
    body[at++] = colour & 0xff;
    length += 1;
    next = index + 1;
  });
  if (head >= 0) view.setUint16(head, length, true);
  return { body, spans };
}

// The picture a stroke was drawn on, as far as staleness goes.
export interface StrokePicture {
  w: number;
  h: number;
  doc?: number | null;
}

export interface PaintingDeps {
  access: Pick<DocumentAccess, 'get' | 'say'>;
  // The document's generation: a replaced document has a new one.
  generation(): number;
  // The paint request as a document call with its render right behind it; when the paint fails,
  // that picture replaces the local copy.
  send(...rest: CallArgs<'paint'>): Promise<boolean>;
  // The automatic refine hears that a stroke went out.
  painted(): void;
}

export function createPainting(deps: PaintingDeps) {
  const { get, say } = deps.access;

  async function paint(changes: Map<number, number>, label: string, size: [number, number], refined: boolean): Promise<void> {
    if (changes.size === 0) return;
    deps.painted();
    const { body, spans } = paintBody(changes);
    await deps.send(spans ? { label, size, refined, spans } : { label, size, refined }, body);
  }

  function strokeIsStale(p: StrokePicture): boolean {
    const pic = get().pic;
    const generation = deps.generation();
    const stale =
      (p.doc !== undefined && p.doc !== null && p.doc !== generation) || (pic !== null && (pic.w !== p.w || pic.h !== p.h));
    if (stale) say("The picture changed before this stroke landed, so it wasn't painted. Draw it again.", 'error');
    return stale;
  }

  return { paint, strokeIsStale };
}
