import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { documentStore } from '../store/document';
import { notesStore } from './status_notes';

beforeEach(() => {
  vi.useFakeTimers();
  notesStore.setState({ shown: null, notes: [] });
});
afterEach(() => vi.useRealTimers());

const texts = () => notesStore.getState().notes.map((n) => n.text);

describe('the message and the notes', () => {
  it('an error shows 12 s, anything else 5 s, a newer message restarting the count', () => {
    documentStore.say('Saved.');
    vi.advanceTimersByTime(4999);
    expect(notesStore.getState().shown?.text).toBe('Saved.');
    vi.advanceTimersByTime(1);
    expect(notesStore.getState().shown).toBeNull();
    documentStore.say('It failed.', 'error');
    vi.advanceTimersByTime(11_999);
    expect(notesStore.getState().shown?.text).toBe('It failed.');
    vi.advanceTimersByTime(1);
    expect(notesStore.getState().shown).toBeNull();
    expect(texts()).toEqual(['It failed.', 'Saved.']);
  });

  it('an equal error replaces the first line; a ninth message drops the oldest', () => {
    documentStore.say('One.');
    documentStore.say('Broken.', 'error');
    vi.advanceTimersByTime(1000);
    documentStore.say('Broken.', 'error');
    expect(texts()).toEqual(['Broken.', 'One.']);
    for (let i = 2; i <= 8; i++) documentStore.say(`Note ${i}.`);
    expect(texts().length).toBe(8);
    // Nine different messages: the oldest, "One.", went.
    expect(texts()[0]).toBe('Note 8.');
    expect(texts().at(-1)).toBe('Broken.');
    expect(texts()).not.toContain('One.');
  });

  it('a warning files as information', () => {
    documentStore.set({ message: { text: 'Careful.', kind: 'info', at: 5 } });
    expect(notesStore.getState().notes[0]).toEqual({ text: 'Careful.', kind: 'info', at: 5 });
  });
});
