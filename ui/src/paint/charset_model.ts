// The page's own reading of a charset picture: cells encoded as glyph bits with their colours the
// way the C64 mode stores them, equal cells gathered into characters, distances between
// characters (a glyph is two 32-bit words, so a distance is an XOR and a popcount), and character
// edits turned back into pixel changes. No DOM; the callers cache one model per shown plane.

import { formatCount } from '../store/counts';

export type ColourMode = 'hires' | 'multi' | 'ecm';

// The colours of a character mode, from its render report and palette.
export interface ColourModel {
  mode: ColourMode;
  // hires [background], multi [background, multicolour 1, multicolour 2], ecm the four backgrounds;
  // -1 for a colour the report left open.
  shared: number[];
  perChar: boolean;
  rgb: readonly (readonly number[])[];
  fallback: number;
}

export interface CellCode {
  bytes: Uint8Array;
  color: number | null;
  bank: number;
  clash: boolean;
}

export type Fixed = 'blank' | 'full';

export interface Character {
  key: string;
  bytes: Uint8Array;
  cells: number[];
  fixed: Fixed | null;
  color: number | null;
  bank: number;
  // ECM coloured per character: one colour (or none) a bank.
  colors?: (number | null)[];
  // The glyph as two words: bytes 0-3 and 4-7, byte 0 in the low bits.
  lo: number;
  hi: number;
}

export interface CharsetModel {
  cols: number;
  rows: number;
  cw: number;
  chars: Character[];
  byCell: Int32Array;
  byKey: Map<string, number>;
  model: ColourModel | null;
  codes: CellCode[] | null;
  // Filled on first use: the neighbours of every character.
  near: Neighbour[][] | null;
}

export interface Neighbour {
  index: number;
  distance: number;
}

// What the render's charset report says (a numeric `glyphs` and a `lone` list make one).
export interface CharsetReport {
  glyphs: number;
  max: number;
  limit: number;
  over: number;
  reserved: number;
  mode: string;
  lone: [number, number][];
  changed: [number, number][];
}

export const nearDistance = 2;
export const similarCellCap = 96;

// ---- reading the report ----

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function count(v: unknown): number | null {
  return typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : null;
}

function colour(v: unknown): number | null {
  const c = count(v);
  return c !== null && c < 16 ? c : null;
}

function cellList(v: unknown): [number, number][] | null {
  if (!Array.isArray(v)) return null;
  const out: [number, number][] = [];
  for (const item of v) {
    if (!Array.isArray(item) || item.length !== 2) return null;
    const c = count(item[0]);
    const r = count(item[1]);
    if (c === null || r === null) return null;
    out.push([c, r]);
  }
  return out;
}

// A member of the wrong type counts as absent, so such a report is no charset report.
export function readCharsetReport(report: unknown): CharsetReport | null {
  if (!isObject(report)) return null;
  const glyphs = count(report.glyphs);
  const lone = cellList(report.lone);
  if (glyphs === null || lone === null) return null;
  const max = count(report.max) ?? (report.mode === 'ecm' ? 64 : 256);
  return {
    glyphs,
    max,
    limit: count(report.limit) ?? max,
    over: count(report.over) ?? Math.max(0, glyphs - max),
    reserved: count(report.reserved) ?? 0,
    mode: typeof report.mode === 'string' ? report.mode : '',
    lone,
    changed: cellList(report.changed) ?? [],
  };
}

