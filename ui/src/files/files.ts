// Where files come in and go out: opening pictures, C64 files and projects (by dialog, from the
// recent list, by dropping), replacing the source picture, saving projects and exports. Inside the
// shell through its native dialogs and real paths; in a plain browser (the browser preview)
// through the file picker, the file's bytes and downloads, without projects.

import type { ExportOptions } from '../protocol/commands';
import { requestChain } from '../store/chain';
import { callBackend } from '../store/call';
import { formatCount } from '../store/counts';
import { documentStore } from '../store/document';
import { inShell } from '../shell/bridge';
import { openDialog, saveDialog, type DialogFilter } from '../shell/dialogs';
import { onDragDrop } from '../shell/drops';
import { askConfirm, askSaveFirst, saveFirstHooks } from '../dialogs/ask';
import { topModal } from '../dialogs/modal';
import {
  addRecent,
  exportStem,
  extensionOf,
  folderOf,
  proposedExportPath,
  proposedProjectPath,
  recentFiles,
  removeRecent,
  guardSourceName,
} from './paths';

export { recentFiles };

export const PICTURE_EXTS = ['png', 'jpg', 'jpeg', 'gif', 'bmp', 'webp', 'tif', 'tiff', 'tga'];
// The C64 files the open dialogs offer: the back end's list of C64 file names (kC64Extensions in
// api/src/files/open_picture.cpp) but for "prg", as a .prg is most often a program, which the back
// end refuses; a dropped one still reaches it.
export const C64_EXTS = [
  'koa', 'kla', 'ocp', 'mpic', 'ipt', 'art', 'aas', 'dd', 'ddl', 'hed', 'iph', 'bin', 'afl', 'fli', 'bml',
  'spd', 'spr', 'ctm', 'chr', 'asm', 's',
];

const projectFilter: DialogFilter = { name: 'Vardello project', extensions: ['vardello'] };
const projectsNeedTheApp = 'Opening projects needs the app (the browser preview can open pictures only).';
const downloadKeptMs = 5000;

// The current tool as the file handling needs it: set by the tool store when it exists.
export const toolHooks: { current(): string | null; select(id: string): void } = {
  current: () => null,
  select: () => undefined,
};

const doc = () => documentStore.getState().doc;

function afterOpen(replaceSource: boolean): void {
  if (!replaceSource) documentStore.set({ fit: true, pan: [0, 0] });
  if (doc()?.to_frame) toolHooks.select('frame');
  else if (!replaceSource && toolHooks.current() === 'frame') toolHooks.select('pencil');
}

// The browser's file picker; null when the user cancels.
export function pickFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.addEventListener('change', () => resolve(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => resolve(null), { once: true });
    input.click();
  });
}

export async function openPicture(replaceSource = false): Promise<void> {
  if (!replaceSource && !(await askSaveFirst('Opening a picture', doc()?.dirty === true))) return;
  if (!inShell()) {
    const accept = ['image/*', ...(replaceSource ? [] : C64_EXTS.map((e) => `.${e}`))].join(',');
    const file = await pickFile(accept);
    if (file) await openFileObject(file, replaceSource);
    return;
  }
  const d = doc();
  const from = d?.source?.path ?? d?.source_lost?.path;
  const start = from ? folderOf(from) : null;
  const paths = await openDialog(
    replaceSource
      ? {
          title: 'Replace the source picture',
          filters: [{ name: 'Pictures', extensions: PICTURE_EXTS }],
          ...(start ? { defaultPath: start } : {}),
        }
      : {
          title: 'Open a picture',
          filters: [
            { name: 'Pictures and C64 picture files', extensions: [...PICTURE_EXTS, ...C64_EXTS] },
            { name: 'Pictures', extensions: PICTURE_EXTS },
            { name: 'C64 picture files', extensions: C64_EXTS },
          ],
        },
  );
  const path = paths?.[0];
  if (!path) return;
  if (!(await documentStore.apply('open_file', { path, keep: replaceSource }))) return;
  if (!replaceSource) addRecent(path);
  afterOpen(replaceSource);
}

export async function openFileObject(file: File, keep = false): Promise<boolean> {
  const body = new Uint8Array(await file.arrayBuffer());
  const opened = await documentStore.apply('open_file_bytes', { name: file.name, keep }, body);
  if (opened) afterOpen(keep);
  return opened;
}

export async function openProject(): Promise<void> {
  if (!inShell()) {
    documentStore.say(projectsNeedTheApp, 'error');
    return;
  }
  if (!(await askSaveFirst('Opening a project', doc()?.dirty === true))) return;
  const paths = await openDialog({ title: 'Open a project', filters: [projectFilter] });
  const path = paths?.[0];
  if (!path) return;
  if (!(await documentStore.apply('open_project', { path }))) return;
  addRecent(path);
  afterOpen(false);
}

