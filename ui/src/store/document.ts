// The page's copy of the back end's document and the one road by which the page changes it: the
// document calls (their state shown with the render sent right behind them where they change the
// picture), pending placeables and reset hooks. The store is composed of parts, each its own
// module: the settings queue, the renders, painting, the automatic refine, the source image and
// the messages to the preview window.

import { createStore, type StoreApi } from 'zustand/vanilla';
import type { FormatRow, ModeKey } from '../protocol/commands';
import { createAutoRefine } from './auto_refine';
import { callBackend, type Call, type CallArgs } from './call';
import { RequestChain, requestChain } from './chain';
import { formatRowOf, initialDocumentState, type DocumentAccess, type DocumentCommand, type DocumentState } from './document_state';
import { macNaming } from './keys';
import { errorText, settled } from './outcome';
import { createPainting } from './painting';
import { createPreviewBroadcasts, pageBroadcasts, type Broadcasts } from './preview_broadcasts';
import { createRendering } from './rendering';
import { createSettingsQueue } from './settings_queue';
import { withSharedParts } from './shared_parts';
import { createSourceImage } from './source_image';
import { canvasImaging, type PreviewImaging } from './source_preview';

export type { Catalogue, FormatRow, ModeKey, Settings, StateSnapshot } from '../protocol/commands';
export { autoRefineKey, autoRefineOn, setAutoRefine } from './auto_refine';
export {
  aspectFactor,
  formatRowOf,
  initialDocumentState,
  type DocState,
  type DocumentCommand,
  type DocumentState,
  type Message,
  type Picture,
  type RenderReply,
  type View,
} from './document_state';
export { paintBody, type StrokePicture } from './painting';
export type { Broadcasts } from './preview_broadcasts';

// Something that must be placed into the picture before it is saved, exported or run.
export interface PendingPlaceable {
  has(): boolean;
  place(): void | Promise<void>;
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

const replacingCommands = new Set(['open_file', 'open_file_bytes', 'open_project', 'recover', 'new']);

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
  const after = { doc: partial.doc ?? now.doc, init: partial.init ?? now.init };
  if (formatRowOf(after)?.painting.paints !== 'letter') return partial;
  if (formatRowOf(now)?.painting.paints !== 'letter') {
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
  function say(text: string, kind: 'info' | 'error' = 'info'): void {
    set({ message: { text: macNaming(text), kind, at: deps.now() } });
  }
  const access: DocumentAccess = { get, set, say };
  const { call, chain } = deps;

  // A document replaced (opened, recovered, new) is a new generation: what was drawn on the old
  // one doesn't land.
  let generation = 0;
  const pendingPlaceables = new Set<PendingPlaceable>();
  const resetHooks = new Set<() => void>();

  // The parts, each handed what it needs of the others.
  const preview = createPreviewBroadcasts(deps.broadcasts, () => (deps.frameClock ? deps.frameClock() : deps.now()));
  const refine = createAutoRefine({ get, call, chain, render: () => rendering.render(), formatInfo });
  const rendering = createRendering({ access, call, chain, generation: () => generation, refine, changed: preview.changed });
  const sourceImage = createSourceImage({ access, call, chain, imaging: deps.imaging, confirmed: () => settings.confirmed });
  const settings = createSettingsQueue({
    access,
    call,
    chain,
    rendering,
    stopRefine: refine.stop,
    loadSourceImage: sourceImage.load,
  });
  const painting = createPainting({
    access,
    generation: () => generation,
    send: (...rest) => documentCall('paint', true, ...rest),
    painted: refine.painted,
  });

  async function boot(): Promise<void> {
    const init = await call('init');
    const state = await call('state');
    const doc = settings.confirmedBy(state.json, false);
    set({ init: init.json, doc });
    void rendering.render();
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
    const { answer, picture } = await chain.run(async () => {
      const sent = call(command, ...rest);
      const render = withPicture ? rendering.sendBehind() : null;
      return { answer: await settled(sent), picture: render ? await settled(render) : null };
    });
    if (answer.status === 'rejected') {
      say(errorText(answer.reason), 'error');
      // The picture of what the back end kept replaces the local copy (a stroke painted it already).
      if (picture) rendering.showOutcome(picture);
      return false;
    }
    const reply = answer.value.json;
    const keeps = args !== undefined && 'keep' in args && args.keep === true;
    const replaces = replacingCommands.has(command) && !keeps;
    const doc = settings.confirmedBy(reply, !replaces);
    if (replaces) {
      generation += 1;
      sourceImage.forget();
      for (const hook of [...resetHooks]) hook();
    }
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
      rendering.settingsChange();
      rendering.followsNote(reply.note ?? null);
    }
    if (picture) rendering.showOutcome(picture, doc);
    else void rendering.render();
    void sourceImage.load();
    return true;
  }

  function newPicture(format: ModeKey): Promise<boolean> {
    set({ fit: true, pan: [0, 0] });
    return apply('new', { format });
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
    updateSettings: settings.update,
    paint: painting.paint,
    newPicture,
    render: rendering.render,
    loadSourcePreview: sourceImage.load,
    strokeIsStale: painting.strokeIsStale,
    placePending,
    anyPending,
    pendingPlaceables,
    resetHooks,
    broadcastChanged: preview.changed,
    broadcastFrame: preview.frame,
    formatInfo,
    pointerPressed: refine.pointerPressed,
    pointerReleased: refine.pointerReleased,
    trackPointer: refine.trackPointer,
    get generation() {
      return generation;
    },
    get queuedSettings() {
      return settings.entries;
    },
  };
}

export type DocumentStore = ReturnType<typeof createDocumentStore>;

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
