// The main window's life: boot, the offer of the recovery copies an earlier run left, the
// autosave every 30 seconds while there are unsaved changes, the window title, and inside the
// shell the close question, the drops and the web view's own context menu.

import { callBackend } from '../store/call';
import { documentStore } from '../store/document';
import { isTextEntry } from '../store/keys';
import { inShell } from '../shell/bridge';
import { currentWindow, findWindow, previewLabel } from '../shell/windows';
import { askChoice, askSaveFirst } from '../dialogs/ask';
import { toolStore } from '../toolstate/tool_store';
import { browserDrops, shellDrops, toolHooks } from '../files/files';
import type { RecoveryCopy } from '../protocol/commands';
import { recoveryText, recoveryTitle, windowTitle } from './lifecycle_texts';
import { installModalTab } from '../dialogs/modal';

export const autosaveMs = 30_000;

// The file handling asks for the current tool and switches to the Frame tool after an open.
toolHooks.current = () => toolStore.getState().tool;
toolHooks.select = (id) => toolStore.setTool(id);

// A failing autosave is said once, and again only after one has worked in between.
let autosaveFailed = false;

export async function autosave(): Promise<void> {
  try {
    await callBackend('autosave');
    autosaveFailed = false;
  } catch (e) {
    if (autosaveFailed) return;
    autosaveFailed = true;
    const error = (e instanceof Error ? e.message : String(e)).replace(/\.$/, '');
    documentStore.say(`Autosave failed: ${error}. Save the project to keep your work.`, 'error');
  }
}

export type DialogSlot = 'new' | 'keys' | 'export' | 'prefs' | 'about' | null;

export const dialogEvents: Record<string, Exclude<DialogSlot, null>> = {
  'vardello-new': 'new',
  'vardello-keys': 'keys',
  'vardello-export': 'export',
  'vardello-prefs': 'prefs',
  'vardello-about': 'about',
};

// What later modules install: the key routing (until then Tab keeps to an open dialog), and
// closing the preview window.
export const rootHooks = {
  installKeys: (target: Window): (() => void) => installModalTab(target),
  closePopOut: async (): Promise<void> => {
    const preview = await findWindow(previewLabel);
    await preview?.destroy();
  },
};

export async function offerRecovery(): Promise<void> {
  let copies: RecoveryCopy[] = [];
  try {
    const { json } = await callBackend('recovery');
    copies = json.copies;
  } catch {
    return;
  }
  for (let i = 0; i < copies.length; i++) {
    if (documentStore.getState().doc?.dirty) return;
    const copy = copies[i];
    const answer = await askChoice(recoveryTitle(i + 1, copies.length), recoveryText(copy), 'Discard it', 'Restore', true);
    if (answer === 'alt') {
      await documentStore.apply('recover', { id: copy.id });
      return;
    }
    if (answer === true) await callBackend('discard_recovery', { id: copy.id }).catch(() => undefined);
  }
}

function closePopOut(): Promise<void> {
  return rootHooks.closePopOut().catch(() => undefined);
}

// Inside the shell: the window's close asks about unsaved work first.
function interceptClose(): () => void {
  const win = currentWindow();
  if (!win) return () => undefined;
  const stop = win.onCloseRequested(async (request) => {
    const s = documentStore.getState();
    const dirty = s.doc?.dirty === true;
    if (!dirty && !documentStore.anyPending()) {
      await closePopOut();
      return;
    }
    request.preventDefault();
    if (!(await askSaveFirst('', dirty, true))) return;
    await callBackend('discard_recovery').catch(() => undefined);
    await closePopOut();
    await win.destroy().catch(() => undefined);
  });
  return () => void stop.then((s) => s()).catch(() => undefined);
}

function suppressContextMenu(target: Window): () => void {
  const onMenu = (e: MouseEvent) => {
    const el = e.target;
    if (el instanceof HTMLElement && isTextEntry(el.tagName, el instanceof HTMLInputElement ? el.type : null)) return;
    e.preventDefault();
  };
  target.addEventListener('contextmenu', onMenu);
  return () => target.removeEventListener('contextmenu', onMenu);
}

function followTitle(): () => void {
  let shown: string | null = null;
  const update = () => {
    const title = windowTitle(documentStore.getState().doc);
    if (title === shown) return;
    shown = title;
    document.title = title;
    if (inShell()) void currentWindow()?.setTitle(title).catch(() => undefined);
  };
  update();
  return documentStore.subscribe(update);
}

export interface RootCallbacks {
  failed(text: string): void;
  openDialog(slot: DialogSlot): void;
}

let booted: Promise<void> | null = null;

// The root's start steps; the returned function undoes what they installed.
export function startRoot(target: Window, callbacks: RootCallbacks): () => void {
  const removers: (() => void)[] = [];
  removers.push(followTitle());
  if (!booted) {
    booted = documentStore.boot();
    booted.then(
      () => void offerRecovery().catch(() => undefined),
      (e: unknown) => callbacks.failed(e instanceof Error ? e.message || String(e) : String(e)),
    );
  } else {
    booted.catch((e: unknown) => callbacks.failed(e instanceof Error ? e.message || String(e) : String(e)));
  }
  const timer = setInterval(() => {
    if (documentStore.getState().doc?.dirty) void autosave();
  }, autosaveMs);
  removers.push(() => clearInterval(timer));
  if (inShell()) {
    removers.push(suppressContextMenu(target), shellDrops(), interceptClose());
  } else {
    removers.push(browserDrops(target));
  }
  removers.push(documentStore.trackPointer(target), rootHooks.installKeys(target));
  for (const [event, slot] of Object.entries(dialogEvents)) {
    const open = () => callbacks.openDialog(slot);
    target.addEventListener(event, open);
    removers.push(() => target.removeEventListener(event, open));
  }
  return () => removers.forEach((remove) => remove());
}
