// The CRT view's panels: "Screen" (the set, the chip, the border, the crawl), "Signal" (cable,
// decoder, colour and the levels) and "Tube" (mask, beam, glow, gamma, overscan). They change the
// CRT settings at once, with no history step.

import { useStore } from 'zustand';
import { crtSets, crtSettingsStore, currentSet, type CrtSetId, type CrtSettings } from '../views/crt_settings';
import { CheckBox, ColorSelect, FieldRow, PanelFrame, Segmented, Select, Slider } from './controls';

function useCrt(): CrtSettings {
  return useStore(crtSettingsStore.store);
}

const change = (partial: Partial<CrtSettings>) => crtSettingsStore.set(partial);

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
      <FieldRow label="C64" tooltip="The VIC-II chip decides the TV standard, the clock and the dot crawl">
        <Select
          label="C64"
          value={s.vic}
          options={[
            { value: '6569', label: 'PAL (6569)' },
            { value: '6567r8', label: 'NTSC (6567R8)' },
            { value: '6567r56a', label: 'NTSC, early (6567R56A)' },
          ]}
          onChange={(vic) => change({ vic })}
        />
      </FieldRow>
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
      <FieldRow label="Cable">
        <Select
          label="Cable"
          value={s.connection}
          options={[
            { value: 'composite', label: 'Composite' },
            { value: 'yc', label: 'S-Video (Y/C)' },
            { value: 'rgb', label: 'RGB (no encoding)' },
          ]}
          onChange={(connection) => change({ connection })}
        />
      </FieldRow>
      {s.vic === '6567r8' && s.connection === 'composite' && (
        <FieldRow label="Decoder">
          <Select
            label="Decoder"
            value={s.decoder}
            options={[
              { value: 'notch', label: 'Notch filter (most TVs)' },
              { value: 'comb', label: 'Comb filter (better TVs)' },
            ]}
            onChange={(decoder) => change({ decoder })}
          />
        </FieldRow>
      )}
      {ntsc && !rgb && (
        <FieldRow label="Color bandwidth">
          <Select
            label="Color bandwidth"
            value={s.chroma}
            options={[
              { value: 'tv', label: 'Consumer TV (0.6 MHz)' },
              { value: 'iq', label: 'Broadcast I/Q (1.3/0.5 MHz)' },
            ]}
            onChange={(chroma) => change({ chroma })}
          />
        </FieldRow>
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
        <Slider
          label="Phase error"
          value={s.phaseError}
          min={-30}
          max={30}
          step={0.5}
          def={0}
          format={(v) => `${v}°`}
          tooltip="A badly adjusted set: hues shift (NTSC) or bars appear (PAL without the delay line)"
          onChange={(phaseError) => change({ phaseError })}
        />
      )}
      <Slider label="Color" value={s.saturation} min={0} max={2} def={1} onChange={(saturation) => change({ saturation })} />
      <Slider label="Brightness" value={s.brightness} min={-0.3} max={0.3} def={0} onChange={(brightness) => change({ brightness })} />
      <Slider label="Contrast" value={s.contrast} min={0.5} max={1.5} def={1} onChange={(contrast) => change({ contrast })} />
    </PanelFrame>
  );
}

export function TubePanel() {
  const s = useCrt();
  const masked = s.mask !== 'none';
  return (
    <PanelFrame title="Tube" open={false}>
      <FieldRow label="Mask">
        <Select
          label="Mask"
          value={s.mask}
          options={[
            { value: 'slot', label: 'Slot mask (TV)' },
            { value: 'aperture', label: 'Aperture grille' },
            { value: 'shadow', label: 'Shadow mask (dots)' },
            { value: 'none', label: 'None' },
          ]}
          onChange={(mask) => change({ mask })}
        />
      </FieldRow>
      {masked && (
        <Slider label="Mask strength" value={s.maskStrength} min={0} max={1} def={0.3} onChange={(maskStrength) => change({ maskStrength })} />
      )}
      {masked && (
        <Slider
          label="Mask pitch"
          value={s.maskPitch}
          min={0.8}
          max={2.5}
          def={1.15}
          tooltip="Phosphor triads per pixel: a TV about 1.15, a 13-14 inch monitor about 1.6"
          onChange={(maskPitch) => change({ maskPitch })}
        />
      )}
      <Slider
        label="Beam"
        value={s.beam}
        min={0.2}
        max={1.5}
        def={0.55}
        tooltip="The spot size: bigger beams fill the gaps between lines (bright lines grow more)"
        onChange={(beam) => change({ beam })}
      />
      <Slider label="Glow" value={s.glow} min={0} max={0.5} def={0.12} tooltip="Halation: light spreading in the glass" onChange={(glow) => change({ glow })} />
      <Slider
        label="Gamma"
        value={s.gamma}
        min={1.8}
        max={3}
        def={2.2}
        tooltip="2.2 keeps the palette's colors; higher darkens the midtones like an older tube"
        onChange={(gamma) => change({ gamma })}
      />
      <Slider
        label="Overscan"
        value={s.overscan}
        min={0}
        max={0.12}
        def={0}
        format={(v) => `${Math.round(v * 100)}%`}
        parse={(v) => v / 100}
        tooltip="How much of the picture the tube's edges hide"
        onChange={(overscan) => change({ overscan })}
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
