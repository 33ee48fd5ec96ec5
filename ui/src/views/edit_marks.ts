// The hand-edit marks: the edited pixels tinted, and the outline between edited and unedited
// pixels (the picture's edge counting as unedited), in a dark line under a pink one, both shifted
// to the unedited side so the edited pixels stay visible. Worked out once per edit layer.

import type { ViewGeometry } from './geometry';

type Ctx = CanvasRenderingContext2D;

const noEdit = 255;

export interface EditMarks {
  // Runs of edited pixels: y, first x, end x (exclusive), one after the other.
  runs: Int32Array;
  // Horizontal boundary pieces: the line y (between rows y - 1 and y), first x, end x, and the
  // unedited side (-1 above, 1 below).
  across: Int32Array;
  // Vertical pieces: the line x, first y, end y, the unedited side (-1 left, 1 right).
  down: Int32Array;
}

// Growable storage of pieces. A page pays dearly for new large arrays (each counts towards the next
// collection), so the cache keeps its storage from one edit layer to the next.
class Pieces {
  data = new Int32Array(1 << 12);
  n = 0;
  push(a: number, b: number, c: number, d: number): void {
    if (this.n + 4 > this.data.length) {
      const bigger = new Int32Array(this.data.length * 2);
      bigger.set(this.data);
      this.data = bigger;
    }
    const at = this.n;
    this.data[at] = a;
    this.data[at + 1] = b;
    this.data[at + 2] = c;
    this.data[at + 3] = d;
    this.n = at + 4;
  }
  view(): Int32Array {
    return this.data.subarray(0, this.n);
  }
}

export interface MarksStorage {
  runs: Pieces;
  across: Pieces;
  down: Pieces;
  mask: Uint8Array;
}

export function marksStorage(): MarksStorage {
  return { runs: new Pieces(), across: new Pieces(), down: new Pieces(), mask: new Uint8Array(0) };
}

// The marks of a layer, in the storage given (its arrays are views into it, good until it is
// used for another layer).
export function editMarks(layer: Uint8Array, w: number, h: number, storage: MarksStorage = marksStorage()): EditMarks {
  const { runs, across, down } = storage;
  runs.n = across.n = down.n = 0;
  const result = () => ({ runs: runs.view(), across: across.view(), down: down.view() });
  if (!(w > 0 && h > 0) || layer.length < w * h) return result();
  // Edited pixels as 1 in a mask with a border of unedited ones, so neighbours need no bounds tests.
  const pw = w + 2;
  if (storage.mask.length < pw * (h + 2)) storage.mask = new Uint8Array(pw * (h + 2));
  const mask = storage.mask;
  mask.fill(0, 0, pw * (h + 2));
  for (let y = 0; y < h; y++) {
    const row = y * w;
    const at = (y + 1) * pw + 1;
    let x = 0;
    while (x < w) {
      if (layer[row + x] === noEdit) {
        x++;
        continue;
      }
      const x0 = x;
      while (x < w && layer[row + x] !== noEdit) mask[at + x++] = 1;
      runs.push(y, x0, x, 0);
    }
  }
  // Boundaries between rows y - 1 and y, merged along the row: side = above - below (1: the
  // unedited side is below, -1: above).
  for (let y = 0; y <= h; y++) {
    const above = y * pw + 1;
    const below = above + pw;
    let start = 0;
    let side = 0;
    for (let x = 0; x <= w; x++) {
      const s = x < w ? mask[above + x] - mask[below + x] : 0;
      if (s === side) continue;
      if (side !== 0) across.push(y, start, x, side);
      start = x;
      side = s;
    }
  }
  // Boundaries between columns x - 1 and x, merged down the column.
  for (let x = 0; x <= w; x++) {
    let start = 0;
    let side = 0;
    for (let y = 0; y <= h; y++) {
      const at = (y + 1) * pw + x;
      const s = y < h ? mask[at] - mask[at + 1] : 0;
      if (s === side) continue;
      if (side !== 0) down.push(x, start, y, side);
      start = y;
      side = s;
    }
  }
  return result();
}

// One per edit layer: the marks are worked out again only for a new layer.
export function createEditMarksCache() {
  let key: { layer: Uint8Array; w: number; h: number } | null = null;
  let marks: EditMarks | null = null;
  const storage = marksStorage();
  return (layer: Uint8Array, w: number, h: number): EditMarks => {
    if (!marks || !key || key.layer !== layer || key.w !== w || key.h !== h) {
      marks = editMarks(layer, w, h, storage);
      key = { layer, w, h };
    }
    return marks;
  };
}

// Draws the marks in CSS pixels, only the parts inside the view.
export function drawEditMarks(ctx: Ctx, g: ViewGeometry, m: EditMarks, size: [number, number]): void {
  const [vw, vh] = size;
  // Picture rows and columns the view shows, one to spare for the shifted lines.
  const yMin = Math.floor((-4 - g.oy) / g.sh);
  const yMax = Math.ceil((vh + 4 - g.oy) / g.sh);
  const xMin = Math.floor((-4 - g.ox) / g.sw);
  const xMax = Math.ceil((vw + 4 - g.ox) / g.sw);
  ctx.save();
  ctx.fillStyle = 'rgba(255,64,192,.25)';
  ctx.beginPath();
  const r = m.runs;
  for (let i = 0; i < r.length; i += 4) {
    const y = r[i];
    if (y < yMin || y > yMax || r[i + 2] < xMin || r[i + 1] > xMax) continue;
    const x0 = Math.max(r[i + 1], xMin);
    const x1 = Math.min(r[i + 2], xMax);
    ctx.rect(g.ox + x0 * g.sw, g.oy + y * g.sh, (x1 - x0) * g.sw, g.sh);
  }
  ctx.fill();
  // Each piece is a line with square caps: filled as its rectangle, which draws the same pixels
  // without stroking thousands of short lines.
  // A piece list along one axis: its lines' offset and pixel size, the span's, and the visible ranges.
  const along = (list: Int32Array, across: boolean, shift: number, width: number) => {
    const [lineAt, lineSize, spanAt, spanSize] = across ? [g.oy, g.sh, g.ox, g.sw] : [g.ox, g.sw, g.oy, g.sh];
    const [lineMin, lineMax, spanMin, spanMax] = across ? [yMin, yMax, xMin, xMax] : [xMin, xMax, yMin, yMax];
    const half = width / 2;
    for (let i = 0; i < list.length; i += 4) {
      const line = list[i];
      if (line < lineMin || line > lineMax || list[i + 2] < spanMin || list[i + 1] > spanMax) continue;
      const p = lineAt + line * lineSize + list[i + 3] * shift;
      const a = spanAt + Math.max(list[i + 1], spanMin) * spanSize;
      const b = spanAt + Math.min(list[i + 2], spanMax) * spanSize;
      if (across) ctx.rect(a - half, p - half, b - a + width, width);
      else ctx.rect(p - half, a - half, width, b - a + width);
    }
  };
  const outline = (shift: number, width: number, colour: string) => {
    ctx.fillStyle = colour;
    ctx.beginPath();
    along(m.across, true, shift, width);
    along(m.down, false, shift, width);
    ctx.fill();
  };
  outline(1.5, 3, 'rgba(0,0,0,.65)');
  outline(1, 2, '#ff40c0');
  ctx.restore();
}
