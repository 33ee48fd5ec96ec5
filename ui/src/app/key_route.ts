// Where a key press goes: to the application's actions ("app"), to the focused element ("own"),
// or nowhere ("block": kept from a dialog and from the web view alike).

export type FocusKind = 'text' | 'control' | null;
export type KeyRoute = 'app' | 'own' | 'block';

// What focusKind reads of an element.
export interface FocusedElement {
  tagName: string;
  type?: string | null;
  isContentEditable?: boolean;
}

const controlInputs = new Set(['checkbox', 'radio', 'range', 'color', 'file', 'button', 'submit', 'reset', 'image']);

export function focusKind(el: FocusedElement | null | undefined): FocusKind {
  if (!el || !el.tagName) return null;
  const tag = el.tagName.toUpperCase();
  if (tag === 'TEXTAREA' || el.isContentEditable === true) return 'text';
  if (tag === 'SELECT') return 'control';
  if (tag !== 'INPUT') return null;
  return controlInputs.has((el.type || 'text').toLowerCase()) ? 'control' : 'text';
}

// The chords that reach the application from a text field: the file, dialog, view and zoom keys.
const fromTextField = new Set(
  [
    'Ctrl+S', 'Ctrl+Shift+S', 'Ctrl+O', 'Ctrl+Shift+O', 'Ctrl+N', 'Ctrl+E', 'Ctrl+,', 'F1',
    'Alt+1', 'Alt+2', 'Alt+3', 'Alt+4', 'F3', 'Shift+F3', 'Ctrl+\\', 'Ctrl+=', 'Ctrl++', 'Ctrl+-',
    'Ctrl+0', 'Ctrl+1',
  ].map((c) => c.toLowerCase()),
);

// The keys a focused control uses itself (with or without Shift).
const controlKeys = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Space', 'Enter', 'Tab', 'Home', 'End', 'PageUp', 'PageDown']);

// Editing chords a dialog's own fields keep even though they are actions' keys too.
const dialogKeeps = new Set(['Ctrl+A', 'Ctrl+C', 'Ctrl+X', 'Ctrl+V', 'Ctrl+Z', 'Ctrl+Y', 'Ctrl+Shift+Z'].map((c) => c.toLowerCase()));

// The two chords read as another: Ctrl+Shift+Z redoes as Ctrl+Y, Ctrl++ zooms as Ctrl+=.
export function actionChord(chord: string): string {
  if (chord.toLowerCase() === 'ctrl+shift+z') return 'Ctrl+Y';
  if (chord === 'Ctrl++') return 'Ctrl+=';
  return chord;
}

const functionKey = /^(Shift\+)?F\d{1,2}$/;

export function keyRoute(chord: string, focus: FocusKind, modalOpen: boolean, isActionKey: (chord: string) => boolean): KeyRoute {
  const lower = chord.toLowerCase();
  if (modalOpen) {
    const actionLike = isActionKey(chord) || lower === 'ctrl+shift+z' || chord === 'Ctrl++';
    if ((chord.startsWith('Ctrl+') || functionKey.test(chord)) && actionLike) return dialogKeeps.has(lower) ? 'own' : 'block';
    return 'own';
  }
  if (focus === 'text') return fromTextField.has(lower) ? 'app' : 'own';
  if (focus === 'control') {
    const bare = chord.startsWith('Shift+') ? chord.slice(6) : chord;
    return controlKeys.has(bare) ? 'own' : 'app';
  }
  return 'app';
}
