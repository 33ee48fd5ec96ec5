// The large canvas in the middle of the window: the converted picture in one of four views, the
// pointer mapped to picture pixels and handed to the current tool, zoom, pan and fit, and the
// overlays. It keeps no document state: the view, zoom, pan, fit and compare position live in the
// document store, the tool and selection in the tool store, the checks in the view store.

import { useEffect, useRef, useState, type DragEvent as ReactDragEvent } from 'react';
import { useStore } from 'zustand';
import { openDropped } from '../files/files';
import { topModal } from '../dialogs/modal';
import { callBackend } from '../store/call';
import { requestChain } from '../store/chain';
import { aspectFactor, documentStore, type DocumentState, type Picture } from '../store/document';
import { isTextEntry } from '../store/keys';
import { currentToast, dismissToast } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import {
  actualPixelsZoom,
  createWheelAccumulator,
  deviceGeometry,
  deviceRatio,
  fitPan,
  fitZoom,
  panAbout,
  stepZoom,
  viewGeometry,
  type DeviceGeometry,
  type ViewGeometry,
} from './geometry';
import { overlay } from './overlay';
import { createPictureColours } from './picture_colors';
import {
  createFallbackScaler,
  drawBorder,
  drawClashes,
  drawCompare,
  drawFlash,
  drawFliBandMark,
  drawGrid,
  drawNoSource,
  drawPicture,
  drawSourceView,
  sourceBounds,
  type Bounds,
  type Crop,
  type DrawPath,
} from './picture_drawing';
import { Listeners } from './listeners';
import { createPixelRenderer, type PixelRenderer } from './pixel_renderer';
import { viewExtensions, type PicturePointer, type PlacementPoint, type ViewTool } from './view_extensions';
import { viewStore } from './view_store';

const handCursors: Record<string, string> = {
  nw: 'nwse-resize',
  se: 'nwse-resize',
  ne: 'nesw-resize',
  sw: 'nesw-resize',
  n: 'ns-resize',
  s: 'ns-resize',
  e: 'ew-resize',
  w: 'ew-resize',
  move: 'move',
};

const antsMs = 150;

// A flash lists pixels of the picture it was made for: another picture (opened, recovered, new)
// drops it, or its indexes would mark unrelated pixels there.
documentStore.resetHooks.add(() => {
  overlay.flash = null;
});
const wheelScaleHoldMs = 800;
const navTools = new Set(['frame', 'hand', 'zoom']);

export function bandOf(pic: Picture | null): number {
  const band = pic?.frame?.band ?? 0;
  return Number.isFinite(band) && band > 0 ? band : 0;
}

// The framing's crop in source pixels: the render's [x0, y0, x1, y1].
export function cropOf(pic: Picture | null): Crop | null {
  if (!pic || !pic.crop.every((v) => Number.isFinite(v))) return null;
  const [x0, y0, x1, y1] = pic.crop;
  return x1 > x0 && y1 > y0 ? { x: x0, y: y0, w: x1 - x0, h: y1 - y0 } : null;
}

export function pixelShape(pic: Picture): [number, number] {
  const [x, y] = pic.px;
  return x > 0 && y > 0 ? [x, y] : [1, 1];
}

// The palette the picture shows: the render's, else the catalogue's first.
function paletteOf(s: DocumentState): number[][] {
  return s.pic?.palette ?? s.init?.palettes[0]?.rgb ?? Array.from({ length: 16 }, (_, i) => [i * 17, i * 17, i * 17]);
}

// Clashing cells' size: the cell rule's, else the cell the catalogue says the mode's clash list counts in.
export function clashCell(s: DocumentState): [number, number] {
  const format = s.doc?.settings.format;
  if (!format) return [8, 8];
  const rule = s.pic ? viewExtensions.cellRule(s.pic) : null;
  if (rule) return rule;
  return documentStore.formatInfo(format)?.clash_cell ?? [8, 8];
}

