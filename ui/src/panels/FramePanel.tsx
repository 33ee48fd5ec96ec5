// "Frame": how the source sits in the frame: crop or fit, scale, offset, rotation, flips, pixel
// aspect, downscaling filter and fill colour, or the numbers of a free placement.

import { useRef } from 'react';
import { useStore } from 'zustand';
import { openPicture } from '../files/files';
import { aspectFactor, documentStore } from '../store/document';
import type { FormatRow, Settings } from '../protocol/commands';
import { changeSettings, FieldRow, hexColor, NumberField, PanelFrame, Segmented, Select, Slider, usePaletteColors, useSettingsMembers } from './controls';
import { framingChoices, framingLabel, framingTooltip, offsetLocks, placementNumbers, placementUnit, setFraming, setPlacement, type Place } from './frame_rules';

// The settings the panel draws from: a change of any other (a tone drag) doesn't draw it again.
const drawnFrom = ['format', 'frame', 'w', 'h'] as const;
type PanelSettings = Pick<Settings, (typeof drawnFrom)[number]>;

const filters: { value: Settings['frame']['filter']; label: string; tooltip?: string }[] = [
  { value: 'lanczos', label: 'Lanczos (sharp)' },
  {
    value: 'lanczosclean',
    label: 'Lanczos, no halos',
    tooltip: 'As sharp as Lanczos, without the light and dark halos it puts beside hard edges',
  },
  { value: 'bilinear', label: 'Bilinear (soft)' },
  { value: 'box', label: 'Box (average)' },
  { value: 'nearest', label: 'Nearest' },
  { value: 'majority', label: 'Majority (flat and pixel art)' },
];

const aspects = [
  { value: 'square', label: 'Square pixels' },
  { value: 'pal', label: 'PAL TV' },
  { value: 'ntsc', label: 'NTSC TV' },
] as const;

function SourceLine() {
  const source = useStore(documentStore.store, (s) => s.doc?.source);
  const lost = useStore(documentStore.store, (s) => s.doc?.source_lost);
  const imported = useStore(documentStore.store, (s) => s.doc?.imported);
  if (source)
    return (
      <div className="source-line" title={source.path ?? undefined}>
        {`${source.name} · ${source.w} × ${source.h}${source.alpha ? ' · has transparency' : ''}`}
      </div>
    );
  if (lost)
    return (
      <div className="source-line">
        {lost.why
          ? `The source picture ${lost.name} couldn't be read: ${lost.why.replace(/\.$/, '')}.`
          : `The source picture ${lost.name} wasn't found.`}
      </div>
    );
  if (imported)
    return (
      <div className="source-line">
        {`${imported.name}, opened as it is (${imported.read_as}): there is no source to frame. Open a picture to convert it instead.`}
      </div>
    );
  return <div className="source-line">No source: a blank picture to paint on. Open a picture to convert it.</div>;
}

function HeaderButton() {
  const source = useStore(documentStore.store, (s) => s.doc?.source);
  const lost = useStore(documentStore.store, (s) => s.doc?.source_lost);
  const [text, tip] = source
    ? ['Replace source…', 'Use another picture as the source; hand edits stay']
    : lost
      ? ['Find it…', `Find ${lost.name}, or another picture, as the source; hand edits stay`]
      : ['Open…', 'Open a picture to convert'];
  return (
    <button type="button" className="btn small" title={tip} onClick={() => void openPicture(!!source || !!lost)}>
      {text}
    </button>
  );
}

