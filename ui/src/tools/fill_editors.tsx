// The editors behind the fill style control, one per kind of style: a pattern of the two paint
// colours, a pattern in its own colours with My patterns, a dither mix, a gradient and a generated
// pattern. Each changes its owner's style through the tool store.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import type { Rgb } from '../colour/lab';
import { fillGrid, type FillGrid } from '../fills/fill_grid';
import { autoRamp, prepareFill, resizePattern, type FillStyle, type GenSettings, type GenValues, type RepeatMode } from '../fills/fill_style';
import { cellLimitShare, choosePattern, generatedFill } from '../fills/generated';
import { libraryName, patternLibrary, rampLibrary, readMyPatterns, forgetMyPattern, storeMyPatterns, type MyPattern } from '../fills/libraries';
import { patternCatalogue, patternDescriptor } from '../fills/pattern_catalogue';
import { levels, snapLevel } from '../fills/threshold_maps';
import { isEmptyTile, isLinedUp, lineUp, type Tile } from '../fills/tile';
import { builtInRamps, oneBitPatterns, thresholdMapList, type MapChoice } from '../fills/vocabulary';
import { buildCharsetModel, readCharsetReport } from '../paint/charset_model';
import { CheckBox, hexColor, Segmented, Select, usePaletteColors } from '../panels/controls';
import { formatCount } from '../store/counts';
import { documentStore } from '../store/document';
import { showToast } from '../store/status_line';
import { toolStore, type FillOwner } from '../toolstate/tool_store';
import { fillEditorSlot } from './fill_style_control';
import { RampStrip as PaintedRampStrip } from './ramp_strip';
import { NumberBox, PopoverButton, Stepper } from './option_controls';
import { applyMyPattern, applyTileAsPattern, colorCount, renameEverywhere, selectionAsPattern, tileColors, tileToPaint } from './pattern_pickup';

// ---- sizes and texts, DOM-free ----

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// The pattern editor's cell size in CSS pixels.
export function patternCellSize(columns: number, rows: number): number {
  return clamp(Math.floor(Math.min(288 / columns, 192 / rows)), 3, 24);
}

// The own-colours editor's zoom of its tile (each tile pixel `widthFactor` times as wide).
export function tileZoom(w: number, h: number, widthFactor: number): number {
  return clamp(Math.floor(Math.min(296 / (w * widthFactor), 120 / h)), 1, 16);
}

// A My patterns thumbnail's zoom.
export function thumbZoom(w: number, h: number, widthFactor: number): number {
  return Math.max(1, Math.floor(36 / Math.max(w * widthFactor, h)));
}

export const maxRampColors = 32;

// A colour added at the ramp's end; a ramp of 32 colours takes no more.
export function appendToRamp(ramp: readonly number[], c: number): readonly number[] {
  return ramp.length >= maxRampColors ? ramp : [...ramp, c];
}

// The ramp without entry i; never the last one.
export function removeFromRamp(ramp: readonly number[], i: number): readonly number[] {
  return ramp.length <= 1 ? ramp : ramp.filter((_, j) => j !== i);
}

// The ramp with entry `from` moved to `to`.
export function moveInRamp(ramp: readonly number[], from: number, to: number): readonly number[] {
  const out = [...ramp];
  const [c] = out.splice(from, 1);
  out.splice(clamp(to, 0, out.length), 0, c);
  return out;
}

export function tileHeading(tile: Tile): string {
  if (isEmptyTile(tile)) return 'Pattern in its own colors';
  const name = tile.name === '' ? 'picked up' : tile.name;
  return `Pattern in its own colors: ${name} (${formatCount(tile.w)} × ${formatCount(tile.h)}, ${colorCount(tileColors(tile))})`;
}

// "Dither mix: {s}/{levels} ({percent}%)".
export function ditherHeading(level: number, map: MapChoice): string {
  const n = levels(map === 'none' ? 'bayer4' : map);
  return `Dither mix: ${Math.round(level * n)}/${n} (${percentText(level)}%)`;
}

const percentText = (level: number) => String(Math.round(level * 10000) / 100);

// The note on a tile picked up under another pixel shape, or null.
export function pixelShapeNote(tile: Tile, grid: Pick<FillGrid, 'wide' | 'tie' | 'band'>): string | null {
  if (isEmptyTile(tile)) return null;
  if (tile.wide !== grid.wide)
    return tile.wide
      ? "Picked up in multicolor's wide pixels: here each is one of this format's pixels as it is, so it shows half as wide."
      : "Picked up in narrow pixels: here each is one of this format's wide pixels as it is, so it shows twice as wide.";
  if (grid.tie && !tile.tied)
    return "Picked up in pixels all one width: here every 4 hires columns are Hires 240's 3 pixels (1, 1, 2 wide), so every third of its pixels shows twice as wide.";
  if (grid.band !== null) {
    const [a, b] = [grid.band[0], grid.band[1] - 1];
    return tile.tied
      ? `Picked up in the hires band's tied pixels (1, 1, 2 wide): outside the band (lines ${a} to ${b}) each is one pixel, so its 2-wide ones show narrow there.`
      : `In the hires band (lines ${a} to ${b}) every 4 columns are 3 pixels (1, 1, 2 wide): there every third of its pixels shows twice as wide.`;
  }
  if (tile.tied && !grid.tie)
    return "Picked up in Hires 240's tied pixels (1, 1, 2 wide): here each is one of this format's pixels, so its 2-wide ones show narrow.";
  return null;
}

// ---- shared pieces ----

const useFill = (owner: FillOwner) => useStore(toolStore.store, (s) => s.fills[owner]);
const set = (owner: FillOwner, partial: Partial<FillStyle>) => toolStore.setFill(owner, partial);

function useGrid(): FillGrid {
  // The grid follows the picture; reading it again on every render is enough here.
  useStore(documentStore.store, (s) => s.pic);
  return fillGrid.current();
}

