// The small controls every panel uses: the panel frame with its remembered open state, field row,
// slider, number field, segmented choice and colour choice; and the focus rule after pointer
// changes (a select, check box or slider changed by the pointer gives the focus back, so the next
// key reaches the application's shortcuts).

import { useRef, useState, type ReactNode, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useStore } from 'zustand';
import { documentStore } from '../store/document';
import { readLocal, writeLocal } from '../store/local';
import type { Rgb, Settings } from '../protocol/commands';
import { Icon } from './icons';
import { NumberEdit, shownNumber, type FieldReport } from './number_edit';

// ---- the focus rule ----

let lastPressWasPointer = false;

export function installFocusRule(target: Window): () => void {
  const pointer = () => void (lastPressWasPointer = true);
  const key = () => void (lastPressWasPointer = false);
  const options = { capture: true } as const;
  target.addEventListener('pointerdown', pointer, options);
  target.addEventListener('keydown', key, options);
  return () => {
    target.removeEventListener('pointerdown', pointer, options);
    target.removeEventListener('keydown', key, options);
  };
}

export function releaseFocusAfterPointer(el: HTMLElement | null): void {
  if (lastPressWasPointer) el?.blur();
}

// The application's undo and redo as a number field runs them (only when they are on); the
// action table replaces these with its own.
export const fieldActions: { run(name: 'undo' | 'redo'): void } = {
  run(name) {
    const doc = documentStore.getState().doc;
    if (name === 'undo' ? doc?.can_undo === true : doc?.can_redo === true) void documentStore.apply(name);
  },
};

// ---- the settings a panel reads ----

// The settings as a panel that draws from `members` alone sees them: it is drawn again only when
// one of those changes (the document store keeps unchanged members as they were), not on every
// step of a drag in another panel. The type lets the panel read nothing else.
export function useSettingsMembers<K extends keyof Settings>(members: readonly K[]): Pick<Settings, K> | undefined {
  const kept = useRef<Pick<Settings, K> | undefined>(undefined);
  return useStore(documentStore.store, (st) => {
    const now = st.doc?.settings;
    const before = kept.current;
    if (now && before && members.every((m) => before[m] === now[m])) return before;
    kept.current = now;
    return now;
  });
}

// ---- panel frame ----

export const panelKey = (title: string) => `vardello.panel.${title}`;

export function PanelFrame({
  title,
  extras,
  open: startsOpen = true,
  forced = false,
  children,
}: {
  title: string;
  extras?: ReactNode;
  open?: boolean;
  forced?: boolean;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(() => {
    const stored = readLocal(panelKey(title));
    return stored === '1' ? true : stored === '0' ? false : startsOpen;
  });
  const toggle = () => {
    const next = !open;
    setOpen(next);
    writeLocal(panelKey(title), next ? '1' : '0');
  };
  const shown = open || forced;
  return (
    <section className={shown ? 'panel' : 'panel closed'} data-panel={title}>
      <div className="panel-header" onClick={toggle}>
        <button
          type="button"
          className="caret"
          aria-expanded={shown}
          aria-label={title}
          onClick={(e) => {
            e.stopPropagation();
            toggle();
          }}
        >
          <Icon name="caret" size={12} />
        </button>
        <span className="panel-title">{title}</span>
        {extras && (
          <span className="panel-extras" onClick={(e) => e.stopPropagation()}>
            {extras}
          </span>
        )}
      </div>
      {shown && <div className="panel-body">{children}</div>}
    </section>
  );
}

// ---- field row ----

export function FieldRow({ label, tooltip, children }: { label: ReactNode; tooltip?: string; children: ReactNode }) {
  return (
    <div className="row" title={tooltip}>
      <span className="label">{label}</span>
      <div className="control">{children}</div>
    </div>
  );
}

// ---- slider ----

// The number a value box's text starts with ("1.00×" reads 1), or null.
export function leadingNumber(text: string): number | null {
  const m = /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?/.exec(text);
  if (!m) return null;
  const v = Number(m[0]);
  return Number.isFinite(v) ? v : null;
}

export function sliderChanged(value: number, def: number): boolean {
  return Math.abs(value - def) > 0.00001 * Math.max(1, Math.abs(def));
}

export interface SliderProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  def?: number;
  format?: (v: number) => string;
  parse?: (v: number) => number;
  onChange: (v: number, merge: boolean) => void;
  tooltip?: string;
  disabled?: boolean;
}

