// Which option-bar items a narrow bar leaves out: groups go by priority (lowest first, the later
// of equals first) until the rest fits, then those hidden are tried again, the last hidden first.
// Once anything is left out the "More" button shows too, so the rest must fit beside it.

export interface BarItem {
  width: number;
  // 0 "low", 1 none, 2 "high" (or the first segmented group without one).
  priority: number;
  separator?: boolean;
  // Glued to the item before: shown and hidden with it.
  with?: boolean;
  // How far a hint may shrink.
  shrink?: number;
}

export interface Collapse {
  hidden: Set<number>;
  need: number;
}

interface Group {
  items: number[];
  priority: number;
}

function groupsOf(items: readonly BarItem[]): { groups: Group[]; groupOf: number[] } {
  const groups: Group[] = [];
  const groupOf: number[] = [];
  items.forEach((item, i) => {
    if (item.separator) {
      groupOf.push(-1);
      return;
    }
    const last = groups[groups.length - 1];
    if (item.with && last) last.items.push(i);
    else groups.push({ items: [i], priority: item.priority });
    groupOf.push(groups.length - 1);
  });
  return { groups, groupOf };
}

// The items shown when these groups are hidden: separators only between two shown items, one at most.
function shownItems(items: readonly BarItem[], groupOf: readonly number[], hiddenGroups: ReadonlySet<number>): number[] {
  const out: number[] = [];
  let separator = -1;
  items.forEach((item, i) => {
    if (item.separator) {
      if (out.length > 0 && separator < 0) separator = i;
      return;
    }
    if (hiddenGroups.has(groupOf[i])) return;
    if (separator >= 0) out.push(separator);
    separator = -1;
    out.push(i);
  });
  return out;
}

function needOf(items: readonly BarItem[], shown: readonly number[], gap: number): number {
  let need = 0;
  for (const i of shown) need += items[i].width - (items[i].shrink ?? 0);
  return need + gap * Math.max(0, shown.length - 1);
}

// `more`: the room the "More" button takes when it shows (its width and the gap before it).
export function collapseBar(items: readonly BarItem[], width: number, gap: number, more = 0): Collapse {
  const all = fitInto(items, width, gap);
  const leftOut = [...all.hidden].some((i) => !items[i].separator);
  return leftOut && more > 0 ? fitInto(items, width - more, gap) : all;
}

function fitInto(items: readonly BarItem[], width: number, gap: number): Collapse {
  const { groups, groupOf } = groupsOf(items);
  const hiddenGroups = new Set<number>();
  const need = () => needOf(items, shownItems(items, groupOf, hiddenGroups), gap);
  const order = groups.map((g, i) => ({ g, i })).sort((a, b) => a.g.priority - b.g.priority || b.i - a.i);
  const hiddenOrder: number[] = [];
  for (const { i } of order) {
    if (need() <= width) break;
    hiddenGroups.add(i);
    hiddenOrder.push(i);
  }
  let failed = -Infinity;
  for (const i of [...hiddenOrder].reverse()) {
    if (groups[i].priority < failed) continue;
    hiddenGroups.delete(i);
    if (need() > width) {
      hiddenGroups.add(i);
      failed = Math.max(failed, groups[i].priority);
    }
  }
  const shown = new Set(shownItems(items, groupOf, hiddenGroups));
  const hidden = new Set<number>();
  items.forEach((_, i) => {
    if (!shown.has(i)) hidden.add(i);
  });
  return { hidden, need: need() };
}
