// The choice of how a picture's colours become the allowed ones: nearest, an error-diffusion
// kernel with its amount, or an ordered map. The pasted picture's option and the image stamp's
// share it.

import { isDiffusion, methodGroups } from '../paint/piece_dither';

export function DitherChoice({
  method,
  amount,
  title,
  onChange,
}: {
  method: string;
  amount: number;
  title: string;
  onChange: (method: string, amount: number) => void;
}) {
  return (
    <span className="opt-group" title={title}>
      <span className="opt-label">Dither</span>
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
      {isDiffusion(method) && (
        <input
          type="range"
          aria-label="Amount"
          min={0}
          max={1}
          step={0.05}
          value={amount}
          onChange={(e) => onChange(method, Math.min(1, Math.max(0, Number(e.target.value))))}
        />
      )}
    </span>
  );
}