export function Slider({ label, value, min, max, step = 0.01, def, format, parse, onChange, tooltip, disabled }: SliderProps) {
  const shown = format ? format(value) : String(Math.round(value * 100) / 100);
  const [typing, setTyping] = useState<string | null>(null);
  const dragged = useRef(false);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const dropTyping = useRef(false);
  const labelTip = def === undefined ? tooltip : tooltip ? `${tooltip}\nDouble-click to reset` : 'Double-click to reset';
  const reset = () => {
    if (def !== undefined && !disabled) onChange(def, false);
  };
  const changed = def !== undefined && sliderChanged(value, def);
  return (
    <div className="row slider" title={tooltip} data-slider={label}>
      <span className={changed ? 'label changed' : 'label'} title={labelTip} onDoubleClick={reset}>
        {label}
      </span>
      <input
        type="range"
        aria-label={label}
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        onDoubleClick={reset}
        onPointerDown={(e) => {
          // The release may come anywhere in the page: the drag ends there.
          const input = e.currentTarget;
          dragged.current = false;
          const release = () => {
            window.removeEventListener('pointerup', release, true);
            window.removeEventListener('pointercancel', release, true);
            if (!dragged.current) return;
            dragged.current = false;
            onChangeRef.current(Number(input.value), false);
            releaseFocusAfterPointer(input);
          };
          window.addEventListener('pointerup', release, true);
          window.addEventListener('pointercancel', release, true);
        }}
        onChange={(e) => {
          dragged.current = true;
          onChange(Number(e.currentTarget.value), true);
        }}
      />
      <input
        className="value"
        aria-label={`${label} value`}
        disabled={disabled}
        value={typing ?? shown}
        onFocus={(e) => {
          setTyping(shown);
          dropTyping.current = false;
          e.currentTarget.select();
        }}
        onChange={(e) => setTyping(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            e.currentTarget.blur();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            dropTyping.current = true;
            e.currentTarget.blur();
          }
        }}
        onBlur={() => {
          const text = typing;
          setTyping(null);
          if (dropTyping.current || text === null) return;
          const v = leadingNumber(text);
          if (v === null) return;
          const parsed = parse ? parse(v) : v;
          if (!Number.isFinite(parsed)) return;
          onChange(Math.min(Math.max(parsed, min), max), false);
        }}
      />
    </div>
  );
}

// ---- number field ----

export interface NumberFieldProps {
  value: number;
  onChange: (v: number, merge: boolean, settle: boolean) => void;
  tooltip?: string;
  label?: string;
  decimals?: number;
  live?: boolean;
  step?: number;
  fix?: (v: number) => number;
  disabled?: boolean;
}

export function NumberField({ value, onChange, tooltip, label, decimals = 0, live = true, step = 1, fix, disabled }: NumberFieldProps) {
  const options = useRef({ live, step, fix });
  options.current.live = live;
  options.current.step = step;
  options.current.fix = fix;
  const edit = useRef<NumberEdit | null>(null);
  edit.current ??= new NumberEdit(
    {
      get live() {
        return options.current.live;
      },
      get step() {
        return options.current.step;
      },
      fix: (v) => (options.current.fix ? options.current.fix(v) : v),
    },
    decimals,
  );
  const [, redraw] = useState(0);
  const report = (reports: FieldReport[]) => {
    for (const r of reports) onChange(r.value, r.merge, r.settle);
    redraw((n) => n + 1);
  };
  const e = edit.current;
  const onKeyDown = (ev: ReactKeyboardEvent<HTMLInputElement>) => {
    const ctrl = ev.ctrlKey || ev.metaKey;
    const outcome = e.key({ key: ev.key, shift: ev.shiftKey, ctrl }, value);
    if (!outcome.handled) return;
    ev.preventDefault();
    ev.stopPropagation();
    report(outcome.reports);
    if (outcome.blur) {
      ev.currentTarget.blur();
      if (outcome.run) fieldActions.run(outcome.run);
    }
  };
  return (
    <input
      className="number"
      inputMode="decimal"
      aria-label={label}
      title={tooltip}
      disabled={disabled}
      value={e.text ?? shownNumber(value, decimals)}
      onFocus={(ev) => {
        e.focus(value);
        redraw((n) => n + 1);
        ev.currentTarget.select();
      }}
      onChange={(ev) => report(e.type(ev.currentTarget.value))}
      onKeyDown={onKeyDown}
      onBlur={() => report(e.leave())}
    />
  );
}

