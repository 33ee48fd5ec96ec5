// The controls the tools' option bars share: the popover button and its placement, the stepper,
// the number box, the separator, the swatch picker, the brush size, the mirror choice and the
// cell-mode choice. Each top-level control marks how the bar may leave it out (data-priority
// "low" or "high", data-with for one glued to the control before it, data-separator).

import { createContext, useContext, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useStore } from 'zustand';
import { topModal } from '../dialogs/modal';
import { cellRule, noLimitText } from '../paint/cell_rule';
import { hexColor, releaseFocusAfterPointer, Segmented, Select, usePaletteColors } from '../panels/controls';
import { documentStore } from '../store/document';
import { toolStore } from '../toolstate/tool_store';
import { brushStore } from './brush_store';

// ---- popover ----

export interface PopoverPlace {
  left: number;
  width: number;
  // Opening downward: the top; upward: the bottom edge's y.
  top: number | null;
  bottom: number | null;
  maxHeight: number;
}

// The popover's place: within the window 8 px from its edges, below the button when the content
// fits there or there is at least as much room below, else above it.
export function popoverPlacement(
  win: { w: number; h: number },
  button: { left: number; top: number; bottom: number },
  width: number,
  contentHeight: number,
): PopoverPlace {
  const w = Math.min(width, win.w - 16);
  const left = Math.min(Math.max(button.left, 8), win.w - w - 8);
  const below = win.h - 8 - (button.bottom + 4);
  const above = button.top - 4 - 8;
  if (contentHeight <= below || below >= above) return { left, width: w, top: button.bottom + 4, bottom: null, maxHeight: below };
  return { left, width: w, top: null, bottom: button.top - 4, maxHeight: above };
}

// Nested popovers tell their parent, so a click inside them keeps the parent open.
interface PopoverParent {
  add(el: HTMLElement): () => void;
}
const PopoverContext = createContext<PopoverParent | null>(null);

export function PopoverButton({
  label,
  title,
  width = 320,
  className,
  children,
  priority,
  disabled = false,
}: {
  label: ReactNode;
  title?: string;
  width?: number;
  className?: string;
  children: ReactNode | ((close: () => void) => ReactNode);
  priority?: 'low' | 'high';
  disabled?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const nested = useRef(new Set<HTMLElement>());
  const parent = useContext(PopoverContext);
  const [place, setPlace] = useState<PopoverPlace | null>(null);
  const close = () => setOpen(false);

  useLayoutEffect(() => {
    const panel = panelRef.current;
    if (!open || disabled || !panel) return;
    const unregister = parent?.add(panel);
    const placeIt = () => {
      const b = buttonRef.current?.getBoundingClientRect();
      if (!b) return;
      setPlace(popoverPlacement({ w: window.innerWidth, h: window.innerHeight }, b, width, panel.scrollHeight));
    };
    placeIt();
    const observer = new ResizeObserver(placeIt);
    observer.observe(panel);
    for (const child of panel.children) observer.observe(child);
    window.addEventListener('resize', placeIt);
    const outside = (e: PointerEvent) => {
      const t = e.target;
      if (!(t instanceof Node)) return;
      if (panel.contains(t) || buttonRef.current?.contains(t)) return;
      for (const n of nested.current) if (n.contains(t)) return;
      setOpen(false);
    };
    const escape = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || nested.current.size > 0 || topModal()) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      setOpen(false);
    };
    window.addEventListener('pointerdown', outside, { capture: true });
    window.addEventListener('keydown', escape, { capture: true });
    return () => {
      unregister?.();
      observer.disconnect();
      window.removeEventListener('resize', placeIt);
      window.removeEventListener('pointerdown', outside, { capture: true });
      window.removeEventListener('keydown', escape, { capture: true });
      setPlace(null);
    };
  }, [open, disabled, width, parent]);

  const context: PopoverParent = {
    add: (el) => {
      nested.current.add(el);
      return () => nested.current.delete(el);
    },
  };
  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className={['popover-button', className, open ? 'open' : ''].filter(Boolean).join(' ')}
        title={title}
        aria-expanded={open}
        data-priority={priority}
        disabled={disabled}
        onClick={(e) => {
          setOpen(!open);
          releaseFocusAfterPointer(e.currentTarget);
        }}
      >
        {label}
        <span className="caret">▾</span>
      </button>
      {open &&
        !disabled &&
        createPortal(
          <PopoverContext.Provider value={context}>
            <div
              ref={panelRef}
              className="popover"
              style={{
                width: place?.width ?? width,
                left: place?.left ?? 0,
                top: place?.top ?? undefined,
                bottom: place?.bottom !== null && place?.bottom !== undefined ? window.innerHeight - place.bottom : undefined,
                maxHeight: place?.maxHeight,
                visibility: place ? 'visible' : 'hidden',
              }}
            >
              {typeof children === 'function' ? children(close) : children}
            </div>
          </PopoverContext.Provider>,
          document.body,
        )}
    </>
  );
}

