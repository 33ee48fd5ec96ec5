// The Characters panel: the characters the picture needs against what the charset holds, listed in
// charset order, rarest first or in groups of near-duplicates; merging near-duplicates and redrawing
// a character in an 8 × 8 editor. Character pictures commit hand edits locally; the logo sends the
// charset commands and shows their pixels until the answer comes.

import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useStore } from 'zustand';
import { charPicks, hoverCharacter, pickCharacter, pictureCharset, type PictureCharset } from '../paint/char_picks';
import {
  cellPixelIndexes,
  charName,
  countHead,
  countLine,
  editsToPixels,
  glyphKey,
  groups,
  mergeColours,
  neighbours,
  pixelValue,
  resolvePick,
  sameGlyphAfterEdit,
  savings,
  toEditValues,
  withPixel,
  type CharEdit,
  type Character,
} from '../paint/charset_model';
import { commitLocal } from '../paint/paint_stroke';
import { formatCount } from '../store/counts';
import { documentStore, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { flash, overlay, setPreview } from '../views/overlay';
import {
  cannotShowText,
  characterTooltip,
  charsetOrderTooltip,
  editorHint,
  fixedDrawText,
  fixedName,
  headColour,
  headTooltip,
  lineTooltip,
  mergedText,
  mergeLabel,
  nearText,
  notFittingText,
  orderChoices,
  plural,
  sameAsText,
  targetName,
  theCharset,
  type Counts,
} from './characters_texts';
import { PanelFrame, Segmented } from '../panels/controls';
import { sidePanelSlots } from '../panels/SidePanels';

const rebuildMs = 120;
const none = 255;
type Order = (typeof orderChoices)[number]['value'];

function hex(rgb: readonly number[] | undefined): string {
  if (!rgb) return '#000';
  return `rgb(${rgb[0]},${rgb[1]},${rgb[2]})`;
}

// The colours a character's pixel values show: [value 0, 1, 2, 3].
function charColours(cs: PictureCharset, pic: Picture, ch: Character): string[] {
  const m = cs.model.model;
  const rgb = pic.palette;
  if (!m) return [hex(rgb[1]), hex(rgb[0])];
  const own = ch.colors?.[ch.bank] ?? ch.color ?? m.fallback;
  if (m.mode === 'multi') return [...m.shared.map((c) => hex(rgb[Math.max(0, c)])), hex(rgb[own & 7])];
  const back = m.mode === 'ecm' ? m.shared[ch.bank] : m.shared[0];
  return [hex(rgb[Math.max(0, back)]), hex(rgb[own])];
}

function Thumb({ bytes, colours, multi, size, grid = false }: { bytes: ArrayLike<number>; colours: string[]; multi: boolean; size: number; grid?: boolean }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const ctx = ref.current?.getContext('2d');
    if (!ctx) return;
    const cw = multi ? 4 : 8;
    const pw = size / cw;
    const ph = size / 8;
    for (let y = 0; y < 8; y++)
      for (let x = 0; x < cw; x++) {
        ctx.fillStyle = colours[pixelValue(bytes, multi, x, y)] ?? '#000';
        ctx.fillRect(x * pw, y * ph, pw, ph);
      }
    if (grid) {
      ctx.strokeStyle = 'rgba(124,140,255,.45)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (let i = 1; i < 8; i++) {
        ctx.moveTo(0, i * ph + 0.5);
        ctx.lineTo(size, i * ph + 0.5);
      }
      for (let i = 1; i < cw; i++) {
        ctx.moveTo(i * pw + 0.5, 0);
        ctx.lineTo(i * pw + 0.5, size);
      }
      ctx.stroke();
    }
  }, [bytes, colours, multi, size, grid]);
  return <canvas ref={ref} width={size} height={size} style={{ width: size, height: size, imageRendering: 'pixelated' }} />;
}

// The pending stroke's pixels as colour indexes over the shown picture.
function pendingOverrides(pic: Picture): Map<number, number> | null {
  const p = overlay.preview;
  if (!p || overlay.sketch) return null;
  const out = new Map<number, number>();
  for (const [i, v] of p) out.set(i, v === none ? pic.base[i] : v & 15);
  return out;
}

// A logo command: its pixels shown until the answer; false when refused or it changed nothing.
async function logoCommand(preview: Map<number, number>, send: () => Promise<boolean>): Promise<number | null> {
  setPreview(preview);
  try {
    const ok = await send();
    const pixels = documentStore.getState().doc?.pixels ?? 0;
    return ok && pixels > 0 ? pixels : null;
  } finally {
    setPreview(null);
  }
}