// Where a generated pattern made for the picture shows best: the preview's top left in picture
// pixels, so the pattern's focus point lands in its middle (whole groups of tied columns, so the
// tying looks as it does there). (0, 0) for the others.
export function previewOrigin(style: FillStyle, grid: FillGrid, pictureWidth: number, w: number, h: number): [number, number] {
  if (style.kind !== 'generated') return [0, 0];
  const focus = patternDescriptor(style.gen.id).focus;
  if (!focus || grid.pw <= 0) return [0, 0];
  const { a, b } = choosePattern(style.gen, grid, style.ramp);
  const [fx, fy] = focus(grid.pw, grid.ph, a, b);
  const step = grid.tie || grid.band !== null ? 4 : grid.gx;
  const x = step * Math.round((fx * (pictureWidth / grid.pw) - w / 2) / step);
  const y = Math.round(fy * grid.gy - h / 2);
  return [x, y];
}

// A style drawn over picture pixels from its origin, w × h (see-through: a dark checker).
function StylePreview({ style, w, h, zoom, title }: { style: FillStyle; w: number; h: number; zoom: number; title?: string }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const primary = useStore(documentStore.store, (s) => s.primary);
  const secondary = useStore(documentStore.store, (s) => s.secondary);
  const { rgb } = usePaletteColors();
  const grid = useGrid();
  const pictureWidth = useStore(documentStore.store, (s) => s.pic?.w ?? 0);
  useEffect(() => {
    const ctx = ref.current?.getContext('2d');
    if (!ctx) return;
    const fill = prepareFill(style, grid, { primary, secondary, geometry: { ax: 0, ay: h / 2, bx: w, by: h / 2 } });
    const [ox, oy] = previewOrigin(style, grid, pictureWidth, w, h);
    const image = ctx.createImageData(w, h);
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) {
        const c = fill(x + ox, y + oy);
        const v: Rgb = c >= 0 ? (rgb[c] ?? [0, 0, 0]) : ((x >> 2) + (y >> 2)) % 2 ? [40, 40, 40] : [64, 64, 64];
        const at = (y * w + x) * 4;
        image.data[at] = v[0];
        image.data[at + 1] = v[1];
        image.data[at + 2] = v[2];
        image.data[at + 3] = 255;
      }
    ctx.putImageData(image, 0, 0);
  }, [style, grid, pictureWidth, primary, secondary, rgb, w, h]);
  return <canvas ref={ref} className="fill-preview" width={w} height={h} title={title} style={{ width: w * zoom, height: h * zoom, imageRendering: 'pixelated' }} />;
}

// A tile drawn at a zoom, each pixel `ax` times as wide.
function TileCanvas({ tile, zoom, ax, title }: { tile: Tile; zoom: number; ax: number; title?: string }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const { rgb } = usePaletteColors();
  useEffect(() => {
    const ctx = ref.current?.getContext('2d');
    if (!ctx || isEmptyTile(tile)) return;
    const image = ctx.createImageData(tile.w, tile.h);
    for (let i = 0; i < tile.w * tile.h; i++) {
      const ch = tile.pix[i];
      const v: Rgb = ch === '.' ? [48, 48, 48] : (rgb[parseInt(ch, 16)] ?? [0, 0, 0]);
      image.data.set([v[0], v[1], v[2], 255], i * 4);
    }
    ctx.putImageData(image, 0, 0);
  }, [tile, rgb]);
  return (
    <canvas
      ref={ref}
      className="tile-canvas"
      width={tile.w}
      height={tile.h}
      title={title}
      style={{ width: tile.w * zoom * ax, height: tile.h * zoom, imageRendering: 'pixelated' }}
    />
  );
}

// A name box with "Save" for the saved patterns and ramps.
function SaveRow({ placeholder, tooltip, onSave }: { placeholder: string; tooltip: string; onSave: (name: string) => void }) {
  const [text, setText] = useState('');
  const name = libraryName(text);
  return (
    <div className="editor-row">
      <input type="text" placeholder={placeholder} aria-label={placeholder} value={text} onChange={(e) => setText(e.currentTarget.value)} />
      <button
        type="button"
        title={tooltip}
        disabled={name === ''}
        onClick={() => {
          onSave(name);
          setText('');
        }}
      >
        Save
      </button>
    </div>
  );
}

// Saved entries as "★ {name}" with × to forget them.
function SavedList({ names, onUse, onForget }: { names: string[]; onUse: (name: string) => void; onForget: (name: string) => void }) {
  return (
    <div className="editor-saved">
      {names.map((n) => (
        <span key={n} className="saved-entry">
          <button type="button" title="Use it" onClick={() => onUse(n)}>{`★ ${n}`}</button>
          <button type="button" title="Forget it" aria-label={`Forget ${n}`} onClick={() => onForget(n)}>
            ×
          </button>
        </span>
      ))}
    </div>
  );
}

// Re-reads a library after an edit.
function useRefresh(): [number, () => void] {
  const [n, setN] = useState(0);
  return [n, () => setN((v) => v + 1)];
}

// ---- offset rows (both pattern editors) ----

function OffsetRows({ owner, kind }: { owner: FillOwner; kind: 'pattern' | 'tile' }) {
  const style = useFill(owner);
  const grid = useGrid();
  const p = kind === 'pattern' ? style.pattern : style.tile;
  const cols = kind === 'pattern' ? Math.max(...style.pattern.rows.map((r) => r.length)) : style.tile.w;
  const rows = kind === 'pattern' ? style.pattern.rows.length : style.tile.h;
  const w = Math.max(1, cols * p.scale);
  const h = Math.max(1, rows * p.scale);
  const change = (partial: { ox?: number; oy?: number }) =>
    kind === 'pattern' ? set(owner, { pattern: { ...style.pattern, ...partial } }) : set(owner, { tile: { ...style.tile, ...partial } });
  const from = p.from;
  const sameGrid = kind === 'pattern' ? from !== null : from !== null && style.tile.grid === grid.description;
  const linedUp =
    kind === 'pattern'
      ? from !== null && Number.isInteger((p.ox - from[0]) / w) && Number.isInteger((p.oy - from[1]) / h)
      : isLinedUp(style.tile, grid.description);
  const mod = (v: number, n: number) => ((Math.round(v) % n) + n) % n;
  return (
    <div className="editor-offset">
      {sameGrid && from !== null && (
        <CheckBox
          label="Lined up with where it was picked up"
          tooltip="On: the pattern repeats from where it was picked up, so a fill continues it. Off: from the picture's top left corner."
          checked={linedUp}
          onChange={(v) => change(v ? { ox: from[0], oy: from[1] } : { ox: 0, oy: 0 })}
        />
      )}
      <span
        className="editor-row"
        title="Where its top left corner lands, in the format's pixels from the picture's top left corner (it repeats every width, height from there)"
      >
        <span className="opt-label">Offset</span>
        <Stepper label="X" cyclic value={mod(p.ox, w)} min={0} max={w - 1} onChange={(v) => change({ ox: v })} />
        <Stepper label="Y" cyclic value={mod(p.oy, h)} min={0} max={h - 1} onChange={(v) => change({ oy: v })} />
      </span>
    </div>
  );
}