function Framing({ s, f }: { s: PanelSettings; f: FormatRow }) {
  const srcSize = useStore(documentStore.store, (st) => st.pic?.src_size);
  const aspect = useStore(documentStore.store, aspectFactor);
  const fr = s.frame;
  const free = !!fr.place;
  const framingRow = (
    <FieldRow label="Framing">
      <Segmented
        label="Framing"
        value={free ? null : fr.mode}
        options={framingChoices.map((c) => ({ value: c.value, label: c.label, tooltip: framingTooltip(c.value, free) }))}
        onChange={(v) => changeSettings(framingLabel(v, free), (t) => setFraming(t, v, free))}
      />
    </FieldRow>
  );
  if (fr.place) return (
    <>
      {framingRow}
      <FreePlacement s={s} f={f} place={fr.place} />
    </>
  );
  const locks = offsetLocks({
    w: s.w,
    h: s.h,
    px: f.px ?? [1, 1],
    aspect,
    mode: fr.mode,
    zoom: fr.zoom,
    rotate: fr.rotate,
    place: fr.place,
    source: srcSize ?? null,
  });
  const offset = (axis: 0 | 1, lock: string | null, tip: string) => (
    <Slider
      label={axis === 0 ? 'Offset X' : 'Offset Y'}
      min={0}
      max={1}
      step={0.001}
      def={0.5}
      value={fr.pan[axis]}
      disabled={lock !== null}
      tooltip={lock ?? tip}
      onChange={(v, merge) =>
        changeSettings(
          'Offset',
          (t) => {
            const pan: [number, number] = [...t.frame.pan];
            pan[axis] = v;
            t.frame.pan = pan;
          },
          merge,
        )
      }
    />
  );
  return (
    <>
      {framingRow}
      <Slider
        label="Scale"
        min={-2}
        max={4}
        def={0}
        value={Math.log2(fr.zoom > 0 ? fr.zoom : 1)}
        format={(v) => `${(2 ** v).toFixed(2)}×`}
        parse={(v) => Math.log2(v)}
        tooltip="How much of the source the frame takes in: above 1 a part of it, larger. (The Frame tool, C, places the source freely instead: drag its edges, or scale it with the wheel.)"
        onChange={(v, merge) => changeSettings('Scale', (t) => void (t.frame.zoom = 2 ** v), merge)}
      />
      {offset(0, locks.x, 'Where the frame sits across the source')}
      {offset(1, locks.y, 'Where the frame sits down the source')}
    </>
  );
}

function FreePlacement({ s, f, place }: { s: PanelSettings; f: FormatRow; place: Place }) {
  const started = useRef<Place | null>(null);
  const band = f.band ?? 0;
  const { unit, lines } = placementUnit(f.px ?? [1, 1]);
  const numbers = placementNumbers(place, s.w, s.h, band);
  const field = (which: 0 | 1 | 2 | 3, name: string, tip: string) => (
    <label className="place-field" key={name}>
      {name}
      <NumberField
        label={name}
        value={numbers[which]}
        tooltip={tip}
        onChange={(v, merge, settle) =>
          changeSettings(
            'Free placement',
            (t) => {
              const now = (t.frame.place ?? place);
              if (settle) {
                if (started.current) t.frame.place = [...started.current];
                return;
              }
              if (!merge) started.current = [...now];
              t.frame.place = setPlacement(now, which, v, t.w, t.h, band);
            },
            merge,
            settle,
          )
        }
      />
    </label>
  );
  return (
    <>
      <FieldRow
        label="Placement"
        tooltip="The source stretched to a rectangle of the screen (the Frame tool, C: drag its corners and edges). Crop to fill or Fit inside go back to framing it in its own shape."
      >
        <span className="badge">free</span>
        <span className="hint" title={`In ${unit}, from the picture's top left, as the status bar counts`}>
          pixels from its top left
        </span>
      </FieldRow>
      <div className="place-fields">
        {field(0, 'X', `Its left edge: ${unit} from the picture's left${band ? ` (negative: behind the FLI bug, which takes ${band})` : ''}`)}
        {field(1, 'Y', `Its top edge: ${lines} from the picture's top`)}
        {field(2, 'W', `Its width, ${unit}`)}
        {field(3, 'H', `Its height, ${lines}`)}
      </div>
    </>
  );
}

