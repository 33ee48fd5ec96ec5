// The sprite boxes of a bitmap-with-sprites picture over the view: the converter's sprites, the
// keep-out boxes, the pins it had to leave out and a dragged sprite's ghost. The Sprites tool draws
// them while in hand, the format guides with any other tool; both share the chosen sprite here.

import { createStore } from 'zustand/vanilla';
import type { Avoid, DroppedPin, Pin, PictureReport, ReportSprite } from '../protocol/commands';
import type { ViewGeometry } from './geometry';
import { redraw } from './overlay';

// A sprite box in hires pixels and lines.
export const spriteW = 24;
export const spriteH = 21;

export type Place = readonly [number, number];

// The chosen sprite's place [x, y] (or a left-out pin's), shared by the tool and the guides; the
// options bar follows it.
export const spritePickStore = createStore<{ pick: Place | null }>()(() => ({ pick: null }));

export function spritePick(): Place | null {
  return spritePickStore.getState().pick;
}

export function setSpritePick(p: Place | null): void {
  const pick = spritePick();
  if (p === pick || (p && pick && p[0] === pick[0] && p[1] === pick[1])) return;
  spritePickStore.setState({ pick: p });
  redraw();
}

// The report's sprites and left-out pins; null when the report isn't a bitmap-with-sprites one.
export interface SpriteReport {
  sprites: readonly ReportSprite[];
  dropped: readonly DroppedPin[];
}

export function spriteReport(report: PictureReport | undefined): SpriteReport | null {
  if (!report || !Array.isArray(report.sprites) || !Array.isArray(report.dropped)) return null;
  return { sprites: report.sprites, dropped: report.dropped };
}

// The settings' pins and keep-out boxes.
export interface SpriteLists {
  pins: readonly Pin[];
  avoid: readonly Avoid[];
}

export function holds(at: Place, x: number, y: number): boolean {
  return x >= at[0] && x < at[0] + spriteW && y >= at[1] && y < at[1] + spriteH;
}

// The first sprite whose box holds the point.
export function spriteAt(r: SpriteReport, x: number, y: number): number {
  return r.sprites.findIndex((s) => holds([s.x, s.y], x, y));
}

// The sprite standing at a pick: the one at exactly that place. A box that merely holds it is
// another sprite's, or the sprite a left-out pin overlaps.
export function pickedSprite(r: SpriteReport, p: Place | null): number {
  if (!p) return -1;
  return r.sprites.findIndex((s) => s.x === p[0] && s.y === p[1]);
}

// The sprite under a hovered point: the one at exactly that place, else the first whose box holds it.
function hoveredSprite(r: SpriteReport, p: Place): number {
  const exact = pickedSprite(r, p);
  return exact >= 0 ? exact : spriteAt(r, p[0], p[1]);
}

// The first left-out pin whose box holds the point: its place in `dropped`.
export function droppedAt(r: SpriteReport, pins: readonly Pin[], x: number, y: number): number {
  return r.dropped.findIndex((d) => {
    const pin = pins[d[0]];
    return pin !== undefined && holds([pin.x, pin.y], x, y);
  });
}

// A left-out pin counts as chosen only where no sprite stands.
export function pickedDropped(r: SpriteReport, pins: readonly Pin[], p: Place | null): number {
  if (!p || pickedSprite(r, p) >= 0) return -1;
  return droppedAt(r, pins, p[0], p[1]);
}

export const spriteColours = { hires: '#40e0ff', mc: '#ff40a0' } as const;
const keepOutColour = 'rgba(200,200,200,.85)';
const leftOutColour = '#ff3030';
const faintAlpha = 0.35;

export interface SpriteLook {
  pick: Place | null;
  faint: boolean;
  hovered?: Place | null;
  // A dragged sprite's target, red when it overlaps a pin.
  ghost?: { x: number; y: number; overlaps: boolean } | null;
}

type Ctx = Pick<
  CanvasRenderingContext2D,
  'save' | 'restore' | 'beginPath' | 'rect' | 'stroke' | 'setLineDash' | 'fillRect' | 'fillText' | 'measureText'
> & {
  strokeStyle: CanvasRenderingContext2D['strokeStyle'];
  fillStyle: CanvasRenderingContext2D['fillStyle'];
  lineWidth: number;
  globalAlpha: number;
  font: string;
  textBaseline: CanvasTextBaseline;
};

