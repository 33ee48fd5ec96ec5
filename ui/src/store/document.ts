// The page's copy of the back end's document and the one road by which the page changes it:
// document calls, the settings queue (merged while a control is dragged, rebased onto what the back
// end confirms), one render in flight, the automatic refine, new-clash messages, stale strokes,
// pending placeables and reset hooks, and the messages to the preview window.

import { createStore, type StoreApi } from 'zustand/vanilla';
import {
  isSettings,
  type Catalogue,
  type CommandName,
  type FormatRow,
  type ModeKey,
  type ReplyOf,
  type Settings,
  type StateSnapshot,
} from '../protocol/commands';
import { callBackend, type Call, type CallArgs, type CallResult } from './call';
import { RequestChain, requestChain } from './chain';
import { formatCount } from './counts';
import { macNaming } from './keys';
import { readLocal, writeLocal } from './local';
import { mergeThreeWay, settingsFailureText } from './settings_merge';
import { withSharedParts } from './shared_parts';
import {
  canvasImaging,
  orientationOf,
  previewKeys,
  rotatedSize,
  type Orientation,
  type PreviewBitmap,
  type PreviewImaging,
} from './source_preview';
import { inShell } from '../shell/bridge';
import { emit } from '../shell/events';

export type { Catalogue, FormatRow, ModeKey, Settings, StateSnapshot } from '../protocol/commands';

// The state snapshot most commands answer with.
export type DocState = StateSnapshot;

// The render command's JSON.
export type RenderReply = ReplyOf<'render'>;

// The last render: its JSON with the colour planes (slices of the one reply) and the document
// generation it belongs to.
export type Picture = RenderReply & {
  shown: Uint8Array;
  base: Uint8Array;
  layer: Uint8Array;
  sketch: Uint8Array | null;
  doc: number;
};

// The commands that answer the state snapshot: the page's document calls.
export type DocumentCommand = { [C in CommandName]: ReplyOf<C> extends StateSnapshot ? C : never }[CommandName];

export interface Message {
  text: string;
  kind: 'info' | 'error';
  at: number;
}

export type View = 'result' | 'source' | 'compare' | 'crt';

export interface DocumentState {
  view: View;
  primary: number;
  secondary: number;
  zoom: number;
  fit: boolean;
  pan: [number, number];
  grid: boolean;
  cells: boolean;
  markEdits: boolean;
  showBase: boolean;
  comparePos: number;
  viewport: [number, number];
  dropping: boolean;
  init: Catalogue | null;
  doc: DocState | null;
  pic: Picture | null;
  sourceImage: PreviewBitmap | null;
  sourceSize: [number, number] | null;
  busy: boolean;
  message: Message | null;
  renderError: string | null;
  welcomed: boolean;
}

// Something that must be placed into the picture before it is saved, exported or run.
export interface PendingPlaceable {
  has(): boolean;
  place(): void | Promise<void>;
}

// The picture a stroke was drawn on, as far as staleness goes.
export interface StrokePicture {
  w: number;
  h: number;
  doc?: number | null;
}

export interface Broadcasts {
  changed(): void;
  frame(dataUrl: string): void;
}

export interface DocumentStoreDeps {
  // The back end answers the requests in the order they were sent (the development server by
  // the numbers the call client gives them).
  call: Call;
  chain: RequestChain;
  imaging: PreviewImaging;
  broadcasts: Broadcasts;
  // The wall clock, for the times the page shows.
  now(): number;
  // A steady clock to a fraction of a millisecond for the preview frames' beat (the wall clock
  // where none is given).
  frameClock?(): number;
}

export const autoRefineKey = 'vardello.autoRefine';
const refineDelayMs = 700;
const frameIntervalMs = 100;
const replacingCommands = new Set(['open_file', 'open_file_bytes', 'open_project', 'recover', 'new']);

// A hires pixel's width over a raster line's height under the settings' aspect, as the catalogue gives it.
export function aspectFactor(s: Pick<DocumentState, 'doc' | 'init'>): number {
  const aspect = s.doc?.settings.frame.aspect;
  return (aspect && s.init?.pixel_aspect[aspect]) ?? 1;
}

