// A coverage shape painted into the picture, as the Image stamp and the Text tool stamp: its body
// in its own colours or the fill style, its edges hard, dithered or blended into what is under
// them, an outline and a drop shadow in the second paint colour. The plan is worked out without
// the stores; `paintCoverage` turns it into a paint stroke re-planned for whole cells.

import type { Rgb } from '../colour/lab';
import { fillGrid, type FillGrid } from '../fills/fill_grid';
import { defaultGeometry, prepareFill, type FillStyle } from '../fills/fill_style';
import { thresholdLookup } from '../fills/threshold_maps';
import { currentAllowed, nearestRgb } from '../paint/dither_client';
import { PaintStroke, type StrokePicture } from '../paint/paint_stroke';

export type Edges = 'hard' | 'dither' | 'blend';

export const readEdges = (v: unknown): Edges => (v === 'dither' || v === 'blend' ? v : 'hard');

// The shape: w × h pixels at (x0, y0) in the picture, each covered 0-1.
export interface CoverageShape {
  readonly w: number;
  readonly h: number;
  readonly x0: number;
  readonly y0: number;
  readonly cover: (i: number) => number;
}

export interface CoverageOptions {
  readonly style: FillStyle;
  readonly edges: Edges;
  readonly outline: boolean;
  readonly shadow: boolean;
  readonly sketch?: boolean;
  readonly skip?: number | null;
  // A colour index a shape pixel (255: none), or its RGB to take the nearest allowed colour of.
  readonly own?: Uint8Array | null;
  readonly ownRgb?: ((i: number) => Rgb) | null;
}

// What the plan reads of the picture.
export interface CoverageWorld {
  readonly w: number;
  readonly h: number;
  readonly shown: ArrayLike<number>;
  readonly palette: readonly Rgb[];
  readonly allowed: readonly boolean[];
  readonly grid: FillGrid;
  readonly px: readonly [number, number];
}

const solidAt = 0.5;
const fullAt = 0.97;
const blendFrom = 0.08;

// Each picture pixel's planned colour (pixel index → colour index), in the order planned: the
// shadow, the outline over it, the body over both.
export function planCoverage(world: CoverageWorld, shape: CoverageShape, first: number, second: number, options: CoverageOptions): Map<number, number> {
  const { w, h, x0, y0, cover } = shape;
  const plan = new Map<number, number>();
  const inPicture = (x: number, y: number) => x >= 0 && y >= 0 && x < world.w && y < world.h;
  const solid = new Uint8Array(w * h);
  for (let i = 0; i < w * h; i++) solid[i] = cover(i) >= solidAt ? 1 : 0;
  const solidAtXY = (sx: number, sy: number) => sx >= 0 && sy >= 0 && sx < w && sy < h && solid[sy * w + sx] === 1;

  if (options.shadow)
    for (let sy = 0; sy <= h; sy++)
      for (let sx = 0; sx <= w; sx++) {
        if (solidAtXY(sx, sy) || !solidAtXY(sx - 1, sy - 1)) continue;
        if (inPicture(x0 + sx, y0 + sy)) plan.set((y0 + sy) * world.w + x0 + sx, second);
      }
  if (options.outline)
    for (let sy = -1; sy <= h; sy++)
      for (let sx = -1; sx <= w; sx++) {
        if (solidAtXY(sx, sy) || !inPicture(x0 + sx, y0 + sy)) continue;
        let touches = false;
        for (let dy = -1; dy <= 1 && !touches; dy++) for (let dx = -1; dx <= 1 && !touches; dx++) touches = solidAtXY(sx + dx, sy + dy);
        if (touches) plan.set((y0 + sy) * world.w + x0 + sx, second);
      }

  const edges: Edges = options.sketch ? 'hard' : options.edges;
  const style = options.style;
  const fill = prepareFill(style, world.grid, {
    primary: first,
    secondary: second,
    aspect: world.px,
    geometry: defaultGeometry(style, world.px, x0, y0, x0 + w - 1, y0 + h - 1),
  });
  const mapThreshold = thresholdLookup(style.dither === 'none' ? 'bayer4' : style.dither, world.grid);
  const own = options.own ?? null;
  const ownRgb = options.ownRgb ?? null;
  const nearest = new Map<number, number>();
  const nearestCached = (rgb: Rgb) => {
    const key = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    let c = nearest.get(key);
    if (c === undefined) nearest.set(key, (c = nearestRgb(rgb, [], world.palette, world.allowed)));
    return c;
  };
  const { column, row } = world.grid;
  for (let sy = 0; sy < h; sy++)
    for (let sx = 0; sx < w; sx++) {
      const i = sy * w + sx;
      const c = cover(i);
      const x = x0 + sx;
      const y = y0 + sy;
      if (c <= 0 || !inPicture(x, y)) continue;
      if (edges === 'hard' ? c < solidAt : c < fullAt && (edges === 'blend' ? c < blendFrom : c <= mapThreshold(column(x, y), row(y))))
        continue;
      let body: number;
      if (own !== null && own[i] !== 255) body = own[i];
      else if (ownRgb !== null) body = nearestCached(ownRgb(i));
      else body = fill(x, y);
      if (body < 0) continue;
      const p = y * world.w + x;
      if (edges === 'blend' && c < fullAt) {
        const under = plan.get(p) ?? world.shown[p] & 15;
        const u = world.palette[under] ?? [0, 0, 0];
        const b = world.palette[body] ?? [0, 0, 0];
        const mix: Rgb = [u[0] + (b[0] - u[0]) * c, u[1] + (b[1] - u[1]) * c, u[2] + (b[2] - u[2]) * c];
        body = nearestRgb(mix, [under, body], world.palette, world.allowed);
      }
      plan.set(p, body);
    }
  return plan;
}

export function coverageWorld(pic: StrokePicture): CoverageWorld {
  const px: [number, number] = [pic.px[0] || 1, pic.px[1] || 1];
  return { w: pic.w, h: pic.h, shown: pic.shown, palette: pic.palette, allowed: currentAllowed(), grid: fillGrid.current(), px };
}

// The shape as a paint stroke (on the sketch layer when asked), re-planned for whole cells; not
// yet committed.
export function paintCoverage(
  pic: StrokePicture,
  shape: CoverageShape,
  first: number,
  second: number,
  options: CoverageOptions,
  world: CoverageWorld = coverageWorld(pic),
): PaintStroke {
  const plan = planCoverage(world, shape, first, second, options);
  const stroke = new PaintStroke(pic, { sketch: options.sketch === true, skip: options.skip ?? null });
  for (const [p, c] of plan) stroke.set(p % pic.w, Math.floor(p / pic.w), c);
  if (stroke.sketch || stroke.mode !== 'recolor' || (stroke.refusedAsk.length === 0 && stroke.recolored.length === 0)) return stroke;
  return stroke.planned() ?? stroke;
}
