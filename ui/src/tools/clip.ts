// Copy, cut and paste: the application's own clip (with the pixel shape it was copied in), the
// system clipboard's PNG both ways, and pasted outside pictures fitted to the picture and turned
// into its colours. A paste arrives as a floating piece under the Move tool.

import { askBackend, cellAwareRule, LatestRequest, pieceFromRgba, pieceToImage, rgbaToPiece } from '../paint/dither_client';
import { isOrdered, methodLabel } from '../paint/piece_dither';
import { convertPixelShape } from '../paint/piece';
import { unclearedText } from '../paint/stroke_report';
import { formatCount } from '../store/counts';
import { documentStore } from '../store/document';
import { showToast, toastMark } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import { overlay } from '../views/overlay';
import type { SelectionEditRow } from '../views/view_extensions';
import { clearTransforms, dropFloat, floatNotice, moveHooks, pasteSourceSlot, placeFloat, setFloat } from './floating';
import { cappedSize, decodeCap, decodePicture, resampleRgba } from './picture_decoder';
import { paintSelected } from './selection_edits';
import { currentFloat, currentMask, leaveColour, selectFirst, selectionPiece, type Clip, type FloatingPiece } from './selection';

const warn = (text: string) => void showToast(text, { kind: 'warn' });

function isClip(c: unknown): c is Clip {
  return typeof c === 'object' && c !== null && 'pix' in c && 'px' in c && c.pix instanceof Uint8Array;
}

export function currentClip(): Clip | null {
  const c = toolStore.getState().clip;
  return isClip(c) ? c : null;
}

async function encodePng(rgba: Uint8ClampedArray, w: number, h: number): Promise<Blob> {
  const c = new OffscreenCanvas(w, h);
  const ctx = c.getContext('2d');
  if (!ctx) throw new Error('no canvas');
  ctx.putImageData(new ImageData(new Uint8ClampedArray(rgba), w, h), 0, 0);
  return c.convertToBlob({ type: 'image/png' });
}

// Written while the key's handler still runs (WebKitGTK refuses a write after an await); a
// refusal is ignored, the internal clip holds the pixels anyway.
function writeSystemClipboard(clip: Clip): void {
  try {
    const png = encodePng(pieceToImage(clip), clip.w, clip.h);
    // A failed encoding is the clipboard's refusal, also when there is no clipboard to take it.
    png.catch(() => undefined);
    void navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]).catch(() => undefined);
  } catch {
    // no clipboard in this page
  }
}

export async function copySelection(cut: boolean): Promise<void> {
  const since = toastMark();
  const pic = documentStore.getState().pic;
  if (!pic) return;
  const f = currentFloat();
  const piece = f ? { w: f.w, h: f.h, pix: f.pix.slice() } : selectionPiece(pic);
  if (!piece) {
    warn(selectFirst);
    return;
  }
  const clip: Clip = { w: piece.w, h: piece.h, pix: piece.pix, px: [pic.px[0], pic.px[1]] };
  toolStore.setOptions({ clip });
  writeSystemClipboard(clip);
  const size = `${piece.w} × ${piece.h}`;
  if (cut && !f && currentMask(pic)) {
    // The cut's own notice leads whatever its paint says (the cells' question, what they refused
    // or recoloured), so that neither hides the other.
    const { changed, refused, said } = await paintSelected('Cut', leaveColour(), `Cut ${size}.`, since);
    if (changed === 0 && refused > 0) showToast(`Copied ${size}. ${unclearedText(refused)}`, { kind: 'warn', join: since });
    else if (!said) showToast(`Cut ${size}`, { join: since });
    return;
  }
  if (cut && f) void dropFloat('Cut');
  showToast(`${cut ? 'Cut' : 'Copied'} ${size}`, { join: since });
}

// Where a paste goes: centred on the hovered pixel, else the view's centre, kept inside the
// picture along each axis it fits on.
function pastePlace(w: number, h: number, pw: number, ph: number): [number, number] {
  const [cx, cy] = overlay.hover ?? overlay.center ?? [Math.floor(pw / 2), Math.floor(ph / 2)];
  let x = Math.round(cx - w / 2);
  let y = Math.round(cy - h / 2);
  if (w <= pw) x = Math.max(0, Math.min(pw - w, x));
  if (h <= ph) y = Math.max(0, Math.min(ph - h, y));
  return [x, y];
}

// The newest paste: one that waited for the cells' question of the piece it placed first gives
// way to a paste made meanwhile.
let pastes = 0;