export function autoRefineOn(): boolean {
  return readLocal(autoRefineKey) !== '0';
}

export function setAutoRefine(on: boolean): void {
  writeLocal(autoRefineKey, on ? '1' : '0');
}

// Unsent settings carried over onto what the back end confirmed; the merge of two whole records
// is a whole record, and one that isn't (a fault) keeps the unsent settings.
function mergedSettings(mine: Settings, base: Settings, theirs: Settings): Settings {
  const merged = mergeThreeWay(mine, base, theirs);
  return isSettings(merged) ? merged : mine;
}

// A promise's outcome, failure included, once it settles.
async function settled<T>(p: Promise<T>): Promise<PromiseSettledResult<T>> {
  return (await Promise.allSettled([p]))[0];
}

function errorText(e: unknown): string {
  if (e instanceof Error) return e.message || String(e);
  return String(e);
}

interface QueueEntry {
  s: Settings;
  label: string;
  merge: boolean;
  settle: boolean;
}

interface PreviewCache {
  key: string;
  bmp: PreviewBitmap;
  orientation: Orientation;
  full: [number, number];
}

export const initialDocumentState = (): DocumentState => ({
  view: 'result',
  primary: 1,
  secondary: 0,
  zoom: 3,
  fit: true,
  pan: [0, 0],
  grid: false,
  cells: false,
  markEdits: false,
  showBase: false,
  comparePos: 0.5,
  viewport: [800, 600],
  dropping: false,
  init: null,
  doc: null,
  pic: null,
  sourceImage: null,
  sourceSize: null,
  busy: false,
  message: null,
  renderError: null,
  welcomed: false,
});

// The longest span the paint request's spans carry.
const spanLimit = 0xffff;

// A stroke's changes as the paint request's body, in their order: 5-byte records, or spans of
// consecutive pixels where those come out smaller (a fill's rows: a large body is slow to send).
export function paintBody(changes: Map<number, number>): { body: Uint8Array<ArrayBuffer>; spans: boolean } {
  let runs = 0;
  let next = -1;
  let length = 0;
  changes.forEach((_, index) => {
    if (index !== next || length === spanLimit) {
      runs += 1;
      length = 0;
    }
    length += 1;
    next = index + 1;
  });
  const spans = runs * 6 + changes.size < changes.size * 5;
  const body = new Uint8Array(spans ? runs * 6 + changes.size : changes.size * 5);
  const view = new DataView(body.buffer);
  let at = 0;
  if (!spans) {
    changes.forEach((colour, index) => {
      view.setUint32(at, index >>> 0, true);
      body[at + 4] = colour & 0xff;
      at += 5;
    });
    return { body, spans };
  }
  // Where the open span's count goes.
  let head = -1;
  next = -1;
  length = 0;
  changes.forEach((colour, index) => {
    if (index !== next || length === spanLimit) {
      if (head >= 0) view.setUint16(head, length, true);
      view.setUint32(at, index >>> 0, true);
      head = at + 4;
      at += 6;
      length = 0;
    }
    body[at++] = colour & 0xff;
    length += 1;
    next = index + 1;
  });
  if (head >= 0) view.setUint16(head, length, true);
  return { body, spans };
}

// The charset logo paints letter (1) or not (0), and the back end reads any colour but 0 as
// letter: so in its format a paint colour other than 0 is 1.
const letterColour = (c: number): number => (c !== 0 ? 1 : 0);

// The paint colours on entering the charset logo: each made 0 or 1, and two equal colours made
// different.
export function ecmPaintColours(primary: number, secondary: number): [number, number] {
  const p = letterColour(primary);
  let s = letterColour(secondary);
  if (s === p) s = 1 - p;
  return [p, s];
}

// A change of the state with the paint colours the format can paint: in the charset logo every
// colour picked (by any road) and, on entering it, both.
function withPaintableColours(now: DocumentState, partial: Partial<DocumentState>): Partial<DocumentState> {
  const format = (partial.doc ?? now.doc)?.settings.format;
  if (format !== 'ecm') return partial;
  if (now.doc?.settings.format !== 'ecm') {
    const [primary, secondary] = ecmPaintColours(partial.primary ?? now.primary, partial.secondary ?? now.secondary);
    return { ...partial, primary, secondary };
  }
  if (partial.primary === undefined && partial.secondary === undefined) return partial;
  const out = { ...partial };
  if (out.primary !== undefined) out.primary = letterColour(out.primary);
  if (out.secondary !== undefined) out.secondary = letterColour(out.secondary);
  return out;
}