// Whether a change of the document store changes what the canvas shows. The busy flag, the
// message line and the like aren't drawn; of the settings only the format and the framing are
// (the rest reaches the view through the next picture). Every redraw repaints the whole canvas,
// which a web view painting in software pays for; the document store keeps unchanged parts as
// they were, so comparing parts by identity is enough.
export function changesDrawing(s: DocumentState, p: DocumentState): boolean {
  for (const key of drawnMembers) if (!Object.is(Reflect.get(s, key), Reflect.get(p, key))) return true;
  if (s.doc === p.doc) return false;
  if (!s.doc || !p.doc) return true;
  for (const key of Object.keys(s.doc)) {
    if (key === 'settings') continue;
    if (!Object.is(Reflect.get(s.doc, key), Reflect.get(p.doc, key))) return true;
  }
  return s.doc.settings.format !== p.doc.settings.format || s.doc.settings.frame !== p.doc.settings.frame;
}

// What the canvas draws from, member by member (a member added to the store must say).
const drawnFrom = {
  view: true,
  primary: true,
  secondary: true,
  zoom: true,
  fit: true,
  pan: true,
  grid: true,
  cells: true,
  markEdits: true,
  showBase: true,
  comparePos: true,
  viewport: true,
  dropping: false,
  init: true,
  doc: false, // compared part by part above
  pic: true,
  sourceImage: true,
  sourceSize: true,
  busy: false,
  message: false,
  renderError: false,
  welcomed: false,
} satisfies Record<keyof DocumentState, boolean>;
const drawnMembers = Object.entries(drawnFrom)
  .filter(([, drawn]) => drawn)
  .map(([key]) => key);

function textFocused(): boolean {
  const a = document.activeElement;
  if (!(a instanceof HTMLElement)) return false;
  if (isTextEntry(a.tagName, a instanceof HTMLInputElement ? a.type : null)) return true;
  return a.tagName === 'SELECT' || a.getAttribute('role') === 'listbox' || a.isContentEditable;
}

function currentTool(): ViewTool {
  return viewExtensions.tool(toolStore.getState().tool);
}

interface Feedback {
  setCursor(c: string): void;
  setTooltip(t: string | null): void;
}

class ViewController {
  css: [number, number] = [0, 0];
  device: [number, number] = [0, 0];
  private observed: [number, number] | null = null;
  renderer: PixelRenderer | null | undefined = undefined;
  private colours = createPictureColours();
  private fallback = createFallbackScaler();
  path: DrawPath | null = null;
  private raf = 0;
  private space = false;
  private oHeld = false;
  private panDrag: { x: number; y: number; pan: [number, number] } | null = null;
  private compareDrag = false;
  private toolDrag: { tool: ViewTool; button: number } | null = null;
  private placementDrag = false;
  private placementRect: DOMRect | null = null;
  private lastClient: { x: number; y: number; shift: boolean; alt: boolean } | null = null;
  private lastEvent: PicturePointer | null = null;
  private wheel = createWheelAccumulator();
  private lastWheelScale = -Infinity;
  private compareFor: Picture | null = null;
  private compareImage: HTMLCanvasElement | null = null;
  private fitKey = '';
  private lastPic: Picture | null = null;
  private lastView = '';
  private kept: { key: string; bounds: Bounds; k: number } | null = null;
  private hoverHandle: string | null = null;
  geometry: { d: DeviceGeometry; g: ViewGeometry; r: [number, number] } | null = null;
  // The picture the canvas shows (for the page's tests and the benchmark).
  drawn: Picture | null = null;
  private antsTimer: ReturnType<typeof setInterval> | null = null;
  private readonly listeners = new Listeners();

  constructor(
    frame: HTMLElement,
    private canvas: HTMLCanvasElement,
    private feedback: Feedback,
  ) {
    overlay.redraw = () => this.schedule();
    this.listeners.add(
      documentStore.subscribe((s, p) => this.documentChanged(s, p)),
      toolStore.subscribe((s, p) => {
        if (s.sel !== p.sel) this.updateAnts();
        this.schedule();
      }),
      viewStore.subscribe(() => this.schedule()),
    );
    this.listeners.onResize(frame, (entries) => this.resized(entries));
    this.listeners.on(canvas, 'pointerdown', (e) => this.pointerDown(e));
    this.listeners.on(canvas, 'pointermove', (e) => this.pointerMove(e));
    this.listeners.on(canvas, 'pointerup', (e) => this.pointerUp(e));
    this.listeners.on(canvas, 'pointercancel', (e) => this.pointerUp(e));
    this.listeners.on(canvas, 'pointerleave', () => this.pointerLeave());
    this.listeners.on(canvas, 'contextmenu', (e) => e.preventDefault());
    this.listeners.on(canvas, 'wheel', (e) => this.onWheel(e), { passive: false });
    this.listeners.onWindow('keydown', (e) => this.keyDown(e), { capture: true });
    this.listeners.onWindow('keyup', (e) => this.keyUp(e), { capture: true });
    this.listeners.onWindow('blur', () => this.blurred());
    this.updateAnts();
    this.documentChanged(documentStore.getState(), documentStore.getState());
    this.schedule();
  }

