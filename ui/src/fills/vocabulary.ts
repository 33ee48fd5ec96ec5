// The fill styles' fixed vocabularies: the ordered threshold maps (in the editors' order), the
// built-in one-bit patterns and the built-in colour ramps, with the names the user sees.

export interface ThresholdMapInfo {
  readonly id: string;
  readonly label: string;
  // The number of distinct thresholds the map steps through.
  readonly levels: number;
  readonly title: string;
}

export const thresholdMapList = [
  { id: 'bayer2', label: 'Bayer 2 × 2', levels: 4, title: 'Ordered: a few clean, even mixes' },
  { id: 'bayer4', label: 'Bayer 4 × 4', levels: 16, title: 'Ordered: the classic crosshatch look' },
  { id: 'bayer8', label: 'Bayer 8 × 8', levels: 64, title: 'Ordered: many fine steps' },
  { id: 'checker', label: 'Checker only (50%)', levels: 2, title: 'Nothing but the checkerboard between the two colors' },
  { id: 'cluster4', label: 'Clustered dots 4 × 4', levels: 16, title: 'Halftone: the pixels grow in dots' },
  { id: 'cluster8', label: 'Clustered dots 8 × 8 (45°)', levels: 64, title: 'Halftone on a 45° screen, like print' },
  {
    id: 'hlines',
    label: 'Horizontal lines (PAL blend)',
    levels: 16,
    title: 'Whole lines first: line mixes of colors of the same brightness blend on a PAL screen',
  },
  { id: 'vlines', label: 'Vertical lines', levels: 16, title: 'Whole columns first' },
  { id: 'diag', label: 'Diagonal lines', levels: 16, title: 'Whole diagonals first' },
  { id: 'blue', label: 'Blue noise', levels: 64, title: 'Even, without a pattern to see' },
  {
    id: 'noise',
    label: 'Random (white noise)',
    levels: 64,
    title: 'Grainy, like the dithered gradients of the classic paint programs',
  },
] as const satisfies readonly ThresholdMapInfo[];

export type MapId = (typeof thresholdMapList)[number]['id'];
// A style's map: one of the maps, or "none" (a constant 0.5 for gradients, Bayer 4 × 4 for mixes).
export type MapChoice = MapId | 'none';

export interface OneBitPattern {
  readonly name: string;
  // "#" set, "." clear; every row is used by repetition.
  readonly rows: readonly string[];
}

const repeat = (row: string, n: number): string[] => Array.from({ length: n }, () => row);

export const oneBitPatterns: readonly OneBitPattern[] = [
  { name: 'Checkerboard', rows: ['#.', '.#'] },
  { name: 'Checkerboard, wide pixels', rows: ['##..', '..##'] },
  { name: 'Checkerboard 2 × 2', rows: ['##..', '##..', '..##', '..##'] },
  { name: 'Checkerboard 4 × 4', rows: [...repeat('####....', 4), ...repeat('....####', 4)] },
  { name: '75%', rows: ['###.', '#.##'] },
  { name: '25%', rows: ['#...', '..#.'] },
  { name: '12%', rows: ['#...', '....', '..#.', '....'] },
  { name: '6%', rows: ['#.......', ...repeat('........', 3), '....#...', ...repeat('........', 3)] },
  { name: 'Horizontal lines (PAL blend)', rows: ['#', '.'] },
  { name: 'Horizontal lines, thin', rows: ['#', '.', '.', '.'] },
  { name: 'Vertical lines', rows: ['#.'] },
  { name: 'Vertical lines, thin', rows: ['#...'] },
  { name: 'Diagonal /', rows: ['...#', '..#.', '.#..', '#...'] },
  { name: 'Diagonal \\', rows: ['#...', '.#..', '..#.', '...#'] },
  {
    name: 'Diagonal / wide',
    rows: ['......##', '.....##.', '....##..', '...##...', '..##....', '.##.....', '##......', '#......#'],
  },
  { name: 'Grid', rows: ['########', ...repeat('#.......', 7)] },
  { name: 'Grid, small', rows: ['####', ...repeat('#...', 3)] },
  {
    name: 'Crosshatch',
    rows: ['#...#...', '.#.#....', '..#.....', '.#.#....', '#...#...', '.....#.#', '......#.', '.....#.#'],
  },
  {
    name: 'Dots',
    rows: ['........', '.##.....', '.##.....', '........', '........', '.....##.', '.....##.', '........'],
  },
  {
    name: 'Bricks',
    rows: ['########', '...#....', '...#....', '...#....', '########', '.......#', '.......#', '.......#'],
  },
  {
    name: 'Diamonds',
    rows: ['...#....', '..#.#...', '.#...#..', '#.....#.', '.#...#..', '..#.#...', '...#....', '........'],
  },
  { name: 'Zigzag', rows: ['#.......', '.#.....#', '..#...#.', '...#.#..', '....#...'] },
  { name: 'Waves', rows: ['..####..', '.#....#.', '#......#', ...repeat('........', 5)] },
  { name: 'Scales', rows: ['...##...', '..#..#..', '.#....#.', '#......#', '#......#', ...repeat('........', 3)] },
  {
    name: 'Weave',
    rows: ['####....', '...#....', '...#....', '...#....', '....####', '....#...', '....#...', '....#...'],
  },
  {
    name: 'Stars',
    rows: ['........', '...#....', '..###...', '...#....', '........', '......#.', '.......#', '......#.'],
  },
];

export interface BuiltInRamp {
  readonly name: string;
  // Colour indexes from the ramp's start to its end; null for the automatic ramp from the
  // primary to the secondary colour.
  readonly colors: readonly number[] | null;
}

export const builtInRamps: readonly BuiltInRamp[] = [
  { name: 'Primary → secondary (auto)', colors: null },
  { name: 'All 16 by brightness', colors: [0, 6, 9, 11, 2, 4, 8, 12, 14, 5, 10, 3, 15, 7, 13, 1] },
  { name: 'Gray', colors: [0, 11, 12, 15, 1] },
  { name: 'Blue', colors: [0, 6, 14, 3, 1] },
  { name: 'Purple', colors: [0, 6, 4, 14, 15, 1] },
  { name: 'Red', colors: [0, 9, 2, 10, 15, 1] },
  { name: 'Brown to gold', colors: [0, 9, 8, 10, 7, 1] },
  { name: 'Green', colors: [0, 11, 5, 13, 1] },
  { name: 'Cyan', colors: [6, 14, 3, 1] },
  { name: 'Acid', colors: [0, 5, 13, 7, 1] },
  { name: 'Fire', colors: [0, 9, 2, 8, 10, 7, 1] },
  { name: 'Sunset', colors: [6, 4, 2, 10, 8, 7, 1] },
  { name: 'Chrome', colors: [6, 14, 3, 1, 7, 8, 9] },
  { name: 'Rainbow', colors: [2, 8, 7, 13, 5, 3, 14, 6, 4] },
  { name: 'Night', colors: [0, 6, 11, 4, 14] },
  { name: 'Neon', colors: [4, 14, 3, 13, 7] },
];
