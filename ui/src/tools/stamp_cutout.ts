// The image stamp's picture without the page: the colour round its edges, the cut-out (its own
// alpha, or a background colour made transparent with soft edges fading into it), trimmed to what
// shows, and the sizes it is stamped at (its natural size, the first size, W and H following each
// other on the picture's pixel shape).

export type Rgb = readonly [number, number, number];

export interface RgbaPicture {
  readonly w: number;
  readonly h: number;
  readonly rgba: Uint8ClampedArray;
}

export interface CutOut extends RgbaPicture {
  // The difference that counts as fully covering (1 for a cut-out of its own alpha).
  readonly level: number;
}

export interface Size {
  w: number;
  h: number;
}

export const stampSizeMax = 1024;

// Any pixel below this alpha makes the picture one with transparency of its own.
export function hasTransparency(rgba: ArrayLike<number>): boolean {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] < 250) return true;
  return false;
}

// The commonest colour of the border's opaque pixels, in 5-bit buckets (ties: the first found).
// The result is the mean colour of that bucket's pixels: a bucket's centre would make a pure white
// background (252) partly opaque and paint it back as specks.
export function edgeColour(pic: RgbaPicture): Rgb {
  const { w, h, rgba } = pic;
  const count = new Uint32Array(32768);
  const sums = new Float64Array(32768 * 3);
  let best = -1;
  const visit = (i: number) => {
    const o = i * 4;
    if (rgba[o + 3] < 128) return;
    const key = ((rgba[o] >> 3) << 10) | ((rgba[o + 1] >> 3) << 5) | (rgba[o + 2] >> 3);
    count[key]++;
    sums[key * 3] += rgba[o];
    sums[key * 3 + 1] += rgba[o + 1];
    sums[key * 3 + 2] += rgba[o + 2];
    if (best < 0 || count[key] > count[best]) best = key;
  };
  for (let x = 0; x < w; x++) {
    visit(x);
    if (h > 1) visit((h - 1) * w + x);
  }
  for (let y = 1; y < h - 1; y++) {
    visit(y * w);
    if (w > 1) visit(y * w + w - 1);
  }
  if (best < 0) return [255, 255, 255];
  const n = count[best];
  return [Math.round(sums[best * 3] / n), Math.round(sums[best * 3 + 1] / n), Math.round(sums[best * 3 + 2] / n)];
}

// Math.round without its branch on the fraction, which a picture's random fractions mispredict
// half the time: floor(x + 0.5) is Math.round except where the sum rounds up to the next whole
// number (0.49999999999999994), which the rarely taken test puts back. Exact for |x| < 2^51 (-0
// comes out as 0).
export function roundHalfUp(x: number): number {
  const f = Math.floor(x + 0.5);
  return f - 0.5 > x ? f - 1 : f;
}

function largestOf(values: Float32Array): number {
  let largest = 0;
  for (let i = 0; i < values.length; i++) if (values[i] > largest) largest = values[i];
  return largest;
}

// The full-cover level of a list of differences: among those above a quarter of the largest, the
// one at index ⌊count × 0.95⌋, at least 1; 1 when there are none.
// Selected by the float's bits, which order positive floats as their values: a count of the upper
// 16 bits finds the block holding that index, a count of the lower 16 bits of the values in that
// block finds the value. Two passes over the list, no copy and no sort.
export function fullCoverLevel(diffs: Float32Array, largest = largestOf(diffs)): number {
  const quarter = largest / 4;
  const bits = new Uint32Array(diffs.buffer, diffs.byteOffset, diffs.length);
  const upper = new Uint32Array(65536);
  let n = 0;
  for (let i = 0; i < diffs.length; i++)
    if (diffs[i] > quarter) {
      upper[bits[i] >>> 16]++;
      n++;
    }
  if (n === 0) return 1;
  let k = Math.min(n - 1, Math.floor(n * 0.95));
  let top = 0;
  while (k >= upper[top]) k -= upper[top++];
  const lower = new Uint32Array(65536);
  for (let i = 0; i < diffs.length; i++) if (bits[i] >>> 16 === top && diffs[i] > quarter) lower[bits[i] & 0xffff]++;
  let bottom = 0;
  while (k >= lower[bottom]) k -= lower[bottom++];
  const value = new Float32Array(new Uint32Array([((top << 16) | bottom) >>> 0]).buffer)[0];
  return Math.max(1, value);
}

