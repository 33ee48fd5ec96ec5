// The menu bar: the menus drawn in the page from the actions' table, opened by pointer or by the
// keyboard (F10, Alt+letter, the arrows), their submenus after short hover delays and placed to
// stay in the window, and the document's name with its unsaved-changes dot.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { topModal } from '../dialogs/modal';
import { windowFrameStore } from '../dialogs/window_frame';
import { openRecent, recentFiles } from '../files/files';
import { recentEntries } from '../files/paths';
import { noLimitText } from '../paint/cell_rule';
import { selectionMode } from '../tools/selection';
import { documentStore } from '../store/document';
import { macNaming } from '../store/keys';
import { currentWindow } from '../shell/windows';
import { inShell } from '../shell/bridge';
import { actionChordShown, actionById, actionOn, hasCellLimits, runAction } from './actions';
import { documentName } from './lifecycle_texts';
import { placeSubmenu } from './menu_place';
import { loadSelection } from './selections';
import { loadTooltip } from './selection_texts';
import { menuTree, submenus, type MenuDef } from './menu_tree';

export interface ActionRow {
  kind: 'action';
  id: string;
  label: string;
  note: string | null;
  chord: string | null;
  on: boolean;
  checked: boolean;
  why: string | null;
  // The modifier keys of the click that chose the row, for the rows that combine with the selection.
  run: (keys?: RowKeys) => void;
}
export type RowKeys = Pick<MouseEvent, 'shiftKey' | 'altKey'>;
export interface SubRow {
  kind: 'sub';
  label: string;
  radio: string | null;
  on: boolean;
  enterable: boolean;
  why: string | null;
  rows: Row[];
}
export type Row = { kind: 'sep' } | ActionRow | SubRow;

// Every id of the menus' tree names an action of the table (a unit test holds them together);
// one that didn't would be left out.
function actionRow(id: string): Row[] {
  const a = actionById(id);
  if (!a) return [];
  const chord = actionChordShown(a);
  return [{
    kind: 'action',
    id,
    label: a.title?.() ?? a.label,
    note: null,
    chord: chord ? macNaming(chord) : null,
    on: actionOn(a),
    checked: a.checked?.() ?? false,
    why: macNaming(a.why?.() ?? null) ?? null,
    run: () => void runAction(id),
  }];
}

const itemRows = (ids: readonly string[]): Row[] => ids.flatMap((id) => (id === '-' ? [{ kind: 'sep' }] : actionRow(id)));

function recentRows(): Row[] {
  return recentEntries(recentFiles()).map((e) => ({
    kind: 'action',
    id: `recent:${e.path}`,
    label: e.name,
    note: e.note,
    chord: null,
    on: true,
    checked: false,
    why: e.path,
    run: () => void openRecent(e.path),
  }));
}

function selectionRows(): Row[] {
  const s = documentStore.getState();
  const pic = s.pic;
  return (s.doc?.selections ?? []).map((sel) => {
    const other = pic !== null && (pic.w !== sel.w || pic.h !== sel.h || pic.px[0] !== sel.px[0] || pic.px[1] !== sel.px[1]);
    return {
      kind: 'action',
      id: `loadsel:${sel.name}`,
      label: sel.name,
      note: other ? `${sel.w} × ${sel.h}` : null,
      chord: null,
      on: true,
      checked: false,
      why: other ? `Saved at ${sel.w} × ${sel.h} in another format: loads at the same spot of the screen.\n${loadTooltip}` : loadTooltip,
      run: (keys) => void loadSelection(sel.name, selectionMode(keys?.shiftKey ?? false, keys?.altKey ?? false, 'new')),
    };
  });
}

