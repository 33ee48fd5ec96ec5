// The format guides over the picture: the grid the C64 format imposes (colour cells, characters,
// sprite boxes, the mixed format's band) with the marks that belong to it, and the rulers around
// it; also the hand-edit marks. The picture view's `guides`, `rulers` and `editMarks`.

import type { FormatRow, Settings } from '../protocol/commands';
import { documentStore, type Picture } from '../store/document';
import { toolStore } from '../toolstate/tool_store';
import { drawCharMarks, type CharMarks } from './char_marks';
import { createEditMarksCache, drawEditMarks } from './edit_marks';
import type { ViewGeometry } from './geometry';
import { overlay } from './overlay';
import { drawMarginRulers, drawPinnedRulers, rulerFont, rulerLayout, type MeasureText, type RulerLayout, type ScreenPlace } from './rulers';
import { drawSpriteOverlay, spritePick, type SpriteLook } from './sprite_overlay';
import { viewExtensions, type Ctx } from './view_extensions';

export const guideColours = {
  fine: 'rgba(124,140,255,.18)',
  cells: 'rgba(124,140,255,.35)',
  rows: 'rgba(124,140,255,.45)',
  chars: 'rgba(124,140,255,.3)',
  sheet: 'rgba(255,64,160,.6)',
  sheetLabel: '#ff9ad2',
  bandLine: '#40e0ff',
};

// A grid is left out when its cells are this small on both axes.
const minCell = 4;
const sheetSprite: [number, number] = [12, 21];

// Lines every cw pixels across and every ch pixels down, at whole CSS pixels + 0.5; only those the
// view shows.
export function drawCellGrid(ctx: Ctx, g: ViewGeometry, w: number, h: number, cw: number, ch: number, colour: string, size: [number, number]): void {
  if (!(cw > 0 && ch > 0) || (cw * g.sw < minCell && ch * g.sh < minCell)) return;
  const [vw, vh] = size;
  const top = Math.max(g.oy, 0);
  const bottom = Math.min(g.oy + g.H, vh);
  const left = Math.max(g.ox, 0);
  const right = Math.min(g.ox + g.W, vw);
  if (bottom <= top || right <= left) return;
  ctx.save();
  ctx.setLineDash([]);
  ctx.strokeStyle = colour;
  ctx.lineWidth = 1;
  ctx.beginPath();
  const firstX = Math.max(0, Math.floor((left - g.ox) / (cw * g.sw)));
  for (let x = firstX * cw; x <= w; x += cw) {
    const p = g.ox + x * g.sw;
    if (p > right + 1) break;
    ctx.moveTo(Math.round(p) + 0.5, top);
    ctx.lineTo(Math.round(p) + 0.5, bottom);
  }
  const firstY = Math.max(0, Math.floor((top - g.oy) / (ch * g.sh)));
  for (let y = firstY * ch; y <= h; y += ch) {
    const p = g.oy + y * g.sh;
    if (p > bottom + 1) break;
    ctx.moveTo(left, Math.round(p) + 0.5);
    ctx.lineTo(right, Math.round(p) + 0.5);
  }
  ctx.stroke();
  ctx.restore();
}

// The sprite sheet: its 12 × 21 grid, and when a sprite is 30 CSS pixels wide, each whole box's
// column colour and number.
function drawSheet(ctx: Ctx, g: ViewGeometry, pic: Picture, size: [number, number]): void {
  const [sw, sh] = sheetSprite;
  drawCellGrid(ctx, g, pic.w, pic.h, sw, sh, guideColours.sheet, size);
  if (sw * g.sw < 30) return;
  const cols = Math.floor(pic.w / sw);
  const rows = Math.floor(pic.h / sh);
  const owns = pic.report?.owns;
  ctx.save();
  ctx.font = '10px system-ui';
  ctx.textBaseline = 'alphabetic';
  ctx.textAlign = 'left';
  ctx.setLineDash([]);
  for (let r = 0; r < rows; r++) {
    const y = g.oy + r * sh * g.sh + 2;
    if (y > size[1] || y + sh * g.sh < 0) continue;
    for (let c = 0; c < cols; c++) {
      const x = g.ox + c * sw * g.sw + 2;
      if (x > size[0] || x + sw * g.sw < 0) continue;
      const own = owns?.[c];
      const rgb = own === undefined ? undefined : pic.palette[own % 16];
      if (rgb) {
        ctx.fillStyle = `rgb(${rgb[0]},${rgb[1]},${rgb[2]})`;
        ctx.fillRect(x, y, 13, 13);
        ctx.strokeStyle = '#000';
        ctx.lineWidth = 1;
        ctx.strokeRect(x + 0.5, y + 0.5, 12, 12);
      }
      ctx.fillStyle = guideColours.sheetLabel;
      ctx.fillText(String(r * cols + c), x + (rgb ? 15 : 0), y + 10);
    }
  }
  ctx.restore();
}

// The mixed format's hires band: dashed lines at its first and last rows inside the picture.
function drawBandLines(ctx: Ctx, g: ViewGeometry, pic: Picture, rows: readonly number[]): void {
  const inside = rows.filter((y) => y > 0 && y < pic.h);
  if (!inside.length) return;
  ctx.save();
  ctx.strokeStyle = guideColours.bandLine;
  ctx.lineWidth = 1;
  ctx.setLineDash([8, 5]);
  ctx.beginPath();
  for (const y of inside) {
    const p = Math.round(g.oy + y * g.sh) + 0.5;
    ctx.moveTo(g.ox, p);
    ctx.lineTo(g.ox + g.W, p);
  }
  ctx.stroke();
  ctx.restore();
}