  dispose(): void {
    overlay.redraw = () => undefined;
    cancelAnimationFrame(this.raf);
    if (this.antsTimer !== null) clearInterval(this.antsTimer);
    this.listeners.removeAll();
  }

  schedule(): void {
    if (this.raf) return;
    this.raf = requestAnimationFrame(() => {
      this.raf = 0;
      this.draw();
    });
  }

  private resized(entries: ResizeObserverEntry[]): void {
    const entry = entries[entries.length - 1];
    if (!entry) return;
    const box = entry.contentRect;
    const css: [number, number] = [Math.round(box.width), Math.round(box.height)];
    const dev = entry.devicePixelContentBoxSize?.[0];
    this.observed = dev ? [dev.inlineSize, dev.blockSize] : null;
    this.css = css;
    const q = window.devicePixelRatio || 1;
    const o = this.observed;
    this.device =
      o && Math.abs(o[0] - css[0] * q) <= 2 && Math.abs(o[1] - css[1] * q) <= 2
        ? o
        : [Math.round(css[0] * q), Math.round(css[1] * q)];
    this.canvas.width = this.device[0];
    this.canvas.height = this.device[1];
    this.canvas.style.width = `${css[0]}px`;
    this.canvas.style.height = `${css[1]}px`;
    const v = documentStore.getState().viewport;
    if (v[0] !== css[0] || v[1] !== css[1]) documentStore.set({ viewport: css });
    this.draw();
  }

  private ratio(): [number, number] {
    return deviceRatio(this.device, this.css, window.devicePixelRatio);
  }

  private documentChanged(s: DocumentState, p: DocumentState): void {
    if (s.view !== p.view || s.view !== this.lastView) {
      if (s.view !== this.lastView) {
        this.feedback.setTooltip(null);
        this.kept = null;
      }
      this.lastView = s.view;
    }
    if (s.pic && s.pic !== this.lastPic) {
      this.lastPic = s.pic;
      viewExtensions.newPicture(s.pic);
    }
    if (s.view === 'compare' && s.pic && (p.view !== 'compare' || s.pic !== this.compareFor)) void this.loadCompare(s.pic);
    // Fit turned on again fits at once, whatever it fitted last.
    if (s.fit && !p.fit) this.fitKey = '';
    this.applyFit(s);
    if (s === p || changesDrawing(s, p)) this.schedule();
  }

  private applyFit(s: DocumentState): void {
    const pic = s.pic;
    if (!s.fit || !pic || this.css[0] <= 0) return;
    const px = pixelShape(pic);
    const A = aspectFactor(s);
    const band = bandOf(pic);
    const key = [pic.w, pic.h, px[0], band, this.css[0], this.css[1], A, this.ratio()[0]].join(':');
    if (key === this.fitKey && s.zoom > 0) return;
    this.fitKey = key;
    const zoom = fitZoom({ w: pic.w, h: pic.h, px }, band, this.css, A, window.devicePixelRatio || 1);
    const pan = fitPan({ w: pic.w, h: pic.h, px }, band, A, zoom);
    if (zoom !== s.zoom || pan[0] !== s.pan[0] || pan[1] !== s.pan[1]) documentStore.set({ zoom, pan });
  }

