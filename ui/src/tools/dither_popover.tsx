// The popover of how a picture's colours become the allowed ones: nearest, an error-diffusion
// kernel with its amount, or an ordered map. The pasted picture's option and the image stamp's
// share it.

import { Slider } from '../panels/controls';
import { isDiffusion, isOrdered, methodGroups, methodLabel } from '../paint/piece_dither';
import { PopoverButton } from './option_controls';

const amountTooltip = "How much of each pixel's error goes on to its neighbors: less is cleaner, more is smoother";

function hintOf(method: string): string {
  const how = isDiffusion(method)
    ? "Each pixel's error spread to the next ones: the picture's own detail and shading."
    : isOrdered(method)
      ? 'Each pixel the two allowed colors that mix closest, in a pattern lined up with the picture (as the fills are).'
      : 'Each pixel the nearest allowed color.';
  return `${how} The cell limits are then kept as by any paint (the Cells option).`;
}

export function DitherChoice({
  method,
  amount,
  title,
  onChange,
}: {
  method: string;
  amount: number;
  title?: string;
  onChange: (method: string, amount: number) => void;
}) {
  const label = `Dither: ${method === 'nearest' ? 'none' : methodLabel(method)}`;
  return (
    <PopoverButton label={label} title={title ?? 'How its colors become the allowed ones'} width={300} className="dither-popover-button">
      <div className="dither-popover">
        <h3>Its colors</h3>
        <div className="row">
          <span className="label">Dither</span>
          <select aria-label="Dither" value={method} onChange={(e) => onChange(e.target.value, amount)}>
            {methodGroups.map((g) => (
              <optgroup key={g.title} label={g.title}>
                {g.methods.map((m) => (
                  <option key={m.id} value={m.id} title={m.tooltip}>
                    {m.label}
                  </option>
                ))}
              </optgroup>
            ))}
          </select>
        </div>
        {isDiffusion(method) && (
          <Slider
            label="Amount"
            value={amount}
            min={0}
            max={1}
            step={0.05}
            def={1}
            tooltip={amountTooltip}
            format={(v) => `${Math.round(v * 100)}%`}
            parse={(v) => v / 100}
            onChange={(v) => onChange(method, Math.min(1, Math.max(0, Math.round(v * 20) / 20)))}
          />
        )}
        <p className="hint">{hintOf(method)}</p>
      </div>
    </PopoverButton>
  );
}
