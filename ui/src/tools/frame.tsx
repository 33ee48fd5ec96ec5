// The Frame tool: the source placed on the C64 screen by hand. Its drags, wheel and overlay are the
// picture view's placement hooks (the result view with this tool, the source view with any tool);
// it keeps the placement in view while it is in hand, and its options bar holds the framing, the
// free placement's badge or the Scale, and Reset.

import { useStore } from 'zustand';
import { framingChoices, framingLabel, framingTooltip, setFraming } from '../panels/frame_rules';
import { changeSettings, NumberField, Segmented } from '../panels/controls';
import { aspectFactor, documentStore, type DocumentState, type Picture, type Settings } from '../store/document';
import { macNaming } from '../store/keys';
import { toolStore } from '../toolstate/tool_store';
import { deviceGeometry, viewGeometry, wheelLinePixels, type ViewGeometry } from '../views/geometry';
import { redraw } from '../views/overlay';
import { drawFliBandMark } from '../views/picture_drawing';
import { viewExtensions, type Ctx, type PlacementHooks, type PlacementPoint, type SourceTransform } from '../views/view_extensions';
import { Separator } from './option_controls';
import {
  finitePlace,
  framingOf,
  freeBadge,
  handleAt,
  keepInView,
  PlacementDrag,
  placementBox,
  placementInForce,
  scaleAbout,
  screenBox,
  sourcePointToScreen,
  wheelFactor,
  wheelHoldMs,
  type AutoZoom,
  type Box,
  type Framing,
  type Handle,
  type Place,
  type PlacementChange,
} from './placement';
import { registerTool } from './registry';

let drag: PlacementDrag | null = null;
let hovered: Handle | null = null;
let sourceView: SourceTransform | null = null;
let lastWheel = -Infinity;
let auto: AutoZoom | null = null;
let keepTimer: ReturnType<typeof setTimeout> | null = null;

function framingNow(s: DocumentState = documentStore.getState()): Framing | null {
  return s.pic ? framingOf(s.pic) : null;
}

function placeNow(framing: Framing, s: DocumentState = documentStore.getState()): Place {
  return placementInForce(s.doc?.settings.frame.place, framing);
}

function applyChange(t: Settings, c: PlacementChange): void {
  if (c.mode) setFraming(t, c.mode, true);
  else if (c.place) t.frame.place = [...c.place];
  else delete t.frame.place;
}

function send(c: PlacementChange | null): void {
  if (!c || (c.place && !finitePlace(c.place))) return;
  documentStore.updateSettings((t) => applyChange(t, c), c.label, c.merge, c.settle);
}

// A drag starts anywhere: on a handle it stretches, elsewhere it moves; in the source view it moves.
function start(at: PlacementPoint, inSource: boolean): boolean {
  const s = documentStore.getState();
  const framing = framingNow(s);
  if (!s.doc?.source || !framing) return false;
  const place = placeNow(framing, s);
  const own = s.doc.settings.frame.place;
  const setting: Place | null = finitePlace(own) ? [...own] : null;
  if (inSource) {
    const size = s.sourceSize;
    if (!sourceView || !size || !(sourceView.k > 0)) return false;
    const screen = { x: 0, y: 0, w: 1, h: 1 };
    drag = new PlacementDrag({ x: at.x, y: at.y, handle: 'move', start: place, setting, framing, screen, source: { size, k: sourceView.k } });
  } else {
    if (!at.g) return false;
    const screen = screenBox(at.g, framing.band);
    const handle = handleAt(placementBox(place, screen), at.x, at.y);
    drag = new PlacementDrag({ x: at.x, y: at.y, handle, start: place, setting, framing, screen, source: null });
  }
  redraw();
  return true;
}

function finish(c: PlacementChange | null): void {
  drag = null;
  send(c);
  redraw();
  keepPlacementInView();
}

