// What the document store holds: the page's copy of the back end's document, the last picture and
// the view's choices. Apart from the store so that the parts it is composed of (the settings
// queue, the renders, the automatic refine, the source image, painting) read and write the same
// state without reaching up to the store that composes them.

import type { Catalogue, CommandName, FormatRow, ReplyOf, StateSnapshot } from '../protocol/commands';
import type { PreviewBitmap } from './source_preview';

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

// The state as the store's parts reach it: read, written (unchanged parts kept), and the status
// line's message said.
export interface DocumentAccess {
  get: () => DocumentState;
  set: (partial: Partial<DocumentState>) => void;
  say: (text: string, kind?: Message['kind']) => void;
}

// A hires pixel's width over a raster line's height under the settings' aspect, as the catalogue gives it.
export function aspectFactor(s: Pick<DocumentState, 'doc' | 'init'>): number {
  const aspect = s.doc?.settings.frame.aspect;
  return (aspect && s.init?.pixel_aspect[aspect]) ?? 1;
}

// The catalogue row of the document's format: what the page asks of a mode, it asks of its row.
export function formatRowOf(s: Pick<DocumentState, 'doc' | 'init'>): FormatRow | null {
  const format = s.doc?.settings.format;
  return (format && s.init?.formats.find((f) => f.id === format)) || null;
}
