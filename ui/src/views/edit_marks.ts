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

function grow(a: Int32Array<ArrayBuffer>, n: number): Int32Array<ArrayBuffer> {
  if (n <= a.length) return a;
  const b = new Int32Array(Math.max(n, a.length * 2));
  b.set(a);
  return b;
}

class Pieces {
  data: Int32Array<ArrayBuffer> = new Int32Array(1024);
  n = 0;
  push(a: number, b: number, c: number, d: number): void {
    this.data = grow(this.data, this.n + 4);
    this.data[this.n++] = a;
    this.data[this.n++] = b;
    this.data[this.n++] = c;
    this.data[this.n++] = d;
  }
  done(): Int32Array {
    return this.data.slice(0, this.n);
  }
}

// The boundary along one line: side of each position (0 none, -1, 1), merged into pieces.
function mergeLine(sides: Int8Array, count: number, line: number, out: Pieces): void {
  let start = 0;
  while (start < count) {
    const side = sides[start];
    let end = start + 1;
    while (end < count && sides[end] === side) end++;
    if (side !== 0) out.push(line, start, end, side);
    start = end;
  }
}

export function editMarks(layer: Uint8Array, w: number, h: number): EditMarks {
  const runs = new Pieces();
  const across = new Pieces();
  const down = new Pieces();
  const edited = (x: number, y: number) => x >= 0 && y >= 0 && x < w && y < h && layer[y * w + x] !== noEdit;
  if (w <= 0 || h <= 0 || layer.length < w * h) return { runs: runs.done(), across: across.done(), down: down.done() };
  for (let y = 0; y < h; y++) {
    let x = 0;
    const row = y * w;
    while (x < w) {
      if (layer[row + x] === noEdit) {
        x++;
        continue;
      }
      const x0 = x;
      while (x < w && layer[row + x] !== noEdit) x++;
      runs.push(y, x0, x, 0);
    }
  }
  const sidesX = new Int8Array(w);
  for (let y = 0; y <= h; y++) {
    for (let x = 0; x < w; x++) {
      const above = edited(x, y - 1);
      const below = edited(x, y);
      sidesX[x] = above === below ? 0 : above ? 1 : -1;
    }
    mergeLine(sidesX, w, y, across);
  }
  const sidesY = new Int8Array(h);
  for (let x = 0; x <= w; x++) {
    for (let y = 0; y < h; y++) {
      const left = edited(x - 1, y);
      const right = edited(x, y);
      sidesY[y] = left === right ? 0 : left ? 1 : -1;
    }
    mergeLine(sidesY, h, x, down);
  }
  return { runs: runs.done(), across: across.done(), down: down.done() };
}

// One per edit layer: the marks are worked out again only for a new layer.
export function createEditMarksCache() {
  let key: { layer: Uint8Array; w: number; h: number } | null = null;
  let marks: EditMarks | null = null;
  return (layer: Uint8Array, w: number, h: number): EditMarks => {
    if (!marks || !key || key.layer !== layer || key.w !== w || key.h !== h) {
      marks = editMarks(layer, w, h);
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
  ctx.setLineDash([]);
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
  ctx.lineCap = 'square';
  const outline = (shift: number, width: number, colour: string) => {
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    ctx.beginPath();
    const a = m.across;
    for (let i = 0; i < a.length; i += 4) {
      const y = a[i];
      if (y < yMin || y > yMax || a[i + 2] < xMin || a[i + 1] > xMax) continue;
      const py = g.oy + y * g.sh + a[i + 3] * shift;
      ctx.moveTo(g.ox + Math.max(a[i + 1], xMin) * g.sw, py);
      ctx.lineTo(g.ox + Math.min(a[i + 2], xMax) * g.sw, py);
    }
    const d = m.down;
    for (let i = 0; i < d.length; i += 4) {
      const x = d[i];
      if (x < xMin || x > xMax || d[i + 2] < yMin || d[i + 1] > yMax) continue;
      const px = g.ox + x * g.sw + d[i + 3] * shift;
      ctx.moveTo(px, g.oy + Math.max(d[i + 1], yMin) * g.sh);
      ctx.lineTo(px, g.oy + Math.min(d[i + 2], yMax) * g.sh);
    }
    ctx.stroke();
  };
  outline(1.5, 3, 'rgba(0,0,0,.65)');
  outline(1, 2, '#ff40c0');
  ctx.restore();
}
