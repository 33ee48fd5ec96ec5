// The built page as the shell's policy wants it: no inline script in index.html, no eval( or
// new Function( in the scripts, no fonts carried as data: addresses in the stylesheets.
//   node scripts/bundle_audit.mjs DIST

import { readdir, readFile } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { pathToFileURL } from 'node:url';

async function filesUnder(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...(await filesUnder(path)));
    else out.push(path);
  }
  return out;
}

// Each finding is one sentence naming the file.
export function auditHtml(name, html) {
  const found = [];
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    if (!/\ssrc\s*=/i.test(` ${m[1]}`) || m[2].trim() !== '') found.push(`${name} has an inline script.`);
  }
  if (/\son[a-z]+\s*=/i.test(html.replace(/<script\b[\s\S]*?<\/script\s*>/gi, '')))
    found.push(`${name} has an inline event handler.`);
  return found;
}

export function auditScript(name, js) {
  const found = [];
  if (/(^|[^\w$])eval\s*\(/.test(js)) found.push(`${name} calls eval(.`);
  if (/\bnew\s+Function\s*\(/.test(js)) found.push(`${name} calls new Function(.`);
  return found;
}

export function auditStyle(name, css) {
  const found = [];
  for (const m of css.matchAll(/@font-face\s*\{[^}]*\}/gi))
    if (/url\(\s*['"]?data:/i.test(m[0])) found.push(`${name} carries a font as a data: address.`);
  if (/url\(\s*['"]?data:(?:font\/|application\/(?:x-)?font)/i.test(css))
    found.push(`${name} carries a font as a data: address.`);
  return [...new Set(found)];
}

export async function auditBundle(dir) {
  const found = [];
  for (const path of await filesUnder(dir)) {
    const name = relative(dir, path);
    if (path.endsWith('.html')) found.push(...auditHtml(name, await readFile(path, 'utf8')));
    else if (/\.m?js$/.test(path)) found.push(...auditScript(name, await readFile(path, 'utf8')));
    else if (path.endsWith('.css')) found.push(...auditStyle(name, await readFile(path, 'utf8')));
  }
  return found;
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: node bundle_audit.mjs DIST');
    process.exit(2);
  }
  const found = await auditBundle(dir);
  for (const line of found) console.error(line);
  if (found.length === 0) console.log(`${dir}: no inline script, no eval, no data: fonts`);
  process.exit(found.length === 0 ? 0 : 1);
}
