// "Adjust": the tone of the source before conversion.

import { useStore } from 'zustand';
import { documentStore } from '../store/document';
import type { ToneSettings } from '../protocol/commands';
import { changeSettings, PanelFrame, Slider } from './controls';

export const TONE_DEFAULTS: ToneSettings = { brightness: 0, contrast: 1, gamma: 1, saturation: 1, hue: 0, sharpen: 0, black: 0 };

const sliders: { label: string; key: keyof ToneSettings; min: number; max: number; tooltip: string; format?: (v: number) => string }[] = [
  { label: 'Brightness', key: 'brightness', min: -1, max: 1, tooltip: 'Lighter or darker' },
  { label: 'Contrast', key: 'contrast', min: 0.2, max: 3, tooltip: 'Spread the tones apart or together, around mid-gray' },
  { label: 'Gamma', key: 'gamma', min: 0.3, max: 3, tooltip: 'Lift or sink the midtones, keeping black and white' },
  { label: 'Saturation', key: 'saturation', min: 0, max: 3, tooltip: 'More or less color' },
  {
    label: 'Hue',
    key: 'hue',
    min: -180,
    max: 180,
    tooltip: 'Turn every color around the color wheel',
    format: (v) => `${Math.round(v)}°`,
  },
  {
    label: 'Black point',
    key: 'black',
    min: 0,
    max: 0.6,
    tooltip: 'Everything darker than this becomes black: cleans up dark noise',
  },
  { label: 'Sharpen', key: 'sharpen', min: 0, max: 3, tooltip: 'Crisper edges and detail before the colors are chosen' },
];

export function AdjustPanel() {
  const settings = useStore(documentStore.store, (s) => s.doc?.settings);
  const source = useStore(documentStore.store, (s) => s.doc?.source);
  if (!settings || !source) return null;
  const tone = settings.tone;
  const reset = (
    <button
      type="button"
      className="btn small"
      onClick={() => changeSettings('Reset adjustments', (t) => void (t.tone = { ...t.tone, ...TONE_DEFAULTS }))}
    >
      Reset
    </button>
  );
  return (
    <PanelFrame title="Adjust" extras={reset}>
      {sliders.map((d) => (
        <Slider
          key={d.key}
          label={d.label}
          min={d.min}
          max={d.max}
          def={TONE_DEFAULTS[d.key]}
          value={tone[d.key]}
          format={d.format}
          tooltip={d.tooltip}
          onChange={(v, merge) => changeSettings(d.label, (t) => void (t.tone[d.key] = v), merge)}
        />
      ))}
    </PanelFrame>
  );
}
