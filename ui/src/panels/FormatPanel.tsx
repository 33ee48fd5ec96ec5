// "Format": the C64 display mode and the mode's own options (size, turbo clock, background and
// shared colours, sprites, charset limits, the sprite sheet's roles).

import { useStore } from 'zustand';
import { FORMAT_GROUPS } from './format_groups';
import type { ClockKey, FormatRow, ModeOptionKey, OptionalColor, Settings } from '../protocol/commands';
import { documentStore } from '../store/document';
import {
  changeSettings,
  CheckBox,
  ColorSelect,
  FieldRow,
  NumberField,
  PanelFrame,
  Segmented,
  Select,
  Slider,
  releaseFocusAfterPointer,
  usePaletteColors,
  useSettingsMembers,
} from './controls';
import { bandLine, hiresLines, shownClock, stepClamp } from './frame_rules';

// The settings the panel draws from: a change of any other (a tone drag) doesn't draw it again.
const drawnFrom = ['format', 'w', 'h', 'cells', 'chars', 'clock', 'clock_choice', 'ecm', 'fli', 'ks', 'mixed', 'scpu', 'sprites'] as const;
type PanelSettings = Pick<Settings, (typeof drawnFrom)[number]>;

const clockKeys: ClockKey[] = ['64', '48'];
const chunkyKeys: Settings['mixed']['chunky'][] = ['2x1', '2x2', '4x4'];
const clockTips: Record<ClockKey, string> = {
  '64': 'The 64 MHz viewer: a C64 Ultimate or Ultimate 64 Elite-II. A mixed picture\'s band has every hires pixel.',
  '48': 'The 48 MHz viewer: made for the C64 Ultimate (tested) and Ultimate 64 Elite-II (untested, as is any other machine); it tells you on the screen when it can\'t run. A mixed picture\'s band has Hires 240\'s pixels, 1, 1, 2 hires pixels wide.',
};

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(Math.round(v), lo), hi);

function FormatChoice({ s, formats }: { s: PanelSettings; formats: FormatRow[] }) {
  return (
    <select
      aria-label="Format"
      className="format-select"
      value={s.format}
      onChange={(e) => {
        const id = e.currentTarget.value;
        releaseFocusAfterPointer(e.currentTarget);
        const f = formats.find((x) => x.id === id);
        if (!f) return;
        changeSettings(`Format: ${f.name}`, (t) => {
          t.format = f.id;
          t.w = 0;
          t.h = 0;
        });
        const edits = documentStore.getState().doc?.edits;
        if (typeof edits === 'number' && edits > 0)
          documentStore.say('Hand edits were carried over to the new format. Undo (Ctrl+Z) brings back the format they were painted in.');
      }}
    >
      {FORMAT_GROUPS.map((g) => {
        const members = formats.filter((f) => f.group === g.key);
        if (members.length === 0) return null;
        return (
          <optgroup key={g.key} label={g.title}>
            {members.map((f) => (
              <option key={f.id} value={f.id}>
                {f.name}
              </option>
            ))}
          </optgroup>
        );
      })}
    </select>
  );
}

function FormatCard({ s, f }: { s: PanelSettings; f: FormatRow }) {
  const px = f.px ?? [1, 1];
  const clock = shownClock(f.clocks ?? [], s.clock, s.clock_choice);
  return (
    <div className="format-card">
      <div className="format-size">
        {s.w} × {s.h}
        {px[0] > px[1] && <span className="badge">wide pixels</span>}
        {px[0] === px[1] && px[0] > 1 && <span className="badge">{`${px[0]} × ${px[1]} blocks`}</span>}
        {f.raced && (
          <span
            className="badge"
            title={`Shown by racing the beam at ${clock} MHz: needs a C64 Ultimate or Ultimate 64 Elite-II with Turbo Control set to its turbo registers (the viewer says so when it can't run)`}
          >
            Needs C64U / U64 Elite-II
          </span>
        )}
        {f.group === 'supercpu' && (
          <span
            className="badge"
            title="Its viewer rewrites the background color 40 times a line at 20 MHz: needs a SuperCPU (VICE's xscpu64 runs it)"
          >
            Needs SuperCPU
          </span>
        )}
      </div>
      {f.summary && <div className="hint">{f.summary}</div>}
    </div>
  );
}

