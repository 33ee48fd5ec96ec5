// Fill styles: which colour index a painting operation puts at each pixel it covers. A style is
// evaluated on the fill grid's format pixels without asking the back end: an evaluator is
// prepared once per style and grid (tables read, rows parsed), then each pixel is a few
// arithmetic steps and table reads, allocating nothing. The result is a colour index 0-15, or -1
// to leave the pixel as it was.

import { deltaE2, paletteLab, type Lab, type Rgb } from '../colour/lab';
import type { FillGrid } from './fill_grid';
import { isMapChoice, thresholdLookup, type ThresholdLookup } from './threshold_maps';
import { emptyTile, isEmptyTile, readPosition, readTile, type Tile } from './tile';
import type { MapChoice } from './vocabulary';

export const fillKinds = ['solid', 'pattern', 'tile', 'dither', 'linear', 'radial', 'diamond', 'conical', 'generated'] as const;
export type FillKind = (typeof fillKinds)[number];
export type RepeatMode = 'clamp' | 'repeat' | 'mirror';

// A one-bit pattern: rows of "#" (set) and "." (clear), used by repetition.
export interface PatternRecord {
  readonly rows: readonly string[];
  readonly name: string;
  // Each cell this many format pixels square, 1-8.
  readonly scale: number;
  // The secondary colour is see-through.
  readonly clear: boolean;
  // Set and clear swapped.
  readonly invert: boolean;
  // Origin in format pixels.
  readonly ox: number;
  readonly oy: number;
  // The format-pixel position it was picked up at.
  readonly from: readonly [number, number] | null;
}

// The user's own values for one generated pattern.
export interface GenValues {
  readonly scale?: number;
  readonly a?: number;
  readonly b?: number;
}

export interface GenSettings {
  readonly id: string;
  readonly seed: number;
  readonly align: boolean;
  readonly ramp: boolean;
  readonly keep: boolean;
  readonly clear: boolean;
  readonly invert: boolean;
  readonly sets: Readonly<Record<string, GenValues>>;
}

export interface FillStyle {
  readonly kind: FillKind;
  // Colour indexes from the ramp's start to its end.
  readonly ramp: readonly number[];
  // The ramp is made from the primary to the secondary colour.
  readonly rampColors: boolean;
  readonly dither: MapChoice;
  // Whole degrees 0-359, 0 pointing right, 90 down.
  readonly angle: number;
  readonly repeat: RepeatMode;
  readonly cycles: number;
  readonly bias: number;
  readonly offset: number;
  readonly pattern: PatternRecord;
  // The dither kind's mix level.
  readonly level: number;
  readonly mixClear: boolean;
  readonly gen: GenSettings;
  readonly tile: Tile;
}

export const defaultRamp: readonly number[] = [0, 6, 14, 3, 1];

export function checkerboardPattern(): PatternRecord {
  return { rows: ['#.', '.#'], name: 'Checkerboard', scale: 1, clear: false, invert: false, ox: 0, oy: 0, from: null };
}

export function defaultGenSettings(): GenSettings {
  return { id: 'maze', seed: 1982, align: true, ramp: false, keep: true, clear: false, invert: false, sets: {} };
}

export function defaultFillStyle(): FillStyle {
  return {
    kind: 'solid',
    ramp: defaultRamp,
    rampColors: false,
    dither: 'bayer4',
    angle: 90,
    repeat: 'clamp',
    cycles: 1,
    bias: 0,
    offset: 0,
    pattern: checkerboardPattern(),
    level: 0.5,
    mixClear: false,
    gen: defaultGenSettings(),
    tile: emptyTile(),
  };
}

// A style is a gradient unless it is one of the flat kinds.
export function isGradient(kind: FillKind): boolean {
  return kind === 'linear' || kind === 'radial' || kind === 'diamond' || kind === 'conical';
}

export const noTileText =
  'No pattern of its own colors yet: select some pixels, then Edit ▸ Brush ▸ Use selection as fill pattern (Ctrl+Shift+B).';

