// The CRT view: the picture as a television or monitor shows it. It asks the back end for the
// picture's video signal (60 ms after the picture or a signal setting changes, the newest request
// winning), hands it to its CrtRenderer, and zooms and pans over the screen: the wheel, a drag, a
// double-click to fit, the zoom keys ("vardello-crt-zoom") and the document's Fit and zoom steps.
// It tells the options bar whether the tube is fitted ("vardello-crt-fit").

import { useEffect, useRef, useState } from 'react';
import type { ReplyOf } from '../protocol/commands';
import { callBackend } from '../store/call';
import { formatCount } from '../store/counts';
import { documentStore, type DocumentState } from '../store/document';
import { errorText } from '../store/outcome';
import {
  CrtReference,
  crawlFrame,
  fittedView,
  infoLine,
  panView,
  sameView,
  zoomView,
  type CrtRect,
  type CrtSignalInfo,
  type TubeOptions,
} from './crt_math';
import { CrtRenderer } from './crt_renderer';
import { crtSettingsStore, signalArgs, signalKeys, tubeKeys, type CrtSettings } from './crt_settings';
import { Listeners } from './listeners';

const signalDelayMs = 60;
// A wheel notch in lines or pages counted in pixels, as the pixel deltas of a mouse would come.
const lineDeltaPx = 16;

export type CrtSignalReply = ReplyOf<'crt_signal'>;

function usable(name: string, v: number | null, positive: boolean): number {
  if (v === null || !Number.isFinite(v) || (positive && !(v > 0))) throw new Error(`signal: ${name} is ${String(v)}, not a number the tube can use`);
  return v;
}

// The reply's description as the renderer reads it; a member it can't use is an error.
export function signalInfoOf(json: CrtSignalReply): CrtSignalInfo {
  return {
    samples: usable('samples', json.samples, true),
    lines: usable('lines', json.lines, true),
    samplesPerPixel: usable('samplesPerPixel', json.samplesPerPixel, true),
    sampleOffset: usable('sampleOffset', json.sampleOffset, false),
    pixelAspect: usable('pixelAspect', json.pixelAspect, true),
    screenW: usable('screenW', json.screenW, true),
    screenH: usable('screenH', json.screenH, true),
    frameHz: usable('frameHz', json.frameHz, true),
    vic: json.vic,
    standard: json.standard,
    ms: json.ms,
  };
}

const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// The reply's bytes start wherever the JSON ended, odd as often as not: copied into values of
// their own, little-endian.
export function halfFloatsOf(bytes: Uint8Array): Uint16Array {
  if (bytes.length % 2 !== 0) throw new Error(`signal: ${formatCount(bytes.length)} bytes aren't a whole number of half floats`);
  const values = new Uint16Array(bytes.length / 2);
  if (littleEndian) new Uint8Array(values.buffer).set(bytes);
  else for (let i = 0; i < values.length; i++) values[i] = bytes[2 * i] | (bytes[2 * i + 1] << 8);
  return values;
}

export function tubeOptionsOf(s: CrtSettings, frame: number, view: CrtRect | undefined): TubeOptions {
  return {
    mask: s.mask,
    maskStrength: s.maskStrength,
    maskPitch: s.maskPitch,
    beam: s.beam,
    glow: s.glow,
    gamma: s.gamma,
    overscan: s.overscan,
    frame,
    ...(view ? { view } : {}),
  };
}

// A tube's reference: the signal shown worked out in doubles, with the options of its last drawing.
export interface TubeReference {
  reference: CrtReference;
  options: TubeOptions;
  canvas: [number, number];
}

export function tubeReference(values: Uint16Array, info: CrtSignalInfo, options: TubeOptions, canvas: HTMLCanvasElement): TubeReference {
  return { reference: new CrtReference(values, info, options.gamma), options, canvas: [canvas.width, canvas.height] };
}

function changed<K extends keyof CrtSettings>(keys: readonly K[], a: CrtSettings, b: CrtSettings): boolean {
  return keys.some((k) => a[k] !== b[k]);
}

function sendFit(fitted: boolean): void {
  window.dispatchEvent(new CustomEvent('vardello-crt-fit', { detail: fitted }));
}