// Only a report of kind "chars" with the render's palette gives a colour model.
export function readColourModel(report: unknown, palette: unknown): ColourModel | null {
  if (!isObject(report) || report.kind !== 'chars') return null;
  const mode = report.mode;
  if (mode !== 'hires' && mode !== 'multi' && mode !== 'ecm') return null;
  if (!Array.isArray(palette) || palette.length < 16) return null;
  const rgb: number[][] = [];
  for (const c of palette.slice(0, 16)) {
    if (!Array.isArray(c) || c.length < 3 || !c.slice(0, 3).every((x) => typeof x === 'number' && Number.isFinite(x))) return null;
    rgb.push([Number(c[0]), Number(c[1]), Number(c[2])]);
  }
  const want = mode === 'hires' ? 1 : mode === 'multi' ? 3 : 4;
  if (!Array.isArray(report.shared)) return null;
  const shared: number[] = [];
  for (let i = 0; i < want; i++) shared.push(colour(report.shared[i]) ?? -1);
  const fallback = colour(report.fallback) ?? 1;
  return { mode, shared, perChar: report.per_char === true, rgb, fallback };
}

// ---- glyph bits ----

export function glyphKey(bytes: ArrayLike<number>): string {
  let s = '';
  for (let i = 7; i >= 0; i--) s += (bytes[i] & 0xff).toString(16).padStart(2, '0');
  return s;
}

const blankKey = '0000000000000000';
const fullKey = 'ffffffffffffffff';

function words(bytes: ArrayLike<number>): [number, number] {
  const lo = (bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24)) >>> 0;
  const hi = (bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24)) >>> 0;
  return [lo, hi];
}

function pop32(x: number): number {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  x = (x + (x >>> 4)) & 0x0f0f0f0f;
  return Math.imul(x, 0x01010101) >>> 24;
}

// Differing pixels of two words: multicolour pairs fold into one bit first.
function diffBits(a: number, b: number, multi: boolean): number {
  const x = (a ^ b) >>> 0;
  return multi ? pop32((x | (x >>> 1)) & 0x55555555) : pop32(x);
}

// Pixels showing the own colour in both words.
function ownBoth(a: number, b: number, multi: boolean): number {
  const m = (a & b) >>> 0;
  return multi ? pop32(m & (m >>> 1) & 0x55555555) : pop32(m);
}

export function pixelValue(bytes: ArrayLike<number>, multi: boolean, x: number, y: number): number {
  const b = bytes[y];
  return multi ? (b >> (6 - 2 * x)) & 3 : (b >> (7 - x)) & 1;
}

export function withPixel(bytes: ArrayLike<number>, multi: boolean, x: number, y: number, v: number): Uint8Array {
  const out = Uint8Array.from(bytes);
  if (multi) out[y] = (out[y] & ~(3 << (6 - 2 * x))) | ((v & 3) << (6 - 2 * x));
  else out[y] = v ? out[y] | (0x80 >> x) : out[y] & ~(0x80 >> x);
  return out;
}

function hasOwn(bytes: ArrayLike<number>, multi: boolean): boolean {
  for (let y = 0; y < 8; y++) {
    const b = bytes[y];
    if (multi ? (b & (b >> 1) & 0x55) !== 0 : b !== 0) return true;
  }
  return false;
}

// ---- encoding a cell ----

function dist2(rgb: ColourModel['rgb'], a: number, b: number): number {
  if (a < 0 || b < 0) return a === b ? 0 : Infinity;
  const p = rgb[a];
  const q = rgb[b];
  const dr = p[0] - q[0];
  const dg = p[1] - q[1];
  const db = p[2] - q[2];
  return dr * dr + dg * dg + db * db;
}

