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
  // A mark (`mark()`) taken when the action began: a message shown since then stays, and this one
  // is joined after it, so that what one action says is all seen.
  join?: number;
}

const strength: Record<ToastKind, number> = { info: 0, warn: 1, error: 2 };

// Two sentences of one message; a text without its full stop gets one.
function joinTexts(first: string, second: string): string {
  return /[.!?:]$/.test(first) ? `${first} ${second}` : `${first}. ${second}`;
}

export const plainToastMs = 5000;
export const buttonToastMs = 9000;

// settingsJson: the document's settings as JSON text at the moment of asking.
export function createStatusLine(settingsJson: () => string) {
  const store = createStore<{ t: Toast | null }>()(() => ({ t: null }));
  let nextId = 1;
  let shownWith = '';
  // The mark of the action a key or click began after answering a question: its notices join the
  // question's report (see `hold`).
  let held: number | null = null;

  // The earlier of an action's mark and the held one: a held answer's report joins the action too.
  function earliest(since: number | null): number | null {
    if (since === null) return held;
    return held === null ? since : Math.min(since, held);
  }

  // The newest message's id so far: messages shown after it have larger ids.
  function mark(): number {
    return nextId - 1;
  }

  function showToast(text: string, options: ToastOptions = {}): Toast {
    const cur = store.getState().t;
    const since = earliest(options.join ?? null);
    let t: Toast = {
      id: nextId++,
      text: macNaming(text),
      kind: options.kind ?? 'info',
      actions: options.actions ?? [],
      ask: options.ask,
    };
    const kind = (a: ToastKind, b: ToastKind) => (strength[a] >= strength[b] ? a : b);
    if (cur && since !== null && cur.id > since) {
      // Said by the same action: the earlier message stays in front. A question stays a question
      // with its own buttons; otherwise a newer button of the same name replaces the older.
      const actions = cur.ask ? cur.actions : [...cur.actions.filter((a) => !t.actions.some((b) => b.label === a.label)), ...t.actions];
      t = { id: cur.ask ? cur.id : t.id, text: joinTexts(cur.text, t.text), kind: kind(cur.kind, t.kind), actions, ask: cur.ask ?? t.ask };
    } else if (cur?.ask && !t.ask) {
      // A question is never replaced by a notice: the notice goes in front of it.
      t = { ...cur, text: joinTexts(t.text, cur.text), kind: kind(cur.kind, t.kind) };
    }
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

  // Removes the message (a question's `ask` runs); given an action's mark, only a message from
  // before that action.
  function dismissToast(since?: number): void {
    const t = store.getState().t;
    if (t && since !== undefined && t.id > (earliest(since) ?? since)) return;
    store.setState({ t: null });
    t?.ask?.();
  }

  // A key or click answered a question and goes on to its own action: until the next key or
  // click, what is said joins the answer's report instead of replacing it.
  function hold(since: number): void {
    held = since;
  }

  function release(): void {
    held = null;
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

  return { store, showToast, dismissToast, runAction, currentToast, settingsChanged, mark, hold, release };
}

export type StatusLine = ReturnType<typeof createStatusLine>;
