// The preview's sizes without the page: the stage at a number of screen rows per C64 line, the
// row steps of a display's pixel ratio, what fits a room, the docked panel's share of the canvas
// area, the CRT tube's size, the navigation rectangle and the popped-out window's size.

export interface PreviewPicture {
  w: number;
  h: number;
  px: [number, number];
}

export interface Size {
  w: number;
  h: number;
}

export interface Layout {
  // The picture in hires pixels and lines, the C64 screen around it and where the picture sits.
  W: number;
  H: number;
  sw: number;
  sh: number;
  px0: number;
  py0: number;
  // Device rows per C64 line and device columns per hires pixel.
  R: number;
  C: number;
  cssW: number;
  cssH: number;
}

// Halves up, as every size here rounds.
export const roundHalfUp = (v: number): number => Math.floor(v + 0.5);

const borderX = 32;
const borderY = 36;
const maxRows = 16;

export function layout(pic: PreviewPicture, aspect: number, rows: number, border: boolean, ratio: number): Layout {
  const d = ratio > 0 ? ratio : 1;
  const W = pic.w * pic.px[0];
  const H = pic.h * pic.px[1];
  const sw = border ? Math.max(W, 320) + 2 * borderX : W;
  const sh = border ? Math.max(H, 200) + 2 * borderY : H;
  const R = Math.max(1, roundHalfUp(rows));
  const C = Math.max(1, roundHalfUp(R * aspect));
  return { W, H, sw, sh, px0: roundHalfUp((sw - W) / 2), py0: roundHalfUp((sh - H) / 2), R, C, cssW: (sw * C) / d, cssH: (sh * R) / d };
}

export const fitsIn = (l: Layout, room: Size): boolean => l.cssW <= room.w && l.cssH <= room.h;

export interface RowStep {
  rows: number;
  label: string;
}

// One decimal, written as short as it goes ("1×", "1.3×").
export function stepLabel(rows: number, ratio: number): string {
  return `${String(roundHalfUp((rows / ratio) * 10) / 10)}×`;
}

export function rowSteps(ratio: number): RowStep[] {
  const d = ratio > 0 ? ratio : 1;
  const rows = new Set<number>();
  for (let s = 1; s <= 4; s++) rows.add(Math.max(1, roundHalfUp(s * d)));
  if (d < 2) rows.add(2);
  return [...rows].sort((a, b) => a - b).map((r) => ({ rows: r, label: stepLabel(r, d) }));
}

// A stored row count on the nearest step (the first of equals); 0 is Fit.
export function snapRows(stored: number, steps: readonly RowStep[]): number {
  if (!(stored > 0) || steps.length === 0) return 0;
  let best = steps[0].rows;
  for (const s of steps) if (Math.abs(s.rows - stored) < Math.abs(best - stored)) best = s.rows;
  return best;
}

// The largest row count up to 16 that the test accepts, else 1.
export function largestFitting(fits: (rows: number) => boolean): number {
  for (let r = maxRows; r >= 2; r--) if (fits(r)) return r;
  return 1;
}

export function fitScale(pic: PreviewPicture, aspect: number, border: boolean, ratio: number, room: Size): number {
  return largestFitting((r) => fitsIn(layout(pic, aspect, r, border, ratio), room));
}

// The rows shown for a chosen count (0 = Fit, the automatic count).
export function shownRows(chosen: number, fits: (rows: number) => boolean, automatic: number): number {
  if (chosen <= 0) return automatic;
  return fits(chosen) ? chosen : largestFitting(fits);
}

// A 4:3 tube as tall as the sharp stage with the border at those rows.
export function tubeAt(pic: PreviewPicture, aspect: number, rows: number, ratio: number): Size {
  const h = layout(pic, aspect, rows, true, ratio).cssH;
  return { w: (h * 4) / 3, h };
}

export function tubeFit(room: Size, least: number, test: (w: number, h: number) => boolean): Size {
  const start = Math.floor(Math.min(room.h, (room.w * 3) / 4));
  let h = start;
  while (h > least && !test((h * 4) / 3, h)) h -= 1;
  const high = Math.max(1, Math.min(start, Math.max(h, least)));
  return { w: (high * 4) / 3, h: high };
}

// ---- the docked panel ----

export const panelShareLimit = 0.4;
export const displayShareLimit = 0.5;

export function dockedRoom(area: Size): Size {
  return { w: area.w - (24 + 18), h: area.h - (24 + 80) };
}

// The docked panel's share of the canvas area for a stage of that size.
export function panelShare(stage: Size, area: Size): number {
  const all = area.w * area.h;
  if (!(all > 0)) return 0;
  return ((Math.max(stage.w, 520) + 18) * (stage.h + 80)) / all;
}

export type PreviewMode = 'sharp' | 'display' | 'crt';

export interface DockedSize {
  // Rows shown (sharp and modern screen) and the automatic count.
  rows: number;
  automatic: number;
  // The CRT tube (CRT mode).
  tube: Size;
  // Even one row takes more than the panel's share: the note shows.
  crowded: boolean;
}

