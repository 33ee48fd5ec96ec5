// The toolbar's selection group: Move, Rectangle select, Lasso and Magic wand. The three selecting
// tools make masks combined by the gesture's mode; all four drag the selected pixels (lifting them
// on the first movement) and keep a floating piece floating.

import { useStore } from 'zustand';
import { hexColor, Segmented, usePaletteColors } from '../panels/controls';
import { formatCount } from '../store/counts';
import { documentStore, type Picture } from '../store/document';
import { currentToast, dismissToast, showToast } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import type { ViewGeometry } from '../views/geometry';
import type { Ctx, FloatingHooks, PicturePointer, PieceHistory, SelectionEditRow } from '../views/view_extensions';
import { ditherPaste, pastedPictureFloats } from './clip';
import { DitherChoice } from './dither_popover';
import { drawCanvasLabel, drawPolygonAnts, drawRectAnts } from './ants';
import { canRedoFloat, liftSelection, moveFloat, paintFloat, placeFloat, putBackFloat, redoFloat, undoFloat } from './floating';
import { clearSelection, deselect, fillSelectionWithStyle, fillWithSecondary, invertSelection, revertSelection, selectAll } from './selection_edits';
import { transformOptions } from '../paint/transform_options';
import { regionAt } from './regions';
import { OutlineShadowControls, TransformControls } from './transform_controls';
import { PopoverButton, SwatchGrid } from './option_controls';
import { chooseTool, ToolStateSlot, toolWithState, type StateHandlers } from './registry';
import {
  combineSelection,
  currentFloat,
  currentMask,
  leaveColour,
  leavesTooltip,
  polygonMask,
  rectMask,
  selectFirstWhy,
  selectionMode,
  seeThroughColour,
  type SelectionMode,
} from './selection';
import { draggedSize, drawHandles, frameCorners, gripCursor, handleFrame, hitHandle, knobPoint, pointerAngle, turnedAngle, type Handle, type HandleFrame } from './move_handles';
import {
  beginLiveTransform,
  endLiveTransform,
  outlineSelection,
  redoTransform,
  rotateFloat,
  scaleFloat,
  redoTransformLabel,
  scaleFloatBy,
  shadowSelection,
  transformInfo,
  turnOrFlip,
  undoTransform,
  undoTransformLabel,
} from './transforms';

// ---- moving the selection, shared by the four tools ----

interface MoveDrag {
  start: [number, number];
  at: [number, number] | null;
  copy: boolean;
}

type Gesture = { mode: SelectionMode };

// Move: a handle of the floating piece dragged.
interface HandleDrag {
  handle: Handle;
  frame: HandleFrame;
  start: [number, number];
  startPointer: number;
  angle: number;
  size: [number, number];
  centre: [number, number];
  label: string;
  // The drag's first change opens its one step; the later ones merge into it.
  stepped: boolean;
  cancel: () => void;
}

// The selection tools' state: idle, or one gesture under way from down to up: a move of the
// selected pixels (any of the four), a selection being made (the rectangle's corners, the lasso's
// points), or the Move tool's drag of a floating piece's handle; and the view's geometry last seen.
interface SelectionToolState {
  move: MoveDrag | null;
  gesture: Gesture | null;
  rect: { x0: number; y0: number; x1: number; y1: number; mode: SelectionMode; moved: boolean } | null;
  lasso: { points: [number, number][]; mode: SelectionMode } | null;
  handleDrag: HandleDrag | null;
  viewScale: ViewGeometry | null;
}

const selectionSlot = new ToolStateSlot<SelectionToolState>(() => ({
  move: null,
  gesture: null,
  rect: null,
  lasso: null,
  handleDrag: null,
  viewScale: null,
}));

function inFloat(e: PicturePointer): boolean {
  const f = currentFloat();
  return f !== null && e.x >= f.x && e.y >= f.y && e.x < f.x + f.w && e.y < f.y + f.h;
}

function startsMove(e: PicturePointer, pic: Picture): boolean {
  if (inFloat(e)) return true;
  if (!e.ctrl) return false;
  if (currentFloat()) return true;
  const mask = currentMask(pic);
  return e.inside && mask !== null && mask[e.y * pic.w + e.x] !== 0;
}

