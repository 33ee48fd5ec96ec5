// Every tool of the picture view in one ordered registry: which tools exist, their order and groups
// in the toolbar, their keys, the formats that offer them and why one can't be used now; switching
// (a waiting stroke question settled, the old tool called off, a floating piece placed) and the
// reactions to a change of format. The tools come in one explicit list (`installTools`, from
// tools/tool_list): a row is offered once the list has given it its tool.

import type { ComponentType } from 'react';
import { fillGrid } from '../fills/fill_grid';
import { cellRule } from '../paint/cell_rule';
import type { IconName } from '../panels/icons';
import type { FormatRow, ModeKey } from '../protocol/commands';
import { documentStore, type DocumentState, type Picture } from '../store/document';
import { toolStore, toolSwitchHooks } from '../toolstate/tool_store';
import type { ViewGeometry } from '../views/geometry';
import { viewExtensions, type Ctx, type PicturePointer, type ViewTool } from '../views/view_extensions';

export interface ToolDef extends ViewTool {
  id: string;
  name: string;
  // The key that selects it, as menus write it ("B", "Shift+G").
  key: string;
  tip: string;
  icon: IconName;
  // The icon the toolbar shows now, when it follows the tool's options (with a corner mark).
  currentIcon?(): IconName;
  // The formats that offer it, by their catalogue rows (every format when left out).
  offeredIn?(row: FormatRow): boolean;
  why?(): string | null;
  busy?(): boolean;
  onKey?(e: KeyboardEvent): boolean;
  Options?: ComponentType;
}

export interface ToolRow {
  id: string;
  name: string;
  key: string;
  offeredIn?(row: FormatRow): boolean;
  nav?: boolean;
  keepsFloats?: boolean;
  altPicks?: boolean;
}

// In the menus' order; the toolbar's groups below.
export const toolRows: readonly ToolRow[] = [
  { id: 'frame', name: 'Frame', key: 'C', nav: true },
  { id: 'move', name: 'Move', key: 'V', keepsFloats: true },
  { id: 'marquee', name: 'Rectangle select', key: 'M', keepsFloats: true },
  { id: 'lasso', name: 'Lasso', key: 'L', keepsFloats: true },
  { id: 'wand', name: 'Magic wand', key: 'W', keepsFloats: true },
  { id: 'pencil', name: 'Pencil', key: 'B', altPicks: true },
  { id: 'eraser', name: 'Eraser', key: 'E' },
  { id: 'fill', name: 'Fill', key: 'G', altPicks: true },
  { id: 'gradient', name: 'Gradient', key: 'Shift+G' },
  { id: 'replace', name: 'Replace color', key: 'R', altPicks: true },
  { id: 'shapes', name: 'Shapes', key: 'U', altPicks: true },
  { id: 'text', name: 'Text', key: 'T', altPicks: true },
  { id: 'image', name: 'Image stamp', key: 'K', altPicks: true },
  { id: 'sprites', name: 'Sprites', key: 'A', offeredIn: (row) => row.options.includes('ks') },
  { id: 'snap', name: 'Snap', key: 'N', offeredIn: (row) => row.painting.unit === 'character' },
  { id: 'picker', name: 'Eyedropper', key: 'I' },
  { id: 'hand', name: 'Hand', key: 'H', nav: true },
  { id: 'zoom', name: 'Zoom', key: 'Z', nav: true },
];

export const toolGroups: readonly (readonly string[])[] = [
  ['frame'],
  ['move', 'marquee', 'lasso', 'wand'],
  ['pencil', 'eraser', 'fill', 'gradient', 'replace', 'shapes', 'text', 'image'],
  ['sprites', 'snap'],
  ['picker', 'hand', 'zoom'],
];

export const selectionTools: readonly string[] = ['move', 'marquee', 'lasso', 'wand'];

// The tool modules' parts of a row: tip, icon, handlers, options.
export type ToolParts = Omit<ToolDef, keyof ToolRow> & Partial<Pick<ToolDef, 'nav' | 'keepsFloats' | 'altPicks'>>;

const registered = new Map<string, ToolDef>();

export function registerTool(id: string, parts: ToolParts): ToolDef {
  const row = toolRows.find((r) => r.id === id) ?? { id, name: id, key: '' };
  const def: ToolDef = { ...row, ...parts };
  registered.set(id, def);
  return def;
}

export function toolLanded(id: string): boolean {
  return registered.has(id);
}