// ---- My patterns ----

function MyPatterns({ owner, asPattern }: { owner: FillOwner; asPattern: boolean }) {
  const [, refresh] = useRefresh();
  const style = useFill(owner);
  const grid = useGrid();
  const [editing, setEditing] = useState<string | null>(null);
  const [text, setText] = useState('');
  const list = readMyPatterns();
  const inUse = (e: MyPattern) =>
    style.kind === 'tile' ? style.tile.name === e.tile.name && style.tile.pix === e.tile.pix : style.pattern.name === e.tile.name;
  const apply = (id: string) => {
    if (editing !== id) return;
    renameEverywhere(id, text);
    setEditing(null);
    refresh();
  };
  return (
    <div className="my-patterns">
      <h4>My patterns</h4>
      {list.length === 0 && (
        <p className="hint">None yet: select a tile you painted and use it as the fill pattern. Each one picked up is kept here (in this browser).</p>
      )}
      {list.map((e) => {
        const t = e.tile;
        const size = `${formatCount(t.w)} × ${formatCount(t.h)}, ${colorCount(tileColors(t))}`;
        return (
          <div key={e.id} className={inUse(e) ? 'my-pattern in-use' : 'my-pattern'} data-id={e.id}>
            <button type="button" className="thumb" title={`Use “${t.name}” (${size})`} onClick={() => applyMyPattern(owner, e, asPattern)}>
              <TileCanvas tile={t} zoom={thumbZoom(t.w, t.h, grid.ax)} ax={grid.ax} />
            </button>
            {editing === e.id ? (
              <input
                type="text"
                aria-label="Its name"
                autoFocus
                value={text}
                onChange={(ev) => setText(ev.currentTarget.value)}
                onKeyDown={(ev) => {
                  if (ev.key === 'Enter') apply(e.id);
                  if (ev.key === 'Escape') {
                    ev.stopPropagation();
                    setEditing(null);
                  }
                }}
                onBlur={() => apply(e.id)}
              />
            ) : (
              <span
                className="name"
                title={`${t.name}: double-click to rename it`}
                onDoubleClick={() => {
                  setText(t.name);
                  setEditing(e.id);
                }}
              >
                {t.name}
              </span>
            )}
            <button
              type="button"
              title="Rename it"
              aria-label={`Rename ${t.name}`}
              onClick={() => {
                setText(t.name);
                setEditing(e.id);
              }}
            >
              ✎
            </button>
            <button
              type="button"
              title="Forget it (a fill style using it keeps it)"
              aria-label={`Forget ${t.name}`}
              onClick={() => {
                storeMyPatterns(forgetMyPattern(readMyPatterns(), e.id));
                refresh();
              }}
            >
              ×
            </button>
          </div>
        );
      })}
    </div>
  );
}

// ---- the pattern of the two paint colours ----

const patternSizes: readonly [number, number][] = [
  [2, 2],
  [4, 4],
  [8, 8],
  [16, 16],
  [8, 4],
  [4, 8],
  [4, 2],
  [2, 4],
];

export function PatternEditor({ owner }: { owner: FillOwner }) {
  const style = useFill(owner);
  const [, refresh] = useRefresh();
  const primary = useStore(documentStore.store, (s) => s.primary);
  const secondary = useStore(documentStore.store, (s) => s.secondary);
  const { rgb } = usePaletteColors();
  const p = style.pattern;
  const cols = Math.max(...p.rows.map((r) => r.length));
  const rows = p.rows.length;
  const grid = resizePattern(p.rows, cols, rows);
  const cell = patternCellSize(cols, rows);
  const setPattern = (partial: Partial<typeof p>) => set(owner, { pattern: { ...p, ...partial } });
  const flip = (x: number, y: number) => {
    const next = grid.map((r, j) => (j === y ? r.slice(0, x) + (r[x] === '#' ? '.' : '#') + r.slice(x + 1) : r));
    setPattern({ rows: next, name: 'yours' });
  };
  const library = patternLibrary();
  const saved = [...library.list().keys()];
  return (
    <div className="fill-editor pattern-editor">
      <h3>{`Pattern: ${p.name} (${formatCount(cols)} × ${formatCount(rows)})`}</h3>
      <div className="pattern-cells" style={{ display: 'grid', gridTemplateColumns: `repeat(${cols}, ${cell}px)` }}>
        {grid.flatMap((r, y) =>
          Array.from(r, (ch, x) => {
            const on = (ch === '#') !== p.invert;
            const colour = on ? primary : p.clear ? -1 : secondary;
            return (
              <button
                key={`${x},${y}`}
                type="button"
                className="pattern-cell"
                aria-label={`Cell ${x}, ${y}`}
                style={{ width: cell, height: cell, padding: 0, background: colour < 0 ? 'transparent' : hexColor(rgb[colour]) }}
                onClick={() => flip(x, y)}
              />
            );
          }),
        )}
      </div>
      <p className="hint">Click a cell to flip it. The primary color on the set cells, the secondary on the rest.</p>
      <div className="editor-row">
        <Select<string>
          label="Patterns…"
          value=""
          options={[{ value: '', label: 'Patterns…' }, ...oneBitPatterns.map((b) => ({ value: b.name, label: b.name }))]}
          onChange={(name) => {
            const b = oneBitPatterns.find((o) => o.name === name);
            if (b) setPattern({ rows: b.rows, name: b.name, ox: 0, oy: 0, from: null });
          }}
        />
        <Select<string>
          label="Size…"
          tooltip="A new size: the pattern tiled into it"
          value=""
          options={[{ value: '', label: 'Size…' }, ...patternSizes.map(([w, h]) => ({ value: `${w}x${h}`, label: `${w} × ${h}` }))]}
          onChange={(v) => {
            const [w, h] = v.split('x').map(Number);
            if (w > 0 && h > 0) setPattern({ rows: resizePattern(grid, w, h), name: 'yours' });
          }}
        />
      </div>
      <div className="editor-row">
        <Stepper label="Scale" title="Each pattern cell this many pixels" value={p.scale} min={1} max={8} onChange={(v) => setPattern({ scale: v })} />
      </div>
      <CheckBox
        label="Secondary is see-through"
        tooltip="The secondary color doesn't paint: only the set cells change pixels"
        checked={p.clear}
        onChange={(v) => setPattern({ clear: v })}
      />
      <CheckBox label="Invert" tooltip="Set and clear cells swapped" checked={p.invert} onChange={(v) => setPattern({ invert: v })} />
      <SavedList
        names={saved}
        onUse={(name) => {
          const r = library.list().get(name);
          if (r) setPattern({ rows: r, name });
        }}
        onForget={(name) => {
          library.forget(name);
          refresh();
        }}
      />
      <SaveRow
        placeholder="A name for this pattern"
        tooltip="Keep this pattern (in this browser)"
        onSave={(name) => {
          library.save(name, grid);
          setPattern({ name });
          refresh();
        }}
      />
      <OffsetRows owner={owner} kind="pattern" />
      <button type="button" className="use-selection" onClick={() => void selectionAsPattern({ owner, kind: 'pattern' })}>
        Use selection as fill pattern
      </button>
      <p className="hint">
        Tiled from the picture's top left corner (moved by the offset), so fills side by side line up. A selection of two colors picked up stays a pattern of
        the paint colors (which become its two); one of more paints its own colors.
      </p>
      <MyPatterns owner={owner} asPattern />
    </div>
  );
}

