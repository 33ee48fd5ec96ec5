// The Snap tool: a lone cell (whose character no other cell has) takes the nearest character other
// cells already have, so its own glyph leaves the charset. Character pictures work it out from the
// page's charset model and commit it locally; the charset logo asks the back end (`ecm_snap`).

import { useStore } from 'zustand';
import { charMarks, charPicks, pickCharacter, pictureCharset, type PictureCharset } from '../paint/char_picks';
import { cellPixelIndexes, editsToPixels, nearestForCell, pickAt, toEditValues } from '../paint/charset_model';
import { commitLocal } from '../paint/paint_stroke';
import { callBackend } from '../store/call';
import { formatCount } from '../store/counts';
import { documentStore, type Picture } from '../store/document';
import { showToast } from '../store/status_line';
import { drawCharMarks } from '../views/char_marks';
import type { ViewGeometry } from '../views/geometry';
import { flash, redraw } from '../views/overlay';
import type { Ctx, PicturePointer } from '../views/view_extensions';
import { Separator } from './option_controls';
import { registerTool } from './registry';

const none = 255;

// "1 other cell", "2 other cells".
export function counted(n: number, word: string): string {
  return `${formatCount(n)} ${word}${n === 1 ? '' : 's'}`;
}

let hovered: [number, number] | null = null;
let asking = false;

function cellWidth(pic: Picture): number {
  return pic.report?.kind === 'chars' && pic.report.mode === 'multi' ? 4 : 8;
}

// The cell under a picture pixel, only within the whole cells.
export function wholeCell(pic: Pick<Picture, 'w' | 'h'>, cw: number, x: number, y: number): [number, number] | null {
  if (x < 0 || y < 0 || x >= Math.floor(pic.w / cw) * cw || y >= Math.floor(pic.h / 8) * 8) return null;
  return [Math.floor(x / cw), Math.floor(y / 8)];
}

// The colours an edit to `target`'s pattern carries under per-character colours.
function targetColours(cs: PictureCharset, target: number): number | (number | null)[] | null {
  const t = cs.model.chars[target];
  return t.colors ? [...t.colors] : t.color;
}

// ---- character pictures ----

export function snapCell(pic: Picture, cs: PictureCharset, col: number, row: number): void {
  const m = cs.model;
  const cell = row * m.cols + col;
  const own = m.byCell[cell];
  const target = nearestForCell(m, cell);
  if (target < 0) {
    const others = m.chars[own].cells.length - 1;
    showToast(
      others > 0
        ? `Cell ${col}, ${row} already shares its character with ${counted(others, 'other cell')}.`
        : `Cell ${col}, ${row} is blank: that character is always there.`,
    );
    return;
  }
  const t = m.chars[target];
  const pixels = editsToPixels(m, pic.w, [{ index: own, bytes: t.bytes, colors: targetColours(cs, target) }], pic.shown);
  const changes = toEditValues(pic.base, pixels, true);
  const what = target === 0 ? 'blank' : `like ${counted(t.cells.length, 'other cell')}`;
  if (commitLocal(pic, changes, 'Snap cell') === null) return;
  showToast(`Cell ${col}, ${row}: ${counted(changes.size, 'pixel')} changed, now ${what}.`);
}

export function snapAll(pic: Picture, cs: PictureCharset): void {
  const m = cs.model;
  const edits = [];
  let cells = 0;
  for (let i = 1; i < m.chars.length; i++) {
    if (m.chars[i].cells.length !== 1) continue;
    const target = nearestForCell(m, m.chars[i].cells[0], true);
    if (target < 0) continue;
    cells += 1;
    edits.push({ index: i, bytes: m.chars[target].bytes, colors: targetColours(cs, target) });
  }
  if (cells === 0) {
    showToast('No cell has a character of its own.');
    return;
  }
  const changes = toEditValues(pic.base, editsToPixels(m, pic.w, edits, pic.shown), true);
  if (commitLocal(pic, changes, 'Snap all lone cells') === null) return;
  showToast(`${counted(cells, 'cell')} snapped to characters other cells have: ${counted(changes.size, 'pixel')} changed.`, {
    actions: [{ label: 'Undo', run: () => void documentStore.apply('undo') }],
  });
}

// ---- the logo ----

function errorOf(e: unknown): string {
  return e instanceof Error ? e.message || String(e) : String(e);
}