// The first of the candidates nearest to c.
function nearestOf(rgb: ColourModel['rgb'], c: number, candidates: number[]): number {
  let best = 0;
  let bestD = Infinity;
  for (let i = 0; i < candidates.length; i++) {
    const d = dist2(rgb, c, candidates[i]);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

function tally(pixels: number[]): number[] {
  const n = new Array<number>(16).fill(0);
  for (const p of pixels) n[p & 15] += 1;
  return n;
}

// The most frequent colour outside `except` (the lowest on equal counts), or -1.
function mostFrequent(counts: number[], except: number[]): number {
  let best = -1;
  for (let c = 0; c < 16; c++) if (counts[c] > 0 && !except.includes(c) && (best < 0 || counts[c] > counts[best])) best = c;
  return best;
}

function encodeExact(model: ColourModel, pixels: number[], cw: number): CellCode | null {
  const bytes = new Uint8Array(8);
  const counts = tally(pixels);
  const present: number[] = [];
  for (let c = 0; c < 16; c++) if (counts[c] > 0) present.push(c);
  if (model.mode === 'hires') {
    const others = present.filter((c) => c !== model.shared[0]);
    if (others.length > 1) return null;
    const ink = others.length ? others[0] : null;
    for (let i = 0; i < pixels.length; i++) if (pixels[i] === ink) bytes[(i / cw) | 0] |= 0x80 >> i % cw;
    return { bytes, color: ink, bank: 0, clash: false };
  }
  if (model.mode === 'multi') {
    const others = present.filter((c) => !model.shared.includes(c));
    if (others.length > 1 || (others.length === 1 && others[0] > 7)) return null;
    const own = others.length ? others[0] : null;
    for (let i = 0; i < pixels.length; i++) {
      const k = model.shared.indexOf(pixels[i]);
      const v = k >= 0 ? k : 3;
      bytes[(i / cw) | 0] |= v << (6 - 2 * (i % cw));
    }
    return { bytes, color: own, bank: 0, clash: false };
  }
  // ecm
  const bankOf = (c: number) => model.shared.indexOf(c);
  let bg: number;
  let ink: number | null;
  if (present.length === 1) {
    const c = present[0];
    if (bankOf(c) >= 0) {
      bg = bankOf(c);
      ink = null;
    } else {
      bytes.fill(0xff);
      return { bytes, color: c, bank: 0, clash: false };
    }
  } else if (present.length === 2) {
    const [a, b] = present;
    const ba = bankOf(a);
    const bb = bankOf(b);
    if (ba >= 0 && bb >= 0) {
      const aWins = counts[a] > counts[b] || (counts[a] === counts[b] && ba < bb);
      bg = aWins ? ba : bb;
      ink = aWins ? b : a;
    } else if (ba >= 0) {
      bg = ba;
      ink = b;
    } else if (bb >= 0) {
      bg = bb;
      ink = a;
    } else return null;
  } else if (present.length === 0) {
    return { bytes, color: null, bank: 0, clash: false };
  } else return null;
  const back = model.shared[bg];
  for (let i = 0; i < pixels.length; i++) if (pixels[i] !== back) bytes[(i / cw) | 0] |= 0x80 >> i % cw;
  return { bytes, color: ink, bank: bg, clash: false };
}

function reduce(model: ColourModel, pixels: number[]): number[] {
  const { rgb, shared } = model;
  const counts = tally(pixels);
  if (model.mode === 'hires') {
    const ink = mostFrequent(counts, [shared[0]]);
    const pair = [shared[0], ink];
    return pixels.map((p) => pair[nearestOf(rgb, p, pair)]);
  }
  if (model.mode === 'multi') {
    let own = mostFrequent(counts, shared);
    if (own > 7) own = nearestOf(rgb, own, [0, 1, 2, 3, 4, 5, 6, 7]);
    const four = [...shared, own];
    return pixels.map((p) => four[nearestOf(rgb, p, four)]);
  }
  let best = Infinity;
  let bank = 0;
  let ink = 0;
  const present: number[] = [];
  for (let c = 0; c < 16; c++) if (counts[c] > 0) present.push(c);
  for (let b = 0; b < 4; b++) {
    for (let y = 0; y < 16; y++) {
      let sum = 0;
      for (const c of present) sum += counts[c] * Math.min(dist2(rgb, c, shared[b]), dist2(rgb, c, y));
      if (sum < best) {
        best = sum;
        bank = b;
        ink = y;
      }
    }
  }
  const back = shared[bank];
  return pixels.map((p) => (dist2(rgb, p, back) <= dist2(rgb, p, ink) ? back : ink));
}

export function encodeCell(model: ColourModel, pixels: number[], cw: number): CellCode {
  const exact = encodeExact(model, pixels, cw);
  if (exact) return exact;
  const again = encodeExact(model, reduce(model, pixels), cw);
  if (again) return { ...again, clash: true };
  return { bytes: new Uint8Array(8), color: null, bank: 0, clash: true };
}

// ---- building ----

function cellPixels(shown: ArrayLike<number>, w: number, cols: number, cw: number, cell: number): number[] {
  const cx = (cell % cols) * cw;
  const cy = ((cell / cols) | 0) * 8;
  const out: number[] = [];
  for (let y = 0; y < 8; y++) for (let x = 0; x < cw; x++) out.push(shown[(cy + y) * w + cx + x] & 15);
  return out;
}

function newCharacter(key: string, bytes: Uint8Array, fixed: Fixed | null, color: number | null, bank: number): Character {
  const [lo, hi] = words(bytes);
  return { key, bytes, cells: [], fixed, color, bank, lo, hi };
}

function invertible(model: ColourModel, code: CellCode): boolean {
  if (code.color === null) return false;
  const key = glyphKey(code.bytes);
  if (key === blankKey || key === fullKey) return false;
  const inkBank = model.shared.indexOf(code.color);
  return inkBank >= 0 && code.color !== model.shared[code.bank];
}

function inverted(model: ColourModel, code: CellCode): CellCode {
  return {
    bytes: code.bytes.map((b) => ~b & 0xff),
    color: model.shared[code.bank],
    bank: model.shared.indexOf(code.color ?? -1),
    clash: code.clash,
  };
}

function countingKey(model: ColourModel, code: CellCode): string {
  let key = glyphKey(code.bytes);
  if (model.perChar && code.color !== null && hasOwn(code.bytes, false)) key += `:${code.color}`;
  return model.perChar ? `${key}@${code.bank}` : key;
}

// Cells drawn either way take the way more cells share: first among cells that can't turn, then
// among all.
function applyInversion(model: ColourModel, codes: CellCode[]): void {
  const all = new Map<string, number>();
  const fixed = new Map<string, number>();
  const can = codes.map((c) => invertible(model, c));
  codes.forEach((c, i) => {
    const k = countingKey(model, c);
    all.set(k, (all.get(k) ?? 0) + 1);
    if (!can[i]) fixed.set(k, (fixed.get(k) ?? 0) + 1);
  });
  codes.forEach((c, i) => {
    if (!can[i]) return;
    const inv = inverted(model, c);
    const own = countingKey(model, c);
    const other = countingKey(model, inv);
    const fo = fixed.get(own) ?? 0;
    const fi = fixed.get(other) ?? 0;
    if (fi > fo || (fi === fo && (all.get(other) ?? 0) > (all.get(own) ?? 0))) codes[i] = inv;
  });
}

// The shown picture as a charset; overrides (pixel to colour index) stand in for shown pixels.
export function buildCharsetModel(
  shown: ArrayLike<number>,
  w: number,
  h: number,
  model: ColourModel | null,
  overrides?: ReadonlyMap<number, number> | null,
): CharsetModel {
  let plane = shown;
  if (overrides && overrides.size > 0) {
    const copy = Uint8Array.from(shown);
    for (const [p, v] of overrides) if (p >= 0 && p < copy.length) copy[p] = v;
    plane = copy;
  }
  const cw = model?.mode === 'multi' ? 4 : 8;
  const cols = Math.max(0, Math.floor(w / cw));
  const rows = Math.max(0, Math.floor(h / 8));
  const n = cols * rows;
  const byCell = new Int32Array(n);
  const byKey = new Map<string, number>();
  const chars: Character[] = [];
  if (!model) {
    chars.push(newCharacter(blankKey, new Uint8Array(8), 'blank', null, 0));
    chars.push(newCharacter(fullKey, new Uint8Array(8).fill(0xff), 'full', null, 0));
    byKey.set(blankKey, 0);
    byKey.set(fullKey, 1);
    const keys: string[] = [];
    const bytesOf = new Map<string, Uint8Array>();
    for (let c = 0; c < n; c++) {
      const px = cellPixels(plane, w, cols, 8, c);
      const bytes = new Uint8Array(8);
      for (let i = 0; i < 64; i++) if (px[i] === 0) bytes[i >> 3] |= 0x80 >> (i & 7);
      const k = glyphKey(bytes);
      keys.push(k);
      if (!byKey.has(k) && !bytesOf.has(k)) bytesOf.set(k, bytes);
    }
    for (const k of [...bytesOf.keys()].sort()) {
      byKey.set(k, chars.length);
      chars.push(newCharacter(k, bytesOf.get(k) ?? new Uint8Array(8), null, null, 0));
    }
    for (let c = 0; c < n; c++) {
      const i = byKey.get(keys[c]) ?? 0;
      byCell[c] = i;
      chars[i].cells.push(c);
    }
    return { cols, rows, cw: 8, chars, byCell, byKey, model: null, codes: null, near: null };
  }
  const codes: CellCode[] = [];
  for (let c = 0; c < n; c++) codes.push(encodeCell(model, cellPixels(plane, w, cols, cw, c), cw));
  if (model.mode === 'ecm') applyInversion(model, codes);
  const multi = model.mode === 'multi';
  chars.push(newCharacter(blankKey, new Uint8Array(8), 'blank', null, 0));
  byKey.set(blankKey, 0);
  let blankSeen = false;
  // ECM per character: the colours each glyph has shown so far, a list a bank.
  const seen = new Map<string, number[][]>();
  for (let c = 0; c < n; c++) {
    const code = codes[c];
    const g = glyphKey(code.bytes);
    let key = g;
    let slot = -1;
    const own = code.color !== null && hasOwn(code.bytes, multi);
    if (model.perChar && own && code.color !== null) {
      if (model.mode === 'ecm') {
        const lists = seen.get(g) ?? [[], [], [], []];
        seen.set(g, lists);
        const list = lists[code.bank];
        slot = list.indexOf(code.color);
        if (slot < 0) {
          slot = list.length;
          list.push(code.color);
        }
        key = `${g}#${slot}`;
      } else key = `${g}:${code.color}`;
    }
    let i = byKey.get(key);
    if (i === undefined) {
      i = chars.length;
      byKey.set(key, i);
      const ch = newCharacter(key, Uint8Array.from(code.bytes), null, code.color, code.bank);
      if (slot >= 0) ch.colors = [null, null, null, null];
      chars.push(ch);
    }
    const ch = chars[i];
    if (i === 0 && !blankSeen) {
      ch.bank = code.bank;
      blankSeen = true;
    }
    if (ch.colors && code.color !== null && ch.colors[code.bank] === null) ch.colors[code.bank] = code.color;
    if (ch.color === null && code.color !== null && i !== 0) ch.color = code.color;
    ch.cells.push(c);
    byCell[c] = i;
  }
  return { cols, rows, cw, chars, byCell, byKey, model, codes, near: null };
}

// ---- distances and neighbours ----

function coloursConflict(a: Character, b: Character): boolean {
  if (a.colors && b.colors) {
    for (let k = 0; k < 4; k++) {
      const x = a.colors[k];
      const y = b.colors[k];
      if (x !== null && y !== null && x !== y) return true;
    }
    return false;
  }
  return a.color !== null && b.color !== null && a.color !== b.color;
}

export function distance(m: CharsetModel, a: Character, b: Character): number {
  const multi = m.model?.mode === 'multi';
  let d = diffBits(a.lo, b.lo, multi) + diffBits(a.hi, b.hi, multi);
  if (m.model?.perChar && coloursConflict(a, b)) d += ownBoth(a.lo, b.lo, multi) + ownBoth(a.hi, b.hi, multi);
  return d;
}

function byCloseness(m: CharsetModel): (x: Neighbour, y: Neighbour) => number {
  return (x, y) =>
    x.distance - y.distance || m.chars[x.index].cells.length - m.chars[y.index].cells.length || x.index - y.index;
}

// Every character's neighbours within the near distance, closest first; worked out once a model.
export function neighbours(m: CharsetModel): Neighbour[][] {
  if (m.near) return m.near;
  const n = m.chars.length;
  const out: Neighbour[][] = Array.from({ length: n }, () => []);
  const multi = m.model?.mode === 'multi';
  const perChar = m.model?.perChar === true;
  const lo = new Uint32Array(n);
  const hi = new Uint32Array(n);
  m.chars.forEach((c, i) => {
    lo[i] = c.lo;
    hi[i] = c.hi;
  });
  for (let i = 0; i < n; i++) {
    const li = lo[i];
    const hI = hi[i];
    for (let j = i + 1; j < n; j++) {
      let d = diffBits(li, lo[j], multi);
      if (d > nearDistance) continue;
      d += diffBits(hI, hi[j], multi);
      if (d > nearDistance) continue;
      if (perChar && coloursConflict(m.chars[i], m.chars[j])) d += ownBoth(li, lo[j], multi) + ownBoth(hI, hi[j], multi);
      if (d > nearDistance) continue;
      out[i].push({ index: j, distance: d });
      out[j].push({ index: i, distance: d });
    }
  }
  const order = byCloseness(m);
  for (const list of out) list.sort(order);
  m.near = out;
  return out;
}

// Connected sets of near characters, each ascending, the largest first.
export function groups(m: CharsetModel): number[][] {
  const near = neighbours(m);
  const done = new Uint8Array(m.chars.length);
  const out: number[][] = [];
  for (let i = 0; i < near.length; i++) {
    if (done[i] || near[i].length === 0) continue;
    const group: number[] = [];
    const stack = [i];
    done[i] = 1;
    while (stack.length) {
      const k = stack.pop() ?? 0;
      group.push(k);
      for (const nb of near[k])
        if (!done[nb.index]) {
          done[nb.index] = 1;
          stack.push(nb.index);
        }
    }
    group.sort((a, b) => a - b);
    out.push(group);
  }
  out.sort((a, b) => b.length - a.length || a[0] - b[0]);
  return out;
}

export function groupSaving(m: CharsetModel, group: readonly number[]): number {
  const fixed = group.filter((i) => m.chars[i].fixed !== null).length;
  return group.length - Math.max(1, fixed);
}

export function savings(m: CharsetModel): number {
  return groups(m).reduce((s, g) => s + groupSaving(m, g), 0);
}

// Cells of the characters that look like this one: whole characters while they fit the cap.
export function similarCells(m: CharsetModel, index: number): number[] {
  const target = m.chars[index];
  if (!target) return [];
  const near = neighbours(m)[index].filter((nb) => m.chars[nb.index].fixed === null);
  const out: number[] = [];
  for (const nb of near) {
    const cells = m.chars[nb.index].cells;
    if (out.length + cells.length > similarCellCap) {
      if (out.length === 0) out.push(...cells.slice(0, similarCellCap));
      break;
    }
    out.push(...cells);
  }
  return out;
}

// ---- picks ----

export interface CharPick {
  key: string;
  cell: number;
}

export function resolvePick(m: CharsetModel, pick: CharPick | null): number {
  if (!pick) return -1;
  const atCell = pick.cell >= 0 && pick.cell < m.byCell.length ? m.byCell[pick.cell] : -1;
  const hash = pick.key.indexOf('#');
  if (hash >= 0 && atCell >= 0) {
    const glyph = pick.key.slice(0, hash);
    if (m.chars[atCell].key.split('#')[0] === glyph) return atCell;
  }
  return m.byKey.get(pick.key) ?? atCell;
}

export function pickAt(m: CharsetModel, x: number, y: number): CharPick | null {
  const col = Math.floor(x / m.cw);
  const row = Math.floor(y / 8);
  if (x < 0 || y < 0 || col >= m.cols || row >= m.rows) return null;
  const cell = row * m.cols + col;
  return { key: m.chars[m.byCell[cell]].key, cell };
}

// ---- edits ----

export interface CharEdit {
  index: number;
  bytes: ArrayLike<number>;
  // Under per-character colours: the colour the edit gives (a list a bank on ECM).
  colors?: number | (number | null)[] | null;
}

function cellColour(m: CharsetModel, cell: number, edit: CharEdit): number {
  const model = m.model;
  const code = m.codes?.[cell];
  if (!model || !code) return 0;
  if (model.perChar && edit.colors !== undefined && edit.colors !== null) {
    const c = Array.isArray(edit.colors) ? edit.colors[code.bank] : edit.colors;
    if (c !== null && c !== undefined) return c;
  }
  return code.color ?? model.fallback;
}

function shownColour(model: ColourModel, value: number, bank: number, own: number): number {
  if (model.mode === 'multi') return value === 3 ? own & 7 : Math.max(0, model.shared[value]);
  const back = Math.max(0, model.mode === 'ecm' ? model.shared[bank] : model.shared[0]);
  return value ? own : back;
}

// Pixels (index to colour) that change when characters take new bytes.
export function editsToPixels(
  m: CharsetModel,
  w: number,
  edits: readonly CharEdit[],
  current?: ArrayLike<number> | null,
): Map<number, number> {
  const out = new Map<number, number>();
  const multi = m.model?.mode === 'multi';
  for (const edit of edits) {
    const ch = m.chars[edit.index];
    if (!ch) continue;
    for (const cell of ch.cells) {
      const x0 = (cell % m.cols) * m.cw;
      const y0 = ((cell / m.cols) | 0) * 8;
      const code = m.codes?.[cell];
      const own = cellColour(m, cell, edit);
      for (let y = 0; y < 8; y++)
        for (let x = 0; x < m.cw; x++) {
          const p = (y0 + y) * w + x0 + x;
          let v: number;
          if (m.model && code) v = shownColour(m.model, pixelValue(edit.bytes, multi, x, y), code.bank, own);
          else {
            const was = pixelValue(ch.bytes, false, x, y);
            const now = pixelValue(edit.bytes, false, x, y);
            if (was === now) continue;
            v = now ? 0 : 1;
          }
          if (!current || current[p] !== v) out.set(p, v);
        }
    }
  }
  return out;
}

// The edit layer's values: 255 where the conversion already shows the colour (or, not exact, the
// same set or clear bit).
export function toEditValues(base: ArrayLike<number>, changes: ReadonlyMap<number, number>, exact: boolean): Map<number, number> {
  const out = new Map<number, number>();
  for (const [p, v] of changes) {
    const b = base[p];
    const same = exact ? b === v : (b === 0) === (v === 0);
    out.set(p, same ? 255 : v);
  }
  return out;
}

// The character a lone cell snaps to, or -1 (a blank or shared cell).
export function nearestForCell(m: CharsetModel, cell: number, onlyShared = false): number {
  if (cell < 0 || cell >= m.byCell.length) return -1;
  const own = m.byCell[cell];
  const ch = m.chars[own];
  if (own === 0 || ch.cells.length !== 1) return -1;
  const least = onlyShared ? 2 : 1;
  let best = -1;
  let bestD = Infinity;
  for (let i = 0; i < m.chars.length; i++) {
    if (i === own) continue;
    const c = m.chars[i];
    if (i !== 0 && c.cells.length < least) continue;
    const d = distance(m, ch, c);
    if (d < bestD || (d === bestD && c.cells.length > m.chars[best].cells.length)) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

// Whose glyph an edited character takes on, or -1.
export function sameGlyphAfterEdit(m: CharsetModel, index: number, bytes: ArrayLike<number>): number {
  const key = glyphKey(bytes);
  const multi = m.model?.mode === 'multi';
  const me = m.chars[index];
  const others: number[] = [];
  m.chars.forEach((c, i) => {
    if (i !== index && c.key.split(/[:#]/)[0] === key) others.push(i);
  });
  if (others.length === 0 || !me) return -1;
  if (!m.model?.perChar || !hasOwn(bytes, multi)) return others[0];
  if (me.colors) {
    const fits = me.colors.every(
      (c, bank) =>
        c === null || others.some((o) => m.chars[o].colors?.[bank] === c) || others.some((o) => (m.chars[o].colors?.[bank] ?? null) === null),
    );
    if (!fits) return -1;
    const sharing = others.find((o) => me.colors?.some((c, bank) => c !== null && m.chars[o].colors?.[bank] === c));
    return sharing ?? others[0];
  }
  return others.find((o) => m.chars[o].color === me.color) ?? -1;
}

// Colours each source keeps when merged into an ECM character: the target's, open banks filled
// from the sources before.
export function mergeColours(m: CharsetModel, target: number, sources: readonly number[]): (number | null)[][] | number[] {
  const t = m.chars[target];
  if (!t.colors) return sources.map(() => t.color ?? m.model?.fallback ?? 0);
  const copy = [...t.colors];
  const out: (number | null)[][] = [];
  for (const s of sources) {
    out.push([...copy]);
    const sc = m.chars[s].colors;
    if (sc) for (let k = 0; k < 4; k++) if (copy[k] === null) copy[k] = sc[k];
  }
  return out;
}

// The picture pixels of the cells, cell by cell, row by row.
export function cellPixelIndexes(m: Pick<CharsetModel, 'cols' | 'cw'>, w: number, cells: readonly number[]): number[] {
  const out: number[] = [];
  for (const c of cells) {
    const x0 = (c % m.cols) * m.cw;
    const y0 = Math.floor(c / m.cols) * 8;
    for (let y = 0; y < 8; y++) for (let x = 0; x < m.cw; x++) out.push((y0 + y) * w + x0 + x);
  }
  return out;
}

// The cells whose character no other cell has, in cell order (the fixed characters never count).
export function loneCells(m: CharsetModel): number[] {
  const out: number[] = [];
  for (let c = 0; c < m.byCell.length; c++) {
    const ch = m.chars[m.byCell[c]];
    if (ch.fixed === null && ch.cells.length === 1) out.push(c);
  }
  return out;
}

// ---- labels ----

export function charName(index: number, reserved: number, max: number): string {
  const n = index + reserved;
  return n < max ? `Glyph ${n}` : 'Over the charset';
}

export function charsetNoun(ecm: boolean): string {
  return ecm ? 'an ECM charset' : 'a charset';
}

export function countHead(c: number, limit: number, max: number): string {
  return `${formatCount(c)} / ${formatCount(limit < max ? limit : max)}`;
}

export function countLine(c: number, limit: number, max: number, noun: string): string {
  const over: string[] = [];
  if (limit < max && c > limit) over.push(`${formatCount(c - limit)} over your limit of ${formatCount(limit)}`);
  if (c > max) over.push(`${formatCount(c - max)} over the ${formatCount(max)} ${noun} holds`);
  if (over.length) return `${formatCount(c)} characters: ${over.join('; ')}`;
  return limit < max
    ? `${formatCount(c)} of your limit of ${formatCount(limit)} characters (${noun} holds ${formatCount(max)})`
    : `${formatCount(c)} of ${formatCount(max)} characters`;
}
