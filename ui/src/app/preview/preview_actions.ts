// Showing the preview: docked (F3) or in its own window (Shift+F3), closing that window with the
// main one, and the undo and redo keys the preview window sends to the main window.

import { inShell } from '../../shell/bridge';
import { emitTo, listen } from '../../shell/events';
import { createPreviewWindow, currentWindow, findWindow, previewLabel } from '../../shell/windows';
import { aspectFactor, documentStore } from '../../store/document';
import { chordName, type ChordEvent } from '../../store/keys';
import { popOutPlace, type WorkArea } from './preview_layout';
import { aspectOf, previewStore } from './preview_record';

export const previewWindowName = 'vardello-preview';
export const keysChannel = 'vardello-keys';
export const previewKeyEvent = 'vardello-preview-key';

// The browser's pop-up, while this page opened it.
let popup: Window | null = null;

async function previewWindowExists(): Promise<boolean> {
  if (inShell()) return (await findWindow(previewLabel)) !== null;
  return popup !== null && !popup.closed;
}

async function focusPreviewWindow(): Promise<void> {
  if (inShell()) await (await findWindow(previewLabel))?.setFocus();
  else popup?.focus();
}

// F3: the preview window to the front when there is one, else the docked panel on or off.
export async function togglePreview(): Promise<void> {
  if (previewStore.getState().poppedOut) {
    if (await previewWindowExists().catch(() => false)) {
      await focusPreviewWindow().catch(() => undefined);
      return;
    }
    previewStore.set({ poppedOut: false });
  }
  previewStore.set({ open: !previewStore.getState().open });
}

async function workArea(): Promise<WorkArea> {
  const win = currentWindow();
  if (win) {
    const a = await win.workArea();
    const s = a.scaleFactor > 0 ? a.scaleFactor : 1;
    return { x: a.x / s, y: a.y / s, w: a.width / s, h: a.height / s };
  }
  const scr: Screen & { availLeft?: number; availTop?: number } = window.screen;
  return { x: scr.availLeft ?? 0, y: scr.availTop ?? 0, w: scr.availWidth, h: scr.availHeight };
}

// The page of the popped-out window in a browser: this page's path, "?preview=1" and its "api".
export function popOutUrl(location: { pathname: string; search: string }): string {
  const api = new URLSearchParams(location.search).get('api');
  return `${location.pathname}?preview=1${api !== null ? `&api=${encodeURIComponent(api)}` : ''}`;
}

// Shift+F3: the preview in its own window, sized for the picture on this screen.
export async function popOut(): Promise<void> {
  const record = previewStore.getState();
  const s = documentStore.getState();
  const area = await workArea();
  const pic = s.pic;
  const aspect = record.shape === 'framed' ? aspectFactor(s) : aspectOf(record.shape, undefined, s.init?.pixel_aspect);
  const place = popOutPlace(area, record.mode, pic ? { w: pic.w, h: pic.h, px: pic.px } : null, aspect, record.border, window.devicePixelRatio || 1);
  previewStore.set({ open: false, poppedOut: true, winScale: 0 });
  if (inShell()) {
    const existing = await findWindow(previewLabel);
    if (existing) await existing.setFocus();
    else await createPreviewWindow({ width: place.width, height: place.height, x: place.x, y: place.y });
    return;
  }
  if (popup && !popup.closed) {
    popup.focus();
    return;
  }
  popup = window.open(
    popOutUrl(window.location),
    previewWindowName,
    `popup,width=${place.width},height=${place.height},left=${place.x},top=${place.y}`,
  );
}

// Closes the popped-out window (the main window is closing).
export async function closePopOut(): Promise<void> {
  if (inShell()) {
    await (await findWindow(previewLabel))?.destroy();
    return;
  }
  popup?.close();
  popup = null;
}

const forwarded: Record<string, 'undo' | 'redo'> = { 'Ctrl+Z': 'undo', 'Ctrl+Shift+Z': 'redo', 'Ctrl+Y': 'redo' };

// The main window's action a key pressed in the preview window stands for, if any.
export function popOutKey(e: ChordEvent, inTextField: boolean): 'undo' | 'redo' | null {
  if (inTextField || e.altKey) return null;
  return forwarded[chordName(e)] ?? null;
}

export function sendPreviewKey(name: 'undo' | 'redo'): void {
  if (inShell()) {
    void emitTo('main', previewKeyEvent, name).catch(() => undefined);
    return;
  }
  const channel = new BroadcastChannel(keysChannel);
  channel.postMessage(name);
  channel.close();
}

// The main window runs the forwarded undo and redo while no dialog is open; the returned
// function stops listening.
export function listenPreviewKeys(run: (name: 'undo' | 'redo') => void): () => void {
  const take = (payload: unknown) => {
    if (payload === 'undo' || payload === 'redo') run(payload);
  };
  if (inShell()) {
    const stop = listen(previewKeyEvent, (e) => take(e.payload));
    return () => void stop.then((s) => s()).catch(() => undefined);
  }
  const channel = new BroadcastChannel(keysChannel);
  channel.onmessage = (e: MessageEvent) => take(e.data);
  return () => channel.close();
}

// The View menu's two rows, in the shape of the actions' table.
export const previewActionRows = [
  {
    id: 'preview',
    label: 'Preview window',
    keys: 'F3',
    checked: () => previewStore.getState().open,
    run: togglePreview,
  },
  {
    id: 'previewOut',
    label: 'Preview in its own window',
    keys: 'Shift+F3',
    checked: () => previewStore.getState().poppedOut,
    run: popOut,
  },
];
