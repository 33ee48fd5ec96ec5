import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { documentStore } from '../store/document';
import { formatRow, renderFixture, snapshotFixture, settingsFixture } from '../testing/replies';
import type { ModeKey } from '../protocol/commands';
import { toolStore } from '../toolstate/tool_store';
import { registerTool } from '../tools/registry';
import { overlay } from '../views/overlay';
import { viewExtensions } from '../views/view_extensions';
import { viewStore } from '../views/view_store';
import { currentToast } from '../store/status_line';
import { menuTree, submenus } from './menu_tree';

// The page's window and its key events, as far as the actions use them.
class KeyEvent extends Event {
  key: string;
  code: string;
  constructor(type: string, init: { key?: string; code?: string; cancelable?: boolean; bubbles?: boolean } = {}) {
    super(type, init);
    this.key = init.key ?? '';
    this.code = init.code ?? '';
  }
}
const page = new EventTarget();
beforeAll(() => {
  Object.assign(globalThis, { window: page, KeyboardEvent: KeyEvent });
});

const { actionById, actionForChord, actionList, commands, nextMirror, recolorState, runAction } = await import('./actions');

const keepQuestion = viewExtensions.keepQuestion;
const floating = viewExtensions.floating;
const pieceHistory = viewExtensions.pieceHistory;

// A floating piece with local transform steps, which undo takes back one by one, then puts the
// piece back; redo brings them back.
function floatingPiece(steps: string[]) {
  const piece = { floats: true, steps: [...steps], undone: [] as string[], putBack: false };
  viewExtensions.floating = { ...floating, exists: () => piece.floats };
  viewExtensions.pieceHistory = {
    ...pieceHistory,
    undoLabel: () => piece.steps.at(-1) ?? null,
    undoStep: () => void piece.undone.push(piece.steps.pop() ?? ''),
    putBack: () => {
      piece.floats = false;
      piece.putBack = true;
    },
    redoLabel: () => (piece.floats ? (piece.undone.at(-1) ?? null) : null),
    redoStep: () => void piece.steps.push(piece.undone.pop() ?? ''),
    canBringBack: () => piece.putBack,
    bringBack: () => {
      piece.floats = true;
      piece.putBack = false;
    },
  };
  return piece;
}

let apply: { mock: { calls: unknown[][] }; mockRejectedValue(e: Error): void };
let escapes: string[];
const busyTool = { busy: false, keys: [] as string[] };
registerTool('text', {
  tip: '',
  icon: 'text',
  busy: () => busyTool.busy,
  onKey: (e) => {
    busyTool.keys.push(e.key);
    return true;
  },
});

beforeEach(() => {
  apply = vi.spyOn(documentStore, 'apply').mockResolvedValue(true);
  documentStore.set({ doc: snapshotFixture({ can_undo: true, can_redo: false }), pic: null });
  overlay.dragging = false;
  busyTool.busy = false;
  busyTool.keys = [];
  escapes = [];
  page.addEventListener('keydown', record);
  toolStore.setTool('text');
});

function record(e: Event) {
  if (e instanceof KeyEvent) escapes.push(e.key);
}

afterEach(() => {
  page.removeEventListener('keydown', record);
  viewExtensions.keepQuestion = keepQuestion;
  viewExtensions.floating = floating;
  viewExtensions.pieceHistory = pieceHistory;
  vi.restoreAllMocks();
});

const undo = async () => {
  expect(runAction('undo')).toBe(true);
  await Promise.resolve();
};