// The changes of a snap reply on the picture in hand: 255 where the conversion already has the
// value. Null when a pixel lies outside it or a value isn't 0 or 1.
export function logoChanges(pic: Pick<Picture, 'w' | 'h' | 'base' | 'shown'>, pairs: readonly (readonly number[])[]): Map<number, number> | null {
  const n = pic.w * pic.h;
  const out = new Map<number, number>();
  for (const pair of pairs) {
    const [p, v] = pair;
    if (pair.length !== 2 || !Number.isInteger(p) || p < 0 || p >= n || (v !== 0 && v !== 1)) return null;
    if ((pic.shown[p] !== 0 ? 1 : 0) === v) continue;
    out.set(p, (pic.base[p] !== 0 ? 1 : 0) === v ? none : v);
  }
  return out;
}

function pictureInHand(w: number, h: number): Picture | null {
  const pic = documentStore.getState().pic;
  return pic && pic.w === w && pic.h === h ? pic : null;
}

export async function snapLogoCell(pic: Picture, x: number, y: number): Promise<void> {
  if (asking) return;
  asking = true;
  try {
    const r = (await callBackend('ecm_snap', { x, y })).json;
    if (r === null) return;
    if (!('px' in r)) throw new Error('The snap answer lacks the cell.');
    const { cx, cy, px, changed, like } = r;
    if (changed === 0) {
      showToast(
        like > 0
          ? `Cell ${cx}, ${cy} already shares its pattern with ${counted(like, 'other cell')}.`
          : `Cell ${cx}, ${cy} is blank or full: those glyphs are always there.`,
      );
      return;
    }
    const now = pictureInHand(pic.w, pic.h);
    if (!now || cx >= Math.floor(now.w / 8) || cy >= Math.floor(now.h / 8) || px.length !== 64) throw new Error('The snap answer lies outside the picture.');
    const pairs = px.map((v, i) => [(cy * 8 + (i >> 3)) * now.w + cx * 8 + (i & 7), v]);
    const changes = logoChanges(now, pairs);
    if (!changes) throw new Error('The snap answer holds a value other than 0 or 1.');
    const what = like > 0 ? `now like ${counted(like, 'other cell')}` : px.every((v) => v === 1) ? 'now blank' : 'now full';
    if (commitLocal(now, changes, 'Snap cell') === null) return;
    showToast(`Cell ${cx}, ${cy}: ${counted(changed, 'pixel')} changed, ${what}.`);
  } catch (e) {
    showToast(errorOf(e), { kind: 'error' });
  } finally {
    asking = false;
  }
}

export async function snapLogoAll(pic: Picture): Promise<void> {
  if (asking) return;
  asking = true;
  try {
    const r = (await callBackend('ecm_snap', { all: true })).json;
    if (r === null || !('changes' in r)) throw new Error('The snap answer lacks its changes.');
    if (r.cells === 0) {
      showToast('No cell has a pattern of its own.');
      return;
    }
    const now = pictureInHand(pic.w, pic.h);
    const changes = now ? logoChanges(now, r.changes) : null;
    if (!now || !changes) throw new Error('The snap answer holds changes outside the picture.');
    if (commitLocal(now, changes, 'Snap all lone cells') === null) return;
    showToast(`${counted(r.cells, 'cell')} snapped to patterns other cells have: ${counted(r.pixels, 'pixel')} changed.`, {
      actions: [{ label: 'Undo', run: () => void documentStore.apply('undo') }],
    });
  } catch (e) {
    showToast(errorOf(e), { kind: 'error' });
  } finally {
    asking = false;
  }
}

// ---- the tool ----

function currentCharset(): { pic: Picture; cs: PictureCharset } | null {
  const pic = documentStore.getState().pic;
  const cs = pictureCharset(pic);
  return pic && cs ? { pic, cs } : null;
}

function down(e: PicturePointer, pic: Picture): void {
  if (!e.inside || e.button === 2) return;
  const cs = pictureCharset(pic);
  if (e.alt) {
    if (!cs) return;
    const pick = pickAt(cs.model, e.x, e.y);
    if (pick) pickCharacter(pick, true);
    return;
  }
  const at = wholeCell(pic, cellWidth(pic), e.x, e.y);
  if (!at) return;
  if (pic.report?.kind !== 'chars') {
    void snapLogoCell(pic, e.x, e.y);
    return;
  }
  if (cs) snapCell(pic, cs, at[0], at[1]);
}

