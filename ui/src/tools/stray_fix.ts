// Fixing stray pixels: one by a click on its ring (fix by click, never clipped to the selection),
// or all of them with "Clean up strays" (clipped to the selection when there is one, so no pixel
// outside it changes). Each fix is one paint stroke in the paint tools' cell mode; a stray the
// cell limits refuse stays and isn't counted. The view's `clickFix` and `cleanStrays`.

import { askConfirm } from '../dialogs/ask';
import { PaintStroke } from '../paint/paint_stroke';
import { formatCount } from '../store/counts';
import { documentStore, type Picture } from '../store/document';
import { showToast, toastMark } from '../store/status_line';
import { toolStore } from '../toolstate/tool_store';
import { findStrays, fixColour, groupAt, hitMargin, strayCount } from '../views/checks';
import { checkPicture, checksDrawn, straysOf } from '../views/checks_view';
import { flash } from '../views/overlay';
import { viewExtensions } from '../views/view_extensions';
import { viewStore } from '../views/view_store';

const none = 255;
// More fixes than this all over the picture ask first.
const confirmAbove = 10;

// The stroke that fixes the groups (a stray, or a speck's two pixels each by itself), and how many
// groups it fixed (none of their pixels refused).
export function fixStroke(pic: Picture, groups: readonly number[][], clip: boolean): { stroke: PaintStroke; fixed: number } {
  const stroke = new PaintStroke(pic, { clip });
  const cp = checkPicture(pic);
  // Every new colour is read from the picture as it was, before any fix.
  const plan = groups.map((group) =>
    group.map((q): [number, number] => [q, fixColour(cp, q, group.length === 2 ? group[0] + group[1] - q : -1)]),
  );
  let fixed = 0;
  for (const group of plan) {
    let ok = true;
    for (const [q, c] of group) {
      // A hand edit whose conversion already shows the new colour goes.
      const value = pic.layer[q] !== none && (pic.base[q] & 15) === c ? none : c;
      ok = stroke.set(q % pic.w, Math.floor(q / pic.w), value) && ok;
    }
    if (ok) fixed++;
  }
  return { stroke, fixed };
}

// A click at a fractional picture position on a marked stray or speck fixes it alone; true when
// the click ends there, false when it goes on to the tool.
export function clickFix(fx: number, fy: number): boolean {
  const pic = documentStore.getState().pic;
  const g = checksDrawn.current?.g;
  if (!pic || !g || !viewStore.getState().strays) return false;
  const group = groupAt(straysOf(pic), pic.w, fx, fy, hitMargin(g));
  if (!group) return false;
  const { stroke } = fixStroke(pic, [group], false);
  if (stroke.changes.size === 0 && stroke.refused === 0) return false;
  void stroke.commit(group.length === 2 ? 'Clean up a speck' : 'Clean up a stray');
  return true;
}

function selectionMask(pic: Picture): Uint8Array | null {
  const mask = toolStore.getState().sel.mask;
  return mask instanceof Uint8Array && mask.length === pic.w * pic.h ? mask : null;
}

function samePicture(a: Picture, b: Picture | null): boolean {
  if (!b || a.w !== b.w || a.h !== b.h || a.doc !== b.doc) return false;
  if (a === b) return true;
  for (let i = 0; i < a.shown.length; i++) if (a.shown[i] !== b.shown[i]) return false;
  return true;
}

// Clean up strays (and specks while both marks are on) in the selection or the whole picture.
export async function cleanStrays(): Promise<void> {
  const since = toastMark();
  const pic = documentStore.getState().pic;
  if (!pic || viewExtensions.floating.exists()) return;
  const mask = selectionMask(pic);
  const v = viewStore.getState();
  const specks = v.strays && v.specks;
  const found = findStrays(checkPicture(pic), specks, mask);
  const groups = [...found.strays.map((s) => [s]), ...found.specks];
  const where = mask ? ' in the selection' : '';
  if (groups.length === 0) {
    showToast(`${specks ? 'No stray pixels or specks' : 'No stray pixels'}${where}.`);
    return;
  }
  if (!mask && groups.length > confirmAbove) {
    const ok = await askConfirm(
      'Clean up strays',
      `This changes ${strayCount(groups.length, specks)} all over the picture, each to the color most of its neighbors have. Some may be on purpose (highlights, stars, texture): with the marks on (View ▸ Checks ▸ Mark stray pixels) and the Checks card's Fix by click, click a stray to fix it alone, or select an area to clean up only there.`,
      `Clean up ${formatCount(groups.length)}`,
    );
    if (!ok || !samePicture(pic, documentStore.getState().pic)) return;
  }
  const { stroke, fixed } = fixStroke(pic, groups, true);
  const changed = [...stroke.changes.keys()];
  const out = await stroke.commit(specks ? 'Clean up strays and specks' : 'Clean up strays', true, '', since);
  // What the stroke says of its own (its question, the pixels its cells refused) stands alone;
  // else the count joins whatever answered question's report came before it.
  if (out.said || changed.length === 0 || fixed === 0 || (await out.landed) === null) return;
  showToast(`Cleaned up ${strayCount(fixed, specks)}${where}.`, { actions: [{ label: 'Show', run: () => flash(changed) }], join: since });
}
