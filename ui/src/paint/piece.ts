// Pieces of colour indexes (255 = transparent) and the operations a floating piece goes through
// before it is placed: flips, quarter turns, integer and Scale2x upscaling, block downscaling that
// keeps the majority or the detail, nearest resampling, pixel-shape conversion, the rotated size,
// roughness, outline and drop shadow. Every operation returns a new piece; pixel art is never
// blended, so every result pixel is one of the input's values.

export interface Piece {
  readonly w: number;
  readonly h: number;
  readonly pix: Uint8Array;
}

export const transparent = 255;

export type DownscaleKind = 'majority' | 'detail';

export type PixelSize = readonly [number, number];

export function makePiece(w: number, h: number, fill = transparent): Piece {
  return { w, h, pix: new Uint8Array(w * h).fill(fill) };
}

export function copyPiece(p: Piece): Piece {
  return { w: p.w, h: p.h, pix: p.pix.slice() };
}

export function flipPiece(p: Piece, horizontal: boolean): Piece {
  const out = makePiece(p.w, p.h);
  for (let y = 0; y < p.h; y++)
    for (let x = 0; x < p.w; x++) {
      const sx = horizontal ? p.w - 1 - x : x;
      const sy = horizontal ? y : p.h - 1 - y;
      out.pix[y * p.w + x] = p.pix[sy * p.w + sx];
    }
  return out;
}

// Quarter turns clockwise, taken modulo 4.
export function turnPiece(p: Piece, turns: number): Piece {
  const n = ((Math.round(turns) % 4) + 4) % 4;
  let cur = copyPiece(p);
  for (let t = 0; t < n; t++) {
    const out = makePiece(cur.h, cur.w);
    // New column = old height - 1 - old row, new row = old column.
    for (let y = 0; y < cur.h; y++)
      for (let x = 0; x < cur.w; x++) out.pix[x * out.w + (cur.h - 1 - y)] = cur.pix[y * cur.w + x];
    cur = out;
  }
  return cur;
}

export function upscalePiece(p: Piece, fx: number, fy: number): Piece {
  const out = makePiece(p.w * fx, p.h * fy);
  for (let y = 0; y < out.h; y++) {
    const row = Math.floor(y / fy) * p.w;
    for (let x = 0; x < out.w; x++) out.pix[y * out.w + x] = p.pix[row + Math.floor(x / fx)];
  }
  return out;
}

// Scale2x (EPX): edges stay sharp, lone diagonal steps become smooth.
export function scale2xPiece(p: Piece): Piece {
  const { w, h, pix } = p;
  const out = makePiece(w * 2, h * 2);
  const ow = w * 2;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const P = pix[y * w + x];
      const A = y > 0 ? pix[(y - 1) * w + x] : transparent;
      const D = y < h - 1 ? pix[(y + 1) * w + x] : transparent;
      const C = x > 0 ? pix[y * w + x - 1] : transparent;
      const B = x < w - 1 ? pix[y * w + x + 1] : transparent;
      let e0 = P;
      let e1 = P;
      let e2 = P;
      let e3 = P;
      if (A !== D && C !== B) {
        if (C === A) e0 = C;
        if (A === B) e1 = B;
        if (C === D) e2 = C;
        if (D === B) e3 = B;
      }
      const o = 2 * y * ow + 2 * x;
      out.pix[o] = e0;
      out.pix[o + 1] = e1;
      out.pix[o + ow] = e2;
      out.pix[o + ow + 1] = e3;
    }
  return out;
}

// How often each value occurs in the whole piece.
export function valueCounts(p: Piece): Uint32Array {
  const counts = new Uint32Array(256);
  for (const v of p.pix) counts[v]++;
  return counts;
}

