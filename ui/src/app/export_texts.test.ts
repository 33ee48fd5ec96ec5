import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  assemblerFor,
  defaultExportName,
  exportWarnings,
  startPngOptions,
  storePngOption,
  targetGroups,
  type ExportTarget,
} from './export_texts';
import type { ModeFamilyKey } from '../protocol/commands';
import { stubLocalStorage } from '../testing/memory_storage';
import { sourceFixture } from '../testing/replies';

let storage: Map<string, string>;

beforeEach(() => {
  storage = stubLocalStorage(vi.stubGlobal);
});

const target = (id: string, kind: ExportTarget['kind']): ExportTarget => ({ id, kind, name: id, ext: 'x', description: '' });

describe('export warnings', () => {
  const family = (key: ModeFamilyKey): ModeFamilyKey => key;
  const clash = (n: number) => Array.from({ length: n }, (_, i) => [i, 0]);
  it.each([
    [
      'a Koala picture with one clashing cell: the colour form, singular',
      { family: family('plain_bitmap'), formatName: 'Multicolor bitmap (Koala)', clash: clash(1), report: null },
      ['1 cell uses more colors than Multicolor bitmap (Koala) allows. Exported files recolor them to the nearest colors the cell can have.'],
    ],
    [
      'an unknown format name reads "the format", the count grouped',
      { family: family('plain_bitmap'), formatName: undefined, clash: clash(1234), report: null },
      ['1,234 cells use more colors than the format allows. Exported files recolor them to the nearest colors the cell can have.'],
    ],
    [
      'multicolor characters with 3 clashes: the character form, plural; the clash list is not what counts',
      { family: family('chars'), formatName: 'Multicolor characters', clash: clash(7), report: { kind: 'chars', clashes: 3, over: 0, per_char: true } },
      ["3 cells can't show as painted. Exported files take the nearest each can show."],
    ],
    [
      'a charset logo never warns of clashes, but of a charset 2 over',
      { family: family('logo'), formatName: 'Charset logo', clash: clash(5), report: { glyphs: 66, lone: [], over: 2 } },
      [
        "The picture needs 2 more characters than its charset holds: its data, program and CharPad file can't be exported until it fits (the Characters panel, the Snap tool).",
      ],
    ],
    [
      'one character over: singular',
      { family: family('chars'), formatName: 'Hires characters', clash: [], report: { kind: 'chars', clashes: 0, over: 1, per_char: false } },
      [
        "The picture needs 1 more character than its charset holds: its data, program and CharPad file can't be exported until it fits (the Characters panel, the Snap tool).",
      ],
    ],
    ['a bitmap format ignores a report\'s "over"', { family: family('plain_bitmap'), formatName: 'K', clash: [], report: { over: 4 } }, []],
  ])('%s', (_name, input, expected) => {
    expect(exportWarnings({ ...input, targets: null }).warnings).toEqual(expected);
  });

  it.each([
    ['no CharPad target in the list', { per_char: false, over: 0 }, [target('koa', 'standardfile')], true],
    ['the list not there yet', { per_char: false, over: 0 }, null, false],
    ['a CharPad target offered', { per_char: false, over: 0 }, [target('charpad', 'standardfile')], false],
    ['coloured per character', { per_char: true, over: 0 }, [target('bin', 'bin')], false],
    ['over the charset', { per_char: false, over: 3 }, [target('bin', 'bin')], false],
  ])('the CharPad hint with %s: %s', (_name, report, targets, shown) => {
    const { hint } = exportWarnings({ family: family('chars'), formatName: 'H', clash: [], report: { kind: 'chars', clashes: 0, ...report }, targets });
    expect(hint !== null).toBe(shown);
    if (shown) expect(hint).toMatch(/^No CharPad project: .* every character has one color\.$/);
  });
});

describe('export names and groups', () => {
  it.each([
    ['a project named cover.v2 loses only its last extension', { path: '/home/u/cover.v2.vardello', source: sourceFixture('x.jpg', 1, 1) }, 'png', 'cover.v2.png'],
    ['a Windows project path', { path: 'C:\\pics\\sky.vardello', source: null }, 'kla', 'sky.kla'],
    ['without a project, the source picture', { path: null, source: sourceFixture('photo.jpeg', 1, 1) }, 'prg', 'photo.prg'],
    ['without either, "picture"', { path: null, source: null }, 'kla', 'picture.kla'],
    ['no document', null, 'bin', 'picture.bin'],
  ])('%s', (_name, doc, ext, expected) => {
    expect(defaultExportName(doc, ext)).toBe(expected);
  });

  it('groups targets by kind in the order kinds first appear', () => {
    const groups = targetGroups([target('a', 'prg'), target('b', 'png'), target('c', 'prg'), target('d', 'source')]);
    expect(groups.map((g) => [g.title, g.targets.map((t) => t.id)])).toEqual([
      ['C64 program', ['a', 'c']],
      ['Picture', ['b']],
      ['Assembly source', ['d']],
    ]);
  });

  it.each([
    ['viewer-asm', 'ca65', 'kickass'],
    ['viewer-asm', 'acme', 'acme'],
    ['asm', 'ca65', 'ca65'],
  ] as const)('%s with %s sends %s', (id, asm, sent) => {
    expect(assemblerFor(id, asm)).toBe(sent);
  });
});

describe('the PNG options', () => {
  it.each([
    ['nothing stored', null, 'square', { scale: 3, aspect: 'pal' }],
    ['the frame is NTSC whatever was stored', { scale: 2, aspect: 'square' }, 'ntsc', { scale: 2, aspect: 'ntsc' }],
    ['a square frame takes the stored shape', { scale: 4, aspect: 'square' }, 'square', { scale: 4, aspect: 'square' }],
    ['values out of range count as none', { scale: 9, aspect: 'round' }, 'square', { scale: 3, aspect: 'pal' }],
    ['unreadable JSON counts as none', '{oops', 'pal', { scale: 3, aspect: 'pal' }],
  ])('%s', (_name, stored, frame, expected) => {
    if (stored !== null) storage.set('vardello.pngScreen', typeof stored === 'string' ? stored : JSON.stringify(stored));
    expect(startPngOptions(frame)).toEqual(expected);
  });

  it('stores each choice by merging into what is kept', () => {
    storage.set('vardello.pngScreen', JSON.stringify({ scale: 1, other: true }));
    storePngOption({ aspect: 'ntsc' });
    expect(JSON.parse(storage.get('vardello.pngScreen')!)).toEqual({ scale: 1, other: true, aspect: 'ntsc' });
    storage.set('vardello.pngScreen', 'not json');
    storePngOption({ scale: 2 });
    expect(JSON.parse(storage.get('vardello.pngScreen')!)).toEqual({ scale: 2 });
  });
});
