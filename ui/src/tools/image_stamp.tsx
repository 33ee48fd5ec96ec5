// The Image stamp tool: a picture (a logo) cut out from its background follows the pointer,
// centred, and a click stamps it, in its own colours (each the nearest allowed one, or dithered:
// locally at once, exactly by the back end's `dither_piece` through the stamp's own request slot)
// or in the fill style through its shape.

import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { fillGrid } from '../fills/fill_grid';
import { cellAwareRule, LatestRequest, pieceFromRgba } from '../paint/dither_client';
import { hasPending } from '../paint/paint_stroke';
import { isDiffusion, isOrdered, pieceDither, type PieceInput } from '../paint/piece_dither';
import { pickFile } from '../files/files';
import { FieldRow, Segmented } from '../panels/controls';
import { aspectFactor, documentStore, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { toolStore, type ImageOptions } from '../toolstate/tool_store';
import { redraw, setPreview } from '../views/overlay';
import type { PicturePointer } from '../views/view_extensions';
import { paintCoverage, readEdges } from './coverage';
import { DitherChoice } from './dither_popover';
import { EdgesPopover } from './edges_popover';
import { ditherLevelKey, FillStyleControl } from './fill_style_control';
import { CellsChoice, NumberBox, Separator } from './option_controls';
import { paintColours, pixelShapeOf } from './pencil';
import { decodePicture, resampleRgba } from './picture_decoder';
import { registerTool } from './registry';
import {
  cutOut,
  displayRatio,
  edgeColour,
  halveRgba,
  hasTransparency,
  heightFor,
  holdSize,
  naturalSize,
  nearestRgba,
  startSize,
  widthFor,
  type CutOut,
  type RgbaPicture,
} from './stamp_cutout';

export const noPictureText = 'Choose a picture to place first (Picture… in the options bar).';
export const clickWaitMs = 800;
const coveredFrom = 0.02;

interface StampPixels {
  key: string;
  w: number;
  h: number;
  rgba: Uint8ClampedArray;
  cover: Float32Array;
}

interface Source {
  name: string;
  pic: RgbaPicture;
  W: number;
  H: number;
  transparent: boolean;
  edge: readonly [number, number, number];
  cut: CutOut | null;
  cutKey: string;
  halves: RgbaPicture[];
  stamp: StampPixels | null;
}

interface StampDither {
  key: string;
  pix: Uint8Array;
  exact: boolean;
  done: Promise<void>;
}

let source: Source | null = null;
let dithered: StampDither | null = null;
let cutMs = 0;
let hover: PicturePointer | null = null;
const latest = new LatestRequest();
// Counts the pictures loaded, for the options bar and the cut-out's key.
const sourceStore = createStore<{ version: number }>()(() => ({ version: 0 }));
const sourceVersion = () => sourceStore.getState().version;

const image = (): ImageOptions => toolStore.getState().image;
const setImage = (change: Partial<ImageOptions>) => toolStore.setOptions({ image: { ...image(), ...change } });

function cutOf(s: Source, o: ImageOptions = image()): CutOut {
  const key = JSON.stringify([o.alpha, o.bg, s.name, sourceVersion()]);
  if (!s.cut || s.cutKey !== key) {
    const started = performance.now();
    s.cut = cutOut(s.pic, o.alpha, o.bg, s.edge);
    cutMs = performance.now() - started;
    s.cutKey = key;
    s.stamp = null;
    s.halves = [];
  }
  return s.cut;
}

// The stamp's pixels at a size: halved smoothly while more than twice too big, then drawn at the
// size (by nearest neighbour for whole multiples and for the untouched cut-out at its natural size).
// `halves` keeps the cut-out's exact halvings for the next size.
export function stampPixelsOf(
  cut: RgbaPicture,
  natural: { w: number; h: number },
  w: number,
  h: number,
  halves: RgbaPicture[] = [],
): { rgba: Uint8ClampedArray; cover: Float32Array } {
  const tw = holdSize(w);
  const th = holdSize(h);
  let rgba: Uint8ClampedArray;
  if (tw === cut.w && th === cut.h) rgba = cut.rgba;
  else if ((tw % cut.w === 0 && th % cut.h === 0) || (tw === natural.w && th === natural.h)) rgba = nearestRgba(cut, tw, th);
  else {
    let cur: RgbaPicture = cut;
    let level = 0;
    // Only halvings straight from the cut-out are kept.
    let keep = true;
    while (cur.w > 2 * tw || cur.h > 2 * th) {
      const nw = Math.max(tw, Math.ceil(cur.w / 2));
      const nh = Math.max(th, Math.ceil(cur.h / 2));
      if (nw === Math.ceil(cur.w / 2) && nh === Math.ceil(cur.h / 2)) {
        // Exact halves in both directions: box-filtered here, quicker than the canvas's round trip.
        cur = (keep ? halves[level] : undefined) ?? halveRgba(cur);
        if (keep) halves[level] = cur;
        level++;
      } else {
        cur = { w: nw, h: nh, rgba: resampleRgba(cur.rgba, cur.w, cur.h, nw, nh) };
        keep = false;
      }
    }
    rgba = resampleRgba(cur.rgba, cur.w, cur.h, tw, th);
  }
  const cover = new Float32Array(tw * th);
  for (let i = 0; i < cover.length; i++) cover[i] = rgba[i * 4 + 3] / 255;
  return { rgba, cover };
}

function stampOf(s: Source, pic: Picture): StampPixels {
  const cut = cutOf(s);
  const o = image();
  const w = holdSize(o.w);
  const h = holdSize(o.h);
  const key = `${s.cutKey}|${w}x${h}`;
  if (!s.stamp || s.stamp.key !== key) {
    const started = performance.now();
    const made = stampPixelsOf(cut, naturalSize(cut, pixelShapeOf(pic)), w, h, s.halves);
    s.stamp = { key, w, h, ...made };
    stampTimes.stamp = performance.now() - started;
  }
  return s.stamp;
}

// ---- own colours ----

function ditherInput(stamp: StampPixels, x0: number, y0: number): PieceInput {
  const o = image();
  const input = pieceFromRgba(stamp.rgba, stamp.w, stamp.h, { method: o.dither, amount: o.ditherAmount, x0, y0 });
  return { ...input, on: (i) => stamp.cover[i] > coveredFrom };
}

// The dither of the stamp at a place: the kept one when its key holds, else a local one at once and,
// where the back end's may differ, its request.
function ditherAt(stamp: StampPixels, x0: number, y0: number, pic: Picture): StampDither {
  const o = image();
  const input = ditherInput(stamp, x0, y0);
  const rule = o.dither === 'nearest' ? null : cellAwareRule(pic, input);
  const grid = fillGrid.current();
  const settings = documentStore.getState().doc?.settings;
  const inside = `${x0 % grid.gx},${y0 % grid.gy}`;
  const place =
    rule !== null
      ? `${x0},${y0},${pic.doc},${pic.refined === true ? 1 : 0},${String(pic.layer.length)}`
      : isOrdered(o.dither)
        ? `${grid.column(x0, -1) % 64},${grid.row(y0) % 64},${inside}`
        : inside;
  const key = JSON.stringify([
    stamp.key,
    o.dither,
    input.amount,
    input.spread,
    pic.palette,
    input.allowed,
    settings?.format,
    grid.description,
    rule !== null ? 1 : 0,
    place,
  ]);
  if (dithered?.key === key) return dithered;
  const pix = pieceDither(input);
  const exact = o.dither === 'nearest' || (isOrdered(o.dither) && rule === null);
  let settle: () => void = () => undefined;
  const done = new Promise<void>((resolve) => (settle = resolve));
  const d: StampDither = { key, pix, exact, done };
  dithered = d;
  if (exact) settle();
  else if (rule === null && !isDiffusion(o.dither)) settle();
  else
    latest.request(
      input,
      pic,
      (answer) => {
        if (answer !== null && answer.length === pix.length && dithered === d) {
          d.pix = answer;
          d.exact = true;
          if (hover?.inside && toolStore.getState().tool === 'image' && !hasPending()) showAt(hover);
        }
        settle();
      },
      rule !== null ? 40 : 0,
    );
  return d;
}

// ---- stamping ----

function placeOf(e: PicturePointer, stamp: StampPixels): [number, number] {
  return [e.x - Math.floor(stamp.w / 2), e.y - Math.floor(stamp.h / 2)];
}

function stampStroke(e: PicturePointer, pic: Picture, own: StampDither | null) {
  const s = source!;
  const stamp = stampOf(s, pic);
  const [x0, y0] = placeOf(e, stamp);
  const o = image();
  const [first, second] = paintColours(e);
  const ownColours = o.colors !== 'fill';
  const d = ownColours ? (own ?? ditherAt(stamp, x0, y0, pic)) : null;
  const rgba = stamp.rgba;
  return paintCoverage(pic, { w: stamp.w, h: stamp.h, x0, y0, cover: (i) => stamp.cover[i] }, first, second, {
    style: toolStore.getState().fills.image,
    edges: readEdges(o.edges),
    outline: o.outline === true,
    shadow: o.shadow === true,
    own: d?.pix ?? null,
    ownRgb: ownColours ? (i) => [rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]] : null,
  });
}

