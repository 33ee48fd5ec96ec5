// The front end's module map, checked against its imports (ctest ui_levels).
//
// ui/README.md lists the modules of src/ level by level, each line "- names: what they do (uses)":
// names and uses are "folder/module", or a bare module of the folder named before it, "folder/*"
// for any module of a folder, "none" for nothing. This script reads every import of src/ (tests
// and the unit tests' helpers in src/testing aside) and checks that
//   - every module is in the map once, and every module the map names exists,
//   - a module imports only modules of lower levels, each named in its uses,
//   - each module it names in its uses (other than through "folder/*") it does import,
//   - the folders form levels: no folder imports one that imports it back.
//
//   node scripts/ui_map.mjs            report what disagrees; exit status 1 if anything does
//   node scripts/ui_map.mjs --print    the imports of every module, as the map would write them

import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const src = join(ui, 'src');
const readme = join(ui, 'README.md');

const isSource = (name) => /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith('.d.ts');

function sourceFiles(dir) {
  const out = [];
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      if (relative(src, path) !== 'testing') out.push(...sourceFiles(path));
    } else if (isSource(name)) out.push(path);
  }
  return out;
}

const moduleOf = (path) => relative(src, path).replace(/\.tsx?$/, '');
const folderOf = (module) => (module.includes('/') ? module.slice(0, module.indexOf('/')) : '');

// import … from '…', export … from '…', import '…' and import('…'), type-only ones included.
const importPattern = /(?:\bfrom\s*|\bimport\s*\(?\s*)['"]([^'"]+)['"]/g;

// {module: Set of modules it imports}, and problems found on the way.
export function readImports() {
  const imports = new Map();
  const problems = [];
  for (const file of sourceFiles(src)) {
    const module = moduleOf(file);
    const uses = new Set();
    const text = readFileSync(file, 'utf8').replace(/^\s*\/\/.*$/gm, '');
    for (const [, specifier] of text.matchAll(importPattern)) {
      // Packages and the stylesheet aren't modules of the map.
      if (!specifier.startsWith('.') || /\.(css|json|svg|png)$/.test(specifier)) continue;
      const base = resolve(dirname(file), specifier);
      const found = ['.ts', '.tsx', '/index.ts'].map((ext) => base + ext).find((p) => existsSync(p));
      if (!found || relative(src, found).startsWith('..')) {
        problems.push(`${module}: imports ${specifier}, which is no module of src`);
        continue;
      }
      const used = moduleOf(found);
      if (used !== module) uses.add(used);
    }
    imports.set(module, uses);
  }
  return { imports, problems };
}

// The map: [{names, level, uses: [{module} | {folder}], line}], and problems with its form.
export function readMap(text = readFileSync(readme, 'utf8')) {
  const lines = text.split('\n');
  const start = lines.findIndex((l) => l.startsWith('Modules level by level'));
  const end = lines.findIndex((l, i) => i > start && l.startsWith('## Tests'));
  const entries = [];
  const problems = [];
  if (start < 0 || end < 0) return { entries, problems: ['README.md has no map ("Modules level by level" … "## Tests")'] };
  let level = null;
  for (let i = start + 1; i < end; i++) {
    const heading = /^## Level (\d+)$/.exec(lines[i]);
    if (heading) {
      level = Number(heading[1]);
      continue;
    }
    if (!lines[i].startsWith('- ')) continue;
    let entry = lines[i].slice(2);
    while (i + 1 < end && lines[i + 1].startsWith('  ')) entry += ' ' + lines[++i].trim();
    const m = /^([^:]+): (.*) \(([^()]*)\)$/.exec(entry);
    if (!m || level === null) {
      problems.push(`README.md line ${i + 1}: not "- names: what they do (uses)" under a level: ${entry.slice(0, 60)}`);
      continue;
    }
    entries.push({ names: expand(m[1]), level, uses: m[3] === 'none' ? [] : expand(m[3]), line: i + 1 });
  }
  return { entries, problems };
}

// "store/call, chain, views/*" → store/call, store/chain, views/*.
function expand(list) {
  let folder = '';
  return list.split(', ').map((item) => {
    if (item.includes('/')) folder = item.slice(0, item.indexOf('/'));
    return item.includes('/') || folder === '' ? item : `${folder}/${item}`;
  });
}

function findCycle(graph) {
  const state = new Map();
  const stack = [];
  const visit = (node) => {
    state.set(node, 1);
    stack.push(node);
    for (const next of [...(graph.get(node) ?? [])].sort()) {
      if (state.get(next) === 1) return [...stack.slice(stack.indexOf(next)), next];
      if (!state.has(next)) {
        const found = visit(next);
        if (found) return found;
      }
    }
    stack.pop();
    state.set(node, 2);
    return null;
  };
  for (const node of [...graph.keys()].sort()) {
    if (state.has(node)) continue;
    const found = visit(node);
    if (found) return found;
  }
  return null;
}

export function check() {
  const { imports, problems } = readImports();
  const map = readMap();
  problems.push(...map.problems);
  const levelOf = new Map();
  const usesOf = new Map();
  for (const entry of map.entries) {
    for (const name of entry.names) {
      if (levelOf.has(name)) problems.push(`README.md line ${entry.line}: ${name} is in the map twice`);
      else if (!imports.has(name)) problems.push(`README.md line ${entry.line}: ${name} is no module of src`);
      levelOf.set(name, entry.level);
      usesOf.set(name, entry.uses);
    }
  }
  for (const [module, uses] of imports) {
    if (!levelOf.has(module)) {
      problems.push(`${module} is not in README.md's map`);
      continue;
    }
    const level = levelOf.get(module);
    const named = usesOf.get(module);
    for (const used of [...uses].sort()) {
      if (!levelOf.has(used)) continue;
      if (levelOf.get(used) >= level)
        problems.push(`${module} (level ${level}) imports ${used} (level ${levelOf.get(used)}): a module uses only lower levels`);
      if (!named.includes(used) && !named.includes(`${folderOf(used)}/*`))
        problems.push(`${module} imports ${used}, which its line in README.md doesn't name`);
    }
    for (const name of named)
      if (!name.endsWith('/*') && !uses.has(name)) problems.push(`${module}'s line in README.md names ${name}, which it doesn't import`);
  }
  const folders = new Map();
  for (const [module, uses] of imports)
    for (const used of uses) {
      const a = folderOf(module);
      const b = folderOf(used);
      if (a !== b) folders.set(a, new Set([...(folders.get(a) ?? []), b]));
    }
  const cycle = findCycle(folders);
  if (cycle) problems.push(`the folders reach each other: ${cycle.map((f) => f || '(top)').join(' → ')}`);
  return problems;
}

function main() {
  if (process.argv.includes('--print')) {
    for (const [module, uses] of readImports().imports) console.log(`${module} (${[...uses].sort().join(', ') || 'none'})`);
    return;
  }
  const problems = check();
  for (const p of problems) console.error(p);
  if (problems.length > 0) process.exit(1);
  console.log(`ui/README.md's map agrees with the imports of ${readImports().imports.size} modules.`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main();