  private async loadCompare(pic: Picture): Promise<void> {
    this.compareFor = pic;
    try {
      const { json, bytes } = await requestChain.run(() => callBackend('framed_preview'));
      const { w, h } = json;
      if (this.compareFor !== pic || !(w > 0 && h > 0) || bytes.length < w * h * 4) return;
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      c.getContext('2d')!.putImageData(new ImageData(new Uint8ClampedArray(bytes.subarray(0, w * h * 4)), w, h), 0, 0);
      this.compareImage = c;
      this.schedule();
    } catch {
      // the compare view shows the result alone
    }
  }

  private updateAnts(): void {
    const sel = toolStore.getState().sel;
    const on = sel.mask !== null || sel.float !== null;
    if (on && this.antsTimer === null)
      this.antsTimer = setInterval(() => {
        overlay.ants = (overlay.ants + 1) % 8;
        this.schedule();
      }, antsMs);
    else if (!on && this.antsTimer !== null) {
      clearInterval(this.antsTimer);
      this.antsTimer = null;
    }
  }

  draw(): void {
    // This drawing shows the latest state: a frame still asked for would only repeat it (a resize
    // draws at once, and the fit it sets asks for a frame).
    if (this.raf) {
      cancelAnimationFrame(this.raf);
      this.raf = 0;
    }
    const s = documentStore.getState();
    const ctx = this.canvas.getContext('2d');
    if (!ctx || this.device[0] <= 0 || this.device[1] <= 0) return;
    this.applyFit(s);
    const r = this.ratio();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this.device[0], this.device[1]);
    if (s.view === 'crt') return;
    if (s.view === 'source') {
      ctx.setTransform(r[0], 0, 0, r[1], 0, 0);
      this.drawSource(ctx, s);
      return;
    }
    const pic = s.pic;
    if (!pic) {
      this.geometry = null;
      return;
    }
    const px = pixelShape(pic);
    const A = aspectFactor(s);
    const d = deviceGeometry({ w: pic.w, h: pic.h, px }, this.css, s.zoom, s.pan, A, r);
    const g = viewGeometry(d, pic, r);
    this.geometry = { d, g, r };
    const luma = viewStore.getState().luma;
    const spritesHidden = toolStore.getState().spritesHidden;
    const { colours, rebuilt, plain, local } = this.colours({ pic, palette: paletteOf(s), showBase: s.showBase, spritesHidden, luma });
    if (rebuilt) {
      // `local`: the frame shows changes the render doesn't hold yet.
      const detail = plain ? null : { canvas: colours.canvas, version: colours.frame, local };
      window.dispatchEvent(new CustomEvent('vardello-frame', { detail }));
    }
    ctx.fillStyle = '#000';
    ctx.fillRect(d.ox, d.oy, pic.w * d.dx, pic.h * d.dy);
    if (this.renderer === undefined) this.renderer = createPixelRenderer();
    const source = colours.luma ?? colours.canvas;
    this.path = drawPicture(ctx, source, colours.frame, d, this.device, this.renderer, this.fallback);
    this.drawn = pic;
    this.canvas.dataset.path = this.path;
    ctx.setTransform(r[0], 0, 0, r[1], 0, 0);
    if (s.view === 'result' && !s.showBase) {
      const sketch = viewExtensions.sketch(pic);
      if (sketch) {
        ctx.save();
        ctx.globalAlpha = sketch.opacity;
        ctx.imageSmoothingEnabled = false;
        ctx.drawImage(sketch.canvas, g.ox, g.oy, g.W, g.H);
        ctx.restore();
      }
    }
    viewExtensions.trace(ctx, g, pic);
    if (s.view === 'compare') drawCompare(ctx, g, this.compareFor === pic ? this.compareImage : null, s.comparePos);
    this.drawOverlays(ctx, s, pic, g);
    const cx = Math.floor((this.css[0] / 2 - g.ox) / g.sw);
    const cy = Math.floor((this.css[1] / 2 - g.oy) / g.sh);
    overlay.center = [cx, cy];
  }

  private drawOverlays(ctx: CanvasRenderingContext2D, s: DocumentState, pic: Picture, g: ViewGeometry): void {
    if (s.grid) drawGrid(ctx, g, pic.w, pic.h);
    if (s.cells) viewExtensions.guides(ctx, g, pic, this.css);
    drawClashes(ctx, g, pic.clash, clashCell(s));
    viewExtensions.checks(ctx, g, pic);
    if (s.markEdits) viewExtensions.editMarks(ctx, g, pic, this.css);
    if (!s.showBase) viewExtensions.selection(ctx, g, pic);
    if (s.view === 'result') currentTool().overlay?.(ctx, g, pic);
    const f = overlay.flash;
    if (f && performance.now() < f.until) drawFlash(ctx, g, pic.w, f.pixels);
    drawBorder(ctx, g);
    const band = bandOf(pic);
    const placement = viewExtensions.placement;
    if (toolStore.getState().tool === 'frame' && placement.overlay) placement.overlay(ctx, g, pic);
    else if (band > 0) drawFliBandMark(ctx, g.ox - band * g.sw, g.oy, band * g.sw, g.H);
    if (s.cells) viewExtensions.rulers(ctx, g, pic, this.css);
  }

  private drawSource(ctx: CanvasRenderingContext2D, s: DocumentState): void {
    const image = s.sourceImage;
    const size = s.sourceSize;
    if (!(image instanceof HTMLCanvasElement) || !size || !s.doc?.source) {
      drawNoSource(ctx, this.css);
      viewExtensions.sourceTransform(null);
      return;
    }
    const pic = s.pic;
    const band = bandOf(pic);
    const crop = cropOf(pic);
    const bounds = sourceBounds(size, crop, band, pic?.w ?? 0);
    const key = [size[0], size[1], band, this.css[0], this.css[1]].join(':');
    const bw = bounds.x1 - bounds.x0;
    const bh = bounds.y1 - bounds.y0;
    let k = Math.min((this.css[0] - 64) / bw, (this.css[1] - 64) / bh);
    let shown = bounds;
    const kept = this.kept;
    if (kept && kept.key === key) {
      const holding = this.placementDrag || performance.now() - this.lastWheelScale < wheelScaleHoldMs;
      const fits =
        (bounds.x1 - bounds.x0) * kept.k <= this.css[0] - 64 + 1e-6 && (bounds.y1 - bounds.y0) * kept.k <= this.css[1] - 64 + 1e-6;
      if (holding || fits) {
        k = kept.k;
        shown = kept.bounds;
      }
    }
    this.kept = { key, bounds: shown, k };
    const t = {
      ox: this.css[0] / 2 - ((shown.x0 + shown.x1) / 2) * k,
      oy: this.css[1] / 2 - ((shown.y0 + shown.y1) / 2) * k,
      k,
    };
    drawSourceView(ctx, image, size, crop, band, pic?.w ?? 0, t);
    viewExtensions.sourceTransform(t);
  }

  private pointer(e: { clientX: number; clientY: number; button: number; shiftKey: boolean; altKey: boolean; ctrlKey: boolean; metaKey: boolean }): PicturePointer | null {
    const pic = documentStore.getState().pic;
    const geo = this.geometry;
    if (!pic || !geo) return null;
    const rect = this.canvas.getBoundingClientRect();
    const fx = (e.clientX - rect.left - geo.g.ox) / geo.g.sw;
    const fy = (e.clientY - rect.top - geo.g.oy) / geo.g.sh;
    const x = Math.floor(fx);
    const y = Math.floor(fy);
    return {
      x,
      y,
      fx,
      fy,
      inside: x >= 0 && y >= 0 && x < pic.w && y < pic.h,
      button: e.button === 2 ? 2 : 0,
      shift: e.shiftKey,
      alt: e.altKey,
      ctrl: e.ctrlKey || e.metaKey,
    };
  }

  // The canvas doesn't move during a drag: its place is read once, not laid out again each move.
  private placementPoint(e: { clientX: number; clientY: number }, keep = false): PlacementPoint {
    const rect = keep && this.placementRect ? this.placementRect : this.canvas.getBoundingClientRect();
    this.placementRect = rect;
    return { x: e.clientX - rect.left, y: e.clientY - rect.top, g: this.geometry?.g ?? null };
  }

  private navTool(e: PointerEvent): string | null {
    if (e.button === 1 || this.space) return 'hand';
    const id = toolStore.getState().tool;
    const tool = currentTool();
    return tool.nav || navTools.has(id) ? id : null;
  }

  private comparePosAt(clientX: number): void {
    const geo = this.geometry;
    if (!geo) return;
    const rect = this.canvas.getBoundingClientRect();
    const pos = Math.min(1, Math.max(0, (clientX - rect.left - geo.g.ox) / geo.g.W));
    documentStore.set({ comparePos: pos });
  }

  private zoomAt(clientX: number, clientY: number, direction: 1 | -1): void {
    const s = documentStore.getState();
    const z2 = stepZoom(s.zoom, direction, this.ratio()[0]);
    const rect = this.canvas.getBoundingClientRect();
    const p: [number, number] = [clientX - rect.left - this.css[0] / 2, clientY - rect.top - this.css[1] / 2];
    documentStore.set({ zoom: z2, pan: panAbout(p, s.pan, s.zoom, z2), fit: false });
  }

  private pointerDown(e: PointerEvent): void {
    const s = documentStore.getState();
    const pic = s.pic;
    if (!pic && s.view !== 'source') return;
    try {
      this.canvas.setPointerCapture(e.pointerId);
    } catch {
      // a synthetic pointer can't be captured
    }
    const nav = this.navTool(e);
    const mods = { shift: e.shiftKey, alt: e.altKey };
    this.lastClient = { x: e.clientX, y: e.clientY, ...mods };
    if (s.view === 'source' || nav === 'frame') {
      if (e.button === 2) return;
      this.placementDrag = viewExtensions.placement.start(this.placementPoint(e), mods, s.view === 'source');
      this.updateCursor();
      return;
    }
    if (!pic) return;
    if (nav === 'hand') {
      this.panDrag = { x: e.clientX, y: e.clientY, pan: [...s.pan] };
      documentStore.set({ fit: false });
      this.updateCursor();
      return;
    }
    if (nav === 'zoom') {
      this.zoomAt(e.clientX, e.clientY, e.altKey || e.button === 2 ? -1 : 1);
      return;
    }
    if (s.view === 'compare') {
      this.compareDrag = true;
      this.comparePosAt(e.clientX);
      return;
    }
    if (s.view !== 'result') return;
    const current = currentTool();
    const eyedropper = e.altKey && current.altPicks === true;
    const tool = eyedropper ? viewExtensions.eyedropper() : current;
    if (viewExtensions.keepQuestion.pending()) {
      viewExtensions.keepQuestion.settleKeepingWhatFits();
      return;
    }
    if (currentToast()?.ask) dismissToast();
    if (viewExtensions.floating.exists() && !tool.keepsFloats && !eyedropper) {
      viewExtensions.floating.place();
      return;
    }
    const ev = this.pointer(e);
    if (!ev) return;
    if (e.button === 0 && viewStore.getState().clickFix && !eyedropper && !e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey) {
      if (viewExtensions.clickFix(ev.fx, ev.fy)) return;
    }
    this.toolDrag = { tool, button: ev.button };
    overlay.dragging = true;
    this.lastEvent = ev;
    tool.down?.(ev, pic);
  }

  private pointerMove(e: PointerEvent): void {
    const s = documentStore.getState();
    const mods = { shift: e.shiftKey, alt: e.altKey };
    this.lastClient = { x: e.clientX, y: e.clientY, ...mods };
    if (this.placementDrag) {
      viewExtensions.placement.move(this.placementPoint(e, true), mods);
      return;
    }
    const pic = s.pic;
    const tool = toolStore.getState().tool;
    const band = bandOf(pic);
    if (pic && s.view !== 'source' && (tool === 'frame' || band > 0)) {
      const ev = this.pointer(e);
      if (ev) this.hoverHandle = tool === 'frame' ? viewExtensions.placement.hoverHandle(this.placementPoint(e)) : null;
      const geo = this.geometry;
      if (geo && band > 0) {
        const rect = this.canvas.getBoundingClientRect();
        const x = e.clientX - rect.left;
        const y = e.clientY - rect.top;
        const over = geo.g.ox - band * geo.g.sw <= x && x < geo.g.ox && y >= geo.g.oy && y < geo.g.oy + geo.g.H;
        const [px0] = pixelShape(pic);
        this.feedback.setTooltip(
          over
            ? `The FLI bug: the screen's first ${band * px0} pixels across show no picture (on a C64 light gray or the background, in other viewers garbage or nothing). The Frame tool can place the source behind it.`
            : null,
        );
      }
    }
    if (this.panDrag) {
      documentStore.set({ pan: [this.panDrag.pan[0] + e.clientX - this.panDrag.x, this.panDrag.pan[1] + e.clientY - this.panDrag.y] });
      return;
    }
    if (this.compareDrag) {
      this.comparePosAt(e.clientX);
      return;
    }
    const ev = this.pointer(e);
    overlay.hover = ev && ev.inside ? [ev.x, ev.y] : null;
    window.dispatchEvent(new CustomEvent('vardello-hover', { detail: overlay.hover }));
    if (ev && pic && s.view === 'result') {
      this.lastEvent = ev;
      if (this.toolDrag) this.toolDrag.tool.drag?.(ev, pic);
      else currentTool().hover?.(ev, pic);
    }
    this.updateCursor();
    this.schedule();
  }

  private pointerUp(e: PointerEvent): void {
    if (this.placementDrag) {
      this.placementDrag = false;
      viewExtensions.placement.end();
    }
    if (this.panDrag) this.panDrag = null;
    this.compareDrag = false;
    const drag = this.toolDrag;
    if (drag) {
      this.toolDrag = null;
      const pic = documentStore.getState().pic;
      const ev = this.pointer(e);
      if (ev && pic) drag.tool.up?.(ev, pic);
      overlay.dragging = false;
    }
    this.updateCursor();
  }

  private pointerLeave(): void {
    overlay.hover = null;
    window.dispatchEvent(new CustomEvent('vardello-hover', { detail: null }));
    this.feedback.setTooltip(null);
    const pic = documentStore.getState().pic;
    if (!this.toolDrag && pic) currentTool().hover?.(null, pic);
    this.schedule();
  }

  private onWheel(e: WheelEvent): void {
    const s = documentStore.getState();
    const ctrl = e.ctrlKey || e.metaKey;
    if (ctrl) e.preventDefault();
    const placement = viewExtensions.placement;
    if ((toolStore.getState().tool === 'frame' || s.view === 'source') && !ctrl && placement.wheel) {
      e.preventDefault();
      this.lastWheelScale = performance.now();
      placement.wheel(e, this.placementPoint(e));
      return;
    }
    e.preventDefault();
    if (!s.pic) return;
    const step = this.wheel(e.deltaY, e.deltaMode === WheelEvent.DOM_DELTA_LINE, performance.now());
    if (step !== 0) this.zoomAt(e.clientX, e.clientY, step < 0 ? 1 : -1);
  }

  private keyDown(e: KeyboardEvent): void {
    if (textFocused() || topModal()) return;
    if (e.key === 'Escape') {
      if (this.placementDrag) {
        this.placementDrag = false;
        viewExtensions.placement.cancel();
      } else if (this.toolDrag) {
        const drag = this.toolDrag;
        this.toolDrag = null;
        overlay.dragging = false;
        drag.tool.cancel?.();
      } else return;
      e.preventDefault();
      e.stopImmediatePropagation();
      this.updateCursor();
      return;
    }
    if (e.key === ' ') {
      e.preventDefault();
      if (!this.space) {
        this.space = true;
        this.updateCursor();
      }
      return;
    }
    // Shift+O is the trace's key, not Hold O.
    if ((e.key === 'o' || e.key === 'O') && !e.repeat && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
      this.oHeld = true;
      documentStore.set({ showBase: true });
      return;
    }
    if ((e.key === 'Shift' || e.key === 'Alt') && this.placementDrag && this.lastClient)
      viewExtensions.placement.remodify({ shift: e.shiftKey, alt: e.altKey });
  }

  private keyUp(e: KeyboardEvent): void {
    if (e.key === ' ') {
      this.space = false;
      this.updateCursor();
    } else if ((e.key === 'o' || e.key === 'O') && this.oHeld) {
      this.oHeld = false;
      documentStore.set({ showBase: false });
    } else if ((e.key === 'Shift' || e.key === 'Alt') && this.placementDrag)
      viewExtensions.placement.remodify({ shift: e.shiftKey, alt: e.altKey });
  }

  private blurred(): void {
    this.space = false;
    if (this.oHeld || documentStore.getState().showBase) {
      this.oHeld = false;
      documentStore.set({ showBase: false });
    }
    this.updateCursor();
  }

  private updateCursor(): void {
    const s = documentStore.getState();
    const tool = toolStore.getState().tool;
    let cursor: string;
    if (this.placementDrag && this.hoverHandle) cursor = handCursors[this.hoverHandle] ?? 'move';
    else if (this.panDrag) cursor = 'grabbing';
    else if (this.space || tool === 'hand') cursor = 'grab';
    else if (s.view === 'source') cursor = 'move';
    else if (tool === 'frame') cursor = this.hoverHandle ? (handCursors[this.hoverHandle] ?? 'move') : 'move';
    else if (s.view !== 'result') cursor = 'default';
    else cursor = currentTool().cursor?.(this.lastEvent) ?? 'crosshair';
    this.feedback.setCursor(cursor);
  }
}

