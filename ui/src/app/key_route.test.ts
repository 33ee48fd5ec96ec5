import { describe, expect, it } from 'vitest';
import { actionChord, focusKind, keyRoute, type FocusKind } from './key_route';

// Some of the actions' keys, as the table has them.
const actionKeys = new Set(['ctrl+n', 'ctrl+o', 'ctrl+s', 'ctrl+shift+s', 'ctrl+e', 'ctrl+,', 'ctrl+z', 'ctrl+y', 'ctrl+a', 'ctrl+c', 'ctrl+v', 'f1', 'f5', 'shift+f5', 'x', 'del']);
const isActionKey = (chord: string) => actionKeys.has(actionChord(chord).toLowerCase());

describe('keyRoute', () => {
  it.each<[string, FocusKind, string]>([
    // Ctrl chords and function keys that are actions' keys are kept from the dialog and the web view.
    ['Ctrl+S', null, 'block'],
    ['Ctrl+E', 'text', 'block'],
    ['F5', null, 'block'],
    ['Shift+F5', null, 'block'],
    ['Ctrl++', null, 'block'],
    // ...except the editing chords, which the dialog's fields use.
    ['Ctrl+A', 'text', 'own'],
    ['Ctrl+C', 'text', 'own'],
    ['Ctrl+V', 'text', 'own'],
    ['Ctrl+Z', 'text', 'own'],
    ['Ctrl+Shift+Z', 'text', 'own'],
    ['Ctrl+Y', 'text', 'own'],
    // Everything else is the dialog's: letters, Tab, Enter, a Ctrl chord no action has.
    ['X', null, 'own'],
    ['Del', 'text', 'own'],
    ['Tab', null, 'own'],
    ['Enter', 'control', 'own'],
    ['Ctrl+K', null, 'own'],
  ])('with a dialog open, %s (focus %s) is %s', (chord, focus, route) => {
    expect(keyRoute(chord, focus, true, isActionKey)).toBe(route);
  });

  it.each<[string, string]>([
    ['Ctrl+S', 'app'],
    ['Ctrl+Shift+S', 'app'],
    ['Ctrl+E', 'app'],
    ['Ctrl+,', 'app'],
    ['F1', 'app'],
    ['Alt+3', 'app'],
    ['Shift+F3', 'app'],
    ['Ctrl++', 'app'],
    ['Ctrl+1', 'app'],
    ['B', 'own'],
    ['X', 'own'],
    ['Ctrl+Z', 'own'],
    ['Ctrl+A', 'own'],
    ['Del', 'own'],
    ['F5', 'own'],
  ])('in a text field, %s is %s', (chord, route) => {
    expect(keyRoute(chord, 'text', false, isActionKey)).toBe(route);
  });

  it.each<[string, string]>([
    ['ArrowDown', 'own'],
    ['Shift+ArrowLeft', 'own'],
    ['Space', 'own'],
    ['Enter', 'own'],
    ['Shift+Tab', 'own'],
    ['Home', 'own'],
    ['PageDown', 'own'],
    ['X', 'app'],
    ['Ctrl+ArrowDown', 'app'],
    ['Ctrl+Z', 'app'],
    ['Del', 'app'],
  ])('on a control, %s is %s', (chord, route) => {
    expect(keyRoute(chord, 'control', false, isActionKey)).toBe(route);
  });

  it('elsewhere every chord is the application\'s', () => {
    for (const chord of ['X', 'Space', 'Ctrl+Z', 'ArrowUp', 'Tab']) expect(keyRoute(chord, null, false, isActionKey)).toBe('app');
  });

  it.each([
    ['Ctrl+Shift+Z', 'Ctrl+Y'],
    ['Ctrl+shift+z', 'Ctrl+Y'],
    ['Ctrl++', 'Ctrl+='],
    ['Ctrl+Z', 'Ctrl+Z'],
  ])('%s is read as %s', (chord, read) => expect(actionChord(chord)).toBe(read));
});

describe('focusKind', () => {
  it.each<[string, { tagName: string; type?: string; isContentEditable?: boolean }, FocusKind]>([
    ['a text input', { tagName: 'INPUT', type: 'text' }, 'text'],
    ['an input without a type', { tagName: 'input' }, 'text'],
    ['a number input', { tagName: 'INPUT', type: 'number' }, 'text'],
    ['a search input', { tagName: 'INPUT', type: 'search' }, 'text'],
    ['a text area', { tagName: 'TEXTAREA' }, 'text'],
    ['an editable element', { tagName: 'DIV', isContentEditable: true }, 'text'],
    ['a range input', { tagName: 'INPUT', type: 'range' }, 'control'],
    ['a checkbox', { tagName: 'INPUT', type: 'CHECKBOX' }, 'control'],
    ['a reset button input', { tagName: 'INPUT', type: 'reset' }, 'control'],
    ['an image input', { tagName: 'INPUT', type: 'image' }, 'control'],
    ['a select box', { tagName: 'SELECT' }, 'control'],
    ['a button', { tagName: 'BUTTON' }, null],
    ['a plain element', { tagName: 'CANVAS' }, null],
  ])('%s is %s', (_name, el, kind) => {
    expect(focusKind(el)).toBe(kind);
  });
});
