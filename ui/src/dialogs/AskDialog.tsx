// The question of the ask store in its dialog.

import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { answerAsk, askStore, type Ask, type Answer } from './ask';
import { ModalFrame } from './modal';
import { trimWhiteSpace } from '../store/given_names';

export function AskDialog() {
  const ask = useStore(askStore, (s) => s.ask);
  // A new question gets a new box, so its focus handling runs again.
  return ask ? <AskBox key={ask.id} ask={ask} /> : null;
}

function AskBox({ ask }: { ask: Ask }) {
  const [text, setText] = useState(ask.input?.value ?? '');
  const textRef = useRef(text);
  textRef.current = text;
  const input = useRef<HTMLInputElement>(null);
  const buttons = useRef<HTMLDivElement>(null);
  const answer = (a: Answer) => answerAsk(a, textRef.current);

  useEffect(() => {
    input.current?.select();
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      let a: Answer;
      if (e.key === 'Escape') a = false;
      else if (e.key === 'Enter') {
        const focused = document.activeElement;
        const which = focused instanceof HTMLElement && buttons.current?.contains(focused) ? focused.dataset.answer : undefined;
        if (which === 'cancel') a = false;
        else if (which === 'ok') a = true;
        else if (which === 'alt') a = 'alt';
        else a = ask.alt !== undefined ? 'alt' : true;
      } else return;
      e.stopPropagation();
      e.preventDefault();
      answer(a);
    };
    window.addEventListener('keydown', onKey, { capture: true });
    return () => window.removeEventListener('keydown', onKey, { capture: true });
  });

  const hasAlt = ask.alt !== undefined;
  const okClass = ['btn', ask.danger ? 'danger' : !hasAlt ? 'primary' : ''].filter(Boolean).join(' ');
  const empty = ask.input !== undefined && trimWhiteSpace(text) === '';
  return (
    <ModalFrame label={ask.title} onClose={() => answer(false)} role="alertdialog" esc={false}>
      <h2>{ask.title}</h2>
      <p className="ask-text">{ask.text}</p>
      {ask.input && (
        <input
          ref={input}
          className="ask-input"
          type="text"
          maxLength={60}
          aria-label={ask.input.label}
          value={text}
          data-autofocus
          onChange={(e) => setText(e.target.value)}
        />
      )}
      <div className="modal-buttons" ref={buttons}>
        <button type="button" className="btn" data-answer="cancel" onClick={() => answer(false)}>
          Cancel
        </button>
        <button
          type="button"
          className={okClass}
          data-answer="ok"
          disabled={empty}
          data-autofocus={!hasAlt && !ask.input ? true : undefined}
          onClick={() => answer(true)}
        >
          {ask.ok}
        </button>
        {hasAlt && (
          <button type="button" className="btn primary" data-answer="alt" data-autofocus onClick={() => answer('alt')}>
            {ask.alt}
          </button>
        )}
      </div>
    </ModalFrame>
  );
}