function showAt(e: PicturePointer | null): void {
  const pic = documentStore.getState().pic;
  if (!e || !e.inside || !pic || !source || hasPending()) {
    setPreview(null);
    return;
  }
  const stroke = stampStroke(e, pic, null);
  setPreview(stroke.changes, stroke.sketch);
}

async function down(e: PicturePointer, pic: Picture): Promise<void> {
  if (!source) {
    showToast(noPictureText, { kind: 'warn' });
    return;
  }
  const stamp = stampOf(source, pic);
  const [x0, y0] = placeOf(e, stamp);
  let d: StampDither | null = null;
  if (image().colors !== 'fill') {
    d = ditherAt(stamp, x0, y0, pic);
    if (!d.exact) await Promise.race([d.done, new Promise((r) => setTimeout(r, clickWaitMs))]);
  }
  const now = documentStore.getState().pic ?? pic;
  const stroke = stampStroke(e, now, d);
  setPreview(null);
  await stroke.commit('Image stamp', true);
}

// ---- loading ----

export async function loadStampPicture(blob: Blob, name: string): Promise<boolean> {
  let decoded;
  try {
    decoded = await decodePicture(blob);
  } catch (err) {
    const why = err instanceof Error ? err.message : String(err);
    showToast(`That picture couldn't be read: ${why}`, { kind: 'warn' });
    return false;
  }
  const pic: RgbaPicture = { w: decoded.w, h: decoded.h, rgba: decoded.rgba };
  const started = performance.now();
  const transparent = hasTransparency(decoded.rgba);
  source = { name, pic, W: decoded.W, H: decoded.H, transparent, edge: edgeColour(pic), cut: null, cutKey: '', halves: [], stamp: null };
  const edgeMs = performance.now() - started;
  dithered = null;
  sourceStore.setState({ version: sourceVersion() + 1 });
  // The cut-out and the first size worked out before the options change, so that the preview
  // the change sets off is made once, at the new size.
  const change: Partial<ImageOptions> = { alpha: transparent ? 'own' : 'auto' };
  const cut = cutOf(source, { ...image(), ...change });
  stampTimes.cut = edgeMs + cutMs;
  const s = documentStore.getState();
  if (s.pic) {
    const start = startSize(cut, s.pic, pixelShapeOf(s.pic), aspectFactor(s));
    Object.assign(change, { w: start.w, h: start.h }, start.natural ? { edges: 'hard' } : {});
  }
  setImage(change);
  return true;
}