export function createDocumentStore(deps: DocumentStoreDeps) {
  const store: StoreApi<DocumentState> = createStore<DocumentState>()(initialDocumentState);
  const get = store.getState;
  // The document and the picture keep their unchanged parts, so a panel that reads one part is
  // drawn again only when that part changes.
  const set = (change: Partial<DocumentState>) => {
    const now = get();
    const partial = withPaintableColours(now, change);
    if (partial.doc) partial.doc = withSharedParts(now.doc, partial.doc);
    if (partial.pic) partial.pic = withSharedParts(now.pic, partial.pic);
    store.setState(partial);
  };

  let lastConfirmedSettings: Settings | null = null;
  const queue: QueueEntry[] = [];
  let generation = 0;
  let settingsChanged = false;
  let presetNote: string | null = null;
  let refinedByAuto = false;
  let paintCount = 0;
  let refineTimer: ReturnType<typeof setTimeout> | null = null;
  let deferredRefine: (() => void) | null = null;
  let pointerHeld = false;
  let renderInFlight = false;
  let renderWanted = false;
  // A render sent behind a settings change or a paint is out.
  let renderBehind = false;
  let failureMessageAt = 0;
  const pendingPlaceables = new Set<PendingPlaceable>();
  const resetHooks = new Set<() => void>();
  let sourcePreviewKey = '';
  let sourcePreviewCache: PreviewCache | null = null;
  let frameWaiting = false;
  let newestFrame: HTMLCanvasElement | null = null;
  // The frame encoded ahead of its turn, when the last one left and how long its encoding took.
  let encodedFrame: string | null = null;
  let frameSentAt = -Infinity;
  let frameEncodeMs = 0;
  const frameNow = (): number => (deps.frameClock ? deps.frameClock() : deps.now());

  const chained = <C extends CommandName>(command: C, ...rest: CallArgs<C>) =>
    deps.chain.run(() => deps.call(command, ...rest));

  function say(text: string, kind: 'info' | 'error' = 'info'): void {
    set({ message: { text: macNaming(text), kind, at: deps.now() } });
  }

  function stopRefine(): void {
    if (refineTimer !== null) clearTimeout(refineTimer);
    refineTimer = null;
    deferredRefine = null;
  }

  function hasEdits(doc: DocState | null): boolean {
    return typeof doc?.edits === 'number' && doc.edits > 0;
  }

  async function boot(): Promise<void> {
    const init = await deps.call('init');
    const state = await deps.call('state');
    const doc = state.json;
    lastConfirmedSettings = doc.settings;
    set({ init: init.json, doc });
    void render();
  }

  function apply<C extends DocumentCommand>(command: C, ...rest: CallArgs<C>): Promise<boolean> {
    return documentCall(command, false, ...rest);
  }

  // A document call; with `withPicture` its render is sent right behind it in the same turn of the
  // chain (the back end answers them in that order), and the new state is shown with that picture.
  async function documentCall<C extends DocumentCommand>(command: C, withPicture: boolean, ...rest: CallArgs<C>): Promise<boolean> {
    if (command.startsWith('open_file') || command.startsWith('open_project') || command === 'recover' || command === 'new')
      set({ message: null });
    const [args] = rest;
    const { answer, picture } = await deps.chain.run(async () => {
      const sent = deps.call(command, ...rest);
      const render = withPicture ? sendRender() : null;
      return { answer: await settled(sent), picture: render ? await settled(render) : null };
    });
    if (answer.status === 'rejected') {
      say(errorText(answer.reason), 'error');
      // The picture of what the back end kept replaces the local copy (a stroke painted it already).
      if (picture) showRendered(picture);
      return false;
    }
    const reply = answer.value.json;
    const previous = lastConfirmedSettings;
    lastConfirmedSettings = reply.settings;
    const keeps = args !== undefined && 'keep' in args && args.keep === true;
    const replaces = replacingCommands.has(command) && !keeps;
    if (replaces) {
      generation += 1;
      sourcePreviewKey = '';
      sourcePreviewCache = null;
      for (const hook of [...resetHooks]) hook();
    } else if (previous) {
      for (const entry of queue) entry.s = mergedSettings(entry.s, previous, reply.settings);
    }
    const newest = queue[queue.length - 1];
    const doc = !replaces && newest ? { ...reply, settings: newest.s } : reply;
    if (!picture) set({ doc });
    if (reply.missing_source !== undefined && reply.missing_source !== null) {
      const note = reply.note ? ` ${reply.note}` : '';
      say(`The source picture ${reply.missing_source} wasn't found.${note}`, 'error');
    } else if (reply.note) {
      say(reply.note);
    }
    if (reply.history_note) say(reply.note ? `${reply.note} ${reply.history_note}` : reply.history_note);
    set({ welcomed: true });
    if (command === 'apply_preset') {
      settingsChanged = true;
      presetNote = reply.note ?? null;
    }
    if (picture) showRendered(picture, doc);
    else void render();
    void loadSourcePreview();
    return true;
  }

  // The outcome of a render sent behind another request in its turn of the chain, shown with the
  // document state that came with it.
  function showRendered(outcome: PromiseSettledResult<CallResult<'render'>>, doc?: DocState): void {
    if (outcome.status === 'fulfilled') showPicture(outcome.value, doc);
    else set(doc ? { doc, renderError: errorText(outcome.reason) } : { renderError: errorText(outcome.reason) });
    renderSettled();
  }

  function updateSettings(change: (s: Settings) => void, label: string, merge = false, settle = false): void {
    const doc = get().doc;
    if (!doc) return;
    const s = structuredClone(doc.settings);
    change(s);
    set({ doc: { ...doc, settings: s } });
    settingsChanged = true;
    stopRefine();
    const wasEmpty = queue.length === 0;
    const newest = queue[queue.length - 1];
    if (newest && merge && newest.label === label) {
      newest.s = s;
      newest.settle = newest.settle || settle;
    } else {
      queue.push({ s, label, merge, settle });
    }
    if (wasEmpty) void deps.chain.run(drain);
  }

  // Each change that is the newest when it goes out is rendered right behind it (a drag shows its
  // pictures while it moves), and the confirmed settings are shown with that picture.
  async function drain(): Promise<void> {
    // A drain that finds the queue emptied (by a failure before it) has nothing to confirm: it
    // must not clear the failure's message nor render again.
    if (queue.length === 0) return;
    while (queue.length > 0) {
      const entry = queue.shift()!;
      const sent = deps.call('set_settings', {
        settings: entry.s,
        label: entry.label,
        merge: entry.merge,
        settle: entry.settle,
      });
      const render = queue.length === 0 ? sendRender() : null;
      const answer = await settled(sent);
      const picture = render ? await settled(render) : null;
      if (answer.status === 'rejected') {
        // The picture of the settings the back end kept is asked for again below.
        if (picture) renderSettled();
        drainFailed(settingsFailureText(entry.label, errorText(answer.reason)));
        return;
      }
      const reply = answer.value.json;
      lastConfirmedSettings = reply.settings;
      for (const queued of queue) queued.s = mergedSettings(queued.s, entry.s, reply.settings);
      const newest = queue[queue.length - 1];
      const doc = newest ? { ...reply, settings: newest.s } : reply;
      if (reply.note) {
        say(reply.note);
        presetNote = reply.note;
      }
      if (reply.history_note) say(reply.history_note);
      if (picture) showRendered(picture, doc);
      else set({ doc });
    }
    const shown = get().message;
    if (shown && shown.at === failureMessageAt && failureMessageAt !== 0) set({ message: null });
    void loadSourcePreview();
  }

  // A render sent right behind another request, inside that request's turn of the chain.
  function sendRender(): Promise<CallResult<'render'>> {
    renderBehind = true;
    set({ busy: true });
    stopRefine();
    return callRender();
  }

  // The preview window hears of a good render the moment its reply is here: it loads the picture
  // itself, so its request runs while this page still takes the reply in and draws it.
  function callRender(): Promise<CallResult<'render'>> {
    return deps.call('render').then((reply) => {
      broadcastChanged();
      return reply;
    });
  }

  function renderSettled(): void {
    renderBehind = false;
    if (!renderInFlight) set({ busy: false });
  }

  function drainFailed(text: string): void {
    queue.length = 0;
    say(text, 'error');
    failureMessageAt = get().message?.at ?? 0;
    void chained('state').then(
      (r) => {
        if (queue.length > 0) return;
        const doc = r.json;
        lastConfirmedSettings = doc.settings;
        set({ doc });
      },
      () => undefined,
    );
    void render();
  }

  async function paint(changes: Map<number, number>, label: string, size: [number, number], refined: boolean): Promise<void> {
    if (changes.size === 0) return;
    refinedByAuto = false;
    paintCount += 1;
    const { body, spans } = paintBody(changes);
    // Its render goes right behind it; when the paint fails, that picture replaces the local copy.
    await documentCall('paint', true, spans ? { label, size, refined, spans } : { label, size, refined }, body);
  }

  function newPicture(format: ModeKey): Promise<boolean> {
    set({ fit: true, pan: [0, 0] });
    return apply('new', { format });
  }

  async function render(): Promise<void> {
    if (renderInFlight) {
      renderWanted = true;
      return;
    }
    renderInFlight = true;
    set({ busy: true });
    stopRefine();
    try {
      showPicture(await deps.chain.run(callRender));
    } catch (e) {
      set({ renderError: errorText(e) });
    } finally {
      renderInFlight = false;
      if (!renderBehind) set({ busy: false });
      if (renderWanted) {
        renderWanted = false;
        void render();
      }
    }
  }

  // A render's reply shown, with the document state it belongs to when one came with it: the
  // planes are slices of the reply; then new clashes are said and the automatic refine is armed.
  function showPicture({ json: r, bytes }: CallResult<'render'>, doc?: DocState): void {
    const n = r.w * r.h;
    const c0 = get().pic?.clash.length ?? 0;
    const pic: Picture = {
      ...r,
      shown: bytes.subarray(0, n),
      base: bytes.subarray(n, 2 * n),
      layer: bytes.subarray(2 * n, 3 * n),
      sketch: r.has_sketch ? bytes.subarray(3 * n, 7 * n) : null,
      doc: generation,
    };
    set(doc ? { doc, pic, renderError: null } : { pic, renderError: null });
    const c1 = r.clash.length;
    const shownDoc = get().doc;
    if (refinedByAuto && hasEdits(shownDoc) && c1 > c0) {
      say(
        `Refining to Best leaves ${formatCount(c1 - c0)} more cells clashing with your hand edits (outlined red); Quality: Fast keeps the fast conversion.`,
      );
    } else if (settingsChanged && (hasEdits(shownDoc) || shownDoc?.imported) && c1 > c0) {
      const what = shownDoc?.imported
        ? `cells of ${shownDoc.imported.name} clashing`
        : 'cells clashing with your hand edits';
      const lead = presetNote ? `${presetNote} ` : '';
      say(`${lead}The new settings leave ${formatCount(c1 - c0)} more ${what} (outlined red); Undo goes back.`);
    }
    settingsChanged = false;
    presetNote = null;
    refinedByAuto = false;
    if (wantsRefine(r.refined === true)) armRefine();
  }

  function wantsRefine(refined: boolean): boolean {
    const doc = get().doc;
    if (!autoRefineOn() || refined || !doc || doc.refine_held || !doc.source) return false;
    return formatInfo(doc.settings.format)?.refines === true && doc.settings.quality !== 'best';
  }

  function armRefine(): void {
    stopRefine();
    refineTimer = setTimeout(() => {
      refineTimer = null;
      if (pointerHeld) {
        deferredRefine = armRefine;
        return;
      }
      void refine();
    }, refineDelayMs);
  }

  async function refine(): Promise<void> {
    const k = paintCount;
    try {
      const { json } = await chained('refine');
      if (json.refined) {
        refinedByAuto = paintCount === k;
        void render();
      }
    } catch {
      // a refine that fails leaves the fast conversion, which is shown already
    }
  }

  function pointerPressed(): void {
    pointerHeld = true;
  }

  function pointerReleased(): void {
    pointerHeld = false;
    const waiting = deferredRefine;
    deferredRefine = null;
    waiting?.();
  }

  // Seen before any element handles the event: a press anywhere holds the refine back.
  function trackPointer(target: Window): () => void {
    const options = { capture: true } as const;
    target.addEventListener('pointerdown', pointerPressed, options);
    target.addEventListener('pointerup', pointerReleased, options);
    target.addEventListener('pointercancel', pointerReleased, options);
    target.addEventListener('blur', pointerReleased, options);
    return () => {
      target.removeEventListener('pointerdown', pointerPressed, options);
      target.removeEventListener('pointerup', pointerReleased, options);
      target.removeEventListener('pointercancel', pointerReleased, options);
      target.removeEventListener('blur', pointerReleased, options);
    };
  }

  async function loadSourcePreview(): Promise<void> {
    for (;;) {
      const doc = get().doc;
      const source = doc?.source;
      if (!doc || !source) {
        sourcePreviewKey = '';
        sourcePreviewCache = null;
        set({ sourceImage: null, sourceSize: null });
        return;
      }
      const frame = doc.settings.frame;
      const keys = previewKeys(source, frame);
      if (keys.full === sourcePreviewKey) return;
      sourcePreviewKey = keys.full;
      const wanted = orientationOf(frame);
      const matte = frame.matte;
      const cache = sourcePreviewCache;
      try {
        if (cache && cache.key === keys.base) {
          const r = rotatedSize(source.w, source.h, cache.orientation.rotate);
          if (r[0] === cache.full[0] && r[1] === cache.full[1]) {
            const redrawn = deps.imaging.reorient(cache.bmp, cache.orientation, wanted, [source.w, source.h], matte);
            if (sourcePreviewKey === keys.full) set({ sourceImage: redrawn.image, sourceSize: redrawn.full });
            return;
          }
        }
        let orientation: Orientation = wanted;
        const { json, bytes } = await deps.chain.run(() => {
          orientation = orientationOf(lastConfirmedSettings?.frame ?? frame);
          return deps.call('source_preview', { max: 2048 });
        });
        const r = json;
        const bmp = await deps.imaging.fromRgba(r.w, r.h, bytes);
        sourcePreviewCache = { key: keys.base, bmp, orientation, full: r.full };
        if (sourcePreviewKey !== keys.full) {
          sourcePreviewKey = '';
          continue;
        }
        set({ sourceImage: bmp, sourceSize: r.full });
        return;
      } catch {
        set({ sourceImage: null, sourceSize: null });
        return;
      }
    }
  }

  function strokeIsStale(p: StrokePicture): boolean {
    const pic = get().pic;
    const stale =
      (p.doc !== undefined && p.doc !== null && p.doc !== generation) || (pic !== null && (pic.w !== p.w || pic.h !== p.h));
    if (stale) say("The picture changed before this stroke landed, so it wasn't painted. Draw it again.", 'error');
    return stale;
  }

  async function placePending(): Promise<void> {
    for (let round = 0; round < 3 && anyPending(); round++) {
      for (const p of [...pendingPlaceables]) if (p.has()) await p.place();
    }
  }

  function anyPending(): boolean {
    for (const p of pendingPlaceables) if (p.has()) return true;
    return false;
  }

  function broadcastChanged(): void {
    // A frame still waiting for its turn is older than the picture "changed" makes the preview
    // load: sent after it, it would cover that picture.
    newestFrame = null;
    encodedFrame = null;
    try {
      deps.broadcasts.changed();
    } catch {
      // the preview window catches up with the next change
    }
  }

  // A stroke's first frame goes at once, the newest of those after it at most every 100 ms.
  function broadcastFrame(canvas: HTMLCanvasElement): void {
    newestFrame = canvas;
    if (!frameWaiting) frameTurn();
  }

  // A frame leaves 100 ms after the one before it, never sooner. The newest is encoded a little
  // ahead of its turn (by the last encoding's time), so that it leaves on the turn itself: the
  // encoding neither delays it nor stretches the gap. A turn that comes late (the page was busy)
  // moves the next one along rather than shortening the gap after it; with no newer frame at its
  // turn the beat ends, and the next frame goes as soon as 100 ms have passed.
  function frameTurn(): void {
    frameWaiting = false;
    const lead = () => Math.min(frameEncodeMs + 2, frameIntervalMs / 2);
    const due = frameSentAt + frameIntervalMs;
    const wait = (until: number) => {
      frameWaiting = true;
      urgentlyAfter(Math.ceil(until - frameNow()), frameTurn);
    };
    if (encodedFrame === null) {
      const frame = newestFrame;
      if (frame === null) return;
      if (frameNow() < due - lead()) return wait(due - lead());
      newestFrame = null;
      const started = frameNow();
      try {
        encodedFrame = frame.toDataURL('image/png');
      } catch {
        // a lost frame is followed by the next one
        return;
      }
      frameEncodeMs = frameNow() - started;
    }
    if (frameNow() < due) return wait(due);
    const url = encodedFrame;
    encodedFrame = null;
    try {
      deps.broadcasts.frame(url);
    } catch {
      // a lost frame is followed by the next one
    }
    // Counted from when it has left: the next one leaves 100 ms after that at the soonest.
    frameSentAt = frameNow();
    wait(frameSentAt + frameIntervalMs - lead());
  }

  function formatInfo(key: ModeKey): FormatRow | null {
    return get().init?.formats.find((f) => f.id === key) ?? null;
  }

  return {
    store,
    getState: store.getState,
    setState: store.setState,
    subscribe: store.subscribe,
    set,
    say,
    boot,
    apply,
    updateSettings,
    paint,
    newPicture,
    render,
    loadSourcePreview,
    strokeIsStale,
    placePending,
    anyPending,
    pendingPlaceables,
    resetHooks,
    broadcastChanged,
    broadcastFrame,
    formatInfo,
    pointerPressed,
    pointerReleased,
    trackPointer,
    get generation() {
      return generation;
    },
    get queuedSettings(): readonly QueueEntry[] {
      return queue;
    },
  };
}

