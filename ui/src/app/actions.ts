// The commands a user gives from the menus and the keyboard, one table of actions, and the main
// window's key routing that runs them by their keys.

import type { HistoryStep } from '../protocol/commands';
import { documentStore, type DocState, type View } from '../store/document';
import { chordName, isMac, withheldByShell } from '../store/keys';
import { dismissToast } from '../store/status_line';
import { inShell } from '../shell/bridge';
import { currentWindow } from '../shell/windows';
import { overlay } from '../views/overlay';
import { viewExtensions } from '../views/view_extensions';
import { pickRole } from '../paint/sheet_roles';
import { askChoice } from '../dialogs/ask';
import { openPicture, openProject, saveProject } from '../files/files';
import { actionChord, focusKind, keyRoute } from './key_route';
import { isTab, modalTab, topModal } from '../dialogs/modal';
import { toolStore } from '../toolstate/tool_store';
import { chooseTool, toolDef, toolForKey, toolOffered } from '../tools/registry';
import { swapColours } from '../tools/Toolbar';
import { previewActionRows } from './preview/preview_actions';

export interface ActionDef {
  id: string;
  label: string;
  keys?: string;
  macKeys?: string;
  title?: () => string;
  why?: () => string | null;
  run: () => void | Promise<void>;
  enabled?: () => boolean;
  checked?: () => boolean;
  native?: boolean;
}

const state = () => documentStore.getState();
const doc = (): DocState | null => state().doc;
const hasPicture = () => state().pic !== null;

function send(event: string): void {
  window.dispatchEvent(new Event(event));
}

function history(): HistoryStep[] {
  return doc()?.history ?? [];
}

// The label of the step undo takes back (the last done) or redo brings back (the first not done).
export function undoLabel(steps: HistoryStep[]): string | null {
  for (let i = steps.length - 1; i >= 0; i--) if (steps[i].done) return steps[i].label;
  return null;
}

export function redoLabel(steps: HistoryStep[]): string | null {
  const step = steps.find((s) => !s.done);
  return step ? step.label : null;
}

// Undo and redo first cancel a drag on the picture, with an Escape the key routing itself ignores.
const madeUpEscapes = new WeakSet<Event>();

function cancelDrag(): void {
  const e = new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true });
  madeUpEscapes.add(e);
  window.dispatchEvent(e);
}

// Undo and redo: a drag in progress is cancelled; else the toast goes and the history steps.
function historyAction(id: 'undo' | 'redo', keys: string, macKeys: string | undefined): ActionDef {
  const label = id === 'undo' ? 'Undo' : 'Redo';
  const possible = () =>
    overlay.dragging ||
    (id === 'undo' && viewExtensions.keepQuestion.pending()) ||
    doc()?.[id === 'undo' ? 'can_undo' : 'can_redo'] === true;
  return {
    id,
    label,
    keys,
    ...(macKeys ? { macKeys } : {}),
    title: () => {
      const step = (id === 'undo' ? undoLabel : redoLabel)(history());
      return step ? `${label} ${step}` : label;
    },
    enabled: possible,
    why: () => (possible() ? null : `Nothing to ${id}`),
    run: async () => {
      if (overlay.dragging) return cancelDrag();
      // A stroke waiting on its question is what undo takes back first.
      if (id === 'undo' && viewExtensions.keepQuestion.pending()) return viewExtensions.keepQuestion.cancel();
      dismissToast();
      await documentStore.apply(id);
    },
  };
}

async function removeSource(): Promise<void> {
  const d = doc();
  if (!d?.source) return;
  let freeze = false;
  const w = Number(d.settings.w ?? 0);
  const h = Number(d.settings.h ?? 0);
  if (Number(d.edits ?? 0) < w * h) {
    const answer = await askChoice(
      'Remove the source picture?',
      'The conversion goes, and the picture keeps only your hand edits. Freeze and remove keeps the conversion as hand edits first.',
      'Remove',
      'Freeze and remove',
      true,
    );
    if (answer === false) return;
    freeze = answer === 'alt';
  }
  if (await documentStore.apply('remove_source', { freeze }))
    documentStore.say('Removed the source picture. Undo (Ctrl+Z) brings it back.');
}

const fileActions: ActionDef[] = [
  { id: 'new', label: 'New picture…', keys: 'Ctrl+N', run: () => send('vardello-new') },
  { id: 'openPicture', label: 'Open picture…', keys: 'Ctrl+O', run: () => openPicture() },
  { id: 'openProject', label: 'Open project…', keys: 'Ctrl+Shift+O', run: () => openProject() },
  { id: 'save', label: 'Save project', keys: 'Ctrl+S', run: () => void saveProject(false) },
  { id: 'saveAs', label: 'Save project as…', keys: 'Ctrl+Shift+S', run: () => void saveProject(true) },
  { id: 'exportFile', label: 'Export…', keys: 'Ctrl+E', enabled: hasPicture, run: () => send('vardello-export') },
  {
    id: 'removeSource',
    label: 'Remove source picture',
    enabled: () => Boolean(doc()?.source),
    why: () =>
      doc()?.source
        ? 'The conversion goes, and the picture keeps only your hand edits (asked first: Freeze and remove keeps the conversion)'
        : 'No source picture',
    run: removeSource,
  },
  { id: 'prefs', label: 'Preferences…', keys: 'Ctrl+,', run: () => send('vardello-prefs') },
  {
    id: 'exit',
    label: 'Exit',
    enabled: inShell,
    why: () => (inShell() ? null : 'The browser preview: close its tab instead'),
    run: () => void currentWindow()?.close().catch(() => undefined),
  },
];

