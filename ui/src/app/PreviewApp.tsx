// The preview window's whole page: it loads the picture itself (at start, after every render of
// the main window, when it gets the focus), shows the stroke frames the main window sends, and
// sends undo and redo back to the main window.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { inShell } from '../shell/bridge';
import { listen } from '../shell/events';
import { currentWindow } from '../shell/windows';
import { callBackend, type CallResult } from '../store/call';
import { isTextEntry, withheldByShell, chordName } from '../store/keys';
import { CheckBox } from '../panels/controls';
import { popOutKey, sendPreviewKey } from './preview/preview_actions';
import { fitsIn, largestFitting, layout, shownRows, tubeAt, tubeFit, type Size } from './preview/preview_layout';
import { aspectOf, previewStore, usePreview, type PixelAspects } from './preview/preview_record';
import { PreviewStage, type StageFrame, type StagePicture } from './preview/preview_stage';
import { PreviewControls } from './preview/PreviewPanel';

const margin = 16;

interface Loaded {
  pic: StagePicture;
  aspect: number;
  aspects: PixelAspects;
}

// The back end's pixel aspects never change: asked for once, again only after a failure.
let aspectsAsked: Promise<PixelAspects> | null = null;
function pixelAspects(): Promise<PixelAspects> {
  aspectsAsked ??= callBackend('init').then(
    (init) => init.json.pixel_aspect,
    (e: unknown) => {
      aspectsAsked = null;
      throw e;
    },
  );
  return aspectsAsked;
}

// The render's reply as the stage reads it; null when the planes are short.
function pictureOf({ json, bytes }: CallResult<'render'>): StagePicture | null {
  const n = json.w * json.h;
  if (!(n > 0) || bytes.length < 3 * n) return null;
  const px: [number, number] = json.px[0] > 0 && json.px[1] > 0 ? [json.px[0], json.px[1]] : [1, 1];
  return { w: json.w, h: json.h, px, shown: bytes.subarray(0, n), palette: json.palette };
}

// The render and the state, asked for together. With the last load's framing at hand the render
// is shown as soon as it is here, and again with the state's framing only when that differs: the
// state's reply then doesn't hold up the picture.
async function loadPicture(last: Loaded | null, show: (next: Loaded) => void): Promise<void> {
  const rendered = callBackend('render', { sketch: false }).then(pictureOf);
  const framed = Promise.all([callBackend('state'), pixelAspects()]).then(([state, aspects]) => ({
    aspect: aspectOf('framed', state.json.settings.frame.aspect ?? 'square', aspects),
    aspects,
  }));
  let early: StagePicture | null = null;
  if (last)
    rendered.then(
      (pic) => {
        if (!pic) return;
        early = pic;
        show({ ...last, pic });
      },
      () => undefined,
    );
  const [pic, framing] = await Promise.all([rendered, framed]);
  if (!pic || (pic === early && last && framing.aspect === last.aspect && framing.aspects === last.aspects)) return;
  show({ pic, ...framing });
}

const fromBase64: unknown = Reflect.get(Uint8Array, 'fromBase64');

// Base64 to bytes; the engine's own decoder where it has one (in a browser a frame's message is
// handled on the thread that also runs the main window's stroke: a byte loop there costs the
// frame's turn a millisecond).
function bytesOfBase64(base64: string): Uint8Array<ArrayBuffer> {
  if (typeof fromBase64 === 'function') {
    const bytes: unknown = fromBase64.call(Uint8Array, base64);
    if (bytes instanceof Uint8Array && bytes.buffer instanceof ArrayBuffer)
      return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.length);
  }
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// A frame's data URL decoded straight to a bitmap (no image element, no copy into a canvas);
// where the page has no createImageBitmap, through an image.
async function frameFromUrl(url: string): Promise<HTMLCanvasElement | ImageBitmap> {
  const comma = url.indexOf(',');
  if (typeof createImageBitmap === 'function' && comma > 0 && url.slice(0, comma).endsWith(';base64')) {
    const bytes = bytesOfBase64(url.slice(comma + 1));
    const blob = new Blob([bytes], { type: url.slice(5, url.indexOf(';')) });
    const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none' });
    if (bitmap.width > 0 && bitmap.height > 0) return bitmap;
    bitmap.close();
    throw new Error('empty frame');
  }
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      const c = document.createElement('canvas');
      c.width = image.naturalWidth;
      c.height = image.naturalHeight;
      const ctx = c.getContext('2d');
      if (!ctx || c.width === 0 || c.height === 0) return reject(new Error('empty frame'));
      ctx.drawImage(image, 0, 0);
      resolve(c);
    };
    image.onerror = () => reject(new Error('the frame is no picture'));
    image.src = url;
  });
}

function frameUrlOf(message: unknown): string | null {
  if (typeof message === 'string') return message.startsWith('data:image/') ? message : null;
  if (typeof message === 'object' && message !== null) {
    const frame: unknown = Reflect.get(message, 'frame');
    return typeof frame === 'string' && frame.startsWith('data:image/') ? frame : null;
  }
  return null;
}

// The two windows' messages: "changed" after a render, and stroke frames.
function listenMain(changed: () => void, frame: (url: string) => void): () => void {
  if (inShell()) {
    const stops = [
      listen('vardello-changed', () => changed()),
      listen('vardello-frame', (e) => {
        const url = frameUrlOf(e.payload);
        if (url) frame(url);
      }),
    ];
    return () => stops.forEach((s) => void s.then((stop) => stop()).catch(() => undefined));
  }
  const channel = new BroadcastChannel('vardello');
  channel.onmessage = (e: MessageEvent) => {
    const data: unknown = e.data;
    if (data === 'changed') changed();
    else {
      const url = frameUrlOf(data);
      if (url) frame(url);
    }
  };
  return () => channel.close();
}