export type DocumentStore = ReturnType<typeof createDocumentStore>;

// `run` in `ms` milliseconds, ahead of the page's ordinary tasks where the browser can order them
// (in a browser the preview window shares this page's thread, and the frames' beat would otherwise
// queue behind a stroke's input and drawing).
function urgentlyAfter(ms: number, run: () => void): void {
  const scheduler: unknown = Reflect.get(globalThis, 'scheduler');
  const postTask: unknown = typeof scheduler === 'object' && scheduler !== null ? Reflect.get(scheduler, 'postTask') : undefined;
  if (typeof postTask === 'function') {
    const done: unknown = postTask.call(scheduler, run, { priority: 'user-blocking', delay: Math.max(0, ms) });
    if (done instanceof Promise) done.catch(() => undefined);
    return;
  }
  setTimeout(run, ms);
}

// The preview window hears of changes through the shell's events, or in a browser through a
// broadcast channel.
function pageBroadcasts(): Broadcasts {
  let channel: BroadcastChannel | null = null;
  const post = (message: unknown) => {
    channel ??= new BroadcastChannel('vardello');
    channel.postMessage(message);
  };
  return {
    changed() {
      if (inShell()) void emit('vardello-changed').catch(() => undefined);
      else post('changed');
    },
    frame(dataUrl) {
      if (inShell()) void emit('vardello-frame', dataUrl).catch(() => undefined);
      else post({ frame: dataUrl });
    },
  };
}

// The page's one document store, also the debugging global `__vardello`.
export const documentStore: DocumentStore = createDocumentStore({
  call: callBackend,
  chain: requestChain,
  imaging: canvasImaging,
  broadcasts: pageBroadcasts(),
  now: () => Date.now(),
  frameClock: () => performance.now(),
});
Object.assign(globalThis, { __vardello: documentStore });