// ---- reading stored styles: a stored value never stops painting ----

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// A number clamped into lo-hi (rounded when whole), or the default for anything but a number.
function numberIn(v: unknown, lo: number, hi: number, fallback: number, whole = false): number {
  if (typeof v !== 'number' || Number.isNaN(v)) return fallback;
  const n = Math.min(hi, Math.max(lo, v));
  return whole ? Math.round(n) : n;
}
const finiteOr = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const booleanOr = (v: unknown, fallback: boolean): boolean => (typeof v === 'boolean' ? v : fallback);
const stringOr = (v: unknown, fallback: string): string => (typeof v === 'string' ? v : fallback);
function oneOf<T extends string>(v: unknown, values: readonly T[], fallback: T): T {
  return values.find((x) => x === v) ?? fallback;
}

// A colour list; any entry outside 0-15 (or no entry at all) gives the fallback.
export function readRamp(v: unknown, fallback: readonly number[] = defaultRamp): readonly number[] {
  if (!Array.isArray(v) || v.length === 0) return fallback;
  const list: unknown[] = v;
  const out: number[] = [];
  for (const c of list) {
    if (typeof c !== 'number' || !Number.isInteger(c) || c < 0 || c > 15) return fallback;
    out.push(c);
  }
  return out;
}

// A stored pattern over the default; no rows, or an empty row, is the Checkerboard.
export function readPattern(v: unknown, base: PatternRecord = checkerboardPattern()): PatternRecord {
  if (!isRecord(v)) return base;
  const rows = v.rows === undefined ? base.rows : v.rows;
  if (!Array.isArray(rows) || rows.length === 0 || !rows.every((r): r is string => typeof r === 'string' && r.length > 0))
    return checkerboardPattern();
  const from = readPosition(v.from);
  return {
    rows,
    name: stringOr(v.name, base.name),
    scale: numberIn(v.scale, 1, 8, base.scale, true),
    clear: booleanOr(v.clear, base.clear),
    invert: booleanOr(v.invert, base.invert),
    ox: finiteOr(v.ox, base.ox),
    oy: finiteOr(v.oy, base.oy),
    from: from === undefined ? base.from : from,
  };
}

function readGenValues(v: unknown): Readonly<Record<string, GenValues>> {
  const out: Record<string, GenValues> = {};
  if (!isRecord(v)) return out;
  for (const [id, entry] of Object.entries(v)) {
    if (!isRecord(entry)) continue;
    const values: { scale?: number; a?: number; b?: number } = {};
    for (const key of ['scale', 'a', 'b'] as const) {
      const n = entry[key];
      if (typeof n === 'number' && Number.isFinite(n)) values[key] = n;
    }
    out[id] = values;
  }
  return out;
}

// A seed that isn't a whole number 1-99999 is the default one.
export function readSeed(v: unknown): number {
  return typeof v === 'number' && Number.isInteger(v) && v >= 1 && v <= 99999 ? v : defaultGenSettings().seed;
}

// Generated-pattern settings over the default; the sets are the stored ones only.
export function readGenSettings(v: unknown, base: GenSettings = defaultGenSettings()): GenSettings {
  if (!isRecord(v)) return base;
  return {
    id: stringOr(v.id, base.id),
    seed: v.seed === undefined ? base.seed : readSeed(v.seed),
    align: booleanOr(v.align, base.align),
    ramp: booleanOr(v.ramp, base.ramp),
    keep: booleanOr(v.keep, base.keep),
    clear: booleanOr(v.clear, base.clear),
    invert: booleanOr(v.invert, base.invert),
    sets: v.sets === undefined ? base.sets : readGenValues(v.sets),
  };
}

// A stored style over a default one: numbers clamped, anything unreadable its default, an
// unknown map bayer4, a tile that fails its check the empty tile. Members it doesn't know go.
export function readFillStyle(v: unknown, base: FillStyle = defaultFillStyle()): FillStyle {
  if (!isRecord(v)) return base;
  const dither = v.dither === undefined ? base.dither : isMapChoice(v.dither) ? v.dither : 'bayer4';
  return {
    kind: oneOf(v.kind, fillKinds, base.kind),
    ramp: v.ramp === undefined ? base.ramp : readRamp(v.ramp),
    rampColors: booleanOr(v.rampColors, base.rampColors),
    dither,
    angle: numberIn(v.angle, 0, 359, base.angle, true),
    repeat: oneOf(v.repeat, ['clamp', 'repeat', 'mirror'] as const, base.repeat),
    cycles: numberIn(v.cycles, 1, 16, base.cycles, true),
    bias: numberIn(v.bias, -2, 2, base.bias),
    offset: numberIn(v.offset, 0, 1, base.offset),
    pattern: v.pattern === undefined ? base.pattern : readPattern(v.pattern, base.pattern),
    level: numberIn(v.level, 0, 1, base.level),
    mixClear: booleanOr(v.mixClear, base.mixClear),
    gen: v.gen === undefined ? base.gen : readGenSettings(v.gen, base.gen),
    tile: v.tile === undefined ? base.tile : readTile(v.tile),
  };
}

