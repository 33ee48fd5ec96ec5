// The CRT view's panels: "Screen" (the set, the chip, the border, the crawl), "Signal" (cable,
// decoder, colour and the levels) and "Tube" (mask, beam, glow, gamma, overscan). They change the
// CRT settings at once, with no history step.

import { useStore } from 'zustand';
import { crtDefaults, crtRanges, crtSets, crtSettingsStore, currentSet, type CrtSetId, type CrtSettings } from '../views/crt_settings';
import { CheckBox, ColorSelect, FieldRow, PanelFrame, Segmented, Select, Slider } from './controls';

function useCrt(): CrtSettings {
  return useStore(crtSettingsStore.store);
}

const change = (partial: Partial<CrtSettings>) => crtSettingsStore.set(partial);

type NumberKey = { [K in keyof CrtSettings]: CrtSettings[K] extends number ? K : never }[keyof CrtSettings];

// A slider over one of the settings' numbers, with the range and default the settings keep.
function CrtSlider({
  name,
  label,
  tooltip,
  step,
  format,
  parse,
}: {
  name: NumberKey;
  label: string;
  tooltip?: string;
  step?: number;
  format?: (v: number) => string;
  parse?: (v: number) => number;
}) {
  const value = useStore(crtSettingsStore.store, (s) => s[name]);
  const { min, max } = crtRanges[name];
  return (
    <Slider
      label={label}
      value={value}
      min={min}
      max={max}
      step={step}
      def={crtDefaults[name]}
      format={format}
      parse={parse}
      tooltip={tooltip}
      onChange={(v) => change({ [name]: v })}
    />
  );
}

type ChoiceKey = 'vic' | 'connection' | 'decoder' | 'chroma' | 'mask';

// A row choosing one of the settings' words.
function CrtChoice<K extends ChoiceKey>({
  name,
  label,
  tooltip,
  options,
}: {
  name: K;
  label: string;
  tooltip?: string;
  options: { value: CrtSettings[K]; label: string }[];
}) {
  const value = useStore(crtSettingsStore.store, (s) => s[name]);
  return (
    <FieldRow label={label} tooltip={tooltip}>
      <Select label={label} value={value} options={options} onChange={(v) => change({ [name]: v })} />
    </FieldRow>
  );
}

export function ScreenPanel() {
  const s = useCrt();
  const set = currentSet(s);
  const setOptions: { value: CrtSetId | 'custom'; label: string }[] = crtSets.map((c) => ({ value: c.id, label: c.name }));
  if (!set) setOptions.push({ value: 'custom', label: 'Custom' });
  return (
    <PanelFrame
      title="Screen"
      extras={
        <button type="button" className="btn small" title="All CRT settings back to their defaults" onClick={() => crtSettingsStore.reset()}>
          Reset
        </button>
      }
    >
      <FieldRow label="Set" tooltip="A signal path and the tube that usually came with it">
        <Select
          label="Set"
          value={set ? set.id : 'custom'}
          options={setOptions}
          onChange={(v) => {
            if (v !== 'custom') crtSettingsStore.applySet(v);
          }}
        />
      </FieldRow>
      <CrtChoice
        name="vic"
        label="C64"
        tooltip="The VIC-II chip decides the TV standard, the clock and the dot crawl"
        options={[
          { value: '6569', label: 'PAL (6569)' },
          { value: '6567r8', label: 'NTSC (6567R8)' },
          { value: '6567r56a', label: 'NTSC, early (6567R56A)' },
        ]}
      />
      <FieldRow label="Border">
        <ColorSelect label="Border" value={s.border} onChange={(v) => change({ border: v ?? 0 })} />
      </FieldRow>
      {s.vic === '6567r8' && s.connection === 'composite' && (
        <FieldRow label="Dot crawl" tooltip="On NTSC composite the color fringes move every frame">
          <Segmented
            label="Dot crawl"
            value={s.crawl}
            options={[
              { value: 'animated', label: 'Moving' },
              { value: 'averaged', label: 'Blended' },
              { value: 'still', label: 'Still' },
            ]}
            onChange={(crawl) => change({ crawl })}
          />
        </FieldRow>
      )}
    </PanelFrame>
  );
}

export function SignalPanel() {
  const s = useCrt();
  const rgb = s.connection === 'rgb';
  const ntsc = s.vic !== '6569';
  return (
    <PanelFrame title="Signal" open={false}>
      <CrtChoice
        name="connection"
        label="Cable"
        options={[
          { value: 'composite', label: 'Composite' },
          { value: 'yc', label: 'S-Video (Y/C)' },
          { value: 'rgb', label: 'RGB (no encoding)' },
        ]}
      />
      {s.vic === '6567r8' && s.connection === 'composite' && (
        <CrtChoice
          name="decoder"
          label="Decoder"
          options={[
            { value: 'notch', label: 'Notch filter (most TVs)' },
            { value: 'comb', label: 'Comb filter (better TVs)' },
          ]}
        />
      )}
      {ntsc && !rgb && (
        <CrtChoice
          name="chroma"
          label="Color bandwidth"
          options={[
            { value: 'tv', label: 'Consumer TV (0.6 MHz)' },
            { value: 'iq', label: 'Broadcast I/Q (1.3/0.5 MHz)' },
          ]}
        />
      )}
      {!ntsc && !rgb && (
        <CheckBox
          label="PAL delay line"
          checked={s.delayLine}
          tooltip="PAL sets average each line's color with the line before: hides phase errors"
          onChange={(delayLine) => change({ delayLine })}
        />
      )}
      {!rgb && (
        <CrtSlider
          name="phaseError"
          label="Phase error"
          step={0.5}
          format={(v) => `${v}°`}
          tooltip="A badly adjusted set: hues shift (NTSC) or bars appear (PAL without the delay line)"
        />
      )}
      <CrtSlider name="saturation" label="Color" />
      <CrtSlider name="brightness" label="Brightness" />
      <CrtSlider name="contrast" label="Contrast" />
    </PanelFrame>
  );
}

export function TubePanel() {
  const s = useCrt();
  const masked = s.mask !== 'none';
  return (
    <PanelFrame title="Tube" open={false}>
      <CrtChoice
        name="mask"
        label="Mask"
        options={[
          { value: 'slot', label: 'Slot mask (TV)' },
          { value: 'aperture', label: 'Aperture grille' },
          { value: 'shadow', label: 'Shadow mask (dots)' },
          { value: 'none', label: 'None' },
        ]}
      />
      {masked && <CrtSlider name="maskStrength" label="Mask strength" />}
      {masked && (
        <CrtSlider name="maskPitch" label="Mask pitch" tooltip="Phosphor triads per pixel: a TV about 1.15, a 13-14 inch monitor about 1.6" />
      )}
      <CrtSlider name="beam" label="Beam" tooltip="The spot size: bigger beams fill the gaps between lines (bright lines grow more)" />
      <CrtSlider name="glow" label="Glow" tooltip="Halation: light spreading in the glass" />
      <CrtSlider name="gamma" label="Gamma" tooltip="2.2 keeps the palette's colors; higher darkens the midtones like an older tube" />
      <CrtSlider
        name="overscan"
        label="Overscan"
        format={(v) => `${Math.round(v * 100)}%`}
        parse={(v) => v / 100}
        tooltip="How much of the picture the tube's edges hide"
      />
    </PanelFrame>
  );
}

export function CrtPanels() {
  return (
    <>
      <ScreenPanel />
      <SignalPanel />
      <TubePanel />
    </>
  );
}
