// The checks on the picture view: the brightness palettes and the stray and jaggy marks. Each
// picture's strays and jaggies are worked out once and kept for it. The view's `lumaPalette` and
// `checks`; the geometry the marks were last drawn with is kept for fix by click
// and the Checks card's place.

import type { Picture } from '../store/document';
import {
  boxOf,
  findJaggies,
  findStrays,
  jaggyPad,
  lightness,
  lumaPalette,
  markRect,
  strayPad,
  type CheckPicture,
  type StrayResult,
} from './checks';
import type { ViewGeometry } from './geometry';
import type { Ctx } from './view_extensions';
import { viewStore } from './view_store';

export const markColours = { stray: '#3ee6ff', speck: '#ffae3a', jaggy: '#ffe14d', jaggyFill: 'rgba(255,225,77,.28)' };

export function checkPicture(pic: Picture): CheckPicture {
  return { indexes: pic.shown, w: pic.w, h: pic.h, lstar: pic.palette.map(lightness) };
}

let strayCache: { pic: Picture; specks: boolean; result: StrayResult } | null = null;
let jaggyCache: { pic: Picture; result: number[][] } | null = null;

// The picture's strays (and specks when they are on), worked out once per picture and flag.
export function straysOf(pic: Picture, specks = viewStore.getState().specks): StrayResult {
  if (strayCache?.pic !== pic || strayCache.specks !== specks)
    strayCache = { pic, specks, result: findStrays(checkPicture(pic), specks) };
  return strayCache.result;
}

export function jaggiesOf(pic: Picture): number[][] {
  if (jaggyCache?.pic !== pic) jaggyCache = { pic, result: findJaggies(pic.shown, pic.w, pic.h) };
  return jaggyCache.result;
}

function strokeRects(ctx: Ctx, rects: [number, number, number, number][], colour: string): void {
  if (rects.length === 0) return;
  ctx.beginPath();
  for (const r of rects) ctx.rect(r[0], r[1], r[2], r[3]);
  ctx.lineWidth = 3;
  ctx.strokeStyle = 'rgba(0,0,0,.7)';
  ctx.stroke();
  ctx.lineWidth = 1.5;
  ctx.strokeStyle = colour;
  ctx.stroke();
}

export function drawChecks(ctx: Ctx, g: ViewGeometry, pic: Picture): void {
  const v = viewStore.getState();
  if (!v.strays && !v.jaggies) return;
  ctx.save();
  if (v.jaggies) {
    const pad = jaggyPad(g);
    const rects = jaggiesOf(pic).map((j) => markRect(g, boxOf(j, pic.w), pad));
    ctx.fillStyle = markColours.jaggyFill;
    for (const r of rects) ctx.fillRect(r[0], r[1], r[2], r[3]);
    strokeRects(ctx, rects, markColours.jaggy);
  }
  if (v.strays) {
    const pad = strayPad(g);
    const r = straysOf(pic, v.specks);
    strokeRects(ctx, r.strays.map((s) => markRect(g, boxOf([s], pic.w), pad)), markColours.stray);
    strokeRects(ctx, r.specks.map((s) => markRect(g, boxOf(s, pic.w), pad)), markColours.speck);
  }
  ctx.restore();
}

// The geometry and the view's CSS size the marks were last drawn with.
export interface ChecksDrawn {
  g: ViewGeometry;
  size: [number, number];
}

export const checksDrawn: { current: ChecksDrawn | null; listeners: Set<() => void> } = { current: null, listeners: new Set() };

function noteDrawn(ctx: Ctx, g: ViewGeometry): void {
  const size: [number, number] = [ctx.canvas.clientWidth, ctx.canvas.clientHeight];
  const was = checksDrawn.current;
  const sameG = (a: ViewGeometry) => a.ox === g.ox && a.oy === g.oy && a.sw === g.sw && a.sh === g.sh && a.W === g.W && a.H === g.H;
  if (was && was.size[0] === size[0] && was.size[1] === size[1] && sameG(was.g)) return;
  checksDrawn.current = { g: { ...g }, size };
  for (const l of checksDrawn.listeners) l();
}

// The brightness palette of a brightness view, or null for another view.
export function viewLumaPalette(mode: string, palette: number[][]): number[][] | null {
  return mode === 'lstar' || mode === 'levels' ? lumaPalette(mode, palette) : null;
}

// The marks, with the geometry they were drawn with noted.
export function drawViewChecks(ctx: Ctx, g: ViewGeometry, pic: Picture): void {
  noteDrawn(ctx, g);
  drawChecks(ctx, g, pic);
}

// For the benchmark.
Object.assign(globalThis, { __vardelloChecks: { findStrays, findJaggies } });
