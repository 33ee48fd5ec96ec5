// The edges, outline and shadow popover of the stamping tools (the Image stamp and the Text tool;
// the Move bar may use it too): its button names what is on, inside it the caller's own rows, then
// the edges (unless only hard ones are allowed), the outline and the shadow.

import type { ReactNode } from 'react';
import { CheckBox, FieldRow, Segmented } from '../panels/controls';
import { PopoverButton } from './option_controls';

type Edges = 'hard' | 'dither' | 'blend';

export interface EdgeStyle {
  edges: string;
  outline: boolean;
  shadow: boolean;
}

const edgeWords: Record<Edges, string> = { hard: 'hard', dither: 'dithered', blend: 'blended' };

const edgeOptions: { value: Edges; label: string }[] = [
  { value: 'hard', label: 'Hard (whole pixels)' },
  { value: 'dither', label: 'Smooth, dithered' },
  { value: 'blend', label: 'Smooth, blended to the nearest color' },
];

const edgesOf = (v: string): Edges => (v === 'dither' || v === 'blend' ? v : 'hard');

// The button's words: "Edges: …" (unless hard-only), "outline", "shadow", else "Outline, shadow".
export function edgeStyleLabel(style: EdgeStyle, hardOnly: boolean): string {
  const parts: string[] = [];
  if (!hardOnly) parts.push(`Edges: ${edgeWords[edgesOf(style.edges)]}`);
  if (style.outline) parts.push('outline');
  if (style.shadow) parts.push('shadow');
  return parts.length > 0 ? parts.join(', ') : 'Outline, shadow';
}

export function EdgesPopover({
  style,
  hardOnly = false,
  onChange,
  children,
}: {
  style: EdgeStyle;
  hardOnly?: boolean;
  onChange: (change: Partial<EdgeStyle>) => void;
  children?: ReactNode;
}) {
  return (
    <PopoverButton label={edgeStyleLabel(style, hardOnly)} title="Edges, outline and shadow" width={300}>
      <h3>Style</h3>
      {children}
      {!hardOnly && (
        <FieldRow label="Edges" tooltip="How the edges land on whole pixels">
          <Segmented<Edges> label="Edges" options={edgeOptions} value={edgesOf(style.edges)} onChange={(v) => onChange({ edges: v })} />
        </FieldRow>
      )}
      <CheckBox label="Outline" tooltip="An outline all round, in the secondary color" checked={style.outline} onChange={(v) => onChange({ outline: v })} />
      <CheckBox label="Shadow" tooltip="A shadow down and right, in the secondary color" checked={style.shadow} onChange={(v) => onChange({ shadow: v })} />
    </PopoverButton>
  );
}
