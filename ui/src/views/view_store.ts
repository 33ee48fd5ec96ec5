// The on/off state of the picture checks and a few view preferences. Four of them live on in
// local storage, written at once on every change.

import { createStore, type StoreApi } from 'zustand/vanilla';
import { isRecord, readLocal, writeLocal } from '../store/local';

export interface ViewState {
  luma: 'off' | 'lstar' | 'levels';
  strays: boolean;
  specks: boolean;
  clickFix: boolean;
  jaggies: boolean;
  trace: boolean;
  traceOpacity: number;
  traceMode: 'over' | 'under';
  folded: boolean;
  sidePanels: boolean;
}

export const viewsKey = 'vardello.views';

export function defaultViewState(): ViewState {
  return {
    luma: 'off',
    strays: false,
    specks: false,
    clickFix: false,
    jaggies: false,
    trace: false,
    traceOpacity: 0.4,
    traceMode: 'over',
    folded: false,
    sidePanels: true,
  };
}

export function loadViewPreferences(text: string | null): ViewState {
  const state = defaultViewState();
  let stored: unknown;
  try {
    stored = text === null ? null : JSON.parse(text);
  } catch {
    return state;
  }
  if (!isRecord(stored)) return state;
  const s = stored;
  if (typeof s.traceOpacity === 'number' && Number.isFinite(s.traceOpacity))
    state.traceOpacity = Math.min(1, Math.max(0.05, s.traceOpacity));
  state.traceMode = s.traceMode === 'under' ? 'under' : 'over';
  state.specks = s.specks === true;
  state.folded = s.folded === true;
  return state;
}

export interface ViewStorage {
  read(key: string): string | null;
  write(key: string, value: string): void;
}

export function createViewStore(storage: ViewStorage = { read: readLocal, write: writeLocal }) {
  const store: StoreApi<ViewState> = createStore<ViewState>()(() => loadViewPreferences(storage.read(viewsKey)));
  store.subscribe((s) => {
    try {
      storage.write(
        viewsKey,
        JSON.stringify({ traceOpacity: s.traceOpacity, traceMode: s.traceMode, specks: s.specks, folded: s.folded }),
      );
    } catch {
      // not kept
    }
  });
  return {
    store,
    getState: store.getState,
    subscribe: store.subscribe,
    set: (partial: Partial<ViewState>) => store.setState(partial),
  };
}

export type ViewStore = ReturnType<typeof createViewStore>;

export const viewStore: ViewStore = createViewStore();
Object.assign(globalThis, { __vardelloViews: viewStore });
