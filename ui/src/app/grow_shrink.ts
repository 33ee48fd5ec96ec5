// Growing and shrinking a selection mask by a number of picture pixels (a wide pixel is one),
// square or round, and the dialog's stored options and number field, without the page.

export type MorphShape = 'square' | 'round';

export interface MorphOptions {
  n: number;
  shape: MorphShape;
  edge: boolean;
}

export const morphOptionsKey = 'vardello.selmorph';
export const morphMost = 64;

export const defaultMorphOptions = (): MorphOptions => ({ n: 1, shape: 'square', edge: false });

// A stored record read member by member: n rounded, 1 outside 1-64; any other shape is square;
// only true turns the edge on.
export function readMorphOptions(value: unknown): MorphOptions {
  if (typeof value !== 'object' || value === null) return defaultMorphOptions();
  const v: Record<string, unknown> = { ...value };
  const n = typeof v.n === 'number' ? Math.round(v.n) : NaN;
  return {
    n: n >= 1 && n <= morphMost ? n : 1,
    shape: v.shape === 'round' ? 'round' : 'square',
    edge: v.edge === true,
  };
}

// The number field's whole number 1-64 (digits, spaces around), or null.
export function morphFieldValue(text: string): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const n = Number(text.trim());
  return n >= 1 && n <= morphMost ? n : null;
}

// Far enough that no reach gets there.
const never = 0x3fffffff;

// Each pixel's distance along its row to the nearest target pixel (0 on one), from a pass each
// way; outside the picture is a target 1 beyond the edge when `outside` says so.
function rowDistances(mask: Uint8Array, w: number, h: number, target: number, outside: boolean): Int32Array {
  const dist = new Int32Array(w * h);
  for (let y = 0; y < h; y++) {
    const row = y * w;
    let d = outside ? 0 : never;
    for (let x = 0; x < w; x++) {
      d = (mask[row + x] !== 0 ? 1 : 0) === target ? 0 : Math.min(d + 1, never);
      dist[row + x] = d;
    }
    d = outside ? 0 : never;
    for (let x = w - 1; x >= 0; x--) {
      d = dist[row + x] === 0 ? 0 : Math.min(d + 1, never);
      if (d < dist[row + x]) dist[row + x] = d;
    }
  }
  return dist;
}

// The mask grown (or shrunk) by n pixels; the same values (0 or 1) for a mask one byte a pixel.
export function morphMask(mask: Uint8Array, w: number, h: number, n: number, grow: boolean, opts: Pick<MorphOptions, 'shape' | 'edge'>): Uint8Array {
  const by = Math.floor(n);
  if (!(by > 0) || mask.length !== w * h) return mask.slice();
  const edge = !grow && opts.edge;
  const dist = rowDistances(mask, w, h, grow ? 1 : 0, edge);
  const reach = new Int32Array(2 * by + 1);
  for (let dy = -by; dy <= by; dy++) reach[dy + by] = opts.shape === 'round' ? Math.floor(Math.sqrt(by * by - dy * dy)) : by;
  const hit = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) {
    const out = y * w;
    if (edge && (y < by || y >= h - by)) {
      hit.fill(1, out, out + w);
      continue;
    }
    const top = Math.max(0, y - by);
    const bottom = Math.min(h - 1, y + by);
    for (let r = top; r <= bottom; r++) {
      const limit = reach[r - y + by];
      const row = r * w;
      for (let x = 0; x < w; x++) if (dist[row + x] <= limit) hit[out + x] = 1;
    }
  }
  if (grow) return hit;
  const kept = new Uint8Array(w * h);
  for (let i = 0; i < kept.length; i++) kept[i] = mask[i] !== 0 && hit[i] === 0 ? 1 : 0;
  return kept;
}

export function sameSelection(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if ((a[i] !== 0) !== (b[i] !== 0)) return false;
  return true;
}

export function anySelected(mask: Uint8Array): boolean {
  for (let i = 0; i < mask.length; i++) if (mask[i] !== 0) return true;
  return false;
}

// What the toast says after growing or shrinking, or null.
export function morphNote(before: Uint8Array, after: Uint8Array, n: number, grow: boolean): string | null {
  if (!anySelected(after)) return `Shrinking by ${n} left nothing selected.`;
  if (!sameSelection(before, after)) return null;
  return grow
    ? 'Nothing to grow: everything is selected.'
    : "Nothing shrank: the selection's only edges are the picture's (Shrink from the picture's edge too shrinks from those).";
}