// A box's outline on screen: its edges rounded to device-independent pixels, + 0.5 for sharp
// 1 px lines, one pixel smaller so neighbours don't share an edge.
export function boxRect(g: ViewGeometry, pxw: number, x: number, y: number): [number, number, number, number] {
  const left = Math.round(g.ox + (x / pxw) * g.sw);
  const top = Math.round(g.oy + y * g.sh);
  const right = Math.round(g.ox + ((x + spriteW) / pxw) * g.sw);
  const bottom = Math.round(g.oy + (y + spriteH) * g.sh);
  return [left + 0.5, top + 0.5, Math.max(0, right - left - 1), Math.max(0, bottom - top - 1)];
}

function outline(ctx: Ctx, r: readonly number[], colour: string, width: number, dash: number[]): void {
  ctx.setLineDash(dash);
  ctx.strokeStyle = colour;
  ctx.lineWidth = width;
  ctx.beginPath();
  ctx.rect(r[0], r[1], r[2], r[3]);
  ctx.stroke();
}

export function spriteLabel(s: ReportSprite): string {
  const who = s.pin_id ?? (s.pin != null ? s.pin + 1 : s.kind === 'hires' ? 'h' : 'mc');
  return s.slot != null ? `${who} · HW ${s.slot}` : String(who);
}

function label(ctx: Ctx, r: readonly number[], text: string, colour: string): void {
  ctx.font = '10px system-ui';
  ctx.textBaseline = 'middle';
  const w = Math.ceil(ctx.measureText(text).width) + 6;
  const x = r[0] - 0.5 + 2;
  const y = r[1] - 0.5 + 2;
  ctx.fillStyle = 'rgba(0,0,0,.65)';
  ctx.fillRect(x, y, w, 13);
  ctx.fillStyle = colour;
  ctx.fillText(text, x + 3, y + 7);
}

// What of a picture the boxes need: its pixel shape and report.
export interface SpritePicture {
  px: readonly number[];
  report?: PictureReport;
}

// Draws the picture's sprite boxes over the view (nothing when its report has no sprites).
export function drawSpriteOverlay(ctx: Ctx, g: ViewGeometry, pic: SpritePicture, lists: SpriteLists | null | undefined, look: SpriteLook): void {
  const r = spriteReport(pic.report);
  if (!r || !lists) return;
  const pxw = pic.px[0] > 0 ? pic.px[0] : 1;
  const chosen = pickedSprite(r, look.pick);
  const hovered = look.hovered ? hoveredSprite(r, look.hovered) : -1;
  const leftOut = pickedDropped(r, lists.pins, look.pick);
  const labels = g.sw / pxw >= 4 && !look.faint;
  ctx.save();
  ctx.globalAlpha = look.faint ? faintAlpha : 1;
  for (const a of lists.avoid) outline(ctx, boxRect(g, pxw, a.x, a.y), keepOutColour, 1, [2, 3]);
  const order = r.sprites.map((_, i) => i).filter((i) => i !== chosen);
  if (chosen >= 0) order.push(chosen);
  for (const i of order) {
    const s = r.sprites[i];
    const box = boxRect(g, pxw, s.x, s.y);
    const colour = spriteColours[s.kind];
    const dash = s.pin != null ? [] : [5, 3];
    const lit = i === chosen || i === hovered;
    ctx.globalAlpha = look.faint && !lit ? faintAlpha : 1;
    if (i === chosen) {
      outline(ctx, box, 'rgba(0,0,0,.75)', 5, []);
      outline(ctx, box, colour, 3, dash);
    } else outline(ctx, box, colour, 1, dash);
    if (labels || lit) label(ctx, box, spriteLabel(s), colour);
  }
  ctx.globalAlpha = 1;
  r.dropped.forEach((d, i) => {
    const pin = lists.pins[d[0]];
    if (pin) outline(ctx, boxRect(g, pxw, pin.x, pin.y), leftOutColour, i === leftOut ? 3 : 1, [2, 2]);
  });
  const ghost = look.ghost;
  if (ghost) outline(ctx, boxRect(g, pxw, ghost.x, ghost.y), ghost.overlaps ? leftOutColour : '#fff', 2, [4, 2]);
  ctx.restore();
}