// ---- segmented choice ----

export interface SegmentOption<T> {
  value: T;
  label: ReactNode;
  tooltip?: string;
  disabled?: boolean;
}

export function Segmented<T extends string | number | boolean>({
  options,
  value,
  onChange,
  priority,
  label,
}: {
  options: SegmentOption<T>[];
  value: T | null;
  onChange: (v: T) => void;
  priority?: number;
  label?: string;
}) {
  return (
    <div className="seg" role="group" aria-label={label} data-priority={priority}>
      {options.map((o) => (
        <button
          key={String(o.value)}
          type="button"
          className={o.value === value ? 'chosen' : undefined}
          aria-pressed={o.value === value}
          title={o.tooltip}
          disabled={o.disabled}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

// ---- colour choice ----

export const hexColor = (rgb: Rgb | undefined) =>
  rgb ? `#${rgb.map((c) => Math.max(0, Math.min(255, Math.round(c))).toString(16).padStart(2, '0')).join('')}` : 'transparent';

// The palette the picture shows (the render's, else the catalogue's first) and the colour names.
export function usePaletteColors(): { rgb: Rgb[]; names: string[] } {
  const rendered = useStore(documentStore.store, (s) => s.pic?.palette);
  const first = useStore(documentStore.store, (s) => s.init?.palettes[0]?.rgb);
  const names = useStore(documentStore.store, (s) => s.init?.color_names);
  return { rgb: rendered ?? first ?? [], names: names ?? Array.from({ length: 16 }, (_, i) => `Color ${i}`) };
}

export function ColorSelect({
  value,
  none,
  onChange,
  label,
  tooltip,
  off,
  disabled,
}: {
  value: number | null;
  // The text of the "no colour" choice; without it there is none.
  none?: string;
  onChange: (v: number | null) => void;
  label?: string;
  tooltip?: string;
  // Why a colour can't be chosen, or null when it can.
  off?: (index: number) => string | null;
  disabled?: boolean;
}) {
  const { rgb, names } = usePaletteColors();
  const chosen = value === null ? undefined : rgb[value];
  return (
    <span className="color-select" title={tooltip}>
      <span
        className={chosen ? 'color-chip' : 'color-chip none'}
        style={chosen ? { background: hexColor(chosen) } : undefined}
        aria-hidden="true"
      />
      <select
        aria-label={label}
        disabled={disabled}
        value={value === null ? '' : String(value)}
        onChange={(e) => {
          const v = e.currentTarget.value;
          releaseFocusAfterPointer(e.currentTarget);
          onChange(v === '' ? null : Number(v));
        }}
      >
        {none !== undefined && <option value="">{none}</option>}
        {names.map((name, i) => {
          const reason = off?.(i) ?? null;
          return (
            <option key={i} value={String(i)} disabled={reason !== null} title={reason ?? undefined}>
              {`${i} ${name}`}
            </option>
          );
        })}
      </select>
    </span>
  );
}

// A select box that follows the focus rule.
export function Select<T extends string>({
  value,
  options,
  onChange,
  label,
  disabled,
  tooltip,
}: {
  value: T;
  options: { value: T; label: string; tooltip?: string; group?: string }[];
  onChange: (v: T) => void;
  label?: string;
  disabled?: boolean;
  tooltip?: string;
}) {
  return (
    <select
      aria-label={label}
      title={tooltip}
      disabled={disabled}
      value={value}
      onChange={(e) => {
        const v = options.find((o) => o.value === e.currentTarget.value)?.value;
        releaseFocusAfterPointer(e.currentTarget);
        if (v !== undefined) onChange(v);
      }}
    >
      {options.map((o) => (
        <option key={o.value} value={o.value} title={o.tooltip}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

export function CheckBox({
  label,
  checked,
  onChange,
  tooltip,
  disabled,
}: {
  label: string;
  checked: boolean;
  onChange: (v: boolean) => void;
  tooltip?: string;
  disabled?: boolean;
}) {
  return (
    <label className="check" title={tooltip}>
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        onChange={(e) => {
          const v = e.currentTarget.checked;
          releaseFocusAfterPointer(e.currentTarget);
          onChange(v);
        }}
      />
      {label}
    </label>
  );
}

// A settings change through the document store, on the settings record as the panels read it.
export function changeSettings(label: string, change: (s: Settings) => void, merge = false, settle = false): void {
  documentStore.updateSettings(change, label, merge, settle);
}
