// Where a submenu opens beside its row so that it stays inside the window: right of the row,
// else left of it, else indented below or above it.

export interface RowRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface SubmenuPlace {
  left: number;
  top: number;
  // The height it may take when it has to scroll, or null for its full height.
  maxHeight: number | null;
}

const margin = 4;

export function placeSubmenu(row: RowRect, w: number, h: number, win: { w: number; h: number }): SubmenuPlace {
  let left = row.right + 3;
  if (left + w > win.w - margin) left = row.left - 3 - w;
  if (left >= margin) {
    const top = Math.max(margin, Math.min(row.top - 5, win.h - margin - h));
    return { left, top, maxHeight: h > win.h - 2 * margin ? win.h - 2 * margin : null };
  }
  left = Math.max(margin, Math.min(row.left + 24, win.w - margin - w));
  const below = win.h - margin - (row.bottom + 2);
  const above = row.top - 6;
  if (h <= below || below >= above) return { left, top: row.bottom + 2, maxHeight: h <= below ? null : Math.max(0, below) };
  return { left, top: Math.max(margin, row.top - 2 - h), maxHeight: h <= above ? null : Math.max(0, above) };
}
