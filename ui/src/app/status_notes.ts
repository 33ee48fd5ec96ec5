// The status bar's message and notes: each new message of the document store shows for a while
// (errors longer) and is filed in the last eight notes.

import { createStore } from 'zustand/vanilla';
import { documentStore, type Message } from '../store/document';
import { fileNote, messageMs, type Note } from './status_texts';

export interface NotesState {
  shown: Message | null;
  notes: Note[];
}

export const notesStore = createStore<NotesState>()(() => ({ shown: null, notes: [] }));

let leave: ReturnType<typeof setTimeout> | null = null;

export function noteMessage(message: Message | null): void {
  if (!message) {
    notesStore.setState({ shown: null });
    return;
  }
  const kind = message.kind === 'error' ? 'error' : 'info';
  notesStore.setState((s) => ({ shown: message, notes: fileNote(s.notes, { text: message.text, kind, at: message.at }) }));
  if (leave !== null) clearTimeout(leave);
  leave = setTimeout(() => {
    leave = null;
    if (notesStore.getState().shown === message) notesStore.setState({ shown: null });
  }, messageMs[kind]);
}

documentStore.subscribe((s, p) => {
  if (s.message !== p.message) noteMessage(s.message);
});
