// The commands a user gives from the menus and the keyboard, one table of actions, and the main
// window's key routing that runs them by their keys. Every action has its row, in the menus'
// order; one whose work comes with a later module stays in its menu, off, until that module's row
// takes its place here.

import type { FormatRow, HistoryStep } from '../protocol/commands';
import { documentStore, type DocState, type View } from '../store/document';
import { chordName, isMac, withheldByShell } from '../store/keys';
import { dismissToast, statusLine } from '../store/status_line';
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
import { chooseTool, selectionTools, toolDef, toolForKey, toolOffered } from '../tools/registry';
import { nextShape } from '../tools/shapes_store';
import { swapColours } from '../tools/Toolbar';
import { cellModes } from '../tools/option_controls';
import { cellRule, noLimitText } from '../paint/cell_rule';
import { setSketchDrawing, sketchStore } from '../paint/sketch';
import { showToast } from '../store/status_line';
import { openWebPage, helpPage } from '../store/web_page';
import { viewStore } from '../views/view_store';
import { spritesOffOffered, toggleSprites } from '../views/sprites_off';
import { actualPixelsStep, zoomFromMenu } from '../views/PictureView';
import { zoomLabel } from '../views/geometry';
import { previewActionRows } from './preview/preview_actions';
import { transparentTooltip, transparentWhy } from './selection_texts';
import { confirmUltimate, runVice, ultimateTitle, ultimateWhy, viceTitle, viceWhy } from './run_actions';
import { readRunPrefs } from './run_prefs';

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

const piece = () => viewExtensions.pieceHistory;
const floating = () => viewExtensions.floating.exists();
// A live gradient of the Gradient tool (or a piece's own) waits to be applied or dropped.
const liveGradient = () => viewExtensions.liveGradient;
const gradientPlacing = () => liveGradient().has() || piece().gradientPlacing();
function toolBusy(): boolean {
  const tool = toolStore.getState().tool;
  return toolOffered(tool) && toolDef(tool).busy?.() === true;
}

// The busy tool gets an Escape, as if the user had pressed it.
function escapeTool(): void {
  const e = new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', cancelable: true });
  toolDef(toolStore.getState().tool).onKey?.(e);
}

// Undo, first that applies: a drag is cancelled; a busy tool gets an Escape; a waiting keep
// question is answered "cancel"; else the toast goes and the floating piece's last step, the
// floating piece itself, or the document's last step is taken back.
const undoAction: ActionDef = {
  id: 'undo',
  label: 'Undo',
  keys: 'Ctrl+Z',
  title: () => {
    const local = piece().undoLabel();
    if (local) return `Undo ${local}`;
    if (floating()) return 'Undo: put the floating piece back';
    if (gradientPlacing()) return 'Undo: drop the gradient';
    const step = undoLabel(history());
    return step ? `Undo ${step}` : 'Undo';
  },
  enabled: () =>
    overlay.dragging ||
    toolBusy() ||
    liveGradient().has() ||
    floating() ||
    viewExtensions.keepQuestion.pending() ||
    doc()?.can_undo === true,
  why: () => (actionOn(undoAction) ? null : 'Nothing to undo'),
  run: async () => {
    if (overlay.dragging) return cancelDrag();
    if (toolBusy()) return escapeTool();
    if (liveGradient().has()) return liveGradient().drop();
    if (viewExtensions.keepQuestion.pending()) return viewExtensions.keepQuestion.cancel();
    dismissToast();
    if (piece().undoLabel() !== null) return piece().undoStep();
    if (floating()) return piece().putBack();
    await documentStore.apply('undo');
  },
};

const redoPossible = () =>
  !gradientPlacing() &&
  (overlay.dragging ||
    toolBusy() ||
    piece().redoLabel() !== null ||
    piece().canBringBack() ||
    (!floating() && doc()?.can_redo === true));

