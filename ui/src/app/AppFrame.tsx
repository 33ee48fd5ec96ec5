// The main window's regions: menu bar, options bar, the middle row (tool bar, canvas area, side
// panels) and the status bar. Their contents come from their own modules; the canvas area stacks
// the picture view, the welcome card, the render-error banner, the drop zone, the side-panels tab
// and the docked preview, with the toast over them.

import { useEffect, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { followFocus, windowFrameStore } from '../dialogs/window_frame';
import { documentStore } from '../store/document';
import { macNaming } from '../store/keys';
import { viewStore } from '../views/view_store';
import { Brand } from './Brand';
import { Toast } from './Toast';

export interface AppFrameProps {
  menubar?: ReactNode;
  optionsbar?: ReactNode;
  toolbar?: ReactNode;
  canvas?: ReactNode;
  welcome?: ReactNode;
  preview?: ReactNode;
  side?: ReactNode;
  status?: ReactNode;
}

export function RenderErrorBanner() {
  const renderError = useStore(documentStore.store, (s) => s.renderError);
  if (!renderError) return null;
  return (
    <div className="render-error" role="alert">
      <strong>Couldn't convert the picture</strong>
      <div>
        {renderError} The picture shown is the last one that worked.
      </div>
    </div>
  );
}

export function DropZone() {
  const dropping = useStore(documentStore.store, (s) => s.dropping);
  if (!dropping) return null;
  return <div className="drop-zone">Drop a picture, a C64 picture file or a project to open it</div>;
}

export function SidePanelsTab() {
  const shown = useStore(viewStore.store, (s) => s.sidePanels);
  if (shown) return null;
  return (
    <button
      type="button"
      className="panels-tab"
      title={macNaming('Show the side panels (Ctrl+\\)')}
      onClick={() => viewStore.set({ sidePanels: true })}
    >
      ‹
    </button>
  );
}

export function AppFrame({ menubar, optionsbar, toolbar, canvas, welcome, preview, side, status }: AppFrameProps) {
  const sidePanels = useStore(viewStore.store, (s) => s.sidePanels);
  const focused = useStore(windowFrameStore, (s) => s.focused);
  useEffect(() => followFocus(), []);
  return (
    <div className={`app${sidePanels ? '' : ' panels-hidden'}${focused ? '' : ' inactive'}`}>
      <header className="menubar">
        <Brand />
        {menubar}
      </header>
      <div className="optionsbar">{optionsbar}</div>
      <nav className="toolbar">{toolbar}</nav>
      <main className="canvas-area">
        {canvas}
        {welcome}
        <RenderErrorBanner />
        <DropZone />
        <SidePanelsTab />
        {preview}
        <Toast />
      </main>
      <aside className="side">{sidePanels ? side : null}</aside>
      <footer className="statusbar">{status}</footer>
    </div>
  );
}