// ---- the pattern in its own colours ----

export function TileEditor({ owner }: { owner: FillOwner }) {
  const style = useFill(owner);
  const grid = useGrid();
  const tile = style.tile;
  const empty = isEmptyTile(tile);
  const note = pixelShapeNote(tile, grid);
  const twoColours = !empty && tileToPaint(tile, 0, 1) !== null;
  return (
    <div className="fill-editor tile-editor">
      <h3>{tileHeading(tile)}</h3>
      {empty ? (
        <p className="hint">No pattern yet: select a small tile you painted, then use it as the fill pattern.</p>
      ) : (
        <TileCanvas tile={tile} zoom={tileZoom(tile.w, tile.h, grid.ax)} ax={grid.ax} />
      )}
      <button type="button" className="use-selection" onClick={() => void selectionAsPattern({ owner, kind: 'tile' })}>
        Use selection as fill pattern
      </button>
      {!empty && (
        <>
          <div className="editor-row">
            <Stepper label="Scale" title="Each tile pixel this many pixels" value={tile.scale} min={1} max={8} onChange={(v) => set(owner, { tile: { ...tile, scale: v } })} />
          </div>
          <OffsetRows owner={owner} kind="tile" />
          {twoColours && (
            <button
              type="button"
              title="The same pixels as a pattern of the two paint colors, which become its two (the primary on its set cells), to recolor it"
              onClick={() => {
                const applied = applyTileAsPattern(owner, tile);
                if (applied) showToast('A pattern of the paint colors, now its own two.', { actions: applied.actions });
              }}
            >
              As a pattern of the paint colors
            </button>
          )}
          {note !== null && <p className="hint">{note}</p>}
          <p className="hint">
            It paints its own colors (clear pixels paint nothing), in the format's own pixels (up to 64 × 64), and keeps to the color cells like any paint
            (the Cells option).
          </p>
        </>
      )}
      <MyPatterns owner={owner} asPattern={false} />
    </div>
  );
}

// ---- dither mix ----

const mapOptions = (withNone: string | null) => [
  ...(withNone !== null ? [{ value: 'none', label: withNone }] : []),
  ...thresholdMapList.map((m) => ({ value: m.id, label: m.label, tooltip: m.title })),
];
const toMap = (v: string): MapChoice => (v === 'none' ? 'none' : (thresholdMapList.find((m) => m.id === v)?.id ?? 'bayer4'));

export function DitherEditor({ owner }: { owner: FillOwner }) {
  const style = useFill(owner);
  const map = style.dither === 'none' ? 'bayer4' : style.dither;
  const n = levels(map);
  const m = Math.min(16, n);
  return (
    <div className="fill-editor dither-editor">
      <h3>{ditherHeading(style.level, style.dither)}</h3>
      <StylePreview style={style} w={64} h={16} zoom={4} />
      <p className="hint">The primary color on the level's share of the pixels, the secondary on the rest (the right button swaps them).</p>
      <div className="editor-levels">
        {Array.from({ length: m + 1 }, (_, i) => {
          const level = snapLevel(map, i / m);
          return (
            <button key={i} type="button" className={level === style.level ? 'chosen' : undefined} title={`${percentText(level)}%`} onClick={() => set(owner, { level })}>
              {`${percentText(level)}%`}
            </button>
          );
        })}
      </div>
      <label className="editor-row" title="The primary color's share (Shift+[ and Shift+]: a step less or more)">
        <span className="opt-label">Level</span>
        <input
          type="range"
          aria-label="Level"
          min={0}
          max={100}
          step={100 / n}
          value={style.level * 100}
          onChange={(e) => set(owner, { level: snapLevel(map, Number(e.currentTarget.value) / 100) })}
        />
        <span>{`${percentText(style.level)}%`}</span>
      </label>
      <div className="editor-row">
        <span className="opt-label">Dither</span>
        <Select<string>
          label="Dither"
          value={map}
          options={mapOptions(null)}
          onChange={(v) => {
            const next = toMap(v);
            set(owner, { dither: next, level: snapLevel(next, style.level) });
          }}
        />
      </div>
      <CheckBox
        label="Secondary is see-through (mix over the picture)"
        tooltip="The secondary color doesn't paint: the primary is mixed into what is there at the level"
        checked={style.mixClear}
        onChange={(v) => set(owner, { mixClear: v })}
      />
      <p className="hint">Tiled from the picture's top left corner, in the format's own pixels, so mixes side by side line up and painting over one again changes nothing.</p>
    </div>
  );
}

