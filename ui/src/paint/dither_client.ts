// Pasted pictures and image stamps become colour indexes here: at once by the local dither, and,
// where the two can differ (under the cell rule, or error-diffused), by the back end's
// `dither_piece`, whose answer replaces the local pixels when it comes back for the same piece.
// `LatestRequest` keeps one request in flight a caller and drops every answer but the newest.

import type { Rgb } from '../colour/lab';
import { fillGrid } from '../fills/fill_grid';
import type { ArgsOf } from '../protocol/commands';
import { callBackend, type Call } from '../store/call';
import { documentStore, type Picture } from '../store/document';
import { toolStore } from '../toolstate/tool_store';
import { cellRule, type CellRule } from './cell_rule';
import type { Piece } from './piece';
import {
  allowedMask,
  isDiffusion,
  isOrdered,
  paletteFacts,
  pieceDither,
  pieceThresholds,
  wideCells,
  type PieceInput,
} from './piece_dither';
import { deltaE2, srgbToLab } from '../colour/lab';
import { levels as mapLevels } from '../fills/threshold_maps';

// Counters of the back end's answers, for the benchmarks and the checks (`__ditherCore`).
export const ditherCore = { n: 0, ms: 0, last: 0, backend: 0 };
if (typeof window !== 'undefined') Object.assign(window, { __ditherCore: ditherCore });

const blacks: readonly Rgb[] = Array.from({ length: 16 }, () => [0, 0, 0] as const);

// The picture's 16 colours: the render's, else the catalogue's first palette, else black.
function currentPalette(): readonly Rgb[] {
  const s = documentStore.getState();
  return s.pic?.palette ?? s.init?.palettes[0]?.rgb ?? blacks;
}

export function currentAllowed(): boolean[] {
  const allowed = documentStore.getState().doc?.settings.allowed ?? [];
  return allowed.some(Boolean) ? [...allowed] : new Array<boolean>(16).fill(true);
}

// The cell rule a piece is dithered under, or null: only when the tool keeps cells, the rule is a
// plain one (no shared rows, sprites or legality test) and the piece's columns are the wide
// columns one to one.
export function cellAwareRule(
  pic: Picture | null,
  input: PieceInput,
  rule: CellRule | null = cellRule(pic),
  cellMode: string = toolStore.getState().cellMode,
): CellRule | null {
  if (cellMode === 'allow' || rule === null) return null;
  if (rule.shared > 0 || rule.ks !== undefined || rule.fs !== undefined || rule.legal !== undefined) return null;
  return wideCells({ ...input, on: undefined }).cols === input.w ? rule : null;
}

export interface RemoteDeps {
  readonly call: Call;
  readonly rule: CellRule | null;
}

export interface RemoteRequest {
  readonly args: ArgsOf<'dither_piece'>;
  readonly body: Uint8Array<ArrayBuffer>;
  // The region in wide columns and rows of the picture.
  readonly x: number;
  readonly y: number;
}

// The request for a piece: its wide cells, widened to whole cells under a cell rule, with the
// picture's own pixels around it as context.
export function pieceRequest(input: PieceInput, pic: Picture | null, rule: CellRule | null): RemoteRequest {
  const cells = wideCells(input);
  const y0 = input.y0 ?? 0;
  let x = cells.col0;
  let y = y0;
  let right = cells.col0 + cells.cols;
  let bottom = y0 + cells.rows;
  if (rule !== null) {
    x = Math.floor(x / rule.cw) * rule.cw;
    y = Math.floor(y / rule.ch) * rule.ch;
    right = Math.ceil(right / rule.cw) * rule.cw;
    bottom = Math.ceil(bottom / rule.ch) * rule.ch;
  }
  const w = right - x;
  const h = bottom - y;
  const p = w * h;
  const ordered = isOrdered(input.method);
  const body = new Uint8Array(p * (ordered ? 17 : 13));
  const view = new DataView(body.buffer);
  const pal = input.pal;
  for (let ry = 0; ry < h; ry++)
    for (let rx = 0; rx < w; rx++) {
      const r = ry * w + rx;
      const cx = x + rx - cells.col0;
      const cy = y + ry - y0;
      const inPiece = cx >= 0 && cy >= 0 && cx < cells.cols && cy < cells.rows && cells.present[cy * cells.cols + cx] === 1;
      let rgb: readonly number[] | null = null;
      let role = 0;
      if (inPiece) {
        const s = cy * cells.cols + cx;
        rgb = [cells.rgb[s * 3], cells.rgb[s * 3 + 1], cells.rgb[s * 3 + 2]];
        role = 1;
      } else if (rule !== null && pic !== null) {
        const px = x + rx;
        const py = y + ry;
        if (px >= 0 && py >= 0 && px < pic.w && py < pic.h) {
          const i = py * pic.w + px;
          const edit = pic.layer[i];
          rgb = pal[(edit !== 255 ? edit : pic.shown[i]) & 15];
          role = 2;
        }
      }
      if (rgb !== null) for (let k = 0; k < 3; k++) view.setFloat32((r * 3 + k) * 4, rgb[k], true);
      body[p * 12 + r] = role;
    }
  const px = input.px ?? [Math.max(1, input.gx ?? 1), 1];
  const args: ArgsOf<'dither_piece'> = {
    w,
    h,
    method: input.method === 'nearest' || isDiffusion(input.method) ? input.method : 'ordered',
    amount: Math.min(1, Math.max(0, input.amount ?? 1)),
    px: [Math.max(1, Math.round(px[0])), Math.max(1, Math.round(px[1]))],
    palette: Array.from({ length: 16 }, (_, c): [number, number, number] => {
      const v = pal[c] ?? [0, 0, 0];
      return [Math.round(v[0]), Math.round(v[1]), Math.round(v[2])];
    }),
    allowed: allowedMask(input.allowed),
    spread: input.spread ?? 0.15,
  };
  if (ordered) {
    args.levels = mapLevels(input.method);
    args.map = input.method;
    const lookup = pieceThresholds(input);
    for (let ry = 0; ry < h; ry++)
      for (let rx = 0; rx < w; rx++) view.setFloat32(p * 13 + (ry * w + rx) * 4, lookup(x + rx, y + ry), true);
  }
  if (rule !== null) args.cells = { cw: rule.cw, ch: rule.ch, n: rule.limit, free: rule.free };
  return { args, body, x, y };
}

