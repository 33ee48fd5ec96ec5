// The toast over the picture: one short message at a time for the tools' notes, warnings and
// questions, optionally with buttons. A notice goes by itself after a while and when the settings
// change; a question stays until it is answered or dismissed.

import { createStore } from 'zustand/vanilla';
import { macNaming } from './keys';

export type ToastKind = 'info' | 'warn' | 'error';

export interface ToastAction {
  label: string;
  run(): void;
}

export interface Toast {
  id: number;
  text: string;
  kind: ToastKind;
  actions: ToastAction[];
  // Makes the message a question: runs when it is dismissed without a button.
  ask?: () => void;
}

export interface ToastOptions {
  kind?: ToastKind;
  actions?: ToastAction[];
  ask?: () => void;
}

export const plainToastMs = 5000;
export const buttonToastMs = 9000;

// settingsJson: the document's settings as JSON text at the moment of asking.
export function createStatusLine(settingsJson: () => string) {
  const store = createStore<{ t: Toast | null }>()(() => ({ t: null }));
  let nextId = 1;
  let shownWith = '';

  function showToast(text: string, options: ToastOptions = {}): Toast {
    const t: Toast = {
      id: nextId++,
      text: macNaming(text),
      kind: options.kind ?? 'info',
      actions: options.actions ?? [],
      ask: options.ask,
    };
    shownWith = settingsJson();
    store.setState({ t });
    if (!t.ask) {
      setTimeout(
        () => {
          if (store.getState().t?.id === t.id) store.setState({ t: null });
        },
        t.actions.length > 0 ? buttonToastMs : plainToastMs,
      );
    }
    return t;
  }

  function dismissToast(): void {
    const t = store.getState().t;
    store.setState({ t: null });
    t?.ask?.();
  }

  // A button removes the message first, so a question answered by a button doesn't run `ask`.
  function runAction(action: ToastAction): void {
    store.setState({ t: null });
    action.run();
  }

  function currentToast(): Toast | null {
    return store.getState().t;
  }

  // Called when the document's settings object changes: old notices are obsolete.
  function settingsChanged(): void {
    const t = store.getState().t;
    if (t && !t.ask && settingsJson() !== shownWith) store.setState({ t: null });
  }

  return { store, showToast, dismissToast, runAction, currentToast, settingsChanged };
}

export type StatusLine = ReturnType<typeof createStatusLine>;
