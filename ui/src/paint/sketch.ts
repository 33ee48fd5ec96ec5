// The sketch layer: construction lines in a free colour over the picture, drawn by the pencil,
// eraser, shapes and text tools while sketch drawing is on, without any cell rules. Its options
// (colour, opacity, under the picture) live on under "vardello.sketch"; its pixels come with each
// render and change in place with each sketch commit, and the view draws them as one canvas.

import { createStore } from 'zustand/vanilla';
import { documentStore, type Picture } from '../store/document';
import { readLocalRecord, writeLocal } from '../store/local';
import type { FillStyle } from '../fills/fill_style';

// What the skip colour reads of a fill style.
export type SkipStyle = Pick<FillStyle, 'kind'> & { gen: Pick<FillStyle['gen'], 'ramp'> };
import { toolStore } from '../toolstate/tool_store';
import { overlay, redraw } from '../views/overlay';

export const sketchKey = 'vardello.sketch';
export const sketchTools = ['pencil', 'eraser', 'shapes', 'text'] as const;

export const sketchColours: readonly [string, string][] = [
  ['#40e0ff', 'Cyan'],
  ['#ff40d0', 'Magenta'],
  ['#ffe030', 'Yellow'],
  ['#50ff70', 'Green'],
  ['#ff5a28', 'Orange'],
  ['#ffffff', 'White'],
];

export const underTooltip =
  'The sketch under the picture: it shows through the pixels in the background color (the format’s background, else the picture’s most common color), so painting over a line hides it';

export interface SketchOptions {
  color: string;
  opacity: number;
  under: boolean;
}

export interface SketchState extends SketchOptions {
  draw: boolean;
  show: boolean;
  // Raised by each local sketch commit (the plane changed in place).
  version: number;
}

const defaults: SketchOptions = { color: '#40e0ff', opacity: 0.8, under: false };

// The kept options over the defaults: a colour other than "#" and six hex digits falls back, the
// opacity is held to 0.1-1 (a non-number falls back).
export function loadSketchOptions(stored: Record<string, unknown> | null): SketchOptions {
  const color = stored?.color;
  const opacity = stored?.opacity;
  return {
    color: typeof color === 'string' && /^#[0-9a-f]{6}$/i.test(color) ? color : defaults.color,
    opacity: typeof opacity === 'number' && Number.isFinite(opacity) ? Math.min(1, Math.max(0.1, opacity)) : defaults.opacity,
    under: typeof stored?.under === 'boolean' ? stored.under : defaults.under,
  };
}

export const sketchStore = createStore<SketchState>()(() => ({
  ...loadSketchOptions(readLocalRecord(sketchKey)),
  draw: false,
  show: true,
  version: 0,
}));

sketchStore.subscribe((s, p) => {
  if (s.color !== p.color || s.opacity !== p.opacity || s.under !== p.under)
    writeLocal(sketchKey, JSON.stringify({ color: s.color, opacity: s.opacity, under: s.under }));
  redraw();
});

// A sketch present again (undo, a project opened) shows even if it was hidden.
documentStore.subscribe((state, previous) => {
  const was = previous.doc?.sketch ?? 0;
  if (was === 0 && (state.doc?.sketch ?? 0) > 0 && !sketchStore.getState().show) sketchStore.setState({ show: true });
});

const sketchToolSet = new Set<string>(sketchTools);
const isSketchTool = (tool: string) => sketchToolSet.has(tool);

export function sketchDrawing(): boolean {
  return sketchStore.getState().draw && isSketchTool(toolStore.getState().tool);
}

export function setSketchDrawing(on: boolean): void {
  if (!on) {
    sketchStore.setState({ draw: false });
    return;
  }
  if (!isSketchTool(toolStore.getState().tool)) toolStore.setTool('pencil');
  sketchStore.setState({ draw: true, show: true });
}

const skipKinds = new Set(['solid', 'pattern', 'dither']);

// The colour a patterned sketch stroke leaves transparent, or null.
export function skipColour(style: SkipStyle | null | undefined, primary: number, secondary: number): number | null {
  if (secondary === 255 || secondary === primary) return null;
  if (!style) return secondary;
  const plainGenerated = style.kind === 'generated' && !style.gen.ramp;
  return skipKinds.has(style.kind) || plainGenerated ? secondary : null;
}