// Redo: a drag is cancelled; nothing while a gradient is placed; a busy tool gets an Escape; else
// the floating piece's step, the piece put back, or the document's next step comes back.
const redoAction: ActionDef = {
  id: 'redo',
  label: 'Redo',
  keys: 'Ctrl+Y',
  macKeys: 'Ctrl+Shift+Z',
  title: () => {
    const local = piece().redoLabel();
    if (local) return `Redo ${local}`;
    if (piece().canBringBack()) return 'Redo: the floating piece back';
    const step = redoLabel(history());
    return step ? `Redo ${step}` : 'Redo';
  },
  enabled: redoPossible,
  why: () => {
    if (gradientPlacing()) return 'Apply or drop the gradient first (Enter or Esc)';
    if (redoPossible()) return null;
    return floating() ? 'Place the floating piece first' : 'Nothing to redo';
  },
  run: async () => {
    if (overlay.dragging) return cancelDrag();
    if (gradientPlacing()) return;
    if (toolBusy()) return escapeTool();
    dismissToast();
    if (piece().redoLabel() !== null) return piece().redoStep();
    if (piece().canBringBack()) return piece().bringBack();
    if (!floating()) await documentStore.apply('redo');
  },
};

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

// The selection's rows run what the selection modules registered under their ids.
const edits = () => viewExtensions.selectionEdits;
const hasSelection = () => edits().has();
const runEdit = (id: string) => () => edits().actions.get(id)?.();
const selectionWhy = () => (hasPicture() ? 'Select something first (Ctrl+A selects everything)' : 'Open or start a picture first');
const floatingWhy = 'No floating piece: paste one, or drag the selection with the Move tool';
function selRow(id: string, label: string, keys?: string, onWhy?: string): ActionDef {
  return { id, label, ...(keys ? { keys } : {}), enabled: hasSelection, why: () => (hasSelection() ? (onWhy ?? null) : selectionWhy()), run: runEdit(id) };
}
function floatRow(id: string, label: string, keys?: string, onWhy?: string): ActionDef {
  return { id, label, ...(keys ? { keys } : {}), enabled: floating, why: () => (floating() ? (onWhy ?? null) : floatingWhy), run: runEdit(id) };
}

export function hasCellLimits(): boolean {
  return cellRule(state().pic) !== null;
}

function cellModeAction(key: 'recolor' | 'keep' | 'allow'): ActionDef {
  const mode = cellModes.find((m) => m.value === key) ?? cellModes[0];
  return {
    id: `cells-${key}`,
    label: mode.label,
    enabled: hasCellLimits,
    checked: () => toolStore.getState().cellMode === key,
    why: () => (hasCellLimits() ? mode.tooltip : noLimitText()),
    run: () => toolStore.setOptions({ cellMode: key }),
  };
}

const mirrorSteps: [string, string][] = [
  ['none', 'off'],
  ['h', 'left ↔ right'],
  ['v', 'top ↕ bottom'],
  ['hv', 'four ways'],
  ['r4', 'turned 4 ways'],
  ['r8', 'turned 8 ways'],
];

// The mirror option after the given one, and what the toast says of it.
export function nextMirror(mirror: string): { mirror: string; text: string } {
  const i = mirrorSteps.findIndex(([m]) => m === mirror);
  const [next, what] = mirrorSteps[(i + 1) % mirrorSteps.length];
  return { mirror: next, text: `Mirror: ${what}` };
}

export interface RecolorFacts {
  // What the format's clashing cells are (its row's `clashes`); null before the catalogue.
  kind: FormatRow['clashes'] | null;
  clashes: number;
  // The character report's count of cells that can't show as painted, when there is one.
  charClashes: number | null;
  floating: boolean;
  limits: boolean;
  noLimit: string;
}

// Whether clashing cells can be recoloured now, and the tooltip saying so.
export function recolorState(f: RecolorFacts): { on: boolean; why: string } {
  const logo = f.kind === 'charset';
  if (logo || (f.kind === 'chars' && f.charClashes === 0))
    return {
      on: false,
      why: `${logo ? "A charset logo's" : "A picture in characters'"} clashes are characters the charset has no room for: recoloring can't fix them (Snap, or fewer shapes)`,
    };
  if (f.clashes > 0) {
    if (f.floating) return { on: false, why: 'Place the floating piece first' };
    return {
      on: true,
      why: 'Every clashing cell in the picture, whatever is selected: each keeps the colors most of its pixels have and the rest take their nearest, as the C64 shows it and exports write it (one step)',
    };
  }
  if (f.kind === 'roles' || f.limits) return { on: false, why: 'No cells clash' };
  return { on: false, why: f.noLimit || 'This format has no cell limits' };
}

