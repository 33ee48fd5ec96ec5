// The preview's stage: the C64 screen at whole rows per C64 line, sharp or as a modern flat screen
// shows it with scan lines, or on the CRT view's TV through a CrtRenderer of its own.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { callBackend } from '../../store/call';
import { fittedView, type CrtSignalInfo, type TubeOptions } from '../../views/crt_math';
import { CrtRenderer } from '../../views/crt_renderer';
import { crtSettingsStore, signalArgs, signalKeys, tubeKeys, type CrtSettings } from '../../views/crt_settings';
import { halfFloatsOf, signalInfoOf, tubeOptionsOf, tubeReference, type TubeReference } from '../../views/CrtView';
import { gapRow, layout, roundHalfUp, type Layout, type PreviewMode, type PreviewPicture, type Size } from './preview_layout';

export interface StagePicture extends PreviewPicture {
  shown: Uint8Array;
  palette: number[][];
}

// The picture view's freshly drawn picture, one pixel a C64 pixel.
export interface StageFrame {
  canvas: HTMLCanvasElement | ImageBitmap;
  version: number;
}

// What the page's checks and the benchmark read: the last drawing of each stage, and the tube shown.
export const stageCounts = { drawn: 0, crtDrawn: 0, signals: 0, lastVersion: -1, lastDrawnAt: 0 };
export const previewTubeHandle: { current: PreviewTube | null } = { current: null };
Object.assign(globalThis, { __vardelloPreview: stageCounts, __vardelloPreviewTube: previewTubeHandle });

const crtDelayMs = 120;

function clamp01(v: number): number {
  return Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));
}

// The modern screen from the screen's RGBA pixels (sw × sh): C columns a pixel, R rows a line,
// the gap rows darkened by scan and each line blurred by soft. Fully opaque.
export function modernScreen(
  screen: Uint8ClampedArray,
  sw: number,
  sh: number,
  C: number,
  R: number,
  scan: number,
  soft: number,
): Uint8ClampedArray<ArrayBuffer> {
  const s = clamp01(scan);
  const f = clamp01(soft);
  const W = sw * C;
  const out = new Uint8ClampedArray(W * sh * R * 4);
  const line = new Float32Array(sw * 3);
  const blurred = new Float32Array(sw * 3);
  const row = new Float32Array(W * 3);
  for (let y = 0; y < sh; y++) {
    for (let x = 0; x < sw; x++) for (let k = 0; k < 3; k++) line[x * 3 + k] = screen[(y * sw + x) * 4 + k];
    if (f > 0) {
      for (let x = 0; x < sw; x++) {
        const l = Math.max(0, x - 1);
        const r = Math.min(sw - 1, x + 1);
        for (let k = 0; k < 3; k++) blurred[x * 3 + k] = 0.25 * line[l * 3 + k] + 0.5 * line[x * 3 + k] + 0.25 * line[r * 3 + k];
      }
    }
    for (let j = 0; j < W; j++) {
      const sx = Math.floor(j / C);
      for (let k = 0; k < 3; k++) {
        let v = line[sx * 3 + k];
        if (f > 0) {
          const p = Math.min(sw - 1, Math.max(0, (j + 0.5) / C - 0.5));
          const i0 = Math.floor(p);
          const i1 = Math.min(sw - 1, i0 + 1);
          const t = p - i0;
          const b = blurred[i0 * 3 + k] * (1 - t) + blurred[i1 * 3 + k] * t;
          v = v * (1 - f) + b * f;
        }
        row[j * 3 + k] = v;
      }
    }
    for (let dy = 0; dy < R; dy++) {
      const factor = gapRow(dy, R) ? 1 - s : 1;
      const base = (y * R + dy) * W * 4;
      for (let j = 0; j < W; j++) {
        const o = base + j * 4;
        // Halves up (the array itself would round them to even).
        out[o] = Math.round(row[j * 3] * factor);
        out[o + 1] = Math.round(row[j * 3 + 1] * factor);
        out[o + 2] = Math.round(row[j * 3 + 2] * factor);
        out[o + 3] = 255;
      }
    }
  }
  return out;
}

function rgbOf(palette: number[][], index: number): [number, number, number] {
  const c = palette[index & 15] ?? [0, 0, 0];
  return [c[0] ?? 0, c[1] ?? 0, c[2] ?? 0];
}

