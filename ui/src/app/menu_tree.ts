// The menus' tree: each menu's action ids in order, "-" a separator, and the submenus by label.
// Two submenus take their rows from the document at drawing time ("Open recent", "Load
// selection"); the others list actions.

export interface SubmenuRef {
  sub: string;
}
export type MenuEntry = string | SubmenuRef;

export interface MenuDef {
  name: string;
  items: MenuEntry[];
}

export interface SubmenuDef {
  label: string;
  // Action ids and separators; absent for the submenus filled at drawing time.
  items?: string[];
  radio?: boolean;
  // The tooltip while it has no rows.
  empty?: string;
}

const sub = (label: string): SubmenuRef => ({ sub: label });

export const menuTree: MenuDef[] = [
  {
    name: 'File',
    items: ['new', 'openPicture', 'openProject', sub('Open recent'), '-', 'save', 'saveAs', 'exportFile', '-', 'removeSource', '-', 'prefs', '-', 'exit'],
  },
  {
    name: 'Edit',
    items: [
      'undo', 'redo', '-', 'cut', 'copy', 'paste', 'deleteSel', 'revertSel', '-', 'fillSecondary', 'fillSel', 'swapColors', '-',
      sub('Transform'), sub('Cell limits'), sub('Brush'), 'cleanStrays', 'recolorClashes', '-', 'bake', 'clearEdits',
    ],
  },
  {
    name: 'Select',
    items: ['selectAll', 'deselect', 'invertSel', 'selTransparent', '-', 'selGrow', 'selShrink', '-', 'saveSel', sub('Load selection'), '-', 'place', 'stamp', 'escape'],
  },
  {
    name: 'View',
    items: [
      'viewResult', 'viewSource', 'viewCompare', 'viewCrt', '-', 'preview', 'previewOut', 'sidePanels', '-', sub('Zoom'), sub('Pixel aspect'), '-',
      'grid', 'cells', 'spritesView', '-', sub('Sketch layer'), sub('Checks'),
    ],
  },
  { name: 'Run', items: ['runVice', 'runUltimate'] },
  { name: 'Help', items: ['help', 'shortcuts', '-', 'about'] },
];

export const submenus: Record<string, SubmenuDef> = {
  'Open recent': { label: 'Open recent', empty: 'No recent files yet' },
  Transform: { label: 'Transform', items: ['flipH', 'flipV', 'rotate', 'rotateFree', '-', 'scaleUp', 'scaleDown', '-', 'outline', 'shadow'] },
  'Cell limits': { label: 'Cell limits', items: ['cells-recolor', 'cells-keep', 'cells-allow'], radio: true },
  Brush: { label: 'Brush', items: ['brushBigger', 'brushSmaller', '-', 'roundBrush', 'brushFromSel', 'patternFromSel', '-', 'mirrorCycle'] },
  'Load selection': { label: 'Load selection', empty: 'No saved selections yet (Save selection… keeps one)' },
  Zoom: { label: 'Zoom', items: ['zoomIn', 'zoomOut', '-', 'zoomFit', 'zoom100'] },
  'Pixel aspect': { label: 'Pixel aspect', items: ['aspectSquare', 'aspectPal', 'aspectNtsc'], radio: true },
  'Sketch layer': { label: 'Sketch layer', items: ['sketchDraw', 'sketchShow', '-', 'sketchOver', 'sketchUnder', '-', 'sketchClear'] },
  Checks: { label: 'Checks', items: ['lumaView', 'lumaLevels', '-', 'strays', 'jaggies', 'markEdits', '-', 'trace'] },
};

// Every action id a menu shows, submenus included.
export function menuActionIds(menu: MenuDef): string[] {
  return menu.items.flatMap((e) => (typeof e === 'string' ? [e] : (submenus[e.sub]?.items ?? []))).filter((id) => id !== '-');
}
