// The picked and hovered character, shared by the Characters panel, the Snap tool and the format
// guides, and the charset model of the picture in hand, built once per shown picture.

import { createStore } from 'zustand/vanilla';
import { documentStore, type Picture } from '../store/document';
import type { CharMarks } from '../views/char_marks';
import { redraw } from '../views/overlay';
import {
  buildCharsetModel,
  readCharsetReport,
  readColourModel,
  resolvePick,
  similarCells,
  type CharPick,
  type CharsetModel,
  type CharsetReport,
} from './charset_model';

export interface CharPicks {
  sel: CharPick | null;
  hover: string | null;
  // Raised when a pick from the picture should bring the panel's character into view.
  reveal: number;
}

export const charPicks = createStore<CharPicks>(() => ({ sel: null, hover: null, reveal: 0 }));

export function pickCharacter(sel: CharPick | null, reveal = false): void {
  const s = charPicks.getState();
  charPicks.setState({ sel, reveal: reveal ? s.reveal + 1 : s.reveal });
  redraw();
}

export function hoverCharacter(key: string | null): void {
  if (charPicks.getState().hover === key) return;
  charPicks.setState({ hover: key });
  redraw();
}

documentStore.subscribe((s, p) => {
  const a = s.doc?.settings;
  const b = p.doc?.settings;
  if (a?.format !== b?.format || a?.w !== b?.w || a?.h !== b?.h) charPicks.setState({ sel: null, hover: null });
});

// The picture as a charset, with its report; null when the picture isn't one (or not yet).
export interface PictureCharset {
  model: CharsetModel;
  report: CharsetReport;
  ecm: boolean;
}

let cached: { pic: Picture; overrides: ReadonlyMap<number, number> | null; value: PictureCharset | null } | null = null;

export function pictureCharset(pic: Picture | null, overrides: ReadonlyMap<number, number> | null = null): PictureCharset | null {
  if (!pic) return null;
  if (cached && cached.pic === pic && cached.overrides === overrides) return cached.value;
  let value: PictureCharset | null = null;
  try {
    const report = readCharsetReport(pic.report);
    if (report) {
      const colours = readColourModel(pic.report, pic.palette);
      const logo = pic.report?.kind !== 'chars';
      // A character picture whose report gives no colour model isn't read as a logo.
      if (logo || colours)
        value = { model: buildCharsetModel(pic.shown, pic.w, pic.h, logo ? null : colours, overrides), report, ecm: report.mode === 'ecm' };
    }
  } catch {
    value = null;
  }
  cached = { pic, overrides, value };
  return value;
}

// The cells of the picked character, its look-alikes and the hovered character, for the marks.
export function pickedCells(m: CharsetModel): { picked: number[]; similar: number[]; hovered: number[] } {
  const { sel, hover } = charPicks.getState();
  const i = resolvePick(m, sel);
  const h = hover === null ? -1 : (m.byKey.get(hover) ?? -1);
  return {
    picked: i >= 0 ? m.chars[i].cells : [],
    similar: i >= 0 ? similarCells(m, i) : [],
    hovered: h >= 0 ? m.chars[h].cells : [],
  };
}

// The picture's character marks: its changed and lone cells, the picked and hovered characters'.
export function charMarks(pic: Picture): CharMarks | null {
  const cs = pictureCharset(pic);
  if (!cs) return null;
  const { report, model } = cs;
  return { cols: model.cols, cw: model.cw, changed: report.changed, lone: report.lone, ...pickedCells(model) };
}
