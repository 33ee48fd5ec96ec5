// Short questions to the user, one at a time: confirm (OK or Cancel), a text (a name), and
// three-way (OK, an alternative, or Cancel); and "Save changes first?" built on the last.

import { createStore } from 'zustand/vanilla';
import { documentStore } from '../store/document';
import { trimWhiteSpace } from '../store/given_names';

export type Answer = boolean | 'alt';

export interface Ask {
  id: number;
  title: string;
  text: string;
  ok: string;
  alt?: string;
  danger?: boolean;
  input?: { value: string; label: string };
  resolve(answer: Answer, text: string): void;
}

export const askStore = createStore<{ ask: Ask | null }>()(() => ({ ask: null }));

let nextId = 1;

function put(question: Omit<Ask, 'id' | 'resolve'>): Promise<{ answer: Answer; text: string }> {
  return new Promise((resolve) => {
    // A question replaced before it is answered counts as cancelled, so its asker goes on.
    askStore.getState().ask?.resolve(false, '');
    askStore.setState({ ask: { ...question, id: nextId++, resolve: (answer, text) => resolve({ answer, text }) } });
  });
}

// Answers the question shown; true with an empty text field does nothing.
export function answerAsk(answer: Answer, text = ''): void {
  const ask = askStore.getState().ask;
  if (!ask) return;
  if (answer === true && ask.input && trimWhiteSpace(text) === '') return;
  askStore.setState({ ask: null });
  ask.resolve(answer, text);
}

export async function askConfirm(title: string, text: string, ok: string, danger = false): Promise<boolean> {
  return (await put({ title, text, ok, danger })).answer === true;
}

export async function askText(title: string, text: string, ok: string, value = '', label = title): Promise<string | null> {
  const r = await put({ title, text, ok, input: { value, label } });
  // Trimmed as the back end trims the names it is given.
  const typed = trimWhiteSpace(r.text);
  return r.answer === true && typed !== '' ? typed : null;
}

export async function askChoice(title: string, text: string, ok: string, alt: string, danger = false): Promise<Answer> {
  return (await put({ title, text, ok, alt, danger })).answer;
}

// How "Save…" saves the project: set by the file handling, which sits above this module.
export const saveFirstHooks = { save: (): Promise<boolean> => Promise.resolve(false) };

// Whether an operation that replaces the picture (or closes the window) may go on.
export async function askSaveFirst(subject: string, dirty: boolean, closing = false): Promise<boolean> {
  if (!dirty && !documentStore.anyPending()) return true;
  const text = closing
    ? 'The picture has unsaved changes (settings and hand edits). They will be lost unless you save them.'
    : `${subject} replaces the current picture. Its unsaved changes (settings and hand edits) will be lost unless you save them.`;
  const alt = documentStore.getState().doc?.path ? 'Save' : 'Save…';
  const answer = await askChoice('Save changes first?', text, "Don't save", alt, true);
  if (answer === 'alt') {
    await saveFirstHooks.save();
    return documentStore.getState().doc?.dirty !== true;
  }
  return answer === true;
}