const hooks: PlacementHooks = {
  start: (at, _mods, inSource) => start(at, inSource),
  move(at, mods) {
    if (!drag) return;
    send(drag.move(at.x, at.y, mods));
    redraw();
  },
  end() {
    if (drag) finish(drag.release());
  },
  cancel() {
    if (drag) finish(drag.cancel());
  },
  remodify(mods) {
    if (!drag) return;
    send(drag.remodify(mods));
    redraw();
  },
  hoverHandle(at) {
    const framing = framingNow();
    const h = at.g && framing ? handleAt(placementBox(placeNow(framing), screenBox(at.g, framing.band)), at.x, at.y) : null;
    if (h !== hovered) {
      hovered = h;
      redraw();
    }
    return h;
  },
  wheel(e, at) {
    const s = documentStore.getState();
    const framing = framingNow(s);
    if (!s.doc?.source || !framing) return;
    const place = placeNow(framing, s);
    let p: [number, number];
    if (s.view === 'source') {
      const size = s.sourceSize;
      if (!sourceView || !size || !(sourceView.k > 0)) return;
      p = sourcePointToScreen(place, size, (at.x - sourceView.ox) / sourceView.k, (at.y - sourceView.oy) / sourceView.k);
    } else {
      if (!at.g) return;
      const box = screenBox(at.g, framing.band);
      if (!(box.w > 0 && box.h > 0)) return;
      p = [(at.x - box.x) / box.w, (at.y - box.y) / box.h];
    }
    const deltaY = e.deltaMode === WheelEvent.DOM_DELTA_LINE ? e.deltaY * wheelLinePixels : e.deltaY;
    const next = scaleAbout(place, p, wheelFactor(deltaY));
    if (!finitePlace(next)) return;
    const now = performance.now();
    const merge = now - lastWheel < wheelHoldMs;
    lastWheel = now;
    send({ label: 'Scale', merge, settle: false, place: next });
    scheduleKeep(wheelHoldMs);
  },
  overlay: drawOverlay,
};

// ---- the overlay ----

const handleSpots: readonly [Handle, number, number][] = [
  ['nw', 0, 0],
  ['n', 0.5, 0],
  ['ne', 1, 0],
  ['e', 1, 0.5],
  ['se', 1, 1],
  ['s', 0.5, 1],
  ['sw', 0, 1],
  ['w', 0, 0.5],
];

function dashedRect(ctx: Ctx, b: Box, colour: string): void {
  ctx.strokeStyle = colour;
  ctx.lineWidth = 1;
  ctx.setLineDash([2, 4]);
  ctx.strokeRect(b.x, b.y, b.w, b.h);
}

