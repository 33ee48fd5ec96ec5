// "Colors & dither": the palette (also one loaded from a VICE palette file), the conversion
// quality, the colours the converter may use, and the dither with its options.

import { useState } from 'react';
import { useStore } from 'zustand';
import { pickFile } from '../files/files';
import { autoRefineOn, documentStore, setAutoRefine } from '../store/document';
import type { DitherKey, FormatRow, Settings } from '../protocol/commands';
import { changeSettings, CheckBox, FieldRow, hexColor, PanelFrame, releaseFocusAfterPointer, Segmented, Slider, usePaletteColors, useSettingsMembers } from './controls';
import { paletteName, readVpl, rememberPaletteName, vplTooBig } from './vpl';

// The settings the panel draws from: a change of any other (a tone drag) doesn't draw it again.
const drawnFrom = ['format', 'allowed', 'custom_palette', 'dither', 'edges', 'frame', 'palette', 'quality'] as const;
type PanelSettings = Pick<Settings, (typeof drawnFrom)[number]>;

export const DITHER_CHOICES: { id: DitherKey; name: string; explanation: string }[] = [
  { id: 'none', name: 'None', explanation: 'Each pixel its nearest color: flat areas, banding' },
  {
    id: 'pair2',
    name: 'Two-color mix, fine',
    explanation:
      'Each area mixes its two best colors in a fine, even pattern (2×2 on square pixels; on multicolor\'s wide pixels one made for them, without columns): the default, clean and C64-style',
  },
  {
    id: 'pair4',
    name: 'Two-color mix, more tones',
    explanation: 'Two colors mixed in a pattern with more in-between steps (4×4 on square pixels, 8×8 on multicolor\'s wide pixels)',
  },
  {
    id: 'bayer2',
    name: 'Ordered 2×2',
    explanation:
      'Each area the mix of its cell\'s colors whose light matches it, laid out in a 2×2 Bayer pattern (Knoll pattern dithering; on multicolor\'s wide pixels a pattern made for them, without columns)',
  },
  {
    id: 'bayer4',
    name: 'Ordered 4×4',
    explanation:
      'Each area the mix of its cell\'s colors whose light matches it, laid out in a 4×4 Bayer pattern (Knoll pattern dithering; on multicolor\'s wide pixels a pattern made for them, without columns)',
  },
  {
    id: 'bayer8',
    name: 'Ordered 8×8',
    explanation:
      'Each area the mix of its cell\'s colors whose light matches it, laid out in an 8×8 Bayer pattern (on multicolor\'s wide pixels a pattern made for them): the finest steps',
  },
  {
    id: 'blue',
    name: 'Blue noise',
    explanation: 'Mixes as the ordered dithers do, laid out in a random-looking but even pattern: no visible grid',
  },
  { id: 'floyd', name: 'Floyd–Steinberg', explanation: 'Error diffusion: the most detail, a grainy look' },
  { id: 'atkinson', name: 'Atkinson', explanation: 'Error diffusion that keeps more contrast (passes on 3/4 of the error)' },
  { id: 'sierra3', name: 'Sierra', explanation: 'Error diffusion over three lines: smooth' },
  { id: 'sierra2', name: 'Sierra two-row', explanation: 'Error diffusion over two lines' },
  { id: 'sierra', name: 'Sierra Lite', explanation: 'Error diffusion to three neighbors: light and fast' },
  { id: 'jjn', name: 'Jarvis–Judice–Ninke', explanation: 'Error diffusion over a wide area: smooth' },
  {
    id: 'stucki',
    name: 'Stucki',
    explanation: 'Error diffusion over three lines, a little sharper than Jarvis–Judice–Ninke',
  },
  { id: 'burkes', name: 'Burkes', explanation: 'Error diffusion over two lines' },
];

const diffusion = new Set(['floyd', 'atkinson', 'sierra', 'sierra2', 'sierra3', 'jjn', 'stucki', 'burkes']);
const ordered = new Set(['bayer2', 'bayer4', 'bayer8', 'blue']);
const pair = new Set(['pair2', 'pair4']);
const loadChoice = '\u0000load';

