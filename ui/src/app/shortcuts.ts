// The Keyboard shortcuts dialog's rows: the tools' keys, each menu's chords, the further keys and
// gestures, and the menu keys. A key shows once, in the first row that names it.

import { macStyle } from '../store/keys';
import { menuActionIds, type MenuDef } from './menu_tree';

export interface KeyRow {
  key: string;
  meaning: string;
}

export interface ShortcutSection {
  title: string;
  rows: KeyRow[];
}

// The keys and gestures no single action stands for.
export const OTHER_KEYS: readonly KeyRow[] = [
  { key: 'Backspace', meaning: 'Clear the selection to the background color (as Del)' },
  { key: 'Arrows', meaning: 'Move the floating piece or the selected pixels a pixel (Move tool), or the selection outline' },
  { key: 'Shift+arrows', meaning: 'The same, a cell at a time' },
  { key: 'Hold Space', meaning: 'Pan the view by dragging (the Hand tool for a moment)' },
  {
    key: 'Enter / Esc',
    meaning:
      'A gradient being placed: put it in / drop it (Shift-drag: whole 15° angles; Ctrl-drag an end: a new line from there; drag the line: move it)',
  },
  { key: 'Hold O', meaning: 'Show the conversion without your hand edits' },
  { key: 'Shift-drag / Alt-drag', meaning: 'Add to / take away from the selection; both: keep what both have' },
  { key: 'Ctrl-drag', meaning: 'Move the selected pixels with a selection tool' },
  { key: 'Shift-drag (Move, the turning handle)', meaning: 'Turn the floating piece in 15° steps' },
  { key: 'Shift-drag (Move, a size handle)', meaning: 'Scale the floating piece keeping its shape' },
  { key: 'Alt-drag (Move)', meaning: 'Move a copy of the selected pixels' },
  { key: 'Shift-click (Pencil)', meaning: 'A straight line from where the last stroke ended' },
  { key: 'Right button (Pencil, Shade)', meaning: 'Shade darker (Alt+click picks a color, as in the other painting tools)' },
  { key: 'Shift+H / Shift+V / Shift+R (Pencil)', meaning: 'Flip or turn the brush picked up from the selection (when nothing is selected)' },
  { key: 'Drag the mirror center (Pencil, Eraser)', meaning: 'Move the center the Mirror option mirrors and turns about' },
  { key: 'Shift (Shapes)', meaning: 'Clean-angle lines (the Angles option: even steps, slopes as seen), squares and circles' },
  {
    key: 'Enter / Backspace / Esc (Polygon, Curve)',
    meaning: 'Close the polygon (or double-click) or end the curve / take the last corner or bend back / drop it',
  },
  { key: 'Shift+[ / Shift+]', meaning: 'A dither mix a level less / more (Pencil, Fill, Shapes, Image stamp painting one)' },
  {
    key: 'A',
    meaning: 'Sprites tool (Multicolor / Hires + sprites): choose, drag, add sprites; Del takes the chosen one away',
  },
  {
    key: 'N',
    meaning:
      'Snap tool (charset logo, pictures in characters): a cell takes the nearest character another cell has; Alt+click chooses its character (Characters panel)',
  },
  { key: '1-4 / Shift+1-4', meaning: 'A sprite sheet: its roles (transparent, $D025, own, $D026) as the primary / secondary color' },
];

export interface ShortcutAction {
  id: string;
  label: string;
  keys?: string;
  macKeys?: string;
}

export interface ShortcutInputs {
  tools: readonly { name: string; key: string }[];
  menus: readonly MenuDef[];
  actions: readonly ShortcutAction[];
  mac: boolean;
}

// On a Mac: the symbols, and a lone Shift before a letter, digit, function key or Del as ⇧.
function macKey(key: string): string {
  return macStyle(key.replace(/(^|[\s/(])Shift\+(?=(?:[A-Z0-9]|F\d{1,2}|Del)\b)/g, '$1⇧'));
}

export function shortcutSections({ tools, menus, actions, mac }: ShortcutInputs): ShortcutSection[] {
  const byId = new Map(actions.map((a) => [a.id, a]));
  const chord = (a: ShortcutAction) => (mac && a.macKeys ? a.macKeys : a.keys);
  const seen = new Set<string>();
  const sections: ShortcutSection[] = [];
  const add = (title: string, rows: KeyRow[]) => {
    const kept = rows.filter((r) => {
      const k = r.key.toLowerCase();
      if (seen.has(k)) return false;
      seen.add(k);
      return true;
    });
    if (kept.length > 0) sections.push({ title, rows: kept });
  };
  const other = new Map(OTHER_KEYS.map((r) => [r.key.toLowerCase(), r.meaning]));
  add(
    'Tools',
    tools.filter((t) => t.key).map((t) => ({ key: t.key.length === 1 ? t.key.toUpperCase() : t.key, meaning: other.get(t.key.toLowerCase()) ?? t.name })),
  );
  const inMenus = new Set<string>();
  for (const menu of menus) {
    const rows: KeyRow[] = [];
    for (const id of menuActionIds(menu)) {
      inMenus.add(id);
      const a = byId.get(id);
      const key = a && chord(a);
      if (a && key) rows.push({ key, meaning: a.label });
    }
    add(`${menu.name} menu`, rows);
  }
  add('More keys', [
    ...OTHER_KEYS,
    ...actions.filter((a) => !inMenus.has(a.id) && chord(a)).map((a) => ({ key: chord(a) ?? '', meaning: a.label })),
    { key: 'Wheel', meaning: 'Zoom the view (with the Frame tool: scale the source on the screen; Ctrl+wheel zooms the view)' },
    { key: 'Double-click a slider', meaning: 'Reset it' },
  ]);
  // Linux has no lone Alt tap that opens the menus: F10 does.
  add('Menus', [
    { key: 'F10', meaning: 'The menu bar (its File); again: back to the picture' },
    { key: menus.map((m) => `Alt+${m.name[0]}`).join(' / '), meaning: `That menu: ${menus.map((m) => m.name).join(', ')}` },
    { key: 'Arrows / Enter / Esc', meaning: 'In a menu: go through its rows and to the next menu, choose a row, close it' },
  ]);
  if (!mac) return sections;
  return sections.map((s) => ({ title: s.title, rows: s.rows.map((r) => ({ key: macKey(r.key), meaning: macStyle(r.meaning) })) }));
}
