// The docked preview: a small panel over the canvas area that follows every stroke while it is
// painted, with the preview's controls (shared with the preview window's bar).

import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { useStore } from 'zustand';
import { CheckBox, Segmented, Slider, type SegmentOption } from '../../panels/controls';
import { Icon } from '../../panels/icons';
import { aspectFactor, documentStore, type DocumentState } from '../../store/document';
import { PopoverButton } from '../../tools/option_controls';
import { viewStore } from '../../views/view_store';
import { popOut } from './preview_actions';
import {
  dockedRoom,
  dockedSize,
  fitsIn,
  layout,
  navigationRect,
  panTo,
  rowSteps,
  snapRows,
  visiblePart,
  type PreviewMode,
  type PreviewPicture,
  type Size,
} from './preview_layout';
import { aspectOf, currentLook, previewLooks, previewStore, usePreview, type PreviewShape } from './preview_record';
import { PreviewStage, type StageFrame } from './preview_stage';

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
const rowsText = (n: number) => `${String(n)} ${plural(n, 'screen row', 'screen rows')}`;

export interface ControlsProps {
  docked: boolean;
  // The chosen count (0 = Fit) and the count shown.
  chosen: number;
  shown: number;
  ratio: number;
  fits: (rows: number) => boolean;
  choose: (rows: number) => void;
}

