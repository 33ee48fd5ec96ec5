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
import { registerTool } from './registry';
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

export const fontStore = createStore<{ fonts: readonly FontEntry[] }>()(() => ({ fonts: builtinFonts }));
let fontsAsked = false;

export function askFonts(call: Call = callBackend): void {
  if (fontsAsked) return;
  fontsAsked = true;
  void call('fonts')
    .then((reply) => {
      const ids = new Set(builtinFonts.map((f) => f.id));
      fontStore.setState({ fonts: [...builtinFonts, ...reply.json.fonts.filter((f) => !ids.has(f.id))] });
    })
    .catch(() => undefined);
}

// ---- requests ----

let rendered: Rendered | null = null;
let failedKey: string | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;
let inFlight: string | null = null;
let pointer: PicturePointer | null = null;
export const textState = createStore<{ size: [number, number] | null }>()(() => ({ size: null }));

function currentRequest(): TextRequest {
  const pic = documentStore.getState().pic;
  return textRequest(toolStore.getState().text, pic ? pixelShapeOf(pic) : [1, 1]);
}

function currentText(): Rendered | null {
  return rendered !== null && rendered.key === requestKey(currentRequest()) ? rendered : null;
}

function send(call: Call = callBackend): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  const req = currentRequest();
  const key = requestKey(req);
  inFlight = key;
  void call('text', req).then(
    (reply) => {
      if (inFlight === key) inFlight = null;
      if (requestKey(currentRequest()) !== key) return;
      const { w, h } = reply.json;
      if (reply.bytes.length < w * h) return;
      rendered = { key, w, h, bytes: reply.bytes.slice(0, w * h) };
      textState.setState({ size: [w, h] });
      window.dispatchEvent(new CustomEvent('vardello-text', { detail: { w, h } }));
      showAt(pointer);
    },
    (err: unknown) => {
      if (inFlight === key) inFlight = null;
      if (requestKey(currentRequest()) !== key) return;
      failedKey = key;
      showToast(err instanceof Error ? err.message : String(err), { kind: 'warn' });
    },
  );
}

// A request 120 ms after the last change, unless the kept text (or the failed one) is for these
// options already.
function schedule(): void {
  const key = requestKey(currentRequest());
  if (timer !== null) clearTimeout(timer);
  timer = null;
  if (rendered?.key === key || failedKey === key || inFlight === key) return;
  timer = setTimeout(() => send(), textDelayMs);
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

function showAt(e: PicturePointer | null): void {
  pointer = e;
  if (hasPending()) return;
  const pic = documentStore.getState().pic;
  const text = currentText();
  if (!e || !e.inside || !pic || !text) {
    setPreview(null);
    redraw();
    return;
  }
  const stroke = stampStroke(e, pic, text);
  setPreview(stroke.changes, stroke.sketch);
}

function down(e: PicturePointer, pic: Picture): void {
  pointer = e;
  const text = currentText();
  if (!text) {
    const key = requestKey(currentRequest());
    if (failedKey === key) return;
    if (inFlight !== key) send();
    showToast(stillDrawingText, { kind: 'warn' });
    return;
  }
  const stroke = stampStroke(e, pic, text);
  setPreview(null);
  void stroke.commit('Text', true).catch((err: unknown) => documentStore.say(String(err), 'error'));
}

function overlayText(ctx: Ctx, g: ViewGeometry): void {
  const text = currentText();
  const e = pointer;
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
  if (s.text !== p.text) failedKey = null;
  if (s.tool !== 'text') return;
  if (s.text !== p.text || s.tool !== p.tool) schedule();
  if (s.text !== p.text || s.fills.text !== p.fills.text || s.cellMode !== p.cellMode) showAt(pointer);
});
documentStore.subscribe((s, p) => {
  if (toolStore.getState().tool !== 'text') return;
  if (s.pic?.px[0] !== p.pic?.px[0] || s.pic?.px[1] !== p.pic?.px[1]) {
    failedKey = null;
    schedule();
  }
  if (s.pic !== p.pic || s.primary !== p.primary || s.secondary !== p.secondary) showAt(pointer);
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

registerTool('text', {
  tip: 'The text follows the pointer, centered; click to stamp it. Its body in its fill style; outline and shadow in the secondary color.',
  icon: 'text',
  down,
  up: (e) => showAt(e),
  hover: (e) => {
    showAt(e);
    redraw();
  },
  cancel() {
    pointer = null;
    setPreview(null);
  },
  cursor: () => 'crosshair',
  overlay: overlayText,
  Options: TextOptionsBar,
});

// For the checks.
export const textToolProbe = {
  rendered: () => rendered,
  request: currentRequest,
};
