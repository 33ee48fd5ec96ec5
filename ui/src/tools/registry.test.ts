import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { actionForChord } from '../app/actions';
import { documentStore } from '../store/document';
import { catalogueFixture, settingsFixture, snapshotFixture } from '../testing/replies';
import { toolStore } from '../toolstate/tool_store';
import { viewExtensions } from '../views/view_extensions';
import type { ModeKey } from '../protocol/commands';
import { eraserTool, pencilTool } from './pencil';
import {
  chooseToolbarLayout,
  eyedropperTool,
  handTool,
  installTools,
  registerTool,
  toolDef,
  toolForKey,
  toolOffered,
  toolRowForKey,
  toolRows,
  zoomTool,
  type ToolbarLayout,
} from './registry';

// The Pencil, the Eraser and the registry's own three: the Fill tool and the Frame tool aren't there.
installTools([pencilTool, eraserTool, eyedropperTool, handTool, zoomTool]);

const withFormat = (format: ModeKey) => documentStore.set({ doc: snapshotFixture({ settings: settingsFixture((s) => (s.format = format)) }) });

// The formats answer through their catalogue rows.
beforeAll(() => documentStore.set({ init: catalogueFixture() }));

afterEach(() => {
  toolStore.setTool('pencil');
  documentStore.set({ doc: null, pic: null, cells: false });
});

describe('the tool registry', () => {
  it('holds the 18 tools in order, an unknown id giving the Pencil', () => {
    expect(toolRows.map((r) => r.id).join(' ')).toBe(
      'frame move marquee lasso wand pencil eraser fill gradient replace shapes text image sprites snap picker hand zoom',
    );
    expect(toolDef('no such tool').id).toBe('pencil');
  });

  // The keys choose a tool by the first row whose key the chord is: a second tool with that key,
  // in either case, could never be chosen by it (Shift+G is another chord than G).
  it('gives every tool a key of its own', () => {
    expect(toolRows.filter((r) => toolRowForKey(r.key) !== r).map((r) => `${r.name} (${r.key})`)).toEqual([]);
  });

  // A key goes to the digits 1-4 and to the actions' chords before the tools' keys, so a tool whose
  // key is one of them is never chosen by it, unless that chord's action chooses the tool itself
  // (the Gradient's Shift+G).
  it('gives no tool a digit 1-4 or the chord of an action that doesn\'t choose it', () => {
    const wrong = toolRows.flatMap((r) => {
      if (/^(shift\+)?[1-4]$/i.test(r.key)) return [`${r.name} (${r.key}): a digit`];
      const action = actionForChord(r.key);
      if (!action) return [];
      registerTool(r.id, { tip: 'test', icon: 'pencil' });
      toolStore.setTool('pencil');
      void action.run();
      return toolStore.getState().tool === r.id ? [] : [`${r.name} (${r.key}): the action ${action.id}`];
    });
    expect(wrong).toEqual([]);
  });

  it('offers only the tools whose handlers are there, by format, through their keys', () => {
    withFormat('koala');
    expect(toolForKey('B')).toBe('pencil');
    expect(toolForKey('e')).toBe('eraser');
    expect(toolForKey('I')).toBe('picker');
    expect(toolForKey('G')).toBeNull();
    expect(toolOffered('fill')).toBe(false);
    // Opening a picture that wants framing asks for the Frame tool, which isn't there yet.
    toolStore.setTool('frame');
    expect(toolStore.getState().tool).toBe('pencil');
  });

  it('keeps a floating piece for Hand and Zoom and places it for the Pencil', () => {
    const saved = viewExtensions.floating;
    let placed = 0;
    viewExtensions.floating = { ...saved, exists: () => true, place: () => void (placed += 1) };
    try {
      toolStore.setTool('hand');
      toolStore.setTool('zoom');
      expect(placed).toBe(0);
      toolStore.setTool('pencil');
      expect(placed).toBe(1);
    } finally {
      viewExtensions.floating = saved;
    }
  });

  it('gives the Pencil when the format no longer offers the tool in hand', () => {
    registerTool('sprites', { tip: 'test', icon: 'sprites' });
    withFormat('koalaspr');
    toolStore.setTool('sprites');
    expect(toolStore.getState().tool).toBe('sprites');
    withFormat('hires');
    expect(toolStore.getState().tool).toBe('pencil');
  });

  it('turns the guides on for a charset logo and off again, unless the user switched them', () => {
    withFormat('koala');
    withFormat('ecm');
    expect(documentStore.getState().cells).toBe(true);
    withFormat('koala');
    expect(documentStore.getState().cells).toBe(false);
    withFormat('ecm');
    documentStore.set({ cells: false });
    documentStore.set({ cells: true });
    withFormat('koala');
    expect(documentStore.getState().cells).toBe(true);
  });

  // Read from the catalogue's rows: the bitmap's own sprites offer the Sprites tool, cells that
  // are characters the Snap tool, and cells that are characters or sprites come with their guides.
  it.each<[ModeKey, string[], boolean]>([
    ['koala', [], false],
    ['hiresspr', ['sprites'], false],
    ['koalaspr', ['sprites'], false],
    ['koalafli', [], false],
    ['ecm', ['snap'], true],
    ['hireschars', ['snap'], true],
    ['ecmchars', ['snap'], true],
    ['sprites', [], true],
    ['hires240', [], false],
  ])('in %s offers %j of Sprites and Snap, the guides on: %s', (format, tools, guides) => {
    registerTool('sprites', { tip: 'test', icon: 'sprites' });
    registerTool('snap', { tip: 'test', icon: 'snap' });
    withFormat('hires');
    withFormat(format);
    expect(['sprites', 'snap'].filter((id) => toolOffered(id))).toEqual(tools);
    expect(toolForKey('N')).toBe(tools.includes('snap') ? 'snap' : null);
    expect(documentStore.getState().cells).toBe(guides);
  });

  it('takes the first toolbar layout that overflows by at most 1 px, else three packed columns that scroll', () => {
    const tried: ToolbarLayout[] = [];
    const overflows = (by: Partial<Record<ToolbarLayout, number>>) => (l: ToolbarLayout) => {
      tried.push(l);
      return by[l] ?? 0;
    };
    expect(chooseToolbarLayout(overflows({ one: 30, two: 1 }))).toEqual({ layout: 'two', scroll: false });
    expect(tried).toEqual(['one', 'two']);
    expect(chooseToolbarLayout(overflows({ one: 9, two: 5, 'two-packed': 2, 'three-packed': 2 }))).toEqual({
      layout: 'three-packed',
      scroll: true,
    });
  });
});
