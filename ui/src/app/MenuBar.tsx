// The menu bar: the six menus drawn from their rows, opened by pointer (a submenu after a short
// hover, switched after a longer one) or by the keyboard, each placed to stay in the window; the
// document's name with its unsaved-changes dot; the window's own buttons where the page draws the
// window's frame. What the rows say, the keyboard and the window's buttons are modules of their own.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { useStore } from 'zustand';
import { documentStore } from '../store/document';
import { documentName } from './lifecycle_texts';
import { placeSubmenu, type SubmenuPlace } from './menu_place';
import { focusRow, leaveFocus, useMenuKeys, type OpenSub } from './menu_keys';
import { menuRows, type Row, type RowKeys } from './menu_rows';
import { menuTree } from './menu_tree';
import { useOwnFrame, WindowButtons } from './WindowButtons';

const openDelayMs = 120;
const switchDelayMs = 300;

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


// The open menu under its title and the open submenu beside its row, kept inside the window; each
// measured before it shows (hidden until placed), the submenu again when the window is resized or
// the menu scrolls.
function useMenuPlaces(
  open: number | null,
  sub: OpenSub | null,
  titles: RefObject<(HTMLButtonElement | null)[]>,
  pop: RefObject<HTMLDivElement | null>,
  subPop: RefObject<HTMLDivElement | null>,
) {
  const [menuAt, setMenuAt] = useState<{ left: number; top: number } | null>(null);
  const [subAt, setSubAt] = useState<SubmenuPlace | null>(null);

  useLayoutEffect(() => {
    const title = open !== null ? titles.current[open] : null;
    if (!title || !pop.current) return setMenuAt(null);
    const r = title.getBoundingClientRect();
    const w = pop.current.getBoundingClientRect().width;
    setMenuAt({ left: Math.max(4, Math.min(r.left, window.innerWidth - 4 - w)), top: r.bottom });
  }, [open, titles, pop]);

  const placeSub = useCallback(() => {
    const row = sub !== null ? pop.current?.querySelector<HTMLElement>(`:scope > [data-row="${sub.index}"]`) : null;
    const box = subPop.current;
    if (!row || !box) return setSubAt(null);
    const r = row.getBoundingClientRect();
    const h = box.scrollHeight + (box.offsetHeight - box.clientHeight);
    const w = box.getBoundingClientRect().width;
    setSubAt(placeSubmenu(r, w, h, { w: window.innerWidth, h: window.innerHeight }));
  }, [sub, pop, subPop]);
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
  }, [sub, placeSub, pop]);

  return { menuAt, subAt };
}

// Hidden at the window's corner until it has been measured and placed.
const unplaced: CSSProperties = { visibility: 'hidden', left: 0, top: 0 };

export function MenuBar() {
  const [open, setOpen] = useState<number | null>(null);
  const [keyboard, setKeyboard] = useState(false);
  const [sub, setSub] = useState<OpenSub | null>(null);
  const [, setTick] = useState(0);
  const bar = useRef<HTMLDivElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const subPop = useRef<HTMLDivElement>(null);
  const titles = useRef<(HTMLButtonElement | null)[]>([]);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const doc = useStore(documentStore.store, (s) => s.doc);
  // The rows read the document and the picture: drawn again when they change.
  useStore(documentStore.store, (s) => s.pic);

  const cancelTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const later = (ms: number, then: () => void) => {
    cancelTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      then();
    }, ms);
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
  const ownFrame = useOwnFrame(close);

  const rows = open !== null ? menuRows(menuTree[open]) : [];
  const subCandidate = sub !== null ? rows[sub.index] : undefined;
  const openSubRow = subCandidate?.kind === 'sub' ? subCandidate : null;
  const { menuAt, subAt } = useMenuPlaces(open, sub, titles, pop, subPop);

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

  useMenuKeys({
    open,
    sub,
    titles,
    pop,
    subPop,
    enterable: (index) => {
      const row = rows[index];
      return row?.kind === 'sub' && row.enterable;
    },
    close,
    openMenu,
    enterSub: (index) => {
      cancelTimer();
      setSub({ index, keyboard: true });
    },
    leaveSub: () => setSub(null),
  });

  const choose = (row: Row, index: number, keys: RowKeys) => {
    if (row.kind === 'sep' || !row.on) return;
    if (row.kind === 'sub') {
      if (!row.enterable) return;
      cancelTimer();
      // A click from the keyboard (Enter) enters it with its first row focused.
      setSub({ index, keyboard: keyboard || document.activeElement?.getAttribute('data-row') === String(index) });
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
            style={menuAt ? { left: menuAt.left, top: menuAt.top } : unplaced}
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
            style={subAt ? { left: subAt.left, top: subAt.top, ...(subAt.maxHeight !== null ? { maxHeight: subAt.maxHeight } : {}) } : unplaced}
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
