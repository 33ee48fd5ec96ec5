// The trace: the source picture laid over the painting at its placement on the screen, to paint
// from, in grey while a brightness view is on. "Under" keeps it only where the picture shows the
// conversion, so the hand edits stay on top. Its canvas (the view's device size) and its mask are
// made again only when what they are made of changes. The view's `trace`.

import { documentStore, type Picture } from '../store/document';
import { underMask } from '../views/checks';
import type { ViewGeometry } from '../views/geometry';
import { overlay } from '../views/overlay';
import type { Ctx } from '../views/view_extensions';
import { viewStore } from '../views/view_store';
import { floatOverlay } from './floating';
import { framingOf, placementBox, placementInForce, screenBox } from './placement';

let traceCache: { key: unknown[]; canvas: HTMLCanvasElement } | null = null;
let maskCache: { key: unknown[]; canvas: HTMLCanvasElement; rgba: Uint8ClampedArray<ArrayBuffer> } | null = null;
let underCache: { key: unknown[]; canvas: HTMLCanvasElement } | null = null;

const sameKey = (a: unknown[], b: unknown[] | undefined) => b !== undefined && a.length === b.length && a.every((v, i) => Object.is(v, b[i]));

function drawable(image: unknown): CanvasImageSource | null {
  if (typeof HTMLCanvasElement !== 'undefined' && image instanceof HTMLCanvasElement) return image;
  if (typeof ImageBitmap !== 'undefined' && image instanceof ImageBitmap) return image;
  return null;
}

function canvasOf(cache: { canvas: HTMLCanvasElement } | null, w: number, h: number): HTMLCanvasElement {
  const canvas = cache?.canvas ?? document.createElement('canvas');
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  return canvas;
}

// The source at its placement, clipped to the picture, at the view's device size.
function traceCanvas(ctx: Ctx, g: ViewGeometry, pic: Picture, image: CanvasImageSource, grey: boolean): HTMLCanvasElement | null {
  const s = documentStore.getState();
  const framing = framingOf(pic);
  if (!framing) return null;
  const box = placementBox(placementInForce(s.doc?.settings.frame.place, framing), screenBox(g, framing.band));
  const t = ctx.getTransform();
  const [dw, dh] = [ctx.canvas.width, ctx.canvas.height];
  const key = [image, dw, dh, t.a, t.d, box.x, box.y, box.w, box.h, g.ox, g.oy, g.W, g.H, grey];
  if (traceCache && sameKey(key, traceCache.key)) return traceCache.canvas;
  const canvas = canvasOf(traceCache, dw, dh);
  const c = canvas.getContext('2d');
  if (!c) return null;
  c.setTransform(1, 0, 0, 1, 0, 0);
  c.clearRect(0, 0, dw, dh);
  c.setTransform(t.a, 0, 0, t.d, 0, 0);
  c.save();
  c.beginPath();
  c.rect(g.ox, g.oy, g.W, g.H);
  c.clip();
  c.imageSmoothingEnabled = true;
  c.imageSmoothingQuality = 'high';
  c.filter = grey ? 'grayscale(1)' : 'none';
  c.drawImage(image, box.x, box.y, box.w, box.h);
  c.restore();
  traceCache = { key, canvas };
  return canvas;
}

// The trace kept only where the picture shows the conversion.
function underCanvas(ctx: Ctx, g: ViewGeometry, pic: Picture, trace: HTMLCanvasElement): HTMLCanvasElement | null {
  const piece = floatOverlay(pic);
  const stroke = overlay.sketch ? null : overlay.preview;
  const maskKey = [pic, piece, stroke, stroke ? overlay.version : -1];
  if (!maskCache || !sameKey(maskKey, maskCache.key)) {
    const canvas = canvasOf(maskCache, pic.w, pic.h);
    const c = canvas.getContext('2d');
    if (!c) return null;
    const rgba = underMask(pic.layer, pic.w * pic.h, [piece, stroke], maskCache?.rgba);
    c.putImageData(new ImageData(rgba, pic.w, pic.h), 0, 0);
    maskCache = { key: maskKey, canvas, rgba };
  }
  const t = ctx.getTransform();
  const key = [trace, traceCache?.key, maskCache.key, g.ox, g.oy, g.W, g.H, t.a, t.d];
  if (underCache && sameKey(key, underCache.key)) return underCache.canvas;
  const canvas = canvasOf(underCache, trace.width, trace.height);
  const c = canvas.getContext('2d');
  if (!c) return null;
  c.setTransform(1, 0, 0, 1, 0, 0);
  c.globalCompositeOperation = 'copy';
  c.drawImage(trace, 0, 0);
  c.globalCompositeOperation = 'destination-in';
  c.imageSmoothingEnabled = false;
  c.setTransform(t.a, 0, 0, t.d, 0, 0);
  c.drawImage(maskCache.canvas, g.ox, g.oy, g.W, g.H);
  c.globalCompositeOperation = 'source-over';
  underCache = { key, canvas };
  return canvas;
}

export function drawTrace(ctx: Ctx, g: ViewGeometry, pic: Picture): void {
  const s = documentStore.getState();
  const v = viewStore.getState();
  if (!v.trace || s.view !== 'result' || !s.doc?.source) return;
  const image = drawable(s.sourceImage);
  if (!image) return;
  const trace = traceCanvas(ctx, g, pic, image, v.luma !== 'off');
  if (!trace) return;
  const shown = v.traceMode === 'under' ? underCanvas(ctx, g, pic, trace) : trace;
  if (!shown) return;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = v.traceOpacity;
  ctx.drawImage(shown, 0, 0);
  ctx.restore();
}