// The picture one pixel a C64 pixel: the frame when it has the picture's size, else its indexes
// through the palette (drawn into `spare`, kept for the next time).
function pictureCanvas(pic: StagePicture, frame: StageFrame | null, spare: Canvases): CanvasImageSource | null {
  if (frame && frame.canvas.width === pic.w && frame.canvas.height === pic.h) return frame.canvas;
  const n = pic.w * pic.h;
  if (pic.shown.length < n || n <= 0) return null;
  const ctx = sized(spare, 'picture', pic.w, pic.h);
  if (!ctx) return null;
  const image = ctx.createImageData(pic.w, pic.h);
  // One 32-bit RGBA word a palette index, in the page's own byte order.
  const words = new Uint32Array(16);
  const bytes = new Uint8Array(words.buffer);
  for (let i = 0; i < 16; i++) bytes.set([...rgbOf(pic.palette, i), 255], i * 4);
  const out = new Uint32Array(image.data.buffer);
  for (let i = 0; i < n; i++) out[i] = words[pic.shown[i] & 15];
  ctx.putImageData(image, 0, 0);
  return ctx.canvas;
}

// The stage's scratch canvases, made once and reused draw after draw.
type Canvases = Map<string, HTMLCanvasElement>;

// The scratch canvas `name` at w × h (resized only when it differs), its 2D context.
function sized(spare: Canvases, name: string, w: number, h: number): CanvasRenderingContext2D | null {
  let c = spare.get(name);
  if (!c) {
    c = document.createElement('canvas');
    spare.set(name, c);
  }
  if (c.width !== w || c.height !== h) {
    c.width = w;
    c.height = h;
  }
  return c.getContext('2d');
}

function screenCanvas(pic: StagePicture, frame: StageFrame | null, l: Layout, border: boolean, spare: Canvases): HTMLCanvasElement | null {
  const source = pictureCanvas(pic, frame, spare);
  if (!source) return null;
  const ctx = sized(spare, 'screen', l.sw, l.sh);
  if (!ctx) return null;
  if (border) {
    const [r, g, b] = rgbOf(pic.palette, crtSettingsStore.getState().border);
    ctx.fillStyle = `rgb(${r}, ${g}, ${b})`;
    ctx.fillRect(0, 0, l.sw, l.sh);
  } else ctx.clearRect(0, 0, l.sw, l.sh);
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(source, l.px0, l.py0, l.W, l.H);
  return ctx.canvas;
}

export interface StageProps {
  pic: StagePicture;
  frame: StageFrame | null;
  aspect: number;
  rows: number;
  border: boolean;
  mode: PreviewMode;
  scan: number;
  soft: number;
  ratio: number;
  tube: Size;
}

function FlatStage({ pic, frame, aspect, rows, border, mode, scan, soft, ratio }: StageProps) {
  const ref = useRef<HTMLCanvasElement>(null);
  const l = layout(pic, aspect, rows, border, ratio);
  // The border's colour is the CRT view's Border.
  const borderColour = useStore(crtSettingsStore.store, (s) => s.border);
  const spare = useRef<Canvases>(new Map());
  // Drawn as the change is committed, not after the browser has shown the old picture once more.
  useLayoutEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    const l = layout(pic, aspect, rows, border, ratio);
    const screen = screenCanvas(pic, frame, l, border, spare.current);
    const ctx = canvas.getContext('2d');
    if (!screen || !ctx) return;
    // A canvas given its size again is cleared and reallocated: only when the size changes.
    if (canvas.width !== l.sw * l.C || canvas.height !== l.sh * l.R) {
      canvas.width = l.sw * l.C;
      canvas.height = l.sh * l.R;
    }
    if (mode === 'display') {
      const sctx = screen.getContext('2d');
      if (!sctx) return;
      const pixels = modernScreen(sctx.getImageData(0, 0, l.sw, l.sh).data, l.sw, l.sh, l.C, l.R, scan, soft);
      ctx.putImageData(new ImageData(pixels, canvas.width, canvas.height), 0, 0);
    } else {
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(screen, 0, 0, canvas.width, canvas.height);
    }
    stageCounts.drawn += 1;
    stageCounts.lastVersion = frame && frame.canvas.width === pic.w && frame.canvas.height === pic.h ? frame.version : -1;
    stageCounts.lastDrawnAt = performance.now();
    canvas.dataset.version = String(stageCounts.lastVersion);
  }, [pic, frame, aspect, rows, border, borderColour, ratio, mode, scan, soft]);
  return (
    <canvas
      ref={ref}
      className="preview-canvas"
      data-mode={mode}
      data-rows={l.R}
      style={{ width: `${l.cssW}px`, height: `${l.cssH}px`, imageRendering: 'pixelated' }}
    />
  );
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message || String(e) : String(e);
}

