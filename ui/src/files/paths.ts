// Names and paths the file dialogs start with, and the recent-files list.

import type { DocState } from '../store/document';
import { readLocalJson, writeLocal } from '../store/local';

export const recentKey = 'vardello.recent';
export const recentMax = 8;

function storedRecent(): string[] {
  const list = readLocalJson(recentKey);
  return Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string') : [];
}

// Full paths, newest first.
export function recentFiles(): string[] {
  return storedRecent();
}

export function addRecent(path: string): void {
  writeLocal(recentKey, JSON.stringify([path, ...storedRecent().filter((p) => p !== path)].slice(0, recentMax)));
}

export function removeRecent(path: string): void {
  writeLocal(recentKey, JSON.stringify(storedRecent().filter((p) => p !== path).slice(0, recentMax)));
}

// Everything before the last separator, unless that separator starts the path.
export function folderOf(path: string): string | null {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return i > 0 ? path.slice(0, i) : null;
}

export function joinPath(folder: string | null, name: string): string {
  if (folder === null) return name;
  const sep = folder.includes('\\') || !folder.includes('/') ? '\\' : '/';
  return folder.endsWith(sep) ? `${folder}${name}` : `${folder}${sep}${name}`;
}

export function lastComponent(path: string): string {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(i + 1);
}

// The name without its extension (the last dot and what follows).
export function withoutExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot >= 0 ? name.slice(dot + 1) : '';
}

type Doc = Partial<Pick<DocState, 'path' | 'source' | 'imported' | 'source_lost'>> | null | undefined;

export function proposedProjectPath(doc: Doc): string {
  const folderFrom = doc?.source?.path ?? doc?.imported?.path ?? doc?.source_lost?.path;
  const name = doc?.source?.name ?? doc?.imported?.name ?? doc?.source_lost?.name;
  const file = name ? `${withoutExtension(lastComponent(name))}.vardello` : 'picture.vardello';
  return joinPath(folderFrom ? folderOf(folderFrom) : null, file);
}

// An export never proposes the source picture's own name: photo.png becomes photo.c64.png.
export function guardSourceName(name: string, doc: Doc): string {
  const source = doc?.source?.name;
  if (!source || lastComponent(source).toLowerCase() !== name.toLowerCase()) return name;
  const dot = name.lastIndexOf('.');
  return dot >= 0 ? `${name.slice(0, dot)}.c64${name.slice(dot)}` : `${name}.c64`;
}

export function proposedExportPath(name: string, doc: Doc): string {
  const from = doc?.path ?? doc?.source?.path ?? doc?.imported?.path;
  return joinPath(from ? folderOf(from) : null, guardSourceName(name, doc));
}

export function exportStem(doc: Doc): string {
  const from = doc?.path ?? doc?.source?.name ?? doc?.imported?.name;
  return from ? withoutExtension(lastComponent(from)) : 'picture';
}

// A recent file as the menus and the welcome card name it: the name, its folder, and a note
// telling it from another entry of the same name (the parent folder's name, or the whole folder
// when that doesn't tell them apart either).
export interface RecentEntry {
  path: string;
  name: string;
  folder: string;
  note: string | null;
}

export function recentEntries(paths: readonly string[]): RecentEntry[] {
  const parts = paths.map((path) => {
    const components = path.split(/[/\\]/);
    const name = components.pop() ?? path;
    const sep = path.includes('\\') || !path.includes('/') ? '\\' : '/';
    return { path, name, folder: components.join(sep), parent: components[components.length - 1] ?? '' };
  });
  return parts.map((p, i) => {
    const same = parts.filter((q, j) => j !== i && q.name === p.name);
    const note = same.length === 0 ? null : same.some((q) => q.parent === p.parent) ? p.folder : p.parent;
    return { path: p.path, name: p.name, folder: p.folder, note };
  });
}
