import { describe, expect, it } from 'vitest';
import { toolRows } from '../tools/registry';
import { actionList } from './actions';
import { menuTree } from './menu_tree';
import { shortcutSections, type ShortcutSection } from './shortcuts';

const sections = (mac: boolean) => shortcutSections({ tools: toolRows, menus: menuTree, actions: actionList, mac });
const where = (all: ShortcutSection[], key: string) => all.flatMap((s) => s.rows.filter((r) => r.key === key).map((r) => [s.title, r.meaning]));

describe('the keyboard shortcuts', () => {
  const all = sections(false);
  it.each<[string, [string, string][]]>([
    ['Shift+G', [['Tools', 'Gradient']]],
    ['A', [['Tools', 'Sprites tool (Multicolor / Hires + sprites): choose, drag, add sprites; Del takes the chosen one away']]],
    ['N', [['Tools', 'Snap tool (charset logo, pictures in characters): a cell takes the nearest character another cell has; Alt+click chooses its character (Characters panel)']]],
    ['B', [['Tools', 'Pencil']]],
    ['Backspace', [['More keys', 'Clear the selection to the background color (as Del)']]],
    ['Ctrl+Z', [['Edit menu', 'Undo']]],
    ['Ctrl+Y', [['Edit menu', 'Redo']]],
    ['F10', [['Menus', 'The menu bar (its File); again: back to the picture']]],
    ['Alt+F / Alt+E / Alt+S / Alt+V / Alt+R / Alt+H', [['Menus', 'That menu: File, Edit, Select, View, Run, Help']]],
  ])('%s shows once, where it belongs', (key, rows) => expect(where(all, key)).toEqual(rows));

  it('keeps the sections in order and names the menus', () => {
    expect(all.map((s) => s.title)).toEqual(['Tools', 'File menu', 'Edit menu', 'Select menu', 'View menu', 'Run menu', 'Help menu', 'More keys', 'Menus']);
    // The keys-only action whose key no earlier row took: Shift+U.
    expect(where(all, 'Shift+U')).toEqual([['More keys', 'Next shape']]);
  });

  it('on a Mac writes the symbols, a lone Shift as ⇧', () => {
    const mac = sections(true);
    expect(where(mac, '⇧G')).toEqual([['Tools', 'Gradient']]);
    expect(where(mac, '⇧⌘Z')).toEqual([['Edit menu', 'Redo']]);
    expect(where(mac, '⌘S')).toEqual([['File menu', 'Save project']]);
    expect(where(mac, '⇧Del')).toEqual([['Edit menu', 'Revert to conversion']]);
    expect(where(mac, '⇧F5')).toEqual([['Run menu', 'On C64 Ultimate']]);
    expect(mac.flatMap((s) => s.rows).some((r) => /Shift\+[A-Z0-9]\b|Ctrl\+/.test(r.key))).toBe(false);
  });
});
