// Pictures from outside (a pasted PNG, the image stamp's file) decoded by the web view into RGBA,
// the longer side capped so a huge picture can't take the page's memory, and resampled smoothly.

export const decodeCap = 4096;

export interface DecodedPicture {
  // The picture's own size, and the RGBA pixels at the size w × h (the capped one unless the caller
  // asked for another).
  W: number;
  H: number;
  w: number;
  h: number;
  rgba: Uint8ClampedArray;
}

type Context2d = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

function contextOf(w: number, h: number): { canvas: CanvasImageSource; ctx: Context2d } {
  if (typeof OffscreenCanvas !== 'undefined') {
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext('2d');
    if (ctx) return { canvas, ctx };
  } else {
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext('2d');
    if (ctx) return { canvas, ctx };
  }
  throw new Error('The picture could not be read: no canvas.');
}

function pixelsOf(source: CanvasImageSource, w: number, h: number): Uint8ClampedArray {
  const { ctx } = contextOf(w, h);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source, 0, 0, w, h);
  return ctx.getImageData(0, 0, w, h).data;
}

// The capped size of a W × H picture: the longer side at most the cap, the shape kept.
export function cappedSize(W: number, H: number, cap = decodeCap): [number, number] {
  const k = Math.min(1, cap / Math.max(W, H));
  return [Math.max(1, Math.round(W * k)), Math.max(1, Math.round(H * k))];
}

// `sizeFor` may ask for the pixels at another size than the capped one (given to it): a caller
// that shrinks the picture anyway spares the capped picture's pixels.
export async function decodePicture(blob: Blob, cap = decodeCap, sizeFor?: (w: number, h: number) => [number, number]): Promise<DecodedPicture> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(blob);
  } catch (e) {
    const why = e instanceof Error && e.message ? e.message : String(e);
    throw new Error(`The picture could not be decoded: ${why}`);
  }
  try {
    const capped = cappedSize(bitmap.width, bitmap.height, cap);
    const [w, h] = sizeFor ? sizeFor(...capped) : capped;
    return { W: bitmap.width, H: bitmap.height, w, h, rgba: pixelsOf(bitmap, w, h) };
  } finally {
    bitmap.close();
  }
}

// RGBA pixels resampled smoothly to another size.
export function resampleRgba(rgba: Uint8ClampedArray, w: number, h: number, nw: number, nh: number): Uint8ClampedArray {
  if (nw === w && nh === h) return rgba;
  const { canvas, ctx } = contextOf(w, h);
  ctx.putImageData(new ImageData(new Uint8ClampedArray(rgba), w, h), 0, 0);
  return pixelsOf(canvas, nw, nh);
}
