// The edit actions on the selection: clear, revert to the conversion, fill with the secondary
// colour or the Fill tool's style, and select all, none or the inverse. With a floating piece they
// act on the piece; with a selection they paint through one stroke clipped to it.

import { fillGrid } from '../fills/fill_grid';
import { defaultGeometry, noTileText, prepareFill } from '../fills/fill_style';
import { isEmptyTile } from '../fills/tile';
import { PaintStroke } from '../paint/paint_stroke';
import { unclearedText } from '../paint/stroke_report';
import { documentStore, type Picture } from '../store/document';
import { showToast, toastMark } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import { dropFloat, placeFloat, putBackFloat, recolorFloat } from './floating';
import { backgroundColour, currentFloat, currentMask, maskBounds, selectFirst } from './selection';

const warn = (text: string) => void showToast(text, { kind: 'warn' });

function picture(): Picture | null {
  return documentStore.getState().pic;
}

// What painting the selection did: the pixels it changed, the pixels its cells refused, whether
// the stroke said something (its question or its report, after the caller's lead), and what it
// lands once it does (null: nothing).
export interface SelectionPaint {
  changed: number;
  refused: number;
  said: boolean;
  landed: Promise<ReadonlyMap<number, number> | null>;
}

// Paints every selected pixel with the colour the function gives (negative: left alone) as one
// whole-cell history step. A stroke whose cells refuse every pixel is committed all the same when
// `refusedSays`, so that its report says so; else the caller does.
export async function paintSelected(
  label: string,
  colourAt: number | ((x: number, y: number) => number),
  lead = '',
  since = toastMark(),
  refusedSays = false,
): Promise<SelectionPaint> {
  const pic = picture();
  const mask = pic ? currentMask(pic) : null;
  if (!pic || !mask) return { changed: 0, refused: 0, said: false, landed: Promise.resolve(null) };
  const stroke = new PaintStroke(pic, { clip: true }, undefined);
  const at = typeof colourAt === 'number' ? () => colourAt : colourAt;
  for (let p = 0; p < mask.length; p++) {
    if (mask[p] === 0) continue;
    const x = p % pic.w;
    const y = (p - x) / pic.w;
    const c = at(x, y);
    if (c >= 0) stroke.set(x, y, c);
  }
  const changed = [...stroke.changes].filter(([p, v]) => v !== pic.layer[p]).length;
  const refused = stroke.refused;
  if (changed === 0 && !(refusedSays && refused > 0)) return { changed, refused, said: false, landed: Promise.resolve(null) };
  const out = await stroke.commit(label, true, lead, since);
  return { changed, refused, said: out.said, landed: out.landed };
}

// The number of pixels painting the selection changed; a paint the cells refuse whole says so.
export async function paintSelection(label: string, colourAt: number | ((x: number, y: number) => number)): Promise<number> {
  return (await paintSelected(label, colourAt, '', toastMark(), true)).changed;
}

// Nothing floating and nothing selected: said, and false.
function needsSelection(): boolean {
  const pic = picture();
  if (!pic) return false;
  if (currentFloat() || currentMask(pic)) return true;
  warn(selectFirst);
  return false;
}

export async function clearSelection(label = 'Clear'): Promise<void> {
  const since = toastMark();
  if (!needsSelection()) return;
  if (currentFloat()) return dropFloat(label);
  const { changed, refused } = await paintSelected(label, backgroundColour(), '', since);
  if (changed > 0) return;
  // Nothing changed: either every pixel is the background already, or the cells kept them all.
  if (refused > 0) showToast(unclearedText(refused), { kind: 'warn', join: since });
  else showToast('Nothing to clear: the selection is the background color already.', { join: since });
}

export async function revertSelection(): Promise<void> {
  if (!needsSelection()) return;
  if (currentFloat()) {
    putBackFloat();
    return;
  }
  const since = toastMark();
  if ((await paintSelection('Revert to conversion', 255)) === 0) showToast('Nothing to revert: these pixels have no hand edits.', { join: since });
}

export async function fillWithSecondary(): Promise<void> {
  if (!needsSelection()) return;
  const colour = documentStore.getState().secondary;
  if (currentFloat()) return recolorFloat(() => colour);
  await paintSelection('Fill with secondary', colour);
}

export async function fillSelectionWithStyle(): Promise<void> {
  const pic = picture();
  if (!pic || !needsSelection()) return;
  const style = toolStore.fillOf('fill');
  if (style.kind === 'tile' && isEmptyTile(style.tile)) {
    warn(noTileText);
    return;
  }
  const f = currentFloat();
  const box = f ? { x: f.x, y: f.y, w: f.w, h: f.h } : maskBounds(currentMask(pic) ?? new Uint8Array(0), pic.w);
  if (!box) return;
  const px: [number, number] = pic.px[0] > 0 && pic.px[1] > 0 ? [pic.px[0], pic.px[1]] : [1, 1];
  const { primary, secondary } = documentStore.getState();
  const fill = prepareFill(style, fillGrid.current(), {
    primary,
    secondary,
    aspect: px,
    geometry: defaultGeometry(style, px, box.x, box.y, box.x + box.w - 1, box.y + box.h - 1),
  });
  if (f) return recolorFloat((_c, x, y) => fill(x, y));
  await paintSelection('Fill selection (the Fill tool\'s style)', fill);
}

export function selectAll(): void {
  const pic = picture();
  if (!pic) return;
  void placeFloat();
  toolStore.setSel({ mask: new Uint8Array(pic.w * pic.h).fill(1) });
}

export function deselect(): void {
  void placeFloat();
  toolStore.setSel({ mask: null });
}

export function invertSelection(): void {
  const pic = picture();
  if (!pic) return;
  void placeFloat();
  const mask = currentMask(pic);
  const out = new Uint8Array(pic.w * pic.h);
  let any = false;
  for (let i = 0; i < out.length; i++) {
    out[i] = mask && mask[i] !== 0 ? 0 : 1;
    any ||= out[i] === 1;
  }
  toolStore.setSel({ mask: any ? out : null });
}