// ---- gradient ----

const arrows: readonly [string, number][] = [
  ['→', 0],
  ['↘', 45],
  ['↓', 90],
  ['↙', 135],
  ['←', 180],
  ['↖', 225],
  ['↑', 270],
  ['↗', 315],
];

const repeatOptions: { value: RepeatMode; label: string }[] = [
  { value: 'clamp', label: 'Once' },
  { value: 'repeat', label: 'Repeats' },
  { value: 'mirror', label: 'There and back' },
];

// The ramp as the style paints it (the automatic one when it follows the paint colours).
function useResolvedRamp(style: FillStyle): readonly number[] {
  const primary = useStore(documentStore.store, (s) => s.primary);
  const secondary = useStore(documentStore.store, (s) => s.secondary);
  const allowed = useStore(documentStore.store, (s) => s.doc?.settings.allowed);
  const { rgb } = usePaletteColors();
  if (!style.rampColors || rgb.length < 16) return style.ramp;
  return autoRamp(rgb, primary, secondary, allowed ?? Array.from({ length: 16 }, () => true));
}

function RampStrip({ ramp, w, h }: { ramp: readonly number[]; w: number; h: number }) {
  const { rgb } = usePaletteColors();
  const stops = ramp.map((c, i) => `${hexColor(rgb[c])} ${(i / ramp.length) * 100}% ${((i + 1) / ramp.length) * 100}%`).join(', ');
  return <div className="ramp-strip" style={{ width: w, height: h, background: `linear-gradient(to right, ${stops})` }} />;
}

export function GradientEditor({ owner }: { owner: FillOwner }) {
  const style = useFill(owner);
  const [, refresh] = useRefresh();
  const primary = useStore(documentStore.store, (s) => s.primary);
  const secondary = useStore(documentStore.store, (s) => s.secondary);
  const reverse = useStore(toolStore.store, (s) => s.gradReverse);
  const { rgb, names } = usePaletteColors();
  const ramp = useResolvedRamp(style);
  const [dragged, setDragged] = useState<number | null>(null);
  const fillOrGradient = owner === 'fill' || owner === 'gradient';
  // Every edit of the colours makes the ramp the style's own.
  const edit = (next: readonly number[]) => set(owner, { ramp: next.length === 0 ? [primary] : next, rampColors: false });
  const library = rampLibrary();
  const saved = [...library.list().keys()];
  return (
    <div className="fill-editor gradient-editor">
      <h3>Gradient</h3>
      <RampStrip ramp={fillOrGradient && reverse ? [...ramp].reverse() : ramp} w={296} h={22} />
      {fillOrGradient && reverse && <p className="hint">Reverse is on: it paints from the right end of this ramp.</p>}
      <CheckBox
        label="From the primary to the secondary color"
        tooltip="The gradient runs from the primary color to the secondary through the colors between them, and follows them as you pick others. An edit of its colors makes them the gradient's own."
        checked={style.rampColors}
        onChange={(v) => set(owner, v ? { rampColors: true } : { rampColors: false, ramp })}
      />
      <div className="ramp-chips">
        {ramp.map((c, i) => (
          <span
            key={i}
            className="ramp-chip"
            draggable
            title={`${c} ${names[c] ?? ''}\nClick: make it the primary color · Shift+click: put the primary here · drag: move it · ×: remove it`}
            style={{ background: hexColor(rgb[c]) }}
            onDragStart={() => setDragged(i)}
            onDragOver={(e) => e.preventDefault()}
            onDrop={() => {
              if (dragged !== null && dragged !== i) edit(moveInRamp(ramp, dragged, i));
              setDragged(null);
            }}
            onClick={(e) => {
              if (e.shiftKey) edit(ramp.map((v, j) => (j === i ? primary : v)));
              else {
                if (style.rampColors) edit(ramp);
                documentStore.set({ primary: c });
              }
            }}
            onContextMenu={(e) => {
              e.preventDefault();
              edit(removeFromRamp(ramp, i));
            }}
          >
            <button
              type="button"
              aria-label={`Remove ${i}`}
              onClick={(e) => {
                e.stopPropagation();
                edit(removeFromRamp(ramp, i));
              }}
            >
              ×
            </button>
          </span>
        ))}
        <button type="button" title="Add the primary color" onClick={() => edit(appendToRamp(ramp, primary))}>
          +
        </button>
      </div>
      <p className="hint">Click a color to make it the primary · Shift+click puts the primary there · drag to move it · × removes it.</p>
      <div className="editor-row">
        <button type="button" onClick={() => edit(appendToRamp(ramp, primary))}>
          + Primary
        </button>
        <button type="button" onClick={() => edit(appendToRamp(ramp, secondary))}>
          + Secondary
        </button>
        <button
          type="button"
          onClick={() => edit(rgb.length >= 16 ? autoRamp(rgb, primary, secondary, documentStore.getState().doc?.settings.allowed ?? Array.from({ length: 16 }, () => true)) : ramp)}
        >
          Auto
        </button>
        <button
          type="button"
          title={fillOrGradient ? "Paint it from the other end (the bar's Reverse; the ramp stays as it is)" : 'Turn the ramp round'}
          onClick={() => (fillOrGradient ? toolStore.setOptions({ gradReverse: !reverse }) : edit([...ramp].reverse()))}
        >
          Reverse
        </button>
      </div>
      <div className="editor-row">
        <Select<string>
          label="Ramps…"
          value=""
          options={[{ value: '', label: 'Ramps…' }, ...builtInRamps.map((r) => ({ value: r.name, label: r.name }))]}
          onChange={(name) => {
            const r = builtInRamps.find((b) => b.name === name);
            if (!r) return;
            if (r.colors === null) set(owner, { rampColors: true });
            else edit(r.colors);
          }}
        />
      </div>
      <SavedList
        names={saved}
        onUse={(name) => {
          const r = library.list().get(name);
          if (r) edit(r);
        }}
        onForget={(name) => {
          library.forget(name);
          refresh();
        }}
      />
      <SaveRow
        placeholder="A name for this ramp"
        tooltip="Keep this ramp (in this browser)"
        onSave={(name) => {
          library.save(name, ramp);
          refresh();
        }}
      />
      <div className="editor-row">
        <span className="opt-label">Dither</span>
        <Select<string> label="Dither" value={style.dither} options={mapOptions('None (bands)')} onChange={(v) => set(owner, { dither: toMap(v) })} />
      </div>
      <div
        className="editor-row"
        title="Where the gradient points: a click places it so, a live gradient turns to it, and a drawn line sets it. Boxes, text and stamps use it too"
      >
        <span className="opt-label">Angle</span>
        <NumberBox label="Angle" step={15} value={style.angle} fix={(v) => ((Math.round(v) % 360) + 360) % 360} onChange={(v) => set(owner, { angle: v })} />
        <span>°</span>
        {arrows.map(([arrow, a]) => (
          <button key={a} type="button" className={style.angle === a ? 'chosen' : undefined} aria-label={`${a}°`} onClick={() => set(owner, { angle: a })}>
            {arrow}
          </button>
        ))}
      </div>
      <div className="editor-row">
        <span className="opt-label">Ramp</span>
        <Segmented<RepeatMode> label="Ramp" options={repeatOptions} value={style.repeat} onChange={(v) => set(owner, { repeat: v })} />
        <span>×</span>
        <Stepper label="Cycles" value={style.cycles} min={1} max={16} onChange={(v) => set(owner, { cycles: v })} />
      </div>
      <label className="editor-row" title="Leans the ramp toward its start (−) or its end (+)">
        <span className="opt-label">Bias</span>
        <input type="range" aria-label="Bias" min={-2} max={2} step={0.05} value={style.bias} onChange={(e) => set(owner, { bias: Number(e.currentTarget.value) })} />
        <span>{style.bias.toFixed(2)}</span>
      </label>
      <label className="editor-row" title="Shifts the ramp along">
        <span className="opt-label">Offset</span>
        <input type="range" aria-label="Offset" min={0} max={1} step={0.01} value={style.offset} onChange={(e) => set(owner, { offset: Number(e.currentTarget.value) })} />
        <span>{style.offset.toFixed(2)}</span>
      </label>
      <p className="hint">
        {fillOrGradient
          ? 'Drag where the gradient goes, then drag its ends to adjust; Enter applies it. A click uses the angle.'
          : 'A box, text or stamp: the gradient runs across it at the angle.'}
      </p>
    </div>
  );
}