// ---- gradients and ramps ----

// A gradient's start point A and end point B in picture pixels (fractions allowed).
export interface GradientGeometry {
  readonly ax: number;
  readonly ay: number;
  readonly bx: number;
  readonly by: number;
}

export type PixelAspect = readonly [number, number];

// The gradient geometry for the bounding box (x0, y0)-(x1, y1), corners inclusive.
export function defaultGeometry(
  style: Pick<FillStyle, 'kind' | 'angle'>,
  aspect: PixelAspect,
  x0: number,
  y0: number,
  x1: number,
  y1: number,
): GradientGeometry {
  const [sx, sy] = aspect;
  const cx = (x0 + x1 + 1) / 2;
  const cy = (y0 + y1 + 1) / 2;
  const a = (style.angle * Math.PI) / 180;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const bw = (x1 - x0 + 1) * sx;
  const bh = (y1 - y0 + 1) * sy;
  if (style.kind === 'linear') {
    const h = (Math.abs(cos) * bw + Math.abs(sin) * bh) / 2;
    const dx = (cos * h) / sx;
    const dy = (sin * h) / sy;
    return { ax: cx - dx, ay: cy - dy, bx: cx + dx, by: cy + dy };
  }
  const r = Math.sqrt(bw * bw + bh * bh) / 2;
  return { ax: cx, ay: cy, bx: cx + (cos * r) / sx, by: cy + (sin * r) / sy };
}

type RampMappingStyle = Pick<FillStyle, 'cycles' | 'offset' | 'repeat' | 'bias'>;

// The ramp position t' of a gradient position t (cycles, offset, repeat, clamp, bias), its
// constants worked out once for a style.
export function rampMapping(style: RampMappingStyle): (t: number) => number {
  const { cycles, offset } = style;
  const repeat = style.repeat === 'repeat' ? 1 : style.repeat === 'mirror' ? 2 : 0;
  const power = style.bias !== 0 ? Math.pow(2, -style.bias) : 1;
  return (t) => {
    let u = t * cycles + offset;
    if (repeat === 1) {
      // The fractional part, except that a whole number above 0 is the ramp's end.
      const whole = Math.floor(u);
      u = u > 0 && u === whole ? 1 : u - whole;
    } else if (repeat === 2) {
      // There and back: folded into 0-2, the way back mirrored.
      u -= 2 * Math.floor(u / 2);
      if (u > 1) u = 2 - u;
    }
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    // u to the power, as exp(power × ln u): the same number to the last bits that engines round
    // apart anyway, in half the time of Math.pow (0 stays 0, 1 stays 1).
    return power !== 1 ? Math.exp(power * Math.log(u)) : u;
  };
}

export function mapRamp(t: number, style: RampMappingStyle): number {
  return rampMapping(style)(t);
}

// The ramp from colour s to colour e through the allowed colours near the Lab line between them.
export function autoRamp(palette: readonly Rgb[], s: number, e: number, allowed: readonly boolean[]): number[] {
  const lab = paletteLab(palette);
  const ls = lab[s];
  const le = lab[e];
  const d: Lab = [le[0] - ls[0], le[1] - ls[1], le[2] - ls[2]];
  const d2 = deltaE2(le, ls) || 1;
  const reach = 0.28 * Math.sqrt(d2) + 6;
  const joined: { c: number; w: number }[] = [];
  for (let c = 0; c < lab.length; c++) {
    if (c === s || c === e || !allowed[c]) continue;
    const lc = lab[c];
    const w = ((lc[0] - ls[0]) * d[0] + (lc[1] - ls[1]) * d[1] + (lc[2] - ls[2]) * d[2]) / d2;
    if (!(w > 0.04 && w < 0.96)) continue;
    const onLine: Lab = [ls[0] + w * d[0], ls[1] + w * d[1], ls[2] + w * d[2]];
    if (Math.sqrt(deltaE2(lc, onLine)) < reach) joined.push({ c, w });
  }
  joined.sort((a, b) => a.w - b.w);
  return [s, ...joined.map((j) => j.c), e];
}

