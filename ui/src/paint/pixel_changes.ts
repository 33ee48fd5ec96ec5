// The pixels a stroke changes, as a map from pixel index to layer value held in arrays of the
// picture's size: a fill or a recolouring changes tens of thousands of pixels, and growing a hash
// map that large costs more than the painting. It iterates as a Map does (in the order first set;
// a deleted pixel set again goes last), so requests built from it don't change.

export class PixelChanges implements Map<number, number> {
  readonly [Symbol.toStringTag] = 'Map';
  private readonly pixels: number;
  // Per pixel: its place in the lists + 1, 0 when not set. Made at the first set.
  private place: Int32Array | null = null;
  // The set pixels in order, -1 where one was deleted, and their values.
  private order = new Int32Array(0);
  private stored = new Float64Array(0);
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

  get(pixel: number): number | undefined {
    const i = this.slot(pixel);
    return i < 0 ? undefined : this.stored[i];
  }

  has(pixel: number): boolean {
    return this.slot(pixel) >= 0;
  }

  set(pixel: number, value: number): this {
    if (!Number.isInteger(pixel) || pixel < 0 || pixel >= this.pixels) throw new RangeError(`pixel ${pixel} is outside the picture`);
    this.place ??= new Int32Array(this.pixels);
    const i = this.place[pixel] - 1;
    if (i >= 0) {
      this.stored[i] = value;
      return this;
    }
    if (this.used === this.order.length) this.grow();
    this.order[this.used] = pixel;
    this.stored[this.used] = value;
    this.used += 1;
    this.place[pixel] = this.used;
    this.count += 1;
    return this;
  }

  delete(pixel: number): boolean {
    const i = this.slot(pixel);
    if (i < 0) return false;
    this.order[i] = -1;
    this.place![pixel] = 0;
    this.count -= 1;
    return true;
  }

  clear(): void {
    for (let i = 0; i < this.used; i++) if (this.order[i] >= 0) this.place![this.order[i]] = 0;
    this.used = 0;
    this.count = 0;
  }

  private grow(): void {
    const size = Math.max(64, this.order.length * 2);
    const order = new Int32Array(size);
    order.set(this.order);
    const stored = new Float64Array(size);
    stored.set(this.stored);
    this.order = order;
    this.stored = stored;
  }

  forEach(fn: (value: number, pixel: number, map: Map<number, number>) => void, thisArg?: unknown): void {
    for (const [pixel, value] of this) fn.call(thisArg, value, pixel, this);
  }

  *entries(): MapIterator<[number, number]> {
    // Pixels set during the walk are met too, as a Map's iterator meets them.
    for (let i = 0; i < this.used; i++) if (this.order[i] >= 0) yield [this.order[i], this.stored[i]];
  }

  *keys(): MapIterator<number> {
    for (let i = 0; i < this.used; i++) if (this.order[i] >= 0) yield this.order[i];
  }

  *values(): MapIterator<number> {
    for (let i = 0; i < this.used; i++) if (this.order[i] >= 0) yield this.stored[i];
  }

  [Symbol.iterator](): MapIterator<[number, number]> {
    return this.entries();
  }
}