async function choosePicture(): Promise<void> {
  const file = await pickFile('image/png,image/jpeg,image/webp,image/gif,image/bmp,image/*');
  if (file) await loadStampPicture(file, file.name);
}

// ---- option bar ----

function useSource(): Source | null {
  useStore(sourceStore, (v) => v.version);
  return source;
}

function ratioNow(pic: Picture | null): number {
  return displayRatio(aspectFactor(documentStore.getState()), pic ? pixelShapeOf(pic) : [1, 1]);
}

function ImageOptionsBar() {
  const o = useStore(toolStore.store, (s) => s.image);
  const pic = useStore(documentStore.store, (s) => s.pic);
  const s = useSource();
  const cut = s ? cutOf(s) : null;
  const nameTip = s ? `${s.W} × ${s.H}${s.transparent ? ', transparency of its own' : ''}` : undefined;
  return (
    <>
      <CellsChoice />
      <Separator />
      <button type="button" title="A picture to place: PNG, JPEG, WebP, GIF, BMP" onClick={() => void choosePicture()}>
        Picture…
      </button>
      <span className="opt-value" title={nameTip} data-with="1">
        {s ? s.name : 'None chosen'}
      </span>
      {s && cut && (
        <>
          <span className="opt-group" title="In the picture's pixels; the height follows">
            <span className="opt-label">W</span>
            <NumberBox label="W" value={o.w} fix={holdSize} onChange={(w) => setImage({ w, h: heightFor(w, cut, ratioNow(pic)) })} />
          </span>
          <span className="opt-group" title="In lines; the width follows">
            <span className="opt-label">H</span>
            <NumberBox label="H" value={o.h} fix={holdSize} onChange={(h) => setImage({ h, w: widthFor(h, cut, ratioNow(pic)) })} />
          </span>
          {pic && (
            <button
              type="button"
              title="Its size as drawn: one of its pixels a pixel of the picture's (on wide pixels, two of its own where it was drawn with doubled pixels)"
              onClick={() => setImage(naturalSize(cut, pixelShapeOf(pic)))}
            >
              1:1
            </button>
          )}
          <EdgesPopover style={o} onChange={(c) => setImage(c)}>
            <FieldRow
              label="See-through"
              tooltip="Its own: the picture's alpha channel. From its background: that color becomes transparent, and soft edges fade into it"
            >
              <Segmented
                label="See-through"
                options={[
                  { value: 'auto', label: 'Its background color' },
                  { value: 'own', label: 'Its own transparency' },
                ]}
                value={o.alpha === 'own' ? 'own' : 'auto'}
                onChange={(v) => setImage({ alpha: v })}
              />
            </FieldRow>
            {o.alpha !== 'own' && (
              <FieldRow label="Background" tooltip="The color that becomes transparent">
                <Segmented
                  label="Background"
                  options={[
                    { value: 'auto', label: 'The commonest round its edges' },
                    { value: 'black', label: 'Black' },
                    { value: 'white', label: 'White' },
                  ]}
                  value={o.bg === 'black' || o.bg === 'white' ? o.bg : 'auto'}
                  onChange={(v) => setImage({ bg: v })}
                />
              </FieldRow>
            )}
          </EdgesPopover>
        </>
      )}
      <Separator />
      <span className="opt-group" title="Its own colors (each the nearest allowed), or the fill style through its shape (a stencil)">
        <span className="opt-label">Colors</span>
        <Segmented
          label="Colors"
          options={[
            { value: 'own', label: 'Its own' },
            { value: 'fill', label: 'The fill style' },
          ]}
          value={o.colors === 'fill' ? 'fill' : 'own'}
          onChange={(v) => setImage({ colors: v })}
        />
      </span>
      {o.colors === 'fill' ? (
        <FillStyleControl owner="image" />
      ) : (
        <DitherChoice
          method={o.dither}
          amount={o.ditherAmount}
          title="How its own colors become the allowed ones: the nearest, or dithered"
          onChange={(dither, ditherAmount) => setImage({ dither, ditherAmount })}
        />
      )}
    </>
  );
}