function overlay(ctx: Ctx, g: ViewGeometry, pic: Picture): void {
  const marks = documentStore.getState().cells ? null : charMarks(pic);
  if (marks) drawCharMarks(ctx, g, marks, true, pic.report?.kind !== 'chars');
  if (hovered) {
    const cw = cellWidth(pic);
    ctx.save();
    ctx.strokeStyle = '#fff';
    ctx.lineWidth = 2;
    ctx.strokeRect(g.ox + hovered[0] * cw * g.sw + 1, g.oy + hovered[1] * 8 * g.sh + 1, cw * g.sw - 2, 8 * g.sh - 2);
    ctx.restore();
  }
}

function flashCells(cells: readonly (readonly [number, number])[]): void {
  const hit = currentCharset();
  if (!hit) return;
  const m = hit.cs.model;
  flash(cellPixelIndexes(m, hit.pic.w, cells.map(([c, r]) => r * m.cols + c)));
}

function runSnapAll(): void {
  const hit = currentCharset();
  if (!hit) return;
  if (hit.pic.report?.kind === 'chars') snapAll(hit.pic, hit.cs);
  else void snapLogoAll(hit.pic);
}

const errorColour = 'var(--error, #ff5050)';
const warnColour = 'var(--warn, #e0b040)';

function SnapOptions() {
  const pic = useStore(documentStore.store, (s) => s.pic);
  useStore(charPicks);
  const cs = pictureCharset(pic);
  if (!cs) return <span className="opt-group">Converting…</span>;
  const r = cs.report;
  const logo = pic?.report?.kind !== 'chars';
  const colour = r.over > 0 ? errorColour : r.glyphs > r.limit ? warnColour : undefined;
  const reserved = r.reserved > 0 ? `${formatCount(r.reserved)} reserved, ` : '';
  const kept = logo ? 'the blank and full ones' : 'the blank one';
  const which = logo ? 'ECM charset' : 'charset';
  const lone = r.lone.length;
  return (
    <>
      <span
        className="opt-group snap-glyphs"
        style={{ color: colour, fontVariantNumeric: 'tabular-nums' }}
        title={`The glyphs the picture needs (${reserved}${kept} included) and what the ${which} holds`}
      >
        {`Glyphs ${formatCount(r.glyphs)} / ${formatCount(r.max)}`}
        {r.limit < r.max ? ` · limit ${formatCount(r.limit)}` : ''}
        {r.over > 0 ? ` · ${formatCount(r.over)} too many` : ''}
      </span>
      <Separator />
      <span className="opt-group" title="Cells whose character no other cell has: each costs a glyph of its own (outlined orange, dashed)">
        {`${counted(lone, 'cell')} with a character of ${lone === 1 ? 'its' : 'their'} own`}
      </span>
      <button type="button" disabled={lone === 0} title="Flash the cells with a character of their own" onClick={() => flashCells(r.lone)}>
        Show
      </button>
      <button type="button" disabled={lone === 0} title="Each of them takes the nearest character other cells have (one undo step)" onClick={runSnapAll}>
        Snap all
      </button>
      {r.changed.length > 0 && (
        <>
          <Separator />
          <span
            className="opt-group"
            title="Cells the conversion changed to fit the picture into its characters (Fit into): Show flashes them"
          >{`${counted(r.changed.length, 'cell')} changed to fit`}</span>
          <button type="button" title="Flash the cells the conversion changed" onClick={() => flashCells(r.changed)}>
            Show
          </button>
        </>
      )}
      <Separator />
      <span className="opt-group hint">Click a cell: it takes the nearest character another cell has.</span>
    </>
  );
}

registerTool('snap', {
  tip: 'Click a cell to give it the nearest character another cell already has (the fewest pixels changed): one glyph fewer when its own was the only one. Alt+click: choose its character in the Characters panel.',
  icon: 'snap',
  busy: () => asking,
  down,
  hover(e, pic) {
    const at = e?.inside ? wholeCell(pic, cellWidth(pic), e.x, e.y) : null;
    if (at?.[0] !== hovered?.[0] || at?.[1] !== hovered?.[1]) {
      hovered = at;
      redraw();
    }
  },
  cancel() {
    hovered = null;
    redraw();
  },
  overlay,
  Options: SnapOptions,
});
