// The Sprites tool of the bitmap-with-sprites formats: choose, move, add and take away the sprites
// the converter placed. A moved or added sprite becomes a pin, an auto-placed one taken away a
// keep-out box; each is a settings change, and the back end (`ks_check`) says where one may go.

import { useStore } from 'zustand';
import { CheckBox, Segmented, usePaletteColors } from '../panels/controls';
import type { Pin, Settings } from '../protocol/commands';
import { callBackend } from '../store/call';
import { requestChain } from '../store/chain';
import { documentStore, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import type { ViewGeometry } from '../views/geometry';
import { redraw } from '../views/overlay';
import {
  drawSpriteOverlay,
  pickedDropped,
  pickedSprite,
  setSpritePick,
  spriteColours,
  spritePick,
  spritePickStore,
  spriteReport,
  type Place,
  type SpriteLists,
  type SpriteReport,
} from '../views/sprite_overlay';
import { spritesOffOffered, toggleSprites } from '../views/sprites_off';
import type { Ctx, PicturePointer } from '../views/view_extensions';
import { PopoverButton, Separator, SwatchPicker } from './option_controls';
import { registerTool } from './registry';
import {
  addPin,
  addRefusal,
  chosenText,
  chosenTooltip,
  ClickMemory,
  deleteChosen,
  droppedAt,
  leftOutNote,
  leftOutText,
  leftOutTooltip,
  moveRefusal,
  overlapsPin,
  pinAll,
  pinSprite,
  readCheck,
  snapPlace,
  spriteAt,
  spriteFacts,
  statsText,
  statsTooltip,
  unpin,
  type CheckAnswer,
} from './sprite_pins';

interface Drag {
  k: number;
  start: Place;
  // The pointer's offset from the sprite's corner, in hires pixels and lines.
  off: Place;
  target: Place;
}

let drag: Drag | null = null;
let hovered: Place | null = null;
let asking = false;
const clicks = new ClickMemory();

const hiresX = (pic: Picture) => (pic.px[0] > 0 ? pic.px[0] : 1);

function lists(): SpriteLists | null {
  return documentStore.getState().doc?.settings.ks ?? null;
}

function current(): { pic: Picture; r: SpriteReport; l: SpriteLists } | null {
  const pic = documentStore.getState().pic;
  const r = spriteReport(pic?.report);
  const l = lists();
  return pic && r && l ? { pic, r, l } : null;
}

function setLists(label: string, change: (ks: Settings['ks']) => void, pick?: Place | null): void {
  documentStore.updateSettings((s) => change(s.ks), label);
  if (pick !== undefined) setSpritePick(pick);
}

async function check(k: number | null, x: number, y: number): Promise<CheckAnswer> {
  try {
    return readCheck((await requestChain.run(() => callBackend('ks_check', { k, x, y }))).json);
  } catch (e) {
    return readCheck(e instanceof Error ? e : new Error(String(e)));
  }
}

async function ask(run: () => Promise<void>): Promise<void> {
  if (asking) return;
  asking = true;
  try {
    await run();
  } finally {
    asking = false;
  }
}

export function addSprite(x: number, y: number): Promise<void> {
  setSpritePick(null);
  return ask(async () => {
    const a = await check(null, x, y);
    if (!a.ok) {
      showToast(addRefusal(a.why), { kind: 'warn' });
      return;
    }
    setLists('Add sprite', (ks) => void (ks.pins = addPin(ks.pins, a.x, a.y)), [a.x, a.y]);
  });
}

export function moveSprite(k: number, x: number, y: number): Promise<void> {
  const sprite = current()?.r.sprites[k];
  if (!sprite) return Promise.resolve();
  return ask(async () => {
    const a = await check(k, x, y);
    if (!a.ok) {
      showToast(moveRefusal(a.why), { kind: 'warn' });
      return;
    }
    setLists('Move sprite', (ks) => void (ks.pins = pinSprite(ks.pins, sprite, { x: a.x, y: a.y })), [a.x, a.y]);
  });
}

// The sprite still stands where the drag took it from.
function dragHolds(r: SpriteReport | null, d: Drag): boolean {
  const s = r?.sprites[d.k];
  return s !== undefined && s.x === d.start[0] && s.y === d.start[1];
}

function endDrag(): void {
  if (!drag) return;
  drag = null;
  redraw();
}

// Whether a sprite or a left-out pin stands exactly at the place.
function standsAt(r: SpriteReport | null, pins: readonly Pin[], at: Place): boolean {
  if (!r) return false;
  return r.sprites.some((s) => s.x === at[0] && s.y === at[1]) || r.dropped.some(([i]) => pins[i]?.x === at[0] && pins[i]?.y === at[1]);
}

// A new conversion that moved the dragged sprite ends the drag without a move. Once the settings
// are all sent, a pick whose sprite isn't there any more (undone, or moved by the converter) goes,
// so that it doesn't pass to a neighbour whose box holds the place.
documentStore.subscribe((s, p) => {
  if (s.pic === p.pic) return;
  const r = spriteReport(s.pic?.report);
  if (drag && !dragHolds(r, drag)) endDrag();
  const at = spritePick();
  if (at && documentStore.queuedSettings.length === 0 && !standsAt(r, s.doc?.settings.ks.pins ?? [], at)) setSpritePick(null);
});

function down(e: PicturePointer, pic: Picture): void {
  const r = spriteReport(pic.report);
  const l = lists();
  if (!e.inside || !r || !l) return;
  if (e.button === 2) {
    setSpritePick(null);
    return;
  }
  const x = e.x * hiresX(pic);
  const y = e.y;
  if (e.shift) {
    clicks.forget();
    void addSprite(x, y);
    return;
  }
  const k = spriteAt(r, x, y);
  if (k >= 0) {
    clicks.forget();
    const s = r.sprites[k];
    setSpritePick([s.x, s.y]);
    drag = { k, start: [s.x, s.y], off: [x - s.x, y - s.y], target: [s.x, s.y] };
    redraw();
    return;
  }
  const d = droppedAt(r, l.pins, x, y);
  if (d >= 0) {
    clicks.forget();
    const pin = l.pins[r.dropped[d][0]];
    setSpritePick([pin.x, pin.y]);
    showToast(leftOutNote(r.dropped[d][2]), { kind: 'warn' });
    return;
  }
  if (clicks.second(performance.now(), x, y)) {
    void addSprite(x, y);
    return;
  }
  setSpritePick(null);
}

function move(e: PicturePointer, pic: Picture): void {
  if (!drag) return;
  if (!dragHolds(spriteReport(pic.report), drag)) return endDrag();
  const target = snapPlace(e.x * hiresX(pic) - drag.off[0], e.y - drag.off[1]);
  if (target[0] === drag.target[0] && target[1] === drag.target[1]) return;
  drag.target = target;
  redraw();
}

function up(_e: PicturePointer, pic: Picture): void {
  const d = drag;
  if (!d) return;
  endDrag();
  if ((d.target[0] !== d.start[0] || d.target[1] !== d.start[1]) && dragHolds(spriteReport(pic.report), d))
    void moveSprite(d.k, d.target[0], d.target[1]);
}

export function deleteSpriteOrPin(): boolean {
  const c = current();
  if (!c) return false;
  const del = deleteChosen(c.r, c.l, spritePick());
  if (!del) return false;
  setLists(
    del.label,
    (ks) => {
      ks.pins = del.pins;
      ks.avoid = del.avoid;
    },
    del.clearPick ? null : undefined,
  );
  if (del.toast) showToast(del.toast);
  return true;
}

function onKey(e: KeyboardEvent): boolean {
  if (e.ctrlKey || e.metaKey || e.altKey) return false;
  if (e.key === 'Delete' || e.key === 'Backspace') return deleteSpriteOrPin();
  if (e.key === 'Escape') {
    if (drag) {
      endDrag();
      return true;
    }
    if (!spritePick()) return false;
    setSpritePick(null);
    return true;
  }
  return false;
}

function cursor(e: PicturePointer | null): string {
  if (drag) return 'grabbing';
  if (!e?.inside) return 'default';
  if (e.shift) return 'copy';
  const pic = documentStore.getState().pic;
  const r = spriteReport(pic?.report);
  return pic && r && spriteAt(r, e.x * hiresX(pic), e.y) >= 0 ? 'move' : 'default';
}

function overlay(ctx: Ctx, g: ViewGeometry, pic: Picture): void {
  const t = toolStore.getState();
  if (t.spritesHidden) return;
  const r = spriteReport(pic.report);
  const ghost = drag && r ? { x: drag.target[0], y: drag.target[1], overlaps: overlapsPin(r.sprites, drag.target[0], drag.target[1], drag.k) } : null;
  drawSpriteOverlay(ctx, g, pic, lists(), { pick: spritePick(), faint: t.ksFaint, hovered, ghost });
}

// ---- the options bar ----

const errorColour = 'var(--error, #ff5050)';

function choose(label: string, changes: Partial<Omit<Pin, 'id'>>): void {
  const c = current();
  const k = c ? pickedSprite(c.r, spritePick()) : -1;
  if (!c || k < 0) return;
  const s = c.r.sprites[k];
  setLists(label, (ks) => void (ks.pins = pinSprite(ks.pins, s, changes)));
}

function AllMenu({ r, l }: { r: SpriteReport; l: SpriteLists }) {
  const n = r.sprites.length;
  const pins = l.pins.length;
  const boxes = l.avoid.length;
  const item = (text: string, title: string, disabled: boolean, run: () => void, close: () => void) => (
    <button
      type="button"
      
      title={title}
      disabled={disabled}
      onClick={() => {
        run();
        close();
      }}
    >
      {text}
    </button>
  );
  return (
    <PopoverButton label="All ▾" title="Pin or unpin every sprite, clear the keep-out boxes" width={240}>
      {(close) => (
        <div className="sprite-all">
          {item(`Pin all ${n}`, 'Every sprite pinned where it is now', n === 0, () => setLists('Pin all sprites', (ks) => void (ks.pins = pinAll(ks.pins, r.sprites))), close)}
          {item(
            pins > 0 ? `Unpin all ${pins}` : 'Unpin all',
            'No pins: the converter places every sprite',
            pins === 0,
            () => setLists('Unpin all sprites', (ks) => void (ks.pins = []), null),
            close,
          )}
          {item(
            boxes > 0 ? `Clear keep-out boxes (${boxes})` : 'Clear keep-out boxes',
            'The converter may put its sprites anywhere again (the gray dotted boxes go)',
            boxes === 0,
            () => setLists('Clear keep-out boxes', (ks) => void (ks.avoid = [])),
            close,
          )}
        </div>
      )}
    </PopoverButton>
  );
}

function Chosen({ r, l, pick }: { r: SpriteReport; l: SpriteLists; pick: Place | null }) {
  const { names } = usePaletteColors();
  const k = pickedSprite(r, pick);
  if (k >= 0) {
    const s = r.sprites[k];
    return (
      <span className="opt-group sprite-chosen" title={chosenTooltip(s, names[s.own] ?? '')}>
        {chosenText(s)}
      </span>
    );
  }
  const d = pickedDropped(r, l.pins, pick);
  if (d < 0) return null;
  const [index, id, reason] = r.dropped[d];
  const pin = l.pins[index];
  return (
    <span className="opt-group sprite-chosen" title={pin ? leftOutTooltip(id, pin, reason) : undefined}>
      {leftOutText(id)}
    </span>
  );
}

function SpritesOptions() {
  const pic = useStore(documentStore.store, (s) => s.pic);
  const settings = useStore(documentStore.store, (s) => s.doc?.settings);
  const faint = useStore(toolStore.store, (s) => s.ksFaint);
  const hidden = useStore(toolStore.store, (s) => s.spritesHidden);
  const pick = useStore(spritePickStore, (s) => s.pick);
  const r = spriteReport(pic?.report);
  const l = settings?.ks;
  if (!r || !l || !settings) return <span className="opt-group">Converting…</span>;
  const f = spriteFacts(pic?.report);
  const k = pickedSprite(r, pick);
  const s = k >= 0 ? r.sprites[k] : null;
  const pin = s && s.pin != null ? l.pins[s.pin] : undefined;
  const chosenAny = s !== null || pickedDropped(r, l.pins, pick) >= 0;
  const shared = pic?.report?.shared ?? [];
  const off = (c: number): string | null => {
    if (s?.kind === 'mc' && shared.includes(c)) return 'a shared color ($D025, $D026)';
    return settings.allowed[c] === false ? 'not an allowed color' : null;
  };
  return (
    <>
      <span className="opt-group sprite-stats" style={{ color: f.time ? undefined : errorColour, fontVariantNumeric: 'tabular-nums' }} title={statsTooltip(r, f)}>
        {statsText(r, f)}
      </span>
      <Chosen r={r} l={l} pick={pick} />
      <Separator />
      <span
        className="opt-group"
        title="Hires: 24 × 21 pixels in its own color; multicolor: 12 × 21 pairs in $D025, $D026 and its own. Choosing pins it."
      >
        <span className="opt-label">Kind</span>
        <Segmented
          label="Kind"
          value={s ? (pin?.kind ?? 'auto') : null}
          options={[
            { value: 'auto', label: 'Auto', disabled: !s },
            { value: 'hires', label: 'Hires', disabled: !s },
            { value: 'mc', label: 'Multicolor', disabled: !s },
          ]}
          onChange={(kind) => choose('Sprite kind', { kind })}
        />
      </span>
      {s && (
        <span className="opt-group" title="Its own color. Choosing pins it.">
          <span className="opt-label">Color</span>
          <SwatchPicker
            value={pin?.own ?? null}
            heading="Own color"
            none="Auto"
            title="The sprite's own color (Auto: the converter's choice for its place). Choosing pins it."
            off={off}
            onChange={(own) => choose('Sprite color', { own })}
          />
        </span>
      )}
      <button
        type="button"
        disabled={!s}
        title="A pinned sprite stays where it is through every conversion"
        onClick={() => {
          if (!s) return;
          if (s.pin != null) setLists('Unpin sprite', (ks) => void (ks.pins = unpin(ks.pins, s)));
          else choose('Pin sprite', {});
        }}
      >
        {s?.pin != null ? 'Unpin' : 'Pin'}
      </button>
      <button
        type="button"
        disabled={!chosenAny}
        title="Take it away (Del): a pin is removed; an auto-placed sprite becomes a box the converter keeps out of"
        onClick={() => void deleteSpriteOrPin()}
      >
        Delete
      </button>
      <AllMenu r={r} l={l} />
      <Separator />
      <CheckBox
        label="Faint"
        checked={faint}
        tooltip="Draw the boxes not chosen faint, so they don't cover the picture"
        onChange={(v) => toolStore.setOptions({ ksFaint: v })}
      />
      <CheckBox
        label="Sprites (Q)"
        checked={!hidden}
        disabled={!spritesOffOffered()}
        tooltip="Show the sprites, or the bitmap alone (Q)"
        onChange={toggleSprites}
      />
      <span
        className="opt-group sprite-legend"
        title="Hires sprites cyan, multicolor magenta; solid: pinned (kept through every conversion), dashed: auto-placed by the converter; gray dotted: a box the converter keeps out of; red dotted: a pin it had to leave out"
      >
        <span style={{ color: spriteColours.hires }}>hires</span>
        <span style={{ color: spriteColours.mc }}>mc</span>
        <span style={{ borderBottom: '1px dashed currentColor' }}>auto</span>
        <span style={{ color: 'rgba(200,200,200,.85)', borderBottom: '1px dotted currentColor' }}>keep-out</span>
      </span>
    </>
  );
}

registerTool('sprites', {
  tip: 'Click a sprite to choose it, drag it to move it (it is then pinned: kept through every conversion; the converter’s own sprites make way), Shift+click or double-click to add one. Del takes the chosen one away.',
  icon: 'sprites',
  busy: () => drag !== null,
  down,
  drag: move,
  up,
  hover(e, pic) {
    const r = spriteReport(pic.report);
    const k = e?.inside && r ? spriteAt(r, e.x * hiresX(pic), e.y) : -1;
    const at: Place | null = k >= 0 && r ? [r.sprites[k].x, r.sprites[k].y] : null;
    if (at?.[0] !== hovered?.[0] || at?.[1] !== hovered?.[1]) {
      hovered = at;
      redraw();
    }
  },
  cancel() {
    drag = null;
    hovered = null;
    redraw();
  },
  cursor,
  overlay,
  onKey,
  Options: SpritesOptions,
});