function stepBrush(by: number): void {
  const size = Math.round(Number(toolStore.getState().brush) || 1);
  toolStore.setOptions({ brush: Math.min(32, Math.max(1, size + by)) });
}

const editActions: ActionDef[] = [
  historyAction('undo', 'Ctrl+Z', undefined),
  historyAction('redo', 'Ctrl+Y', 'Ctrl+Shift+Z'),
  { id: 'swapColors', label: 'Swap colors', keys: 'X', run: swapColours },
  { id: 'brushBigger', label: 'Bigger brush', keys: ']', run: () => stepBrush(1) },
  { id: 'brushSmaller', label: 'Smaller brush', keys: '[', run: () => stepBrush(-1) },
];

function viewAction(id: string, label: string, keys: string, view: View, ticked: boolean): ActionDef {
  return {
    id,
    label,
    keys,
    ...(ticked ? { checked: () => state().view === view } : {}),
    run: () => {
      if (state().view !== view) documentStore.set({ view });
    },
  };
}

const viewActions: ActionDef[] = [
  viewAction('viewResult', 'Result', 'Alt+1', 'result', true),
  viewAction('viewCrt', 'CRT', 'Alt+4', 'crt', false),
  ...previewActionRows,
];

// Every action, in table order (the first whose keys match a chord runs).
export const commands: Record<string, ActionDef> = Object.fromEntries(
  [...fileActions, ...editActions, ...viewActions].map((a) => [a.id, a]),
);

export function actionOn(action: ActionDef): boolean {
  return action.enabled ? action.enabled() : true;
}

// Runs an action by name when it is on; whether it ran.
export function runAction(id: string): boolean {
  const action = commands[id];
  if (!action || !actionOn(action)) return false;
  void Promise.resolve(action.run()).catch((e: unknown) => documentStore.say(e instanceof Error ? e.message : String(e), 'error'));
  return true;
}

// The chord a menu row shows for an action on this platform.
export function actionChordShown(action: ActionDef): string | undefined {
  return isMac() && action.macKeys ? action.macKeys : action.keys;
}

export function actionForChord(chord: string): ActionDef | null {
  const wanted = actionChord(chord).toLowerCase();
  for (const action of Object.values(commands)) if (action.keys?.toLowerCase() === wanted) return action;
  return null;
}

const isActionKey = (chord: string) => actionForChord(chord) !== null;

const loneModifiers = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);

function onKeyDown(e: KeyboardEvent): void {
  if (madeUpEscapes.has(e)) return;
  const active = document.activeElement;
  const focused = active instanceof HTMLElement ? active : null;
  const focus = focused && focused !== document.body ? focusKind(focused) : null;
  const chord = chordName(e);
  if (inShell() && withheldByShell(chord, focus === 'text')) e.preventDefault();
  const box = topModal();
  const route = keyRoute(chord, focus, box !== null, isActionKey);
  if (route === 'block') {
    e.preventDefault();
    return;
  }
  if (route === 'own') {
    if (box && isTab(e) && !e.ctrlKey && !e.altKey && !e.metaKey) modalTab(e, box);
    return;
  }
  if (focus !== null) {
    // The field or control takes its value first.
    focused?.blur();
    if (focus === 'control' && [...e.key].length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) e.preventDefault();
  } else if (viewExtensions.keepQuestion.pending() && !loneModifiers.has(e.key)) {
    // Any key answers the waiting question: Esc and Ctrl+Z drop the stroke, the rest keep what fits.
    const drop = chord === 'Esc' || chord === 'Ctrl+Z';
    if (drop) viewExtensions.keepQuestion.cancel();
    else viewExtensions.keepQuestion.settleKeepingWhatFits();
    if (drop || chord === 'Enter') {
      e.preventDefault();
      return;
    }
  }
  // The tool in hand takes its own keys first.
  const tool = toolStore.getState().tool;
  if (focus === null && toolOffered(tool) && toolDef(tool).onKey?.(e) === true) {
    e.preventDefault();
    return;
  }
  const digit = /^Digit([1-4])$/.exec(e.code);
  if (digit && !e.ctrlKey && !e.altKey && !e.metaKey && pickRole(Number(digit[1]) - 1, e.shiftKey)) {
    e.preventDefault();
    return;
  }
  const action = actionForChord(chord);
  if (action) {
    if (action.native || !actionOn(action)) return;
    e.preventDefault();
    runAction(action.id);
    return;
  }
  // A tool's key, without modifiers, chooses the tool when the format offers it.
  if (e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
  const id = toolForKey(chord);
  if (id === null) return;
  e.preventDefault();
  chooseTool(id);
}

// The main window's key routing; the returned function removes it.
export function installKeys(target: Window = window): () => void {
  target.addEventListener('keydown', onKeyDown);
  return () => target.removeEventListener('keydown', onKeyDown);
}