function recolorNow(): { on: boolean; why: string } {
  const s = state();
  const report = s.pic?.report;
  return recolorState({
    kind: (s.doc && documentStore.formatInfo(s.doc.settings.format)?.clashes) ?? null,
    clashes: s.pic?.clash.length ?? 0,
    charClashes: report?.kind === 'chars' ? (report.clashes ?? 0) : null,
    floating: floating(),
    limits: hasCellLimits(),
    noLimit: noLimitText(),
  });
}

// Settles a waiting keep question by keeping what fits, then recolours every clashing cell.
export async function recolorClashes(): Promise<void> {
  if (viewExtensions.keepQuestion.pending()) viewExtensions.keepQuestion.settleKeepingWhatFits();
  await documentStore.apply('recolor_clashes');
}

const editActions: ActionDef[] = [
  undoAction,
  redoAction,
  selRow('cut', 'Cut', 'Ctrl+X'),
  selRow('copy', 'Copy', 'Ctrl+C'),
  { id: 'paste', label: 'Paste', keys: 'Ctrl+V', enabled: hasPicture, run: runEdit('paste'), native: true },
  selRow('deleteSel', 'Clear', 'Del'),
  selRow('revertSel', 'Revert to conversion', 'Shift+Del', 'The hand edits in the selection go: the conversion shows there again'),
  selRow('fillSecondary', 'Fill with secondary'),
  selRow('fillSel', 'Fill with fill style', 'Alt+Backspace', 'The Fill tool\'s fill style, in the primary color first'),
  { id: 'swapColors', label: 'Swap colors', keys: 'X', run: swapColours },
  selRow('flipH', 'Flip horizontally', 'Shift+H'),
  selRow('flipV', 'Flip vertically', 'Shift+V'),
  selRow('rotate', 'Rotate 90° clockwise', 'Shift+R'),
  selRow('rotateFree', 'Rotate or scale freely…', undefined, 'The Move tool: the angle, a turning handle and size handles on the floating piece'),
  selRow('scaleUp', 'Scale 2×'),
  selRow('scaleDown', 'Scale ½', undefined, 'Each 2 × 2 block one color: the Move tool’s Scale down option'),
  selRow('outline', 'Outline', undefined, 'A 1-px outline in the secondary color (the Outline ▾ options)'),
  selRow('shadow', 'Drop shadow', undefined, 'A shadow in the secondary color under it (the Shadow ▾ options)'),
  cellModeAction('recolor'),
  cellModeAction('keep'),
  cellModeAction('allow'),
  { id: 'brushBigger', label: 'Bigger brush', keys: ']', run: () => stepBrush(1) },
  { id: 'brushSmaller', label: 'Smaller brush', keys: '[', run: () => stepBrush(-1) },
  {
    id: 'roundBrush',
    label: 'Usual brush',
    enabled: () => edits().picked(),
    why: () => (edits().picked() ? 'Back to the usual brush from one picked up from the selection' : 'The Pencil paints with the usual brush already'),
    run: runEdit('roundBrush'),
  },
  selRow('brushFromSel', 'Use selection as brush', 'Ctrl+B', 'The Pencil paints with the selected pixels'),
  selRow('patternFromSel', 'Use selection as fill pattern', 'Ctrl+Shift+B', 'The selected pixels become the fill pattern, in their own colors, lined up with where they are (the tool in hand’s fill style, else the Fill tool’s)'),
  {
    id: 'mirrorCycle',
    label: 'Mirror painting: next',
    keys: 'Shift+M',
    run: () => {
      const next = nextMirror(toolStore.getState().mirror);
      toolStore.setOptions({ mirror: next.mirror });
      showToast(next.text);
    },
  },
  {
    id: 'cleanStrays',
    label: 'Clean up strays',
    enabled: () => hasPicture() && !floating(),
    why: () => (floating() ? 'Place the floating piece first' : 'Each stray pixel takes the color most of its neighbors have, in the selection or the whole picture'),
    run: () => viewExtensions.cleanStrays(),
  },
  {
    id: 'recolorClashes',
    label: 'Recolor clashing cells',
    enabled: () => recolorNow().on,
    why: () => recolorNow().why,
    run: recolorClashes,
  },
  {
    id: 'bake',
    label: 'Freeze conversion into edits',
    enabled: hasPicture,
    why: () => 'Every pixel of the conversion becomes a hand edit, so changing the settings later leaves the picture as it is',
    run: async () => void (await documentStore.apply('bake')),
  },
  {
    id: 'clearEdits',
    label: 'Clear all hand edits',
    enabled: () => Number(doc()?.edits ?? 0) > 0,
    why: () =>
      Number(doc()?.edits ?? 0) > 0 ? 'Every hand edit goes: the conversion shows again (Undo brings them back)' : 'No hand edits yet',
    run: async () => void (await documentStore.apply('clear_edits')),
  },
];

