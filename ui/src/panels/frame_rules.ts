// The rules of the Format and Frame panels that decide values: the hires band's lines, the
// picture size steps, the shown turbo clock, when an offset slider can move anything, and the
// numbers of a free placement.

import type { ClockKey, Settings } from '../protocol/commands';

// A value rounded to a whole number of steps and kept within step..max.
export function stepClamp(v: number, step: number, max: number): number {
  const s = Math.max(1, step);
  const rounded = Math.round(v / s) * s;
  return Math.min(Math.max(rounded, s), Math.max(s, max));
}

// A band line: a multiple of 8 within 0..h.
export function bandLine(v: number, h: number): number {
  return Math.min(Math.max(Math.round(v / 8) * 8, 0), h);
}

// The band's lines after one of them changed: the line after the band stays below the first.
export function hiresLines(
  band: { y0: number; y1: number },
  changed: 'y0' | 'y1',
  value: number,
  h: number,
): { y0: number; y1: number } {
  let { y0, y1 } = band;
  if (changed === 'y0') y0 = value;
  else y1 = value;
  if (y1 > y0) return { y0, y1 };
  if (changed === 'y0') {
    y1 = Math.min(h, y0 + 8);
    y0 = Math.min(y0, Math.max(0, y1 - 8));
  } else {
    y0 = Math.max(0, y1 - 8);
    y1 = Math.max(y1, Math.min(h, y0 + 8));
  }
  return { y0, y1 };
}

// The clock the Turbo field shows.
export function shownClock(clocks: number[], clock: ClockKey | undefined, choice: ClockKey | undefined): ClockKey {
  const wanted = (clocks.length > 1 ? choice : undefined) ?? clock ?? '64';
  if (clocks.some((c) => String(c) === wanted)) return wanted;
  return clocks[0] === 48 ? '48' : '64';
}

export interface OffsetInput {
  w: number;
  h: number;
  px: [number, number];
  // A hires pixel's width over a raster line's height under the chosen aspect (1 for square pixels).
  aspect: number;
  mode: string;
  zoom: number;
  rotate: number;
  place: unknown;
  // The turned source's size, when known.
  source: [number, number] | null;
}

// Why each offset slider can move nothing, or null when it can.
export function offsetLocks(f: OffsetInput): { x: string | null; y: string | null } {
  const free = { x: null, y: null };
  if (!f.source || f.source[0] <= 0 || f.source[1] <= 0) return free;
  if (f.place) return free;
  if (Math.abs(f.zoom - 1) > 0.000001) return free;
  if (((f.rotate % 90) + 90) % 90 !== 0) return free;
  const r = (f.w * f.px[0] * f.aspect) / (f.h * f.px[1]);
  const s = f.source[0] / f.source[1];
  const fill = f.mode !== 'fit';
  const reason = (axis: 'x' | 'y') => {
    const whole = axis === 'x' ? 'width' : 'height';
    const move = axis === 'x' ? 'across' : 'up or down';
    return fill
      ? `Crop to fill takes in the source's whole ${whole} at Scale 1: nothing to move ${move} (scale up to move it)`
      : `Fit inside shows the source's whole ${whole} edge to edge at Scale 1: nothing to move ${move}`;
  };
  if (Math.abs(s - r) <= 0.000001 * r) return { x: reason('x'), y: reason('y') };
  const wider = s > r;
  const lockX = wider ? !fill : fill;
  return lockX ? { x: reason('x'), y: null } : { x: null, y: reason('y') };
}

export type Place = [number, number, number, number];

// The X, Y, W and H a free placement shows, in the format's pixels from the picture's top left.
export function placementNumbers(place: Place, w: number, h: number, band: number): [number, number, number, number] {
  const ww = w + band;
  return [place[0] * ww - band, place[1] * h, (place[2] - place[0]) * ww, (place[3] - place[1]) * h];
}

// A free placement with one of its numbers set.
export function setPlacement(place: Place, which: 0 | 1 | 2 | 3, v: number, w: number, h: number, band: number): Place {
  const ww = w + band;
  const [x0, y0, x1, y1] = place;
  switch (which) {
    case 0: {
      const x = Math.min(Math.max(v, -8 * ww), 8 * ww);
      const nx0 = (x + band) / ww;
      return [nx0, y0, nx0 + (x1 - x0), y1];
    }
    case 1: {
      const y = Math.min(Math.max(v, -8 * h), 8 * h);
      const ny0 = y / h;
      return [x0, ny0, x1, ny0 + (y1 - y0)];
    }
    case 2:
      return [x0, y0, x0 + Math.max(1, Math.min(v, 8 * ww)) / ww, y1];
    default:
      return [x0, y0, x1, y0 + Math.max(1, Math.min(v, 8 * h)) / h];
  }
}

export type FramingMode = Settings['frame']['mode'];

const framingNames: Record<FramingMode, string> = { fill: 'Crop to fill', fit: 'Fit inside' };

export const framingChoices: readonly { value: FramingMode; label: string }[] = [
  { value: 'fill', label: framingNames.fill },
  { value: 'fit', label: framingNames.fit },
];

// The framing mode set; from a free placement also back to the mode's own shape: no placement,
// Scale 1, centred.
export function setFraming(s: Settings, mode: FramingMode, fromFree: boolean): void {
  s.frame.mode = mode;
  if (!fromFree) return;
  delete s.frame.place;
  s.frame.zoom = 1;
  s.frame.pan = [0.5, 0.5];
}

// A framing choice's history label and tooltip, from a free placement or not.
export function framingLabel(mode: FramingMode, fromFree: boolean): string {
  return fromFree ? `Framing: back to ${framingNames[mode]}` : `Framing: ${framingNames[mode]}`;
}

export function framingTooltip(mode: FramingMode, fromFree: boolean): string {
  if (fromFree)
    return mode === 'fill'
      ? 'Back from the free placement: the picture filled, the source cropped'
      : 'Back from the free placement: the whole source, the fill color around it';
  return mode === 'fill' ? 'The picture fills the frame; the source is cropped' : 'The whole source shows, with the fill color around it';
}

// The words for a free placement's units.
export function placementUnit(px: [number, number]): { unit: string; lines: string } {
  const unit =
    px[0] === 1 && px[1] === 1
      ? 'pixels (hires pixels across, lines down)'
      : px[1] === 1
        ? `pixels (each ${px[0]} hires pixels wide)`
        : `pixels (each ${px[0]} hires pixels wide, ${px[1]} lines tall)`;
  return { unit, lines: px[1] === 1 ? 'lines' : unit };
}
