// The 26 generated patterns in the editors' order: names, tooltips, scale ranges and defaults,
// parameters with their labels, the ramp flag, the repeat in format columns and rows (pitch), the
// point the editor's preview centres on (focus), how the pattern repeats (`tiles`) and the maker.

import { circuit, contours, floor, fractal, layers, plasma, rings, stars, sunburst, voronoi } from './makers_scenes';
import {
  basket,
  bevel,
  bricks,
  cubes,
  diamonds,
  hex,
  herringbone,
  hilbert,
  isogrid,
  maze,
  meander,
  scales,
  stone,
  tartan,
  tenprint,
  truchet,
} from './makers_tiling';
import type { Maker } from './raster_ops';

export interface ScaleSpec {
  readonly min: number;
  readonly max: number;
  readonly def: number;
  // The default on wide pixels.
  readonly wide?: number;
  // The default in ramp mode (on square pixels; scaled like the default elsewhere).
  readonly ramp?: number;
  readonly title: string;
}

export interface ParamSpec {
  readonly label: string;
  readonly title: string;
  readonly min: number;
  readonly max: number;
  readonly def: number;
  readonly unit?: ' px' | '%' | '×';
  // Names of the values 0, 1, ...
  readonly options?: readonly string[];
}

// A repeat in format columns and rows; null where the pattern doesn't repeat that way.
export type Pitch = readonly [number | null, number | null];

export interface PatternDescriptor {
  readonly id: string;
  readonly name: string;
  readonly title: string;
  readonly scale: ScaleSpec;
  readonly a?: ParamSpec;
  readonly b?: ParamSpec;
  readonly ramp: boolean;
  readonly pitch?: (s: number, a: number, b: number, ax: number) => Pitch;
  readonly focus?: (w: number, h: number, a: number, b: number) => readonly [number, number];
  readonly tiles: string;
  readonly maker: Maker;
}

const line = (def = 1): ParamSpec => ({ label: 'Line', title: 'The lines this many pixels wide', min: 1, max: 4, def, unit: ' px' });
const choice = (label: string, title: string, options: readonly string[], def = 0): ParamSpec => ({
  label,
  title,
  min: 0,
  max: options.length - 1,
  def,
  options,
});
const square = (s: number, ax: number): Pitch => [s, s * ax];

const made = 'Made for the picture, wrapping round.';