function beginMove(st: SelectionToolState, e: PicturePointer): void {
  const f = currentFloat();
  st.move = { start: [e.x, e.y], at: f ? [f.x, f.y] : null, copy: e.alt };
}

function dragMove(st: SelectionToolState, e: PicturePointer): void {
  const move = st.move;
  if (!move) return;
  if (e.x === move.start[0] && e.y === move.start[1] && !move.at) return;
  if (!move.at) {
    if (!liftSelection(move.copy)) {
      st.move = null;
      return;
    }
    const f = currentFloat();
    if (!f) return;
    move.at = [f.x, f.y];
  }
  moveFloat(move.at[0] + e.x - move.start[0], move.at[1] + e.y - move.start[1]);
}

function cancelMove(st: SelectionToolState): void {
  if (st.move?.at) moveFloat(st.move.at[0], st.move.at[1]);
  st.move = null;
}

function moveCursor(e: PicturePointer | null): string | null {
  if (!e) return null;
  const any = currentFloat() !== null || currentMask() !== null;
  return any && (inFloat(e) || e.ctrl) ? 'move' : 'crosshair';
}

// ---- the selecting tools ----

function selectingTool(parts: {
  begin(e: PicturePointer, pic: Picture, mode: SelectionMode, st: SelectionToolState): void;
  drag(e: PicturePointer, pic: Picture, st: SelectionToolState): void;
  end(e: PicturePointer, pic: Picture, st: SelectionToolState): void;
  cancel(st: SelectionToolState): void;
  overlay(ctx: Ctx, g: ViewGeometry, st: SelectionToolState): void;
}): StateHandlers<SelectionToolState> {
  return {
    down(e, pic, st) {
      if (e.button !== 0) return;
      if (startsMove(e, pic)) {
        beginMove(st, e);
        return;
      }
      if (currentFloat()) void placeFloat();
      st.gesture = { mode: selectionMode(e.shift, e.alt) };
      parts.begin(e, pic, st.gesture.mode, st);
    },
    drag(e, pic, st) {
      if (st.move) dragMove(st, e);
      else if (st.gesture) parts.drag(e, pic, st);
    },
    up(e, pic, st) {
      if (st.move) st.move = null;
      else if (st.gesture) {
        st.gesture = null;
        parts.end(e, pic, st);
      }
    },
    cancel(st) {
      if (st.move) cancelMove(st);
      st.gesture = null;
      parts.cancel(st);
    },
    cursor: moveCursor,
    overlay: (ctx, g, _pic, st) => parts.overlay(ctx, g, st),
  };
}

// Rectangle select.
const clampTo = (v: number, n: number) => Math.max(0, Math.min(n - 1, v));

const marqueeHandlers = selectingTool({
  begin(e, _pic, mode, st) {
    st.rect = { x0: e.x, y0: e.y, x1: e.x, y1: e.y, mode, moved: false };
  },
  drag(e, _pic, st) {
    const rect = st.rect;
    if (!rect) return;
    rect.moved ||= e.x !== rect.x0 || e.y !== rect.y0;
    rect.x1 = e.x;
    rect.y1 = e.y;
  },
  end(e, pic, st) {
    const r = st.rect;
    st.rect = null;
    if (!r) return;
    if (!r.moved && r.mode === 'new') {
      toolStore.setSel({ mask: null });
      return;
    }
    combineSelection(rectMask(pic.w, pic.h, r.x0, r.y0, e.x, e.y), r.mode);
  },
  cancel(st) {
    st.rect = null;
  },
  overlay(ctx, g, st) {
    const pic = documentStore.getState().pic;
    const rect = st.rect;
    if (!rect || !pic) return;
    const x0 = clampTo(rect.x0, pic.w);
    const x1 = clampTo(rect.x1, pic.w);
    const y0 = clampTo(rect.y0, pic.h);
    const y1 = clampTo(rect.y1, pic.h);
    drawRectAnts(ctx, g, x0, y0, x1, y1);
    const label = `${Math.abs(x1 - x0) + 1} × ${Math.abs(y1 - y0) + 1}`;
    drawCanvasLabel(ctx, label, (rect.x1 + 1) * g.sw + g.ox + 8, (rect.y1 + 1) * g.sh + g.oy + 8);
  },
});