// The style as it paints: the automatic ramp in place of its own when `rampColors` is set,
// reversed when asked.
export function rampForPainting(
  style: FillStyle,
  palette: readonly Rgb[],
  primary: number,
  secondary: number,
  allowed: readonly boolean[],
  reverse: boolean,
): FillStyle {
  if (!style.rampColors && !reverse) return style;
  const ramp = style.rampColors ? autoRamp(palette, primary, secondary, allowed) : [...style.ramp];
  return { ...style, ramp: reverse ? ramp.reverse() : ramp };
}

// A one-bit pattern's rows resized to w × h by repetition.
export function resizePattern(rows: readonly string[], w: number, h: number): string[] {
  return Array.from({ length: h }, (_, y) => {
    const row = rows[y % rows.length];
    return Array.from({ length: w }, (_, x) => row[x % row.length]).join('');
  });
}

// The soft brush's weight of a pixel whose centre lies (dx, dy) from the brush centre.
export function softBrushWeight(dx: number, dy: number, size: number, aspect: number): number {
  if (size <= 2) return 1;
  const ry = dy / aspect;
  const r = Math.sqrt(dx * dx + ry * ry) / (size / 2);
  if (r >= 1) return 0;
  if (r <= 0.4) return 1;
  const c = (r - 0.4) / 0.6;
  return 1 - c * c * (3 - 2 * c);
}

// ---- evaluation ----

// What one painting operation gives every pixel: the paint colours, the picture's pixel aspect
// and, for gradients, the geometry (A and B at the origin when missing).
export interface FillInputs {
  readonly primary: number;
  readonly secondary: number;
  readonly aspect?: PixelAspect;
  readonly geometry?: GradientGeometry | null;
}

// A picture pixel's colour index, or -1.
export type PixelFill = (x: number, y: number) => number;
// A format pixel's colour index, or -1 (a generated pattern's reading).
export type FormatFill = (fx: number, fy: number) => number;

// The registration point of the generated patterns; until they are there, "generated" paints nothing.
export type GeneratedMaker = (style: FillStyle, grid: FillGrid, primary: number, secondary: number) => FormatFill;
let generatedMaker: GeneratedMaker | null = null;
export function registerGeneratedFill(maker: GeneratedMaker | null): void {
  generatedMaker = maker;
}

const nonNegativeMod = (v: number, n: number): number => v - n * Math.floor(v / n);

// The parts of a style that depend on it and the grid alone.
interface Prepared {
  readonly version: number;
  readonly grid: FillGrid;
  // Pattern rows: 1 where set (after invert), 0 where clear.
  readonly rows: readonly Uint8Array[];
  // Tile colour indexes, -1 see-through.
  readonly tile: Int8Array;
  readonly mix: ThresholdLookup;
  readonly step: ThresholdLookup;
  readonly ramp: Int8Array;
}

const preparedCache = new WeakMap<FillStyle, Prepared>();

function prepare(style: FillStyle, grid: FillGrid): Prepared {
  const known = preparedCache.get(style);
  if (known !== undefined && known.grid === grid && known.version === grid.version) return known;
  const invert = style.pattern.invert;
  const rows = style.pattern.rows.map((r) => Uint8Array.from(r, (ch) => ((ch === '#') !== invert ? 1 : 0)));
  const tile = Int8Array.from(style.tile.pix, (ch) => (ch === '.' ? -1 : parseInt(ch, 16)));
  const prepared: Prepared = {
    version: grid.version,
    grid,
    rows,
    tile,
    mix: thresholdLookup(style.dither === 'none' ? 'bayer4' : style.dither, grid),
    step: thresholdLookup(style.dither, grid),
    ramp: Int8Array.from(style.ramp),
  };
  preparedCache.set(style, prepared);
  return prepared;
}