// The view's controller, for the page's tests and the benchmark.
export const pictureViewHandle: { current: ViewController | null } = { current: null };

export function PictureView() {
  const frameRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [cursor, setCursor] = useState('crosshair');
  const [tooltip, setTooltip] = useState<string | null>(null);
  const [dragOver, setDragOver] = useState(false);
  const view = useStore(documentStore.store, (s) => s.view);
  const busy = useStore(documentStore.store, (s) => s.busy);
  const Crt = viewExtensions.crtView;
  const Checks = viewExtensions.checksCard;

  useEffect(() => {
    const controller = new ViewController(frameRef.current!, canvasRef.current!, { setCursor, setTooltip });
    pictureViewHandle.current = controller;
    return () => {
      controller.dispose();
      if (pictureViewHandle.current === controller) pictureViewHandle.current = null;
    };
  }, []);

  const hasFiles = (e: ReactDragEvent) => [...e.dataTransfer.types].includes('Files');
  return (
    <div
      ref={frameRef}
      className="picture-view"
      title={tooltip ?? undefined}
      onDragOver={(e) => {
        if (!hasFiles(e)) return;
        e.preventDefault();
        if (!topModal()) setDragOver(true);
      }}
      onDragLeave={() => setDragOver(false)}
      onDrop={(e) => {
        setDragOver(false);
        const file = e.dataTransfer.files?.[0];
        if (!file) return;
        e.preventDefault();
        if (!topModal()) void openDropped(file);
      }}
    >
      <canvas ref={canvasRef} className="picture-canvas" style={{ cursor, display: view === 'crt' ? 'none' : undefined }} />
      {view === 'crt' && Crt && <Crt />}
      {Checks && <Checks />}
      {busy && <div className="busy-dot" title="Converting…" />}
      {dragOver && <div className="drop-zone">Drop a picture to convert it</div>}
    </div>
  );
}

function viewRatio(): number {
  const c = pictureViewHandle.current;
  return c && c.css[0] > 0 && c.device[0] > 0 ? c.device[0] / c.css[0] : window.devicePixelRatio || 1;
}

// Zooming from the menu: one step about the view's centre; in the CRT view the CRT view zooms.
export function zoomFromMenu(direction: 1 | -1): void {
  const s = documentStore.getState();
  if (s.view === 'crt') {
    window.dispatchEvent(new CustomEvent('vardello-crt-zoom', { detail: direction }));
    return;
  }
  const z2 = stepZoom(s.zoom, direction, viewRatio());
  documentStore.set({ zoom: z2, pan: [(s.pan[0] * z2) / s.zoom, (s.pan[1] * z2) / s.zoom], fit: false });
}

// "Actual pixels": the zoom step closest to 2, centred.
export function actualPixels(): void {
  documentStore.set({ zoom: actualPixelsZoom(viewRatio()), fit: false, pan: [0, 0] });
}

// The zoom "Actual pixels" takes on this display.
export function actualPixelsStep(): number {
  return actualPixelsZoom(viewRatio());
}

export function fitToView(): void {
  documentStore.set({ fit: true });
}