// ---- stepper and number box ----

function clampStep(v: number, min: number, max: number, cyclic: boolean): number {
  const n = Math.round(v);
  if (!cyclic) return Math.min(max, Math.max(min, n));
  const span = max - min + 1;
  return ((((n - min) % span) + span) % span) + min;
}

// A typed number, applied (through `fix`) on Enter or on leaving the box.
function NumberInput({
  value,
  fix,
  label,
  className,
  type = 'text',
  step,
  title,
}: {
  value: number;
  fix: (v: number) => void;
  label?: string;
  className?: string;
  type?: 'text' | 'number';
  step?: number;
  title?: string;
}) {
  const [text, setText] = useState<string | null>(null);
  const apply = () => {
    if (text === null) return;
    const v = Number(text);
    setText(null);
    if (text.trim() !== '' && Number.isFinite(v)) fix(v);
  };
  return (
    <input
      className={className}
      type={type}
      inputMode="numeric"
      step={step}
      title={title}
      aria-label={label}
      value={text ?? String(value)}
      onChange={(e) => setText(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          apply();
          e.currentTarget.blur();
        }
      }}
      onBlur={apply}
    />
  );
}

export function Stepper({
  value,
  min,
  max,
  onChange,
  title,
  label,
  cyclic = false,
  priority,
}: {
  value: number;
  min: number;
  max: number;
  onChange: (v: number) => void;
  title?: string;
  label?: string;
  cyclic?: boolean;
  priority?: 'low' | 'high';
}) {
  const held = (v: number) => onChange(clampStep(v, min, max, cyclic));
  return (
    <span className="stepper" title={title} data-priority={priority}>
      {label && <span className="opt-label">{label}</span>}
      <button type="button" aria-label={`${label ?? ''} less`.trim()} onClick={() => held(value - 1)}>
        −
      </button>
      <NumberInput value={value} fix={held} label={label} />
      <button type="button" aria-label={`${label ?? ''} more`.trim()} onClick={() => held(value + 1)}>
        +
      </button>
    </span>
  );
}

export function NumberBox({
  value,
  fix,
  step = 1,
  onChange,
  title,
  label,
}: {
  value: number;
  fix: (v: number) => number;
  step?: number;
  onChange: (v: number) => void;
  title?: string;
  label?: string;
}) {
  return <NumberInput className="number-box" type="number" step={step} title={title} label={label} value={value} fix={(v) => onChange(fix(v))} />;
}

export function Separator() {
  return <span className="opt-sep" data-separator="1" />;
}

// ---- swatch picker ----

// The 16 palette colours as numbered buttons, each titled "{n} {name}" (with ": {reason}" and
// faded when `off` gives a reason, which also disables it).
export function SwatchGrid({ value, onPick, off }: { value: number | null; onPick: (c: number) => void; off?: (c: number) => string | null }) {
  const { rgb, names } = usePaletteColors();
  return (
    <div className="swatch-grid">
      {names.map((name, i) => {
        const reason = off?.(i) ?? null;
        return (
          <button
            key={i}
            type="button"
            className={i === value ? 'swatch chosen' : 'swatch'}
            style={{ background: hexColor(rgb[i]), opacity: reason ? 0.25 : undefined }}
            title={reason ? `${i} ${name}: ${reason}` : `${i} ${name}`}
            disabled={reason !== null}
            onClick={() => onPick(i)}
          >
            {i}
          </button>
        );
      })}
    </div>
  );
}

