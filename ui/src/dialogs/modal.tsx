// The frame of every dialog: modal, keeps the focus inside, closes on Escape (only the topmost)
// and on a press beside it, and gives the focus back when it goes.

import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { currentWindow } from '../shell/windows';
import { windowFrameStore } from './window_frame';

const focusableSelector = [
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'a[href]',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

// The elements of a dialog the keyboard reaches, in document order; only those laid out.
export function focusables(box: Element): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(focusableSelector)].filter((e) => e.getClientRects().length > 0);
}

// The dialog box of the topmost open modal (the backdrop itself when it has no box).
export function topModal(): HTMLElement | null {
  const backs = document.querySelectorAll<HTMLElement>('.modal-back');
  const last = backs[backs.length - 1];
  if (!last) return null;
  return last.querySelector<HTMLElement>(':scope > .modal') ?? last;
}

// Tab and Shift+Tab inside a dialog: the browser moves within the list, the ends wrap round.
export function modalTab(e: KeyboardEvent, box: HTMLElement): void {
  const list = focusables(box);
  const active = document.activeElement;
  const a = list.findIndex((el) => el === active);
  const back = e.shiftKey;
  if (a >= 0 && (back ? a > 0 : a < list.length - 1)) return;
  e.preventDefault();
  let target: HTMLElement;
  if (list.length === 0) target = box;
  else if (a < 0) target = back ? list[list.length - 1] : list[0];
  else target = back ? list[(a - 1 + list.length) % list.length] : list[(a + 1) % list.length];
  target.focus({ preventScroll: true });
}

// The Tab key by its place as well: some web views name Shift+Tab by the keysym it types.
export function isTab(e: KeyboardEvent): boolean {
  return e.key === 'Tab' || e.code === 'Tab';
}

// Until the keyboard module takes it over: Tab in an open dialog stays in it.
export function installModalTab(target: Window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (!isTab(e) || e.ctrlKey || e.altKey || e.metaKey) return;
    const box = topModal();
    if (box) modalTab(e, box);
  };
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}

export interface ModalFrameProps {
  label: string;
  onClose: () => void;
  className?: string;
  style?: CSSProperties;
  role?: string;
  esc?: boolean;
  ready?: boolean;
  children?: ReactNode;
}

export function ModalFrame({ label, onClose, className, style, role = 'dialog', esc = true, ready = true, children }: ModalFrameProps) {
  const box = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const ownFrame = useStore(windowFrameStore, (s) => s.ownFrame);

  // Who had the focus before the dialog came (read while rendering, before the dialog takes it);
  // given back when the dialog goes.
  const [opener] = useState(() => {
    const a = document.activeElement;
    return a instanceof HTMLElement || a instanceof SVGElement ? a : null;
  });
  useLayoutEffect(() => {
    const el = box.current;
    return () => {
      if (!opener || opener === document.body || !opener.isConnected) return;
      queueMicrotask(() => {
        // Still in the page: the effect was only run again, the dialog stays.
        if (el?.isConnected) return;
        const top = topModal();
        if (top === null || top.contains(opener)) opener.focus({ preventScroll: true });
      });
    };
  }, [opener]);

  useLayoutEffect(() => {
    const el = box.current;
    // The box itself holds the focus only until the dialog is ready.
    if (!el || (el.contains(document.activeElement) && document.activeElement !== el)) return;
    let target: HTMLElement = el;
    if (ready) target = el.querySelector<HTMLElement>('[data-autofocus]') ?? focusables(el)[0] ?? el;
    target.focus({ preventScroll: true });
  }, [ready]);

  useEffect(() => {
    if (!esc) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || topModal() !== box.current) return;
      e.stopPropagation();
      e.preventDefault();
      closeRef.current();
    };
    window.addEventListener('keydown', onKey, { capture: true });
    return () => window.removeEventListener('keydown', onKey, { capture: true });
  }, [esc]);

  return (
    <div
      className="modal-back"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) closeRef.current();
      }}
    >
      {ownFrame && (
        <div
          className="modal-drag"
          onMouseDown={(e) => {
            e.stopPropagation();
            if (e.button === 0) void currentWindow()?.startDragging().catch(() => undefined);
          }}
        />
      )}
      <div
        ref={box}
        className={className ? `modal ${className}` : 'modal'}
        role={role}
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        style={style}
        onMouseDown={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}
