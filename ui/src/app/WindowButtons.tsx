// The window's own frame in a browser asked for it ("winctl"): the page then draws the window's
// buttons at the end of the menu bar. Apart from the menus because it is the window's business,
// not theirs; the menu bar only hosts it, and a press on a button closes any open menu.

import { useEffect } from 'react';
import { useStore } from 'zustand';
import { followMaximized, windowFrameStore } from '../dialogs/window_frame';
import { inShell } from '../shell/bridge';
import { currentWindow } from '../shell/windows';
import { runAction } from './actions';

// The window's own buttons, when the page draws the window's frame.
export function WindowButtons() {
  const maximized = useStore(windowFrameStore, (s) => s.maximized);
  const press = (e: React.MouseEvent) => {
    e.preventDefault();
    window.dispatchEvent(new Event('vardello-menus-close'));
  };
  return (
    <span className="window-buttons">
      <button type="button" tabIndex={-1} className="window-button" title="Minimize" onMouseDown={press} onClick={() => void currentWindow()?.minimize().catch(() => undefined)}>
        –
      </button>
      <button
        type="button"
        tabIndex={-1}
        className="window-button"
        title={maximized ? 'Restore Down' : 'Maximize'}
        onMouseDown={press}
        onClick={() => void currentWindow()?.toggleMaximize().catch(() => undefined)}
      >
        {maximized ? '❐' : '□'}
      </button>
      <button type="button" tabIndex={-1} className="window-button close" title="Close" onMouseDown={press} onClick={() => void runAction('exit')}>
        ✕
      </button>
    </span>
  );
}

// The shell always frames the main window; a browser draws the page's own frame on request.
function wantsOwnFrame(): boolean {
  try {
    return !inShell() && new URLSearchParams(window.location.search).has('winctl');
  } catch {
    return false;
  }
}

// Whether the page draws the window's frame; while it does, a press on the window's buttons runs
// `closeMenus`.
export function useOwnFrame(closeMenus: () => void): boolean {
  const ownFrame = useStore(windowFrameStore, (s) => s.ownFrame);
  useEffect(() => {
    if (!wantsOwnFrame()) return;
    windowFrameStore.setState({ ownFrame: true });
    document.body.classList.add('own-frame');
    window.addEventListener('vardello-menus-close', closeMenus);
    const stopFollowing = followMaximized();
    return () => {
      stopFollowing();
      window.removeEventListener('vardello-menus-close', closeMenus);
      document.body.classList.remove('own-frame');
      windowFrameStore.setState({ ownFrame: false });
    };
  }, [closeMenus]);
  return ownFrame;
}
