import { describe, expect, it } from 'vitest';
import { initialDocumentState, type DocumentState } from '../store/document';
import { renderFixture, settingsFixture, snapshotFixture } from '../testing/replies';
import { changesDrawing } from './PictureView';

const settings = settingsFixture();
const doc = snapshotFixture({ settings });
const before: DocumentState = { ...initialDocumentState(), doc };

describe('what redraws the picture view', () => {
  it.each<[string, Partial<DocumentState>, boolean]>([
    ['the busy dot', { busy: true }, false],
    ['a message', { message: { text: 'Saved.', kind: 'info', at: 1 } }, false],
    ['a tone step, which reaches the view with the next picture', { doc: { ...doc, settings: { ...settings, tone: { ...settings.tone, brightness: 0.1 } } } }, false],
    ['the format', { doc: { ...doc, settings: { ...settings, format: 'hires' } } }, true],
    ['the framing', { doc: { ...doc, settings: { ...settings, frame: { ...settings.frame, aspect: 'pal' } } } }, true],
    ['the hand edits', { doc: { ...doc, edits: 3 } }, true],
    ['a picture', { pic: { ...renderFixture(2, 1), shown: new Uint8Array(2), base: new Uint8Array(2), layer: new Uint8Array(2), sketch: null, doc: 0 } }, true],
    ['the zoom', { zoom: 4 }, true],
  ])('%s', (_name, change, redraws) => {
    expect(changesDrawing({ ...before, ...change }, before)).toBe(redraws);
  });
});