// Lasso.
const lassoHandlers = selectingTool({
  begin(e, _pic, mode, st) {
    st.lasso = { points: [[e.fx, e.fy]], mode };
  },
  drag(e, _pic, st) {
    const lasso = st.lasso;
    if (!lasso) return;
    const last = lasso.points[lasso.points.length - 1];
    if (Math.hypot(e.fx - last[0], e.fy - last[1]) >= 0.4) lasso.points.push([e.fx, e.fy]);
  },
  end(_e, pic, st) {
    const l = st.lasso;
    st.lasso = null;
    if (!l) return;
    if (l.points.length < 3) {
      if (l.mode === 'new') toolStore.setSel({ mask: null });
      return;
    }
    combineSelection(polygonMask(pic.w, pic.h, l.points), l.mode);
  },
  cancel(st) {
    st.lasso = null;
  },
  overlay(ctx, g, st) {
    if (st.lasso) drawPolygonAnts(ctx, g, st.lasso.points);
  },
});

// Magic wand.
const wandHandlers = selectingTool({
  begin(e, pic, mode) {
    if (!e.inside) return;
    const region = regionAt(pic, e.x, e.y, toolStore.getState().wandAll ? 'color' : 'contig', null);
    const m = new Uint8Array(pic.w * pic.h);
    for (const p of region) m[p] = 1;
    combineSelection(m, mode);
  },
  drag: () => undefined,
  end: () => undefined,
  cancel: () => undefined,
  overlay: () => undefined,
});

// Move: the handles of a floating piece first, else a move of the selected pixels.
function pieceFrame(st: SelectionToolState): HandleFrame | null {
  const info = transformInfo();
  return info && st.viewScale ? handleFrame(info, st.viewScale) : null;
}

const onScreen = (e: PicturePointer, g: ViewGeometry): [number, number] => [g.ox + e.fx * g.sw, g.oy + e.fy * g.sh];

function handleAt(st: SelectionToolState, e: PicturePointer): Handle | null {
  const f = pieceFrame(st);
  return f && st.viewScale ? hitHandle(f, ...onScreen(e, st.viewScale)) : null;
}

function beginHandle(st: SelectionToolState, e: PicturePointer): boolean {
  const f = pieceFrame(st);
  const info = transformInfo();
  if (!f || !info || !st.viewScale) return false;
  const at = onScreen(e, st.viewScale);
  const handle = hitHandle(f, ...at);
  if (!handle) return false;
  st.handleDrag = {
    handle,
    frame: f,
    start: at,
    startPointer: pointerAngle(f, ...at),
    angle: info.angle,
    size: [info.w, info.h],
    centre: [info.cx, info.cy],
    label: handle === 'rotate' ? `${info.angle}°` : `${info.w} × ${info.h}`,
    stepped: false,
    cancel: beginLiveTransform(),
  };
  return true;
}

function dragHandle(st: SelectionToolState, e: PicturePointer): void {
  const d = st.handleDrag;
  if (!d || !st.viewScale) return;
  const at = onScreen(e, st.viewScale);
  let changed: boolean;
  if (d.handle === 'rotate') {
    const angle = turnedAngle(d.angle, d.startPointer, pointerAngle(d.frame, ...at), e.shift);
    d.label = `${angle}°`;
    changed = rotateFloat(angle, d.stepped);
  } else {
    const next = draggedSize(d.frame, d.handle, d.size, at[0] - d.start[0], at[1] - d.start[1], e.shift);
    d.label = `${next.w} × ${next.h}`;
    changed = scaleFloat(next.w, next.h, d.stepped, [d.centre[0] + next.shift[0], d.centre[1] + next.shift[1]]);
  }
  d.stepped ||= changed;
}

function drawMoveHandles(ctx: Ctx, g: ViewGeometry, _pic: Picture, st: SelectionToolState): void {
  st.viewScale = g;
  const f = pieceFrame(st);
  if (!f) return;
  drawHandles(ctx, f);
  const d = st.handleDrag;
  if (!d) return;
  if (d.handle === 'rotate') {
    const [x, y] = knobPoint(f);
    drawCanvasLabel(ctx, d.label, x + 10, y + 10);
  } else {
    const corners = frameCorners(f);
    drawCanvasLabel(ctx, d.label, Math.max(...corners.map((c) => c[0])) + 10, Math.max(...corners.map((c) => c[1])) + 10);
  }
}

