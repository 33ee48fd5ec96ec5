// The pixels a stroke changes, as a map from pixel index to layer value held in arrays of the
// picture's size: a fill or a recolouring changes tens of thousands of pixels, and growing a hash
// map that large costs more than the painting. It iterates as a Map does (in the order first set;
// a deleted pixel set again goes last), so requests built from it don't change.

// The lists grow by chunks of this many entries, never copied: a stroke's lists reach tens of
// thousands of entries, and each doubling took fresh memory from the system.
const chunkBits = 12;
const chunk = 1 << chunkBits;
const within = chunk - 1;

export class PixelChanges implements Map<number, number> {
  readonly [Symbol.toStringTag] = 'Map';
  private readonly pixels: number;
  // Per pixel: its place in the lists + 1, 0 when not set. Made at the first set.
  private place: Int32Array | null = null;
  // The set pixels in order, -1 where one was deleted, and their values, by chunks.
  private readonly order: Int32Array[] = [];
  private readonly stored: Float64Array[] = [];
  private used = 0;
  private count = 0;

  constructor(pixels: number) {
    this.pixels = pixels;
  }

  get size(): number {
    return this.count;
  }

  private slot(pixel: number): number {
    const place = this.place;
    if (!place || !Number.isInteger(pixel) || pixel < 0 || pixel >= this.pixels) return -1;
    return place[pixel] - 1;
  }

  private pixelAt(i: number): number {
    return this.order[i >> chunkBits][i & within];
  }

  private valueAt(i: number): number {
    return this.stored[i >> chunkBits][i & within];
  }

  get(pixel: number): number | undefined {
    const i = this.slot(pixel);
    return i < 0 ? undefined : this.valueAt(i);
  }

  has(pixel: number): boolean {
    return this.slot(pixel) >= 0;
  }

  set(pixel: number, value: number): this {
    if (!Number.isInteger(pixel) || pixel < 0 || pixel >= this.pixels) throw new RangeError(`pixel ${pixel} is outside the picture`);
    this.place ??= new Int32Array(this.pixels);
    const i = this.place[pixel] - 1;
    if (i >= 0) {
      this.stored[i >> chunkBits][i & within] = value;
      return this;
    }
    const at = this.used;
    if (at >> chunkBits === this.order.length) {
      this.order.push(new Int32Array(chunk));
      this.stored.push(new Float64Array(chunk));
    }
    this.order[at >> chunkBits][at & within] = pixel;
    this.stored[at >> chunkBits][at & within] = value;
    this.used += 1;
    this.place[pixel] = this.used;
    this.count += 1;
    return this;
  }

  delete(pixel: number): boolean {
    const i = this.slot(pixel);
    if (i < 0) return false;
    this.order[i >> chunkBits][i & within] = -1;
    this.place![pixel] = 0;
    this.count -= 1;
    return true;
  }

  clear(): void {
    for (let i = 0; i < this.used; i++) {
      const p = this.pixelAt(i);
      if (p >= 0) this.place![p] = 0;
    }
    this.used = 0;
    this.count = 0;
  }

  // A walk without an iterator and a pair for each entry: commits walk tens of thousands.
  forEach(fn: (value: number, pixel: number, map: Map<number, number>) => void, thisArg?: unknown): void {
    // Pixels set during the walk are met too, as a Map's walk meets them. Chunk by chunk: the
    // walks of a commit meet tens of thousands of pixels.
    for (let start = 0; start < this.used; start += chunk) {
      const order = this.order[start >> chunkBits];
      const stored = this.stored[start >> chunkBits];
      for (let j = 0; j < chunk && start + j < this.used; j++) {
        const p = order[j];
        if (p < 0) continue;
        if (thisArg === undefined) fn(stored[j], p, this);
        else fn.call(thisArg, stored[j], p, this);
      }
    }
  }

  // Each change into a picture's layer, and the colour it shows into `shown` (255 shows the
  // converter's colour from `base`); as forEach does, without a call a pixel.
  writeInto(layer: Uint8Array, shown: Uint8Array, base: Uint8Array): void {
    for (let start = 0; start < this.used; start += chunk) {
      const order = this.order[start >> chunkBits];
      const stored = this.stored[start >> chunkBits];
      const end = Math.min(chunk, this.used - start);
      for (let j = 0; j < end; j++) {
        const p = order[j];
        if (p < 0) continue;
        const v = stored[j];
        layer[p] = v;
        shown[p] = v === 255 ? base[p] : v;
      }
    }
  }

  *entries(): MapIterator<[number, number]> {
    // Pixels set during the walk are met too, as a Map's iterator meets them.
    for (let i = 0; i < this.used; i++) {
      const p = this.pixelAt(i);
      if (p >= 0) yield [p, this.valueAt(i)];
    }
  }

  *keys(): MapIterator<number> {
    for (let i = 0; i < this.used; i++) {
      const p = this.pixelAt(i);
      if (p >= 0) yield p;
    }
  }

  *values(): MapIterator<number> {
    for (let i = 0; i < this.used; i++) if (this.pixelAt(i) >= 0) yield this.valueAt(i);
  }

  [Symbol.iterator](): MapIterator<[number, number]> {
    return this.entries();
  }
}