function subRow(label: string): SubRow {
  const def = submenus[label];
  let rows: Row[];
  let enabled = true;
  let why: string | null = null;
  if (label === 'Open recent') rows = recentRows();
  else if (label === 'Load selection') rows = selectionRows();
  else rows = itemRows(def?.items ?? []);
  if (label === 'Cell limits') {
    enabled = hasCellLimits();
    why = enabled ? null : noLimitText();
  }
  const actions = rows.filter((r): r is ActionRow => r.kind === 'action');
  const on = enabled && actions.length > 0;
  const ticked = def?.radio && on ? actions.find((r) => r.checked) : undefined;
  return {
    kind: 'sub',
    label,
    radio: ticked?.label ?? null,
    on,
    enterable: on && actions.some((r) => r.on),
    why: on ? null : (why ?? (actions.length === 0 ? (def?.empty ?? null) : null)),
    rows,
  };
}

// A menu's rows with every predicate and text worked out now.
export function menuRows(menu: MenuDef): Row[] {
  return menu.items.flatMap((e) => (typeof e === 'string' ? (e === '-' ? [{ kind: 'sep' }] : actionRow(e)) : [subRow(e.sub)]));
}

const openDelayMs = 120;
const switchDelayMs = 300;
const loneModifiers = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);
const menuLetters = new Map(menuTree.map((m, i) => [`Key${m.name[0]}`, i]));

interface OpenSub {
  index: number;
  keyboard: boolean;
}

function RowView({
  row,
  index,
  open,
  onChoose,
  onHover,
}: {
  row: Row;
  index: number;
  open: boolean;
  onChoose: (row: Row, index: number, keys: RowKeys) => void;
  onHover: (row: Row, index: number) => void;
}) {
  if (row.kind === 'sep') return <div className="menu-sep" role="separator" />;
  const on = row.on;
  const common = {
    role: 'menuitem',
    tabIndex: -1,
    'aria-disabled': !on,
    'data-row': index,
    title: row.why ?? undefined,
    onMouseDown: (e: React.MouseEvent) => e.preventDefault(),
    onClick: (e: React.MouseEvent) => onChoose(row, index, e),
    onMouseEnter: () => onHover(row, index),
  };
  if (row.kind === 'sub')
    return (
      <div {...common} className={`menu-item submenu-row${on ? '' : ' disabled'}${open ? ' open' : ''}`} aria-haspopup="menu" data-sub={row.label}>
        <span className="tick" />
        <span className="menu-label">{row.label}</span>
        {row.radio && <span className="menu-note radio">{row.radio}</span>}
        <span className="key">▸</span>
      </div>
    );
  return (
    <div {...common} className={on ? 'menu-item' : 'menu-item disabled'} data-action={row.id} aria-checked={row.checked}>
      <span className="tick">{row.checked ? '✓' : ''}</span>
      <span className="menu-label">{row.label}</span>
      {row.note && (
        <span className="menu-note">
          <bdi dir="ltr">{row.note}</bdi>
        </span>
      )}
      {row.chord && <span className="key">{row.chord}</span>}
    </div>
  );
}

function onRows(box: HTMLElement | null): HTMLElement[] {
  return box ? [...box.querySelectorAll<HTMLElement>(':scope > [role=menuitem]:not([aria-disabled=true])')] : [];
}

function focusRow(box: HTMLElement | null, which: 'first' | 'last'): void {
  const rows = onRows(box);
  (which === 'first' ? rows[0] : rows[rows.length - 1])?.focus();
}

function leaveFocus(): void {
  const el = document.activeElement;
  if (el instanceof HTMLElement && el.closest('.menubar')) el.blur();
}