export function PreviewControls({ docked, chosen, shown, ratio, fits, choose }: ControlsProps) {
  const record = usePreview();
  const steps = rowSteps(ratio);
  const crt = record.mode === 'crt';
  const shownStep = steps.find((s) => s.rows === shown);
  const shownLabel = shownStep?.label ?? `${String(Math.round((shown / ratio) * 10) / 10)}×`;
  const fitTip = crt
    ? 'As big as fits (the TV picture scales to any size)'
    : `The largest sharp size that fits${chosen === 0 ? ` (now ${shownLabel}, ${rowsText(shown)} per C64 line)` : ''}`;
  const sizeOptions = [
    { value: 0, label: 'Fit', tooltip: fitTip },
    ...steps.map((s) => {
      const base = crt
        ? `The TV as tall as the sharp view at ${s.label}`
        : `${rowsText(s.rows)} per C64 line${ratio !== 1 ? ` (${s.label} at this display's scaling)` : ''}`;
      const ok = crt || fits(s.rows);
      return { value: s.rows, label: s.label, tooltip: ok ? base : `${base}: too big for the room here`, disabled: !ok };
    }),
  ];
  const marked = chosen === 0 ? 0 : crt ? snapRows(chosen, steps) : shown;
  const look = currentLook(record.scan, record.soft);
  const few = shown < 2;
  let buttonLabel = 'Options';
  let buttonTip = 'The pixels\' shape and the border';
  if (record.mode === 'display') {
    buttonLabel = look?.short ?? 'Custom look';
    buttonTip = `${look?.name ?? 'Your own scan lines and softness'}${few ? ' (no scan lines at this size: they need 2 screen rows per C64 line or more)' : ''}; the pixels' shape and the border`;
  } else if (crt) buttonTip = 'Where the TV\'s settings are';
  const bigger = steps.find((s) => s.rows >= 2 && fits(s.rows));
  return (
    <div className="preview-controls">
      <Segmented label="Size" options={sizeOptions} value={marked} onChange={choose} />
      <Segmented<PreviewMode>
        label="Mode"
        options={[
          { value: 'sharp', label: 'Sharp', tooltip: "The C64's pixels, sharp" },
          { value: 'display', label: 'Modern screen', tooltip: 'On a flat LCD or OLED screen: a C64 Ultimate over HDMI, or VICE, with scan lines' },
          {
            value: 'crt',
            label: 'CRT TV',
            tooltip:
              "On the TV set in View ▸ CRT (its Screen, Signal and Tube settings). It updates when a stroke ends, not while you paint it.",
          },
        ]}
        value={record.mode}
        onChange={(mode) => record.set({ mode })}
      />
      <PopoverButton label={buttonLabel} title={buttonTip} width={300} className={record.mode === 'display' && few ? 'dimmed' : undefined}>
        {() => (
          <div className="preview-options">
            {record.mode === 'display' && (
              <>
                <ul className="preview-looks">
                  {previewLooks.map((l) => (
                    <li key={l.id}>
                      <button type="button" title={l.tooltip} onClick={() => record.set({ scan: l.scan, soft: l.soft })}>
                        {look?.id === l.id ? '✓ ' : ''}
                        {l.name}
                      </button>
                    </li>
                  ))}
                </ul>
                <Slider
                  label="Scan lines"
                  value={record.scan}
                  min={0}
                  max={1}
                  step={0.01}
                  def={0.45}
                  format={(v) => `${String(Math.round(v * 100))}%`}
                  tooltip="How dark the gaps between the C64's lines are"
                  onChange={(scan) => record.set({ scan })}
                />
                <Slider
                  label="Softness"
                  value={record.soft}
                  min={0}
                  max={1}
                  step={0.01}
                  def={0}
                  format={(v) => `${String(Math.round(v * 100))}%`}
                  tooltip="Blur along each line, as VICE's render filter does"
                  onChange={(soft) => record.set({ soft })}
                />
                {few && (
                  <p className="hint">
                    No scan lines at this size: they need 2 screen rows per C64 line or more.{' '}
                    {bigger ? (
                      <button type="button" className="btn" onClick={() => choose(bigger.rows)}>
                        Show it at {bigger.label}
                      </button>
                    ) : docked ? (
                      'Open the preview in its own window for a bigger size.'
                    ) : (
                      'Make the window bigger.'
                    )}
                  </p>
                )}
              </>
            )}
            {crt ? (
              <>
                <p>The TV's settings (its signal, tube and border color) are in the CRT view's panel; a TV always shows the border.</p>
                {docked && (
                  <button
                    type="button"
                    className="btn"
                    onClick={() => {
                      documentStore.set({ view: 'crt' });
                      viewStore.set({ sidePanels: true });
                    }}
                  >
                    Show them
                  </button>
                )}
              </>
            ) : (
              <>
                <Segmented<PreviewShape>
                  label="Shape"
                  options={shapeOptions}
                  value={record.shape}
                  onChange={(shape) => record.set({ shape })}
                />
                <CheckBox
                  label="Border"
                  checked={record.border}
                  tooltip="The C64's border around the display window (its color: Border in the CRT view's Screen panel)"
                  onChange={(border) => record.set({ border })}
                />
              </>
            )}
          </div>
        )}
      </PopoverButton>
    </div>
  );
}

const shapeTip = "The pixels' shape: as the picture is framed, or a PAL or NTSC screen's";
const shapeOptions: SegmentOption<PreviewShape>[] = [
  { value: 'framed', label: 'As framed', tooltip: shapeTip },
  { value: 'pal', label: 'PAL pixels', tooltip: shapeTip },
  { value: 'ntsc', label: 'NTSC pixels', tooltip: shapeTip },
  { value: 'square', label: 'Square pixels', tooltip: shapeTip },
];

function untouchedBlank(s: DocumentState): boolean {
  const doc = s.doc;
  if (!doc || s.welcomed || doc.source) return false;
  if (typeof doc.edits === 'number' && doc.edits > 0) return false;
  return !(Array.isArray(doc.history) && doc.history.length > 0);
}

// The picture view's frames, one per animation frame; a new render drops the frame. While the
// preview is popped out each frame goes on to its window.
function useFrames(): StageFrame | null {
  const pic = useStore(documentStore.store, (s) => s.pic);
  const [frame, setFrame] = useState<StageFrame | null>(null);
  useEffect(() => setFrame(null), [pic]);
  useEffect(() => {
    let raf = 0;
    let newest: StageFrame | null = null;
    const take = (e: Event) => {
      const detail: unknown = e instanceof CustomEvent ? e.detail : null;
      const canvas: unknown = detail !== null && typeof detail === 'object' ? Reflect.get(detail, 'canvas') : null;
      const version: unknown = detail !== null && typeof detail === 'object' ? Reflect.get(detail, 'version') : null;
      newest = canvas instanceof HTMLCanvasElement && typeof version === 'number' ? { canvas, version } : null;
      // The preview window loads a render itself after its "changed": only frames with changes
      // the render doesn't hold go to it (one sent after that "changed" would cover the picture).
      const local: unknown = detail !== null && typeof detail === 'object' ? Reflect.get(detail, 'local') : false;
      if (canvas instanceof HTMLCanvasElement && local === true && previewStore.getState().poppedOut) documentStore.broadcastFrame(canvas);
      if (raf) return;
      raf = requestAnimationFrame(() => {
        raf = 0;
        setFrame(newest);
      });
    };
    window.addEventListener('vardello-frame', take);
    return () => {
      window.removeEventListener('vardello-frame', take);
      cancelAnimationFrame(raf);
    };
  }, []);
  return frame;
}

function useAreaSize(ref: RefObject<HTMLElement | null>): Size {
  const [size, setSize] = useState<Size>({ w: 0, h: 0 });
  useLayoutEffect(() => {
    const area = ref.current?.parentElement;
    if (!area) return;
    const measure = () => setSize({ w: area.clientWidth, h: area.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(area);
    return () => observer.disconnect();
  }, [ref]);
  return size;
}

const titleHeight = 40;

export function PreviewPanel() {
  const anchor = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const record = usePreview();
  const pic = useStore(documentStore.store, (s) => s.pic);
  const hidden = useStore(documentStore.store, untouchedBlank);
  const framed = useStore(documentStore.store, (s) => aspectFactor(s));
  const aspects = useStore(documentStore.store, (s) => s.init?.pixel_aspect);
  const view = useStore(documentStore.store, (s) => s.view);
  const zoom = useStore(documentStore.store, (s) => s.zoom);
  const pan = useStore(documentStore.store, (s) => s.pan);
  const frame = useFrames();
  const area = useAreaSize(anchor);
  const [drag, setDrag] = useState<{ id: number; x0: number; y0: number; x: number; y: number } | null>(null);
  const [panelSize, setPanelSize] = useState<Size>({ w: 0, h: 0 });

  useLayoutEffect(() => {
    const el = panelRef.current;
    if (!el) return;
    const measure = () =>
      setPanelSize((now) => (now.w === el.offsetWidth && now.h === el.offsetHeight ? now : { w: el.offsetWidth, h: el.offsetHeight }));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [record.open, pic, hidden]);

  const show = record.open && pic !== null && !hidden;
  if (!show || !pic) return <div ref={anchor} className="preview-anchor" hidden />;

  const ratio = window.devicePixelRatio || 1;
  const aspect = record.shape === 'framed' ? framed : aspectOf(record.shape, undefined, aspects);
  const picture: PreviewPicture = { w: pic.w, h: pic.h, px: pic.px };
  const sized = dockedSize(picture, aspect, record.border, ratio, area, record.mode, record.scale);
  const room = dockedRoom(area);
  const fits = (r: number) => fitsIn(layout(picture, aspect, r, record.border, ratio), room);
  const l = layout(picture, aspect, sized.rows, record.border, ratio);
  const clampX = (x: number) => Math.max(0, Math.min(x, area.w - panelSize.w));
  const clampY = (y: number) => Math.max(0, Math.min(y, area.h - titleHeight));
  const x = clampX(drag ? drag.x : record.x);
  const y = clampY(drag ? drag.y : record.y);

  const mainView = { zoom, pan, viewport: area, aspect: framed };
  const part = view === 'result' || view === 'compare' ? visiblePart(picture, mainView) : null;
  const nav = part && record.mode !== 'crt' ? navigationRect(l, picture, part, ratio) : null;

  const titleDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || (e.target instanceof Element && e.target.closest('button'))) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    setDrag({ id: e.pointerId, x0: e.clientX + x, y0: e.clientY - y, x, y });
  };
  const titleMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag || drag.id !== e.pointerId) return;
    setDrag({ ...drag, x: clampX(drag.x0 - e.clientX), y: clampY(e.clientY - drag.y0) });
  };
  const titleUp = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag || drag.id !== e.pointerId) return;
    setDrag(null);
    record.set({ x: clampX(drag.x), y: clampY(drag.y) });
  };
  const navigate = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!part || (e.type === 'pointermove' && e.buttons !== 1)) return;
    if (e.type === 'pointerdown') e.currentTarget.setPointerCapture(e.pointerId);
    const box = e.currentTarget.getBoundingClientRect();
    documentStore.set({ pan: panTo(l, picture, mainView, ratio, [e.clientX - box.left, e.clientY - box.top]), fit: false });
  };

  return (
    <>
      <div ref={anchor} className="preview-anchor" hidden />
      <div ref={panelRef} className="preview-dock" style={{ position: 'absolute', right: `${x}px`, top: `${y}px` }}>
        <div className="title" onPointerDown={titleDown} onPointerMove={titleMove} onPointerUp={titleUp} onPointerCancel={titleUp}>
          <span>Preview</span>
          <button
            type="button"
            title="Open in its own window, e.g. on another screen (Shift+F3)"
            aria-label="Open in its own window"
            onClick={() => void popOut().catch(() => undefined)}
          >
            <Icon name="popout" size={14} />
          </button>
          <button type="button" title="Close (F3)" aria-label="Close the preview" onClick={() => record.set({ open: false })}>
            <Icon name="close" size={14} />
          </button>
        </div>
        <PreviewControls docked chosen={record.scale} shown={sized.rows} ratio={ratio} fits={fits} choose={(scale) => record.set({ scale })} />
        {sized.crowded && (
          <p className="preview-note">
            At this window size the preview hides much of the picture.{' '}
            <button type="button" className="link" onClick={() => void popOut().catch(() => undefined)}>
              Open it in its own window
            </button>
          </p>
        )}
        <div
          className="preview-stage"
          style={{ position: 'relative' }}
          onPointerDown={nav ? navigate : undefined}
          onPointerMove={nav ? navigate : undefined}
        >
          <PreviewStage
            pic={pic}
            frame={frame}
            aspect={aspect}
            rows={sized.rows}
            border={record.border}
            mode={record.mode}
            scan={record.scan}
            soft={record.soft}
            ratio={ratio}
            tube={sized.tube}
          />
          {nav && (
            <div
              className="preview-nav"
              title="The main view: drag here to move it"
              style={{ position: 'absolute', left: `${nav.x}px`, top: `${nav.y}px`, width: `${nav.w}px`, height: `${nav.h}px` }}
            />
          )}
        </div>
      </div>
    </>
  );
}