// The preview follows the options and the render.
toolStore.subscribe((st, prev) => {
  if (st.tool !== 'image' || (st.image === prev.image && st.fills.image === prev.fills.image && st.cellMode === prev.cellMode)) return;
  showAt(hover);
});
documentStore.subscribe((st, prev) => {
  if (toolStore.getState().tool !== 'image' || (st.pic === prev.pic && st.primary === prev.primary && st.secondary === prev.secondary)) return;
  showAt(hover);
});

registerTool('image', {
  tip: 'Place a picture (a logo): it follows the pointer, centered; click to stamp it. Its colors: its own (the nearest allowed) or the fill style.',
  icon: 'image',
  down: (e, pic) => void down(e, pic).catch((err: unknown) => documentStore.say(String(err), 'error')),
  up: (e) => {
    hover = e;
    showAt(e);
  },
  hover(e) {
    hover = e;
    showAt(e);
    redraw();
  },
  cancel() {
    hover = null;
    setPreview(null);
  },
  onKey: (e) => image().colors === 'fill' && ditherLevelKey(e, 'image'),
  cursor: () => 'crosshair',
  Options: ImageOptionsBar,
});

// For the benchmarks and the checks (`__vardelloStamp`): the last picture's edge colour and
// cut-out time (with its trim), the last stamp pixels' time.
export const stampTimes = { cut: 0, stamp: 0 };
export const imageStampProbe = {
  source: () => source,
  dithered: () => dithered,
  load: loadStampPicture,
  times: stampTimes,
};
if (typeof window !== 'undefined') Object.assign(window, { __vardelloStamp: imageStampProbe });