export function SwatchPicker({
  value,
  onChange,
  heading,
  none,
  title,
  off,
}: {
  value: number | null;
  onChange: (v: number | null) => void;
  heading?: string;
  // The text of the "none" choice; without it there is none.
  none?: string;
  title?: string;
  off?: (c: number) => string | null;
}) {
  const { rgb, names } = usePaletteColors();
  const label =
    value !== null ? (
      <>
        <span className="color-chip" style={{ background: hexColor(rgb[value]) }} />
        {`${value} ${names[value] ?? ''}`}
      </>
    ) : (
      (none ?? '–')
    );
  return (
    <PopoverButton label={label} title={title} width={292} className="swatch-picker">
      {(close) => (
        <div className="swatches-popover">
          {heading && <h3>{heading}</h3>}
          <SwatchGrid
            value={value}
            off={off}
            onPick={(i) => {
              onChange(i);
              close();
            }}
          />
          {none !== undefined && (
            <button
              type="button"
              className="btn"
              disabled={value === null}
              onClick={() => {
                onChange(null);
                close();
              }}
            >
              {none}
            </button>
          )}
        </div>
      )}
    </PopoverButton>
  );
}

// ---- the painting tools' shared options ----

export const brushSizeTooltip = "The brush's size in pixels ([ and ])";

export function BrushSize() {
  const brush = useStore(toolStore.store, (s) => s.brush);
  return (
    <Stepper
      label="Size"
      value={brush}
      min={1}
      max={32}
      title={brushSizeTooltip}
      priority="high"
      onChange={(v) => toolStore.setOptions({ brush: v })}
    />
  );
}

const mirrorOptions = [
  { value: 'none', label: 'Off' },
  { value: 'h', label: '↔', tooltip: 'Left ↔ right' },
  { value: 'v', label: '↕', tooltip: 'Top ↕ bottom' },
  { value: 'hv', label: '✣', tooltip: 'Both: four ways' },
  { value: 'r4', label: '↻4', tooltip: 'Turned 4 ways around the center (90° each)' },
  { value: 'r8', label: '↻8', tooltip: 'Turned 8 ways around the center (45° each)' },
];

export const mirrorTooltip =
  "Mirror painting about the center (the picture's middle until its handle is dragged with the Pencil or the Eraser): left and right, top and bottom, four ways, or turned around it 4 or 8 ways";

export function MirrorChoice() {
  const mirror = useStore(toolStore.store, (s) => s.mirror);
  const moved = useStore(brushStore, (s) => s.center !== null);
  return (
    <span className="opt-group" title={mirrorTooltip}>
      <span className="opt-label">Mirror</span>
      <Segmented label="Mirror" options={mirrorOptions} value={mirror} onChange={(v) => toolStore.setOptions({ mirror: v })} />
      {moved && mirror !== 'none' && (
        <button
          type="button"
          className="btn small"
          title="The center back to the picture's middle (drag its handle to move it)"
          onClick={() => brushStore.setState({ center: null })}
        >
          Center
        </button>
      )}
    </span>
  );
}

export const cellModes = [
  {
    value: 'recolor',
    label: 'Recolor cells',
    tooltip:
      'A color a full cell can’t take replaces the cell color that loses least; its pixels take their nearest remaining color. Fills, gradients, stamps, text and pastes: each cell keeps the colors that lose least, every pixel its nearest color the cell can have. Pixels outside the selection stay as they are',
  },
  { value: 'keep', label: 'Keep cell colors', tooltip: 'A pixel that would give its cell one color too many is left out' },
  { value: 'allow', label: 'Allow clashes', tooltip: 'Paint anything; cells with too many colors are outlined red and recolored on export' },
] as const;

// The cell rule's description as a sentence, a line break, then the chosen mode's explanation.
export function cellsTooltip(what: string, mode: string): string {
  const sentence = what.charAt(0).toUpperCase() + what.slice(1) + '.';
  const chosen = cellModes.find((m) => m.value === mode) ?? cellModes[0];
  return `${sentence}\n${chosen.tooltip}`;
}

export function CellsChoice({ priority = 'low' }: { priority?: 'low' | 'high' }) {
  const pic = useStore(documentStore.store, (s) => s.pic);
  useStore(documentStore.store, (s) => s.doc?.settings);
  const mode = useStore(toolStore.store, (s) => s.cellMode);
  const rule = cellRule(pic);
  if (!rule)
    return (
      <label className="opt-group cells-choice" data-priority={priority} title={noLimitText()}>
        <span className="opt-label">Cells</span>
        <select disabled value="none" aria-label="Cells">
          <option value="none">No limits</option>
        </select>
      </label>
    );
  return (
    <label className="opt-group cells-choice" data-priority={priority} title={cellsTooltip(rule.what, mode)}>
      <span className="opt-label">Cells</span>
      <Select label="Cells" value={mode} options={[...cellModes]} onChange={(v) => toolStore.setOptions({ cellMode: v })} />
    </label>
  );
}