function SizeRow({ s, f }: { s: PanelSettings; f: FormatRow }) {
  const size = f.size;
  if (!size || size.kind !== 'free') return null;
  const sw = size.step_w ?? 1;
  const mw = size.max_w ?? sw;
  const sh = size.step_h ?? 1;
  const mh = size.max_h ?? sh;
  return (
    <FieldRow
      label="Size"
      tooltip="The picture's size in its own pixels: applied on Enter, on leaving the field, or with the Up and Down keys (Shift: ten steps)"
    >
      {size.screen_widths ? (
        <Select
          label="Width"
          tooltip="Width: the screen's 320, or 384 border to border"
          value={s.w > 320 ? '384' : '320'}
          options={[
            { value: '320', label: '320' },
            { value: '384', label: '384' },
          ]}
          onChange={(v) => changeSettings('Width', (t) => void (t.w = Number(v)))}
        />
      ) : (
        <NumberField
          label="Width"
          live={false}
          step={sw}
          value={s.w}
          fix={(v) => stepClamp(v, sw, mw)}
          tooltip={`Width: ${sw} to ${mw}, in steps of ${sw}`}
          onChange={(v) => changeSettings('Width', (t) => void (t.w = v))}
        />
      )}
      <span className="times">×</span>
      <NumberField
        label="Height"
        live={false}
        step={sh}
        value={s.h}
        fix={(v) => stepClamp(v, sh, mh)}
        tooltip={`Height: ${sh} to ${mh}, in steps of ${sh}`}
        onChange={(v) => changeSettings('Height', (t) => void (t.h = v))}
      />
    </FieldRow>
  );
}

function TurboRow({ s, f }: { s: PanelSettings; f: FormatRow }) {
  const clocks = f.clocks ?? [];
  const clock = shownClock(clocks, s.clock, s.clock_choice);
  if (clocks.length === 1)
    return (
      <div className="hint">
        {`Its viewer races the beam at ${clock} MHz${clock === '64' ? ' (a C64 Ultimate or Ultimate 64 Elite-II)' : ''}.`}
      </div>
    );
  if (clocks.length < 2) return null;
  return (
    <FieldRow label="Turbo" tooltip="The clock the viewer program races the beam at">
      <Segmented
        label="Turbo"
        value={clock}
        options={clockKeys.map((c) => ({ value: c, label: `${c} MHz`, tooltip: clockTips[c] }))}
        onChange={(c) =>
          changeSettings(`Turbo ${c} MHz`, (t) => {
            t.clock = c;
            delete t.clock_choice;
          })
        }
      />
    </FieldRow>
  );
}

type ColorPath = (t: Pick<Settings, 'cells' | 'fli' | 'ks'>) => { get(): OptionalColor; set(v: OptionalColor): void };

function ColorRow({
  s,
  name,
  label,
  none,
  tooltip,
  at,
}: {
  s: PanelSettings;
  name: string;
  label: string;
  none: string;
  tooltip: string;
  at: ColorPath;
}) {
  return (
    <FieldRow label={name} tooltip={tooltip}>
      <ColorSelect label={name} value={at(s).get()} none={none} onChange={(v) => changeSettings(label, (t) => at(t).set(v))} />
    </FieldRow>
  );
}