// What the guides need besides the picture and the view.
export interface GuideFacts {
  format: FormatRow | null;
  settings: Settings | null;
  tool: string;
  // The cell rule's cell, when the picture has one.
  cell: [number, number] | null;
  charMarks: CharMarks | null;
  sprites: SpriteLook;
  measure: MeasureText;
}

export function screenPlace(pic: Picture): ScreenPlace {
  const s: ScreenPlace | null | undefined = pic.screen;
  if (s && Number.isFinite(s.top) && Number.isFinite(s.left)) return s;
  return { top: 51, left: bandColumns(pic) * (pic.px[0] > 0 ? pic.px[0] : 1) };
}

function bandColumns(pic: Picture): number {
  const band = pic.frame?.band ?? 0;
  return Number.isFinite(band) && band > 0 ? band : 0;
}

export function layoutFor(g: ViewGeometry, pic: Picture, size: [number, number], measure: MeasureText): RulerLayout | null {
  const px: [number, number] = [pic.px[0] > 0 ? pic.px[0] : 1, pic.px[1] > 0 ? pic.px[1] : 1];
  return rulerLayout({ g, size, w: pic.w, h: pic.h, px, place: screenPlace(pic), band: bandColumns(pic) }, measure);
}

// The format guides, in their order.
export function drawGuides(ctx: Ctx, g: ViewGeometry, pic: Picture, size: [number, number], f: GuideFacts): void {
  const family = f.format?.family;
  if (f.cell) {
    const [cw, ch] = f.cell;
    if (ch < 8) {
      drawCellGrid(ctx, g, pic.w, pic.h, cw, ch, guideColours.fine, size);
      drawCellGrid(ctx, g, pic.w, pic.h, cw, 8, guideColours.rows, size);
    } else drawCellGrid(ctx, g, pic.w, pic.h, cw, ch, guideColours.cells, size);
  }
  const sprites = family === 'bitmap_sprites';
  if (family === 'logo' || sprites) drawCellGrid(ctx, g, pic.w, pic.h, 8, 8, guideColours.chars, size);
  if (family === 'sprite_sheet') drawSheet(ctx, g, pic, size);
  if (sprites && f.tool !== 'sprites' && f.settings) drawSpriteOverlay(ctx, g, pic, f.settings.ks, f.sprites);
  if ((family === 'logo' || family === 'chars') && f.charMarks) {
    const logo = family === 'logo';
    drawCharMarks(ctx, g, f.charMarks, logo || f.tool === 'snap', logo, size);
  }
  if (f.format?.options.includes('mixed') && f.settings) drawBandLines(ctx, g, pic, [f.settings.mixed.y0, f.settings.mixed.y1]);
  const layout = layoutFor(g, pic, size, f.measure);
  if (layout) drawMarginRulers(ctx, layout, f.measure);
}

// Text widths in the rulers' font, kept per context (the font never changes).
const measures = new WeakMap<Ctx, MeasureText>();
function measureIn(ctx: Ctx): MeasureText {
  let m = measures.get(ctx);
  if (!m) {
    const widths = new Map<string, number>();
    m = (text) => {
      let w = widths.get(text);
      if (w === undefined) {
        ctx.save();
        ctx.font = rulerFont;
        w = ctx.measureText(text).width;
        ctx.restore();
        widths.set(text, w);
      }
      return w;
    };
    measures.set(ctx, m);
  }
  return m;
}

function hoveredSprite(pic: Picture): [number, number] | null {
  const h = overlay.hover;
  return h ? [h[0] * (pic.px[0] > 0 ? pic.px[0] : 1), h[1]] : null;
}

function facts(ctx: Ctx, pic: Picture): GuideFacts {
  const s = documentStore.getState();
  const settings = s.doc?.settings ?? null;
  const tools = toolStore.getState();
  return {
    format: settings ? documentStore.formatInfo(settings.format) : null,
    settings,
    tool: tools.tool,
    cell: viewExtensions.cellRule(pic),
    charMarks: viewExtensions.charMarks(pic),
    sprites: { pick: spritePick(), faint: tools.ksFaint, hovered: hoveredSprite(pic) },
    measure: measureIn(ctx),
  };
}

const editMarksOf = createEditMarksCache();

export function drawViewGuides(ctx: Ctx, g: ViewGeometry, pic: Picture, size: [number, number]): void {
  drawGuides(ctx, g, pic, size, facts(ctx, pic));
}

export function drawViewRulers(ctx: Ctx, g: ViewGeometry, pic: Picture, size: [number, number]): void {
  const measure = measureIn(ctx);
  const layout = layoutFor(g, pic, size, measure);
  if (layout) drawPinnedRulers(ctx, layout, measure);
}

export function drawViewEditMarks(ctx: Ctx, g: ViewGeometry, pic: Picture, size: [number, number]): void {
  drawEditMarks(ctx, g, editMarksOf(pic.layer, pic.w, pic.h), size);
}

// For the benchmark: the three drawings and the edit marks worked out for a new layer.
Object.assign(globalThis, {
  __vardelloGuides: { guides: drawViewGuides, rulers: drawViewRulers, editMarks: drawViewEditMarks, workOutEditMarks: editMarksOf },
});
