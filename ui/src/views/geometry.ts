// Where the picture sits in the view and how far it is zoomed: every picture pixel covers a whole
// number of device pixels wherever the zoom steps allow it.

export interface PictureShape {
  w: number;
  h: number;
  // One picture pixel in hires pixels and lines.
  px: [number, number];
}

// CSS pixels.
export interface ViewGeometry {
  ox: number;
  oy: number;
  sw: number;
  sh: number;
  W: number;
  H: number;
}

// Device pixels.
export interface DeviceGeometry {
  ox: number;
  oy: number;
  dx: number;
  dy: number;
}

export const minZoom = 0.25;
export const maxZoom = 64;
const fitMargin = 8;

// Device pixels per CSS pixel on both axes: from the canvas when it and the view have a size.
export function deviceRatio(
  canvas: [number, number] | null,
  css: [number, number],
  windowRatio: number | undefined,
): [number, number] {
  if (canvas && canvas[0] > 0 && canvas[1] > 0 && css[0] > 0 && css[1] > 0)
    return [canvas[0] / css[0], canvas[1] / css[1]];
  const q = windowRatio && Number.isFinite(windowRatio) && windowRatio > 0 ? windowRatio : 1;
  return [q, q];
}

// A size within half a percent of a whole number of device pixels is that whole number.
export function snap(t: number): number {
  const n = Math.round(t);
  return n >= 1 && Math.abs(t - n) <= 0.005 * t ? n : t;
}

export function deviceGeometry(
  pic: PictureShape,
  css: [number, number],
  zoom: number,
  pan: [number, number],
  aspect: number,
  r: [number, number],
): DeviceGeometry {
  const dx = snap(pic.px[0] * aspect * zoom * r[0]);
  const dy = snap(pic.px[1] * zoom * r[1]);
  return {
    ox: Math.round((css[0] / 2 + pan[0]) * r[0] - (pic.w * dx) / 2),
    oy: Math.round((css[1] / 2 + pan[1]) * r[1] - (pic.h * dy) / 2),
    dx,
    dy,
  };
}

export function viewGeometry(d: DeviceGeometry, pic: { w: number; h: number }, r: [number, number]): ViewGeometry {
  return {
    ox: d.ox / r[0],
    oy: d.oy / r[1],
    sw: d.dx / r[0],
    sh: d.dy / r[1],
    W: (pic.w * d.dx) / r[0],
    H: (pic.h * d.dy) / r[1],
  };
}

const wholeSteps = [1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64];
const deviceSteps = [1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48, 64, 80, 96, 128];

// The zoom factors at which one unit is a whole number of device pixels.
export function zoomSteps(r: number): number[] {
  if (r >= 1 && Math.abs(r - Math.round(r)) < 0.01) return [...wholeSteps];
  return deviceSteps.map((s) => s / r).filter((z) => z >= 0.75 - 1e-9 && z <= 64 + 1e-9);
}

export function stepZoom(z: number, direction: 1 | -1, r: number): number {
  const list = [0.25, 0.5, ...zoomSteps(r).filter((s) => s > 0.5)];
  if (direction > 0) return list.find((s) => s > z * 1.001) ?? list[list.length - 1];
  for (let i = list.length - 1; i >= 0; i--) if (list[i] < z * 0.999) return list[i];
  return list[0];
}

// The largest zoom that shows the whole picture (with the FLI band's columns) in the view.
export function fitZoom(pic: PictureShape, band: number, css: [number, number], aspect: number, q: number): number {
  const t = Math.min(
    (css[0] - fitMargin) / ((pic.w + band) * pic.px[0] * aspect),
    (css[1] - fitMargin) / (pic.h * pic.px[1]),
  );
  if (t * q >= 1) return Math.floor(t * q + 1e-9) / q;
  return t >= 0.5 ? 0.5 : 0.25;
}

// Picture and band centred together: the band lies left of the picture.
export function fitPan(pic: PictureShape, band: number, aspect: number, zoom: number): [number, number] {
  return [(band * pic.px[0] * aspect * zoom) / 2, 0];
}

export function zoomLabel(zoom: number): string {
  if (zoom >= 1) return `${Number(zoom.toFixed(1))}×`;
  return `${Math.round(zoom * 100)}%`;
}

// The pan that keeps the point p (offset from the view's centre) over the same picture spot.
export function panAbout(p: [number, number], pan: [number, number], z: number, z2: number): [number, number] {
  return [p[0] - ((p[0] - pan[0]) * z2) / z, p[1] - ((p[1] - pan[1]) * z2) / z];
}

// "Actual pixels": the step closest to 2, the first of two equally close.
export function actualPixelsZoom(r: number): number {
  let best = 0;
  let bestDistance = Infinity;
  for (const s of zoomSteps(r)) {
    const d = Math.abs(s - 2);
    if (d < bestDistance - 1e-12) {
      best = s;
      bestDistance = d;
    }
  }
  return best;
}

export const wheelResetMs = 250;
export const wheelLinePixels = 33;
export const wheelThreshold = 50;

// Wheel movement summed into zoom steps: -1 zooms in, +1 out, 0 nothing yet.
export function createWheelAccumulator() {
  let sum = 0;
  let last = -Infinity;
  return (deltaY: number, lines: boolean, now: number): -1 | 0 | 1 => {
    if (now - last > wheelResetMs) sum = 0;
    last = now;
    sum += lines ? deltaY * wheelLinePixels : deltaY;
    if (Math.abs(sum) < wheelThreshold) return 0;
    const step = sum < 0 ? -1 : 1;
    sum = 0;
    return step;
  };
}

// Footprint of the picture pixels that a device rectangle shows: [x0, x1) and [y0, y1), with one
// extra pixel on each side, within the picture.
export function visibleRange(d: DeviceGeometry, pic: { w: number; h: number }, device: [number, number]) {
  const clampTo = (v: number, n: number) => Math.min(n, Math.max(0, v));
  return {
    x0: clampTo(Math.floor(-d.ox / d.dx) - 1, pic.w),
    x1: clampTo(Math.ceil((device[0] - d.ox) / d.dx) + 1, pic.w),
    y0: clampTo(Math.floor(-d.oy / d.dy) - 1, pic.h),
    y1: clampTo(Math.ceil((device[1] - d.oy) / d.dy) + 1, pic.h),
  };
}