// A tool's state: which of its states it is in (idle, a stroke or a drag under way, a polygon being
// clicked, a picture loaded) with what it remembers between events. Its module keeps it in a
// slot; the registry makes it afresh whenever it installs the tool, and hands it to the tool's
// handlers. Tools that share one (the Pencil and the Eraser, Fill and Gradient, the selection
// tools) name the same slot.
export class ToolStateSlot<S> {
  private made: { state: S } | null = null;

  constructor(private readonly make: () => S) {}

  // The state now (made at the first look when no installation made it yet: a unit under test).
  get state(): S {
    this.made ??= { state: this.make() };
    return this.made.state;
  }

  renew(): void {
    this.made = { state: this.make() };
  }
}

// A tool as its module hands it over: the row it fills, the parts only it knows, and the slot of
// its state when it keeps one.
export interface Tool extends ToolParts {
  id: string;
  slot?: { renew(): void };
}

type Handlers = 'down' | 'drag' | 'up' | 'hover' | 'cancel' | 'cursor' | 'overlay' | 'busy' | 'onKey';

// A tool's handlers that take its state as their last argument.
export interface StateHandlers<S> {
  down?: (e: PicturePointer, pic: Picture, s: S) => void;
  drag?: (e: PicturePointer, pic: Picture, s: S) => void;
  up?: (e: PicturePointer, pic: Picture, s: S) => void;
  hover?: (e: PicturePointer | null, pic: Picture, s: S) => void;
  cancel?: (s: S) => void;
  cursor?: (e: PicturePointer | null, s: S) => string | null;
  overlay?: (ctx: Ctx, g: ViewGeometry, pic: Picture, s: S) => void;
  busy?: (s: S) => boolean;
  onKey?: (e: KeyboardEvent, s: S) => boolean;
}

// The parts of a tool that keeps a state.
export type StatefulParts<S> = Omit<ToolParts, Handlers> & StateHandlers<S>;

// A tool whose handlers are handed the state in its slot at each call.
export function toolWithState<S>(id: string, slot: ToolStateSlot<S>, parts: StatefulParts<S>): Tool {
  const { down, drag, up, hover, cancel, cursor, overlay, busy, onKey, ...rest } = parts;
  const tool: Tool = { ...rest, id, slot };
  if (down) tool.down = (e, pic) => down(e, pic, slot.state);
  if (drag) tool.drag = (e, pic) => drag(e, pic, slot.state);
  if (up) tool.up = (e, pic) => up(e, pic, slot.state);
  if (hover) tool.hover = (e, pic) => hover(e, pic, slot.state);
  if (cancel) tool.cancel = () => cancel(slot.state);
  if (cursor) tool.cursor = (e) => cursor(e, slot.state);
  if (overlay) tool.overlay = (ctx, g, pic) => overlay(ctx, g, pic, slot.state);
  if (busy) tool.busy = () => busy(slot.state);
  if (onKey) tool.onKey = (e) => onKey(e, slot.state);
  return tool;
}

// Installs the tools of the list, each with its state made afresh.
export function installTools(tools: readonly Tool[]): void {
  for (const { id, slot, ...parts } of tools) {
    slot?.renew();
    registerTool(id, parts);
  }
}

// The tool by id; an id not in the registry gives the Pencil.
export function toolDef(id: string): ToolDef {
  return registered.get(id) ?? registered.get('pencil') ?? { id: 'pencil', name: 'Pencil', key: 'B', tip: '', icon: 'pencil' };
}

const currentFormat = (s: DocumentState = documentStore.getState()): ModeKey | null => s.doc?.settings.format ?? null;

// Landed, and offered in the document's format (when it names the formats that offer it).
export function toolOffered(id: string, format: ModeKey | null = currentFormat()): boolean {
  const def = registered.get(id);
  if (!def) return false;
  if (!def.offeredIn) return true;
  const row = format === null ? null : documentStore.formatInfo(format);
  return row !== null && def.offeredIn(row);
}

export function whyNot(id: string): string | null {
  return registered.get(id)?.why?.() ?? null;
}

// The row whose key is the chord, compared in lower case ("Shift+G" is another chord than "G").
export function toolRowForKey(chord: string): ToolRow | undefined {
  const wanted = chord.toLowerCase();
  return toolRows.find((r) => r.key.toLowerCase() === wanted);
}

// The offered tool whose key is the chord.
export function toolForKey(chord: string, format: ModeKey | null = currentFormat()): string | null {
  const row = toolRowForKey(chord);
  return row && toolOffered(row.id, format) ? row.id : null;
}

