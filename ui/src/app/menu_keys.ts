// The menus' keyboard: F10 and Alt+letter reach the menu bar, the arrows move between titles,
// menus, rows and submenus, Enter and Space choose, Escape steps back; any other key closes the
// menus. Apart from the menu bar because the keys act on the focus the bar's elements hold, seen
// before the application's own keys, while the bar itself deals in open menus.

import { useEffect, useRef, type RefObject } from 'react';
import { topModal } from '../dialogs/modal';
import { menuTree } from './menu_tree';

// The submenu open beside its row, and whether the keyboard opened it (its first row takes the focus).
export interface OpenSub {
  index: number;
  keyboard: boolean;
}

// What the keys act on: the bar's open menu and submenu, its titles and menus' elements.
export interface MenuKeysBar {
  open: number | null;
  sub: OpenSub | null;
  titles: RefObject<(HTMLButtonElement | null)[]>;
  pop: RefObject<HTMLDivElement | null>;
  subPop: RefObject<HTMLDivElement | null>;
  // Whether the open menu's row at this index is a submenu that can be entered.
  enterable: (index: number) => boolean;
  close: () => void;
  openMenu: (index: number, fromKeys: boolean) => void;
  enterSub: (index: number) => void;
  leaveSub: () => void;
}

const loneModifiers = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);
const menuLetters = new Map(menuTree.map((m, i) => [`Key${m.name[0]}`, i]));

// A menu's rows that are on, in their order.
function onRows(box: HTMLElement | null): HTMLElement[] {
  return box ? [...box.querySelectorAll<HTMLElement>(':scope > [role=menuitem]:not([aria-disabled=true])')] : [];
}

export function focusRow(box: HTMLElement | null, which: 'first' | 'last'): void {
  const rows = onRows(box);
  (which === 'first' ? rows[0] : rows[rows.length - 1])?.focus();
}

// The focus leaves the menu bar (back to the page's own handling of the keys).
export function leaveFocus(): void {
  const el = document.activeElement;
  if (el instanceof HTMLElement && el.closest('.menubar')) el.blur();
}

// The whole keyboard of the menus, before the application's own keys.
export function useMenuKeys(bar: MenuKeysBar): void {
  // Listened to once; each key reads the bar as it was last drawn.
  const latest = useRef(bar);
  latest.current = bar;
  useEffect(() => {
    const n = menuTree.length;
    const stop = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
    };
    const onKey = (e: KeyboardEvent) => {
      const { open, sub, titles, pop, subPop, enterable, close, openMenu, enterSub, leaveSub } = latest.current;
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
        leaveSub();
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
          if (!inSub && sub) leaveSub();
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
          if (Number.isInteger(index) && enterable(index)) {
            enterSub(index);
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
  }, []);
}