// ---- generated ----

// A new seed 1-99,999 other than the current one.
export function newSeed(current: number, random: () => number = Math.random): number {
  for (;;) {
    const s = 1 + Math.floor(random() * 99999);
    if (s !== current) return s;
  }
}

const withScale = (gen: GenSettings, scale: number | undefined): GenSettings => {
  const own: GenValues = Object.hasOwn(gen.sets, gen.id) ? gen.sets[gen.id] : {};
  const { scale: _old, ...rest } = own;
  return { ...gen, sets: { ...gen.sets, [gen.id]: scale === undefined ? rest : { ...rest, scale } } };
};

// The scales whose structure repeats on the grid's cells, ascending; null when stepping isn't
// aligned (align off, no cells, or nothing in the pattern repeats).
export function alignedScales(gen: GenSettings, grid: FillGrid, ramp: readonly number[]): number[] | null {
  const d = patternDescriptor(gen.id);
  if (!gen.align || grid.cell === null || d.pitch === undefined) return null;
  const found = new Set<number>();
  for (let s = d.scale.min; s <= d.scale.max; s++) found.add(choosePattern(withScale(gen, s), grid, ramp).scale);
  return [...found].sort((a, b) => a - b);
}

// The next aligned scale above (dir 1) or below (dir −1), or the current one at the end.
export function stepAligned(list: readonly number[], current: number, dir: 1 | -1): number {
  const next = dir > 0 ? list.find((s) => s > current) : [...list].reverse().find((s) => s < current);
  return next ?? current;
}

// A typed scale snapped to the nearest aligned one (ties to the larger).
export function snapAligned(list: readonly number[], v: number): number {
  let best = list[0] ?? v;
  for (const s of list) if (Math.abs(s - v) <= Math.abs(best - v)) best = s;
  return best;
}

// Through the ramp switched: a scale that was the default of one state becomes the other's.
export function switchRamp(gen: GenSettings, grid: FillGrid, ramp: readonly number[], on: boolean): GenSettings {
  const own = Object.hasOwn(gen.sets, gen.id) ? gen.sets[gen.id] : {};
  const byDefault = choosePattern(withScale(gen, undefined), grid, ramp).scale;
  const next = { ...gen, ramp: on };
  return own.scale === byDefault ? withScale(next, undefined) : next;
}

// Raising Fish scales' rings to 3 or more raises its scale to at least round(16 ÷ the pixel width).
export function paramChange(gen: GenSettings, grid: FillGrid, ramp: readonly number[], key: 'a' | 'b', v: number): GenSettings {
  const own = Object.hasOwn(gen.sets, gen.id) ? gen.sets[gen.id] : {};
  let next: GenSettings = { ...gen, sets: { ...gen.sets, [gen.id]: { ...own, [key]: v } } };
  if (gen.id === 'scales' && key === 'a' && v >= 3) {
    const least = Math.round(16 / Math.max(1, grid.ax));
    const scale = choosePattern(next, grid, ramp).scale;
    if (scale < least) next = withScale(next, least);
  }
  return next;
}

// The characters a generated fill needs painted over the whole charset logo: the primary colour
// (in ramp mode the pixels of the primary colour) as the ink, the rest as the paper, see-through
// pixels keeping the picture's; the blank and full characters and the reserved ones counted as the
// charset holds them. Null unless the picture is whole 8 × 8 characters.
export function generatedCharacters(
  style: FillStyle,
  grid: FillGrid,
  primary: number,
  picture: { readonly shown: ArrayLike<number>; readonly w: number; readonly h: number },
  reserved: number,
): number | null {
  const { shown, w, h } = picture;
  if (w <= 0 || h <= 0 || w % 8 !== 0 || h % 8 !== 0 || shown.length < w * h) return null;
  // The logo reads colour 0 as a set bit, any other as a clear one.
  const ink = 0;
  const paper = 1;
  const rampMode = choosePattern(style.gen, grid, style.ramp).rampMode;
  const fill = generatedFill(style, grid, ink, paper);
  const plane = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) {
    const fy = grid.row(y);
    for (let x = 0; x < w; x++) {
      const c = fill(grid.column(x, y), fy);
      plane[y * w + x] = c < 0 ? shown[y * w + x] : rampMode ? (c === primary ? ink : paper) : c;
    }
  }
  return reserved + buildCharsetModel(plane, w, h, null).chars.length;
}

