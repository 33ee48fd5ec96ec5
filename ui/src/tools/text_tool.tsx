// The Text tool: the back end draws the text (`text`) as coverage bytes 120 ms after the options
// change; the coverage follows the pointer, centred, painted through `paintCoverage` in the text's
// fill style with its outline and shadow, and a click stamps it as "Text". The font list comes
// from `fonts`, asked once for the page's life.

import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { hasPending } from '../paint/paint_stroke';
import { sketchDrawing, sketchStore, skipColour } from '../paint/sketch';
import { CheckBox, Segmented } from '../panels/controls';
import { callBackend, type Call } from '../store/call';
import { documentStore, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { toolStore, type TextOptions } from '../toolstate/tool_store';
import type { ViewGeometry } from '../views/geometry';
import { redraw, setPreview } from '../views/overlay';
import type { Ctx, PicturePointer } from '../views/view_extensions';
import { paintCoverage, readEdges } from './coverage';
import { EdgesPopover, type EdgeStyle } from './edges_popover';
import { FillStyleControl } from './fill_style_control';
import { CellsChoice, NumberBox, PopoverButton, Separator } from './option_controls';
import { paintColours, pixelShapeOf } from './pencil';
import { ToolStateSlot, toolWithState } from './registry';
import {
  builtinFonts,
  builtinScale,
  fontGroups,
  fontLabel,
  isBuiltin,
  requestKey,
  textRequest,
  type FontEntry,
  type TextRequest,
} from './text_fonts';

export const stillDrawingText = 'The text is still being drawn: a moment.';
export const textDelayMs = 120;

interface Rendered {
  key: string;
  w: number;
  h: number;
  bytes: Uint8Array;
}

// ---- the font list ----

// The fonts, and whether `fonts` was asked already.
export const fontStore = createStore<{ fonts: readonly FontEntry[]; asked: boolean }>()(() => ({ fonts: builtinFonts, asked: false }));

export function askFonts(call: Call = callBackend): void {
  if (fontStore.getState().asked) return;
  fontStore.setState({ asked: true });
  void call('fonts')
    .then((reply) => {
      const ids = new Set(builtinFonts.map((f) => f.id));
      fontStore.setState({ fonts: [...builtinFonts, ...reply.json.fonts.filter((f) => !ids.has(f.id))] });
    })
    .catch(() => undefined);
}

// ---- requests ----

// The Text tool's state: the rendered text kept for its options (one at a time), the key of one
// that failed, the request waiting its 120 ms and the one on its way; and the pointer, where the
// text follows.
interface TextToolState {
  rendered: Rendered | null;
  failedKey: string | null;
  timer: ReturnType<typeof setTimeout> | null;
  inFlight: string | null;
  pointer: PicturePointer | null;
}

const textSlot = new ToolStateSlot<TextToolState>(() => ({ rendered: null, failedKey: null, timer: null, inFlight: null, pointer: null }));
export const textState = createStore<{ size: [number, number] | null }>()(() => ({ size: null }));

function currentRequest(): TextRequest {
  const pic = documentStore.getState().pic;
  return textRequest(toolStore.getState().text, pic ? pixelShapeOf(pic) : [1, 1]);
}

function currentText(tt: TextToolState): Rendered | null {
  const rendered = tt.rendered;
  return rendered !== null && rendered.key === requestKey(currentRequest()) ? rendered : null;
}

function send(tt: TextToolState, call: Call = callBackend): void {
  if (tt.timer !== null) clearTimeout(tt.timer);
  tt.timer = null;
  const req = currentRequest();
  const key = requestKey(req);
  tt.inFlight = key;
  void call('text', req).then(
    (reply) => {
      if (tt.inFlight === key) tt.inFlight = null;
      if (requestKey(currentRequest()) !== key) return;
      const { w, h } = reply.json;
      if (reply.bytes.length < w * h) return;
      tt.rendered = { key, w, h, bytes: reply.bytes.slice(0, w * h) };
      textState.setState({ size: [w, h] });
      window.dispatchEvent(new CustomEvent('vardello-text', { detail: { w, h } }));
      showAt(tt, tt.pointer);
    },
    (err: unknown) => {
      if (tt.inFlight === key) tt.inFlight = null;
      if (requestKey(currentRequest()) !== key) return;
      tt.failedKey = key;
      showToast(err instanceof Error ? err.message : String(err), { kind: 'warn' });
    },
  );
}

// A request 120 ms after the last change, unless the kept text (or the failed one) is for these
// options already.
function schedule(tt: TextToolState): void {
  const key = requestKey(currentRequest());
  if (tt.timer !== null) clearTimeout(tt.timer);
  tt.timer = null;
  if (tt.rendered?.key === key || tt.failedKey === key || tt.inFlight === key) return;
  tt.timer = setTimeout(() => send(tt), textDelayMs);
}

// ---- stamping ----

function stampStroke(e: PicturePointer, pic: Picture, text: Rendered) {
  const t = toolStore.getState();
  const o = t.text;
  const [first, second] = paintColours(e);
  const sketch = sketchDrawing();
  const style = t.fills.text;
  const { w, h, bytes } = text;
  return paintCoverage(pic, { w, h, x0: e.x - Math.floor(w / 2), y0: e.y - Math.floor(h / 2), cover: (i) => bytes[i] / 255 }, first, second, {
    style,
    edges: isBuiltin(o.font) ? 'hard' : readEdges(o.edges),
    outline: o.outline === true,
    shadow: o.shadow === true,
    sketch,
    skip: sketch ? skipColour(style, first, second) : null,
  });
}

function showAt(tt: TextToolState, e: PicturePointer | null): void {
  tt.pointer = e;
  if (hasPending()) return;
  const pic = documentStore.getState().pic;
  const text = currentText(tt);
  if (!e || !e.inside || !pic || !text) {
    setPreview(null);
    redraw();
    return;
  }
  const stroke = stampStroke(e, pic, text);
  setPreview(stroke.changes, stroke.sketch);
}

function down(e: PicturePointer, pic: Picture, tt: TextToolState): void {
  tt.pointer = e;
  const text = currentText(tt);
  if (!text) {
    const key = requestKey(currentRequest());
    if (tt.failedKey === key) return;
    if (tt.inFlight !== key) send(tt);
    showToast(stillDrawingText, { kind: 'warn' });
    return;
  }
  const stroke = stampStroke(e, pic, text);
  setPreview(null);
  void stroke.commit('Text', true).catch((err: unknown) => documentStore.say(String(err), 'error'));
}

function overlayText(ctx: Ctx, g: ViewGeometry, _pic: Picture, tt: TextToolState): void {
  const text = currentText(tt);
  const e = tt.pointer;
  if (!text || !e?.inside || hasPending()) return;
  const x0 = e.x - Math.floor(text.w / 2);
  const y0 = e.y - Math.floor(text.h / 2);
  ctx.save();
  ctx.setLineDash([4, 3]);
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(255,255,255,.7)';
  ctx.strokeRect(Math.round(g.ox + x0 * g.sw) - 0.5, Math.round(g.oy + y0 * g.sh) - 0.5, Math.round(text.w * g.sw) + 1, Math.round(text.h * g.sh) + 1);
  ctx.restore();
}

// Any change of the options or of the picture's pixel shape asks again (a failed text too).
toolStore.subscribe((s, p) => {
  const tt = textSlot.state;
  if (s.text !== p.text) tt.failedKey = null;
  if (s.tool !== 'text') return;
  if (s.text !== p.text || s.tool !== p.tool) schedule(tt);
  if (s.text !== p.text || s.fills.text !== p.fills.text || s.cellMode !== p.cellMode) showAt(tt, tt.pointer);
});
documentStore.subscribe((s, p) => {
  if (toolStore.getState().tool !== 'text') return;
  const tt = textSlot.state;
  if (s.pic?.px[0] !== p.pic?.px[0] || s.pic?.px[1] !== p.pic?.px[1]) {
    tt.failedKey = null;
    schedule(tt);
  }
  if (s.pic !== p.pic || s.primary !== p.primary || s.secondary !== p.secondary) showAt(tt, tt.pointer);
});

// ---- option bar ----

const setText = (change: Partial<TextOptions>) => toolStore.setOptions({ text: { ...toolStore.getState().text, ...change } });

// The chooser's list with its search field, which takes the focus once the popover shows (it
// is laid out hidden first, and a hidden field can't take it).
function FontList({ close }: { close: () => void }) {
  const fonts = useStore(fontStore, (s) => s.fonts);
  const font = useStore(toolStore.store, (s) => s.text.font);
  const [search, setSearch] = useState('');
  const [lit, setLit] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const frame = requestAnimationFrame(() => field.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);
  const groups = fontGroups(fonts, search);
  const shown = [...groups.builtin, ...groups.pixel, ...groups.installed];
  const litId = shown[Math.min(lit, shown.length - 1)]?.id;
  const take = (id: string) => {
    setText({ font: id });
    close();
  };
  const group = (title: string, list: FontEntry[]) =>
    list.length > 0 && (
      <div className="font-group" key={title}>
        <h3>{title}</h3>
        {list.map((f) => (
          <button
            type="button"
            key={f.id}
            className={['font-row', f.id === litId ? 'lit' : '', f.id === font ? 'chosen' : ''].filter(Boolean).join(' ')}
            onClick={() => take(f.id)}
          >
            {f.name}
          </button>
        ))}
      </div>
    );
  return (
    <div className="font-chooser">
      <input
        ref={field}
        type="search"
        placeholder={`Search ${fonts.length} fonts`}
        value={search}
        onChange={(e) => {
          setSearch(e.currentTarget.value);
          setLit(0);
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown') setLit(Math.min(shown.length - 1, lit + 1));
          else if (e.key === 'ArrowUp') setLit(Math.max(0, lit - 1));
          else if (e.key === 'Enter' && litId !== undefined) take(litId);
          else return;
          e.preventDefault();
        }}
      />
      {shown.length === 0 ? (
        <div className="opt-hint">No font has that name.</div>
      ) : (
        [group('Built in', groups.builtin), group('Pixel fonts', groups.pixel), group('Installed', groups.installed)]
      )}
    </div>
  );
}

function FontChooser() {
  const fonts = useStore(fontStore, (s) => s.fonts);
  const font = useStore(toolStore.store, (s) => s.text.font);
  return (
    <span className="opt-group" title="The font">
      <PopoverButton label={fontLabel(fonts, font)} title="The font" width={300}>
        {(close) => <FontList close={close} />}
      </PopoverButton>
    </span>
  );
}

function TextField() {
  const text = useStore(toolStore.store, (s) => s.text.text);
  const lines = text.split('\n').length;
  return (
    <>
      <textarea
        className="text-field"
        rows={1}
        aria-label="Text"
        placeholder="Text"
        spellCheck={false}
        title={lines > 1 ? `The text (Enter: a new line; ${lines} lines)` : 'The text (Enter: a new line)'}
        style={{ width: 160, height: 26, lineHeight: '24px', resize: 'none', overflow: 'hidden' }}
        value={text}
        onChange={(e) => setText({ text: e.currentTarget.value })}
      />
      {lines > 1 && (
        <span className="opt-value" title="The text's lines: the field shows the one being typed, the canvas all of them">
          {`${lines} lines`}
        </span>
      )}
    </>
  );
}

function TextOptionsBar() {
  const o = useStore(toolStore.store, (s) => s.text);
  const onSketch = useStore(sketchStore, (s) => s.draw);
  const size = useStore(textState, (s) => s.size);
  const builtin = builtinFonts.find((f) => f.id === o.font);
  const style: EdgeStyle = { edges: o.edges, outline: o.outline, shadow: o.shadow };
  useEffect(() => askFonts(), []);
  return (
    <>
      {!onSketch && <CellsChoice />}
      {!onSketch && <Separator />}
      <TextField />
      <FontChooser />
      <span className="opt-group">
        <span className="opt-label">Size</span>
        {builtin ? (
          <span title={`The built-in font at a whole multiple of its size (1×: ${builtin.height} pixels high)`}>
            <Segmented
              label="Size"
              options={[1, 2, 3, 4].map((n) => ({ value: n, label: `${n}×`, tooltip: `${builtin.height * n} pixels high` }))}
              value={builtinScale(o)}
              onChange={(n) => setText({ scales: { ...o.scales, [o.font]: n } })}
            />
          </span>
        ) : (
          <NumberBox
            label="Size"
            title="The font size in pixels (hires pixels: a wide-pixel picture gets it half as wide)"
            value={o.size}
            fix={(v) => Math.min(200, Math.max(4, Math.round(v)))}
            onChange={(v) => setText({ size: v })}
          />
        )}
      </span>
      <span className="opt-group" title="Extra pixels between letters">
        <span className="opt-label">Spacing</span>
        <NumberBox label="Spacing" value={o.spacing} fix={(v) => Math.min(16, Math.max(-4, Math.round(v)))} onChange={(v) => setText({ spacing: v })} />
      </span>
      <CheckBox label="Bold" checked={o.bold} onChange={(v) => setText({ bold: v })} />
      <EdgesPopover style={style} hardOnly={builtin !== undefined} onChange={(c) => setText(c)} />
      <FillStyleControl owner="text" />
      {size && <span className="opt-value" title="The text's size, in pixels">{`${size[0]} × ${size[1]}`}</span>}
    </>
  );
}

export const textTool = toolWithState('text', textSlot, {
  tip: 'The text follows the pointer, centered; click to stamp it. Its body in its fill style; outline and shadow in the secondary color.',
  icon: 'text',
  down,
  up: (e, _pic, tt) => showAt(tt, e),
  hover: (e, _pic, tt) => {
    showAt(tt, e);
    redraw();
  },
  cancel(tt) {
    tt.pointer = null;
    setPreview(null);
  },
  cursor: () => 'crosshair',
  overlay: overlayText,
  Options: TextOptionsBar,
});

// For the checks.
export const textToolProbe = {
  rendered: () => textSlot.state.rendered,
  request: currentRequest,
};