function BitmapOptions({ s, f }: { s: PanelSettings; f: FormatRow }) {
  const bg = useStore(documentStore.store, (st) => st.pic?.bg);
  const reads = (option: ModeOptionKey) => f.options.includes(option);
  const rows = [];
  if (reads('cells.bg')) {
    const auto = s.cells?.bg === null || s.cells?.bg === undefined;
    rows.push(
      <ColorRow
        key="bg"
        s={s}
        name="Background"
        label="Background color"
        none={auto && typeof bg === 'number' ? `Automatic (${bg})` : 'Automatic'}
        tooltip="The one color every cell shares ($D021)"
        at={(t) => ({ get: () => t.cells.bg ?? null, set: (v) => void (t.cells.bg = v) })}
      />,
    );
  }
  if (reads('cells.reserve')) {
    rows.push(
      <ColorRow
        key="reserve"
        s={s}
        name="Shared color"
        label="Shared color"
        none="None"
        tooltip={
          reads('scpu')
            ? 'A color every 4 × 8 cell has (the color RAM filled with one color): each cell then picks only two of its own, besides its lines\' backgrounds. Usually leave it off.'
            : 'A third color every cell has (the color RAM filled with one color): each cell then picks only two of its own. Some demos need this; usually leave it off.'
        }
        at={(t) => ({ get: () => t.cells.reserve ?? null, set: (v) => void (t.cells.reserve = v) })}
      />,
    );
  }
  if (reads('scpu')) {
    rows.push(
      <FieldRow
        key="vic"
        label="VIC-II"
        tooltip="The C64C's VIC-II (8565 / 8562) shows a light gray dot for one hires pixel at each background write, where that pixel shows the background: on each 4 × 1 cell's last pixel and the picture's first column. For a C64C the converter keeps the background off those pixels, and the preview shows the dots that remain."
      >
        <Segmented
          label="VIC-II"
          value={s.scpu?.vic ?? 'c64'}
          options={[
            { value: 'c64', label: 'C64', tooltip: "The C64's VIC-II (6569 PAL, 6567 NTSC)" },
            { value: 'c64c', label: 'C64C', tooltip: "The C64C's VIC-II (8565 PAL, 8562 NTSC)" },
          ]}
          onChange={(v) =>
            changeSettings(`VIC-II: ${v === 'c64c' ? 'C64C' : 'C64'}`, (t) => void (t.scpu = { ...t.scpu, vic: v }))
          }
        />
      </FieldRow>,
    );
  }
  if (reads('mixed')) {
    const band = (which: 'y0' | 'y1') => (v: number) =>
      changeSettings('Hires lines', (t) => {
        const next = hiresLines(t.mixed, which, v, t.h);
        t.mixed.y0 = next.y0;
        t.mixed.y1 = next.y1;
      });
    rows.push(
      <FieldRow key="lines" label="Hires lines">
        <NumberField
          label="Hires lines from"
          live={false}
          step={8}
          value={s.mixed.y0}
          fix={(v) => bandLine(v, s.h)}
          tooltip="The band's first line (a multiple of 8; Up and Down: 8 lines)"
          onChange={band('y0')}
        />
        <span className="joiner">to</span>
        <NumberField
          label="Hires lines to"
          live={false}
          step={8}
          value={s.mixed.y1}
          fix={(v) => bandLine(v, s.h)}
          tooltip="The line after the band (a multiple of 8; Up and Down: 8 lines)"
          onChange={band('y1')}
        />
      </FieldRow>,
      <FieldRow key="blocks" label="Blocks">
        <Segmented
          label="Blocks"
          value={s.mixed.chunky}
          options={chunkyKeys.map((v) => ({ value: v, label: v.replace('x', '×') }))}
          onChange={(v) => changeSettings('Block size', (t) => void (t.mixed.chunky = v))}
        />
      </FieldRow>,
    );
  }
  if (reads('ks')) {
    rows.push(
      <Slider
        key="count"
        label="Sprites"
        min={0}
        max={64}
        step={1}
        def={64}
        value={s.ks.auto}
        format={(n) => `≤ ${Math.round(n)}`}
        tooltip="The most sprites the converter may place"
        onChange={(v, merge) => changeSettings('Sprite count', (t) => void (t.ks.auto = Math.round(v)), merge)}
      />,
      <FieldRow
        key="kinds"
        label="Kinds"
        tooltip="The sprites the converter may place: hires (one color of its own, sharp pixels), multicolor (two shared colors and its own, wide pixels), or both"
      >
        <Segmented
          label="Kinds"
          value={s.ks.kinds}
          options={[
            { value: 'both', label: 'Both' },
            { value: 'hires', label: 'Hires' },
            { value: 'mc', label: 'Multicolor' },
          ]}
          onChange={(v) => changeSettings('Sprite kinds', (t) => void (t.ks.kinds = v))}
        />
      </FieldRow>,
      <Slider
        key="blend"
        label="Edge blend"
        min={0}
        max={1}
        def={0.5}
        value={s.ks.blend}
        tooltip="How far in a sprite's edge is dithered into the cells under it (0: a hard edge), and how much sprites keep out of even areas, where an edge would show"
        onChange={(v, merge) => changeSettings('Edge blend', (t) => void (t.ks.blend = v), merge)}
      />,
    );
  }
  if (reads('ks') || reads('fli')) {
    const fli = reads('fli');
    for (const [k, reg, tip] of [
      ['1', 'd025', 'Sprite multicolor 1 ($D025), shared by all sprites'],
      ['2', 'd026', 'Sprite multicolor 2 ($D026), shared by all sprites'],
    ] as const) {
      rows.push(
        <ColorRow
          key={reg}
          s={s}
          name={`Sprite color ${k}`}
          label="Sprite shared color"
          none="Automatic"
          tooltip={tip}
          at={(t) => {
            const rec = fli ? t.fli : t.ks;
            return { get: () => rec[reg] ?? null, set: (v) => void (rec[reg] = v) };
          }}
        />,
      );
    }
  }
  return <>{rows}</>;
}

