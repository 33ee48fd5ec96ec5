// The picture's colours on an offscreen canvas of w × h, rebuilt only when what they are made of
// changes: the indexes shown (the conversion alone while O is held, the bitmap without sprites
// while they are hidden, else the render with its hand edits), the floating piece and the pending
// stroke over them, the palette, and the brightness view.

import type { Picture } from '../store/document';
import { overlay } from './overlay';
import { viewExtensions } from './view_extensions';

export interface ColourInputs {
  pic: Picture;
  palette: number[][];
  showBase: boolean;
  // The sprites of a bitmap-with-sprites picture are hidden: the bitmap alone is shown.
  spritesHidden: boolean;
  luma: string;
}

export interface PictureColours {
  canvas: HTMLCanvasElement;
  luma: HTMLCanvasElement | null;
  frame: number;
}

function paint(canvas: HTMLCanvasElement, indexes: Uint8Array, w: number, h: number, palette: number[][]): void {
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  const image = ctx.createImageData(w, h);
  // Each index's four bytes written once into a table, then one word a pixel.
  const table = new Uint32Array(16);
  const bytes = new Uint8ClampedArray(table.buffer);
  for (let k = 0; k < 16; k++) {
    const c = palette[k] ?? [0, 0, 0];
    bytes.set([c[0], c[1], c[2], 255], k * 4);
  }
  const out = new Uint32Array(image.data.buffer, image.data.byteOffset, w * h);
  for (let i = 0; i < w * h; i++) out[i] = table[indexes[i] & 15];
  ctx.putImageData(image, 0, 0);
}

export function createPictureColours(doc: Document = document) {
  let key: unknown[] = [];
  let built: PictureColours | null = null;
  let frame = 0;
  const sameKey = (k: unknown[]) => k.length === key.length && k.every((v, i) => v === key[i]);

  // The colours for these inputs; `rebuilt` tells the caller a new frame was made, `local` that it
  // shows changes the render doesn't hold yet (a stroke's pixels, a floating piece).
  return function colours(inputs: ColourInputs): { colours: PictureColours; rebuilt: boolean; plain: boolean; local: boolean } {
    const { pic, palette, showBase, luma } = inputs;
    const bitmapOnly = showBase || !inputs.spritesHidden ? null : viewExtensions.bitmapOnly(pic);
    const piece = showBase ? null : viewExtensions.floating.key();
    const preview = showBase || overlay.sketch ? null : overlay.preview;
    const k = [pic, palette, piece, preview, preview ? overlay.version : -1, showBase, bitmapOnly, luma];
    const plain = showBase || bitmapOnly !== null;
    const local = !showBase && (piece !== null || Boolean(preview));
    if (built && sameKey(k)) return { colours: built, rebuilt: false, plain, local };
    key = k;
    const n = pic.w * pic.h;
    let indexes: Uint8Array = showBase ? pic.base : (bitmapOnly ?? pic.shown);
    if (!showBase && (piece !== null || preview)) {
      indexes = indexes.slice(0, n);
      viewExtensions.floating.paint(indexes, pic);
      if (preview) {
        const shown = indexes;
        preview.forEach((c, i) => {
          if (i >= 0 && i < n) shown[i] = c === 255 ? pic.base[i] : c;
        });
      }
    }
    const canvas = built?.canvas ?? doc.createElement('canvas');
    paint(canvas, indexes, pic.w, pic.h, palette);
    const lumaPalette = luma !== 'off' ? viewExtensions.lumaPalette(luma, palette) : null;
    let lumaCanvas: HTMLCanvasElement | null = null;
    if (lumaPalette) {
      lumaCanvas = built?.luma ?? doc.createElement('canvas');
      paint(lumaCanvas, indexes, pic.w, pic.h, lumaPalette);
    }
    frame += 1;
    built = { canvas, luma: lumaCanvas, frame };
    return { colours: built, rebuilt: true, plain, local };
  };
}