export const crtRefusal = 'No painting in the CRT view: Alt+1 goes back to the picture.';

// Chooses a tool from a key or a toolbar click; in the CRT view it also says painting waits.
export function chooseTool(id: string): void {
  toolStore.setTool(id);
  if (documentStore.getState().view === 'crt') documentStore.say(crtRefusal);
}

// A tool the format doesn't offer (or whose handlers aren't there yet) is refused quietly.
toolSwitchHooks.refuse = (id) => (toolOffered(id) ? whyNot(id) : '');
toolSwitchHooks.say = (text) => documentStore.say(text);
toolSwitchHooks.beforeSwitch = (from, to) => {
  if (viewExtensions.keepQuestion.pending()) viewExtensions.keepQuestion.settleKeepingWhatFits();
  registered.get(from)?.cancel?.();
  const next = registered.get(to);
  if (next && !next.keepsFloats && !next.nav && viewExtensions.floating.exists()) viewExtensions.floating.place();
};

// The Eyedropper: the shown colour under the pointer becomes the primary (left) or secondary (right).
function pick(e: PicturePointer, pic: Picture): void {
  if (!e.inside) return;
  const c = pic.shown[e.y * pic.w + e.x] & 15;
  documentStore.set(e.button === 2 ? { secondary: c } : { primary: c });
}

export const eyedropperTool: Tool = {
  id: 'picker',
  tip: 'Pick a color from the picture: left button the primary, right the secondary (or Alt-click with a paint tool)',
  icon: 'picker',
  down: pick,
  drag: pick,
  cursor: () => 'copy',
};
// The view handles the Hand's and the Zoom's clicks itself.
export const handTool: Tool = { id: 'hand', tip: 'Pan the view (or hold Space with any tool)', icon: 'hand', cursor: () => 'grab' };
export const zoomTool: Tool = { id: 'zoom', tip: 'Click to zoom in, Alt-click or right-click to zoom out', icon: 'zoom', cursor: () => 'zoom-in' };

// The formats whose cells are their own units (characters, sprites): their guides come on with them.
const guidedFormat = (format: ModeKey): boolean => (documentStore.formatInfo(format)?.painting.unit ?? 'none') !== 'none';

// Whether the guides are on because a format turned them on.
let guidesByFormat = false;
let turningGuides = false;

export function guidesTurnedOnByFormat(): boolean {
  return guidesByFormat;
}

function setGuides(on: boolean): void {
  turningGuides = true;
  try {
    documentStore.set({ cells: on });
  } finally {
    turningGuides = false;
  }
}

// The fill grid follows the format, its settings (wide pixels, the mixed band), the picture's
// size and its cell rule.
function updateFillGrid(s: DocumentState): void {
  const settings = s.doc?.settings ?? null;
  fillGrid.update({
    format: settings ? documentStore.formatInfo(settings.format) : null,
    settings,
    width: s.pic?.w ?? 0,
    height: s.pic?.h ?? 0,
    rule: cellRule(s.pic),
  });
}

export function reactToDocument(s: DocumentState, p: DocumentState): void {
  if (s.doc?.settings !== p.doc?.settings || s.pic !== p.pic || s.init !== p.init) updateFillGrid(s);
  if (s.cells !== p.cells && !turningGuides) guidesByFormat = false;
  const format = currentFormat(s);
  const before = currentFormat(p);
  const tool = toolStore.getState().tool;
  if (s.doc !== p.doc && whyNot(tool) !== null) toolStore.setTool('pencil');
  if (format === null || format === before) return;
  if (!toolOffered(toolStore.getState().tool, format)) toolStore.setTool('pencil');
  if (guidedFormat(format)) {
    if (!s.cells) {
      setGuides(true);
      guidesByFormat = true;
    }
  } else if (guidesByFormat) {
    setGuides(false);
    guidesByFormat = false;
  }
}

documentStore.subscribe(reactToDocument);

// The toolbar's layouts, tried in order: the first whose content overflows its height by at most
// 1 px, else three packed columns that scroll.
export const toolbarLayouts = ['one', 'two', 'two-packed', 'three-packed'] as const;
export type ToolbarLayout = (typeof toolbarLayouts)[number];

export function chooseToolbarLayout(overflow: (layout: ToolbarLayout) => number): { layout: ToolbarLayout; scroll: boolean } {
  for (const layout of toolbarLayouts) if (overflow(layout) <= 1) return { layout, scroll: false };
  return { layout: 'three-packed', scroll: true };
}