function changed<K extends keyof CrtSettings>(keys: readonly K[], a: CrtSettings, b: CrtSettings): boolean {
  return keys.some((k) => a[k] !== b[k]);
}

// The tube: its own renderer, the signal asked for 120 ms after the picture, the size or the
// CRT settings last changed, the newest request winning; failures keep what is shown.
class PreviewTube {
  readonly renderer: CrtRenderer;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private asked = 0;
  private disposed = false;
  private info: CrtSignalInfo | null = null;
  // The signal shown, for the checks against the reference.
  private values: Uint16Array | null = null;
  private readonly stop: () => void;

  constructor(readonly canvas: HTMLCanvasElement) {
    this.renderer = new CrtRenderer(canvas, { restored: () => this.draw() });
    this.stop = crtSettingsStore.subscribe((s, p) => {
      if (changed(signalKeys, s, p)) this.askSoon();
      else if (changed(tubeKeys, s, p)) this.draw();
    });
  }

  askSoon(): void {
    if (this.disposed) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.asked += 1;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.ask();
    }, crtDelayMs);
  }

  private async ask(): Promise<void> {
    const ticket = this.asked;
    try {
      stageCounts.signals += 1;
      const { json, bytes } = await callBackend('crt_signal', signalArgs(crtSettingsStore.getState()));
      if (ticket !== this.asked || this.disposed) return;
      const info = signalInfoOf(json);
      const values = halfFloatsOf(bytes);
      this.renderer.setSignal(values, info.samples, info.lines, info);
      this.info = info;
      this.values = values;
      this.draw();
    } catch {
      // the last picture stays
    }
  }

  private options(info: CrtSignalInfo): TubeOptions {
    const s = crtSettingsStore.getState();
    return tubeOptionsOf(s, s.crawl === 'averaged' ? 0.5 : 0, fittedView(info, s.overscan, this.canvas.width, this.canvas.height));
  }

  draw(): void {
    if (this.disposed || !this.info || !this.renderer.hasSignal || !(this.canvas.width > 0 && this.canvas.height > 0)) return;
    try {
      this.renderer.render(this.options(this.info));
      stageCounts.crtDrawn += 1;
      stageCounts.lastDrawnAt = performance.now();
    } catch {
      // drawn again with the next signal
    }
  }

  // The reference of the signal shown with the options of the last drawing, for the checks.
  reference(): TubeReference | null {
    if (!this.values || !this.info) return null;
    return tubeReference(this.values, this.info, this.options(this.info), this.canvas);
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.stop();
    this.renderer.dispose();
  }
}

function TubeStage({ pic, tube, ratio }: StageProps) {
  const ref = useRef<HTMLCanvasElement>(null);
  const tubeRef = useRef<PreviewTube | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const w = roundHalfUp(tube.w);
  const h = roundHalfUp(tube.h);
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    try {
      tubeRef.current = new PreviewTube(canvas);
      previewTubeHandle.current = tubeRef.current;
    } catch (e) {
      setFailure(`The CRT view needs WebGL2: ${errorText(e)}`);
      return;
    }
    return () => {
      if (previewTubeHandle.current === tubeRef.current) previewTubeHandle.current = null;
      tubeRef.current?.dispose();
      tubeRef.current = null;
    };
  }, []);
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    // A canvas given a size, even its own, is cleared: only a new size is set, and the tube is
    // drawn again at once with the signal it has.
    const cw = Math.max(1, Math.round(w * ratio));
    const ch = Math.max(1, Math.round(h * ratio));
    if (canvas.width !== cw || canvas.height !== ch) {
      canvas.width = cw;
      canvas.height = ch;
      tubeRef.current?.draw();
    }
    tubeRef.current?.askSoon();
  }, [pic, w, h, ratio]);
  if (failure !== null)
    return (
      <div className="preview-failure" role="alert" style={{ width: `${w}px`, height: `${h}px` }}>
        {failure}
      </div>
    );
  return <canvas ref={ref} className="preview-canvas" data-mode="crt" style={{ width: `${w}px`, height: `${h}px` }} />;
}

export function PreviewStage(props: StageProps) {
  return props.mode === 'crt' ? <TubeStage {...props} /> : <FlatStage {...props} />;
}