interface Feedback {
  info(text: string): void;
  card(text: string | null): void;
  cursor(c: string): void;
}

export class CrtController {
  renderer: CrtRenderer | null = null;
  view: CrtRect | null = null;
  fitted = true;
  css: [number, number] = [0, 0];
  // The values and description of the signal shown, for the checks against the reference.
  values: Uint16Array | null = null;
  info: CrtSignalInfo | null = null;
  level: number | null = null;
  // The time the crawl reads (the tests put their own clock here).
  clock: () => number = () => performance.now();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private asked = 0;
  private vic: string | null = null;
  private raf = 0;
  private crawlRaf = 0;
  private parity = -1;
  private drag: { id: number; x: number; y: number; view: CrtRect; moved: boolean } | null = null;
  private disposed = false;
  // Set while the view changes the document's Fit itself; the Fit it found, given back on closing.
  private following = false;
  private readonly fitBefore = documentStore.getState().fit;
  private fitChanged = false;
  private readonly listeners = new Listeners();

  constructor(
    frame: HTMLElement,
    private readonly canvas: HTMLCanvasElement,
    private readonly feedback: Feedback,
  ) {
    try {
      this.renderer = new CrtRenderer(canvas, { restored: () => this.schedule() });
    } catch (e) {
      feedback.card(`The CRT view needs WebGL2: ${errorText(e)}`);
      return;
    }
    this.listeners.add(
      documentStore.subscribe((s, p) => this.documentChanged(s, p)),
      crtSettingsStore.subscribe((s, p) => this.settingsChanged(s, p)),
    );
    this.listeners.onResize(frame, (entries) => this.resized(entries));
    this.listeners.on(canvas, 'wheel', (e) => this.wheel(e), { passive: false });
    this.listeners.on(canvas, 'pointerdown', (e) => this.pointerDown(e));
    this.listeners.on(canvas, 'pointermove', (e) => this.pointerMove(e));
    this.listeners.on(canvas, 'pointerup', (e) => this.pointerUp(e));
    this.listeners.on(canvas, 'pointercancel', (e) => this.pointerUp(e));
    this.listeners.on(canvas, 'dblclick', () => this.fit());
    const zoomKeys = (e: Event) => {
      const detail: unknown = e instanceof CustomEvent ? e.detail : 0;
      this.zoomBy(typeof detail === 'number' && detail > 0 ? 0.8 : 1.25, 0.5, 0.5);
    };
    window.addEventListener('vardello-crt-zoom', zoomKeys);
    this.listeners.add(() => window.removeEventListener('vardello-crt-zoom', zoomKeys));
    feedback.cursor('grab');
    if (documentStore.getState().pic) this.askSoon();
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    cancelAnimationFrame(this.raf);
    cancelAnimationFrame(this.crawlRaf);
    this.listeners.removeAll();
    this.renderer?.dispose();
    this.renderer = null;
    sendFit(true);
    // The tube's zoom is its own: the picture view gets back the Fit it had.
    if (this.fitChanged && documentStore.getState().fit !== this.fitBefore) documentStore.set({ fit: this.fitBefore });
  }

  // ---- the signal ----

