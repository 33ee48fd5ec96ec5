// A small scripted back end for the application root: a catalogue, a state snapshot and a render
// whose planes the test chooses, so the picture view can be checked before the real commands
// answer (and alongside them).

import type { Catalogue, ModeGroupKey, ModeKey, PictureReport } from '../../src/protocol/commands';
import { catalogueFixture, formatRows, renderFixture } from '../../src/testing/replies';
import type { Scripted } from './calls';
import { snapshot } from './session';

export const palette: [number, number, number][] = [
  [0, 0, 0], [255, 255, 255], [129, 51, 56], [117, 206, 200], [142, 60, 151], [86, 172, 77], [46, 44, 155], [237, 241, 113],
  [142, 80, 41], [85, 56, 0], [196, 108, 113], [74, 74, 74], [123, 123, 123], [169, 255, 159], [112, 109, 235], [178, 178, 178],
];

// Four of the modes, named and grouped as the tests read them (one group a mode).
const shownModes: [ModeKey, string, ModeGroupKey, string][] = [
  ['koala', 'Multicolor bitmap', 'standard', '160 × 200, 4 colours a cell'],
  ['hires', 'Hires bitmap', 'standard', '320 × 200, 2 colours a cell'],
  ['fli', 'FLI', 'enhanced', 'Multicolor FLI'],
  ['sprites', 'Sprite sheet', 'elements', 'Sprites'],
];

export const catalogue: Catalogue = {
  ...catalogueFixture(),
  formats: shownModes.map(([id, name, group, summary]) => ({ ...formatRows().find((r) => r.id === id)!, name, group, summary })),
  palettes: [{ id: 'colodore', name: 'Colodore', rgb: palette }],
};

export interface PlaneChoice {
  w: number;
  h: number;
  px: [number, number];
  shown: Uint8Array;
  base?: Uint8Array;
  clash?: { cx: number; cy: number }[];
  band?: number;
  // The framing's crop in source pixels, [x0, y0, x1, y1].
  crop?: [number, number, number, number];
  // The mode's report and the picture's background (default: none and 0).
  report?: PictureReport;
  bg?: number | null;
}

// Indexes that change from pixel to pixel, so most pixels have an edge with another colour.
export function scatteredIndexes(w: number, h: number, seed = 7): Uint8Array {
  const out = new Uint8Array(w * h);
  let s = seed;
  for (let i = 0; i < out.length; i++) {
    s = (s * 1103515245 + 12345) >>> 0;
    out[i] = (s >>> 16) % 16;
  }
  return out;
}

export function renderReply(p: PlaneChoice): Scripted {
  return () => {
    const n = p.w * p.h;
    const bytes = new Uint8Array(3 * n);
    bytes.set(p.shown, 0);
    bytes.set(p.base ?? p.shown, n);
    bytes.fill(255, 2 * n);
    const json = renderFixture(p.w, p.h, { px: p.px, palette, refined: true, clash: p.clash ?? [], report: p.report ?? null, bg: p.bg ?? 0 });
    if (json.frame) json.frame.band = p.band ?? 0;
    if (p.crop) json.crop = p.crop;
    return { json, bytes };
  };
}

export function rootScript(p: PlaneChoice, doc: Record<string, unknown> = {}): Record<string, Scripted> {
  const state = snapshot(doc);
  return {
    init: () => ({ json: catalogue }),
    state: () => ({ json: state }),
    render: renderReply(p),
    refine: () => ({ json: { refined: false, held: false } }),
    recovery: () => ({ json: { copies: [] } }),
    framed_preview: () => ({ json: { w: p.w, h: p.h }, bytes: new Uint8Array(p.w * p.h * 4).fill(200) }),
    source_preview: () => ({ error: 'no source picture' }),
  };
}
