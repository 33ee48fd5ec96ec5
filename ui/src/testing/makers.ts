// What the makers' tests hand a maker and read from it.

import type { MakerContext, Raster } from '../fills/raster_ops';

// A context on square pixels without a cell, in two colours, changed as asked.
export const makerContext = (pw: number, ph: number, change: Partial<MakerContext> = {}): MakerContext => ({
  ax: 1,
  pw,
  ph,
  cell: null,
  n: 2,
  ramp: false,
  ...change,
});

export function bitsOf(r: Raster): Uint8Array {
  if (r.kind !== 'bits') throw new Error(`a ${r.kind} raster`);
  return r.bits;
}
