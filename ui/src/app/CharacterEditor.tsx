// The Characters panel's editor of the picked character: its name and cells, the 8 × 8 drawn with
// the pointer (its pixels shown on the picture while drawing, the redrawn character committed at
// the end), the value a multicolour pixel paints, and its near-duplicates with their merges. Apart
// from the panel's counts and list, as drawing has a stroke of its own.

import { useState, type PointerEvent as ReactPointerEvent, type Ref, type RefObject } from 'react';
import { hoverCharacter, type PictureCharset } from '../paint/char_picks';
import { cellPixelIndexes, charName, editsToPixels, pixelValue, withPixel, type Character, type CharPick, type Neighbour } from '../paint/charset_model';
import { Segmented } from '../panels/controls';
import { formatCount } from '../store/counts';
import type { Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { flash, setPreview } from '../views/overlay';
import { charColours, CharacterThumb } from './CharacterThumb';
import { mergeCharacters, redrawCharacter } from './character_edits';
import { editorHint, fixedDrawText, fixedName, plural, type Counts } from './characters_texts';

// The editor's stroke in progress: the value it paints, its last pixel and the character so far.
export interface EditorStroke {
  value: number;
  last: [number, number];
  bytes: Uint8Array;
}

interface EditorProps {
  pic: Picture;
  cs: PictureCharset;
  counts: Counts;
  // The picked character (-1: none), the pick it came from, and its near-duplicates.
  selIndex: number;
  picked: CharPick | null;
  near: Neighbour[];
  // Shared with the panel, which doesn't lay the pending stroke over the charset while it draws.
  stroke: RefObject<EditorStroke | null>;
  ref: Ref<HTMLDivElement>;
}

const fixedLabel = (ch: Character) => (ch.fixed ? ch.fixed[0].toUpperCase() + ch.fixed.slice(1) : '');

export function CharacterEditor({ pic, cs, counts, selIndex, picked, near, stroke, ref }: EditorProps) {
  const [code, setCode] = useState(3);
  const [drawn, setDrawn] = useState<Uint8Array | null>(null);
  const m = cs.model;
  const sel = selIndex >= 0 ? m.chars[selIndex] : null;
  if (!sel) return null;
  const { total, limit, max, reserved, logo } = counts;
  const multi = m.model?.mode === 'multi';
  const perChar = m.model?.perChar === true;
  const name = (i: number) => charName(i, reserved, max);
  const merge = (from: number[], into: number) => void mergeCharacters(pic, cs, counts, from, into);
  const fitsAfter = (n: number) => (total - n <= limit && total - n <= max ? ' (fits)' : '');

  const cw = multi ? 4 : 8;
  const cellAt = (e: ReactPointerEvent<HTMLDivElement>): [number, number] => {
    const r = e.currentTarget.getBoundingClientRect();
    const x = Math.min(cw - 1, Math.max(0, Math.floor(((e.clientX - r.left) / r.width) * cw)));
    const y = Math.min(7, Math.max(0, Math.floor(((e.clientY - r.top) / r.height) * 8)));
    return [x, y];
  };
  const previewDrawn = (bytes: Uint8Array) => {
    setDrawn(bytes);
    setPreview(editsToPixels(m, pic.w, [{ index: selIndex, bytes }], pic.shown));
  };
  const onDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    if (sel.fixed) {
      showToast(fixedDrawText(sel.fixed, logo));
      return;
    }
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const [x, y] = cellAt(e);
    const at = pixelValue(sel.bytes, multi, x, y);
    const value = multi ? (at === code ? 0 : code) : at ? 0 : 1;
    const bytes = withPixel(sel.bytes, multi, x, y, value);
    stroke.current = { value, last: [x, y], bytes };
    previewDrawn(bytes);
  };
  const onMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const s = stroke.current;
    if (!s) return;
    const [x, y] = cellAt(e);
    const [lx, ly] = s.last;
    const steps = Math.max(Math.abs(x - lx), Math.abs(y - ly));
    let bytes = s.bytes;
    for (let i = 1; i <= steps; i++)
      bytes = withPixel(bytes, multi, Math.round(lx + ((x - lx) * i) / steps), Math.round(ly + ((y - ly) * i) / steps), s.value);
    if (steps === 0) return;
    stroke.current = { ...s, last: [x, y], bytes };
    previewDrawn(bytes);
  };
  const onUp = () => {
    const s = stroke.current;
    stroke.current = null;
    setDrawn(null);
    setPreview(null);
    if (s) void redrawCharacter(pic, cs, counts, selIndex, s.bytes, picked);
  };
  const onCancel = () => {
    stroke.current = null;
    setDrawn(null);
    setPreview(null);
  };

  const mergeable = near.filter((nb) => m.chars[nb.index].fixed === null).map((nb) => nb.index);

  return (
    <div className="char-editor" ref={ref}>
      <div className="char-editor-head">
        <b>{name(selIndex)}</b>{' '}
        <span>
          {sel.fixed ? `${sel.fixed}, always in the charset · ` : ''}
          {plural(sel.cells.length, 'cell')}
        </span>{' '}
        <button
          type="button"
          className="btn small"
          title="Flash the cells that use it"
          disabled={sel.cells.length === 0}
          onClick={() => flash(cellPixelIndexes(m, pic.w, sel.cells))}
        >
          Show
        </button>
      </div>
      <div
        className="char-canvas"
        style={{ width: 160, height: 160, touchAction: 'none' }}
        onPointerDown={onDown}
        onPointerMove={onMove}
        onPointerUp={onUp}
        onPointerCancel={onCancel}
      >
        <CharacterThumb bytes={drawn ?? sel.bytes} colours={charColours(cs, pic, sel)} multi={multi} size={160} grid />
      </div>
      {multi && !sel.fixed && (
        <Segmented
          label="Paints"
          options={['%00', '%01', '%10', '%11'].map((c, v) => ({
            value: v,
            label: c,
            tooltip: `Paint ${c}: ${v === 0 ? '$D021' : v === 1 ? '$D022' : v === 2 ? '$D023' : perChar ? "the character's color" : "each cell's own color"}`,
          }))}
          value={code}
          onChange={(v) => setCode(v)}
        />
      )}
      <div className="hint">{editorHint(sel.fixed !== null, logo, sel.cells.length, perChar, multi)}</div>
      {near.length > 0 && (
        <div className="char-near-list">
          <div className="char-near-title">
            Near-duplicates{' '}
            {mergeable.length > 1 && (
              <button
                type="button"
                className="btn small"
                title="Their cells all take this character's pattern (one undo step)"
                onClick={() => merge(mergeable, selIndex)}
              >
                {`Merge all ${mergeable.length} into this one${fitsAfter(mergeable.length)}`}
              </button>
            )}
          </div>
          {near.map((nb) => {
            const o = m.chars[nb.index];
            const intoThis = o.fixed === null && (sel.fixed !== null || o.cells.length <= sel.cells.length);
            const count = `${formatCount(total - 1)} / ${formatCount(limit)} characters`;
            return (
              <div key={nb.index} className="char-near-row" onPointerEnter={() => hoverCharacter(o.key)} onPointerLeave={() => hoverCharacter(null)}>
                <CharacterThumb bytes={o.bytes} colours={charColours(cs, pic, o)} multi={multi} size={32} />
                <span>{o.fixed ? `${fixedLabel(o)} (always in)` : name(nb.index)}</span>
                <span>{`${plural(nb.distance, 'pixel')} off · ${plural(o.cells.length, 'cell')}`}</span>
                {o.fixed === null && (
                  <button
                    type="button"
                    className={`btn small${intoThis ? ' suggested' : ''}`}
                    title={`Its ${plural(o.cells.length, 'cell')} take this character's pattern: ${count}`}
                    onClick={() => merge([nb.index], selIndex)}
                  >
                    {`Merge into this one${fitsAfter(1)}`}
                  </button>
                )}
                {sel.fixed === null && (
                  <button
                    type="button"
                    className={`btn small${intoThis ? '' : ' suggested'}`}
                    title={`This character's ${plural(sel.cells.length, 'cell')} take ${o.fixed ? `${fixedName(o.fixed)}'s` : 'its'} pattern: ${count}`}
                    onClick={() => merge([selIndex], nb.index)}
                  >
                    {`Merge this into it${fitsAfter(1)}`}
                  </button>
                )}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