describe('undo and redo', () => {
  it.each<[string, () => void, { sent: string[]; escapes: string[]; toolKeys: string[]; cancelled: boolean }]>([
    ['a drag on the picture: the made-up Escape', () => (overlay.dragging = true), { sent: [], escapes: ['Escape'], toolKeys: [], cancelled: false }],
    ['a busy tool: its Escape', () => (busyTool.busy = true), { sent: [], escapes: [], toolKeys: ['Escape'], cancelled: false }],
    ['a keep question: cancel', () => undefined, { sent: [], escapes: [], toolKeys: [], cancelled: true }],
    ['nothing else: the document', () => (viewExtensions.keepQuestion = keepQuestion), { sent: ['undo'], escapes: [], toolKeys: [], cancelled: false }],
  ])('undo with %s', async (_name, arrange, expected) => {
    let cancelled = false;
    viewExtensions.keepQuestion = { ...keepQuestion, pending: () => true, cancel: () => void (cancelled = true) };
    arrange();
    await undo();
    expect(apply.mock.calls.map((c) => c[0])).toEqual(expected.sent);
    expect(escapes).toEqual(expected.escapes);
    expect(busyTool.keys).toEqual(expected.toolKeys);
    expect(cancelled).toBe(expected.cancelled);
  });

  it('takes back the floating piece step by step, puts it back, and only then the document', async () => {
    documentStore.set({ doc: snapshotFixture({ can_undo: true, history: [{ label: 'Pencil', done: true }] }) });
    const piece = floatingPiece(['Rotate', 'Flip']);
    const titles: string[] = [];
    for (let i = 0; i < 4; i++) {
      titles.push(commands.undo.title?.() ?? '');
      await undo();
    }
    expect(titles).toEqual(['Undo Flip', 'Undo Rotate', 'Undo: put the floating piece back', 'Undo Pencil']);
    expect(piece.putBack).toBe(true);
    expect(apply.mock.calls.map((c) => c[0])).toEqual(['undo']);
    // Redo brings the piece back before the document's redo step.
    expect(commands.redo.title?.()).toBe('Redo: the floating piece back');
    expect(runAction('redo')).toBe(true);
    expect(piece.floats).toBe(true);
    expect(commands.redo.title?.()).toBe('Redo Rotate');
  });

  it.each<[string, () => void, string]>([
    ['nothing to redo', () => undefined, 'Nothing to redo'],
    ['a floating piece', () => floatingPiece([]), 'Place the floating piece first'],
    [
      'a gradient being placed',
      () => (viewExtensions.pieceHistory = { ...pieceHistory, gradientPlacing: () => true }),
      'Apply or drop the gradient first (Enter or Esc)',
    ],
  ])('redo is off with %s', (_name, arrange, why) => {
    documentStore.set({ doc: snapshotFixture({ can_redo: !_name.startsWith('nothing') }) });
    arrange();
    expect(commands.redo.enabled?.()).toBe(false);
    expect(commands.redo.why?.()).toBe(why);
    expect(runAction('redo')).toBe(false);
  });
});

describe('recolorClashes', () => {
  const base = { clashes: 3, charClashes: null, floating: false, limits: true, noLimit: '' };
  // Each case's format by its catalogue row.
  it.each<[string, Omit<Parameters<typeof recolorState>[0], 'kind'> & { format: ModeKey }, boolean, string]>([
    [
      'a charset logo with clashes',
      { ...base, format: 'ecm' },
      false,
      "A charset logo's clashes are characters the charset has no room for: recoloring can't fix them (Snap, or fewer shapes)",
    ],
    [
      'characters whose report counts none',
      { ...base, format: 'mcchars', charClashes: 0 },
      false,
      "A picture in characters' clashes are characters the charset has no room for: recoloring can't fix them (Snap, or fewer shapes)",
    ],
    ['koala with a piece floating', { ...base, format: 'koala', floating: true }, false, 'Place the floating piece first'],
    ['hires16 without clashes', { ...base, format: 'hires16', clashes: 0, limits: false, noLimit: 'No cell limits in Hires 16: every pixel can be any color.' }, false, 'No cell limits in Hires 16: every pixel can be any color.'],
    ['a format with no text for it', { ...base, format: 'chunky80', clashes: 0, limits: false }, false, 'This format has no cell limits'],
    ['the sprite sheet without clashes', { ...base, format: 'sprites', clashes: 0, limits: false, noLimit: 'Sprite sheet: each sprite has its fixed four colors, no cell limits.' }, false, 'No cells clash'],
    ['characters with clashes the report counts', { ...base, format: 'mcchars', charClashes: 2 }, true, 'Every clashing cell in the picture, whatever is selected: each keeps the colors most of its pixels have and the rest take their nearest, as the C64 shows it and exports write it (one step)'],
  ])('%s', (_name, { format, ...facts }, on, why) => {
    expect(recolorState({ ...facts, kind: formatRow(format).clashes })).toEqual({ on, why });
  });
});