// Every bw × bh block (clipped at the edges) takes one value. "majority": the most frequent, a
// tie going to an opaque value or the one rarer in the whole piece; "detail": the opaque value
// rarest in the whole piece, so a lone highlight survives.
export function blockDownscale(p: Piece, bw: number, bh: number, kind: DownscaleKind): Piece {
  const out = makePiece(Math.ceil(p.w / bw), Math.ceil(p.h / bh));
  const total = valueCounts(p);
  const inBlock = new Uint32Array(256);
  const seen: number[] = [];
  for (let by = 0; by < out.h; by++)
    for (let bx = 0; bx < out.w; bx++) {
      seen.length = 0;
      const y1 = Math.min(p.h, (by + 1) * bh);
      const x1 = Math.min(p.w, (bx + 1) * bw);
      for (let y = by * bh; y < y1; y++)
        for (let x = bx * bw; x < x1; x++) {
          const v = p.pix[y * p.w + x];
          if (inBlock[v]++ === 0) seen.push(v);
        }
      let pick = seen[0];
      for (let i = 1; i < seen.length; i++) {
        const c = seen[i];
        if (kind === 'majority') {
          if (inBlock[c] > inBlock[pick]) pick = c;
          else if (inBlock[c] === inBlock[pick] && (pick === transparent || (c !== transparent && total[c] < total[pick])))
            pick = c;
        } else if (c !== transparent && (pick === transparent || total[c] < total[pick])) pick = c;
      }
      out.pix[by * out.w + bx] = pick;
      for (const v of seen) inBlock[v] = 0;
    }
  return out;
}

export function nearestResample(p: Piece, w: number, h: number): Piece {
  const out = makePiece(w, h);
  const cols = new Int32Array(w);
  for (let x = 0; x < w; x++) cols[x] = Math.min(p.w - 1, Math.floor(((x + 0.5) * p.w) / w));
  for (let y = 0; y < h; y++) {
    const sy = Math.min(p.h - 1, Math.floor(((y + 0.5) * p.h) / h));
    for (let x = 0; x < w; x++) out.pix[y * w + x] = p.pix[sy * p.w + cols[x]];
  }
  return out;
}

// The block factor of one axis, or 0 when the new size isn't a block downscale of the old.
function blockFactor(old: number, size: number, hint: number): number {
  if (size === old) return 1;
  if (size > old) return 0;
  if (hint >= 2 && Math.ceil(old / hint) === size) return hint;
  return old % size === 0 ? old / size : 0;
}

// Resize with the method that keeps pixel art whole: block downscale where both axes shrink by
// whole blocks (the hint naming the block a caller expects), integer upscale where both grow by
// whole multiples, else nearest.
export function resizePiece(
  p: Piece,
  w: number,
  h: number,
  kind: DownscaleKind = 'majority',
  hint: number | PixelSize = 0,
): Piece {
  const nw = Math.max(1, Math.round(w));
  const nh = Math.max(1, Math.round(h));
  if (nw === p.w && nh === p.h) return copyPiece(p);
  const [hx, hy] = typeof hint === 'number' ? [hint, hint] : hint;
  const bx = blockFactor(p.w, nw, hx);
  const by = blockFactor(p.h, nh, hy);
  if (bx > 0 && by > 0) return blockDownscale(p, bx, by, kind);
  if (nw % p.w === 0 && nh % p.h === 0) return upscalePiece(p, nw / p.w, nh / p.h);
  return nearestResample(p, nw, nh);
}

// A piece copied in one format and pasted in another keeps its size on the screen.
export function convertPixelShape(p: Piece, from: PixelSize, to: PixelSize): Piece {
  if (from[0] === to[0] && from[1] === to[1]) return p;
  return resizePiece(p, (p.w * from[0]) / to[0], (p.h * from[1]) / to[1], 'detail', [
    Math.round(to[0] / from[0]),
    Math.round(to[1] / from[1]),
  ]);
}

// The size in pixels of a w × h piece turned by the angle, measured on the screen: a pixel is
// px.x × aspect wide and px.y high.
export function rotatedSize(w: number, h: number, angle: number, px: PixelSize = [1, 1], aspect = 1): [number, number] {
  const a = (angle * Math.PI) / 180;
  const c = Math.abs(Math.cos(a));
  const s = Math.abs(Math.sin(a));
  const sx = px[0] * aspect;
  const sy = px[1];
  const pw = w * sx;
  const ph = h * sy;
  const bw = pw * c + ph * s;
  const bh = pw * s + ph * c;
  return [Math.max(1, Math.ceil(bw / sx - 1e-6)), Math.max(1, Math.ceil(bh / sy - 1e-6))];
}