export function CharactersPanel() {
  const pic = useStore(documentStore.store, (s) => s.pic);
  return pictureCharset(pic) ? <CharactersBody /> : null;
}

// Shown in the column after Format on the pictures whose report counts characters.
sidePanelSlots.characters = CharactersPanel;

function CharactersBody() {
  const pic = useStore(documentStore.store, (s) => s.pic);
  const picks = useStore(charPicks);
  const [frame, setFrame] = useState(0);
  const [order, setOrder] = useState<Order>('charset');
  const [code, setCode] = useState(3);
  const [drawn, setDrawn] = useState<Uint8Array | null>(null);
  const stroke = useRef<{ value: number; last: [number, number]; bytes: Uint8Array } | null>(null);
  const editorRef = useRef<HTMLDivElement>(null);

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
      hoverCharacter(null);
    };
  }, []);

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
  const perChar = m.model?.perChar === true;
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
  const sel = selIndex >= 0 ? m.chars[selIndex] : null;
  const name = (i: number) => charName(i, reserved, max);
  const colour = headColour(counts);

  const hover = (key: string | null) => hoverCharacter(key);

  const listed: number[][] =
    order === 'near'
      ? nearGroups
      : [
          order === 'uses'
            ? m.chars.map((_, i) => i).sort((a, b) => m.chars[a].cells.length - m.chars[b].cells.length || a - b)
            : m.chars.map((_, i) => i),
        ];

  // ---- commits ----

  async function commitEdits(edits: CharEdit[], label: string, preview: () => Promise<number | null>): Promise<number | null> {
    if (!pic || !cs) return null;
    if (logo) return preview();
    const changes = toEditValues(pic.base, editsToPixels(cs.model, pic.w, edits, pic.shown), true);
    const done = commitLocal(pic, changes, label);
    if (done === null) return null;
    await done;
    return changes.size;
  }

  async function merge(from: number[], into: number): Promise<void> {
    if (!pic || !cs) return;
    const t = m.chars[into];
    const sources = from.filter((f) => f !== into);
    if (sources.length === 0) return;
    const colours = mergeColours(m, into, sources);
    const edits: CharEdit[] = sources.map((f, k) => ({ index: f, bytes: t.bytes, colors: perChar ? colours[k] : undefined }));
    const label = mergeLabel(sources.length);
    const cells = sources.reduce((s, f) => s + m.chars[f].cells.length, 0);
    const pixels = await commitEdits(edits, label, () =>
      logoCommand(editsToPixels(m, pic.w, edits, pic.shown), () =>
        documentStore.apply('charset_merge', { from: sources.map((f) => Array.from(m.chars[f].bytes)), into: Array.from(t.bytes) }),
      ),
    );
    if (pixels === null) return;
    const before = sources.filter((f) => f < into).length;
    const target = targetName(t.fixed, reserved + into - before, max, 'its near-duplicate');
    showToast(mergedText(sources.length, target, cells, pixels, total, limit));
  }

  async function commitDrawn(index: number, bytes: Uint8Array): Promise<void> {
    if (!pic || !cs) return;
    const ch = m.chars[index];
    if (glyphKey(bytes) === glyphKey(ch.bytes)) return;
    const same = sameGlyphAfterEdit(m, index, bytes);
    const oldSel = picks.sel;
    const suffix = ch.key.length > 16 && !/^0+$/.test(glyphKey(bytes)) ? ch.key.slice(16) : '';
    pickCharacter({ key: glyphKey(bytes) + suffix, cell: ch.cells[0] ?? -1 });
    const edits: CharEdit[] = [{ index, bytes }];
    const pixels = await commitEdits(edits, 'Edit character', () =>
      logoCommand(editsToPixels(m, pic.w, edits, pic.shown), () =>
        documentStore.apply('charset_set', { pairs: [[Array.from(ch.bytes), Array.from(bytes)]], label: 'Edit character' }),
      ),
    );
    if (pixels === null) {
      pickCharacter(oldSel);
      return;
    }
    if (same >= 0) {
      const o = m.chars[same];
      showToast(sameAsText(targetName(o.fixed, reserved + same - (index < same ? 1 : 0), max, 'another character')));
    }
  }

  // ---- the editor's drawing ----

  const cw = multi ? 4 : 8;
  const cellAt = (e: ReactPointerEvent<HTMLDivElement>): [number, number] => {
    const r = e.currentTarget.getBoundingClientRect();
    const x = Math.min(cw - 1, Math.max(0, Math.floor(((e.clientX - r.left) / r.width) * cw)));
    const y = Math.min(7, Math.max(0, Math.floor(((e.clientY - r.top) / r.height) * 8)));
    return [x, y];
  };
  const previewDrawn = (bytes: Uint8Array) => {
    setDrawn(bytes);
    if (sel && selIndex >= 0) setPreview(editsToPixels(m, pic.w, [{ index: selIndex, bytes }], pic.shown));
  };
  const onDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || !sel) return;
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
    if (s && selIndex >= 0) void commitDrawn(selIndex, s.bytes);
  };
  const onCancel = () => {
    stroke.current = null;
    setDrawn(null);
    setPreview(null);
  };

  const fixedLabel = (ch: Character) => (ch.fixed ? ch.fixed[0].toUpperCase() + ch.fixed.slice(1) : '');
  const fitsAfter = (n: number) => (total - n <= limit && total - n <= max ? ' (fits)' : '');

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
        onPointerEnter={() => hover(ch.key)}
        onClick={() => {
          pickCharacter(i === selIndex ? null : { key: ch.key, cell: ch.cells[0] ?? -1 });
          requestAnimationFrame(() => editorRef.current?.scrollIntoView?.({ block: 'nearest' }));
        }}
      >
        <Thumb bytes={ch.bytes} colours={charColours(cs, pic, ch)} multi={multi} size={24} />
        <span className="char-count">
          {ch.cells.length}
          {near[i].length > 0 ? '≈' : ''}
        </span>
      </button>
    );
  };

  const selNear = sel ? near[selIndex] : [];
  const mergeable = selNear.filter((nb) => m.chars[nb.index].fixed === null).map((nb) => nb.index);
  const colours = sel ? charColours(cs, pic, sel) : [];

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
      <div className="char-grid" onPointerLeave={() => hover(null)}>
        {listed.map((g, k) => (
          <div key={k} className={order === 'near' ? 'char-group' : 'char-list'}>
            {g.map(item)}
          </div>
        ))}
      </div>
      {sel && (
        <div className="char-editor" ref={editorRef}>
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
            <Thumb bytes={drawn ?? sel.bytes} colours={colours} multi={multi} size={160} grid />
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
          {selNear.length > 0 && (
            <div className="char-near-list">
              <div className="char-near-title">
                Near-duplicates{' '}
                {mergeable.length > 1 && (
                  <button
                    type="button"
                    className="btn small"
                    title="Their cells all take this character's pattern (one undo step)"
                    onClick={() => void merge(mergeable, selIndex)}
                  >
                    {`Merge all ${mergeable.length} into this one${fitsAfter(mergeable.length)}`}
                  </button>
                )}
              </div>
              {selNear.map((nb) => {
                const o = m.chars[nb.index];
                const intoThis = o.fixed === null && (sel.fixed !== null || o.cells.length <= sel.cells.length);
                const count = `${formatCount(total - 1)} / ${formatCount(limit)} characters`;
                return (
                  <div key={nb.index} className="char-near-row" onPointerEnter={() => hover(o.key)} onPointerLeave={() => hover(null)}>
                    <Thumb bytes={o.bytes} colours={charColours(cs, pic, o)} multi={multi} size={32} />
                    <span>{o.fixed ? `${fixedLabel(o)} (always in)` : name(nb.index)}</span>
                    <span>{`${plural(nb.distance, 'pixel')} off · ${plural(o.cells.length, 'cell')}`}</span>
                    {o.fixed === null && (
                      <button
                        type="button"
                        className={`btn small${intoThis ? ' suggested' : ''}`}
                        title={`Its ${plural(o.cells.length, 'cell')} take this character's pattern: ${count}`}
                        onClick={() => void merge([nb.index], selIndex)}
                      >
                        {`Merge into this one${fitsAfter(1)}`}
                      </button>
                    )}
                    {sel.fixed === null && (
                      <button
                        type="button"
                        className={`btn small${intoThis ? '' : ' suggested'}`}
                        title={`This character's ${plural(sel.cells.length, 'cell')} take ${o.fixed ? `${fixedName(o.fixed)}'s` : 'its'} pattern: ${count}`}
                        onClick={() => void merge([selIndex], nb.index)}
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
      )}
    </PanelFrame>
  );
}
