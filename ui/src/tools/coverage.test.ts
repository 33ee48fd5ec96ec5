import { describe, expect, it } from 'vitest';
import { deriveFillGrid } from '../fills/fill_grid';
import { defaultFillStyle } from '../fills/fill_style';
import { colodore } from '../testing/colodore';
import { planCoverage, type CoverageOptions, type CoverageWorld, type Edges } from './coverage';
import { cutOut, edgeColour, type RgbaPicture } from './stamp_cutout';

// The 5 × 3 logo's cut-out (alphas 127, 255, 127, all black) on a white 9 × 5 picture at (3, 2).
function logoCut(): RgbaPicture {
  const rgba = new Uint8ClampedArray(5 * 3 * 4).fill(255);
  rgba.set([128, 128, 128, 255], 5 * 4 + 4);
  rgba.set([0, 0, 0, 255], 5 * 4 + 8);
  rgba.set([128, 128, 128, 255], 5 * 4 + 12);
  const pic = { w: 5, h: 3, rgba };
  return cutOut(pic, 'auto', 'white', edgeColour(pic));
}

const W = 9;
const H = 5;
const world: CoverageWorld = {
  w: W,
  h: H,
  shown: new Uint8Array(W * H).fill(1),
  palette: colodore,
  allowed: new Array<boolean>(16).fill(true),
  grid: deriveFillGrid({ format: null, settings: null, width: W, height: H, rule: null }),
  px: [1, 1],
};

function plan(edges: Edges, more: Partial<CoverageOptions> = {}, first = 5, second = 2): [number, number, number][] {
  const cut = logoCut();
  const rgba = cut.rgba;
  const out = planCoverage(
    world,
    { w: cut.w, h: cut.h, x0: 3, y0: 2, cover: (i) => rgba[i * 4 + 3] / 255 },
    first,
    second,
    { style: defaultFillStyle(), edges, outline: false, shadow: false, ownRgb: (i) => [rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]], ...more },
  );
  return [...out].map(([p, c]): [number, number, number] => [p % W, Math.floor(p / W), c]).sort((a, b) => a[1] - b[1] || a[0] - b[0]);
}

describe('paintCoverage’s plan', () => {
  it('paints the middle pixel only with hard edges, in its own nearest colour', () => {
    expect(plan('hard')).toEqual([[4, 2, 0]]);
  });

  it('blends the half-covered sides into the white under them (gray 12)', () => {
    expect(plan('blend')).toEqual([
      [3, 2, 12],
      [4, 2, 0],
      [5, 2, 12],
    ]);
  });

  it('paints the fill style through the shape without its own colours', () => {
    expect(plan('hard', { ownRgb: null })).toEqual([[4, 2, 5]]);
  });

  it('puts the shadow down and right and the outline all round, the outline over the shadow, in the second colour', () => {
    const shadow = plan('hard', { shadow: true });
    expect(shadow).toEqual([
      [4, 2, 0],
      [5, 3, 2],
    ]);
    const both = plan('hard', { shadow: true, outline: true });
    const ring = [3, 4, 5].flatMap((x) => [1, 3].map((y) => [x, y, 2]));
    expect(both).toEqual([...ring, [3, 2, 2], [5, 2, 2], [4, 2, 0]].sort((a, b) => a[1] - b[1] || a[0] - b[0]));
  });

  it('takes a given own colour index before the RGB', () => {
    const own = Uint8Array.from([255, 7, 255]);
    expect(plan('hard', { own })).toEqual([[4, 2, 7]]);
  });
});
