// The character formats' marks over the picture: the cells the conversion changed to fit (the
// logo), the lone cells, and the picked, similar and hovered characters' cells.

import type { ViewGeometry } from './geometry';

type Ctx = CanvasRenderingContext2D;

export interface CharMarks {
  cols: number;
  // Cell width in picture pixels (4 in multicolour character pictures).
  cw: number;
  changed: readonly (readonly [number, number])[];
  lone: readonly (readonly [number, number])[];
  picked: readonly number[];
  similar: readonly number[];
  hovered: readonly number[];
}

type Box = [number, number, number, number];

function box(g: ViewGeometry, cw: number, col: number, row: number, inset: number): Box {
  const x = g.ox + col * cw * g.sw + inset;
  const y = g.oy + row * 8 * g.sh + inset;
  return [x, y, cw * g.sw - 2 * inset, 8 * g.sh - 2 * inset];
}

// Only boxes that reach into the view (a few pixels to spare for the line widths): at a high zoom
// the rest would still be dashed along their whole length.
function strokeCells(ctx: Ctx, boxes: Box[], view: [number, number] | null): void {
  ctx.beginPath();
  for (const [x, y, w, h] of boxes) {
    if (view && (x > view[0] + 4 || y > view[1] + 4 || x + w < -4 || y + h < -4)) continue;
    ctx.rect(x, y, w, h);
  }
  ctx.stroke();
}

// `view`: the view's size, when boxes outside it may be left out.
export function drawCharMarks(ctx: Ctx, g: ViewGeometry, m: CharMarks, showLone: boolean, showChanged: boolean, view: [number, number] | null = null): void {
  const at = (cells: readonly number[], inset: number): Box[] =>
    cells.map((c) => box(g, m.cw, c % m.cols, Math.floor(c / m.cols), inset));
  ctx.save();
  ctx.beginPath();
  ctx.rect(g.ox, g.oy, g.W, g.H);
  ctx.clip();
  if (showChanged && m.changed.length) {
    ctx.strokeStyle = 'rgba(80,170,255,.9)';
    ctx.lineWidth = 1;
    // Inset half a pixel: one pixel smaller.
    strokeCells(
      ctx,
      m.changed.map(([c, r]) => box(g, m.cw, c, r, 0.5)),
      view,
    );
  }
  if (showLone && m.lone.length) {
    ctx.strokeStyle = '#ffb030';
    ctx.setLineDash([3, 2]);
    ctx.lineWidth = Math.min(2, Math.max(1, g.sw / 3));
    // Inset 1.5 px: three pixels smaller.
    strokeCells(
      ctx,
      m.lone.map(([c, r]) => box(g, m.cw, c, r, 1.5)),
      view,
    );
    ctx.setLineDash([]);
  }
  // A dark line under a yellow one, so the mark shows on any colour.
  const underlined = (boxes: Box[], dark: string, width: number, dash: number[]) => {
    ctx.strokeStyle = dark;
    ctx.lineWidth = width * 2;
    strokeCells(ctx, boxes, view);
    ctx.strokeStyle = '#ffe040';
    ctx.lineWidth = width;
    ctx.setLineDash(dash);
    strokeCells(ctx, boxes, view);
    ctx.setLineDash([]);
  };
  if (m.similar.length) underlined(at(m.similar, -1), 'rgba(0,0,0,.75)', 1.5, [3, 3]);
  if (m.picked.length) underlined(at(m.picked, -2), 'rgba(0,0,0,.85)', 2, []);
  if (m.hovered.length) {
    ctx.fillStyle = 'rgba(64,224,255,.3)';
    for (const [x, y, w, h] of at(m.hovered, 0)) ctx.fillRect(x, y, w, h);
    ctx.strokeStyle = '#40e0ff';
    ctx.lineWidth = 2;
    strokeCells(ctx, at(m.hovered, -1.5), view);
  }
  ctx.restore();
}