// "{n} of {limit} characters over the whole picture", with how many too many.
export function characterCountText(n: number, limit: number): string {
  const over = n > limit ? `: ${formatCount(n - limit)} too many` : '';
  return `${formatCount(n)} of ${formatCount(limit)} characters over the whole picture${over}`;
}

// The logo's count line for the generated editor, or null outside the logo.
function useCharacterCount(style: FillStyle, grid: FillGrid): { n: number; limit: number } | null {
  const pic = useStore(documentStore.store, (s) => s.pic);
  const primary = useStore(documentStore.store, (s) => s.primary);
  const logo = useStore(documentStore.store, (s) => (s.doc ? documentStore.formatInfo(s.doc.settings.format)?.family === 'logo' : false));
  const version = grid.version;
  return useMemo(() => {
    void version;
    const report = logo && pic ? readCharsetReport(pic.report) : null;
    if (!pic || !report) return null;
    const n = generatedCharacters(style, grid, primary, pic, report.reserved);
    return n === null ? null : { n, limit: report.limit };
  }, [style, grid, version, primary, pic, logo]);
}

const ditheredPatterns = (gen: GenSettings, a: number) =>
  ['plasma', 'bevel', 'tartan'].includes(gen.id) || (gen.id === 'cubes' && a === 0) || (gen.id === 'floor' && a === 1);

export function GeneratedEditor({ owner }: { owner: FillOwner }) {
  const style = useFill(owner);
  const grid = useGrid();
  const gen = style.gen;
  const d = patternDescriptor(gen.id);
  const chosen = choosePattern(gen, grid, style.ramp);
  const aligned = alignedScales(gen, grid, style.ramp);
  const setGen = (next: GenSettings) => set(owner, { gen: next });
  const rampMode = gen.ramp && d.ramp;
  const plan = grid.plan;
  const share = rampMode && !gen.keep ? cellLimitShare(style, grid) : 0;
  const characters = useCharacterCount(style, grid);
  const cell = grid.cell;
  const limitText = plan === null ? '' : `${plan.limit}${plan.free !== 0 ? ' and the free ones' : ''}`;
  const alignTitle =
    cell === null
      ? 'This format has no color cells to align to'
      : d.pitch === undefined
        ? 'Nothing in this fill repeats to align to the cells: it is made for the picture'
        : `The scale snapped so the structure repeats on the ${cell[0]} × ${cell[1]} color cells: each cell then holds the same piece of it, so a tile recolored later recolors whole cells, and a charset reuses its characters. Two-color fills don't clash either way.`;
  const param = (key: 'a' | 'b') => {
    const spec = d[key];
    if (!spec) return null;
    const value = key === 'a' ? chosen.a : chosen.b;
    const change = (v: number) => setGen(paramChange(gen, grid, style.ramp, key, v));
    if (spec.options)
      return (
        <span key={key} className="editor-row" title={spec.title}>
          <span className="opt-label">{spec.label}</span>
          <Select<string> label={spec.label} value={String(value)} options={spec.options.map((o, i) => ({ value: String(i), label: o }))} onChange={(v) => change(Number(v))} />
        </span>
      );
    if (spec.max - spec.min <= 24 && spec.unit !== '%')
      return (
        <span key={key} className="editor-row" title={spec.title}>
          <Stepper label={spec.label} value={value} min={spec.min} max={spec.max} onChange={change} />
          {spec.unit && <span>{spec.unit.trim()}</span>}
        </span>
      );
    return (
      <label key={key} className="editor-row" title={spec.title}>
        <span className="opt-label">{spec.label}</span>
        <input type="range" aria-label={spec.label} min={spec.min} max={spec.max} step={1} value={value} onChange={(e) => change(Number(e.currentTarget.value))} />
        <span>{`${value}${spec.unit ?? ''}`}</span>
      </label>
    );
  };
  const setScale = (v: number) => {
    const held = clamp(Math.round(v), d.scale.min, d.scale.max);
    setGen(withScale(gen, aligned === null ? held : snapAligned(aligned, held)));
  };
  const hint = rampMode
    ? gen.keep && plan !== null
      ? `Its values take the ramp's colors, dithered: in each color cell the ${limitText} it may have that show them best.`
      : "Its values take the ramp's colors, dithered, every pixel its own."
    : 'The primary color on the lines and shapes.';
  return (
    <div className="fill-editor generated-editor">
      <h3>{`Generated: ${d.name}`}</h3>
      <StylePreview style={style} w={148} h={44} zoom={2} />
      <div className="generated-list">
        {patternCatalogue.map((p) => (
          <button key={p.id} type="button" className={p.id === gen.id ? 'chosen' : undefined} title={`${p.name}: ${p.title}`} onClick={() => setGen({ ...gen, id: p.id })}>
            <StylePreview style={{ ...style, gen: { ...gen, id: p.id } }} w={52} h={30} zoom={1} />
            {p.name}
          </button>
        ))}
      </div>
      <span className="editor-row stepper" title={aligned === null ? d.scale.title : `${d.scale.title}. Aligned: the scales whose structure repeats on the cells`}>
        <span className="opt-label">Scale</span>
        <button type="button" aria-label="Scale less" onClick={() => (aligned === null ? setScale(chosen.scale - 1) : setGen(withScale(gen, stepAligned(aligned, chosen.scale, -1))))}>
          −
        </button>
        <NumberBox label="Scale" value={chosen.scale} fix={(v) => v} onChange={setScale} />
        <button type="button" aria-label="Scale more" onClick={() => (aligned === null ? setScale(chosen.scale + 1) : setGen(withScale(gen, stepAligned(aligned, chosen.scale, 1))))}>
          +
        </button>
      </span>
      <div className="editor-row" title="The same seed makes the same fill">
        <span className="opt-label">Seed</span>
        <NumberBox label="Seed" value={gen.seed} fix={(v) => clamp(Math.round(v), 1, 99999)} onChange={(v) => setGen({ ...gen, seed: v })} />
        <button type="button" title="A new seed" onClick={() => setGen({ ...gen, seed: newSeed(gen.seed) })}>
          New
        </button>
      </div>
      {param('a')}
      {param('b')}
      <CheckBox label="Align to cells" tooltip={alignTitle} disabled={cell === null || d.pitch === undefined} checked={gen.align} onChange={(v) => setGen({ ...gen, align: v })} />
      {d.ramp && (
        <CheckBox
          label="Through the ramp"
          tooltip="Its value through the gradient's ramp of colors, dithered, instead of the two paint colors"
          checked={gen.ramp}
          onChange={(v) => setGen(switchRamp(gen, grid, style.ramp, v))}
        />
      )}
      {characters && (
        <p
          className={characters.n > characters.limit ? 'hint char-count warn-text' : 'hint char-count'}
          title="The characters this fill needs over the whole picture (the primary color as the ink), the blank and full ones and those reserved for the program included, and the charset's limit"
        >
          {characterCountText(characters.n, characters.limit)}
        </p>
      )}
      {rampMode ? (
        <>
          <RampStrip ramp={style.ramp} w={296} h={14} />
          <div className="editor-row">
            <Select<string>
              label="Ramps…"
              tooltip="The gradient's ramp (the gradient fills share it)"
              value=""
              options={[{ value: '', label: 'Ramps…' }, ...builtInRamps.filter((r) => r.colors !== null).map((r) => ({ value: r.name, label: r.name }))]}
              onChange={(name) => {
                const r = builtInRamps.find((b) => b.name === name)?.colors;
                if (r) set(owner, { ramp: r, rampColors: false });
              }}
            />
            <Select<string> label="Dither" value={style.dither} options={mapOptions('None (bands)')} onChange={(v) => set(owner, { dither: toMap(v) })} />
          </div>
          <CheckBox
            label="Keep to the cell"
            tooltip={
              cell === null
                ? 'This format has no color cells: every pixel takes its own ramp color'
                : `Each ${cell[0]} × ${cell[1]} color cell keeps to the ramp colors it may have (${limitText}): those its values need most, dithered between, so nothing is recolored when it is painted. Off: every pixel takes its own ramp color, and the cells' limits recolor what doesn't fit.`
            }
            checked={gen.keep}
            onChange={(v) => setGen({ ...gen, keep: v })}
          />
          <button type="button" title="The ramp the other way round" onClick={() => set(owner, { ramp: [...style.ramp].reverse(), rampColors: false })}>
            Reverse
          </button>
          {share >= 0.0005 && (
            <p
              className="hint warn-text"
              title="Painted over the whole picture, this share of the pixels would leave their cells over the limit: the Cells option recolors them (or refuses them). Keep to the cell avoids it."
            >
              {`~${share < 0.01 ? '<1' : String(Math.round(share * 100))}% will be recolored in this format`}
            </p>
          )}
        </>
      ) : (
        <>
          <CheckBox
            label="Secondary is see-through"
            tooltip="The secondary color doesn't paint: only the lines and shapes change pixels"
            checked={gen.clear}
            onChange={(v) => setGen({ ...gen, clear: v })}
          />
          <CheckBox label="Invert" tooltip="The two colors swapped" checked={gen.invert} onChange={(v) => setGen({ ...gen, invert: v })} />
          {ditheredPatterns(gen, chosen.a) && (
            <span className="editor-row" title="How the shades between the two colors are dithered">
              <span className="opt-label">Dither</span>
              <Select<string> label="Dither" value={style.dither === 'none' ? 'bayer4' : style.dither} options={mapOptions(null)} onChange={(v) => set(owner, { dither: toMap(v) })} />
            </span>
          )}
        </>
      )}
      <p className="hint">{`${d.tiles} From the picture's top left corner, in the format's own pixels, so fills side by side line up. ${hint}`}</p>
    </div>
  );
}

