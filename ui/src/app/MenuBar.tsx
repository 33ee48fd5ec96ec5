// The menus of the menu bar, drawn in the page from the actions' table, and the document's name
// with its unsaved-changes dot. A press on a menu's title opens it (or closes it when open); while
// one is open, moving over another title opens that one; choosing a row that is on closes the
// menus and runs it; a press anywhere else closes them.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { documentStore } from '../store/document';
import { macNaming } from '../store/keys';
import { actionChordShown, actionOn, commands, runAction } from './actions';
import { documentName } from './lifecycle_texts';

// An action's id, or '-' for a separator.
export type MenuItem = string;
export interface Menu {
  name: string;
  items: MenuItem[];
}

export const menus: Menu[] = [
  {
    name: 'File',
    items: ['new', 'openPicture', 'openProject', '-', 'save', 'saveAs', 'exportFile', '-', 'removeSource', '-', 'prefs', '-', 'exit'],
  },
];

function MenuRows({ menu, onChosen }: { menu: Menu; onChosen: (id: string) => void }) {
  // Drawn afresh with the document: the rows' state comes from it.
  useStore(documentStore.store, (s) => s.doc);
  useStore(documentStore.store, (s) => s.pic !== null);
  return (
    <>
      {menu.items.map((id, i) => {
        if (id === '-') return <div key={`sep${i}`} className="menu-sep" role="separator" />;
        const action = commands[id];
        if (!action) return null;
        const on = actionOn(action);
        const chord = actionChordShown(action);
        return (
          <div
            key={id}
            role="menuitem"
            className={on ? 'menu-item' : 'menu-item disabled'}
            aria-disabled={!on}
            data-action={id}
            title={macNaming(action.why?.() ?? undefined) ?? undefined}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => on && onChosen(id)}
          >
            <span className="tick">{action.checked?.() ? '✓' : ''}</span>
            <span className="menu-label">{action.title?.() ?? action.label}</span>
            {chord && <span className="key">{macNaming(chord)}</span>}
          </div>
        );
      })}
    </>
  );
}

export function MenuBar() {
  const [open, setOpen] = useState<string | null>(null);
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  const titles = useRef(new Map<string, HTMLButtonElement>());
  const doc = useStore(documentStore.store, (s) => s.doc);

  useLayoutEffect(() => {
    const title = open ? titles.current.get(open) : null;
    if (!title) return setAt(null);
    const r = title.getBoundingClientRect();
    setAt({ left: r.left, top: r.bottom });
  }, [open]);

  // While a menu is open, a press outside the menus closes them.
  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      const el = e.target;
      if (el instanceof Node && bar.current?.contains(el) && !(el instanceof Element && el.classList.contains('menus'))) return;
      setOpen(null);
    };
    window.addEventListener('pointerdown', onPress, { capture: true });
    return () => window.removeEventListener('pointerdown', onPress, { capture: true });
  }, [open]);

  const choose = (id: string) => {
    setOpen(null);
    runAction(id);
  };
  const shownMenu = menus.find((m) => m.name === open);

  return (
    <>
      <div className="menus" ref={bar} role="menubar">
        {menus.map((m) => (
          <button
            key={m.name}
            ref={(el) => void (el ? titles.current.set(m.name, el) : titles.current.delete(m.name))}
            type="button"
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={open === m.name}
            className={open === m.name ? 'menu-title open' : 'menu-title'}
            tabIndex={-1}
            onMouseDown={(e) => {
              // The press leaves the focus where it was (on the picture).
              e.preventDefault();
              if (e.button === 0) setOpen((o) => (o === m.name ? null : m.name));
            }}
            onMouseEnter={() => setOpen((o) => (o !== null && o !== m.name ? m.name : o))}
          >
            {m.name}
          </button>
        ))}
        {shownMenu && (
          <div
            className="menu-pop"
            role="menu"
            aria-label={shownMenu.name}
            style={at ? { left: at.left, top: at.top } : { visibility: 'hidden' }}
          >
            <MenuRows menu={shownMenu} onChosen={choose} />
          </div>
        )}
      </div>
      {doc && (
        <div className="doc-title" title={doc.path ?? documentName(doc)}>
          {documentName(doc)}
          {doc.dirty && (
            <span className="dirty-dot" title="Unsaved changes">
              {' •'}
            </span>
          )}
        </div>
      )}
    </>
  );
}
