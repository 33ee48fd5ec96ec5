import { describe, expect, it } from 'vitest';
import type { DocState } from '../store/document';
import { recoveryText, recoveryTitle, windowTitle, type RecoveryFacts } from './lifecycle_texts';
import { settingsFixture, snapshotFixture, sourceFixture } from '../testing/replies';

const tail = ', kept when it last closed unexpectedly. Cancel keeps it for next time.';

describe('the recovery question', () => {
  it.each<[string, RecoveryFacts, string]>([
    ['nothing known', { id: 'a' }, 'a picture with unsaved changes'],
    ['a moment ago', { id: 'a', minutes_ago: 1 }, 'a picture with unsaved changes from a moment ago'],
    ['zero minutes', { id: 'a', minutes_ago: 0 }, 'a picture with unsaved changes from a moment ago'],
    ['two minutes', { id: 'a', minutes_ago: 2 }, 'a picture with unsaved changes from 2 minutes ago'],
    ['one pixel', { id: 'a', meta: { edits: 1 } }, 'a picture with unsaved changes · 1 pixel edited'],
    ['grouped digits', { id: 'a', meta: { edits: 12345 } }, 'a picture with unsaved changes · 12,345 pixels edited'],
    ['no edits', { id: 'a', meta: { edits: 0 } }, 'a picture with unsaved changes'],
    ['a project', { id: 'a', meta: { path: '/home/me/work/Logo.vardello', source: 'x.png' } }, 'the project Logo.vardello with unsaved changes'],
    ['a Windows path', { id: 'a', meta: { path: 'C:\\art\\Sun.vardello' } }, 'the project Sun.vardello with unsaved changes'],
    ['a picture', { id: 'a', meta: { source: 'rose.jpg', imported: 'pic.kla' } }, 'a picture (rose.jpg) with unsaved changes'],
    ['an import', { id: 'a', meta: { imported: 'pic.kla' } }, 'a picture (pic.kla) with unsaved changes'],
    [
      'everything',
      { id: 'a', minutes_ago: 17, meta: { source: 'rose.jpg', edits: 2 } },
      'a picture (rose.jpg) with unsaved changes from 17 minutes ago · 2 pixels edited',
    ],
  ])('%s', (_name, copy, middle) => {
    expect(recoveryText(copy)).toBe(`Vardello found ${middle}${tail}`);
  });

  it('numbers the titles only when there are several', () => {
    expect([recoveryTitle(1, 1), recoveryTitle(1, 2), recoveryTitle(2, 2)]).toEqual([
      'Restore unsaved work?',
      'Restore unsaved work? (1 of 2)',
      'Restore unsaved work? (2 of 2)',
    ]);
  });
});

describe('the window title', () => {
  const doc = (extra: Partial<DocState>): DocState => snapshotFixture({ settings: settingsFixture(), ...extra });
  it.each<[string, DocState | null, string]>([
    ['no document', null, 'Vardello'],
    ['untitled and dirty', doc({ dirty: true }), 'Untitled • — Vardello'],
    ['untitled and clean', doc({}), 'Untitled — Vardello'],
    ['a project', doc({ path: '/w/Logo.vardello', source: sourceFixture('a.png', 1, 1) }), 'Logo.vardello — Vardello'],
    ['a source', doc({ source: sourceFixture('rose.jpg', 1, 1), dirty: true }), 'rose.jpg • — Vardello'],
    ['an import', doc({ imported: { name: 'pic.kla', read_as: 'Koala', path: null } }), 'pic.kla — Vardello'],
  ])('%s', (_name, d, want) => {
    expect(windowTitle(d)).toBe(want);
  });
});