export async function pastePiece(clip: Clip | null = currentClip(), label = 'Paste', since = toastMark()): Promise<boolean> {
  const pic = documentStore.getState().pic;
  if (!pic) return false;
  if (!clip) {
    showToast('Nothing to paste: copy a selection, or a picture in another program.', { kind: 'warn', join: since });
    return false;
  }
  const paste = ++pastes;
  const piece = convertPixelShape(clip, clip.px, pic.px);
  // Where the pointer was at the paste, however long it waits.
  const [x, y] = pastePlace(piece.w, piece.h, pic.w, pic.h);
  if (currentFloat()) {
    // The piece floating now is placed first. When its cells ask, the paste waits for the answer
    // (the question stays up on its own); a placing dropped drops the paste too.
    const placed = await placeFloat(false, since, true);
    if (placed?.asked && (await placed.answer) === 'cancel') return false;
    if (paste !== pastes || currentFloat()) return false;
  }
  const now = documentStore.getState().pic;
  if (!now || now.doc !== pic.doc || now.w !== pic.w || now.h !== pic.h) return false;
  toolStore.setTool('move');
  clearTransforms();
  const mask0 = currentMask(pic);
  setFloat({ w: piece.w, h: piece.h, pix: piece === clip ? clip.pix.slice() : piece.pix, x, y, from: null, mask0, label }, null);
  if (piece.w !== clip.w || piece.h !== clip.h)
    floatNotice(
      `Pasted as ${piece.w} × ${piece.h} (copied as ${clip.w} × ${clip.h} in another pixel shape), at the same size on the screen. Enter places it.`,
      since,
    );
  return true;
}

// The size an outside picture pastes at: its width corrected for the pixel shape, then fitted
// into the picture.
export function pasteSize(W: number, H: number, px: readonly [number, number], pw: number, ph: number): { w: number; h: number; fitted: boolean } {
  const w0 = Math.max(1, Math.round((W * px[1]) / px[0]));
  const k = Math.min(1, pw / w0, ph / H);
  return { w: Math.max(1, Math.round(w0 * k)), h: Math.max(1, Math.round(H * k)), fitted: k < 1 };
}

// A pasted outside picture's RGBA pixels, kept to dither it again; valid while its pix floats.
interface PasteDitherSource {
  pix: Uint8Array;
  rgba: Uint8ClampedArray;
  w: number;
  h: number;
  where: string;
}

let pasteSource: PasteDitherSource | null = null;
const pasteRequests = new LatestRequest();
pasteSourceSlot.clear = () => {
  pasteSource = null;
};

function liveSource(f: FloatingPiece | null = currentFloat()): PasteDitherSource | null {
  return f && pasteSource && pasteSource.pix === f.pix ? pasteSource : null;
}

// The dither phase of a place: an ordered map's column (in format pixels) and row modulo 64, and
// the offset inside one format pixel.
function phaseKey(x: number, y: number, method: string): string {
  const pw = documentStore.getState().pic?.px[0] ?? 1;
  const inside = ((x % pw) + pw) % pw;
  if (!isOrdered(method)) return `${inside}`;
  const col = Math.floor(x / pw);
  return `${((col % 64) + 64) % 64},${((y % 64) + 64) % 64},${inside}`;
}

// Asks the back end for the piece where its answer may differ from the local dither.
function askPasteDither(f: FloatingPiece, source: PasteDitherSource, mereMove: boolean): void {
  const { pasteDither: method, pasteAmount: amount } = toolStore.getState();
  const pic = documentStore.getState().pic;
  const input = pieceFromRgba(source.rgba, source.w, source.h, { method, amount, x0: f.x, y0: f.y });
  if (mereMove && cellAwareRule(pic, input) === null) return;
  askBackend(
    pasteRequests,
    input,
    pic,
    { key: f.pix, x0: f.x, y0: f.y },
    () => {
      const cur = currentFloat();
      return { key: cur?.pix ?? null, x0: cur?.x ?? NaN, y0: cur?.y ?? NaN };
    },
    (pix) => {
      const cur = currentFloat();
      if (!cur || !pasteSource) return;
      pasteSource.pix = pix;
      setFloat({ ...cur, pix });
    },
  );
}

// The pasted picture dithered again at the piece's place with the paste's method and amount.
export function ditherPaste(f: FloatingPiece | null = currentFloat(), mereMove = false): void {
  const source = liveSource(f);
  if (!f || !source) return;
  const { pasteDither: method, pasteAmount: amount } = toolStore.getState();
  const piece = rgbaToPiece(source.rgba, source.w, source.h, method === 'nearest' ? {} : { method, amount, x0: f.x, y0: f.y });
  source.pix = piece.pix;
  source.where = phaseKey(f.x, f.y, method);
  const next = { ...f, pix: piece.pix };
  clearTransforms();
  setFloat(next);
  askPasteDither(next, source, mereMove);
}

