// The seeded random sources of generated patterns (and the Pencil's spray): a sequence generator
// (mulberry32) and a hash of a position. All arithmetic is 32-bit, wrapping multiplication and
// unsigned shifts, so the same seed gives the same numbers in every engine.

// Draws numbers 0 <= r < 1 one after another from a 32-bit state.
export class Mulberry32 {
  private state: number;

  constructor(state: number) {
    this.state = state >>> 0;
  }

  // The next 32-bit output (the state moves on by one step).
  nextUint32(): number {
    this.state = (this.state + 1831565813) >>> 0;
    let t = this.state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (t ^ (t >>> 14)) >>> 0;
  }

  next(): number {
    return this.nextUint32() / 4294967296;
  }
}

// The starting state of the generator for (seed, stream).
export function sequenceState(seed: number, stream: number): number {
  return (Math.imul(seed, 2654435761) ^ Math.imul(stream, 2246822507)) >>> 0;
}

// The sequence generator for (seed, stream): each pattern draws from its own stream.
export function sequence(seed: number, stream: number): Mulberry32 {
  return new Mulberry32(sequenceState(seed, stream));
}

// A number 0 <= r < 1 for a position (x, y) and key k under a seed; whole numbers, negative ones
// included.
export function positionHash(seed: number, x: number, y: number, k = 0): number {
  let h = Math.imul(x, 668265261) ^ Math.imul(y, 374761393) ^ Math.imul(seed, 2654435761) ^ Math.imul(k, 1640531527);
  h = Math.imul(h ^ (h >>> 15), 2246822507);
  h = Math.imul(h ^ (h >>> 13), 3266489909);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
}