function FillColor({ s }: { s: PanelSettings }) {
  const palette = useStore(documentStore.store, (st) => st.pic?.palette);
  const { names } = usePaletteColors();
  const matte = (s.frame.matte ?? '#000000').toLowerCase();
  return (
    <FieldRow
      label="Fill color"
      tooltip="The color transparent parts of the source become, and the picture around it where the source doesn't reach (Fit inside, a free placement, Scale below 1, a turn's corners). It keeps its color whatever the Adjust sliders do."
    >
      <input
        type="color"
        aria-label="Fill color"
        value={matte}
        onChange={(e) => {
          const v = e.currentTarget.value;
          changeSettings('Fill color', (t) => void (t.frame.matte = v), true);
        }}
      />
      {palette && (
        <div className="swatches fill-swatches" title="Fill with one of the C64's colors: it converts to exactly that color">
          {palette.map((c, i) => {
            const hex = hexColor(c);
            return (
              <button
                key={i}
                type="button"
                className={hex === matte ? 'swatch chosen' : 'swatch'}
                style={{ background: hex }}
                title={`Fill color: ${i} ${names[i] ?? ''}`}
                onClick={() => changeSettings(`Fill color: ${names[i] ?? i}`, (t) => void (t.frame.matte = hex))}
              />
            );
          })}
        </div>
      )}
    </FieldRow>
  );
}

export function FramePanel() {
  const settings = useSettingsMembers(drawnFrom);
  const source = useStore(documentStore.store, (st) => st.doc?.source);
  const format = useStore(documentStore.store, (st) =>
    settings ? st.init?.formats.find((x) => x.id === settings.format) : undefined,
  );
  if (!settings || !format) return null;
  const s = settings;
  const fr = s.frame;
  const f = format;
  const needsFill =
    !!source?.alpha || fr.mode === 'fit' || !!fr.place || fr.zoom < 1 || ((fr.rotate % 90) + 90) % 90 !== 0;
  return (
    <PanelFrame title="Frame" extras={<HeaderButton />}>
      <SourceLine />
      {source && (
        <>
          <Framing s={s} f={f} />
          <Slider
            label="Rotate"
            min={-180}
            max={180}
            step={0.5}
            def={0}
            value={fr.rotate}
            format={(v) => `${v}°`}
            onChange={(v, merge) => changeSettings('Rotate', (t) => void (t.frame.rotate = v), merge)}
          />
          <FieldRow label="Flip">
            <div className="seg">
              <button
                type="button"
                className={fr.flip_h ? 'chosen' : undefined}
                aria-pressed={fr.flip_h}
                onClick={() => changeSettings('Flip horizontally', (t) => void (t.frame.flip_h = !t.frame.flip_h))}
              >
                ⇆ Horizontal
              </button>
              <button
                type="button"
                className={fr.flip_v ? 'chosen' : undefined}
                aria-pressed={fr.flip_v}
                onClick={() => changeSettings('Flip vertically', (t) => void (t.frame.flip_v = !t.frame.flip_v))}
              >
                ⇅ Vertical
              </button>
            </div>
          </FieldRow>
          <FieldRow
            label="Pixel aspect"
            tooltip="The shape of a pixel on the screen the picture is for: framing keeps the source's proportions for it"
          >
            <Select
              label="Pixel aspect"
              value={fr.aspect}
              options={[...aspects]}
              onChange={(v) =>
                changeSettings(`Pixel aspect: ${aspects.find((a) => a.value === v)!.label}`, (t) => void (t.frame.aspect = v))
              }
            />
          </FieldRow>
          <FieldRow
            label="Downscale"
            tooltip="How the source is scaled down to the format's pixels. Majority suits flat art and pixel art: each pixel takes the color most of its area has, with no blends."
          >
            <Select
              label="Downscale"
              value={fr.filter}
              options={filters}
              onChange={(v) =>
                changeSettings(`Downscale: ${filters.find((x) => x.value === v)!.label}`, (t) => void (t.frame.filter = v))
              }
            />
          </FieldRow>
          {needsFill && <FillColor s={s} />}
        </>
      )}
    </PanelFrame>
  );
}