function drawOverlay(ctx: Ctx, g: ViewGeometry, pic: Picture): void {
  const s = documentStore.getState();
  const framing = framingOf(pic);
  const band = framing?.band ?? 0;
  if (!framing) {
    if (pic.frame && pic.frame.band > 0) drawFliBandMark(ctx, g.ox - pic.frame.band * g.sw, g.oy, pic.frame.band * g.sw, g.H);
    return;
  }
  const screen = screenBox(g, band);
  const place = placeNow(framing, s);
  const b = placementBox(place, screen);
  ctx.save();
  const image = s.sourceImage;
  if (s.doc?.source && image instanceof HTMLCanvasElement && b.w > 0 && b.h > 0) {
    // The source where it lands, faint, only outside the picture: the parts beyond the screen.
    ctx.save();
    ctx.beginPath();
    ctx.rect(-1e5, -1e5, 2e5, 2e5);
    ctx.rect(g.ox, g.oy, g.W, g.H);
    ctx.clip('evenodd');
    ctx.globalAlpha = 0.3;
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(image, b.x, b.y, b.w, b.h);
    ctx.restore();
  }
  if (band > 0) drawFliBandMark(ctx, g.ox - band * g.sw, g.oy, band * g.sw, g.H);
  if (drag && !drag.d.source && drag.moved) {
    dashedRect(ctx, placementBox(framing.fill, screen), 'rgba(120,220,160,.7)');
    dashedRect(ctx, placementBox(framing.fit, screen), 'rgba(255,200,90,.7)');
    const [vw, vh] = s.viewport;
    ctx.strokeStyle = '#ff5ad2';
    ctx.lineWidth = 1.5;
    ctx.setLineDash([6, 4]);
    ctx.beginPath();
    for (const x of drag.guidesX) {
      const at = screen.x + x * screen.w;
      ctx.moveTo(at, 0);
      ctx.lineTo(at, vh);
    }
    for (const y of drag.guidesY) {
      const at = screen.y + y * screen.h;
      ctx.moveTo(0, at);
      ctx.lineTo(vw, at);
    }
    ctx.stroke();
  }
  ctx.setLineDash([]);
  ctx.strokeStyle = 'rgba(0,0,0,.6)';
  ctx.lineWidth = 3;
  ctx.strokeRect(b.x, b.y, b.w, b.h);
  ctx.strokeStyle = '#9aa6ff';
  ctx.lineWidth = 1.5;
  ctx.strokeRect(b.x, b.y, b.w, b.h);
  const marked = drag && !drag.d.source ? drag.d.handle : hovered;
  ctx.lineWidth = 1;
  ctx.strokeStyle = 'rgba(0,0,0,.75)';
  for (const [h, fx, fy] of handleSpots) {
    const size = h === marked ? 10 : 8;
    const x = b.x + fx * b.w - size / 2;
    const y = b.y + fy * b.h - size / 2;
    ctx.fillStyle = h === marked ? '#9aa6ff' : '#fff';
    ctx.fillRect(x, y, size, size);
    ctx.strokeRect(x + 0.5, y + 0.5, size - 1, size - 1);
  }
  ctx.restore();
}

// ---- keeping the placement in view ----

function scheduleKeep(ms: number): void {
  if (keepTimer !== null) clearTimeout(keepTimer);
  keepTimer = setTimeout(() => {
    keepTimer = null;
    keepPlacementInView();
  }, ms);
}

function keepPlacementInView(): void {
  const s = documentStore.getState();
  if (toolStore.getState().tool !== 'frame' || s.view !== 'result' || drag) return;
  const wait = lastWheel + wheelHoldMs - performance.now();
  if (wait > 0) {
    scheduleKeep(wait);
    return;
  }
  const pic = s.pic;
  const framing = framingNow(s);
  if (!pic || !framing || !(s.viewport[0] > 0 && s.viewport[1] > 0)) return;
  // An automatic zoom the user has zoomed away from is no longer in force.
  if (auto && Math.abs(auto.zoom - s.zoom) > 1e-9) auto = null;
  const q = window.devicePixelRatio || 1;
  const r: [number, number] = [q, q];
  const px: [number, number] = pic.px[0] > 0 && pic.px[1] > 0 ? [pic.px[0], pic.px[1]] : [1, 1];
  const g = viewGeometry(deviceGeometry({ w: pic.w, h: pic.h, px }, s.viewport, s.zoom, s.pan, aspectFactor(s), r), pic, r);
  const screen = screenBox(g, framing.band);
  const place = placeNow(framing, s);
  const result = keepInView({
    view: { zoom: s.zoom, pan: s.pan, fit: s.fit },
    css: s.viewport,
    q,
    screen,
    placement: placementBox(place, screen),
    place,
    screenSize: framing.screen,
    auto,
  });
  auto = result.auto;
  if (result.set) documentStore.set(result.set);
}

// What the keeping looks at: the tool, the view and its size, the source's size, the placement.
function keepKey(s: DocumentState): string {
  const framing = framingNow(s);
  const place = framing ? placeNow(framing, s) : null;
  return JSON.stringify([s.view, s.viewport, s.sourceSize, place, framing?.screen, framing?.band]);
}