function LimitRow({
  tooltip,
  check,
  reduce,
  limit,
  lo,
  hi,
  onLimit,
}: {
  tooltip: string;
  check: (v: boolean) => void;
  reduce: boolean;
  limit: number;
  lo: number;
  hi: number;
  onLimit: (v: number) => void;
}) {
  return (
    <FieldRow label="Fit into" tooltip={tooltip}>
      <input
        type="checkbox"
        aria-label="Fit into"
        checked={reduce}
        onChange={(e) => {
          const v = e.currentTarget.checked;
          releaseFocusAfterPointer(e.currentTarget);
          check(v);
        }}
      />
      <NumberField
        label="Fit into characters"
        live={false}
        disabled={!reduce}
        value={clamp(limit, lo, hi)}
        fix={(v) => clamp(v, lo, hi)}
        tooltip={`${lo} to ${hi} characters (the ones kept free and the blank one count)`}
        onChange={onLimit}
      />
      <span className="joiner">characters</span>
    </FieldRow>
  );
}

const keepFreeTip = "Characters at the start of the charset left blank for your program's own use";

function LogoOptions({ s }: { s: PanelSettings }) {
  const n = s.ecm.mode === 'charset' ? 256 : 64;
  return (
    <>
      <FieldRow
        label="Mode"
        tooltip="Extended color mode: 64 characters, the background shows one of four colors. Plain characters: 256 characters."
      >
        <Segmented
          label="Mode"
          value={s.ecm.mode}
          options={[
            { value: 'ecm', label: 'ECM (64)' },
            { value: 'charset', label: 'Charset (256)' },
          ]}
          onChange={(v) =>
            changeSettings(`Charset mode: ${v}`, (t) => {
              t.ecm.mode = v;
              t.ecm.limit = v === 'charset' ? 256 : 64;
            })
          }
        />
      </FieldRow>
      <FieldRow label="Letters are" tooltip="Which part of the source is the logo">
        <Select
          label="Letters are"
          value={s.ecm.shape}
          options={[
            { value: 'auto', label: 'Found automatically' },
            { value: 'alpha', label: 'The opaque parts' },
            { value: 'dark', label: 'The dark parts' },
            { value: 'light', label: 'The light parts' },
          ]}
          onChange={(v) => changeSettings('Letter shape', (t) => void (t.ecm.shape = v))}
        />
      </FieldRow>
      <Slider
        label="Threshold"
        min={0.05}
        max={0.95}
        def={0.5}
        value={s.ecm.cut}
        format={(v) => `${Math.round(v * 100)}%`}
        parse={(v) => v / 100}
        tooltip="How much of a pixel must be letter to count"
        onChange={(v, merge) => changeSettings('Threshold', (t) => void (t.ecm.cut = v), merge)}
      />
      <CheckBox
        label="Clean single-pixel specks"
        checked={s.ecm.clean}
        onChange={(v) => changeSettings('Clean specks', (t) => void (t.ecm.clean = v))}
      />
      <FieldRow label="Fit into" tooltip="Merge the rarest character patterns until the logo fits this many characters">
        <input
          type="checkbox"
          aria-label="Fit into"
          checked={s.ecm.reduce}
          onChange={(e) => {
            const v = e.currentTarget.checked;
            releaseFocusAfterPointer(e.currentTarget);
            changeSettings('Fit into the charset', (t) => void (t.ecm.reduce = v));
          }}
        />
        <NumberField
          label="Fit into characters"
          live={false}
          disabled={!s.ecm.reduce}
          value={s.ecm.limit}
          fix={(v) => clamp(v, 2, n)}
          tooltip={`2 to ${n} characters`}
          onChange={(v) => changeSettings('Fit into', (t) => void (t.ecm.limit = v))}
        />
        <span className="joiner">characters</span>
      </FieldRow>
      <FieldRow label="Keep free" tooltip={keepFreeTip}>
        <NumberField
          label="Keep free"
          live={false}
          value={s.ecm.reserved}
          fix={(v) => clamp(v, 0, n - 2)}
          tooltip={`0 to ${n - 2} characters`}
          onChange={(v) => changeSettings('Keep free', (t) => void (t.ecm.reserved = v))}
        />
      </FieldRow>
    </>
  );
}