// Reads a chosen .vpl file and sets it as the custom palette; errors are said and change nothing.
export async function loadVplFile(file: File): Promise<void> {
  const result = vplTooBig(file.size) ?? readVpl(file.name, await file.text());
  if (!result.ok) {
    documentStore.say(result.error, 'error');
    return;
  }
  rememberPaletteName(result.rgb, file.name);
  const name = paletteName(result.rgb);
  changeSettings(name ? `Palette: ${name}` : 'Palette: loaded from a file', (t) => {
    t.palette = 'custom';
    t.custom_palette = { rgb: result.rgb };
  });
  documentStore.say(name ? `Loaded ${name}.` : 'Loaded the palette.');
}

function PaletteRow({ s }: { s: PanelSettings }) {
  const palettes = useStore(documentStore.store, (st) => st.init?.palettes) ?? [];
  const custom = s.custom_palette?.rgb ?? null;
  const customName = custom ? (paletteName(custom) ?? 'Loaded palette') : null;
  return (
    <FieldRow label="Palette" tooltip="How the 16 colors look: measurements differ between C64 models and emulators">
      <select
        aria-label="Palette"
        value={s.palette}
        onChange={(e) => {
          const v = e.currentTarget.value;
          releaseFocusAfterPointer(e.currentTarget);
          if (v === loadChoice) {
            void pickFile('.vpl,text/plain').then((file) => (file ? loadVplFile(file) : undefined));
            return;
          }
          const name = v === 'custom' ? customName : palettes.find((p) => p.id === v)?.name;
          changeSettings(`Palette: ${name ?? v}`, (t) => void (t.palette = v));
        }}
      >
        {palettes.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
        {customName !== null && <option value="custom">{customName}</option>}
        <option value={loadChoice}>Load a VICE palette (.vpl)…</option>
      </select>
    </FieldRow>
  );
}

function QualityRow({ s }: { s: PanelSettings }) {
  const [auto, setAuto] = useState(autoRefineOn);
  const refined = useStore(documentStore.store, (st) => st.pic?.refined === true);
  const held = useStore(documentStore.store, (st) => st.doc?.refine_held === true);
  const shown = s.quality === 'best' ? 'best' : auto ? 'auto' : 'fast';
  const choose = (v: 'auto' | 'fast' | 'best') => {
    if (v !== 'best') {
      setAutoRefine(v === 'auto');
      setAuto(v === 'auto');
    }
    const wanted = v === 'best' ? 'best' : 'fast';
    if (wanted !== (s.quality ?? 'fast')) changeSettings(`Quality: ${v}`, (t) => void (t.quality = wanted));
    else void documentStore.render();
  };
  return (
    <>
      <FieldRow
        label="Quality"
        tooltip="How hard the converter works on the colors of each cell. Best tries every background and refines each cell against the source: clearly better, and slower (a quarter to half a second for Koala and hires, up to about two seconds for the FLI formats)."
      >
        <Segmented
          label="Quality"
          value={shown}
          options={[
            { value: 'auto', label: 'Auto', tooltip: 'Fast while you adjust, refined to Best when you pause' },
            { value: 'fast', label: 'Fast', tooltip: 'Always the fast conversion' },
            { value: 'best', label: 'Best', tooltip: 'Best on every change (slower to follow a slider)' },
          ]}
          onChange={choose}
        />
      </FieldRow>
      {shown === 'auto' && (
        <div className="hint">
          {refined
            ? 'Showing the refined picture (Best).'
            : held
              ? 'Not refined: you painted over this conversion, and Best would recolor the cells under your edits. A settings change refines again.'
              : 'Refines to Best when you pause.'}
        </div>
      )}
    </>
  );
}

function AllowedRow({ s }: { s: PanelSettings }) {
  const { rgb, names } = usePaletteColors();
  const allowed = s.allowed;
  const toggle = (i: number) => {
    const name = names[i] ?? String(i);
    const on = allowed[i] === true;
    changeSettings(on ? `Leave out ${name}` : `Use ${name}`, (t) => {
      const next = [...t.allowed];
      next[i] = !on;
      // The last allowed colour stays on.
      if (next.some(Boolean)) t.allowed = next;
    });
  };
  return (
    <div className="allowed" title="The colors the converter may use (painting can use any). Click a color to leave it out.">
      <div className="row">
        <span className="label">Allowed colors</span>
        <button type="button" className="btn small" onClick={() => changeSettings('Allow all colors', (t) => void (t.allowed = t.allowed.map(() => true)))}>
          All
        </button>
        <button
          type="button"
          className="btn small"
          title="Only black (then click colors to add them)"
          onClick={() => changeSettings('Allow only black', (t) => void (t.allowed = t.allowed.map((_, i) => i === 0)))}
        >
          None
        </button>
      </div>
      <div className="swatches allowed-colors">
        {rgb.map((c, i) => (
          <button
            key={i}
            type="button"
            className={allowed[i] ? 'swatch' : 'swatch off'}
            data-color={i}
            style={{ background: hexColor(c) }}
            title={`${names[i] ?? i}: ${allowed[i] ? 'used' : 'left out'}`}
            onClick={() => toggle(i)}
          >
            <span className="swatch-index">{i}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

function DitherRows({ s, f }: { s: PanelSettings; f: FormatRow }) {
  const majority = s.frame.filter === 'majority';
  const method = s.dither.method;
  const choice = DITHER_CHOICES.find((d) => d.id === method);
  const px = f.px ?? [1, 1];
  // Multicolor + sprites keeps hires pixels for its sprites, but its bitmap's pixels are wide.
  const wideBitmap = px[0] > px[1] || (f.family === 'bitmap_sprites' && f.multicolor);
  const wide = wideBitmap && (pair.has(method) || (ordered.has(method) && method !== 'blue'));
  const cellLimits = f.cells?.kind !== undefined && f.cells.kind !== 'none';
  const similar = pair.has(method) || ordered.has(method) || (diffusion.has(method) && cellLimits);
  const similarTip = pair.has(method)
    ? 'Mix only similar colors: low allows any pair (black and white for gray: noisy), high keeps mixes between neighboring colors (smoother)'
    : ordered.has(method)
      ? "Keep far colors out of each area's mix: low lets a lone dark dot into a flat light area when its light helps, high keeps mixes to the colors nearest the area's"
      : "How each cell's colors are chosen before the error diffusion: low lets a cell take colors far apart (more contrast, more grain), high keeps a cell's colors near each other (smoother)";
  return (
    <>
      {majority ? (
        <FieldRow
          label="Dither"
          tooltip="Downscale: Majority keeps flat colors: no dither (choose another Downscale, in the Frame panel, to dither)"
        >
          <select aria-label="Dither" disabled value="none">
            <option value="none">None (Majority keeps flat colors)</option>
          </select>
        </FieldRow>
      ) : (
        <FieldRow label="Dither">
          <select
            aria-label="Dither"
            value={method}
            onChange={(e) => {
              const v = e.currentTarget.value;
              releaseFocusAfterPointer(e.currentTarget);
              const choice = DITHER_CHOICES.find((d) => d.id === v);
              if (choice) changeSettings(`Dither: ${choice.name}`, (t) => void (t.dither.method = choice.id));
            }}
          >
            {DITHER_CHOICES.map((d) => (
              <option key={d.id} value={d.id} title={d.explanation}>
                {d.name}
              </option>
            ))}
          </select>
        </FieldRow>
      )}
      <div className="hint">
        {majority
          ? 'Downscale: Majority gives each pixel the color most of its area has, so there is nothing to dither. Another Downscale (Frame panel) dithers again.'
          : choice?.explanation}
      </div>
      {!majority && (
        <>
          {wide && (
            <FieldRow
              label="Wide pixels"
              tooltip="On multicolor's wide pixels every regular pattern makes some lines at the in-between levels: choose the ones that suit the picture"
            >
              <Segmented
                label="Wide pixels"
                value={s.dither.wide ?? 'diagonal'}
                options={[
                  {
                    value: 'diagonal',
                    label: 'Diagonal',
                    tooltip:
                      'A checkerboard at half, diagonal lines at the quarters, no rows or columns: the finest texture, for photos and smooth gradients',
                  },
                  {
                    value: 'classic',
                    label: 'Classic',
                    tooltip: 'The Bayer pattern as on square pixels: columns at the quarters, the look most multicolor art has',
                  },
                  {
                    value: 'rows',
                    label: 'Rows',
                    tooltip:
                      'Whole lines first: horizontal lines at the in-between levels. A PAL screen (and the CRT view in PAL) blends the color of neighboring lines, not their brightness: lines of two colors of similar brightness read as one tone, lines of different brightness stay visible',
                  },
                ]}
                onChange={(v) => changeSettings(`Wide pixels: ${v}`, (t) => void (t.dither.wide = v))}
              />
            </FieldRow>
          )}
          {(diffusion.has(method) || ordered.has(method)) && (
            <Slider
              label="Strength"
              min={0}
              max={2}
              def={1}
              value={s.dither.strength}
              tooltip={
                diffusion.has(method)
                  ? "How much of each pixel's error passes to its neighbors"
                  : "How far each pixel's mix of colors reaches: 0 is no dither"
              }
              onChange={(v, merge) => changeSettings('Dither strength', (t) => void (t.dither.strength = v), merge)}
            />
          )}
          {similar && (
            <Slider
              label="Similar only"
              min={0}
              max={1}
              def={0.15}
              value={s.dither.spread}
              tooltip={similarTip}
              onChange={(v, merge) => changeSettings('Similar only', (t) => void (t.dither.spread = v), merge)}
            />
          )}
          {diffusion.has(method) && (
            <CheckBox
              label="Serpentine (alternate direction each row)"
              checked={s.dither.serpentine}
              onChange={(v) => changeSettings('Serpentine', (t) => void (t.dither.serpentine = v))}
            />
          )}
          {method !== 'none' && (
            <>
              <Slider
                label="Protect outlines"
                min={0}
                max={1}
                def={0}
                value={s.edges.protect}
                tooltip="Pixels on hard edges get no dither, so outlines stay clean"
                onChange={(v, merge) => changeSettings('Protect outlines', (t) => void (t.edges.protect = v), merge)}
              />
              {s.edges.protect > 0 && (
                <Slider
                  label="Outline width"
                  min={0}
                  max={3}
                  step={1}
                  def={0}
                  value={s.edges.grow}
                  format={(v) => `${v} px`}
                  onChange={(v, merge) => changeSettings('Outline width', (t) => void (t.edges.grow = v), merge)}
                />
              )}
            </>
          )}
        </>
      )}
    </>
  );
}

export function ColorsPanel() {
  const settings = useSettingsMembers(drawnFrom);
  const hasSource = useStore(documentStore.store, (st) => !!st.doc?.source);
  const formats = useStore(documentStore.store, (st) => st.init?.formats);
  const s = settings;
  const f = formats?.find((x) => x.id === s?.format);
  if (!s || !f) return null;
  return (
    <PanelFrame title="Colors & dither">
      <PaletteRow s={s} />
      {hasSource && f.refines && <QualityRow s={s} />}
      {f.family === 'logo' ? (
        <div className="hint">
          A charset logo has two colors: the letter shape and the ink around it. The shape comes from the source by brightness or
          transparency (Format panel).
        </div>
      ) : f.family === 'sprite_sheet' ? (
        <div className="hint">
          A sprite sheet paints in four roles, set in the Format panel; each source color goes to the nearest role.
        </div>
      ) : (
        hasSource && (
          <>
            <AllowedRow s={s} />
            <DitherRows s={s} f={f} />
          </>
        )
      )}
    </PanelFrame>
  );
}
