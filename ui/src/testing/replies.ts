// Replies of the real back end's shape for the unit tests' fake back end: the catalogue, a fresh
// document's state snapshot and render, each with the members a test changes laid over it. The
// fake checks every reply against the commands' schema, so these stay what the back end answers.

import type { Catalogue, FormatRow, ReplyOf, Settings, SourceInfo, StateSnapshot } from '../protocol/commands';

// The catalogue's mode rows in menu order (summaries left out).
export const formatRows = (): FormatRow[] => [
  { id: 'hires', name: 'Hires bitmap', group: 'standard', w: 320, h: 200, px: [1, 1], size: { kind: 'fixed' }, cells: { kind: 'free', cw: 8, ch: 8, colors: 2 }, raced: false, clocks: [], band: 0, summary: '', family: 'plain_bitmap', machine: 'c64', multicolor: false, refines: true, options: [], clash_cell: [8, 8], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 0 } },
  { id: 'koala', name: 'Multicolor bitmap (Koala)', group: 'standard', w: 160, h: 200, px: [2, 1], size: { kind: 'fixed' }, cells: { kind: 'background', cw: 4, ch: 8, colors: 3 }, raced: false, clocks: [], band: 0, summary: '', family: 'plain_bitmap', machine: 'c64', multicolor: true, refines: true, options: ['cells.bg', 'cells.reserve'], clash_cell: [4, 8], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 0 } },
  { id: 'afli', name: 'Hires FLI (AFLI)', group: 'standard', w: 296, h: 200, px: [1, 1], size: { kind: 'fixed' }, cells: { kind: 'free', cw: 8, ch: 1, colors: 2 }, raced: false, clocks: [], band: 24, summary: '', family: 'fli', machine: 'c64', multicolor: false, refines: true, options: [], clash_cell: [8, 1], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 0 } },
  { id: 'fli', name: 'Multicolor FLI', group: 'standard', w: 148, h: 200, px: [2, 1], size: { kind: 'fixed' }, cells: { kind: 'special' }, raced: false, clocks: [], band: 12, summary: '', family: 'fli', machine: 'c64', multicolor: true, refines: true, options: ['cells.bg'], clash_cell: [4, 1], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 0 } },
  { id: 'hiresspr', name: 'Hires + sprites', group: 'enhanced', w: 320, h: 200, px: [1, 1], size: { kind: 'fixed' }, cells: { kind: 'special' }, raced: false, clocks: [], band: 0, summary: '', family: 'bitmap_sprites', machine: 'c64', multicolor: false, refines: false, options: ['ks'], clash_cell: [8, 8], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 2 } },
  { id: 'koalaspr', name: 'Multicolor + sprites', group: 'enhanced', w: 320, h: 200, px: [1, 1], size: { kind: 'fixed' }, cells: { kind: 'special' }, raced: false, clocks: [], band: 0, summary: '', family: 'bitmap_sprites', machine: 'c64', multicolor: true, refines: false, options: ['cells.bg', 'cells.reserve', 'ks'], clash_cell: [8, 8], painting: { columns: 2, tied: false, band_clock: 0, cell_colors: 3 } },
  { id: 'hiresfli', name: 'Hires FLI + sprites', group: 'enhanced', w: 320, h: 200, px: [1, 1], size: { kind: 'fixed' }, cells: { kind: 'free', cw: 8, ch: 2, colors: 2 }, raced: false, clocks: [], band: 0, summary: '', family: 'fli_sprites', machine: 'c64', multicolor: false, refines: true, options: ['fli'], clash_cell: [8, 2], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 0 } },
  { id: 'koalafli', name: 'Multicolor FLI + sprites', group: 'enhanced', w: 160, h: 200, px: [2, 1], size: { kind: 'fixed' }, cells: { kind: 'special' }, raced: false, clocks: [], band: 0, summary: '', family: 'fli_sprites', machine: 'c64', multicolor: true, refines: true, options: ['cells.bg', 'fli'], clash_cell: [4, 2], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 0 } },
  { id: 'hireschars', name: 'Hires characters', group: 'elements', w: 320, h: 200, px: [1, 1], size: { kind: 'free', max_w: 320, max_h: 200, step_w: 8, step_h: 8 }, cells: { kind: 'special' }, raced: false, clocks: [], band: 0, summary: '', family: 'chars', machine: 'c64', multicolor: false, refines: false, options: ['chars'], clash_cell: [8, 8], charset: { glyphs: 256, shared: 1 }, painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 2 } },
  { id: 'mcchars', name: 'Multicolor characters', group: 'elements', w: 160, h: 200, px: [2, 1], size: { kind: 'free', max_w: 160, max_h: 200, step_w: 4, step_h: 8 }, cells: { kind: 'special' }, raced: false, clocks: [], band: 0, summary: '', family: 'chars', machine: 'c64', multicolor: true, refines: false, options: ['chars'], clash_cell: [4, 8], charset: { glyphs: 256, shared: 3 }, painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 2 } },
  { id: 'ecmchars', name: 'ECM characters', group: 'elements', w: 320, h: 200, px: [1, 1], size: { kind: 'free', max_w: 320, max_h: 200, step_w: 8, step_h: 8 }, cells: { kind: 'special' }, raced: false, clocks: [], band: 0, summary: '', family: 'chars', machine: 'c64', multicolor: false, refines: false, options: ['chars'], clash_cell: [8, 8], charset: { glyphs: 64, shared: 4 }, painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 2 } },
  { id: 'ecm', name: 'Charset logo (ECM)', group: 'elements', w: 320, h: 64, px: [1, 1], size: { kind: 'free', max_w: 320, max_h: 200, step_w: 8, step_h: 8 }, cells: { kind: 'special' }, raced: false, clocks: [], band: 0, summary: '', family: 'logo', machine: 'c64', multicolor: false, refines: false, options: ['ecm'], clash_cell: [8, 8], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 2 } },
  { id: 'sprites', name: 'Sprite sheet (multicolor)', group: 'elements', w: 96, h: 42, px: [2, 1], size: { kind: 'free', max_w: 96, max_h: 189, step_w: 12, step_h: 21 }, cells: { kind: 'special' }, raced: false, clocks: [], band: 0, summary: '', family: 'sprite_sheet', machine: 'c64', multicolor: true, refines: false, options: ['sprites'], clash_cell: [12, 21], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 0 } },
  { id: 'hires16', name: 'Hires, 16 colors per pixel', group: 'ultimate', w: 320, h: 200, px: [1, 1], size: { kind: 'free', max_w: 384, max_h: 200, step_w: 1, step_h: 1 }, cells: { kind: 'none' }, raced: true, clocks: [64], band: 0, summary: '', family: 'raced', machine: 'ultimate', multicolor: false, refines: false, options: [], clash_cell: [1, 1], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 0 } },
  { id: 'hires240', name: 'Hires 240, 16 colors per pixel', group: 'ultimate', w: 320, h: 200, px: [1, 1], size: { kind: 'free', max_w: 384, max_h: 200, step_w: 8, step_h: 1 }, cells: { kind: 'none' }, raced: true, clocks: [48], band: 0, summary: '', family: 'raced', machine: 'ultimate', multicolor: false, refines: false, options: [], clash_cell: [1, 1], painting: { columns: 1, tied: true, band_clock: 0, cell_colors: 0 } },
  { id: 'mixed', name: 'Hires band + chunky', group: 'ultimate', w: 320, h: 200, px: [1, 1], size: { kind: 'free', max_w: 384, max_h: 200, step_w: 64, step_h: 1, screen_widths: true }, cells: { kind: 'none' }, raced: true, clocks: [64, 48], band: 0, summary: '', family: 'raced', machine: 'ultimate', multicolor: false, refines: false, options: ['mixed'], clash_cell: [1, 1], painting: { columns: 1, tied: false, band_clock: 48, cell_colors: 0 } },
  { id: 'chunky160', name: 'Chunky 160 × 200', group: 'ultimate', w: 160, h: 200, px: [2, 1], size: { kind: 'fixed' }, cells: { kind: 'none' }, raced: true, clocks: [64, 48], band: 0, summary: '', family: 'raced', machine: 'ultimate', multicolor: false, refines: false, options: [], clash_cell: [1, 1], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 0 } },
  { id: 'chunky80', name: 'Chunky 80 × 50', group: 'ultimate', w: 80, h: 50, px: [4, 4], size: { kind: 'fixed' }, cells: { kind: 'none' }, raced: true, clocks: [64, 48], band: 0, summary: '', family: 'raced', machine: 'ultimate', multicolor: false, refines: false, options: [], clash_cell: [1, 1], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 0 } },
  { id: 'koalascpu', name: 'Multicolor, background per 4 × 1', group: 'supercpu', w: 160, h: 200, px: [2, 1], size: { kind: 'fixed' }, cells: { kind: 'special' }, raced: false, clocks: [], band: 0, summary: '', family: 'supercpu', machine: 'supercpu', multicolor: true, refines: true, options: ['cells.reserve', 'scpu'], clash_cell: [4, 1], painting: { columns: 1, tied: false, band_clock: 0, cell_colors: 0 } },
];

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
    version: '0.1.0',
    formats: formatRows(),
    palettes: [{ id: 'colodore', name: 'Colodore', rgb: grays() }],
    color_names: ['black', 'white', 'red', 'cyan', 'purple', 'green', 'blue', 'yellow', 'orange', 'brown', 'light red', 'dark gray', 'gray', 'light green', 'light blue', 'light gray'],
    dithers: ['none', 'bayer2', 'bayer4', 'bayer8', 'blue', 'pair2', 'pair4', 'floyd', 'atkinson', 'sierra', 'jjn', 'stucki', 'burkes', 'sierra3', 'sierra2'],
    defaults: settingsFixture(),
    pixel_aspect: { square: 1, pal: 0.9365, ntsc: 0.75 },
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