// The shared colours' rows by how many a character mode has: a hires, multicolor or ECM charset's.
const registerRows: Record<number, [string, string][]> = {
  1: [['Background', 'The color of every glyph’s 0 bits ($D021), the same in every cell']],
  3: [
    ['Background', 'The %00 pixels’ color ($D021), the same in every cell'],
    ['Color 1', 'The %01 pixels’ color ($D022), the same in every cell'],
    ['Color 2', 'The %10 pixels’ color ($D023), the same in every cell'],
  ],
  4: [
    ['Background 1', 'The first of the four backgrounds ($D021): each cell shows one of them in its 0 bits'],
    ['Background 2', 'The second background ($D022)'],
    ['Background 3', 'The third background ($D023)'],
    ['Background 4', 'The fourth background ($D024)'],
  ],
};

function CharsOptions({ s, charset }: { s: PanelSettings; charset: { glyphs: number; shared: number } }) {
  const report = useStore(documentStore.store, (st) => st.pic?.report);
  const { names } = usePaletteColors();
  const ecm = charset.shared === 4;
  const n = charset.glyphs;
  const m = Math.min(s.chars.reserved, n - 1) + 1;
  const shared = report?.kind === 'chars' ? report.shared : undefined;
  return (
    <>
      {(registerRows[charset.shared] ?? []).map(([name, tip], k) => {
        const set = s.chars.colors[k] ?? null;
        const named = shared?.[k];
        const none = set === null && typeof named === 'number' ? `Automatic (${named} ${names[named] ?? ''})` : 'Automatic';
        return (
          <FieldRow key={name} label={name} tooltip={tip}>
            <ColorSelect
              label={name}
              value={set}
              none={none}
              onChange={(v) =>
                changeSettings(name, (t) => {
                  const colors = [...t.chars.colors];
                  while (colors.length < 4) colors.push(null);
                  colors[k] = v;
                  t.chars.colors = colors;
                })
              }
            />
          </FieldRow>
        );
      })}
      <FieldRow
        label="Colors"
        tooltip={`Each cell's own color: per cell (color RAM, any cell any color), or per character (each character always in its color${ecm ? ' on each background' : ''}, as CharPad's per-character coloring has it; then a glyph in two colors${ecm ? ' on one background' : ''} is two characters)`}
      >
        <Segmented
          label="Colors"
          value={s.chars.per_char}
          options={[
            {
              value: false,
              label: 'Per cell',
              tooltip: 'Each cell its own color (color RAM): cells of one shape in different colors share a character',
            },
            {
              value: true,
              label: 'Per character',
              tooltip: ecm
                ? 'Each character in one color on each background (CharPad’s per-character coloring): the CharPad export always fits'
                : 'Each character in one color everywhere (CharPad’s per-character coloring): the CharPad export always fits',
            },
          ]}
          onChange={(v) =>
            changeSettings(v ? 'One color per character' : 'Colors per cell', (t) => void (t.chars.per_char = v))
          }
        />
      </FieldRow>
      <LimitRow
        tooltip="Merge the rarest characters until the picture fits this many"
        reduce={s.chars.reduce}
        check={(v) => changeSettings('Fit into the charset', (t) => void (t.chars.reduce = v))}
        limit={s.chars.limit}
        lo={m}
        hi={n}
        onLimit={(v) => changeSettings('Fit into', (t) => void (t.chars.limit = v))}
      />
      <FieldRow label="Keep free" tooltip={keepFreeTip}>
        <NumberField
          label="Keep free"
          live={false}
          value={s.chars.reserved}
          fix={(v) => clamp(v, 0, n - 1)}
          tooltip={`0 to ${n - 1} characters`}
          onChange={(v) => changeSettings('Keep free', (t) => void (t.chars.reserved = v))}
        />
      </FieldRow>
    </>
  );
}

