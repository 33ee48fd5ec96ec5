// The status bar: what the pointer is over, the facts of the render, the latest message and the
// notes. Items a narrow bar has no room for are dropped in a fixed order, the clash button last.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { useStore } from 'zustand';
import { cellRule } from '../paint/cell_rule';
import { documentStore, type Catalogue, type DocState, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { topModal } from '../dialogs/modal';
import { actionOn, commands, runAction } from './actions';
import { readRunPrefs, runPrefsEvent } from './run_prefs';
import { notesStore } from './status_notes';
import {
  cellPart,
  clashText,
  colorsText,
  editsText,
  frameItem,
  hiddenItems,
  itemOrder,
  messageRoom,
  msText,
  noteTime,
  rasterPart,
  screenPlace,
  spritesItem,
  type ItemKey,
} from './status_texts';

const itemGap = 12;

function Swatch({ rgb }: { rgb: readonly number[] | undefined }) {
  const colour = rgb ? `rgb(${rgb[0]}, ${rgb[1]}, ${rgb[2]})` : 'transparent';
  return <span className="status-swatch" style={{ background: colour }} />;
}

// The pixel under the pointer. The readout follows it within the pointer's own event: a render
// scheduled for later would wait behind the frame the move asks for.
function useHover(): [number, number] | null {
  const [hover, setHover] = useState<[number, number] | null>(null);
  useEffect(() => {
    const on = (e: Event) => {
      const d: unknown = e instanceof CustomEvent ? e.detail : null;
      const next: [number, number] | null = Array.isArray(d) && typeof d[0] === 'number' && typeof d[1] === 'number' ? [d[0], d[1]] : null;
      flushSync(() => setHover((h) => (h === next || (h && next && h[0] === next[0] && h[1] === next[1]) ? h : next)));
    };
    window.addEventListener('vardello-hover', on);
    return () => window.removeEventListener('vardello-hover', on);
  }, []);
  return hover;
}

function useNtscPreferred(): boolean {
  const [ntsc, setNtsc] = useState(() => readRunPrefs().ntsc);
  useEffect(() => {
    const on = () => setNtsc(readRunPrefs().ntsc);
    window.addEventListener(runPrefsEvent, on);
    return () => window.removeEventListener(runPrefsEvent, on);
  }, []);
  return ntsc;
}

function Readout() {
  const hover = useHover();
  const pic = useStore(documentStore.store, (s) => s.pic);
  const settings = useStore(documentStore.store, (s) => s.doc?.settings);
  const names = useStore(documentStore.store, (s) => s.init?.color_names);
  const guides = useStore(documentStore.store, (s) => s.cells);
  const rule = useMemo(() => (settings ? cellRule(pic) : null), [pic, settings]);
  if (!pic) return <span className="readout" />;
  const cell: [number, number] | null = rule ? [rule.cw, rule.ch] : null;
  const place = screenPlace(pic.screen, pic.frame?.band ?? 0, pic.px);
  const line = (x: number, y: number, index: number, name: string, edited: boolean) => (
    <>
      {`${x}, ${y} `}
      <Swatch rgb={pic.palette[index]} />
      {`${index} ${name}${edited ? ' (edited)' : ''}${cellPart(x, y, cell)}${guides ? ` · ${rasterPart(x, y, place, pic.px)}` : ''}`}
    </>
  );
  const longestName = (names ?? []).reduce((a, b) => (b.length > a.length ? b : a), '');
  let shown: ReactNode = `${pic.w} × ${pic.h}`;
  if (hover && hover[0] < pic.w && hover[1] < pic.h) {
    const i = hover[1] * pic.w + hover[0];
    const index = pic.shown[i] & 15;
    shown = line(hover[0], hover[1], index, names?.[index] ?? '', pic.layer[i] !== 255);
  }
  return (
    <span className="readout">
      <span className="readout-now">{shown}</span>
      <span className="readout-reserve" aria-hidden="true">
        {line(pic.w - 1, pic.h - 1, 15, longestName, false)}
      </span>
    </span>
  );
}

function ClashButton({ text }: { text: string }) {
  return (
    <button
      type="button"
      className="clash-button"
      title="Cells with more colors than the format allows, outlined red on the picture: exports recolor them to colors the cell can have. Click to show the cell grid too (View ▸ Format guides) and to recolor them now (Edit ▸ Recolor clashing cells)."
      onClick={() => {
        documentStore.set({ cells: true });
        const recolor = commands.recolorClashes;
        if (!actionOn(recolor)) {
          const why = recolor.why?.() ?? '';
          const end = why && !/[.)]$/.test(why) ? '.' : '';
          showToast(`${text}, outlined red.${why ? ` ${why}${end}` : ''}`, { kind: 'warn' });
          return;
        }
        showToast(`${text}, outlined red.`, {
          kind: 'warn',
          actions: [
            {
              label: 'Recolor them',
              run: () => {
                if (!runAction('recolorClashes')) showToast(recolor.why?.() || 'Nothing to recolor', { kind: 'warn' });
              },
            },
          ],
        });
      }}
    >
      ⚠ {text}
    </button>
  );
}

type Item = { key: ItemKey; node: ReactNode; title?: string };

function useItems(): Item[] {
  const pic = useStore(documentStore.store, (s) => s.pic);
  const doc = useStore(documentStore.store, (s) => s.doc);
  const init = useStore(documentStore.store, (s) => s.init);
  const ntsc = useNtscPreferred();
  return useMemo(() => statusItems(pic, doc, init, ntsc), [pic, doc, init, ntsc]);
}