// The box of the pixels with alpha above 8 (the whole picture when none). Rows are looked at from
// the top and the bottom until one shows; inside them only the columns not yet inside the box.
export function trimmed(pic: RgbaPicture): RgbaPicture {
  const { w, h, rgba } = pic;
  const shows = (x: number, y: number) => rgba[(y * w + x) * 4 + 3] > 8;
  const rowShows = (y: number) => {
    for (let x = 0; x < w; x++) if (shows(x, y)) return true;
    return false;
  };
  let y0 = 0;
  while (y0 < h && !rowShows(y0)) y0++;
  if (y0 === h) return pic;
  let y1 = h - 1;
  while (!rowShows(y1)) y1--;
  let x0 = w;
  let x1 = -1;
  for (let y = y0; y <= y1; y++) {
    for (let x = 0; x < x0; x++)
      if (shows(x, y)) {
        x0 = x;
        break;
      }
    for (let x = w - 1; x > x1; x--)
      if (shows(x, y)) {
        x1 = x;
        break;
      }
  }
  if (x0 === 0 && y0 === 0 && x1 === w - 1 && y1 === h - 1) return pic;
  const tw = x1 - x0 + 1;
  const th = y1 - y0 + 1;
  const out = new Uint8ClampedArray(tw * th * 4);
  for (let y = 0; y < th; y++) out.set(rgba.subarray(((y0 + y) * w + x0) * 4, ((y0 + y) * w + x1 + 1) * 4), y * tw * 4);
  return { w: tw, h: th, rgba: out };
}

// The cut-out: "own" keeps the pixels; "auto" makes the background (black, white or the edge
// colour) transparent, each pixel as opaque as it differs from it, its colour solved from the mix.
export function cutOut(pic: RgbaPicture, alpha: string, bg: string, edge: Rgb): CutOut {
  if (alpha === 'own') return { ...trimmed(pic), level: 1 };
  const [br, bgr, bb] = bg === 'black' ? [0, 0, 0] : bg === 'white' ? [255, 255, 255] : edge;
  const { w, h, rgba } = pic;
  const n = w * h;
  const diffs = new Float32Array(n);
  let largest = 0;
  for (let i = 0, o = 0; i < n; i++, o += 4) {
    const dr = rgba[o] - br;
    const dg = rgba[o + 1] - bgr;
    const db = rgba[o + 2] - bb;
    diffs[i] = (Math.sqrt(dr * dr + dg * dg + db * db) * rgba[o + 3]) / 255;
    if (diffs[i] > largest) largest = diffs[i];
  }
  const level = fullCoverLevel(diffs, largest);
  // The clamped array holds the solved colour to 0-255.
  const out = new Uint8ClampedArray(n * 4);
  for (let i = 0, o = 0; i < n; i++, o += 4) {
    const cover = Math.min(1, diffs[i] / level);
    out[o + 3] = roundHalfUp(cover * 255);
    if (cover > 0.02) {
      out[o] = roundHalfUp(br + (rgba[o] - br) / cover);
      out[o + 1] = roundHalfUp(bgr + (rgba[o + 1] - bgr) / cover);
      out[o + 2] = roundHalfUp(bb + (rgba[o + 2] - bb) / cover);
    } else {
      out[o] = br;
      out[o + 1] = bgr;
      out[o + 2] = bb;
    }
  }
  return { ...trimmed({ w, h, rgba: out }), level };
}

// ---- sizes ----

// How wide a picture pixel looks for its height: the frame aspect's factor (0.9365 for PAL) by the
// pixel's shape.
export function displayRatio(factor: number, px: readonly [number, number]): number {
  return (factor * px[0]) / px[1];
}

function pairsEqual(pic: RgbaPicture, columns: boolean): boolean {
  const { w, h, rgba } = pic;
  if ((columns ? w : h) % 2 !== 0) return false;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const pairX = columns && x % 2 === 0;
      const pairY = !columns && y % 2 === 0;
      if (!pairX && !pairY) continue;
      const a = (y * w + x) * 4;
      const b = columns ? a + 4 : a + w * 4;
      for (let k = 0; k < 4; k++) if (rgba[a + k] !== rgba[b + k]) return false;
    }
  return true;
}

