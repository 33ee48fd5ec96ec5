// A menu's rows as they read the moment it is drawn: each action's label, chord, tick, whether it
// is on and why not, and the submenus with their own rows (the actions' lists, the recent files, the
// saved selections). Apart from the menu bar so that what a row says stays separate from how the
// bar opens, places and moves between its menus.

import { openRecent, recentFiles } from '../files/files';
import { recentEntries } from '../files/paths';
import { noLimitText } from '../paint/cell_rule';
import { selectionMode } from '../tools/selection';
import { documentStore } from '../store/document';
import { macNaming } from '../store/keys';
import { actionChordShown, actionById, actionOn, hasCellLimits, runAction } from './actions';
import { loadSelection } from './selections';
import { loadTooltip, savedSizeNote } from './selection_texts';
import { submenus, type MenuDef } from './menu_tree';

export interface ActionRow {
  kind: 'action';
  id: string;
  label: string;
  note: string | null;
  chord: string | null;
  on: boolean;
  checked: boolean;
  why: string | null;
  // The modifier keys of the click that chose the row, for the rows that combine with the selection.
  run: (keys?: RowKeys) => void;
}
export type RowKeys = Pick<MouseEvent, 'shiftKey' | 'altKey'>;
export interface SubRow {
  kind: 'sub';
  label: string;
  radio: string | null;
  on: boolean;
  enterable: boolean;
  why: string | null;
  rows: Row[];
}
export type Row = { kind: 'sep' } | ActionRow | SubRow;

// Every id of the menus' tree names an action of the table (a unit test holds them together);
// one that didn't would be left out.
function actionRow(id: string): Row[] {
  const a = actionById(id);
  if (!a) return [];
  const chord = actionChordShown(a);
  return [{
    kind: 'action',
    id,
    label: a.title?.() ?? a.label,
    note: null,
    chord: chord ? macNaming(chord) : null,
    on: actionOn(a),
    checked: a.checked?.() ?? false,
    why: macNaming(a.why?.() ?? null) ?? null,
    run: () => void runAction(id),
  }];
}

const itemRows = (ids: readonly string[]): Row[] => ids.flatMap((id) => (id === '-' ? [{ kind: 'sep' }] : actionRow(id)));

function recentRows(): Row[] {
  return recentEntries(recentFiles()).map((e) => ({
    kind: 'action',
    id: `recent:${e.path}`,
    label: e.name,
    note: e.note,
    chord: null,
    on: true,
    checked: false,
    why: e.path,
    run: () => void openRecent(e.path),
  }));
}

function selectionRows(): Row[] {
  const s = documentStore.getState();
  const pic = s.pic;
  return (s.doc?.selections ?? []).map((sel) => {
    const note = pic === null ? null : savedSizeNote(pic, sel);
    return {
      kind: 'action',
      id: `loadsel:${sel.name}`,
      label: sel.name,
      note,
      chord: null,
      on: true,
      checked: false,
      why: note ? `Saved at ${note} in another format: loads at the same spot of the screen.\n${loadTooltip}` : loadTooltip,
      run: (keys) => void loadSelection(sel.name, selectionMode(keys?.shiftKey ?? false, keys?.altKey ?? false, 'new')),
    };
  });
}

function subRow(label: string): SubRow {
  const def = submenus[label];
  let rows: Row[];
  let enabled = true;
  let why: string | null = null;
  if (label === 'Open recent') rows = recentRows();
  else if (label === 'Load selection') rows = selectionRows();
  else rows = itemRows(def?.items ?? []);
  if (label === 'Cell limits') {
    enabled = hasCellLimits();
    why = enabled ? null : noLimitText();
  }
  const actions = rows.filter((r): r is ActionRow => r.kind === 'action');
  const on = enabled && actions.length > 0;
  const ticked = def?.radio && on ? actions.find((r) => r.checked) : undefined;
  return {
    kind: 'sub',
    label,
    radio: ticked?.label ?? null,
    on,
    enterable: on && actions.some((r) => r.on),
    why: on ? null : (why ?? (actions.length === 0 ? (def?.empty ?? null) : null)),
    rows,
  };
}

// A menu's rows with every predicate and text worked out now.
export function menuRows(menu: MenuDef): Row[] {
  return menu.items.flatMap((e) => (typeof e === 'string' ? (e === '-' ? [{ kind: 'sep' }] : actionRow(e)) : [subRow(e.sub)]));
}