// ---- the buttons beside the fill style choice ----

export function FillEditorButton({ owner }: { owner: FillOwner }) {
  const style = useFill(owner);
  const grid = useGrid();
  switch (style.kind) {
    case 'pattern':
      return (
        <PopoverButton label={<StylePreview style={{ ...style, kind: 'pattern' }} w={24} h={8} zoom={1} />} title="Edit the pattern" width={320} className="fill-editor-button">
          <PatternEditor owner={owner} />
        </PopoverButton>
      );
    case 'tile':
      return (
        <PopoverButton
          label={isEmptyTile(style.tile) ? 'None yet' : <TileCanvas tile={lineUp(style.tile, grid.description)} zoom={2} ax={grid.ax} />}
          title="Edit the pattern"
          width={330}
          className="fill-editor-button"
        >
          <TileEditor owner={owner} />
        </PopoverButton>
      );
    case 'dither': {
      const map = style.dither === 'none' ? 'bayer4' : style.dither;
      const label = thresholdMapList.find((m) => m.id === map)?.label ?? map;
      return (
        <PopoverButton
          label={
            <>
              <StylePreview style={style} w={12} h={8} zoom={1} />
              {`${percentText(style.level)}%`}
            </>
          }
          title={`Edit the dither mix: ${percentText(style.level)}%, ${label}`}
          width={320}
          className="fill-editor-button"
        >
          <DitherEditor owner={owner} />
        </PopoverButton>
      );
    }
    case 'generated':
      return (
        <PopoverButton
          label={
            <>
              <StylePreview style={style} w={24} h={8} zoom={2} />
              {patternDescriptor(style.gen.id).name}
            </>
          }
          title="Edit the generated fill"
          width={330}
          className="fill-editor-button"
        >
          <GeneratedEditor owner={owner} />
        </PopoverButton>
      );
    case 'solid':
      return null;
    default:
      return (
        <PopoverButton label={<GradientButtonStrip owner={owner} />} title="Edit the gradient" width={330} className="fill-editor-button">
          <GradientEditor owner={owner} />
        </PopoverButton>
      );
  }
}

// The ramp as it paints, on the fill grid (the Fill and Gradient tools' with their Reverse).
function GradientButtonStrip({ owner }: { owner: FillOwner }) {
  return <PaintedRampStrip owner={owner} width={96} height={14} />;
}

fillEditorSlot.Button = FillEditorButton;
