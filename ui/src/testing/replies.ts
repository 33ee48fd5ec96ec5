// Replies of the real back end's shape for the unit tests' fake back end: the catalogue, a fresh
// document's state snapshot and render, each with the members a test changes laid over it. The
// fake checks every reply against the commands' schema, so these stay what the back end answers.

import type { Catalogue, FormatRow, ModeKey, ReplyOf, Settings, SourceInfo, StateSnapshot } from '../protocol/commands';
import { initColorNames, initDithers, initFormatRows, initPixelAspect, initVersion } from './init_catalog';

// The catalogue's mode rows in menu order, as the back end's "init" gives them.
export const formatRows = initFormatRows;

// One mode's row.
export function formatRow(id: ModeKey): FormatRow {
  const row = formatRows().find((r) => r.id === id);
  if (!row) throw new Error(`no catalogue row ${id}`);
  return row;
}

const grays = (): [number, number, number][] => Array.from({ length: 16 }, (_, i) => [i * 17, i * 17, i * 17]);

// A new document's settings, with changes laid over them.
export function settingsFixture(change: (s: Settings) => void = () => undefined): Settings {
  const s: Settings = {
    allowed: [true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true],
    cells: {
      bg: null,
      reserve: null,
    },
    chars: {
      colors: [null, null, null, null],
      limit: 256,
      per_char: false,
      reduce: true,
      reserved: 0,
    },
    clock: '64',
    custom_palette: null,
    dither: {
      method: 'pair2',
      serpentine: true,
      spread: 0.15000000596046448,
      strength: 1.0,
      wide: 'diagonal',
    },
    ecm: {
      clean: true,
      cut: 0.5,
      limit: 64,
      mode: 'ecm',
      reduce: true,
      reserved: 0,
      shape: 'auto',
    },
    edges: {
      grow: 0,
      protect: 0.0,
    },
    fli: {
      d025: null,
      d026: null,
    },
    format: 'koala',
    frame: {
      aspect: 'square',
      filter: 'lanczos',
      flip_h: false,
      flip_v: false,
      matte: '#000000',
      mode: 'fill',
      pan: [0.5, 0.5],
      rotate: 0.0,
      zoom: 1.0,
    },
    h: 200,
    ks: {
      auto: 64,
      avoid: [],
      blend: 0.5,
      d025: null,
      d026: null,
      kinds: 'both',
      pins: [],
    },
    mixed: {
      chunky: '2x2',
      y0: 64,
      y1: 128,
    },
    palette: 'colodore',
    quality: 'fast',
    scpu: {
      vic: 'c64',
    },
    sprites: {
      auto: true,
      clear: 0,
      colors: [4, 0, 12, 1],
      matches: ['#ff00ff', '#000000', '#808080', '#ffffff'],
      owns: [12, 12, 12, 12, 12, 12, 12, 12],
    },
    tone: {
      black: 0.0,
      brightness: 0.0,
      contrast: 1.0,
      gamma: 1.0,
      hue: 0.0,
      saturation: 1.0,
      sharpen: 0.0,
    },
    w: 160,
  };
  change(s);
  return s;
}

export function catalogueFixture(): Catalogue {
  return {
    version: initVersion,
    formats: formatRows(),
    palettes: [{ id: 'colodore', name: 'Colodore', rgb: grays() }],
    color_names: initColorNames(),
    dithers: initDithers(),
    defaults: settingsFixture(),
    pixel_aspect: initPixelAspect(),
  };
}

export function sourceFixture(name: string, w: number, h: number, extra: Partial<SourceInfo> = {}): SourceInfo {
  return { name, path: null, w, h, alpha: false, ...extra };
}

// The state snapshot of a fresh document, with members laid over it.
export function snapshotFixture(extra: Partial<StateSnapshot> = {}): StateSnapshot {
  return {
    can_redo: false,
    can_undo: false,
    dirty: false,
    edits: 0,
    history: [],
    history_note: null,
    imported: null,
    path: null,
    presets: { for_new: null, list: [] },
    refine_held: false,
    see_through: null,
    selections: [],
    settings: settingsFixture(),
    sketch: 0,
    source: null,
    source_lost: null,
    ...extra,
  };
}

// A shown picture of the render's shape over the plane `base`: nothing hand-painted, no sketch,
// of the document generation `doc`.
export function pictureFixture(w: number, h: number, px: [number, number], base: Uint8Array, doc: number) {
  return {
    ...renderFixture(w, h, { px }),
    base,
    layer: new Uint8Array(w * h).fill(255),
    shown: Uint8Array.from(base),
    sketch: null,
    doc,
  };
}

// A render's JSON of a w × h picture, with members laid over it.
export function renderFixture(w: number, h: number, extra: Partial<ReplyOf<'render'>> = {}): ReplyOf<'render'> {
  return {
    w,
    h,
    px: [1, 1],
    clash: [],
    usage: { frame: null, sprites: null },
    report: null,
    bg: 0,
    crop: [0, 0, w, h],
    src_size: [w, h],
    frame: { screen: [w, h], band: 0, place: [0, 0, 1, 1], fill: [0, 0, 1, 1], fit: [0, 0, 1, 1] },
    screen: { top: 51, left: 24 },
    palette: grays(),
    used: Array.from({ length: 16 }, () => 0),
    ms: 1,
    refined: false,
    edges: null,
    has_sketch: false,
    ...extra,
  };
}
