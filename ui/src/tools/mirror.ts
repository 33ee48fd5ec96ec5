// Mirror painting: the centre (the picture's middle until the user moves it), the maps a pixel is
// mirrored or turned by, and the pixels each painted pixel lands on.

import type { PixelShape, Point } from './footprint';

export const mirrorModes = ['none', 'h', 'v', 'hv', 'r4', 'r8'] as const;
export type MirrorMode = (typeof mirrorModes)[number];

export function isMirrorMode(v: unknown): v is MirrorMode {
  return mirrorModes.some((m) => m === v);
}

// A map of picture coordinates (continuous: a pixel's centre is x + 0.5); `turn` when it turns.
export interface MirrorMap {
  map(x: number, y: number): Point;
  // The map's inverse (the Shapes tool tests turned pixels through it).
  inverse(x: number, y: number): Point;
  turn: boolean;
  quarter: boolean;
}

// The centre: the stored fractions snapped to the nearer of the nearest pixel corner and the
// nearest pixel centre (a tie goes to the corner) and held within the picture; on hires240 wider
// than 2 the x is odd so the tied pixel pairs mirror onto pairs.
export function mirrorCentre(w: number, h: number, center: Point | null, oddX: boolean): Point {
  const snap = (v: number, max: number) => {
    const corner = Math.round(v);
    const middle = Math.floor(v) + 0.5;
    const s = Math.abs(middle - v) < Math.abs(corner - v) ? middle : corner;
    return Math.min(max, Math.max(0, s));
  };
  let x = center ? snap(center[0] * w, w) : w / 2;
  const y = center ? snap(center[1] * h, h) : h / 2;
  if (oddX && w > 2) {
    const largestOdd = w % 2 === 0 ? w - 1 : w - 2;
    x = Math.min(largestOdd, Math.max(1, 2 * Math.round((x - 1) / 2) + 1));
  }
  return [x, y];
}

function turnMap(c: Point, px: PixelShape, k: number, n: number): MirrorMap {
  const quarter = (k * 4) % n === 0;
  const turn = (by: number) => {
    const angle = (2 * Math.PI * by) / n;
    const cos = quarter ? Math.round(Math.cos(angle)) : Math.cos(angle);
    const sin = quarter ? Math.round(Math.sin(angle)) : Math.sin(angle);
    return (x: number, y: number): Point => {
      const dx = (x - c[0]) * px[0];
      const dy = (y - c[1]) * px[1];
      return [c[0] + (dx * cos - dy * sin) / px[0], c[1] + (dx * sin + dy * cos) / px[1]];
    };
  };
  return { turn: true, quarter, map: turn(k), inverse: turn(n - k) };
}

const mapCache: { key: string; maps: MirrorMap[] } = { key: '', maps: [] };

// The maps of a mirror mode, without the identity (cached while mode, centre and pixel shape stay).
export function mirrorMaps(mode: string, c: Point, px: PixelShape): MirrorMap[] {
  const key = `${mode}:${c[0]}:${c[1]}:${px[0]}:${px[1]}`;
  if (mapCache.key === key) return mapCache.maps;
  const flip = (f: (x: number, y: number) => Point): MirrorMap => ({ turn: false, quarter: false, map: f, inverse: f });
  const h = flip((x, y) => [2 * c[0] - x, y]);
  const v = flip((x, y) => [x, 2 * c[1] - y]);
  const hv = flip((x, y) => [2 * c[0] - x, 2 * c[1] - y]);
  let maps: MirrorMap[] = [];
  if (mode === 'h') maps = [h];
  else if (mode === 'v') maps = [v];
  else if (mode === 'hv') maps = [h, v, hv];
  else if (mode === 'r4' || mode === 'r8') {
    const n = mode === 'r4' ? 4 : 8;
    for (let k = 1; k < n; k++) maps.push(turnMap(c, px, k, n));
  }
  mapCache.key = key;
  mapCache.maps = maps;
  return maps;
}

// The pixel and its mirror copies, each once. A turn samples the pixel at a grid of points, so a
// wide pixel turned onto narrow lines covers all of them.
export function mirrorPointsOf(maps: readonly MirrorMap[], px: PixelShape, x: number, y: number): Point[] {
  const out: Point[] = [[x, y]];
  const seen = new Set<number>([pointKey(x, y)]);
  const add = (p: Point) => {
    const q: Point = [Math.floor(p[0]), Math.floor(p[1])];
    const k = pointKey(q[0], q[1]);
    if (seen.has(k)) return;
    seen.add(k);
    out.push(q);
  };
  const min = Math.min(px[0], px[1]);
  for (const m of maps) {
    if (!m.turn) {
      add(m.map(x + 0.5, y + 0.5));
      continue;
    }
    const k = m.quarter ? 1 : 2;
    const sx = Math.ceil(px[0] / min) * k;
    const sy = Math.ceil(px[1] / min) * k;
    for (let j = 0; j < sy; j++) for (let i = 0; i < sx; i++) add(m.map(x + (i + 0.5) / sx, y + (j + 0.5) / sy));
  }
  return out;
}

// Footprint positions and pixels keyed within ±8192 of the picture.
export function pointKey(x: number, y: number): number {
  return (y + 8192) * 32768 + x + 8192;
}

// One copy's track in exact-mirror mode: the pointer's pixels mapped through the copy's map, joined
// by straight lines so the copy has no gaps.
export function mappedPixel(m: MirrorMap | null, x: number, y: number): Point {
  if (!m) return [x, y];
  const [mx, my] = m.map(x + 0.5, y + 0.5);
  return [Math.floor(mx), Math.floor(my)];
}

// A number as the centre's notice writes it: a whole number, else its shortest decimal form.
export function centreNumber(v: number): string {
  return String(Math.round(v * 10) / 10);
}

export function centreNotice(c: Point, w: number, h: number): string {
  return `Symmetry center: ${centreNumber(c[0])}, ${centreNumber(c[1])} (the middle: ${centreNumber(w / 2)}, ${centreNumber(h / 2)}).`;
}
