// The Pencil's brush picked up from the selection (Ctrl+B): taken from the floating piece or the
// selected pixels, dropped again when the format's pixels change shape or the settings leave one
// of its colours out.

import { documentStore, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import type { SelectionEditRow } from '../views/view_extensions';
import { brushStore, usualBrush, type BrushPiece } from './brush_store';
import { putBackFloat } from './floating';
import { currentFloat, currentMask, maskBounds, seeThroughColour } from './selection';

const warn = (text: string) => void showToast(text, { kind: 'warn' });

export const shapeGone = 'The brush picked up from the selection is gone: this format\'s pixels are another shape. Pick it up again (Ctrl+B).';
export const coloursGone = 'The brush picked up from the selection is gone: the picture\'s colors leave some of its colors out.';

// The pixels that paint, cropped to their box; null when none.
function cropped(w: number, h: number, at: (x: number, y: number) => number): BrushPiece | null {
  const on = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) on[y * w + x] = Number(at(x, y) !== 255);
  const b = maskBounds(on, w);
  if (!b) return null;
  const pix = new Uint8Array(b.w * b.h);
  for (let y = 0; y < b.h; y++) for (let x = 0; x < b.w; x++) pix[y * b.w + x] = at(b.x + x, b.y + y);
  return { w: b.w, h: b.h, pix };
}

export function brushFromSelection(): boolean {
  const pic = documentStore.getState().pic;
  if (!pic) return false;
  const f = currentFloat();
  let brush: BrushPiece | null;
  if (f) {
    const clear = seeThroughColour();
    brush = cropped(f.w, f.h, (x, y) => {
      const v = f.pix[y * f.w + x];
      return v === clear ? 255 : v;
    });
    if (!brush) {
      warn('The floating piece is all transparent: nothing to paint with.');
      return false;
    }
  } else {
    const mask = currentMask(pic);
    brush = mask ? cropped(pic.w, pic.h, (x, y) => (mask[y * pic.w + x] ? pic.shown[y * pic.w + x] & 15 : 255)) : null;
    if (!brush) {
      warn('Select the pixels to paint with first.');
      return false;
    }
  }
  const after = f ? (f.from !== null || f.label === 'Duplicate' ? ' The piece is back where it was.' : ' The piece was not placed.') : '';
  if (f) putBackFloat();
  toolStore.setSel({ mask: null });
  brushStore.setState({ custom: brush });
  toolStore.setTool('pencil');
  toolStore.setOptions({ pencilMode: 'draw' });
  showToast(`Brush: ${brush.w} × ${brush.h} pixels (Pencil).${after} Edit ▸ Brush ▸ Usual brush goes back to the square or round one.`);
  return true;
}

// A new render: the brush goes when the pixels changed shape or its colours aren't allowed.
let lastShape: string | null = null;

export function checkPickedBrush(pic: Picture): void {
  const s = documentStore.getState();
  const tied = s.doc ? documentStore.formatInfo(s.doc.settings.format)?.painting.tied === true : false;
  const shape = `${pic.px[0]}x${pic.px[1]}/${tied ? 1 : 0}`;
  const before = lastShape;
  lastShape = shape;
  const brush = brushStore.getState().custom;
  if (!brush) return;
  if (before !== null && before !== shape) {
    usualBrush();
    warn(shapeGone);
    return;
  }
  const allowed = s.doc?.settings.allowed;
  if (allowed && brush.pix.some((v) => v !== 255 && allowed[v & 15] === false)) {
    usualBrush();
    warn(coloursGone);
  }
}

// The Edit menu's rows for the brush (the actions' table finds them under their ids).
export const pickedBrushEdits: readonly SelectionEditRow[] = [
  ['brushFromSel', () => void brushFromSelection()],
  ['roundBrush', usualBrush],
];

export const brushPicked = (): boolean => brushStore.getState().custom !== null;