let lastKey = '';
documentStore.subscribe((s) => {
  if (toolStore.getState().tool !== 'frame') return;
  const key = keepKey(s);
  if (key === lastKey) return;
  lastKey = key;
  keepPlacementInView();
});

toolStore.subscribe((s, p) => {
  if (s.tool === p.tool) return;
  if (s.tool === 'frame') {
    lastKey = keepKey(documentStore.getState());
    keepPlacementInView();
    return;
  }
  if (p.tool !== 'frame') return;
  hovered = null;
  // Leaving the tool while its automatic zoom is still the view's: the user's view comes back.
  const a = auto;
  auto = null;
  if (a && Math.abs(documentStore.getState().zoom - a.zoom) < 1e-9) documentStore.set({ ...a.user, pan: [...a.user.pan] });
});

// ---- the options bar ----

const hint =
  'Drag corners and edges to stretch (Shift: keep the shape · Alt: no snapping) · drag inside to move · wheel to scale · Ctrl+wheel: zoom the view · Esc: call a drag off';

function resetFrame(t: Settings): void {
  t.frame.zoom = 1;
  t.frame.pan = [0.5, 0.5];
  delete t.frame.place;
  t.frame.rotate = 0;
  t.frame.flip_h = false;
  t.frame.flip_v = false;
}

function FrameOptions() {
  const frame = useStore(documentStore.store, (s) => s.doc?.settings.frame);
  const pic = useStore(documentStore.store, (s) => s.pic);
  if (!frame) return null;
  const place = frame.place;
  const free = finitePlace(place);
  const framing = pic ? framingOf(pic) : null;
  const badge = free && framing && pic ? freeBadge(place, framing, pic.px[0] > 0 && pic.px[1] > 0 ? [pic.px[0], pic.px[1]] : [1, 1]) : null;
  return (
    <>
      <Segmented
        label="Framing"
        value={free ? null : frame.mode}
        options={framingChoices.map((c) => ({ value: c.value, label: c.label, tooltip: framingTooltip(c.value, free) }))}
        onChange={(v) => changeSettings(framingLabel(v, free), (t) => setFraming(t, v, free))}
      />
      {badge ? (
        <span className="opt-group badge frame-badge" title={badge.tooltip}>
          {badge.text}
        </span>
      ) : (
        <label
          className="opt-group"
          title="How much of the source the frame takes in, as the Frame panel's Scale: above 1 a part of it, larger (Enter applies; Up and Down: 0.05)"
        >
          Scale
          <NumberField
            label="Scale"
            value={frame.zoom}
            decimals={2}
            live={false}
            step={0.05}
            fix={(v) => Math.min(64, Math.max(0.05, v))}
            onChange={(v, merge, settle) => changeSettings('Scale', (t) => void (t.frame.zoom = v), merge, settle)}
          />
        </label>
      )}
      <button type="button" title="Back to the framing's own shape, unrotated and unflipped" onClick={() => changeSettings('Reset frame', resetFrame)}>
        Reset
      </button>
      <Separator />
      <span className="opt-group hint">{macNaming(hint)}</span>
    </>
  );
}

registerTool('frame', {
  tip: 'Place the source on the screen: drag its corners and edges to stretch it (Shift keeps its shape, Alt: no snapping), inside to move it, the wheel to scale it (Ctrl+wheel zooms the view), Esc to call a drag off',
  icon: 'frame',
  nav: true,
  why() {
    const doc = documentStore.getState().doc;
    if (doc?.source) return null;
    if (doc?.source_lost) return `The source picture ${doc.source_lost.name} wasn't found: Find it… in the Frame panel`;
    return 'No source to frame: open a picture to convert (File ▸ Open picture…)';
  },
  cursor: () => 'move',
  cancel() {
    if (drag) finish(drag.cancel());
  },
  Options: FrameOptions,
});

viewExtensions.placement = hooks;
viewExtensions.sourceTransform = (t) => {
  sourceView = t;
};