// The share of opaque pixels that stand alone among their direct neighbours and have no, or
// three or more, diagonal partners: high for dithered art, low for line art.
export function roughness(p: Piece): number {
  const { w, h, pix } = p;
  let opaque = 0;
  let rough = 0;
  const same = (x: number, y: number, v: number): boolean => x >= 0 && y >= 0 && x < w && y < h && pix[y * w + x] === v;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const v = pix[y * w + x];
      if (v === transparent) continue;
      opaque++;
      if (same(x + 1, y, v) || same(x - 1, y, v) || same(x, y + 1, v) || same(x, y - 1, v)) continue;
      const diagonals =
        Number(same(x + 1, y + 1, v)) + Number(same(x - 1, y + 1, v)) + Number(same(x + 1, y - 1, v)) + Number(same(x - 1, y - 1, v));
      if (diagonals === 0 || diagonals >= 3) rough++;
    }
  return opaque === 0 ? 0 : rough / opaque;
}

// A piece grown or moved by an effect, with where the old piece's top-left corner now lies.
export interface PlacedPiece {
  readonly piece: Piece;
  readonly offset: readonly [number, number];
}

export interface OutlineOptions {
  // A colour that counts as empty, besides transparency.
  readonly clear?: number | null;
  readonly conn: 4 | 8;
  readonly where: 'outside' | 'inside';
  readonly colour: number;
}

const conn4: readonly (readonly [number, number])[] = [
  [1, 0],
  [0, 1],
  [-1, 0],
  [0, -1],
];
const conn8: readonly (readonly [number, number])[] = [...conn4, [1, 1], [-1, 1], [-1, -1], [1, -1]];

function solidTest(p: Piece, clear: number | null | undefined): (x: number, y: number) => boolean {
  return (x, y) => {
    if (x < 0 || y < 0 || x >= p.w || y >= p.h) return false;
    const v = p.pix[y * p.w + x];
    return v !== transparent && v !== clear;
  };
}

export function outlinePiece(p: Piece, o: OutlineOptions): PlacedPiece {
  const solid = solidTest(p, o.clear);
  const steps = o.conn === 4 ? conn4 : conn8;
  if (o.where === 'inside') {
    const out = copyPiece(p);
    for (let y = 0; y < p.h; y++)
      for (let x = 0; x < p.w; x++)
        if (solid(x, y) && steps.some(([dx, dy]) => !solid(x + dx, y + dy))) out.pix[y * p.w + x] = o.colour;
    return { piece: out, offset: [0, 0] };
  }
  const out = makePiece(p.w + 2, p.h + 2);
  for (let y = 0; y < out.h; y++)
    for (let x = 0; x < out.w; x++) {
      const sx = x - 1;
      const sy = y - 1;
      if (solid(sx, sy)) out.pix[y * out.w + x] = p.pix[sy * p.w + sx];
      else {
        const inside = sx >= 0 && sy >= 0 && sx < p.w && sy < p.h;
        out.pix[y * out.w + x] = steps.some(([dx, dy]) => solid(sx + dx, sy + dy))
          ? o.colour
          : inside
            ? p.pix[sy * p.w + sx]
            : transparent;
      }
    }
  return { piece: out, offset: [1, 1] };
}

export interface ShadowOptions {
  readonly clear?: number | null;
  readonly dx: number;
  readonly dy: number;
  readonly colour: number;
}

// The shadow falls only on empty places: it never covers the piece.
export function shadowPiece(p: Piece, o: ShadowOptions): PlacedPiece {
  const dx = Math.round(o.dx);
  const dy = Math.round(o.dy);
  const out = makePiece(p.w + Math.abs(dx), p.h + Math.abs(dy));
  const ox = Math.max(0, -dx);
  const oy = Math.max(0, -dy);
  for (let y = 0; y < p.h; y++)
    for (let x = 0; x < p.w; x++) out.pix[(y + oy) * out.w + x + ox] = p.pix[y * p.w + x];
  const solid = solidTest(p, o.clear);
  for (let y = 0; y < p.h; y++)
    for (let x = 0; x < p.w; x++) {
      if (!solid(x, y)) continue;
      const i = (y + oy + dy) * out.w + x + ox + dx;
      const v = out.pix[i];
      if (v === transparent || v === o.clear) out.pix[i] = o.colour;
    }
  return { piece: out, offset: [ox, oy] };
}
