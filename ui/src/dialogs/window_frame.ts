// The window as the page's frame draws it: whether the page draws the window's frame (title area
// and window buttons in the page; dialogs then keep a strip across the top by which the window can
// still be moved), whether the window counts as maximized, and whether it has the focus (the menu
// bar is drawn inactive without).

import { createStore } from 'zustand/vanilla';

export interface WindowFrame {
  ownFrame: boolean;
  maximized: boolean;
  focused: boolean;
}

export const windowFrameStore = createStore<WindowFrame>()(() => ({ ownFrame: false, maximized: false, focused: true }));

// A browser tells the page nothing of its window's maximized state: a window that fills the
// screen's available area counts as maximized.
export function fillsScreen(): boolean {
  return window.outerWidth >= window.screen.availWidth && window.outerHeight >= window.screen.availHeight;
}

// Keeps `maximized` after the window's size until the returned function is called.
export function followMaximized(): () => void {
  const update = () => windowFrameStore.setState({ maximized: fillsScreen() });
  update();
  window.addEventListener('resize', update);
  return () => window.removeEventListener('resize', update);
}

// Keeps `focused` after the window's focus until the returned function is called.
export function followFocus(): () => void {
  const focus = () => windowFrameStore.setState({ focused: true });
  const blur = () => windowFrameStore.setState({ focused: false });
  windowFrameStore.setState({ focused: document.hasFocus() });
  window.addEventListener('focus', focus);
  window.addEventListener('blur', blur);
  return () => {
    window.removeEventListener('focus', focus);
    window.removeEventListener('blur', blur);
  };
}
