// The top README's keys, menu paths and tools against the page's own tables (ctest readme_names),
// so a renamed action, menu row, key or tool fails here rather than misleading a reader:
//   - a menu path is written in bold, "**View ▸ Checks ▸ Brightness only**": its menu, its
//     submenus and its last row are the menus' tree and the actions' labels, in order, and every
//     "▸" of the README is inside such a path;
//   - a key is written <kbd>Ctrl+O</kbd> and is an action's or a tool's key as the menus and the
//     toolbar show it; one written right after a menu path, "**File ▸ Open picture…**
//     (<kbd>Ctrl+O</kbd>)", is that row's own, and one right after a tool's name, "the Pencil
//     (<kbd>B</kbd>)", is that tool's;
//   - the tools table has a row for every tool of the toolbar, "| Pencil | <kbd>B</kbd> | …", with
//     its key.
//
//   vite-node scripts/readme_names.ts README.md   (npm run readme)

import { readFileSync } from 'node:fs';

// The actions' module reaches for the page's window as it loads: an event target stands in.
Object.assign(globalThis, { window: new EventTarget() });
const { actionList } = await import('../src/app/actions');
const { menuTree, submenus } = await import('../src/app/menu_tree');
const { toolRows } = await import('../src/tools/registry');

const file = process.argv[2];
if (!file) throw new Error('usage: readme_names.ts README.md');
const text = readFileSync(file, 'utf8');
const problems: string[] = [];
const lineOf = (index: number) => text.slice(0, index).split('\n').length;
const say = (index: number, what: string) => problems.push(`${file}:${lineOf(index)}: ${what}`);
const words = (s: string) => s.replace(/\s+/g, ' ').trim();

const actionsById = new Map(actionList.map((a) => [a.id, a]));
const keysShown = new Set([...actionList.flatMap((a) => (a.keys ? [a.keys] : [])), ...toolRows.map((t) => t.key)]);

// The row a path names, or why none: the menu by its name, then submenus by label, then the row.
function resolve(parts: string[]): { keys?: string } | string {
  const menu = menuTree.find((m) => m.name === parts[0]);
  if (!menu) return `no menu "${parts[0]}" (the menus: ${menuTree.map((m) => m.name).join(', ')})`;
  let entries: (string | { sub: string })[] = menu.items;
  let where = menu.name;
  for (let i = 1; i < parts.length; i++) {
    const part = parts[i];
    const sub = entries.find((e) => typeof e !== 'string' && e.sub === part);
    if (sub) {
      entries = submenus[part]?.items ?? [];
      where = `${where} ▸ ${part}`;
      continue;
    }
    const action = entries.flatMap((e) => (typeof e === 'string' ? [actionsById.get(e)] : [])).find((a) => a?.label === part);
    if (!action) return `${where} has no row "${part}"`;
    if (i !== parts.length - 1) return `"${part}" in ${where} is a row, not a submenu`;
    return action;
  }
  return {};
}

// Menu paths in bold, and the key written after each.
const bold = /\*\*([^*]+?)\*\*/g;
const inPaths: [number, number][] = [];
for (const m of text.matchAll(bold)) {
  if (!m[1].includes('▸')) continue;
  const at = m.index;
  inPaths.push([at, at + m[0].length]);
  const parts = m[1].split('▸').map(words);
  const row = resolve(parts);
  if (typeof row === 'string') {
    say(at, `"${words(m[1])}": ${row}`);
    continue;
  }
  const after = /^\s*\(<kbd>([^<]+)<\/kbd>\)/.exec(text.slice(at + m[0].length));
  if (after && after[1] !== row.keys)
    say(at, `"${words(m[1])}" has the key ${row.keys ?? 'none'}, not ${after[1]}`);
}
for (const m of text.matchAll(/▸/g)) {
  if (!inPaths.some(([from, to]) => m.index >= from && m.index < to)) say(m.index, 'a "▸" outside a menu path in bold');
}

// Every key.
for (const m of text.matchAll(/<kbd>([^<]*)<\/kbd>/g)) {
  if (!keysShown.has(m[1])) say(m.index, `<kbd>${m[1]}</kbd> is no action's or tool's key`);
}

// A tool's key after its name, and the tools table.
for (const tool of toolRows) {
  for (const m of text.matchAll(new RegExp(`\\b${tool.name}(?: tool)? \\(<kbd>([^<]+)</kbd>\\)`, 'g'))) {
    if (m[1] !== tool.key) say(m.index, `the ${tool.name}'s key is ${tool.key}, not ${m[1]}`);
  }
  const row = new RegExp(`^\\| ${tool.name} \\| (.*?) \\|`, 'm').exec(text);
  if (!row) say(text.length, `the tools table has no row for the ${tool.name}`);
  else if (row[1] !== `<kbd>${tool.key}</kbd>`) say(row.index, `the ${tool.name}'s row gives ${row[1]}, not <kbd>${tool.key}</kbd>`);
}

if (problems.length > 0) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`ok   ${file}: ${inPaths.length} menu paths, its keys and its ${toolRows.length} tools agree with the page's tables`);
