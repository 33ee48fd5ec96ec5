// The root's sentences: the recovery question and the window title.

import type { RecoveryCopy } from '../protocol/commands';
import { formatCount } from '../store/counts';
import type { DocState } from '../store/document';
import { lastComponent } from '../files/paths';

// What the question reads of a recovery copy.
export type RecoveryFacts = Pick<RecoveryCopy, 'id'> & Partial<Pick<RecoveryCopy, 'minutes_ago' | 'meta'>>;

export function recoveryTitle(i: number, n: number): string {
  return n === 1 ? 'Restore unsaved work?' : `Restore unsaved work? (${i} of ${n})`;
}

export function recoveryText(copy: RecoveryFacts): string {
  const meta = copy.meta ?? {};
  let what = 'a picture';
  if (meta.path) what = `the project ${lastComponent(meta.path)}`;
  else if (meta.source) what = `a picture (${meta.source})`;
  else if (meta.imported) what = `a picture (${meta.imported})`;
  const minutes = copy.minutes_ago;
  let when = '';
  if (typeof minutes === 'number') when = minutes < 2 ? ' from a moment ago' : ` from ${minutes} minutes ago`;
  const n = meta.edits;
  const edits = typeof n === 'number' && n !== 0 ? ` · ${formatCount(n)} ${n === 1 ? 'pixel' : 'pixels'} edited` : '';
  return `Vardello found ${what} with unsaved changes${when}${edits}, kept when it last closed unexpectedly. Cancel keeps it for next time.`;
}

export function documentName(doc: DocState): string {
  if (doc.path) return lastComponent(doc.path);
  if (doc.source?.name) return doc.source.name;
  if (doc.imported?.name) return doc.imported.name;
  return 'Untitled';
}

export function windowTitle(doc: DocState | null): string {
  if (!doc) return 'Vardello';
  return `${documentName(doc)}${doc.dirty ? ' •' : ''} — Vardello`;
}
