// The Characters panel: the characters the picture needs against what the charset holds, listed in
// charset order, rarest first or in groups of near-duplicates, with the editor of the picked one
// (CharacterEditor). Character pictures commit hand edits locally; the logo sends the charset
// commands and shows their pixels until the answer comes (character_edits).

import { useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { charPicks, hoverCharacter, pickCharacter, pictureCharset } from '../paint/char_picks';
import { charName, countHead, countLine, groups, neighbours, resolvePick, savings } from '../paint/charset_model';
import { documentStore, type Picture } from '../store/document';
import { overlay } from '../views/overlay';
import { CharacterEditor, type EditorStroke } from './CharacterEditor';
import { charColours, CharacterThumb } from './CharacterThumb';
import {
  cannotShowText,
  characterTooltip,
  charsetOrderTooltip,
  headColour,
  headTooltip,
  lineTooltip,
  nearText,
  notFittingText,
  orderChoices,
  theCharset,
  type Counts,
} from './characters_texts';
import { PanelFrame, Segmented } from '../panels/controls';
import { sidePanelSlots } from '../panels/SidePanels';

const rebuildMs = 120;
const none = 255;
type Order = (typeof orderChoices)[number]['value'];

// The pending stroke's pixels as colour indexes over the shown picture.
function pendingOverrides(pic: Picture): Map<number, number> | null {
  const p = overlay.preview;
  if (!p || overlay.sketch) return null;
  const out = new Map<number, number>();
  for (const [i, v] of p) out.set(i, v === none ? pic.base[i] : v & 15);
  return out;
}

export function CharactersPanel() {
  const pic = useStore(documentStore.store, (s) => s.pic);
  return pictureCharset(pic) ? <CharactersBody /> : null;
}

// Shown in the column after Format on the pictures whose report counts characters.
sidePanelSlots.characters = CharactersPanel;

// A count that rises as frames of the picture view go by, at most once every 120 ms: the panel
// reads the picture again while a stroke is drawn.
function useFrameTicks(): number {
  const [frame, setFrame] = useState(0);
  useEffect(() => {
    let last = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onFrame = () => {
      if (timer !== null) return;
      const wait = Math.max(rebuildMs, last + rebuildMs - performance.now());
      timer = setTimeout(() => {
        timer = null;
        last = performance.now();
        setFrame((f) => f + 1);
      }, wait);
    };
    window.addEventListener('vardello-frame', onFrame);
    return () => {
      window.removeEventListener('vardello-frame', onFrame);
      if (timer !== null) clearTimeout(timer);
    };
  }, []);
  return frame;
}

function CharactersBody() {
  const pic = useStore(documentStore.store, (s) => s.pic);
  const picks = useStore(charPicks);
  const frame = useFrameTicks();
  const [order, setOrder] = useState<Order>('charset');
  const stroke = useRef<EditorStroke | null>(null);
  const editorRef = useRef<HTMLDivElement>(null);

  useEffect(() => () => hoverCharacter(null), []);

  const cs = useMemo(() => {
    void frame;
    if (!pic) return null;
    return pictureCharset(pic, stroke.current ? null : pendingOverrides(pic));
  }, [pic, frame]);

  useEffect(() => {
    if (picks.reveal > 0) editorRef.current?.scrollIntoView?.({ block: 'nearest' });
  }, [picks.reveal]);

  if (!pic || !cs) return null;
  const m = cs.model;
  const report = cs.report;
  const logo = pic.report?.kind !== 'chars';
  const multi = m.model?.mode === 'multi';
  const counts: Counts = {
    total: report.reserved + m.chars.length,
    limit: report.limit,
    max: report.max,
    reserved: report.reserved,
    ecm: report.mode === 'ecm',
    logo,
  };
  const { total, limit, max, reserved } = counts;
  const near = neighbours(m);
  const nearGroups = groups(m);
  const saving = savings(m);
  const withNear = near.filter((l) => l.length > 0).length;

  // The render's clash list: clashing cells can't show as painted, the others mark their character.
  const notFitting = new Set<number>();
  let cannotShow = 0;
  for (const { cx, cy } of pic.clash) {
    if (cx >= m.cols || cy >= m.rows) continue;
    const cell = cy * m.cols + cx;
    if (m.codes?.[cell]?.clash) cannotShow += 1;
    else notFitting.add(m.byCell[cell]);
  }
  const selIndex = resolvePick(m, picks.sel);
  const name = (i: number) => charName(i, reserved, max);
  const colour = headColour(counts);

  const listed: number[][] =
    order === 'near'
      ? nearGroups
      : [
          order === 'uses'
            ? m.chars.map((_, i) => i).sort((a, b) => m.chars[a].cells.length - m.chars[b].cells.length || a - b)
            : m.chars.map((_, i) => i),
        ];

  const item = (i: number) => {
    const ch = m.chars[i];
    const fits = !notFitting.has(i) && reserved + i < max;
    const cls = ['char-item', i === selIndex ? 'sel' : '', picks.hover === ch.key ? 'hover' : '', fits ? '' : 'over', ch.cells.length === 1 ? 'lone' : '', ch.fixed ? 'fixed' : '']
      .filter(Boolean)
      .join(' ');
    return (
      <button
        key={i}
        type="button"
        className={cls}
        data-key={ch.key}
        title={characterTooltip(name(i), ch.fixed, ch.cells.length, near[i].length, fits)}
        onPointerEnter={() => hoverCharacter(ch.key)}
        onClick={() => {
          pickCharacter(i === selIndex ? null : { key: ch.key, cell: ch.cells[0] ?? -1 });
          requestAnimationFrame(() => editorRef.current?.scrollIntoView?.({ block: 'nearest' }));
        }}
      >
        <CharacterThumb bytes={ch.bytes} colours={charColours(cs, pic, ch)} multi={multi} size={24} />
        <span className="char-count">
          {ch.cells.length}
          {near[i].length > 0 ? '≈' : ''}
        </span>
      </button>
    );
  };

  return (
    <PanelFrame
      title="Characters"
      extras={
        <span className="char-head" style={{ color: colour ? `var(--${colour})` : undefined, fontVariantNumeric: 'tabular-nums' }} title={headTooltip(counts)}>
          {countHead(total, limit, max)}
        </span>
      }
    >
      <div className="char-line" title={lineTooltip(counts)}>
        {countLine(total, limit, max, theCharset(counts.ecm))}
      </div>
      {notFitting.size > 0 && <div className="hint error-text">{notFittingText(notFitting.size)}</div>}
      {cannotShow > 0 && <div className="hint error-text">{cannotShowText(cannotShow)}</div>}
      <div className="hint char-near">{nearText(withNear, saving, total, limit)}</div>
      <Segmented
        label="Order"
        options={orderChoices.map((o) => (o.value === 'charset' ? { ...o, tooltip: charsetOrderTooltip(logo) } : { ...o }))}
        value={order}
        onChange={(v) => setOrder(v)}
      />
      <div className="char-grid" onPointerLeave={() => hoverCharacter(null)}>
        {listed.map((g, k) => (
          <div key={k} className={order === 'near' ? 'char-group' : 'char-list'}>
            {g.map(item)}
          </div>
        ))}
      </div>
      <CharacterEditor
        pic={pic}
        cs={cs}
        counts={counts}
        selIndex={selIndex}
        picked={picks.sel}
        near={selIndex >= 0 ? near[selIndex] : []}
        stroke={stroke}
        ref={editorRef}
      />
    </PanelFrame>
  );
}