moveHooks.moved = (f) => {
  const source = liveSource(f);
  if (!source) return;
  const method = String(toolStore.getState().pasteDither);
  if (method === 'nearest') return;
  if (phaseKey(f.x, f.y, method) !== source.where) ditherPaste(f, true);
  else askPasteDither(f, source, true);
};

// Whether a pasted outside picture floats (the Move bar offers its dither then).
export function pastedPictureFloats(): boolean {
  return liveSource() !== null;
}

export async function pastePicture(blob: Blob, since = toastMark()): Promise<void> {
  const pic = documentStore.getState().pic;
  if (!pic) return;
  const clip = currentClip();
  // Only a picture of the clip's size can be the clip; any other is drawn at once at the size it
  // pastes at (a huge one is never held whole).
  const clipSized = (w: number, h: number) => clip !== null && clip.w === w && clip.h === h;
  const decoded = await decodePicture(blob, decodeCap, (w, h) => {
    if (clipSized(w, h)) return [w, h];
    const size = pasteSize(w, h, pic.px, pic.w, pic.h);
    return [size.w, size.h];
  });
  const [cw, ch] = cappedSize(decoded.W, decoded.H);
  if (clip && clipSized(cw, ch)) {
    const first = rgbaToPiece(decoded.rgba, decoded.w, decoded.h);
    if (clip.pix.every((v, i) => v === first.pix[i])) {
      if ((await pastePiece(clip, 'Paste', since)) && clip.px[0] === pic.px[0] && clip.px[1] === pic.px[1]) floatNotice(`Pasted ${clip.w} × ${clip.h}`, since);
      return;
    }
  }
  const size = pasteSize(cw, ch, pic.px, pic.w, pic.h);
  const rgba = resampleRgba(decoded.rgba, decoded.w, decoded.h, size.w, size.h);
  const { pasteDither } = toolStore.getState();
  const dithered = pasteDither !== 'nearest';
  const piece = rgbaToPiece(rgba, size.w, size.h);
  if (!(await pastePiece({ ...piece, px: [pic.px[0], pic.px[1]] }, 'Paste', since))) return;
  const f = currentFloat();
  if (f) {
    pasteSource = { pix: f.pix, rgba, w: size.w, h: size.h, where: '' };
    if (dithered) ditherPaste(f);
    // The Move bar offers the dither now.
    else toolStore.setSel({});
  }
  const sizeText = size.fitted ? `, fitted to ${size.w} × ${size.h}` : size.w !== decoded.W ? ` as ${size.w} × ${size.h} (the pixels' shape)` : '';
  const how = dithered ? `dithered into the allowed (${methodLabel(String(pasteDither))})` : 'became the nearest allowed';
  floatNotice(
    `Pasted a ${formatCount(decoded.W)} × ${formatCount(decoded.H)} picture${sizeText}: its colors ${how} (Dither, in the options bar, changes it). Enter places it.`,
    since,
  );
}

async function clipboardPicture(): Promise<Blob | null> {
  try {
    for (const item of await navigator.clipboard.read()) {
      const type = item.types.find((t) => t.startsWith('image/'));
      if (type) return await item.getType(type);
    }
  } catch {
    // unreadable: the internal clip
  }
  return null;
}

function sayError(e: unknown): void {
  documentStore.say(e instanceof Error ? e.message : String(e), 'error');
}

export async function pasteFromClipboard(): Promise<void> {
  const since = toastMark();
  const blob = await clipboardPicture();
  if (blob) await pastePicture(blob, since).catch(sayError);
  else await pastePiece(currentClip(), 'Paste', since);
}

// The window's paste event: the event's picture file (Chromium), else the system clipboard read
// as Paste does, else the internal clip.
export function onPasteEvent(e: ClipboardEvent): void {
  const t = e.target;
  if (t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement) return;
  if (!documentStore.getState().pic) return;
  e.preventDefault();
  const file = [...(e.clipboardData?.files ?? [])].find((f) => f.type.startsWith('image/'));
  if (file) void pastePicture(file, toastMark()).catch(sayError);
  else void pasteFromClipboard();
}

// The Edit menu's rows for the clipboard (the actions' table finds them under their ids).
export const clipEdits: readonly SelectionEditRow[] = [
  ['cut', () => copySelection(true)],
  ['copy', () => copySelection(false)],
  ['paste', pasteFromClipboard],
];