// The back end's dither of a piece, or null when the request fails.
export async function ditherPieceRemote(
  input: PieceInput,
  pic: Picture | null,
  deps: Partial<RemoteDeps> = {},
): Promise<Uint8Array | null> {
  const rule = deps.rule !== undefined ? deps.rule : cellAwareRule(pic, input);
  const req = pieceRequest(input, pic, rule);
  const cells = wideCells(input);
  const started = performance.now();
  let bytes: Uint8Array;
  let backendMs: number | null;
  try {
    const reply = await (deps.call ?? callBackend)('dither_piece', req.args, req.body);
    bytes = reply.bytes;
    backendMs = reply.json.ms;
  } catch {
    return null;
  }
  const took = performance.now() - started;
  ditherCore.n++;
  ditherCore.ms += took;
  ditherCore.last = took;
  ditherCore.backend = backendMs ?? 0;
  const rw = req.args.w;
  if (bytes.length < rw * req.args.h) return null;
  const y0 = input.y0 ?? 0;
  const out = new Uint8Array(input.w * input.h).fill(255);
  for (let i = 0; i < out.length; i++) {
    const s = cells.slotOf[i];
    if (s < 0) continue;
    const cx = (s % cells.cols) + cells.col0 - req.x;
    const cy = Math.floor(s / cells.cols) + y0 - req.y;
    out[i] = bytes[cy * rw + cx];
  }
  return out;
}

type Result = Uint8Array | null;
type Runner = (input: PieceInput, pic: Picture | null) => Promise<Result>;

interface Waiting {
  id: number;
  input: PieceInput;
  pic: Picture | null;
  callback: (r: Result) => void;
}

// One request at a time; only the newest request's answer is delivered, every older callback
// hears nothing.
export class LatestRequest {
  private newest = 0;
  private running = false;
  private timed: Waiting | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private waiting: Waiting | null = null;

  constructor(private readonly run: Runner = ditherPieceRemote) {}

  get idle(): boolean {
    return !this.running && this.waiting === null && this.timed === null;
  }

  request(input: PieceInput, pic: Picture | null, callback: (r: Result) => void, delay = 0): void {
    const job: Waiting = { id: ++this.newest, input, pic, callback };
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.timed?.callback(null);
    this.timed = null;
    if (this.waiting !== null) {
      this.waiting.callback(null);
      this.waiting = null;
    }
    if (delay > 0) {
      this.timed = job;
      this.timer = setTimeout(() => {
        this.timer = null;
        this.timed = null;
        this.start(job);
      }, delay);
    } else this.start(job);
  }

  private start(job: Waiting): void {
    if (this.running) {
      this.waiting?.callback(null);
      this.waiting = job;
      return;
    }
    this.running = true;
    void this.run(job.input, job.pic)
      .catch(() => null)
      .then((result) => {
        this.running = false;
        job.callback(job.id === this.newest ? result : null);
        const next = this.waiting;
        this.waiting = null;
        if (next !== null) this.start(next);
      });
  }
}

// What a caller (the paste, the image stamp) knows of its piece when an answer comes back.
export interface PieceState {
  // Changes whenever the piece's pixels or method change.
  readonly key: unknown;
  readonly x0: number;
  readonly y0: number;
}