// A bitmap's memory goes back at once rather than at the next collection.
function release(frame: HTMLCanvasElement | ImageBitmap | undefined): void {
  if (typeof ImageBitmap !== 'undefined' && frame instanceof ImageBitmap) frame.close();
}

function closeThisWindow(): void {
  const win = currentWindow();
  if (win) void win.close().catch(() => undefined);
  else window.close();
}

export function PreviewApp() {
  const record = usePreview();
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [frame, setFrame] = useState<StageFrame | null>(null);
  const [room, setRoom] = useState<Size>({ w: 800 - margin, h: 600 - margin });
  const [onTop, setOnTop] = useState(false);
  const bodyRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let alive = true;
    let asked = 0;
    let version = 0;
    // A load overtaken by a newer one hands its dropping of the frame on to it.
    let dropFrameOnLoad = false;
    let latest: Loaded | null = null;
    const load = (dropFrame: boolean) => {
      const ticket = ++asked;
      dropFrameOnLoad ||= dropFrame;
      loadPicture(latest, (next) => {
        if (!alive || ticket !== asked) return;
        latest = next;
        // Drawn as the reply is here, not a task later.
        flushSync(() => {
          setLoaded(next);
          if (dropFrameOnLoad) setFrame(null);
        });
        dropFrameOnLoad = false;
      }).catch(() => undefined);
    };
    // A stroke's frames come before the "changed" of its render; a frame still decoding when
    // that "changed" comes is older than the picture it loads, and is dropped.
    let heard = 0;
    let olderThanLoad = 0;
    load(true);
    const stop = listenMain(
      () => {
        olderThanLoad = heard;
        load(true);
      },
      (url) => {
        const ticket = ++heard;
        frameFromUrl(url).then(
          (canvas) => {
            // Drawn as it is decoded, not a task later.
            if (alive && ticket > olderThanLoad) flushSync(() => setFrame({ canvas, version: ++version }));
            else release(canvas);
          },
          () => undefined,
        );
      },
    );
    const focus = () => load(false);
    window.addEventListener('focus', focus);
    // Closing the window (never hiding or minimising it) ends the popped-out state.
    const gone = () => previewStore.set({ poppedOut: false });
    window.addEventListener('pagehide', gone);
    window.addEventListener('unload', gone);
    const keys = (e: KeyboardEvent) => {
      const el = document.activeElement;
      const text = el instanceof HTMLElement && isTextEntry(el.tagName, el instanceof HTMLInputElement ? el.type : null);
      const chord = chordName(e);
      if (inShell() && withheldByShell(chord, text)) e.preventDefault();
      if ((e.key === 'Escape' || e.key === 'F3') && !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey) {
        e.preventDefault();
        closeThisWindow();
        return;
      }
      const name = popOutKey(e, text);
      if (name) {
        e.preventDefault();
        sendPreviewKey(name);
      }
    };
    window.addEventListener('keydown', keys);
    return () => {
      alive = false;
      stop();
      window.removeEventListener('focus', focus);
      window.removeEventListener('pagehide', gone);
      window.removeEventListener('unload', gone);
      window.removeEventListener('keydown', keys);
    };
  }, []);

  // A frame replaced or dropped has been drawn over by then.
  useEffect(() => () => release(frame?.canvas), [frame]);

  useLayoutEffect(() => {
    const body = bodyRef.current;
    if (!body) return;
    const measure = () => {
      if (body.clientWidth > 0 && body.clientHeight > 0) setRoom({ w: body.clientWidth - margin, h: body.clientHeight - margin });
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(body);
    return () => observer.disconnect();
  }, []);

  const ratio = window.devicePixelRatio || 1;
  let stage = <p className="preview-waiting">Waiting for the picture…</p>;
  let controls = null;
  if (loaded) {
    const { pic } = loaded;
    const aspect = record.shape === 'framed' ? loaded.aspect : aspectOf(record.shape, undefined, loaded.aspects);
    const fits = (r: number) => fitsIn(layout(pic, aspect, r, record.border, ratio), room);
    const rows = shownRows(record.winScale, fits, largestFitting(fits));
    const tube =
      record.winScale > 0 ? tubeAt(pic, aspect, rows, ratio) : tubeFit(room, 1, (w, h) => w <= room.w && h <= room.h);
    controls = (
      <PreviewControls docked={false} chosen={record.winScale} shown={rows} ratio={ratio} fits={fits} choose={(winScale) => record.set({ winScale })} />
    );
    stage = (
      <PreviewStage
        pic={pic}
        frame={frame}
        aspect={aspect}
        rows={rows}
        border={record.border}
        mode={record.mode}
        scan={record.scan}
        soft={record.soft}
        ratio={ratio}
        tube={tube}
      />
    );
  }
  return (
    <div className="preview-page">
      <div className="bar">
        {controls}
        {inShell() && (
          <CheckBox
            label="On top"
            checked={onTop}
            tooltip="Keep this window above the others"
            onChange={(v) => {
              setOnTop(v);
              void currentWindow()?.setAlwaysOnTop(v).catch(() => undefined);
            }}
          />
        )}
      </div>
      <div ref={bodyRef} className="picture">
        {stage}
      </div>
    </div>
  );
}
