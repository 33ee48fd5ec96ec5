// The main window's regions. Their contents (menus, options, tools, picture, panels) come from
// their own modules; this frame gives each its place and shows the shared bits the document
// store and the toast drive.

import type { ReactNode } from 'react';
import { useStore } from 'zustand';
import { documentStore } from '../store/document';
import { Toast } from './Toast';

export interface AppFrameProps {
  menubar?: ReactNode;
  optionsbar?: ReactNode;
  toolbar?: ReactNode;
  canvas?: ReactNode;
  side?: ReactNode;
  status?: ReactNode;
}

export function AppFrame({ menubar, optionsbar, toolbar, canvas, side, status }: AppFrameProps) {
  const busy = useStore(documentStore.store, (s) => s.busy);
  const renderError = useStore(documentStore.store, (s) => s.renderError);
  const dropping = useStore(documentStore.store, (s) => s.dropping);
  const message = useStore(documentStore.store, (s) => s.message);
  return (
    <div className="app">
      <header className="menubar">
        <div className="brand">
          <span className="brand-mark" aria-hidden="true">
            <i style={{ background: '#7c8cff' }} />
            <i style={{ background: '#6fd08c' }} />
            <i style={{ background: '#f0b04a' }} />
            <i style={{ background: '#ff6b6b' }} />
          </span>
          Vardello
        </div>
        {menubar}
      </header>
      <div className="optionsbar">{optionsbar}</div>
      <nav className="toolbar">{toolbar}</nav>
      <main className="canvas-area">
        {canvas}
        {busy && <div className="busy-dot" aria-label="Working" />}
        {renderError && <div className="render-error">{renderError}</div>}
        {dropping && <div className="drop-zone">Drop a picture to open it</div>}
        <Toast />
      </main>
      <aside className="side">{side}</aside>
      <footer className="statusbar">
        {status}
        {message && <span className={`message ${message.kind}`}>{message.text}</span>}
      </footer>
    </div>
  );
}