const selectActions: ActionDef[] = [
  { id: 'selectAll', label: 'All', keys: 'Ctrl+A', enabled: hasPicture, run: runEdit('selectAll') },
  { id: 'deselect', label: 'Deselect', keys: 'Ctrl+D', enabled: hasSelection, why: () => (hasSelection() ? null : 'Nothing is selected'), run: runEdit('deselect') },
  { id: 'invertSel', label: 'Inverse', keys: 'Ctrl+Shift+I', enabled: hasPicture, run: runEdit('invertSel') },
  {
    id: 'selTransparent',
    label: 'Transparent in the source',
    enabled: () => transparentWhy(doc(), hasPicture()) === null,
    why: () => transparentWhy(doc(), hasPicture()) ?? transparentTooltip,
    run: runEdit('selTransparent'),
  },
  selRow('selGrow', 'Grow…', undefined, 'Make the selection bigger by a number of pixels'),
  selRow('selShrink', 'Shrink…', undefined, 'Make the selection smaller by a number of pixels'),
  {
    ...selRow('saveSel', 'Save selection…', undefined, 'Keep the selection by name, saved with the project, to load it again later'),
    enabled: () => hasPicture() && hasSelection(),
  },
  floatRow('place', 'Place the floating piece', 'Enter'),
  floatRow('stamp', 'Stamp a copy', undefined, 'Put a copy down; the piece floats on'),
  { id: 'escape', label: 'Put back / deselect', keys: 'Esc', enabled: hasSelection, why: () => (hasSelection() ? null : 'Nothing is selected or floating'), run: runEdit('escape') },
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

function toggle(id: string, label: string, keys: string | undefined, on: () => boolean, flip: () => void, why?: string): ActionDef {
  return { id, label, ...(keys ? { keys } : {}), checked: on, run: flip, ...(why ? { why: () => why } : {}) };
}

type Aspect = 'square' | 'pal' | 'ntsc';
function aspectAction(id: string, label: string, aspect: Aspect, named: string): ActionDef {
  return {
    id,
    label,
    checked: () => doc()?.settings.frame.aspect === aspect,
    run: () => {
      if (doc()?.settings.frame.aspect === aspect) return;
      documentStore.updateSettings((s) => void (s.frame.aspect = aspect), `Pixel aspect: ${named}`);
    },
  };
}

function sketchPlace(under: boolean): void {
  sketchStore.setState({ under, show: true });
}

const viewActions: ActionDef[] = [
  viewAction('viewResult', 'Result', 'Alt+1', 'result', true),
  viewAction('viewSource', 'Source and frame', 'Alt+2', 'source', true),
  viewAction('viewCompare', 'Compare with source', 'Alt+3', 'compare', true),
  viewAction('viewCrt', 'CRT', 'Alt+4', 'crt', true),
  ...previewActionRows,
  toggle(
    'sidePanels',
    'Side panels',
    'Ctrl+\\',
    () => viewStore.getState().sidePanels,
    () => viewStore.set({ sidePanels: !viewStore.getState().sidePanels }),
    'Hidden, the canvas takes their room: a bigger Fit on a small screen',
  ),
  { id: 'zoomIn', label: 'Zoom in', keys: 'Ctrl+=', run: () => zoomFromMenu(1) },
  { id: 'zoomOut', label: 'Zoom out', keys: 'Ctrl+-', run: () => zoomFromMenu(-1) },
  { id: 'zoomFit', label: 'Fit to window', keys: 'Ctrl+0', run: () => documentStore.set({ fit: true, pan: [0, 0] }) },
  {
    id: 'zoom100',
    label: 'Actual pixels (2×)',
    keys: 'Ctrl+1',
    title: () => `Actual pixels (${zoomLabel(actualPixelsStep())})`,
    run: () => documentStore.set({ zoom: actualPixelsStep(), fit: false, pan: [0, 0] }),
  },
  aspectAction('aspectSquare', 'Square pixels', 'square', 'square'),
  aspectAction('aspectPal', 'PAL TV', 'pal', 'PAL'),
  aspectAction('aspectNtsc', 'NTSC TV', 'ntsc', 'NTSC'),
  toggle('grid', 'Pixel grid', "Ctrl+'", () => state().grid, () => documentStore.set({ grid: !state().grid })),
  toggle('cells', 'Format guides (cells, chars, sprites)', 'Ctrl+;', () => state().cells, () => documentStore.set({ cells: !state().cells })),
  {
    id: 'spritesView',
    label: 'Sprites',
    keys: 'Q',
    enabled: spritesOffOffered,
    checked: () => spritesOffOffered() && !toolStore.getState().spritesHidden,
    why: () =>
      spritesOffOffered()
        ? 'Show the sprites, or the bitmap alone'
        : 'Only the formats with sprites over or behind a bitmap have sprites to turn off',
    run: toggleSprites,
  },
  {
    id: 'sketchDraw',
    label: 'Draw on sketch layer',
    keys: 'S',
    enabled: hasPicture,
    checked: () => sketchStore.getState().draw,
    why: () => 'Construction lines and rough sketches in a free color: saved with the project, never exported or sent to a C64',
    run: () => {
      if (overlay.dragging) return;
      const on = !sketchStore.getState().draw;
      setSketchDrawing(on);
      showToast(on ? 'Drawing on the sketch layer (the Pencil, the Eraser, the Shapes, the Text)' : 'Drawing on the picture');
    },
  },
  toggle('sketchShow', 'Show sketch', 'Shift+S', () => sketchStore.getState().show, () =>
    sketchStore.setState({ show: !sketchStore.getState().show }),
  ),
  toggle('sketchOver', 'Sketch over the picture', undefined, () => !sketchStore.getState().under, () => sketchPlace(false)),
  toggle(
    'sketchUnder',
    'Sketch under: shows through the background color',
    undefined,
    () => sketchStore.getState().under,
    () => sketchPlace(true),
    'The sketch under the picture: it shows through the pixels in the background color (the format’s background, else the picture’s most common color), so painting over a line hides it',
  ),
  {
    id: 'sketchClear',
    label: 'Clear sketch',
    enabled: () => Number(doc()?.sketch ?? 0) > 0,
    why: () => (Number(doc()?.sketch ?? 0) > 0 ? null : 'The sketch layer is empty'),
    run: async () => void (await documentStore.apply('sketch_clear')),
  },
  toggle(
    'lumaView',
    'Brightness only',
    'Y',
    () => viewStore.getState().luma !== 'off',
    () => viewStore.set({ luma: viewStore.getState().luma === 'off' ? 'lstar' : 'off' }),
    'The picture in brightness only, to check its contrast and readability; painting works as usual',
  ),
  toggle(
    'lumaLevels',
    'Luma levels (9)',
    'Shift+Y',
    () => viewStore.getState().luma === 'levels',
    () => viewStore.set({ luma: viewStore.getState().luma === 'levels' ? 'off' : 'levels' }),
    "The later VIC-II chips' 9 luma levels: colors the chip gives one brightness show as one gray",
  ),
  toggle('strays', 'Mark stray pixels', undefined, () => viewStore.getState().strays, () => viewStore.set({ strays: !viewStore.getState().strays })),
  toggle('jaggies', 'Mark jaggies', undefined, () => viewStore.getState().jaggies, () => viewStore.set({ jaggies: !viewStore.getState().jaggies })),
  toggle('markEdits', 'Mark hand edits', undefined, () => state().markEdits, () => documentStore.set({ markEdits: !state().markEdits })),
  {
    id: 'trace',
    label: 'Trace the source',
    keys: 'Shift+O',
    enabled: () => Boolean(doc()?.source),
    checked: () => viewStore.getState().trace,
    why: () => (doc()?.source ? 'The source picture over your painting, lined up with it' : 'No source picture to trace'),
    run: () => viewStore.set({ trace: !viewStore.getState().trace }),
  },
];

const runFormat = () => {
  const format = doc()?.settings.format;
  return format ? documentStore.formatInfo(format) : null;
};

const runActions: ActionDef[] = [
  {
    id: 'runVice',
    label: 'In VICE',
    keys: 'F5',
    title: () => viceTitle(runFormat()),
    enabled: () => hasPicture() && viceWhy(runFormat()) === null,
    why: () => viceWhy(runFormat()),
    run: runVice,
  },
  {
    id: 'runUltimate',
    label: 'On C64 Ultimate',
    keys: 'Shift+F5',
    title: () => ultimateTitle(runFormat(), readRunPrefs().host),
    enabled: () => hasPicture() && ultimateWhy(runFormat()) === null,
    why: () => ultimateWhy(runFormat()),
    run: confirmUltimate,
  },
];

const helpActions: ActionDef[] = [
  {
    id: 'help',
    label: 'Vardello help',
    why: () => 'The help pages, in your browser',
    run: () => openWebPage(helpPage),
  },
  { id: 'shortcuts', label: 'Keyboard shortcuts', keys: 'F1', run: () => send('vardello-keys') },
  { id: 'about', label: 'About Vardello', run: () => send('vardello-about') },
];

// The actions no menu shows: keys only.
const keyActions: ActionDef[] = [
  selRow('deleteBs', 'Clear', 'Backspace'),
  { id: 'nextShape', label: 'Next shape', keys: 'Shift+U', run: nextShape },
  { id: 'gradientTool', label: 'Gradient tool', keys: 'Shift+G', run: () => chooseTool('gradient') },
];

// Every action, in table order (the first whose keys match a chord runs).
export const actionList: readonly ActionDef[] = [
  ...fileActions,
  ...editActions,
  ...selectActions,
  ...viewActions,
  ...runActions,
  ...helpActions,
  ...keyActions,
];

// Keyed by id, but for the three cell-limit actions (cellsRecolor, cellsKeep, cellsAllow).
const tableKey = (id: string) => id.replace(/-(\w)/g, (_m, c: string) => c.toUpperCase());
export const commands: Record<string, ActionDef> = Object.fromEntries(actionList.map((a) => [tableKey(a.id), a]));

// An action by its id.
export function actionById(id: string): ActionDef | undefined {
  return actionList.find((a) => a.id === id);
}

export function actionOn(action: ActionDef): boolean {
  return action.enabled ? action.enabled() : true;
}

// Runs an action by name when it is on; whether it ran.
export function runAction(id: string): boolean {
  const action = commands[id] ?? actionById(id);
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
  for (const action of actionList) if (action.keys?.toLowerCase() === wanted) return action;
  return null;
}

const isActionKey = (chord: string) => actionForChord(chord) !== null;

const arrows: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

const loneModifiers = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);