// The window's own buttons, when the page draws the window's frame.
function WindowButtons() {
  const press = (e: React.MouseEvent) => {
    e.preventDefault();
    window.dispatchEvent(new Event('vardello-menus-close'));
  };
  return (
    <span className="window-buttons">
      <button type="button" tabIndex={-1} className="window-button" title="Minimize" onMouseDown={press} onClick={() => void currentWindow()?.minimize().catch(() => undefined)}>
        –
      </button>
      <button type="button" tabIndex={-1} className="window-button" title="Maximize" onMouseDown={press} onClick={() => void currentWindow()?.toggleMaximize().catch(() => undefined)}>
        □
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

export function MenuBar() {
  const [open, setOpen] = useState<number | null>(null);
  const [keyboard, setKeyboard] = useState(false);
  const [sub, setSub] = useState<OpenSub | null>(null);
  const [menuAt, setMenuAt] = useState<{ left: number; top: number } | null>(null);
  const [subAt, setSubAt] = useState<{ left: number; top: number; maxHeight: number | null } | null>(null);
  const [, setTick] = useState(0);
  const bar = useRef<HTMLDivElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const subPop = useRef<HTMLDivElement>(null);
  const titles = useRef<(HTMLButtonElement | null)[]>([]);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const doc = useStore(documentStore.store, (s) => s.doc);
  // The rows read the document and the picture: drawn again when they change.
  useStore(documentStore.store, (s) => s.pic);
  const ownFrame = useStore(windowFrameStore, (s) => s.ownFrame);

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const close = useCallback(() => {
    cancelTimer();
    setOpen(null);
    setSub(null);
    setKeyboard(false);
  }, []);
  const openMenu = useCallback((i: number, fromKeys: boolean) => {
    cancelTimer();
    setOpen(i);
    setSub(null);
    setKeyboard(fromKeys);
  }, []);

  const rows = open !== null ? menuRows(menuTree[open]) : [];
  const subCandidate = sub !== null ? rows[sub.index] : undefined;
  const openSubRow = subCandidate?.kind === 'sub' ? subCandidate : null;

  // The menu under its title, kept inside the window.
  useLayoutEffect(() => {
    const title = open !== null ? titles.current[open] : null;
    if (!title || !pop.current) return setMenuAt(null);
    const r = title.getBoundingClientRect();
    const w = pop.current.getBoundingClientRect().width;
    setMenuAt({ left: Math.max(4, Math.min(r.left, window.innerWidth - 4 - w)), top: r.bottom });
  }, [open]);

  // The submenu beside its row, placed before it shows.
  const placeSub = useCallback(() => {
    const row = sub !== null ? pop.current?.querySelector<HTMLElement>(`:scope > [data-row="${sub.index}"]`) : null;
    const box = subPop.current;
    if (!row || !box) return setSubAt(null);
    const r = row.getBoundingClientRect();
    const h = box.scrollHeight + (box.offsetHeight - box.clientHeight);
    const w = box.getBoundingClientRect().width;
    setSubAt(placeSubmenu(r, w, h, { w: window.innerWidth, h: window.innerHeight }));
  }, [sub]);
  useLayoutEffect(() => {
    setSubAt(null);
    placeSub();
  }, [placeSub, open]);
  useEffect(() => {
    if (sub === null) return;
    const again = () => placeSub();
    window.addEventListener('resize', again);
    const menu = pop.current;
    menu?.addEventListener('scroll', again);
    return () => {
      window.removeEventListener('resize', again);
      menu?.removeEventListener('scroll', again);
    };
  }, [sub, placeSub]);

  // A menu or submenu opened from the keyboard gives its first row that is on the focus.
  const placedFor = menuAt ? open : null;
  useEffect(() => {
    if (placedFor !== null && keyboard) focusRow(pop.current, 'first');
  }, [placedFor, keyboard]);
  useEffect(() => {
    if (sub?.keyboard && subAt) focusRow(subPop.current, 'first');
  }, [sub, subAt]);

  // While a menu is open, a press outside the menus (or on the bar's empty part) closes them.
  useEffect(() => {
    if (open === null) return;
    const onPress = (e: PointerEvent) => {
      const t = e.target;
      if (!(t instanceof Element)) return close();
      if (t.closest('.menu-pop') || t.closest('.menu-title')) return;
      close();
    };
    window.addEventListener('pointerdown', onPress, { capture: true });
    return () => window.removeEventListener('pointerdown', onPress, { capture: true });
  }, [open, close]);

  useEffect(() => () => cancelTimer(), []);

  useEffect(() => {
    if (!wantsOwnFrame()) return;
    windowFrameStore.setState({ ownFrame: true });
    document.body.classList.add('own-frame');
    window.addEventListener('vardello-menus-close', close);
    return () => {
      window.removeEventListener('vardello-menus-close', close);
      document.body.classList.remove('own-frame');
      windowFrameStore.setState({ ownFrame: false });
    };
  }, [close]);

  // The whole keyboard of the menus, before the application's own keys.
  const state = useRef({ open, sub, rows, keyboard });
  state.current = { open, sub, rows, keyboard };
  useEffect(() => {
    const n = menuTree.length;
    const stop = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
    };
    const onKey = (e: KeyboardEvent) => {
      const { open, sub, rows } = state.current;
      const bare = !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey;
      const active = document.activeElement;
      const titleIndex = titles.current.findIndex((t) => t !== null && t === active);
      if (e.key === 'F10' && bare) {
        if (topModal()) return;
        stop(e);
        if (open !== null || (active instanceof Element && active.closest('.menubar'))) {
          close();
          leaveFocus();
        } else titles.current[0]?.focus();
        return;
      }
      const letter = menuLetters.get(e.code);
      if (e.altKey && !e.ctrlKey && !e.shiftKey && !e.metaKey && !e.repeat && letter !== undefined) {
        if (topModal()) return;
        stop(e);
        titles.current[letter]?.focus();
        openMenu(letter, true);
        return;
      }
      if (open === null) {
        if (titleIndex < 0) return;
        if (loneModifiers.has(e.key) || e.key === 'Tab') return;
        stop(e);
        if (e.key === 'ArrowDown' || e.key === 'Enter' || e.key === ' ') openMenu(titleIndex, true);
        else if (e.key === 'ArrowRight') titles.current[(titleIndex + 1) % n]?.focus();
        else if (e.key === 'ArrowLeft') titles.current[(titleIndex + n - 1) % n]?.focus();
        else leaveFocus();
        return;
      }
      if (loneModifiers.has(e.key)) return;
      stop(e);
      const menuBox = pop.current;
      const subBox = subPop.current;
      const inSub = subBox !== null && active instanceof Node && subBox.contains(active);
      const focusedRow = active instanceof HTMLElement && (menuBox?.contains(active) || inSub) ? active : null;
      const backToSubRow = () => {
        const index = sub?.index;
        setSub(null);
        if (index !== undefined) menuBox?.querySelector<HTMLElement>(`:scope > [data-row="${index}"]`)?.focus();
      };
      switch (e.key) {
        case 'Enter':
        case ' ':
          focusedRow?.click();
          return;
        case 'Escape':
          if (sub) backToSubRow();
          else {
            close();
            leaveFocus();
          }
          return;
        case 'ArrowUp':
        case 'ArrowDown': {
          const box = inSub ? subBox : menuBox;
          if (!inSub && sub) setSub(null);
          const list = onRows(box);
          const at = focusedRow ? list.indexOf(focusedRow) : -1;
          if (list.length === 0) return;
          const down = e.key === 'ArrowDown';
          const next = at < 0 ? (down ? 0 : list.length - 1) : (at + (down ? 1 : list.length - 1)) % list.length;
          list[next].focus();
          return;
        }
        case 'ArrowRight': {
          const index = focusedRow && !inSub ? Number(focusedRow.dataset.row) : NaN;
          const row = Number.isInteger(index) ? rows[index] : undefined;
          if (row?.kind === 'sub' && row.enterable) {
            cancelTimer();
            setSub({ index, keyboard: true });
            return;
          }
          openMenu((open + 1) % n, true);
          titles.current[(open + 1) % n]?.focus();
          return;
        }
        case 'ArrowLeft':
          if (sub) return backToSubRow();
          openMenu((open + n - 1) % n, true);
          titles.current[(open + n - 1) % n]?.focus();
          return;
        default:
          close();
          leaveFocus();
      }
    };
    window.addEventListener('keydown', onKey, { capture: true });
    return () => window.removeEventListener('keydown', onKey, { capture: true });
  }, [close, openMenu]);

  const later = (ms: number, then: () => void) => {
    cancelTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      then();
    }, ms);
  };

  const choose = (row: Row, index: number, keys: RowKeys) => {
    if (row.kind === 'sep' || !row.on) return;
    if (row.kind === 'sub') {
      if (!row.enterable) return;
      cancelTimer();
      // A click from the keyboard (Enter) enters it with its first row focused.
      setSub({ index, keyboard: state.current.keyboard || document.activeElement?.getAttribute('data-row') === String(index) });
      return;
    }
    close();
    leaveFocus();
    row.run(keys);
  };
  const hover = (row: Row, index: number) => {
    if (row.kind === 'sub' && row.on) {
      if (sub?.index === index) return cancelTimer();
      later(sub === null ? openDelayMs : switchDelayMs, () => setSub({ index, keyboard: false }));
      return;
    }
    if (sub !== null) later(switchDelayMs, () => setSub(null));
    else cancelTimer();
  };
  const subChoose = (row: Row, _index: number, keys: RowKeys) => {
    if (row.kind !== 'action' || !row.on) return;
    close();
    leaveFocus();
    row.run(keys);
  };

  // Redraw the open menu when a submenu's rows (recent files) may have changed.
  useEffect(() => {
    if (open === null) return;
    const again = () => setTick((t) => t + 1);
    window.addEventListener('storage', again);
    return () => window.removeEventListener('storage', again);
  }, [open]);

  return (
    <>
      <div
        className="menus"
        ref={bar}
        role="menubar"
        onMouseDown={(e) => {
          if (e.target === bar.current) close();
        }}
      >
        {menuTree.map((m, i) => (
          <button
            key={m.name}
            ref={(el) => void (titles.current[i] = el)}
            type="button"
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={open === i}
            className={open === i ? 'menu-title open' : 'menu-title'}
            tabIndex={-1}
            onMouseDown={(e) => {
              // The press leaves the focus where it was (on the picture).
              e.preventDefault();
              if (e.button !== 0) return;
              if (open === i) close();
              else openMenu(i, false);
            }}
            onMouseEnter={() => {
              if (open !== null && open !== i) openMenu(i, false);
            }}
          >
            {m.name}
          </button>
        ))}
        {open !== null && (
          <div
            className="menu-pop"
            ref={pop}
            role="menu"
            aria-label={menuTree[open].name}
            style={menuAt ? { left: menuAt.left, top: menuAt.top } : { visibility: 'hidden', left: 0, top: 0 }}
            onMouseLeave={() => {
              if (timer.current !== null) cancelTimer();
            }}
          >
            {rows.map((row, i) => (
              <RowView key={i} row={row} index={i} open={sub?.index === i} onChoose={choose} onHover={hover} />
            ))}
          </div>
        )}
        {openSubRow && (
          <div
            className="menu-pop submenu"
            ref={subPop}
            role="menu"
            aria-label={openSubRow.label}
            style={
              subAt
                ? { left: subAt.left, top: subAt.top, ...(subAt.maxHeight !== null ? { maxHeight: subAt.maxHeight } : {}) }
                : { visibility: 'hidden', left: 0, top: 0 }
            }
            onMouseEnter={() => cancelTimer()}
          >
            {openSubRow.rows.map((row, i) => (
              <RowView key={i} row={row} index={i} open={false} onChoose={subChoose} onHover={() => undefined} />
            ))}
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
      {ownFrame && <WindowButtons />}
    </>
  );
}