// A change of the sprite sheet's roles: while the colours are automatic the report's colours are
// copied in and the automatic choice turned off; by hand the roles go through their own command.
function changeSheet(label: string, change: (t: Settings) => void): void {
  const doc = documentStore.getState().doc;
  if (!doc) return;
  const s = doc.settings;
  if (s.sprites.auto !== false) {
    const report = documentStore.getState().pic?.report;
    changeSettings(label, (t) => {
      t.sprites.auto = false;
      if (report?.colors) t.sprites.colors = [...report.colors];
      if (report?.owns) t.sprites.owns = [...report.owns];
      if (report?.matches !== undefined) t.sprites.matches = structuredClone(report.matches);
      change(t);
    });
    return;
  }
  const t = structuredClone(s);
  change(t);
  void documentStore.apply('set_sheet_roles', { settings: t, label });
}

function SheetOptions({ s }: { s: PanelSettings }) {
  const report = useStore(documentStore.store, (st) => st.pic?.report);
  const auto = s.sprites.auto !== false;
  const colors = auto && report?.colors ? report.colors : s.sprites.colors;
  const owns = auto && report?.owns ? report.owns : s.sprites.owns;
  const columns = Math.max(1, Math.floor(s.w / 12));
  const shared = new Set([colors[0], colors[1], colors[3]]);
  const role = (name: string, k: number, tip: string) => (
    <FieldRow key={name} label={name} tooltip={tip}>
      <ColorSelect
        label={name}
        value={colors[k] ?? null}
        onChange={(v) => {
          if (v === null) return;
          changeSheet(name, (t) => {
            const c = [...(t.sprites.colors ?? colors)];
            c[k] = v;
            t.sprites.colors = c;
          });
        }}
      />
    </FieldRow>
  );
  return (
    <>
      <CheckBox
        label="Choose colors automatically"
        tooltip="The converter picks the shared colors and each column's own color from the source"
        checked={auto}
        onChange={(v) =>
          changeSettings(v ? 'Sprite colors: automatic' : 'Sprite colors: by hand', (t) => void (t.sprites.auto = v))
        }
      />
      {role('Transparent', 0, 'The color transparent pixels are shown in here (on the C64 they show what is behind)')}
      {role('Color 1 ($D025)', 1, 'Shared by all sprites')}
      {role('Color 2 ($D026)', 3, 'Shared by all sprites')}
      <FieldRow label="Own colors" tooltip="Each sprite column's own color ($D027-$D02E)">
        <div className="sheet-columns">
          {Array.from({ length: columns }, (_, i) => {
            const k = i + 1;
            return (
              <div key={k} className="sheet-column" title={`Column ${k}'s own color`}>
                <span className="column-head">{`Column ${k}`}</span>
                <ColorSelect
                  label={`Column ${k}`}
                  value={owns[i] ?? colors[2] ?? null}
                  off={(c) => (shared.has(c) ? 'already a shared role color' : null)}
                  onChange={(v) => {
                    if (v === null) return;
                    changeSheet(`Column ${k} color`, (t) => {
                      const own = [...(t.sprites.owns ?? [])];
                      const fill = t.sprites.colors[2] ?? 0;
                      while (own.length < k) own.push(fill);
                      own[i] = v;
                      t.sprites.owns = own;
                    });
                  }}
                />
              </div>
            );
          })}
        </div>
      </FieldRow>
      <FieldRow label="See-through" tooltip="What the source's transparent parts become">
        <Select
          label="See-through"
          value={String(s.sprites.clear)}
          options={[
            { value: '0', label: 'Transparent' },
            { value: '1', label: 'Color 1 ($D025)' },
            { value: '3', label: 'Color 2 ($D026)' },
            { value: '2', label: 'Own color' },
          ]}
          onChange={(v) => changeSheet('See-through parts', (t) => void (t.sprites.clear = Number(v)))}
        />
      </FieldRow>
    </>
  );
}

export function FormatPanel() {
  const settings = useSettingsMembers(drawnFrom);
  const formats = useStore(documentStore.store, (st) => st.init?.formats);
  if (!settings || !formats) return null;
  const s = settings;
  const f = formats.find((x) => x.id === s.format);
  if (!f) return null;
  return (
    <PanelFrame title="Format">
      <FormatChoice s={s} formats={formats} />
      <FormatCard s={s} f={f} />
      <SizeRow s={s} f={f} />
      <TurboRow s={s} f={f} />
      <BitmapOptions s={s} f={f} />
      {f.options.includes('ecm') && <LogoOptions s={s} />}
      {f.charset && <CharsOptions s={s} charset={f.charset} />}
      {f.options.includes('sprites') && <SheetOptions s={s} />}
    </PanelFrame>
  );
}