// The style's colour at every format pixel.
function formatFill(style: FillStyle, p: Prepared, primary: number, secondary: number): FormatFill | null {
  switch (style.kind) {
    case 'solid':
      return () => primary;
    case 'pattern': {
      const { rows } = p;
      const { ox, oy, clear } = style.pattern;
      const scale = style.pattern.scale;
      const off = clear ? -1 : secondary;
      return (fx, fy) => {
        const row = rows[nonNegativeMod(Math.floor((fy - oy) / scale), rows.length)];
        return row[nonNegativeMod(Math.floor((fx - ox) / scale), row.length)] ? primary : off;
      };
    }
    case 'tile': {
      const t = style.tile;
      if (isEmptyTile(t)) return () => -1;
      const { tile } = p;
      const scale = Math.max(1, t.scale);
      return (fx, fy) =>
        tile[nonNegativeMod(Math.floor((fy - t.oy) / scale), t.h) * t.w + nonNegativeMod(Math.floor((fx - t.ox) / scale), t.w)];
    }
    case 'dither': {
      const { mix } = p;
      const level = style.level;
      const off = style.mixClear ? -1 : secondary;
      return (fx, fy) => (mix(fx, fy) < level ? primary : off);
    }
    case 'generated':
      return generatedMaker === null ? () => -1 : generatedMaker(style, p.grid, primary, secondary);
    default:
      return null;
  }
}

type GradientKind = 'linear' | 'radial' | 'diamond' | 'conical';
const isGradientKind = (kind: FillKind): kind is GradientKind => isGradient(kind);

// The gradient position t of picture pixel (x, y): 0 at A, 1 at B (linear), the distance from
// A in units of |AB| (radial, diamond), the turn around A from the direction of B (conical).
export function gradientPosition(
  kind: GradientKind,
  geometry: GradientGeometry | null,
  aspect: PixelAspect = [1, 1],
): (x: number, y: number) => number {
  const [sx, sy] = aspect;
  const g = geometry ?? { ax: 0, ay: 0, bx: 0, by: 0 };
  const u = (g.bx - g.ax) * sx;
  const v = (g.by - g.ay) * sy;
  const d = u * u + v * v || 1;
  const l = Math.sqrt(d);
  // One function for the four kinds, so that its call sites stay of one shape.
  const form = kind === 'linear' ? 0 : kind === 'radial' ? 1 : kind === 'diamond' ? 2 : 3;
  return (x, y) => {
    const p = (x + 0.5 - g.ax) * sx;
    const q = (y + 0.5 - g.ay) * sy;
    if (form === 0) return (p * u + q * v) / d;
    if (form === 1) return Math.sqrt(p * p + q * q) / l;
    if (form === 2) return (Math.abs((p * u + q * v) / l) + Math.abs((q * u - p * v) / l)) / l;
    const a = Math.atan2(q * u - p * v, p * u + q * v);
    return (a < 0 ? a + 2 * Math.PI : a) / (2 * Math.PI);
  };
}

// A fill of picture pixels for one operation. The style's evaluator is prepared once per style
// and grid and kept while the grid's version stands.
export function prepareFill(style: FillStyle, grid: FillGrid, inputs: FillInputs): PixelFill {
  const p = prepare(style, grid);
  const { column, row } = grid;
  const flat = formatFill(style, p, inputs.primary, inputs.secondary);
  if (flat !== null) return (x, y) => flat(column(x, y), row(y));
  if (!isGradientKind(style.kind)) return () => -1;

  const { ramp, step } = p;
  const n = ramp.length;
  if (n === 0) return () => -1;
  if (n === 1) {
    const only = ramp[0];
    return () => only;
  }
  const position = gradientPosition(style.kind, inputs.geometry ?? null, inputs.aspect);
  const mapping = rampMapping(style);
  const last = n - 1;
  return (x, y) => {
    const r = mapping(position(x, y)) * last;
    const i = Math.min(last - 1, Math.floor(r));
    return r - i > step(column(x, y), row(y)) ? ramp[i + 1] : ramp[i];
  };
}

// One pixel's colour index, or -1 (for single reads; loops prepare the fill once).
export function evaluate(
  style: FillStyle,
  aspect: PixelAspect,
  x: number,
  y: number,
  primary: number,
  secondary: number,
  geometry: GradientGeometry | null,
  grid: FillGrid,
): number {
  return prepareFill(style, grid, { primary, secondary, aspect, geometry })(x, y);
}