export function sketchRgb(color: string): [number, number, number] {
  const n = Number.parseInt(color.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

// The 8-byte records of a sketch commit: pixel index, then RGBA (an erasure four zeros).
export function sketchRecords(changes: Map<number, number>, color: string): Uint8Array<ArrayBuffer> {
  const [r, g, b] = sketchRgb(color);
  const body = new Uint8Array(new ArrayBuffer(changes.size * 8));
  const view = new DataView(body.buffer);
  let at = 0;
  for (const [pixel, colour] of changes) {
    view.setUint32(at, pixel >>> 0, true);
    if (colour !== 255) body.set([r, g, b, 255], at + 4);
    at += 8;
  }
  return body;
}

export type SketchPicture = Pick<Picture, 'w' | 'h' | 'doc'> & { sketch: Uint8Array | null };

export async function commitSketch(pic: SketchPicture, changes: Map<number, number>, label: string): Promise<void> {
  if (changes.size === 0 || documentStore.strokeIsStale(pic)) return;
  const body = sketchRecords(changes, sketchStore.getState().color);
  const plane = pic.sketch ?? new Uint8Array(pic.w * pic.h * 4);
  pic.sketch = plane;
  const current = documentStore.getState().pic;
  if (current && current !== pic && current.w === pic.w && current.h === pic.h) current.sketch = plane;
  const view = new DataView(body.buffer);
  for (let at = 0; at < body.length; at += 8) {
    const p = view.getUint32(at, true);
    if (p < pic.w * pic.h) plane.set([body[at + 4], body[at + 5], body[at + 6], body[at + 7]], p * 4);
  }
  sketchStore.setState((s) => ({ version: s.version + 1, show: true }));
  if (!(await documentStore.apply('sketch_paint', { label: `Sketch: ${label}`, size: [pic.w, pic.h] }, body)))
    void documentStore.render();
}

export type OverlayPicture = Pick<Picture, 'w' | 'h' | 'bg' | 'shown' | 'base'> & { sketch: Uint8Array | null };

const backgrounds = new WeakMap<object, number>();

// The colour the sketch shows through with `under`: the picture's background, else its most
// common colour (the lower colour on equal counts), once per render reply.
export function underColour(pic: OverlayPicture): number {
  if (typeof pic.bg === 'number') return pic.bg & 15;
  const known = backgrounds.get(pic.shown);
  if (known !== undefined) return known;
  const counts = new Array<number>(16).fill(0);
  for (const c of pic.shown) counts[c & 15] += 1;
  let best = 0;
  for (let c = 1; c < 16; c++) if (counts[c] > counts[best]) best = c;
  backgrounds.set(pic.shown, best);
  return best;
}

// The overlay's RGBA pixels, or null when there is nothing to draw.
export function sketchOverlayPixels(
  pic: OverlayPicture,
  preview: Map<number, number> | null,
  previewIsSketch: boolean,
  options: Pick<SketchState, 'show' | 'color' | 'under'> = sketchStore.getState(),
): Uint8ClampedArray<ArrayBuffer> | null {
  if (!options.show) return null;
  const n = pic.w * pic.h;
  const plane = pic.sketch && pic.sketch.length === n * 4 ? pic.sketch : null;
  const sketchPreview = previewIsSketch && preview !== null && preview.size > 0 ? preview : null;
  if (!plane && !sketchPreview) return null;
  const out = new Uint8ClampedArray(new ArrayBuffer(n * 4));
  if (plane) out.set(plane);
  if (sketchPreview) {
    const [r, g, b] = sketchRgb(options.color);
    for (const [p, c] of sketchPreview) if (p >= 0 && p < n) out.set(c === 255 ? [0, 0, 0, 0] : [r, g, b, 255], p * 4);
  }
  if (options.under) {
    const bg = underColour(pic);
    const pending = !previewIsSketch && preview !== null ? preview : null;
    for (let p = 0; p < n; p++) {
      if (out[p * 4 + 3] === 0) continue;
      const wanted = pending?.get(p);
      const shown = wanted === undefined ? pic.shown[p] : wanted === 255 ? pic.base[p] : wanted;
      if ((shown & 15) !== bg) out[p * 4 + 3] = 0;
    }
  }
  return out;
}

let cached: { key: unknown[]; canvas: HTMLCanvasElement | null } = { key: [], canvas: null };

export function sketchOverlay(pic: Picture, preview: Map<number, number> | null, previewIsSketch: boolean): HTMLCanvasElement | null {
  const s = sketchStore.getState();
  const key = [pic, pic.sketch, s.version, preview, overlay.version, previewIsSketch, s.color, s.under, s.show];
  if (key.length === cached.key.length && key.every((v, i) => v === cached.key[i])) return cached.canvas;
  const pixels = sketchOverlayPixels(pic, preview, previewIsSketch, s);
  let canvas: HTMLCanvasElement | null = null;
  if (pixels) {
    canvas = document.createElement('canvas');
    canvas.width = pic.w;
    canvas.height = pic.h;
    canvas.getContext('2d')?.putImageData(new ImageData(pixels, pic.w, pic.h), 0, 0);
  }
  cached = { key, canvas };
  return canvas;
}

// The sketch layer as the view draws it: its canvas and opacity, or null.
export function sketchForView(pic: Picture): { canvas: CanvasImageSource; opacity: number } | null {
  const canvas = sketchOverlay(pic, overlay.preview, overlay.sketch);
  return canvas ? { canvas, opacity: sketchStore.getState().opacity } : null;
}
