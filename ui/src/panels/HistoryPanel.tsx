// "History": the start and one entry a history step; clicking one goes to it.

import { useLayoutEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { documentStore } from '../store/document';
import { PanelFrame } from './controls';

// The least scroll that shows the current entry: its top at the top when above, its bottom at
// the bottom when below.
export function scrollToShow(list: HTMLElement, entry: HTMLElement): void {
  const top = entry.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
  const bottom = top + entry.offsetHeight;
  if (top < list.scrollTop) list.scrollTop = top;
  else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
}

export function HistoryPanel() {
  const history = useStore(documentStore.store, (s) => s.doc?.history);
  const steps = history ?? [];
  const done = steps.filter((h) => h.done).length;
  const list = useRef<HTMLOListElement>(null);
  useLayoutEffect(() => {
    const el = list.current;
    const current = el?.querySelector<HTMLElement>('.current');
    if (el && current) scrollToShow(el, current);
  }, [history, done]);
  const go = (k: number) => void documentStore.apply('goto', { done: k });
  return (
    <PanelFrame title="History">
      <ol className="history" ref={list}>
        <li className={done === 0 ? 'current' : undefined} onClick={() => go(0)}>
          Start
        </li>
        {steps.map((step, i) => {
          const classes = [step.done ? '' : 'undone', i + 1 === done ? 'current' : ''].filter(Boolean).join(' ');
          return (
            <li key={i} className={classes || undefined} title={step.label} onClick={() => go(i + 1)}>
              {step.label}
            </li>
          );
        })}
      </ol>
    </PanelFrame>
  );
}