function moveToolCursor(e: PicturePointer | null, st: SelectionToolState): string {
  const handle = st.handleDrag?.handle ?? (e ? handleAt(st, e) : null);
  if (handle === 'rotate') return 'grab';
  if (handle) return gripCursor(handle, transformInfo()?.angle ?? 0);
  return e && (currentFloat() || currentMask()) ? 'move' : 'default';
}

const moveHandlers: StateHandlers<SelectionToolState> = {
  down(e, pic, st) {
    if (e.button !== 0) return;
    if (beginHandle(st, e)) return;
    if (!currentFloat() && !currentMask(pic)) {
      showToast('Move moves the selected pixels: select something first (Ctrl+A selects everything).');
      return;
    }
    beginMove(st, e);
  },
  drag: (e, _pic, st) => (st.handleDrag ? dragHandle(st, e) : dragMove(st, e)),
  up(_e, _pic, st) {
    if (st.handleDrag) {
      st.handleDrag = null;
      endLiveTransform();
    }
    st.move = null;
  },
  cancel(st) {
    if (st.handleDrag) {
      st.handleDrag.cancel();
      st.handleDrag = null;
    } else cancelMove(st);
  },
  cursor: moveToolCursor,
  overlay: drawMoveHandles,
};

// ---- option bars ----

const modeOptions: { value: SelectionMode; label: string; tooltip: string }[] = [
  { value: 'new', label: '▭', tooltip: 'New selection' },
  { value: 'add', label: '+', tooltip: 'Add to the selection (hold Shift)' },
  { value: 'sub', label: '−', tooltip: 'Take away from the selection (hold Alt)' },
  { value: 'and', label: '∩', tooltip: 'Keep what both have (hold Shift+Alt)' },
];

function ModeButtons() {
  const mode = useStore(toolStore.store, (s) => s.selMode);
  return <Segmented label="Selection mode" options={modeOptions} value={selectionMode(false, false, mode)} onChange={(v) => toolStore.setOptions({ selMode: v })} />;
}

const leaveOptions = [
  { value: 'background', label: 'The background color' },
  { value: 'secondary', label: 'The secondary color' },
  { value: 'conversion', label: 'The conversion' },
];