  askSoon(): void {
    if (!this.renderer || this.disposed) return;
    if (this.timer !== null) clearTimeout(this.timer);
    // A newer change replaces a waiting one; an answer to a superseded one is dropped.
    this.asked += 1;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.ask();
    }, signalDelayMs);
  }

  private async ask(): Promise<void> {
    const ticket = this.asked;
    const renderer = this.renderer;
    const current = () => ticket === this.asked && !this.disposed && renderer !== null && this.renderer === renderer;
    try {
      const { json, bytes } = await callBackend('crt_signal', signalArgs(crtSettingsStore.getState()));
      if (!current() || !renderer) return;
      const info = signalInfoOf(json);
      const values = halfFloatsOf(bytes);
      renderer.setSignal(values, info.samples, info.lines, info);
      this.values = values;
      this.info = info;
      this.feedback.info(infoLine(info, null));
      const fitNow = this.view === null || this.vic !== info.vic;
      this.vic = info.vic;
      this.feedback.card(null);
      if (fitNow) this.fit();
      this.updateCrawl();
      this.draw();
    } catch (e) {
      if (current()) this.feedback.card(errorText(e));
    }
  }

  private documentChanged(s: DocumentState, p: DocumentState): void {
    if (s.pic !== p.pic && s.pic) this.askSoon();
    if (s.view !== 'crt' || this.following) return;
    // Fit turning on fits the tube; a zoom step chosen sets its height in lines.
    if (s.fit && !p.fit) this.fit();
    else if (!s.fit && s.zoom !== p.zoom && s.zoom > 0) this.zoomToHeight(this.css[1] / s.zoom);
  }

  private settingsChanged(s: CrtSettings, p: CrtSettings): void {
    if (changed(signalKeys, s, p)) this.askSoon();
    if (!changed(tubeKeys, s, p)) return;
    if (s.overscan !== p.overscan && this.fitted) this.fit();
    if (s.crawl !== p.crawl) this.updateCrawl();
    this.schedule();
  }

  // ---- drawing ----

  schedule(): void {
    if (this.raf || this.disposed) return;
    this.raf = requestAnimationFrame(() => {
      this.raf = 0;
      this.draw();
    });
  }

  private frameNow(): number {
    const r = this.renderer;
    const s = crtSettingsStore.getState();
    return r && this.info ? crawlFrame(s.crawl, r.frames, this.clock(), this.info.frameHz) : 0;
  }

  draw(): void {
    const r = this.renderer;
    if (!r || !r.hasSignal || !this.view || !this.info) return;
    const s = crtSettingsStore.getState();
    const frame = this.frameNow();
    this.parity = frame;
    try {
      const result = r.render(tubeOptionsOf(s, frame, this.view));
      this.level = result.level;
      this.feedback.info(infoLine(this.info, result.level));
    } catch (e) {
      this.feedback.card(errorText(e));
    }
  }

  // Animated crawl on a two-frame signal: drawn again whenever the frame's parity changes.
  private updateCrawl(): void {
    const animated = crtSettingsStore.getState().crawl === 'animated' && (this.renderer?.frames ?? 0) >= 2;
    if (!animated) {
      cancelAnimationFrame(this.crawlRaf);
      this.crawlRaf = 0;
      return;
    }
    if (this.crawlRaf) return;
    const tick = () => {
      this.crawlRaf = 0;
      if (this.disposed) return;
      if (this.frameNow() !== this.parity) this.draw();
      this.updateCrawl();
    };
    this.crawlRaf = requestAnimationFrame(tick);
  }

  // ---- the view ----

  private resized(entries: ResizeObserverEntry[]): void {
    const entry = entries[entries.length - 1];
    if (!entry) return;
    const box = entry.contentRect;
    this.css = [Math.round(box.width), Math.round(box.height)];
    const q = window.devicePixelRatio || 1;
    const dev = entry.devicePixelContentBoxSize?.[0];
    const device = dev ? [dev.inlineSize, dev.blockSize] : [Math.round(box.width * q), Math.round(box.height * q)];
    this.canvas.width = Math.max(0, device[0]);
    this.canvas.height = Math.max(0, device[1]);
    this.canvas.style.width = `${this.css[0]}px`;
    this.canvas.style.height = `${this.css[1]}px`;
    if (this.info) this.fit();
    this.draw();
  }

  private fittedRect(): CrtRect | null {
    if (!this.info || !(this.canvas.width > 0 && this.canvas.height > 0)) return null;
    return fittedView(this.info, crtSettingsStore.getState().overscan, this.canvas.width, this.canvas.height);
  }

  fit(): void {
    const rect = this.fittedRect();
    if (!rect) return;
    this.view = rect;
    this.fitted = true;
    sendFit(true);
    this.schedule();
    // The document's Fit follows the tube's while the tube is shown, so Fit turning on is seen.
    const d = documentStore.getState();
    if (d.view === 'crt' && !d.fit) this.followFit(true);
  }

  private moved(view: CrtRect): void {
    const rect = this.fittedRect();
    this.view = view;
    this.fitted = rect !== null && sameView(view, rect);
    sendFit(this.fitted);
    if (!this.fitted && documentStore.getState().fit) this.followFit(false);
    this.schedule();
  }

  private followFit(fit: boolean): void {
    this.following = true;
    this.fitChanged = true;
    documentStore.set({ fit });
    this.following = false;
  }

  // Zooms by a factor about a point (fractions of the view); zoomed all the way out it fits.
  zoomBy(factor: number, fx: number, fy: number): void {
    const rect = this.fittedRect();
    if (!this.view || !rect) return;
    const next = zoomView(this.view, factor, fx, fy, rect);
    if (next.w >= rect.w) this.fit();
    else this.moved(next);
  }

  private zoomToHeight(lines: number): void {
    if (!this.view || !(lines > 0)) return;
    this.zoomBy(lines / this.view.h, 0.5, 0.5);
  }

  private wheel(e: WheelEvent): void {
    e.preventDefault();
    const scale = e.deltaMode === WheelEvent.DOM_DELTA_LINE ? lineDeltaPx : e.deltaMode === WheelEvent.DOM_DELTA_PAGE ? this.css[1] : 1;
    const rect = this.canvas.getBoundingClientRect();
    if (!(rect.width > 0 && rect.height > 0)) return;
    this.zoomBy(Math.pow(1.0015, e.deltaY * scale), (e.clientX - rect.left) / rect.width, (e.clientY - rect.top) / rect.height);
  }

  private pointerDown(e: PointerEvent): void {
    if (!this.view || (e.button !== 0 && e.button !== 1)) return;
    try {
      this.canvas.setPointerCapture(e.pointerId);
    } catch {
      // a synthetic pointer can't be captured
    }
    this.drag = { id: e.pointerId, x: e.clientX, y: e.clientY, view: this.view, moved: false };
    this.feedback.cursor('grabbing');
  }

  private pointerMove(e: PointerEvent): void {
    const d = this.drag;
    const rect = this.fittedRect();
    if (!d || d.id !== e.pointerId || !rect || !(this.css[0] > 0 && this.css[1] > 0)) return;
    if (!d.moved && e.clientX === d.x && e.clientY === d.y) return;
    d.moved = true;
    this.moved(panView(d.view, (e.clientX - d.x) / this.css[0], (e.clientY - d.y) / this.css[1], rect));
  }

  private pointerUp(e: PointerEvent): void {
    if (!this.drag || this.drag.id !== e.pointerId) return;
    this.drag = null;
    this.feedback.cursor('grab');
  }

  // ---- for the checks ----

  // The reference of the signal shown and the options of the last drawing.
  reference(): TubeReference | null {
    if (!this.values || !this.info || !this.view) return null;
    return tubeReference(this.values, this.info, tubeOptionsOf(crtSettingsStore.getState(), this.frameNow(), this.view), this.canvas);
  }

  // Draws at once and reads the drawn pixels at points (column, row from the top).
  drawAndRead(points: [number, number][]): [number, number, number][] {
    this.draw();
    return this.renderer?.readPixels(points) ?? [];
  }
}

// The view's controller, for the page's tests, the window's checks and the benchmark.
export const crtViewHandle: { current: CrtController | null } = { current: null };
Object.assign(globalThis, { __vardelloCrt: { view: crtViewHandle, CrtReference, settings: crtSettingsStore } });

export function CrtView() {
  const frameRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [info, setInfo] = useState('');
  const [card, setCard] = useState<string | null>(null);
  const [cursor, setCursor] = useState('grab');

  useEffect(() => {
    const controller = new CrtController(frameRef.current!, canvasRef.current!, { info: setInfo, card: setCard, cursor: setCursor });
    crtViewHandle.current = controller;
    return () => {
      controller.dispose();
      if (crtViewHandle.current === controller) crtViewHandle.current = null;
    };
  }, []);

  return (
    <div ref={frameRef} className="crt-view">
      <canvas ref={canvasRef} className="crt-canvas" style={{ cursor }} />
      {info && <div className="crt-info">{info}</div>}
      {card !== null && (
        <div className="crt-card empty-card" role="alert">
          <strong>CRT view</strong>
          <div>{card}</div>
        </div>
      )}
    </div>
  );
}
