// The (pixel, colour) pairs a stroke was asked to paint, flat in chunks of one size: a fill asks
// tens of thousands, and an array for each pair (or a list copied as it doubles) costs more than
// the painting.

// A layer value, and an asked colour: no hand edit.
export const noEdit = 255;
// A pixel's asked colour where it wasn't asked.
export const notAsked = -1;

// The asked colour of each pixel (notAsked where none), and the asked pixels in the order first asked.
export interface Wanted {
  of: Int16Array;
  order: Int32Array;
}

// The asked colour of a pixel, or undefined.
export function askedAt(wanted: Wanted, p: number): number | undefined {
  const a = wanted.of[p];
  return a === notAsked ? undefined : a;
}

const askChunkBits = 12;
const askChunk = 1 << askChunkBits;

export class AskList {
  private readonly chunks: Int32Array[] = [];
  length = 0;
  // Rises with every change, so what was worked out from the list knows when it is out of date.
  version = 0;

  push(pixel: number, colour: number): void {
    this.version += 1;
    const i = this.length;
    if (i >> askChunkBits === this.chunks.length) this.chunks.push(new Int32Array(2 * askChunk));
    const at = 2 * (i & (askChunk - 1));
    const data = this.chunks[i >> askChunkBits];
    data[at] = pixel;
    data[at + 1] = colour;
    this.length += 1;
  }

  pixel(i: number): number {
    return this.chunks[i >> askChunkBits][2 * (i & (askChunk - 1))];
  }

  colour(i: number): number {
    return this.chunks[i >> askChunkBits][2 * (i & (askChunk - 1)) + 1];
  }

  // Each asked pixel's last colour into `of` (notAsked elsewhere), and the pixels in the order
  // first asked into `order`; how many pixels.
  collect(of: Int16Array, order: Int32Array): number {
    let n = 0;
    for (let i = 0; i < this.length; i += askChunk) {
      const data = this.chunks[i >> askChunkBits];
      const end = 2 * Math.min(askChunk, this.length - i);
      for (let at = 0; at < end; at += 2) {
        const p = data[at];
        if (of[p] === notAsked) order[n++] = p;
        of[p] = data[at + 1];
      }
    }
    return n;
  }

  // Each asked pixel's colour into `asked` (the last one asked wins), or notAsked back.
  mark(asked: Int16Array, clear: boolean): void {
    for (let i = 0; i < this.length; i += askChunk) {
      const data = this.chunks[i >> askChunkBits];
      const end = 2 * Math.min(askChunk, this.length - i);
      for (let at = 0; at < end; at += 2) asked[data[at]] = clear ? notAsked : data[at + 1];
    }
  }

  truncate(length: number): void {
    this.version += 1;
    this.length = length;
  }
}