// Asks the back end for a piece when the local dither may differ from it: never for nearest;
// under a cell rule 40 ms after the last change; error diffusion at once; plain ordered not. The
// answer replaces the local pixels (through apply) only when there is one and the piece is the
// same (under a cell rule also in the same place). Returns whether it asked.
export function askBackend(
  latest: LatestRequest,
  input: PieceInput,
  pic: Picture | null,
  asked: PieceState,
  now: () => PieceState,
  apply: (pix: Uint8Array) => void,
  rule: CellRule | null = input.method === 'nearest' ? null : cellAwareRule(pic, input),
): boolean {
  if (input.method === 'nearest') return false;
  const cellAware = rule !== null;
  if (!cellAware && !isDiffusion(input.method)) return false;
  latest.request(
    input,
    pic,
    (pix) => {
      const cur = now();
      if (pix === null || pix.length === 0 || cur.key !== asked.key) return;
      if (cellAware && (cur.x0 !== asked.x0 || cur.y0 !== asked.y0)) return;
      apply(pix);
    },
    cellAware ? 40 : 0,
  );
  return true;
}

export interface RgbaOptions {
  readonly method?: string;
  readonly amount?: number;
  readonly x0?: number;
  readonly y0?: number;
}

// A piece input from RGBA pixels under the document's palette, allowed colours, dither settings
// and fill grid.
export function pieceFromRgba(rgba: ArrayLike<number>, w: number, h: number, options: RgbaOptions = {}): PieceInput {
  const s = documentStore.getState();
  const method = options.method ?? 'nearest';
  const dither = s.doc?.settings.dither;
  const rgb = new Float32Array(w * h * 3);
  for (let i = 0; i < w * h; i++) for (let k = 0; k < 3; k++) rgb[i * 3 + k] = rgba[i * 4 + k];
  const grid = fillGrid.current();
  const pxPic = s.pic?.px ?? [1, 1];
  return {
    rgb,
    w,
    h,
    on: (i) => rgba[i * 4 + 3] >= 128,
    x0: options.x0 ?? 0,
    y0: options.y0 ?? 0,
    method,
    amount: isOrdered(method) ? (dither?.strength ?? 1) : (options.amount ?? 1),
    spread: dither?.spread ?? 0.15,
    pal: currentPalette(),
    allowed: currentAllowed(),
    gx: grid.gx,
    // A column outside any band (row -1 is above every band).
    col: (x) => grid.column(x, -1),
    px: [pxPic[0] * (grid.tie ? 1 : grid.gx), pxPic[1] * grid.gy],
    variant: grid.variant,
  };
}

// RGBA pixels as a piece: dithered by the method, or each opaque pixel its palette colour (the
// nearest allowed one when it isn't one).
export function rgbaToPiece(rgba: ArrayLike<number>, w: number, h: number, options: RgbaOptions = {}): Piece {
  const input = pieceFromRgba(rgba, w, h, options);
  if (input.method !== 'nearest') return { w, h, pix: pieceDither(input) };
  const pf = paletteFacts(input.pal);
  const mask = allowedMask(input.allowed);
  const pix = new Uint8Array(w * h).fill(255);
  for (let i = 0; i < w * h; i++) {
    if (rgba[i * 4 + 3] < 128) continue;
    const r = rgba[i * 4];
    const g = rgba[i * 4 + 1];
    const b = rgba[i * 4 + 2];
    let exact = -1;
    for (let c = 0; c < 16 && exact < 0; c++) {
      const p = input.pal[c];
      if (p !== undefined && p[0] === r && p[1] === g && p[2] === b) exact = c;
    }
    if (exact >= 0) {
      pix[i] = exact;
      continue;
    }
    const lab = srgbToLab([r, g, b]);
    let best = 0;
    let bestD = Infinity;
    for (let c = 0; c < 16; c++) {
      if (!(mask & (1 << c))) continue;
      const d = deltaE2(lab, pf.lab[c]);
      if (d < bestD) {
        bestD = d;
        best = c;
      }
    }
    pix[i] = best;
  }
  return { w, h, pix };
}

// A piece's RGBA pixels in the palette's colours, transparent where it has none.
export function pieceToImage(piece: Piece, pal: readonly Rgb[] = currentPalette()): Uint8ClampedArray {
  const out = new Uint8ClampedArray(piece.w * piece.h * 4);
  for (let i = 0; i < piece.w * piece.h; i++) {
    const v = piece.pix[i];
    if (v === 255) continue;
    const c = pal[v & 15] ?? [0, 0, 0];
    out.set([c[0], c[1], c[2], 255], i * 4);
  }
  return out;
}

// The allowed or extra colour that looks nearest to an sRGB colour, by a weighted RGB distance
// (the lowest colour number on ties).
export function nearestRgb(
  rgb: Rgb,
  extra: readonly number[] = [],
  pal: readonly Rgb[] = currentPalette(),
  allowed: readonly boolean[] = currentAllowed(),
): number {
  let best = -1;
  let bestD = Infinity;
  for (let c = 0; c < 16; c++) {
    if (!allowed[c] && !extra.includes(c)) continue;
    const p = pal[c] ?? [0, 0, 0];
    const dr = rgb[0] - p[0];
    const dg = rgb[1] - p[1];
    const db = rgb[2] - p[2];
    const d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
    if (d < bestD) {
      bestD = d;
      best = c;
    }
  }
  return Math.max(0, best);
}

export function paletteRgb(colour: number): Rgb {
  return currentPalette()[colour & 15] ?? [0, 0, 0];
}