function statusItems(pic: Picture | null, doc: DocState | null, init: Catalogue | null, ntsc: boolean): Item[] {
  if (!pic || !doc) return [];
  const format = doc.settings.format;
  const entry = init?.formats.find((f) => f.id === format);
  const items: Item[] = [];
  if (entry) items.push({ key: 'format', node: entry.name });
  items.push({ key: 'colors', node: colorsText(pic.used) });
  if (typeof pic.bg === 'number')
    items.push({
      key: 'bg',
      node: (
        <>
          {'BG '}
          <Swatch rgb={pic.palette[pic.bg]} />
          {`${init?.color_names[pic.bg] ?? ''} (${pic.bg})`}
        </>
      ),
    });
  const sprites = spritesItem(pic.usage.sprites);
  if (sprites) items.push({ key: 'sprites', node: sprites.text, title: sprites.tooltip });
  if (pic.usage.frame) {
    const f = frameItem(pic.usage.frame, doc.settings.frame.aspect, entry?.raced === true, ntsc);
    items.push({ key: 'frame', node: f.text, title: f.tooltip });
  }
  const edits = editsText(Number(doc.edits ?? 0));
  if (edits) items.push({ key: 'edits', node: edits });
  if (entry && pic.clash.length > 0) items.push({ key: 'clash', node: <ClashButton text={clashText(entry, pic.clash.length, pic.report)} /> });
  items.push({ key: 'ms', node: msText(pic.ms) });
  return items.sort((a, b) => itemOrder.indexOf(a.key) - itemOrder.indexOf(b.key));
}

function NotesPopover({ onClose, button }: { onClose: () => void; button: HTMLElement | null }) {
  const notes = useStore(notesStore, (s) => s.notes);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const press = (e: PointerEvent) => {
      const t = e.target;
      if (t instanceof Node && (box.current?.contains(t) || button?.contains(t))) return;
      onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !topModal()) onClose();
    };
    window.addEventListener('pointerdown', press, true);
    window.addEventListener('keydown', key, true);
    return () => {
      window.removeEventListener('pointerdown', press, true);
      window.removeEventListener('keydown', key, true);
    };
  }, [onClose, button]);
  return (
    <div className="notes-list" ref={box} role="dialog" aria-label="Recent notes">
      <div className="notes-title">Recent notes</div>
      {notes.map((n) => (
        <div key={`${n.at}-${n.text}`} className={n.kind === 'error' ? 'note error' : 'note'}>
          <span className="note-time">{noteTime(n.at)}</span> {n.text}
        </div>
      ))}
    </div>
  );
}

export function StatusBar({ children }: { children?: ReactNode }) {
  const items = useItems();
  const shown = useStore(notesStore, (s) => s.shown);
  const hasNotes = useStore(notesStore, (s) => s.notes.length > 0);
  const [notesOpen, setNotesOpen] = useState(false);
  const [hidden, setHidden] = useState<Set<ItemKey>>(new Set());
  const [width, setWidth] = useState(0);
  const guides = useStore(documentStore.store, (s) => s.cells);
  const bar = useRef<HTMLDivElement>(null);
  const notesButton = useRef<HTMLButtonElement>(null);
  const itemRefs = useRef(new Map<ItemKey, HTMLElement>());

  useEffect(() => {
    const el = bar.current;
    if (!el) return;
    // Fitted before the frame that shows the new size paints, not a frame later.
    const observer = new ResizeObserver(() => flushSync(() => setWidth(el.clientWidth)));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useLayoutEffect(() => {
    const el = bar.current;
    if (!el) return;
    const style = getComputedStyle(el);
    const inner = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    let fixed = 0;
    for (const part of el.querySelectorAll<HTMLElement>(':scope > .readout, :scope > .notes-button'))
      fixed += part.getBoundingClientRect().width + itemGap;
    const widths: Partial<Record<ItemKey, number>> = {};
    for (const [key, node] of itemRefs.current) widths[key] = node.getBoundingClientRect().width;
    const next = hiddenItems(widths, inner - fixed - messageRoom, itemGap);
    setHidden((h) => (h.size === next.size && [...next].every((k) => h.has(k)) ? h : next));
  }, [items, width, guides, hasNotes]);

  return (
    <div className="status-row" ref={bar}>
      {children}
      <Readout />
      {items.map((item) => (
        <span
          key={item.key}
          ref={(el) => void (el ? itemRefs.current.set(item.key, el) : itemRefs.current.delete(item.key))}
          className={hidden.has(item.key) ? `status-item ${item.key} dropped` : `status-item ${item.key}`}
          data-item={item.key}
          title={item.title}
          aria-hidden={hidden.has(item.key)}
        >
          {item.node}
        </span>
      ))}
      <span
        className={shown?.kind === 'error' ? 'message error' : 'message'}
        title={shown?.text}
        onClick={() => setNotesOpen(true)}
      >
        {shown?.text ?? ''}
      </span>
      {hasNotes && (
        <button
          type="button"
          ref={notesButton}
          className="notes-button"
          title="The last notes, in full"
          onClick={() => setNotesOpen((o) => !o)}
        >
          Notes
        </button>
      )}
      {notesOpen && <NotesPopover onClose={() => setNotesOpen(false)} button={notesButton.current} />}
    </div>
  );
}