const naturalCache = new WeakMap<RgbaPicture, Map<string, Size>>();

// Its size as drawn: on wide pixels half as wide when it was drawn with doubled columns, on tall
// pixels half as tall when drawn with doubled rows.
export function naturalSize(cut: RgbaPicture, px: readonly [number, number]): Size {
  const key = `${px[0]}x${px[1]}`;
  let known = naturalCache.get(cut);
  const hit = known?.get(key);
  if (hit) return { ...hit };
  let size: Size = { w: cut.w, h: cut.h };
  if (px[0] > px[1] && pairsEqual(cut, true)) size = { w: cut.w / 2, h: cut.h };
  else if (px[1] > px[0] && pairsEqual(cut, false)) size = { w: cut.w, h: cut.h / 2 };
  if (!known) naturalCache.set(cut, (known = new Map<string, Size>()));
  known.set(key, size);
  return { ...size };
}

export const holdSize = (v: number): number => Math.min(stampSizeMax, Math.max(1, Math.round(Number.isFinite(v) ? v : 1)));

// H following a typed W, and W following a typed H, on the cut-out's shape as seen.
export function heightFor(width: number, cut: Size, ratio: number): number {
  return Math.max(1, Math.round(holdSize(width) * (cut.h / cut.w) * ratio));
}

export function widthFor(height: number, cut: Size, ratio: number): number {
  return Math.max(1, Math.round(holdSize(height) / (cut.h / cut.w) / ratio));
}

// The size a picture starts at: its natural size when that fits the picture (then with hard
// edges), else 40 % of the picture's width, or its height when that is too tall.
export function startSize(cut: RgbaPicture, picture: Size, px: readonly [number, number], factor: number): Size & { natural: boolean } {
  const natural = naturalSize(cut, px);
  if (natural.w <= picture.w && natural.h <= picture.h) return { ...natural, natural: true };
  const ratio = displayRatio(factor, px);
  let w = Math.max(1, Math.round(picture.w * 0.4));
  let h = heightFor(w, cut, ratio);
  if (h > picture.h) {
    h = Math.max(1, picture.h);
    w = widthFor(h, cut, ratio);
  }
  return { w, h, natural: false };
}

// Nearest-neighbour resampling of RGBA pixels (the untouched cut-out at its natural size, whole
// multiples of it).
export function nearestRgba(pic: RgbaPicture, w: number, h: number): Uint8ClampedArray {
  const out = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) {
    const sy = Math.min(pic.h - 1, Math.floor(((y + 0.5) * pic.h) / h));
    for (let x = 0; x < w; x++) {
      const sx = Math.min(pic.w - 1, Math.floor(((x + 0.5) * pic.w) / w));
      const s = (sy * pic.w + sx) * 4;
      out.set(pic.rgba.subarray(s, s + 4), (y * w + x) * 4);
    }
  }
  return out;
}

// Half the size (odd sizes rounded up), each pixel the mean of the 2 × 2 block under it weighted by
// alpha, so a see-through pixel's colour doesn't bleed into its neighbours.
export function halveRgba(pic: RgbaPicture): RgbaPicture {
  const { w, h, rgba } = pic;
  const hw = Math.ceil(w / 2);
  const hh = Math.ceil(h / 2);
  const out = new Uint8ClampedArray(hw * hh * 4);
  for (let y = 0; y < hh; y++)
    for (let x = 0; x < hw; x++) {
      let a = 0;
      let r = 0;
      let g = 0;
      let b = 0;
      let n = 0;
      for (let dy = 0; dy < 2; dy++) {
        const sy = 2 * y + dy;
        if (sy >= h) continue;
        for (let dx = 0; dx < 2; dx++) {
          const sx = 2 * x + dx;
          if (sx >= w) continue;
          const o = (sy * w + sx) * 4;
          const alpha = rgba[o + 3];
          a += alpha;
          r += rgba[o] * alpha;
          g += rgba[o + 1] * alpha;
          b += rgba[o + 2] * alpha;
          n++;
        }
      }
      const o = (y * hw + x) * 4;
      if (a > 0) {
        out[o] = Math.round(r / a);
        out[o + 1] = Math.round(g / a);
        out[o + 2] = Math.round(b / a);
      }
      out[o + 3] = Math.round(a / n);
    }
  return { w: hw, h: hh, rgba: out };
}