describe('the table', () => {
  it('holds every action once, in the menus’ order, the cell limits keyed apart', () => {
    const ids = actionList.map((a) => a.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.length).toBe(86);
    expect(ids.slice(0, 3)).toEqual(['new', 'openPicture', 'openProject']);
    expect(ids.slice(-3)).toEqual(['deleteBs', 'nextShape', 'gradientTool']);
    expect(Object.keys(commands)).toContain('cellsRecolor');
    expect(commands.cellsKeep.id).toBe('cells-keep');
  });

  it('has an action for every row of the menus', () => {
    const ids = [
      ...menuTree.flatMap((m) => m.items.filter((e): e is string => typeof e === 'string')),
      ...Object.values(submenus).flatMap((d) => d.items ?? []),
    ].filter((id) => id !== '-');
    expect(ids.filter((id) => actionById(id) === undefined)).toEqual([]);
  });

  it.each([
    ['Ctrl+Shift+Z', 'redo'],
    ['Ctrl++', 'zoomIn'],
    ['ctrl+s', 'save'],
    ["Ctrl+'", 'grid'],
    ['Ctrl+\\', 'sidePanels'],
    ['Shift+G', 'gradientTool'],
    ['F1', 'shortcuts'],
  ])('%s finds %s', (chord, id) => expect(actionForChord(chord)?.id).toBe(id));

  it('a failing action says its error', async () => {
    documentStore.set({ pic: { ...renderFixture(4, 4), shown: new Uint8Array(16), base: new Uint8Array(16), layer: new Uint8Array(16), sketch: null, doc: 0 } });
    apply.mockRejectedValue(new Error('The document is locked.'));
    expect(runAction('bake')).toBe(true);
    await vi.waitFor(() => expect(documentStore.getState().message).toMatchObject({ text: 'The document is locked.', kind: 'error' }));
  });

  it('Y and Shift+Y switch between their brightness view and none; Clean up is off without a picture', () => {
    const luma = () => viewStore.getState().luma;
    const steps: [string, string][] = [['lumaView', 'lstar'], ['lumaLevels', 'levels'], ['lumaView', 'off'], ['lumaLevels', 'levels'], ['lumaLevels', 'off']];
    for (const [id, want] of steps) {
      expect(runAction(id)).toBe(true);
      expect(luma(), id).toBe(want);
    }
    expect(commands.cleanStrays.enabled?.()).toBe(false);
    expect(runAction('cleanStrays')).toBe(false);
  });

  it('the selection rows are off without a selection, with the reason for it', () => {
    for (const id of ['cut', 'copy', 'deleteSel', 'flipH', 'rotate', 'brushFromSel']) {
      expect(commands[id].enabled?.(), id).toBe(false);
      expect(commands[id].why?.(), id).toBe('Open or start a picture first');
    }
    expect(commands.place.why?.()).toBe('No floating piece: paste one, or drag the selection with the Move tool');
  });

  it('mirror steps through every mode back to none, saying which', () => {
    const seen: string[] = [];
    let mirror = 'none';
    for (let i = 0; i < 6; i++) {
      const next = nextMirror(mirror);
      seen.push(next.text);
      mirror = next.mirror;
    }
    expect(seen).toEqual(['Mirror: left ↔ right', 'Mirror: top ↕ bottom', 'Mirror: four ways', 'Mirror: turned 4 ways', 'Mirror: turned 8 ways', 'Mirror: off']);
    expect(mirror).toBe('none');
    toolStore.setOptions({ mirror: 'r8' });
    runAction('mirrorCycle');
    expect(toolStore.getState().mirror).toBe('none');
    expect(currentToast()?.text).toBe('Mirror: off');
  });

  it('the pixel aspect rows change the frame with their history label', () => {
    const update = vi.spyOn(documentStore, 'updateSettings').mockImplementation(() => undefined);
    documentStore.set({ doc: snapshotFixture({ settings: settingsFixture((s) => (s.frame.aspect = 'pal')) }) });
    expect(commands.aspectPal.checked?.()).toBe(true);
    runAction('aspectNtsc');
    runAction('aspectPal');
    expect(update.mock.calls.map((c) => c[1])).toEqual(['Pixel aspect: NTSC']);
  });
});