export const patternCatalogue: readonly PatternDescriptor[] = [
  {
    id: 'maze',
    name: 'Maze',
    title: 'A perfect maze: every corridor reachable, by one way only',
    scale: { min: 1, max: 16, def: 2, title: 'The corridors this many pixels wide' },
    a: { label: 'Walls', title: 'The walls this many pixels thick', min: 1, max: 16, def: 2, unit: ' px' },
    b: { label: 'Straight', title: 'How long the corridors run straight before they turn', min: 0, max: 100, def: 30, unit: '%' },
    ramp: false,
    pitch: (s, a, _b, ax) => square(s + a, ax),
    tiles: 'Made for the picture, wrapping round seamlessly (a maze on a torus).',
    maker: maze,
  },
  {
    id: 'tenprint',
    name: '10 PRINT',
    title: '10 PRINT CHR$(205.5+RND(1)); : GOTO 10, the C64 classic: a ╱ or a ╲ in every cell',
    scale: { min: 2, max: 32, def: 8, title: 'Each cell this many pixels wide' },
    a: line(2),
    b: { label: 'Balance', title: 'The share of ╱ over ╲', min: 0, max: 100, def: 50, unit: '%' },
    ramp: false,
    pitch: (s, _a, _b, ax) => square(s, ax),
    tiles: made,
    maker: tenprint,
  },
  {
    id: 'truchet',
    name: 'Truchet',
    title: 'Truchet tiles: quarter arcs joining into winding curves',
    scale: { min: 4, max: 32, def: 8, wide: 8, title: 'Each tile this many pixels wide' },
    a: choice('Style', 'Arcs, or the regions between them in the two colors', ['Arcs', 'Filled']),
    b: line(),
    ramp: false,
    pitch: (s, _a, _b, ax) => square(s, ax),
    tiles: made,
    maker: truchet,
  },
  {
    id: 'hilbert',
    name: 'Hilbert curve',
    title: 'A Hilbert curve: one line winding through every cell of a square, square after square',
    scale: { min: 1, max: 16, def: 3, title: 'The gaps between the lines this many pixels' },
    a: line(),
    b: { label: 'Order', title: 'How many times the curve folds: each square 2 to 64 cells across', min: 1, max: 6, def: 4 },
    ramp: false,
    pitch: (s, a, _b, ax) => square(s + a, ax),
    tiles: 'One square repeated, each joined to the next along a row.',
    maker: hilbert,
  },
  {
    id: 'meander',
    name: 'Greek key',
    title: 'A Greek key (meander): one line turning into a square spiral and out again, band under band',
    scale: { min: 2, max: 16, def: 4, wide: 2, title: 'The lines this many pixels apart' },
    a: line(),
    ramp: false,
    pitch: (s, _a, _b, ax) => square(4 * s, ax),
    tiles: 'Repeats every key across and every band down.',
    maker: meander,
  },
  {
    id: 'bricks',
    name: 'Bricks',
    title: 'Bricks in a running bond, one-pixel mortar',
    scale: { min: 2, max: 32, def: 4, wide: 4, title: 'A brick this many pixels tall (as tall on the screen)' },
    a: { label: 'Length', title: 'A brick this many times as long as it is tall', min: 1, max: 4, def: 2, unit: '×' },
    b: choice('Bond', 'How far each row is shifted along', ['½', '⅓', '¼', 'Stacked']),
    ramp: false,
    pitch: (s, a, _b, ax) => [a * s, s * ax],
    tiles: 'Repeats every brick (and every few rows).',
    maker: bricks,
  },
  {
    id: 'bevel',
    name: 'Bevel tiles',
    title:
      'Raised bricks or tiles lit from the top left: a light edge, a shadowed edge and mortar round each face (dithered, or three ramp colors)',
    scale: { min: 3, max: 32, def: 8, wide: 8, ramp: 8, title: 'A tile this many pixels tall (bricks twice as long)' },
    a: choice('Shape', 'Bricks in a running bond, or square tiles', ['Bricks', 'Tiles']),
    b: { label: 'Bevel', title: 'The light and dark edges this many pixels wide', min: 1, max: 4, def: 1, unit: ' px' },
    ramp: true,
    pitch: (s, a, _b, ax) => [a === 0 ? 2 * s : s, s * ax],
    tiles: 'Repeats every tile (bricks: every two rows).',
    maker: bevel,
  },
  {
    id: 'herringbone',
    name: 'Herringbone',
    title: 'Bricks in a herringbone, each row a step along',
    scale: { min: 2, max: 32, def: 4, wide: 4, title: 'A brick this many pixels tall (twice as long)' },
    ramp: false,
    pitch: (s, _a, _b, ax) => square(s, ax),
    tiles: 'Repeats every four bricks.',
    maker: herringbone,
  },
  {
    id: 'basket',
    name: 'Basket weave',
    title: 'Pairs of bricks, flat and upright in turn, like a woven basket',
    scale: { min: 2, max: 32, def: 4, wide: 4, title: 'A brick this many pixels across (its short side)' },
    a: { label: 'Bricks', title: 'Bricks in each square', min: 2, max: 4, def: 2 },
    ramp: false,
    pitch: (s, a, _b, ax) => square(s * a, ax),
    tiles: 'Repeats every two squares.',
    maker: basket,
  },
  {
    id: 'stone',
    name: 'Stone wall',
    title: 'Stones of random sizes, one or two courses tall, their joints seldom over one another; one-pixel mortar',
    scale: { min: 2, max: 32, def: 4, wide: 4, title: 'A course this many pixels tall at the least (stones two courses tall too)' },
    a: { label: 'Longest', title: 'The longest stone, in the least course’s heights', min: 2, max: 8, def: 4, unit: '×' },
    b: { label: 'Tall', title: 'The share of stones two courses tall', min: 0, max: 60, def: 25, unit: '%' },
    ramp: false,
    pitch: (s, _a, _b, ax) => square(s, ax),
    tiles: made,
    maker: stone,
  },
  {
    id: 'hex',
    name: 'Honeycomb',
    title: 'A honeycomb of hexagons',
    scale: { min: 2, max: 32, def: 8, wide: 4, title: 'A hexagon this many pixels across, half way (its width is twice this)' },
    b: line(),
    ramp: false,
    pitch: (s) => [2 * s, null],
    tiles: 'Repeats every hexagon across and every two rows down.',
    maker: hex,
  },
  {
    id: 'cubes',
    name: 'Iso cubes',
    title:
      'Tumbling blocks: 2:1 isometric cubes (their edges 2 pixels across for 1 down), each a top, a left and a right face in three shades',
    scale: { min: 2, max: 32, def: 12, ramp: 16, title: 'A cube this many pixels across, half way (on square pixels, even)' },
    a: choice('Style', 'Shaded faces (the left one dithered half way, or through the ramp), or their edges', ['Shaded', 'Edges']),
    ramp: true,
    pitch: (s, _a, _b, ax) => [(4 * Math.max(1, Math.round((s * ax) / 2))) / ax, null],
    tiles: 'Repeats every cube across and every two rows down.',
    maker: cubes,
  },
  {
    id: 'isogrid',
    name: 'Iso grid',
    title: 'A 2:1 isometric grid: lines 2 pixels across for 1 down (1 across on wide pixels), as isometric pixel art draws them',
    scale: { min: 2, max: 32, def: 8, wide: 4, title: 'A diamond this many pixels across, half way' },
    a: choice('Style', 'Diamonds, or triangles (upright lines through the corners too)', ['Diamonds', 'Triangles']),
    ramp: false,
    pitch: (s, _a, _b, ax) => [2 * s, s * ax],
    tiles: 'Repeats every diamond.',
    maker: isogrid,
  },
  {
    id: 'scales',
    name: 'Fish scales',
    title: 'Overlapping scales, row over row; with more rings, Japanese waves (seigaiha)',
    scale: { min: 2, max: 32, def: 8, wide: 8, ramp: 16, title: 'A scale this many pixels across, half way' },
    a: { label: 'Rings', title: 'Arcs in each scale (3 and more: seigaiha, best 16 pixels and more)', min: 1, max: 5, def: 1 },
    ramp: true,
    pitch: (s, _a, _b, ax) => square(s, ax),
    tiles: 'Repeats every scale across and every two rows down.',
    maker: scales,
  },
  {
    id: 'diamonds',
    name: 'Diamonds',
    title: 'Diamonds: outlined, checkered, or argyle (checkered, with stitches)',
    scale: { min: 2, max: 32, def: 8, wide: 8, title: 'A diamond this many pixels across, half way' },
    a: choice('Style', 'Their outlines, a checkerboard of them, or argyle', ['Outlines', 'Checkered', 'Argyle'], 2),
    ramp: false,
    pitch: (s) => [s, null],
    tiles: 'Repeats every diamond.',
    maker: diamonds,
  },
  {
    id: 'tartan',
    name: 'Tartan',
    title: 'Tartan: stripes crossing in a twill weave, each thread over two and under two; through the ramp, a shade a stripe',
    scale: { min: 1, max: 8, def: 3, wide: 2, ramp: 4, title: 'The narrowest stripe this many pixels' },
    a: { label: 'Stripes', title: 'Stripes in each half of the sett (it mirrors)', min: 2, max: 6, def: 4 },
    b: choice('Weave', 'Twill (diagonal ribs), or a plain over-and-under', ['Twill', 'Plain']),
    ramp: true,
    pitch: (s, a, _b, ax) => square(8 * a * s, ax),
    tiles: 'Repeats every sett, the same across and down.',
    maker: tartan,
  },
  {
    id: 'voronoi',
    name: 'Cracked cells',
    title: 'Cells around scattered points (Voronoi): cracked mud, stone, a giraffe; through the ramp, shaded to their edges',
    scale: { min: 3, max: 48, def: 12, ramp: 32, title: 'The cells about this many pixels across' },
    a: { label: 'Jitter', title: 'How far the points stray from a square grid', min: 0, max: 100, def: 85, unit: '%' },
    b: line(),
    ramp: true,
    tiles: made,
    maker: voronoi,
  },
  {
    id: 'circuit',
    name: 'Circuit board',
    title: 'Traces running straight and at 45°, never crossing, ending in pads',
    scale: { min: 3, max: 16, def: 4, title: 'The traces this many pixels apart' },
    a: { label: 'Density', title: 'How many traces', min: 10, max: 100, def: 70, unit: '%' },
    b: { label: 'Length', title: 'How far a trace runs at most, in steps', min: 2, max: 24, def: 10 },
    ramp: false,
    pitch: (s, _a, _b, ax) => square(s, ax),
    tiles: made,
    maker: circuit,
  },
  {
    id: 'plasma',
    name: 'Plasma',
    title: 'The demo-scene plasma: waves summed and warped; dithered between the two colors, or through the ramp',
    scale: { min: 4, max: 96, def: 24, ramp: 40, title: 'The blobs about this many pixels across' },
    a: { label: 'Waves', title: 'How many waves are summed', min: 2, max: 8, def: 4 },
    b: { label: 'Warp', title: 'How much the waves are bent', min: 0, max: 100, def: 40, unit: '%' },
    ramp: true,
    tiles: made,
    maker: plasma,
  },
  {
    id: 'contours',
    name: 'Contour lines',
    title: 'The contour lines of smooth noise, like a map; through the ramp, the land shaded by height',
    scale: { min: 4, max: 96, def: 32, wide: 24, ramp: 48, title: 'The hills about this many pixels across' },
    a: { label: 'Lines', title: 'How many heights get a line', min: 3, max: 24, def: 9 },
    b: { label: 'Detail', title: 'Finer noise added on (octaves)', min: 1, max: 4, def: 2 },
    ramp: true,
    tiles: made,
    maker: contours,
  },
  {
    id: 'rings',
    name: 'Rings',
    title: "Rings round the picture's middle: lines, bands, or two sets of bands crossing in a moiré",
    scale: { min: 2, max: 32, def: 8, ramp: 12, title: 'The rings this many pixels apart' },
    a: choice('Style', 'Thin rings, bands of the two colors, or a moiré of two sets of bands', ['Rings', 'Bands', 'Moiré']),
    b: {
      label: 'Apart',
      title: 'A moiré’s two middles this far apart (a share of the picture’s width)',
      min: 0,
      max: 100,
      def: 30,
      unit: '%',
    },
    ramp: true,
    focus: (w, h) => [w / 2, h / 2],
    tiles: "Made for the picture, round its middle (it doesn't repeat).",
    maker: rings,
  },
  {
    id: 'sunburst',
    name: 'Sunburst',
    title: 'Rays from a center, the two colors in turn (or lines between them), a sun in the middle; through the ramp, each ray shaded across',
    scale: { min: 4, max: 64, def: 16, wide: 16, ramp: 8, title: 'This many rays round the center' },
    a: choice('Style', 'Rays of the two colors, or lines between them', ['Rays', 'Lines']),
    b: {
      label: 'Center',
      title: "The center's height: 0% the picture's top, 100% its bottom (a rising sun)",
      min: 0,
      max: 100,
      def: 50,
      unit: '%',
    },
    ramp: true,
    focus: (w, h, _a, b) => [w / 2, (h * b) / 100],
    tiles: "Made for the picture, round its center (it doesn't repeat).",
    maker: sunburst,
  },
  {
    id: 'floor',
    name: 'Grid floor',
    title:
      'A floor of squares running to the horizon: the retro grid behind many a logo (the sky left in the secondary color, or see-through)',
    scale: { min: 4, max: 96, def: 32, wide: 16, title: "A square this many pixels across at the picture's bottom" },
    a: choice('Style', 'Lines, or a checkerboard of squares (dithered where they get too small)', ['Lines', 'Checkered']),
    b: { label: 'Horizon', title: "The horizon's height: 0% the picture's top, 100% its bottom", min: 0, max: 90, def: 45, unit: '%' },
    ramp: false,
    focus: (w, h, _a, b) => [w / 2, (h * b) / 100 + h * 0.15],
    tiles: "Made for the picture: the horizon across it, the lines running to its middle (it doesn't repeat).",
    maker: floor,
  },
  {
    id: 'stars',
    name: 'Starfield',
    title: 'Scattered stars: single pixels, crosses and a few bright sparkles',
    scale: { min: 3, max: 32, def: 8, title: 'The stars about this many pixels apart' },
    a: { label: 'Density', title: 'How many places get a star', min: 5, max: 100, def: 45, unit: '%' },
    b: { label: 'Big', title: 'The share of crosses and sparkles', min: 0, max: 100, def: 20, unit: '%' },
    ramp: false,
    tiles: made,
    maker: stars,
  },
  {
    id: 'layers',
    name: 'Star layers',
    title:
      'A parallax starfield: layers of stars, the far ones small, many and dim, the near ones few, big and bright (through the ramp, a shade a layer)',
    scale: { min: 4, max: 48, def: 16, wide: 12, title: 'The nearest stars about this many pixels apart (each layer behind twice as close)' },
    a: { label: 'Layers', title: 'How many layers of stars', min: 2, max: 4, def: 3 },
    b: { label: 'Density', title: 'How many places in each layer get a star', min: 5, max: 100, def: 40, unit: '%' },
    ramp: true,
    tiles: made,
    maker: layers,
  },
  {
    id: 'fractal',
    name: 'Fractal',
    title: 'A Sierpinski triangle, a Sierpinski carpet or Cantor dust, repeated',
    scale: { min: 1, max: 8, def: 1, title: 'Its smallest square this many pixels across' },
    a: choice('Kind', 'Which fractal', ['Triangle', 'Carpet', 'Cantor dust']),
    b: { label: 'Order', title: 'How many times it divides', min: 1, max: 6, def: 4 },
    ramp: false,
    pitch: (s, _a, _b, ax) => square(s, ax),
    tiles: 'One fractal repeated.',
    maker: fractal,
  },
];

// The descriptor of a pattern id; an id not in the catalogue reads as the first pattern.
export function patternDescriptor(id: string): PatternDescriptor {
  return patternCatalogue.find((d) => d.id === id) ?? patternCatalogue[0];
}
