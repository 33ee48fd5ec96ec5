// The toolbar: the offered tools in their groups, the two paint colours with their colour popover
// and the swap button, and the sprite sheet's role chips. It takes the first of its layouts whose
// content fits its height.

import { useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useStore } from 'zustand';
import { topModal } from '../dialogs/modal';
import { paintsRoles, roleColours, sheetRoles, sheetRolesStore } from '../paint/sheet_roles';
import { hexColor, usePaletteColors } from '../panels/controls';
import { Icon } from '../panels/icons';
import { documentStore } from '../store/document';
import { macNaming } from '../store/keys';
import { toolStore } from '../toolstate/tool_store';
import { shapeRow } from './shapes_store';
import { chooseTool, chooseToolbarLayout, toolDef, toolGroups, toolOffered, whyNot, type ToolbarLayout } from './registry';

export const paintChipsTooltip =
  'Paint colors: left button paints the primary (front), right button the secondary. Click one to choose its color (right-click: the secondary). X swaps them.';
export const roleChipsTooltip = "The sprite sheet's color roles: click the primary, right-click the secondary (keys 1-4, Shift: secondary)";

export function swapColours(): void {
  const { primary, secondary } = documentStore.getState();
  documentStore.set({ primary: secondary, secondary: primary });
}

// A tool button's tooltip: its name (the Shapes tool's with its current shape) and key, then why
// it can't be used now or its tip.
export function toolTooltip(id: string): string {
  const def = toolDef(id);
  const name = id === 'shapes' ? `Shapes: ${shapeRow(toolStore.getState().shape).name}` : def.name;
  return `${name} (${macNaming(def.key)})\n${macNaming(whyNot(id) ?? def.tip)}`;
}

type Chip = 'primary' | 'secondary';

function ColourPopover({ chip, anchor, onClose }: { chip: Chip; anchor: DOMRect; onClose: () => void }) {
  const { rgb, names } = usePaletteColors();
  const primary = useStore(documentStore.store, (s) => s.primary);
  const secondary = useStore(documentStore.store, (s) => s.secondary);
  const pic = useStore(documentStore.store, (s) => s.pic);
  useStore(sheetRolesStore);
  const roles = roleColours(pic);
  const ref = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(anchor.top);
  const chosen = chip === 'primary' ? primary : secondary;
  useLayoutEffect(() => {
    const h = ref.current?.offsetHeight ?? 0;
    setTop(Math.max(8, Math.min(anchor.top, window.innerHeight - h - 8)));
    const outside = (e: PointerEvent) => {
      const t = e.target;
      if (!(t instanceof Node) || ref.current?.contains(t)) return;
      if (t instanceof Element && t.closest('.paint-chips')) return;
      // A press on the picture only closes the popover.
      if (t instanceof Element && t.closest('.canvas-area')) {
        e.stopPropagation();
        e.preventDefault();
      }
      onClose();
    };
    const escape = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || topModal()) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      onClose();
    };
    window.addEventListener('pointerdown', outside, { capture: true });
    window.addEventListener('keydown', escape, { capture: true });
    return () => {
      window.removeEventListener('pointerdown', outside, { capture: true });
      window.removeEventListener('keydown', escape, { capture: true });
    };
  }, [anchor, onClose]);
  const entries = roles ? roles.map((c, i) => ({ c, label: String(i + 1), title: `${i + 1}: ${sheetRoles[i].tooltip}` })) : rgb.map((_, c) => ({ c, label: String(c), title: `${c} ${names[c] ?? ''}` }));
  return (
    <div
      ref={ref}
      className={roles ? 'colour-popover roles' : 'colour-popover'}
      style={{ left: anchor.right + 8, top, width: roles ? 136 : 212 }}
      role="dialog"
      aria-label={chip === 'primary' ? 'Primary color' : 'Secondary color'}
    >
      <h3>{chip === 'primary' ? 'Primary color' : 'Secondary color'}</h3>
      <div className="swatch-grid">
        {entries.map(({ c, label, title }, i) => (
          <button
            key={i}
            type="button"
            className={c === chosen ? 'swatch chosen' : 'swatch'}
            style={{ background: hexColor(rgb[c]) }}
            title={title}
            onClick={() => {
              documentStore.set(chip === 'primary' ? { primary: c } : { secondary: c });
              onClose();
            }}
          >
            {label}
            {c === primary && <span className="badge">1</span>}
            {c === secondary && <span className="badge">2</span>}
          </button>
        ))}
      </div>
    </div>
  );
}

