import { beforeEach, describe, expect, it, vi } from 'vitest';
import { sourceFixture } from '../testing/replies';
import {
  addRecent,
  exportStem,
  folderOf,
  guardSourceName,
  joinPath,
  proposedExportPath,
  proposedProjectPath,
  recentEntries,
  recentFiles,
  removeRecent,
} from './paths';

let storage: Map<string, string>;
let failWrites: boolean;

beforeEach(() => {
  storage = new Map();
  failWrites = false;
  vi.stubGlobal('localStorage', {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (failWrites) throw new Error('QuotaExceededError');
      storage.set(k, v);
    },
  });
});

describe('recent files', () => {
  it('keeps eight, newest first, without duplicates', () => {
    for (let i = 1; i <= 9; i++) addRecent(`/p/${i}.png`);
    expect(recentFiles()).toEqual(['/p/9.png', '/p/8.png', '/p/7.png', '/p/6.png', '/p/5.png', '/p/4.png', '/p/3.png', '/p/2.png']);
    addRecent('/p/5.png');
    expect(recentFiles().slice(0, 3)).toEqual(['/p/5.png', '/p/9.png', '/p/8.png']);
    expect(recentFiles()).toHaveLength(8);
    removeRecent('/p/9.png');
    expect(recentFiles()).not.toContain('/p/9.png');
  });

  it.each([
    ['no key', null],
    ['broken JSON', '[1,'],
    ['not a list', '{"a":1}'],
  ])('reads %s as empty', (_name, stored) => {
    if (stored !== null) storage.set('vardello.recent', stored);
    expect(recentFiles()).toEqual([]);
  });

  it('drops entries that are not texts and survives a failed write', () => {
    storage.set('vardello.recent', '["/a.png", 3, null, "/b.png"]');
    expect(recentFiles()).toEqual(['/a.png', '/b.png']);
    failWrites = true;
    addRecent('/c.png');
    expect(recentFiles()).toEqual(['/a.png', '/b.png']);
  });
});

describe('recent names', () => {
  const notes = (paths: string[]) => recentEntries(paths).map((e) => [e.name, e.note]);
  it.each<[string, string[], [string, string | null][]]>([
    ['same names in differently named folders: the parent folders', ['/a/x/pic.png', '/b/y/pic.png'], [['pic.png', 'x'], ['pic.png', 'y']]],
    ['same names in same-named folders: the whole folders', ['/a/x/pic.png', '/b/x/pic.png'], [['pic.png', '/a/x'], ['pic.png', '/b/x']]],
    ['names no other entry shares: none', ['/a/x/one.png', '/a/x/two.png'], [['one.png', null], ['two.png', null]]],
  ])('%s', (_name, paths, expected) => expect(notes(paths)).toEqual(expected));

  it('splits a Windows path at its own separator', () => {
    expect(recentEntries(['C:\\pics\\a.png'])).toEqual([{ path: 'C:\\pics\\a.png', name: 'a.png', folder: 'C:\\pics', note: null }]);
  });
});

describe('paths', () => {
  it.each([
    ['/home/u/rose.png', '/home/u'],
    ['C:\\Users\\u\\rose.png', 'C:\\Users\\u'],
    ['/rose.png', null],
    ['rose.png', null],
  ])('folder of %s', (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });

  it.each([
    ['/home/u', 'a.vardello', '/home/u/a.vardello'],
    ['/home/u/', 'a.vardello', '/home/u/a.vardello'],
    ['C:\\u', 'a.vardello', 'C:\\u\\a.vardello'],
    ['C:', 'a.vardello', 'C:\\a.vardello'],
    [null, 'a.vardello', 'a.vardello'],
  ])('joins %s and %s', (folder, name, path) => {
    expect(joinPath(folder, name)).toBe(path);
  });

  it.each([
    ['a source picture', { source: sourceFixture('rose.png', 1, 1, { path: '/p/rose.png' }) }, '/p/rose.vardello'],
    ['an imported file', { imported: { name: 'logo.kla', read_as: 'Koala', path: '/c64/logo.kla' } }, '/c64/logo.vardello'],
    ['a lost source', { source_lost: { name: 'old.jpg', path: '/gone/old.jpg', why: null } }, '/gone/old.vardello'],
    ['bytes without a path', { source: sourceFixture('rose.png', 1, 1) }, 'rose.vardello'],
    ['nothing', {}, 'picture.vardello'],
  ])('proposes the project path for %s', (_name, doc, path) => {
    expect(proposedProjectPath(doc)).toBe(path);
  });

  it.each([
    ['photo.png', 'Photo.PNG', 'photo.c64.png'],
    ['photo', 'photo', 'photo.c64'],
    ['photo.koa', 'Photo.PNG', 'photo.koa'],
    ['PHOTO.PNG', 'photo.png', 'PHOTO.c64.PNG'],
  ])('guards the export name %s against the source %s', (name, source, guarded) => {
    expect(guardSourceName(name, { source: sourceFixture(source, 1, 1) })).toBe(guarded);
  });

  it('proposes the export beside the project, else the source', () => {
    const source = sourceFixture('Photo.PNG', 1, 1, { path: '/pics/Photo.PNG' });
    expect(proposedExportPath('photo.png', { source })).toBe('/pics/photo.c64.png');
    expect(proposedExportPath('photo.koa', { source, path: '/work/photo.vardello' })).toBe('/work/photo.koa');
    expect(proposedExportPath('picture.prg', {})).toBe('picture.prg');
  });

  it.each([
    [{ path: '/w/my.project.vardello', source: sourceFixture('x.png', 1, 1) }, 'my.project'],
    [{ source: sourceFixture('rose.png', 1, 1) }, 'rose'],
    [{ imported: { name: 'logo.kla', read_as: 'Koala', path: null } }, 'logo'],
    [{}, 'picture'],
  ])('export stem of %o', (doc, stem) => {
    expect(exportStem(doc)).toBe(stem);
  });
});