function onKeyDown(e: KeyboardEvent): void {
  if (madeUpEscapes.has(e)) return;
  statusLine.release();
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
    // Any key answers the waiting question: Esc and Ctrl+Z drop the stroke, the rest keep what fits,
    // and what the key's own action says joins the report of what was kept.
    const drop = chord === 'Esc' || chord === 'Ctrl+Z';
    const since = statusLine.mark();
    if (drop) viewExtensions.keepQuestion.cancel();
    else viewExtensions.keepQuestion.settleKeepingWhatFits();
    if (!drop) statusLine.hold(since);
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
  // The arrows nudge the floating piece, the selected pixels (Move) or the selection outline.
  const arrow = arrows[e.key];
  if (arrow && !e.ctrlKey && !e.altKey && !e.metaKey && (selectionTools.includes(tool) || floating())) {
    if (edits().nudge(arrow[0], arrow[1], e.shiftKey, tool === 'move')) e.preventDefault();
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
  const onPaste = (e: ClipboardEvent) => void (topModal() === null && edits().paste(e));
  // A press starts another action: what a key's action said is no longer joined.
  const onPress = () => statusLine.release();
  target.addEventListener('keydown', onKeyDown);
  target.addEventListener('paste', onPaste);
  target.addEventListener('pointerdown', onPress, true);
  return () => {
    target.removeEventListener('keydown', onKeyDown);
    target.removeEventListener('paste', onPaste);
    target.removeEventListener('pointerdown', onPress, true);
  };
}