function PaintChips() {
  const { rgb } = usePaletteColors();
  const primary = useStore(documentStore.store, (s) => s.primary);
  const secondary = useStore(documentStore.store, (s) => s.secondary);
  const format = useStore(documentStore.store, (s) => s.doc?.settings.format);
  const [open, setOpen] = useState<{ chip: Chip; anchor: DOMRect } | null>(null);
  const chipsRef = useRef<HTMLDivElement>(null);
  const formatRef = useRef(format);
  if (formatRef.current !== format) {
    formatRef.current = format;
    if (open) setOpen(null);
  }
  const toggle = (chip: Chip) => {
    const anchor = chipsRef.current?.getBoundingClientRect();
    if (!anchor) return;
    setOpen(open?.chip === chip ? null : { chip, anchor });
  };
  const context = (e: ReactMouseEvent) => {
    e.preventDefault();
    toggle('secondary');
  };
  return (
    <div className="paint-chips" ref={chipsRef} title={paintChipsTooltip}>
      <button type="button" className="chip secondary" aria-label="Secondary color" style={{ background: hexColor(rgb[secondary]) }} onClick={() => toggle('secondary')} onContextMenu={context} />
      <button type="button" className="chip primary" aria-label="Primary color" style={{ background: hexColor(rgb[primary]) }} onClick={() => toggle('primary')} onContextMenu={context} />
      <button type="button" className="swap" title="Swap colors (X)" aria-label="Swap colors" onClick={swapColours}>
        <Icon name="swap" size={14} />
      </button>
      {open && <ColourPopover chip={open.chip} anchor={open.anchor} onClose={() => setOpen(null)} />}
    </div>
  );
}

function RoleChips() {
  const { rgb } = usePaletteColors();
  const pic = useStore(documentStore.store, (s) => s.pic);
  const sheet = useStore(documentStore.store, paintsRoles);
  const primary = useStore(documentStore.store, (s) => s.primary);
  const secondary = useStore(documentStore.store, (s) => s.secondary);
  useStore(sheetRolesStore);
  const colours = sheet ? roleColours(pic) : null;
  if (!colours) return null;
  return (
    <div className="role-chips" title={roleChipsTooltip}>
      {colours.map((c, i) => (
        <button
          key={i}
          type="button"
          className={['role-chip', c === primary ? 'primary' : '', c === secondary ? 'secondary' : ''].filter(Boolean).join(' ')}
          data-role={i + 1}
          title={`${i + 1}: ${sheetRoles[i].tooltip}`}
          style={{ background: hexColor(rgb[c]) }}
          onClick={() => documentStore.set({ primary: c })}
          onContextMenu={(e) => {
            e.preventDefault();
            documentStore.set({ secondary: c });
          }}
        >
          {i + 1}
        </button>
      ))}
    </div>
  );
}

export function Toolbar() {
  const tool = useStore(toolStore.store, (s) => s.tool);
  useStore(toolStore.store, (s) => s.shape);
  const format = useStore(documentStore.store, (s) => s.doc?.settings.format ?? null);
  const view = useStore(documentStore.store, (s) => s.view);
  useStore(documentStore.store, (s) => s.doc);
  const roles = useStore(sheetRolesStore, (s) => s.colors.length);
  const sheet = useStore(documentStore.store, paintsRoles);
  const rootRef = useRef<HTMLDivElement>(null);
  const groups = toolGroups.map((g) => g.filter((id) => toolOffered(id, format))).filter((g) => g.length > 0);
  // The icons that follow a tool's options (the Shapes tool's current shape), read again when they change.
  useStore(toolStore.store, () => groups.flat().map((id) => toolDef(id).currentIcon?.() ?? '').join());
  const key = groups.map((g) => g.join(',')).join('|') + `:${sheet ? roles : 0}`;

  useLayoutEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const lay = () => {
      const { layout, scroll } = chooseToolbarLayout((l: ToolbarLayout) => {
        root.dataset.layout = l;
        root.classList.remove('scrolls');
        return root.scrollHeight - root.clientHeight;
      });
      root.dataset.layout = layout;
      root.classList.toggle('scrolls', scroll);
    };
    lay();
    const observer = new ResizeObserver(lay);
    if (root.parentElement) observer.observe(root.parentElement);
    return () => observer.disconnect();
  }, [key]);

  return (
    <div ref={rootRef} className={view === 'crt' ? 'tool-column idle' : 'tool-column'}>
      <div className="tool-buttons">
        {groups.map((g, gi) => [
          gi > 0 ? <span key={`d${gi}`} className="tool-divider" /> : null,
          ...g.map((id) => {
            const def = toolDef(id);
            const why = whyNot(id);
            return (
              <button
                key={id}
                type="button"
                className={['tool', id === tool ? 'chosen' : '', why ? 'disabled' : ''].filter(Boolean).join(' ')}
                data-tool={id}
                aria-pressed={id === tool}
                aria-disabled={why !== null}
                aria-label={def.name}
                title={toolTooltip(id)}
                onClick={(e) => {
                  e.currentTarget.blur();
                  chooseTool(id);
                }}
              >
                <Icon name={def.currentIcon?.() ?? def.icon} mark={def.currentIcon !== undefined} />
              </button>
            );
          }),
        ])}
      </div>
      <RoleChips />
      <PaintChips />
    </div>
  );
}
