// The current tool, the selection and every tool option the user sets. The options live on in
// local storage (written 300 ms after the last change); the tool, the selection, the clipboard
// and whether sprites are hidden last only as long as the page.

import { createStore, type StoreApi } from 'zustand/vanilla';
import { defaultFillStyle, readFillStyle, type FillStyle } from '../fills/fill_style';
import { isRecord, readLocal, writeLocal } from '../store/local';

export const fillOwners = ['fill', 'gradient', 'shapes', 'text', 'image', 'pencil'] as const;
export type FillOwner = (typeof fillOwners)[number];

export function defaultFills(): Record<FillOwner, FillStyle> {
  return {
    fill: defaultFillStyle(),
    gradient: { ...defaultFillStyle(), kind: 'linear', rampColors: true },
    shapes: defaultFillStyle(),
    text: defaultFillStyle(),
    image: defaultFillStyle(),
    pencil: { ...defaultFillStyle(), kind: 'pattern' },
  };
}

export interface TextOptions {
  text: string;
  font: string;
  size: number;
  scales: Record<string, number>;
  spacing: number;
  bold: boolean;
  edges: string;
  outline: boolean;
  shadow: boolean;
}

export interface ImageOptions {
  alpha: string;
  bg: string;
  w: number;
  h: number;
  colors: string;
  dither: string;
  ditherAmount: number;
  edges: string;
  outline: boolean;
  shadow: boolean;
}

// The persisted options, in the order they are written.
export interface ToolOptions {
  brush: number;
  mirror: string;
  cellMode: string;
  pencilPattern: boolean;
  soft: boolean;
  pixelPerfect: boolean;
  pencilMode: string;
  shadeRamp: string;
  sprayFlow: number;
  secondaryClear: boolean;
  pasteDither: string;
  pasteAmount: number;
  shape: string;
  fills: Record<FillOwner, FillStyle>;
  fillRegion: string;
  gradRegion: string;
  gradReverse: boolean;
  wandAll: boolean;
  selMode: string;
  leave: string;
  transparent: number;
  text: TextOptions;
  image: ImageOptions;
  ksFaint: boolean;
}

export function defaultToolOptions(): ToolOptions {
  return {
    brush: 1,
    mirror: 'none',
    cellMode: 'recolor',
    pencilPattern: false,
    soft: false,
    pixelPerfect: true,
    pencilMode: 'draw',
    shadeRamp: '',
    sprayFlow: 30,
    secondaryClear: true,
    pasteDither: 'nearest',
    pasteAmount: 1,
    shape: 'line',
    fills: defaultFills(),
    fillRegion: 'contig',
    gradRegion: 'all',
    gradReverse: false,
    wandAll: false,
    selMode: 'new',
    leave: 'background',
    transparent: -1,
    text: {
      text: 'VARDELLO',
      font: 'builtin:8x8',
      size: 16,
      scales: { 'builtin:3x5': 2, 'builtin:8x8': 1 },
      spacing: 0,
      bold: false,
      edges: 'hard',
      outline: false,
      shadow: false,
    },
    image: {
      alpha: 'auto',
      bg: 'auto',
      w: 64,
      h: 32,
      colors: 'own',
      dither: 'nearest',
      ditherAmount: 1,
      edges: 'blend',
      outline: false,
      shadow: false,
    },
    ksFaint: false,
  };
}

const optionDefaults = defaultToolOptions();
export const persistedOptionKeys = Object.keys(optionDefaults).filter((k): k is keyof ToolOptions => k in optionDefaults);

export interface Selection {
  mask: unknown;
  float: unknown;
}

export interface ToolState extends ToolOptions {
  tool: string;
  sel: Selection;
  clip: unknown;
  selVersion: number;
  spritesHidden: boolean;
}

export const toolsKey = 'vardello.tools.v2';
export const toolSaveDelayMs = 300;

function overlay<T extends object>(base: T, stored: unknown): T {
  if (!isRecord(stored)) throw new Error('not an object');
  return { ...base, ...stored };
}

