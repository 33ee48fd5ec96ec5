// The members of the conversion settings the panels read and write, as the state snapshot carries
// them. The page changes members and sends the whole record back; keeping them consistent with
// each other (sizes per mode, clamps, clock and clock choice) is the back end's.

export type Rgb = [number, number, number];
export type ColorIndex = number | null;

export interface FrameSettings {
  mode: 'fill' | 'fit';
  zoom: number;
  pan: [number, number];
  place?: [number, number, number, number] | null;
  rotate: number;
  flip_h: boolean;
  flip_v: boolean;
  aspect: 'square' | 'pal' | 'ntsc';
  filter: string;
  matte: string;
}

export interface ToneSettings {
  brightness: number;
  contrast: number;
  gamma: number;
  saturation: number;
  hue: number;
  sharpen: number;
  black: number;
}

export interface DitherSettings {
  method: string;
  wide?: string | null;
  strength: number;
  spread: number;
  serpentine: boolean;
}

export interface Pin {
  x: number;
  y: number;
  kind?: string;
  own?: ColorIndex;
  id?: number;
}

export interface SettingsRecord {
  format: string;
  w: number;
  h: number;
  clock?: string;
  clock_choice?: string;
  quality?: 'fast' | 'best';
  palette: string;
  custom_palette?: { rgb: Rgb[] } | null;
  allowed: boolean[];
  tone: ToneSettings;
  dither: DitherSettings;
  edges: { protect: number; grow: number };
  frame: FrameSettings;
  cells: { bg: ColorIndex; reserve: ColorIndex };
  scpu: { vic?: string };
  mixed: { y0: number; y1: number; chunky: string };
  ks: {
    auto: number;
    kinds: string;
    blend: number;
    d025: ColorIndex;
    d026: ColorIndex;
    pins: Pin[];
    avoid: { x: number; y: number }[];
  };
  fli: { d025: ColorIndex; d026: ColorIndex };
  ecm: { mode: string; shape: string; cut: number; clean: boolean; reduce: boolean; limit: number; reserved: number };
  chars: { colors: ColorIndex[]; per_char: boolean; reduce: boolean; limit: number; reserved: number };
  sprites: { auto?: boolean; colors: number[]; owns: number[]; matches?: unknown; clear: number };
}

// The settings of a snapshot, read as the record they are.
export function settingsOf(s: unknown): SettingsRecord {
  return s as SettingsRecord;
}