export function dockedSize(
  pic: PreviewPicture,
  aspect: number,
  border: boolean,
  ratio: number,
  area: Size,
  mode: PreviewMode,
  scale: number,
): DockedSize {
  const room = dockedRoom(area);
  const at = (r: number) => layout(pic, aspect, r, border, ratio);
  const fits = (r: number) => fitsIn(at(r), room);
  const share = (r: number) => panelShare({ w: at(r).cssW, h: at(r).cssH }, area);
  let automatic = 1;
  while (automatic < maxRows && fits(automatic + 1) && share(automatic + 1) <= panelShareLimit) automatic += 1;
  if (mode === 'display' && automatic === 1 && fits(2) && share(2) <= displayShareLimit) automatic = 2;
  const rows = shownRows(scale, fits, automatic);
  const least = tubeAt(pic, aspect, 1, ratio);
  const tube =
    scale > 0
      ? tubeAt(pic, aspect, rows, ratio)
      : tubeFit(room, least.h, (w, h) => panelShare({ w, h }, area) <= panelShareLimit);
  return { rows, automatic, tube, crowded: share(1) > panelShareLimit };
}

// ---- the popped-out window ----

export interface WorkArea {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface PopOutPlace {
  content: Size;
  width: number;
  height: number;
  x: number;
  y: number;
}

const noPicture: Size = { w: 768, h: 544 };

export function popOutRoom(area: WorkArea): Size {
  return { w: 0.8 * area.w - 24, h: 0.8 * area.h - 72 };
}

export function popOutPlace(
  area: WorkArea,
  mode: PreviewMode,
  pic: PreviewPicture | null,
  aspect: number,
  border: boolean,
  ratio: number,
): PopOutPlace {
  const room = popOutRoom(area);
  let content: Size;
  if (mode === 'crt') content = tubeFit(room, 1, () => true);
  else if (pic) {
    const l = layout(pic, aspect, fitScale(pic, aspect, border, ratio, room), border, ratio);
    content = { w: l.cssW, h: l.cssH };
  } else content = noPicture;
  const width = roundHalfUp(Math.min(Math.max(content.w + 24, 560), 0.9 * area.w));
  const height = roundHalfUp(Math.min(content.h + 72, 0.9 * area.h));
  return { content, width, height, x: roundHalfUp(area.x + (area.w - width) / 2), y: roundHalfUp(area.y + (area.h - height) / 2) };
}

// ---- the navigation rectangle ----

export interface MainView {
  zoom: number;
  pan: [number, number];
  viewport: Size;
  // The frame's aspect factor.
  aspect: number;
}

export interface Visible {
  x0: number;
  x1: number;
  y0: number;
  y1: number;
}

function pixelSize(pic: PreviewPicture, v: MainView): { pw: number; ph: number } {
  return { pw: pic.px[0] * v.aspect * v.zoom, ph: pic.px[1] * v.zoom };
}

// The picture's columns and rows the main view shows; null when that is the whole picture.
export function visiblePart(pic: PreviewPicture, v: MainView): Visible | null {
  const { pw, ph } = pixelSize(pic, v);
  if (!(pw > 0 && ph > 0)) return null;
  const left = v.viewport.w / 2 + v.pan[0] - (pic.w * pw) / 2;
  const top = v.viewport.h / 2 + v.pan[1] - (pic.h * ph) / 2;
  const part = {
    x0: Math.max(0, -left / pw),
    x1: Math.min(pic.w, (v.viewport.w - left) / pw),
    y0: Math.max(0, -top / ph),
    y1: Math.min(pic.h, (v.viewport.h - top) / ph),
  };
  const whole = part.x0 <= 0.01 && part.y0 <= 0.01 && part.x1 >= pic.w - 0.01 && part.y1 >= pic.h - 0.01;
  return whole ? null : part;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

// The visible part over the stage, in CSS px.
export function navigationRect(l: Layout, pic: PreviewPicture, part: Visible, ratio: number): Rect {
  const sx = (pic.px[0] * l.C) / ratio;
  const sy = (pic.px[1] * l.R) / ratio;
  return {
    x: (l.px0 * l.C) / ratio + part.x0 * sx,
    y: (l.py0 * l.R) / ratio + part.y0 * sy,
    w: Math.max(2, (part.x1 - part.x0) * sx),
    h: Math.max(2, (part.y1 - part.y0) * sy),
  };
}

// The main view's pan that centres it on the picture point under a stage point (CSS px).
export function panTo(l: Layout, pic: PreviewPicture, v: MainView, ratio: number, at: [number, number]): [number, number] {
  const sx = (pic.px[0] * l.C) / ratio;
  const sy = (pic.px[1] * l.R) / ratio;
  const x = Math.min(pic.w, Math.max(0, (at[0] - (l.px0 * l.C) / ratio) / sx));
  const y = Math.min(pic.h, Math.max(0, (at[1] - (l.py0 * l.R) / ratio) / sy));
  const { pw, ph } = pixelSize(pic, v);
  return [(pic.w * pw) / 2 - x * pw, (pic.h * ph) / 2 - y * ph];
}

// ---- the modern screen ----

// Whether stage row y (of R rows a C64 line) is a darkened gap row.
export const gapRow = (y: number, R: number): boolean => R > 1 && y % R >= R - Math.floor(R / 2);
