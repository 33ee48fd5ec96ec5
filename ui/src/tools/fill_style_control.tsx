// The fill style control of the painting tools' option bars: the kind each tool paints (the Fill
// tool's gradient kinds hand over to the Gradient tool), the primary colour's chip, the dither map
// choice, and the Shift+[ / Shift+] keys that step a dither mix's level; beside the choice the
// button of the kind's editor.

import type { ReactNode } from 'react';
import { useStore } from 'zustand';
import { fillGrid } from '../fills/fill_grid';
import { isGradient, type FillKind, type FillStyle } from '../fills/fill_style';
import { readMyPatterns } from '../fills/libraries';
import { levels, snapLevel } from '../fills/threshold_maps';
import { isEmptyTile, lineUp } from '../fills/tile';
import { thresholdMapList, type MapChoice } from '../fills/vocabulary';
import { hexColor, Select, usePaletteColors } from '../panels/controls';
import { documentStore } from '../store/document';
import { toolStore, type FillOwner } from '../toolstate/tool_store';
import { RampStrip } from './ramp_strip';

export const fillKindLabels: readonly { kind: FillKind; label: string }[] = [
  { kind: 'solid', label: 'Primary color' },
  { kind: 'pattern', label: 'Pattern' },
  { kind: 'tile', label: 'Pattern in its own colors' },
  { kind: 'dither', label: 'Dither mix' },
  { kind: 'linear', label: 'Linear gradient' },
  { kind: 'radial', label: 'Radial gradient' },
  { kind: 'diamond', label: 'Diamond gradient' },
  { kind: 'conical', label: 'Conical gradient' },
  { kind: 'generated', label: 'Generated (maze, bricks…)' },
];

// The kinds a tool offers, with its labels: the Gradient tool only the gradients, without the
// word; the Fill tool's gradients name the tool they hand over to.
export function kindChoices(owner: FillOwner): { value: FillKind; label: string }[] {
  if (owner === 'gradient')
    return fillKindLabels.filter((k) => isGradient(k.kind)).map((k) => ({ value: k.kind, label: k.label.replace(' gradient', '') }));
  return fillKindLabels.map((k) => ({
    value: k.kind,
    label: owner === 'fill' && isGradient(k.kind) ? `${k.label} (Gradient tool)` : k.label,
  }));
}

// Chooses a kind for a tool; the Fill tool's gradient kinds go to the Gradient tool with its region,
// and a pattern in its own colours without a tile takes the newest of My patterns, lined up.
export function chooseKind(owner: FillOwner, kind: FillKind): void {
  if (owner === 'fill' && isGradient(kind)) {
    toolStore.setFill('gradient', { kind });
    toolStore.setOptions({ gradRegion: toolStore.getState().fillRegion });
    toolStore.setTool('gradient');
    return;
  }
  const newest = kind === 'tile' && isEmptyTile(toolStore.fillOf(owner).tile) ? readMyPatterns()[0] : undefined;
  toolStore.setFill(owner, newest ? { kind, tile: lineUp(newest.tile, fillGrid.current().description) } : { kind });
}

// A dither mix's level a step of its map lower or higher ("none" steps as bayer4).
export function steppedLevel(style: Pick<FillStyle, 'dither' | 'level'>, dir: 1 | -1): number {
  const map = style.dither === 'none' ? 'bayer4' : style.dither;
  return snapLevel(map, style.level + dir / levels(map));
}

// Shift+[ and Shift+] (no Ctrl, Meta or Alt) on a dither mix; true when the key was used.
export function ditherLevelKey(e: Pick<KeyboardEvent, 'key' | 'code' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'altKey'>, owner: FillOwner): boolean {
  if (!e.shiftKey || e.ctrlKey || e.metaKey || e.altKey) return false;
  const dir = e.code === 'BracketLeft' || e.key === '{' ? -1 : e.code === 'BracketRight' || e.key === '}' ? 1 : 0;
  if (dir === 0) return false;
  const style = toolStore.fillOf(owner);
  if (style.kind !== 'dither') return false;
  toolStore.setFill(owner, { level: steppedLevel(style, dir) });
  return true;
}

export function DitherMapChoice({ owner, withNone }: { owner: FillOwner; withNone: boolean }) {
  const dither = useStore(toolStore.store, (s) => s.fills[owner].dither);
  const options = [
    ...(withNone ? [{ value: 'none', label: 'None' }] : []),
    ...thresholdMapList.map((m) => ({ value: m.id, label: m.label, tooltip: m.title })),
  ];
  const value = !withNone && dither === 'none' ? 'bayer4' : dither;
  return (
    <Select<string>
      label="Dither map"
      value={value}
      options={options}
      onChange={(v) => toolStore.setFill(owner, { dither: isMapChoice(v) ? v : 'bayer4' })}
    />
  );
}

function isMapChoice(v: string): v is MapChoice {
  return v === 'none' || thresholdMapList.some((m) => m.id === v);
}

// The editor's popover button beside the choice, put here by the editors' module (which sits
// above the tools whose bars show this control).
export const fillEditorSlot: { Button: ((props: { owner: FillOwner }) => ReactNode) | null } = { Button: null };

export function FillStyleControl({ owner, tooltip }: { owner: FillOwner; tooltip?: string }) {
  const kind = useStore(toolStore.store, (s) => s.fills[owner].kind);
  const level = useStore(toolStore.store, (s) => s.fills[owner].level);
  const primary = useStore(documentStore.store, (s) => s.primary);
  const { rgb } = usePaletteColors();
  const choices = kindChoices(owner);
  const value = choices.some((c) => c.value === kind) ? kind : choices[0].value;
  const EditorButton = fillEditorSlot.Button;
  return (
    <span className="opt-group" title={tooltip ?? 'The fill style (each tool has its own)'} data-priority="high">
      <span className="opt-label">Fill style</span>
      <Select<FillKind>
        label="Fill style"
        tooltip="What it paints: the fill style (each tool has its own)"
        value={value}
        options={choices}
        onChange={(v) => chooseKind(owner, v)}
      />
      {value === 'solid' && (
        <span className="opt-chip" title="The primary color (right button: the secondary)" style={{ background: hexColor(rgb[primary]) }} />
      )}
      {value === 'dither' && (
        <>
          <span className="opt-value" title="Shift+[ and Shift+]: a level less or more">{`${Math.round(level * 10000) / 100}%`}</span>
          <DitherMapChoice owner={owner} withNone={false} />
        </>
      )}
      {isGradient(value) && !EditorButton && <RampStrip owner={owner} width={96} height={14} />}
      {value !== 'solid' && EditorButton && <EditorButton owner={owner} />}
    </span>
  );
}
