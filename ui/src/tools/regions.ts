// What a click fills: the 4-connected area of the clicked pixel's shown colour, every pixel of
// that colour, or the selection (the whole picture without one), always inside the selection
// when there is one. The Fill, Gradient and Replace tools and the magic wand share it.

export type RegionOption = 'contig' | 'color' | 'all';

export function isRegionOption(v: unknown): v is RegionOption {
  return v === 'contig' || v === 'color' || v === 'all';
}

export interface RegionPicture {
  readonly w: number;
  readonly h: number;
  readonly shown: Uint8Array;
}

// The region's pixel indexes in picture order ("contig" in the order the flood reached them).
export function regionAt(pic: RegionPicture, x: number, y: number, option: RegionOption, selection: Uint8Array | null): Int32Array {
  const { w, h, shown } = pic;
  const n = w * h;
  const sel = selection !== null && selection.length === n ? selection : null;
  const inSel = (i: number) => sel === null || sel[i] !== 0;
  const out = new Int32Array(n);
  let count = 0;
  if (option === 'all') {
    for (let i = 0; i < n; i++) if (inSel(i)) out[count++] = i;
    return out.subarray(0, count);
  }
  if (x < 0 || y < 0 || x >= w || y >= h) return out.subarray(0, 0);
  const start = y * w + x;
  const colour = shown[start] & 15;
  if (option === 'color') {
    for (let i = 0; i < n; i++) if ((shown[i] & 15) === colour && inSel(i)) out[count++] = i;
    return out.subarray(0, count);
  }
  if (!inSel(start)) return out.subarray(0, 0);
  const seen = new Uint8Array(n);
  seen[start] = 1;
  out[count++] = start;
  // `out` doubles as the queue: every pixel reached is in the region.
  for (let head = 0; head < count; head++) {
    const i = out[head];
    const px = i % w;
    const visit = (j: number) => {
      if (seen[j] === 0 && (shown[j] & 15) === colour && inSel(j)) {
        seen[j] = 1;
        out[count++] = j;
      }
    };
    if (px > 0) visit(i - 1);
    if (px < w - 1) visit(i + 1);
    if (i >= w) visit(i - w);
    if (i < n - w) visit(i + w);
  }
  return out.subarray(0, count);
}