export async function openRecent(path: string): Promise<boolean> {
  if (!(await askSaveFirst('Opening a picture', doc()?.dirty === true))) return false;
  const project = path.toLowerCase().endsWith('.vardello');
  const opened = await documentStore.apply(project ? 'open_project' : 'open_file', { path });
  if (opened) {
    addRecent(path);
    afterOpen(false);
    return true;
  }
  const shown = documentStore.getState().message?.text ?? '';
  if (shown.includes("isn't there any more")) {
    removeRecent(path);
    documentStore.say(`${shown} Removed from Open recent.`, 'error');
  }
  return false;
}

export async function openDropped(file: File): Promise<void> {
  if (file.name.toLowerCase().endsWith('.vardello')) {
    documentStore.say(projectsNeedTheApp, 'error');
    return;
  }
  if (!(await askSaveFirst('Opening a picture', doc()?.dirty === true))) return;
  await openFileObject(file);
}

// The browser preview's drops on the page; returns the function that removes the listeners.
export function browserDrops(target: Window = window): () => void {
  const over = (e: DragEvent) => {
    if (e.dataTransfer && [...e.dataTransfer.types].includes('Files')) e.preventDefault();
  };
  const drop = (e: DragEvent) => {
    const file = e.dataTransfer?.files?.[0];
    if (!file || e.defaultPrevented) return;
    e.preventDefault();
    if (!topModal()) void openDropped(file);
  };
  target.addEventListener('dragover', over);
  target.addEventListener('drop', drop);
  return () => {
    target.removeEventListener('dragover', over);
    target.removeEventListener('drop', drop);
  };
}

// Inside the shell: the drop zone shows while files are over the window (not under a dialog), and
// the first path dropped opens as a recent entry would; a message about it says that only the first
// of several opened.
export function shellDrops(): () => void {
  return onDragDrop((event) => {
    documentStore.set({ dropping: (event.type === 'enter' || event.type === 'over') && !topModal() });
    if (event.type !== 'drop') return;
    const paths = event.paths;
    const path = paths[0];
    if (!path || topModal()) return;
    void openRecent(path).then((opened) => {
      const shown = documentStore.getState().message;
      if (opened && paths.length > 1 && shown)
        documentStore.say(`${shown.text} (The first of the ${paths.length} files dropped: one opens at a time.)`, shown.kind);
    });
  });
}

export async function saveProject(saveAs = false): Promise<boolean> {
  let path = doc()?.path ?? null;
  if (!path || saveAs) {
    if (!inShell()) {
      documentStore.say('Saving projects needs the app.', 'error');
      return false;
    }
    path = await saveDialog({
      title: 'Save the project',
      filters: [projectFilter],
      defaultPath: doc()?.path ?? proposedProjectPath(doc()),
    });
    if (!path) return false;
  }
  await documentStore.placePending();
  if (!(await documentStore.apply('save_project', { path }))) {
    if (!inShell()) return false;
    const shown = documentStore.getState().message?.text || "Couldn't save the project.";
    const again = await askConfirm("Couldn't save", `${shown} Save it under another name?`, 'Save as…');
    return again ? saveProject(true) : false;
  }
  addRecent(path);
  documentStore.say(`Saved ${path}`);
  return true;
}

saveFirstHooks.save = () => saveProject(false);

function download(bytes: Uint8Array<ArrayBuffer>, name: string): void {
  const url = URL.createObjectURL(new Blob([bytes]));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.rel = 'noopener';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), downloadKeptMs);
}

export async function saveExport(target: string, opts: ExportOptions, proposedName: string): Promise<boolean> {
  const d = doc();
  const stem = exportStem(d);
  const row = d ? documentStore.formatInfo(d.settings.format) : null;
  if (!inShell()) {
    await documentStore.placePending();
    const { json, bytes } = await requestChain.run(() => callBackend('export', { target, opts, stem }));
    const name = json.name;
    download(new Uint8Array(bytes), guardSourceName(name, doc()));
    documentStore.say(`Exported ${name}`);
    return true;
  }
  // The bitmap-and-sprites data holds the placed sprites: pins still pending are placed first.
  if (target === 'bin' && row?.options.includes('ks')) await documentStore.placePending();
  let name = proposedName;
  try {
    const { json } = await requestChain.run(() => callBackend('export', { target, opts, stem, name_only: true }));
    if (json.name !== '') name = json.name;
  } catch {
    // only the back end's proposal is lost
  }
  const ext = extensionOf(name);
  const path = await saveDialog({
    title: 'Export',
    filters: [{ name: ext.toUpperCase(), extensions: [ext] }],
    defaultPath: proposedExportPath(name, doc()),
  });
  if (!path) return false;
  await documentStore.placePending();
  const { json } = await requestChain.run(() => callBackend('export', { target, opts, path, stem }));
  const clash = json.clash;
  documentStore.say(
    clash ? `Exported ${path} (${formatCount(clash)} cells over their limit were recolored)` : `Exported ${path}`,
  );
  return true;
}
