// The grow and shrink dialog: by how many pixels, the shape, and for shrinking the picture's edge.

import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { ModalFrame } from '../dialogs/modal';
import { readLocalJson } from '../store/local';
import { morphFieldValue, morphOptionsKey, readMorphOptions, type MorphShape } from './grow_shrink';
import { applyMorph, closeMorphDialog as close, morphDialog } from './selections';

export function GrowShrinkDialog() {
  const { direction, id } = useStore(morphDialog);
  return direction ? <MorphBox key={id} grow={direction === 'grow'} /> : null;
}

const shapes: { value: MorphShape; label: string; tooltip: string }[] = [
  { value: 'square', label: 'Square', tooltip: 'As far each way and diagonally: corners stay square' },
  {
    value: 'round',
    label: 'Round',
    tooltip: "As far in every direction in the picture's pixels: corners round off (on wide pixels, twice as wide as tall on the screen)",
  },
];

function MorphBox({ grow }: { grow: boolean }) {
  const [start] = useState(() => readMorphOptions(readLocalJson(morphOptionsKey)));
  const [text, setText] = useState(String(start.n));
  const [shape, setShape] = useState<MorphShape>(start.shape);
  const [edge, setEdge] = useState(start.edge);
  const field = useRef<HTMLInputElement>(null);
  const buttons = useRef<HTMLDivElement>(null);
  const n = morphFieldValue(text);
  const title = grow ? 'Grow selection' : 'Shrink selection';
  const apply = () => {
    if (n === null) return;
    close();
    void applyMorph(grow, { n, shape, edge });
  };
  const applyRef = useRef(apply);
  applyRef.current = apply;

  useEffect(() => field.current?.select(), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
      else if (e.key === 'Enter') {
        const focused = document.activeElement;
        // A button of the button row acts itself.
        if (focused instanceof HTMLElement && buttons.current?.contains(focused)) return;
        applyRef.current();
      } else return;
      e.stopPropagation();
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey, { capture: true });
    return () => window.removeEventListener('keydown', onKey, { capture: true });
  }, []);

  return (
    <ModalFrame label={title} onClose={close} className="morph-dialog" esc={false}>
      <h2>{title}</h2>
      <div className="morph-by">
        By{' '}
        <input
          ref={field}
          type="text"
          inputMode="numeric"
          size={4}
          aria-label="Pixels"
          aria-invalid={n === null}
          value={text}
          data-autofocus
          onChange={(e) => setText(e.target.value)}
        />{' '}
        {text.trim() === '1' ? 'pixel' : 'pixels'}
      </div>
      <div className="morph-shape" role="radiogroup" aria-label="Shape">
        {shapes.map((s) => (
          <label key={s.value} title={s.tooltip}>
            <input type="radio" name="morph-shape" checked={shape === s.value} onChange={() => setShape(s.value)} /> {s.label}
          </label>
        ))}
      </div>
      {!grow && (
        <label className="morph-edge" title="Off: the picture's edge doesn't shrink a selection that reaches it">
          <input type="checkbox" checked={edge} onChange={(e) => setEdge(e.target.checked)} /> Shrink from the picture's edge too
        </label>
      )}
      {n !== null ? (
        <p className="hint">In the picture's own pixels (a wide pixel is one), 1 to 64.</p>
      ) : (
        <p className="hint error-text">A whole number of pixels, 1 to 64.</p>
      )}
      <p className="hint">Selection changes aren't undo steps: Ctrl+Z undoes the last change to the picture.</p>
      <div className="modal-buttons" ref={buttons}>
        <button type="button" className="btn" onClick={close}>
          Cancel
        </button>
        <button type="button" className="btn primary" disabled={n === null} onClick={apply}>
          {grow ? 'Grow' : 'Shrink'}
        </button>
      </div>
    </ModalFrame>
  );
}