// The stored fills over the defaults, owner by owner: the pattern and the generated-pattern
// settings overlaid one level deeper, a tile that fails its check the empty tile, every value
// read as its member's type (owners the defaults don't have are dropped).
function loadFills(stored: unknown): Record<FillOwner, FillStyle> {
  const fills = defaultFills();
  if (stored === undefined) return fills;
  if (!isRecord(stored)) throw new Error('fills is not an object');
  for (const owner of fillOwners) {
    const s = stored[owner];
    if (s === undefined) continue;
    if (!isRecord(s)) throw new Error(`fills.${owner} is not an object`);
    fills[owner] = readFillStyle(s, fills[owner]);
  }
  return fills;
}

// The stored options over the defaults; anything unreadable gives the defaults whole.
export function loadToolOptions(text: string | null): ToolOptions {
  const defaults = defaultToolOptions();
  try {
    const stored: unknown = text === null ? {} : JSON.parse(text);
    if (!isRecord(stored)) throw new Error('not an object');
    const text0 = defaults.text;
    const textOptions = stored.text === undefined ? text0 : overlay(text0, stored.text);
    if (stored.text !== undefined && isRecord(stored.text) && stored.text.scales !== undefined)
      textOptions.scales = overlay(text0.scales, stored.text.scales);
    // Stored values are taken as they are, as the options' own readers expect.
    const known: Record<string, unknown> = {};
    for (const key of persistedOptionKeys) if (key in stored) known[key] = stored[key];
    return {
      ...defaults,
      ...known,
      pencilMode: 'draw',
      fills: loadFills(stored.fills),
      text: textOptions,
      image: stored.image === undefined ? defaults.image : overlay(defaults.image, stored.image),
    };
  } catch {
    return defaults;
  }
}

export function persistedOptions(state: ToolState): Partial<ToolOptions> {
  const out: Partial<ToolOptions> = {};
  const copy = <K extends keyof ToolOptions>(key: K) => {
    out[key] = state[key];
  };
  for (const key of persistedOptionKeys) copy(key);
  return out;
}

// What the tool registry hooks in: a refusal (a text shown as a message; empty for a tool that
// isn't there, refused without a word) and a note before the switch. Until the registry is there
// nothing is refused.
export const toolSwitchHooks: {
  refuse(id: string): string | null;
  beforeSwitch(from: string, to: string): void;
  say(text: string): void;
} = {
  refuse: () => null,
  beforeSwitch: () => undefined,
  say: () => undefined,
};

export interface ToolStorage {
  read(key: string): string | null;
  write(key: string, value: string): void;
}

export function createToolStore(storage: ToolStorage = { read: readLocal, write: writeLocal }) {
  const store: StoreApi<ToolState> = createStore<ToolState>()(() => ({
    ...loadToolOptions(storage.read(toolsKey)),
    tool: 'pencil',
    sel: { mask: null, float: null },
    clip: null,
    selVersion: 0,
    spritesHidden: false,
  }));
  let saveTimer: ReturnType<typeof setTimeout> | null = null;
  store.subscribe(() => {
    if (saveTimer !== null) clearTimeout(saveTimer);
    saveTimer = setTimeout(() => {
      saveTimer = null;
      try {
        storage.write(toolsKey, JSON.stringify(persistedOptions(store.getState())));
      } catch {
        // the options simply aren't kept
      }
    }, toolSaveDelayMs);
  });

  function setTool(id: string): void {
    const from = store.getState().tool;
    if (id === from) return;
    const refusal = toolSwitchHooks.refuse(id);
    if (refusal !== null) {
      if (refusal !== '') toolSwitchHooks.say(refusal);
      return;
    }
    toolSwitchHooks.beforeSwitch(from, id);
    store.setState({ tool: id });
  }

  function setOptions(partial: Partial<ToolState>): void {
    store.setState(partial);
  }

  function setFill(owner: FillOwner, partial: Partial<FillStyle>): void {
    const fills = store.getState().fills;
    store.setState({ fills: { ...fills, [owner]: { ...fills[owner], ...partial } } });
  }

  function setSel(partial: Partial<Selection>): void {
    const s = store.getState();
    store.setState({ sel: { ...s.sel, ...partial }, selVersion: s.selVersion + 1 });
  }

  const fillOf = (owner: FillOwner): FillStyle => store.getState().fills[owner];

  return {
    store,
    getState: store.getState,
    subscribe: store.subscribe,
    setTool,
    setOptions,
    setFill,
    setSel,
    fillOf,
  };
}

export type ToolStore = ReturnType<typeof createToolStore>;

export const toolStore: ToolStore = createToolStore();
Object.assign(globalThis, { __vardelloTools: toolStore });
