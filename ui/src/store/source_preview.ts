// The source picture as the picture view shows it: turned and mirrored as the frame settings say.
// A turn or a mirror is redrawn here from the last bitmap the back end made; only a new source,
// size or matte colour asks the back end again.

export interface Orientation {
  rotate: number;
  flip_h: boolean;
  flip_v: boolean;
}

// A bitmap as far as this module needs one: something a canvas can draw, with its size.
export interface PreviewBitmap {
  readonly width: number;
  readonly height: number;
}

// 2 × 2 matrix [a, b, c, d]: (x, y) goes to (a·x + c·y, b·x + d·y), as a canvas transform.
export type Matrix2 = [number, number, number, number];

const nearlyEqual = (a: number, b: number) => Math.abs(a - b) <= 1e-9;

// [w, h] of a w × h picture turned by angle degrees.
export function rotatedSize(w: number, h: number, angle: number): [number, number] {
  const a = ((angle % 360) + 360) % 360;
  if (a === 0 || nearlyEqual(a, 180) || nearlyEqual(a, 360)) return [w, h];
  if (nearlyEqual(a, 90) || nearlyEqual(a, 270)) return [h, w];
  const r = (a * Math.PI) / 180;
  const c = Math.abs(Math.cos(r));
  const s = Math.abs(Math.sin(r));
  return [Math.max(1, Math.ceil(w * c + h * s)), Math.max(1, Math.ceil(w * s + h * c))];
}

// Takes a point of a picture oriented as `from` to the same point of it oriented as `to`.
export function reorientTransform(from: Orientation, to: Orientation): Matrix2 {
  const e = (from.rotate * Math.PI) / 180;
  const n = (to.rotate * Math.PI) / 180;
  const sE = Math.sin(e);
  const cE = Math.cos(e);
  const sN = Math.sin(n);
  const cN = Math.cos(n);
  const fx = from.flip_h !== to.flip_h ? -1 : 1;
  const fy = from.flip_v !== to.flip_v ? -1 : 1;
  const apply = (x: number, y: number): [number, number] => {
    const X = (cE * x + sE * y) * fx;
    const Y = (-sE * x + cE * y) * fy;
    return [cN * X - sN * Y, sN * X + cN * Y];
  };
  const [a, b] = apply(1, 0);
  const [c, d] = apply(0, 1);
  return [a, b, c, d];
}

// What this module reads of the frame settings.
export interface FrameView {
  rotate?: number;
  flip_h?: boolean;
  flip_v?: boolean;
  matte?: string;
}

export function orientationOf(frame: FrameView | null | undefined): Orientation {
  const f = frame ?? {};
  return {
    rotate: typeof f.rotate === 'number' ? f.rotate : 0,
    flip_h: f.flip_h === true,
    flip_v: f.flip_v === true,
  };
}

export function previewKeys(
  source: { name: string; w: number; h: number },
  frame: FrameView | null | undefined,
): { base: string; full: string } {
  const o = orientationOf(frame);
  const base = `${source.name}|${source.w}x${source.h}|${frame?.matte ?? ''}`;
  return { base, full: `${base}|${o.rotate}|${o.flip_h}|${o.flip_v}` };
}

// How bitmaps are made and redrawn: the page's canvas, or a stand-in in tests.
export interface PreviewImaging {
  fromRgba(w: number, h: number, rgba: Uint8Array): Promise<PreviewBitmap>;
  reorient(
    bitmap: PreviewBitmap,
    from: Orientation,
    to: Orientation,
    size: [number, number],
    matte: string,
  ): { image: PreviewBitmap; full: [number, number] };
}

// Redraws a bitmap made at orientation `from` at orientation `to`, on a canvas filled with the
// matte colour where the turned source doesn't reach.
export function reorientPreview(
  bitmap: HTMLCanvasElement,
  from: Orientation,
  to: Orientation,
  size: [number, number],
  matte: string,
): { image: HTMLCanvasElement; full: [number, number] } {
  const [w, h] = size;
  const r = rotatedSize(w, h, from.rotate);
  const c = rotatedSize(w, h, to.rotate);
  const u = bitmap.width / r[0];
  const v = bitmap.height / r[1];
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(c[0] * u));
  canvas.height = Math.max(1, Math.round(c[1] * v));
  const g = canvas.getContext('2d');
  if (!g) throw new Error('no 2D canvas');
  g.fillStyle = matte;
  g.fillRect(0, 0, canvas.width, canvas.height);
  const n = (to.rotate * Math.PI) / 180;
  g.translate(canvas.width / 2, canvas.height / 2);
  g.scale(u, v);
  g.rotate(n);
  g.beginPath();
  g.rect(-w / 2, -h / 2, w, h);
  g.clip();
  g.rotate(-n);
  const [a, b, cc, d] = reorientTransform(from, to);
  g.transform(a, b, cc, d, 0, 0);
  g.scale(1 / u, 1 / v);
  g.imageSmoothingEnabled = true;
  g.imageSmoothingQuality = 'high';
  g.drawImage(bitmap, -bitmap.width / 2, -bitmap.height / 2);
  return { image: canvas, full: c };
}

export const canvasImaging: PreviewImaging = {
  fromRgba(w, h, rgba) {
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const g = canvas.getContext('2d');
    if (!g) throw new Error('no 2D canvas');
    const pixels = new Uint8ClampedArray(w * h * 4);
    pixels.set(rgba.subarray(0, w * h * 4));
    g.putImageData(new ImageData(pixels, w, h), 0, 0);
    return Promise.resolve(canvas);
  },
  reorient(bitmap, from, to, size, matte) {
    // Every bitmap of this imaging is one of its canvases.
    if (!(bitmap instanceof HTMLCanvasElement)) throw new Error('the preview is not a canvas');
    return reorientPreview(bitmap, from, to, size, matte);
  },
};
