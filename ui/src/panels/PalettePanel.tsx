// "Paint palette": the 16 colours to paint with (click: primary, right-click: secondary), or the
// sprite sheet's four roles.

import type { ReactNode } from 'react';
import { useStore } from 'zustand';
import { documentStore, formatRowOf } from '../store/document';
import { formatCount } from '../store/counts';
import { hexColor, PanelFrame, usePaletteColors } from './controls';

export function swatchTooltip(index: number, name: string, used: number | undefined): string {
  const count = used !== undefined && used > 0 ? ` · ${formatCount(used)} pixels` : '';
  return `${index} ${name}${count}\nClick: primary · right-click: secondary`;
}

// The sprite sheet's role chips come with the sheet's painting; until then the hint alone.
export const sheetRoleChips: { render: (() => ReactNode) | null } = { render: null };

export function PalettePanel() {
  const sheet = useStore(documentStore.store, (s) => formatRowOf(s)?.painting.paints === 'roles');
  const used = useStore(documentStore.store, (s) => s.pic?.used);
  const primary = useStore(documentStore.store, (s) => s.primary);
  const secondary = useStore(documentStore.store, (s) => s.secondary);
  const { rgb, names } = usePaletteColors();
  if (sheet)
    return (
      <PanelFrame title="Paint palette">
        {sheetRoleChips.render?.()}
        <div className="hint">A sprite sheet paints in four roles; keys 1–4 pick the primary, Shift+1–4 the secondary.</div>
      </PanelFrame>
    );
  return (
    <PanelFrame title="Paint palette">
      <div className="swatches paint-palette">
        {rgb.map((c, i) => (
          <button
            key={i}
            type="button"
            className="swatch"
            data-color={i}
            style={{ background: hexColor(c) }}
            title={swatchTooltip(i, names[i] ?? '', used?.[i])}
            onClick={() => documentStore.set({ primary: i })}
            onContextMenu={(e) => {
              e.preventDefault();
              documentStore.set({ secondary: i });
            }}
          >
            <span className="swatch-index">{i}</span>
            {i === primary && <span className="mark">1</span>}
            {i === secondary && <span className="mark">2</span>}
          </button>
        ))}
      </div>
    </PanelFrame>
  );
}