function Leaves() {
  const leave = useStore(toolStore.store, (s) => s.leave);
  // The tooltip follows the picture's format and background.
  const pic = useStore(documentStore.store, (s) => s.pic);
  useStore(documentStore.store, (s) => s.doc?.settings);
  return (
    <label title={leavesTooltip(pic)}>
      Leaves{' '}
      <select value={leave} onChange={(e) => toolStore.setOptions({ leave: e.target.value })}>
        {leaveOptions.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

// The see-through choice's texts: -1 none, -2 the secondary colour, 0-15 that colour.
export function seeThroughTitle(t: number, names: readonly string[]): string {
  if (t === -2) return 'The secondary color';
  if (t >= 0 && t < 16) return `${t} ${names[t] ?? ''}`;
  return 'None';
}

function SeeThrough() {
  const t = useStore(toolStore.store, (s) => s.transparent);
  const secondary = useStore(documentStore.store, (s) => s.secondary);
  const { rgb, names } = usePaletteColors();
  const shown = t === -2 ? secondary : t;
  const chip = (c: number) => <span className={c >= 0 && rgb[c] ? 'color-chip' : 'color-chip none'} style={c >= 0 && rgb[c] ? { background: hexColor(rgb[c]) } : undefined} />;
  const choice = (value: number, label: string, close: () => void) => (
    <button
      type="button"
      className={t === value ? 'see-through-row chosen' : 'see-through-row'}
      title={label}
      onClick={() => {
        toolStore.setOptions({ transparent: value });
        close();
      }}
    >
      {chip(value === -2 ? secondary : -1)}
      {label}
    </button>
  );
  return (
    <span className="opt-group" title="A color of a floating piece that doesn't cover what is under it">
      <span className="opt-label">See-through</span>
      <PopoverButton label={chip(shown)} title={seeThroughTitle(t, names)} width={260} className="see-through-button">
        {(close) => (
          <div className="swatches-popover see-through-popover">
            <h3>See-through color</h3>
            {choice(-1, 'None', close)}
            {choice(-2, 'The secondary color', close)}
            <SwatchGrid
              value={t >= 0 ? t : null}
              onPick={(c) => {
                toolStore.setOptions({ transparent: c });
                close();
              }}
            />
          </div>
        )}
      </PopoverButton>
    </span>
  );
}

// "Nothing selected", the count, or the floating piece's size and place.
export function selectionHint(): string {
  const f = currentFloat();
  if (f) {
    const info = transformInfo();
    let how = '';
    if (info) {
      const scaled = info.w !== info.srcW || info.h !== info.srcH;
      const turned = info.angle !== 0;
      if (scaled || turned)
        how = ` (${info.srcW} × ${info.srcH}${scaled ? ` scaled to ${info.w} × ${info.h}` : ''}${turned ? ` turned ${info.angle}°` : ''})`;
    }
    return `Floating ${f.w} × ${f.h}${how} at ${f.x}, ${f.y} · Enter places it, Esc puts it back`;
  }
  const mask = currentMask();
  if (!mask) return 'Nothing selected';
  let n = 0;
  for (const v of mask) n += v;
  return `${formatCount(n)} pixel${n === 1 ? '' : 's'} selected`;
}

function Hint() {
  useStore(toolStore.store, (s) => s.selVersion);
  return <span className="hint">{selectionHint()}</span>;
}

function SelectOptions({ wand: isWand }: { wand?: boolean }) {
  const all = useStore(toolStore.store, (s) => s.wandAll);
  return (
    <>
      <ModeButtons />
      <OutlineShadowControls />
      {isWand && (
        <label title="Only the area of that color around the click; off: that color everywhere">
          <input type="checkbox" checked={!all} onChange={(e) => toolStore.setOptions({ wandAll: !e.target.checked })} /> Contiguous
        </label>
      )}
      <Leaves />
      <SeeThrough />
      <Hint />
    </>
  );
}

const noFloat = 'No floating piece: paste one, or drag the selection with the Move tool';

function MoveOptions() {
  const version = useStore(toolStore.store, (s) => s.selVersion);
  const floating = version >= 0 && currentFloat() !== null;
  const any = floating || currentMask() !== null;
  const pasteDither = useStore(toolStore.store, (s) => s.pasteDither);
  const pasteAmount = useStore(toolStore.store, (s) => s.pasteAmount);
  return (
    <>
      {pastedPictureFloats() && (
        <DitherChoice
          method={String(pasteDither)}
          amount={Number(pasteAmount)}
          title="How the pasted picture's colors become the allowed ones (kept for the next paste)"
          onChange={(method, amount) => {
            toolStore.setOptions({ pasteDither: method, pasteAmount: amount });
            ditherPaste();
            if (currentToast()?.ask) dismissToast();
          }}
        />
      )}
      <button type="button" disabled={!floating} title={floating ? 'Put the floating piece down (Enter)' : noFloat} onClick={() => void placeFloat()}>
        Place
      </button>
      <button type="button" disabled={!floating} title={floating ? 'Put a copy down; the piece floats on' : noFloat} onClick={() => void placeFloat(true)}>
        Stamp
      </button>
      <button type="button" disabled={!floating} title={floating ? 'Put the piece back where it was; a pasted one goes (Esc)' : noFloat} onClick={() => putBackFloat()}>
        Put back
      </button>
      <button type="button" disabled={!any} title={any ? 'Flip left ↔ right (Shift+H)' : selectFirstWhy} onClick={() => turnOrFlip('flipH')}>
        ↔
      </button>
      <button type="button" disabled={!any} title={any ? 'Flip top ↕ bottom (Shift+V)' : selectFirstWhy} onClick={() => turnOrFlip('flipV')}>
        ↕
      </button>
      <button
        type="button"
        disabled={!any}
        title={any ? 'Turn 90° clockwise (Shift+R): the format\'s pixels turned, exact however wide they are (Angle turns it as seen on the screen)' : selectFirstWhy}
        onClick={() => turnOrFlip('rotate')}
      >
        ⟳
      </button>
      <TransformControls />
      <Leaves />
      <SeeThrough />
      <Hint />
    </>
  );
}

export const moveTool = toolWithState('move', selectionSlot, {
  tip: 'Drag the selected pixels (Alt: a copy). Arrows: a pixel, Shift+arrows: a cell. A floating piece’s round handle turns it, its squares scale it (Shift: 15° steps, its shape kept; Esc during the drag: as it was). Enter places them, Esc puts them back.',
  icon: 'move',
  keepsFloats: true,
  ...moveHandlers,
  busy: (st) => st.move !== null || st.handleDrag !== null,
  Options: MoveOptions,
});
export const marqueeTool = toolWithState('marquee', selectionSlot, {
  tip: 'Drag a rectangle to select. Shift adds, Alt takes away; a click selects nothing.',
  icon: 'marquee',
  keepsFloats: true,
  ...marqueeHandlers,
  busy: (st) => st.rect !== null || st.move !== null,
  Options: () => <SelectOptions />,
});
export const lassoTool = toolWithState('lasso', selectionSlot, {
  tip: 'Draw around what to select. Shift adds, Alt takes away.',
  icon: 'lasso',
  keepsFloats: true,
  ...lassoHandlers,
  busy: (st) => st.lasso !== null || st.move !== null,
  Options: () => <SelectOptions />,
});
export const wandTool = toolWithState('wand', selectionSlot, {
  tip: 'Click to select the area of one color (or, not contiguous, that color everywhere). Shift adds, Alt takes away.',
  icon: 'wand',
  keepsFloats: true,
  ...wandHandlers,
  busy: (st) => st.move !== null,
  Options: () => <SelectOptions wand />,
});

// ---- the picture view's hooks ----

// The piece's key for the view's colour cache: the same array while nothing it paints changes, so
// a redraw (the ants, the pointer) doesn't build the picture's colours again.
let floatKey: unknown[] = [];

export const floatingHooks: FloatingHooks = {
  exists: () => currentFloat() !== null,
  place: () => void placeFloat(),
  key: () => {
    const f = currentFloat();
    if (!f) return null;
    const key = [toolStore.getState().selVersion, f, leaveColour(), seeThroughColour()];
    if (key.some((v, i) => v !== floatKey[i])) floatKey = key;
    return floatKey;
  },
  paint: paintFloat,
};

// Undo and redo take the piece's own steps first, then put it back or bring it back.
export const pieceHistory: PieceHistory = {
  undoLabel: undoTransformLabel,
  undoStep: () => void undoTransform(),
  putBack: () => void undoFloat(),
  redoLabel: redoTransformLabel,
  redoStep: () => void redoTransform(),
  canBringBack: canRedoFloat,
  bringBack: () => void redoFloat(),
  gradientPlacing: () => false,
};

// The Move tool with its free-transform controls on the piece (lifted when needed).
function rotateFreely(): void {
  chooseTool('move');
  if (currentFloat() || liftSelection()) transformOptions.requestRotate();
}

// The Edit and Select menus' rows of the selection (the actions' table finds them under their ids).
export const selectionEdits: readonly SelectionEditRow[] = [
  ['deleteSel', () => clearSelection()],
  ['deleteBs', () => clearSelection()],
  ['revertSel', revertSelection],
  ['fillSecondary', fillWithSecondary],
  ['fillSel', fillSelectionWithStyle],
  ['flipH', () => void turnOrFlip('flipH')],
  ['flipV', () => void turnOrFlip('flipV')],
  ['rotate', () => void turnOrFlip('rotate')],
  ['rotateFree', rotateFreely],
  ['scaleUp', () => void scaleFloatBy(2)],
  ['scaleDown', () => void scaleFloatBy(1 / 2)],
  ['outline', () => void outlineSelection()],
  ['shadow', () => void shadowSelection()],
  ['selectAll', selectAll],
  ['deselect', deselect],
  ['invertSel', invertSelection],
  ['place', () => placeFloat()],
  ['stamp', () => placeFloat(true)],
  ['escape', () => void (putBackFloat() || deselect())],
];

