// The makers of the generated patterns that tile the picture with lines, bricks and shapes: a maze,
// 10 PRINT, Truchet tiles, a Hilbert curve, a Greek key, bricks, bevelled tiles, herringbone,
// basket weave, a stone wall, a honeycomb, iso cubes, an iso grid, fish scales, diamonds and
// tartan. Each fills a whole raster in flat arrays; distances are measured in units (a column `ax`
// units wide, a row 1 unit tall) and taken with Math.sqrt alone, so a raster is the same to the
// last bit in every JavaScript engine. Draws from a sequence generator happen in a fixed order: it
// is part of the pattern.

import { positionHash, sequence } from './pattern_random';
import {
  bitPlane,
  drawLine,
  gcd,
  labelEdges,
  mortarOutline,
  rasterSize,
  thicken,
  thin,
  valuePlane,
  wrap,
  type BitsRaster,
  type Maker,
} from './raster_ops';

// ---- maze ----

// A maze's passages: bit 1 an opening to the east neighbour, bit 2 to the south one.
export const EAST = 1;
export const SOUTH = 2;

// The four ways out of a cell in the order they are listed: east, south, west, north.
const wayX = [1, 0, -1, 0];
const wayY = [0, 1, 0, -1];

export interface MazeCells {
  // The cell the search started from.
  readonly start: number;
  // Each cell's openings (EAST, SOUTH).
  readonly openings: Uint8Array;
}

// A perfect maze of W × H cells on the torus (cells numbered row by row): a randomised depth-first
// search from the cell floor(r × W × H), going on straight with the chance `straight` when it can.
export function mazeCells(W: number, H: number, straight: number, seed: number): MazeCells {
  const rand = sequence(seed, 1);
  const count = W * H;
  const openings = new Uint8Array(count);
  const visited = new Uint8Array(count);
  // The way each cell was entered (-1 for the start).
  const cameBy = new Int8Array(count);
  const stack = new Int32Array(count);
  const ways = [0, 0, 0, 0];
  const start = Math.min(count - 1, Math.floor(rand.next() * count));
  let top = 0;
  stack[top++] = start;
  visited[start] = 1;
  cameBy[start] = -1;
  while (top > 0) {
    const at = stack[top - 1];
    const x = at % W;
    const y = (at - x) / W;
    let listed = 0;
    let ahead = false;
    for (let way = 0; way < 4; way++) {
      const next = wrap(y + wayY[way], H) * W + wrap(x + wayX[way], W);
      if (visited[next]) continue;
      ways[listed++] = way;
      if (way === cameBy[at]) ahead = true;
    }
    if (listed === 0) {
      top--;
      continue;
    }
    let way: number;
    if (ahead && rand.next() < straight) way = cameBy[at];
    else way = ways[Math.floor(rand.next() * listed)];
    const nx = wrap(x + wayX[way], W);
    const ny = wrap(y + wayY[way], H);
    const next = ny * W + nx;
    // The opening belongs to the cell on the west or north side of the passage.
    if (way === 0) openings[at] |= EAST;
    else if (way === 1) openings[at] |= SOUTH;
    else if (way === 2) openings[next] |= EAST;
    else openings[next] |= SOUTH;
    visited[next] = 1;
    cameBy[next] = way;
    stack[top++] = next;
  }
  return { start, openings };
}

// The strips of a cell: along its top right of the corner, down its left below it.
const TOP = 1;
const LEFT = 2;

// A grid of cells p columns by ph rows, each with its top-left corner (a columns by ar rows)
// set, and its top and left strips (as thick) set as `strips(i, j)` says for cell (i, j).
function cellStrips(w: number, h: number, p: number, ph: number, a: number, ar: number, strips: (i: number, j: number) => number): BitsRaster {
  const out = bitPlane(w, h);
  const { bits } = out;
  for (let y = 0; y < h; y++) {
    const j = Math.floor(y / ph);
    const cy = y - j * ph;
    for (let x = 0; x < w; x++) {
      const i = Math.floor(x / p);
      const cx = x - i * p;
      if (cx >= a && cy >= ar) continue;
      const set = cx < a && cy < ar ? true : (strips(i, j) & (cy < ar ? TOP : LEFT)) !== 0;
      if (set) bits[y * w + x] = 1;
    }
  }
  return out;
}

// A maze made for the picture: corridors s wide, walls a thick, cells (s + a) columns by
// (s + a) × ax rows; walls set, open where the west neighbour opens east or the one above south.
export const maze: Maker = (s, a, b, seed, ctx) => {
  const { ax } = ctx;
  const p = s + a;
  const ph = p * ax;
  const [w, h] = rasterSize(p, ph, ctx, true);
  const W = w / p;
  const H = h / ph;
  const { openings } = mazeCells(W, H, b / 100, seed);
  return cellStrips(w, h, p, ph, a, a * ax, (i, j) =>
    ((openings[wrap(j - 1, H) * W + i] & SOUTH) === 0 ? TOP : 0) | ((openings[j * W + wrap(i - 1, W)] & EAST) === 0 ? LEFT : 0),
  );
};

// ---- 10 PRINT ----

// A ╱ or a ╲ in every cell of s columns by s × ax rows, ╱ where the cell's hash is below b %.
export const tenprint: Maker = (s, a, b, seed, ctx) => {
  const { ax } = ctx;
  const [w, h] = rasterSize(s, s * ax, ctx, true);
  const out = bitPlane(w, h);
  const { bits } = out;
  const t = Math.min(a, s - 1);
  const gw = w / s;
  const gh = h / (s * ax);
  for (let j = 0; j < gh; j++)
    for (let i = 0; i < gw; i++) {
      const rising = positionHash(seed, i, j) < b / 100;
      for (let ry = 0; ry < s * ax; ry++) {
        const y = Math.floor(ry / ax);
        const row = (j * s * ax + ry) * w + i * s;
        for (let x = 0; x < s; x++) {
          const d = rising ? s - 1 - x - y : x - y;
          if (d >= 0 && d < t) bits[row + x] = 1;
        }
      }
    }
  return out;
};

// ---- Truchet tiles ----

// Quarter arcs round two opposite corners of every tile (s columns by s × ax rows): their lines
// (style 0, thickened by b) or the regions between them in the two colours (style 1).
export const truchet: Maker = (s, a, b, seed, ctx) => {
  const { ax } = ctx;
  const side = s * ax;
  const radius = side / 2;
  const [w, h] = rasterSize(2 * s, 2 * side, ctx, true);
  const out = bitPlane(w, h);
  const { bits } = out;
  // Each tile's kind, hashed once.
  const across = w / s;
  const kinds = new Uint8Array(across * (h / side));
  for (let k = 0; k < kinds.length; k++) kinds[k] = positionHash(seed, k % across, Math.floor(k / across)) >= 0.5 ? 1 : 0;
  for (let y = 0; y < h; y++) {
    const j = Math.floor(y / side);
    const Y = y - j * side + 0.5;
    for (let x = 0; x < w; x++) {
      const i = Math.floor(x / s);
      const X = (x - i * s + 0.5) * ax;
      const second = kinds[j * across + i] === 1;
      // The first kind's arcs round the top-left and bottom-right corners, the second's round
      // the top-right and bottom-left ones.
      const ax0 = second ? side : 0;
      const ax1 = side - ax0;
      const d0x = X - ax0;
      const d0y = Y;
      const d1x = X - ax1;
      const d1y = Y - side;
      const e0 = d0x * d0x + d0y * d0y;
      const e1 = d1x * d1x + d1y * d1y;
      const near = e0 <= e1;
      const dx = near ? d0x : d1x;
      const dy = near ? d0y : d1y;
      const D = Math.sqrt(near ? e0 : e1);
      let on: boolean;
      // The arc is the line where D - S / 2 passes 0: whole numbers further off would be rings
      // round the corner a unit apart, not an arc.
      if (a === 0) on = Math.abs(D - radius) < 0.5 * Math.max(Math.abs((dx / D) * ax), Math.abs(dy / D));
      else on = (D < radius) !== ((i + j) % 2 === 1) !== second;
      bits[y * w + x] = on ? 1 : 0;
    }
  }
  if (a === 0) thicken(out, b);
  return out;
};

// ---- Hilbert curve ----

// Cell d of the Hilbert curve through an n × n square (n a power of two): the published d2xy
// conversion, x a column and y a row growing down, from (0, 0) to (n - 1, 0).
export function hilbertCell(n: number, d: number): [number, number] {
  let x = 0;
  let y = 0;
  let t = d;
  for (let side = 1; side < n; side *= 2) {
    const rx = 1 & Math.floor(t / 2);
    const ry = 1 & (t ^ rx);
    if (ry === 0) {
      if (rx === 1) {
        x = side - 1 - x;
        y = side - 1 - y;
      }
      const swap = x;
      x = y;
      y = swap;
    }
    x += side * rx;
    y += side * ry;
    t = Math.floor(t / 4);
  }
  return [x, y];
}

// The links of a Hilbert curve of the given order, a byte a cell row by row (EAST, SOUTH): each
// step of the curve links its two cells, and the top-right cell links east to the next square.
export function hilbertLinks(order: number): Uint8Array {
  const n = 2 ** order;
  const links = new Uint8Array(n * n);
  let [px, py] = hilbertCell(n, 0);
  for (let d = 1; d < n * n; d++) {
    const [x, y] = hilbertCell(n, d);
    if (y === py) links[y * n + Math.min(x, px)] |= EAST;
    else links[Math.min(y, py) * n + x] |= SOUTH;
    px = x;
    py = y;
  }
  links[n - 1] |= EAST;
  return links;
}

// One square of 2^b cells a side, each s + a columns by (s + a) × ax rows, its line a pixels wide:
// a cell's top strip set where it links east, its left strip where it links south.
export const hilbert: Maker = (s, a, b, _seed, ctx) => {
  const n = 2 ** b;
  const p = s + a;
  const ph = p * ctx.ax;
  const [w, h] = rasterSize(n * p, n * ph, ctx, false);
  const links = hilbertLinks(b);
  return cellStrips(w, h, p, ph, a, a, (i, j) => {
    const link = links[(j % n) * n + (i % n)];
    return ((link & EAST) !== 0 ? TOP : 0) | ((link & SOUTH) !== 0 ? LEFT : 0);
  });
};

// ---- Greek key ----

// The key's polyline in grid points of s columns by s × ax rows; its last point is the next key's
// first.
const keyPoints = [
  [0, 3],
  [0, 0],
  [3, 0],
  [3, 2],
  [2, 2],
  [2, 1],
  [1, 1],
  [1, 3],
  [4, 3],
] as const;

// A key of 4s columns by 4s × ax rows, its line thickened to a pixels.
export const meander: Maker = (s, a, _b, _seed, ctx) => {
  const { ax } = ctx;
  const kw = 4 * s;
  const kh = 4 * s * ax;
  const [w, h] = rasterSize(kw, kh, ctx, false);
  const out = bitPlane(w, h);
  for (let oy = 0; oy < h; oy += kh)
    for (let ox = 0; ox < w; ox += kw)
      for (let k = 1; k < keyPoints.length; k++) {
        const [i0, j0] = keyPoints[k - 1];
        const [i1, j1] = keyPoints[k];
        drawLine(out, ox + i0 * s, oy + j0 * s * ax, ox + i1 * s, oy + j1 * s * ax);
      }
  thicken(out, a);
  return out;
};

// ---- bricks ----

// Bricks a × s columns long and s × ax rows tall with one-pixel mortar, each course shifted by
// half, a third or a quarter of a brick (b 0-2) or not at all (b 3, stacked).
export const bricks: Maker = (s, a, b, _seed, ctx) => {
  const { ax } = ctx;
  const L = a * s;
  const R = s * ax;
  const shift = b === 0 ? Math.round(L / 2) : b === 1 ? Math.round(L / 3) : b === 2 ? Math.round(L / 4) : 0;
  const courses = shift > 0 ? L / gcd(L, shift) : 1;
  const [w, h] = rasterSize(L, R * courses, ctx, false);
  const out = bitPlane(w, h);
  const { bits } = out;
  for (let y = 0; y < h; y++) {
    const course = Math.floor(y / R);
    const row = y * w;
    if (y - course * R === 0) {
      bits.fill(1, row, row + w);
      continue;
    }
    for (let x = 0; x < w; x++) if ((x + course * shift) % L === 0) bits[row + x] = 1;
  }
  return out;
};

// ---- bevelled tiles ----

// Raised faces lit from the top left, values: mortar 0, the lit bevel 1, the shadowed one 0, the
// face 0.5. Bricks (a 0) 2s columns long, each odd course shifted by s; tiles (a 1) s long.
export const bevel: Maker = (s, a, b, _seed, ctx) => {
  const { ax } = ctx;
  const L = a === 0 ? 2 * s : s;
  const R = s * ax;
  const [w, h] = rasterSize(L, a === 0 ? 2 * R : R, ctx, false);
  const out = valuePlane(w, h);
  const { vals } = out;
  const down = Math.max(1, Math.min(b, Math.floor((s - 2) / 2)));
  const across = Math.max(1, Math.min(b, Math.floor((L - 2) / 2)));
  for (let y = 0; y < h; y++) {
    const course = Math.floor(y / R);
    const Y = y - course * R;
    const shift = a === 0 && course % 2 === 1 ? s : 0;
    const t = Math.floor((Y - 1) / ax);
    const u = Math.floor((R - 1 - Y) / ax);
    for (let x = 0; x < w; x++) {
      const X = (x + shift) % L;
      let v = 0.5;
      if (X === 0 || Y === 0) v = 0;
      else {
        const left = X - 1;
        const right = L - 1 - X;
        const lit = t < down || left < across;
        const shadowed = u < down || right < across;
        if (lit && shadowed) v = Math.min(t, left) <= Math.min(u, right) ? 1 : 0;
        else if (lit) v = 1;
        else if (shadowed) v = 0;
      }
      vals[y * w + x] = v;
    }
  }
  return out;
};

// ---- herringbone, basket weave, stone wall ----

// The bricks of a herringbone on a gw × gh grid of squares (period 4 × 4 squares): each square's
// brick, named by the square it starts on (flat bricks even, upright ones odd).
export function herringboneBricks(gw: number, gh: number): Int32Array {
  const ids = new Int32Array(gw * gh);
  for (let y = 0; y < gh; y++)
    for (let x = 0; x < gw; x++) {
      const k = wrap(x - y, 4);
      const sx = k === 1 ? x - 1 : x;
      const sy = k === 2 ? y - 1 : y;
      ids[y * gw + x] = 2 * (wrap(sy, gh) * gw + wrap(sx, gw)) + (k >= 2 ? 1 : 0);
    }
  return ids;
}

// The bricks of a basket weave on a gw × gh grid of squares: squares of a × a grid squares, in
// those whose column and row add up odd each grid column one upright brick, in the others each
// grid row one flat brick.
export function basketBricks(gw: number, gh: number, a: number): Int32Array {
  const ids = new Int32Array(gw * gh);
  const across = gw / a;
  for (let y = 0; y < gh; y++)
    for (let x = 0; x < gw; x++) {
      const I = Math.floor(x / a);
      const J = Math.floor(y / a);
      const within = (I + J) % 2 === 1 ? x - I * a : y - J * a;
      ids[y * gw + x] = (J * across + I) * a + within;
    }
  return ids;
}

// A wall of stones on a W × H grid of squares from the generator (seed, 7): course by course from a
// random start column, stones 2 up to a squares long (one longer or shorter to keep joints apart),
// b % of them two courses tall (never in the last course). Each square's stone, from 1.
export function stoneWall(W: number, H: number, a: number, b: number, seed: number): Int32Array {
  const rand = sequence(seed, 7);
  const ids = new Int32Array(W * H);
  let stones = 0;
  const free = (x: number, y: number): boolean => ids[y * W + wrap(x, W)] === 0;
  for (let y = 0; y < H; y++) {
    const start = Math.floor(rand.next() * W);
    for (let M = 0; M < W; M++) {
      const x = start + M;
      if (!free(x, y)) continue;
      const wanted = 2 + Math.floor(rand.next() * (a - 1));
      let tall = y < H - 1 && rand.next() < b / 100;
      const runFrom = (twoCourses: boolean): number => {
        let run = 0;
        while (M + run < W && free(x + run, y) && (!twoCourses || free(x + run, y + 1))) run++;
        return run;
      };
      let run = runFrom(tall);
      if (tall && run < 2) {
        tall = false;
        run = runFrom(false);
      }
      let length = Math.min(wanted, run);
      if (y > 0) {
        const above = (y - 1) * W;
        if (ids[above + wrap(x + length - 1, W)] !== ids[above + wrap(x + length, W)]) {
          if (length + 1 <= run) length++;
          else if (length > 2) length--;
        }
      }
      stones++;
      for (let k = 0; k < length; k++) {
        ids[y * W + wrap(x + k, W)] = stones;
        if (tall) ids[(y + 1) * W + wrap(x + k, W)] = stones;
      }
    }
  }
  return ids;
}

// Herringbone bricks on squares of s columns by s × ax rows, mortar between them.
export const herringbone: Maker = (s, _a, _b, _seed, ctx) => {
  const R = s * ctx.ax;
  const [w, h] = rasterSize(4 * s, 4 * R, ctx, false);
  return mortarOutline(herringboneBricks(w / s, h / R), w / s, h / R, s, R);
};

// Basket weave: squares of a bricks, each brick s columns by s × ax rows on its short side.
export const basket: Maker = (s, a, _b, _seed, ctx) => {
  const R = s * ctx.ax;
  const [w, h] = rasterSize(2 * a * s, 2 * a * R, ctx, false);
  return mortarOutline(basketBricks(w / s, h / R, a), w / s, h / R, s, R);
};

// A stone wall made for the picture on squares of s columns by s × ax rows.
export const stone: Maker = (s, a, b, seed, ctx) => {
  const R = s * ctx.ax;
  const [w, h] = rasterSize(s, R, ctx, true);
  return mortarOutline(stoneWall(w / s, h / R, a, b, seed), w / s, h / R, s, R);
};

// ---- honeycomb ----

// Hexagons 2s columns wide in rows P apart, odd rows shifted by half a hexagon; their edges
// thickened by b.
export const hex: Maker = (s, _a, b, _seed, ctx) => {
  const { ax } = ctx;
  const A = 2 * s * ax;
  const P = Math.max(2, Math.round((A * Math.sqrt(3)) / 2));
  const [w, h] = rasterSize(4 * s, 2 * P, ctx, false);
  const across = w / (2 * s);
  const down = h / P;
  const labels = new Int32Array(w * h);
  for (let y = 0; y < h; y++) {
    const Y = y + 0.5;
    const j0 = Math.floor(Y / P);
    for (let x = 0; x < w; x++) {
      const X = (x + 0.5) * ax;
      let best = Infinity;
      let label = 0;
      for (let j = j0 - 1; j <= j0 + 1; j++) {
        const shift = (j & 1) === 1 ? A / 2 : 0;
        const cy = j * P + P / 2;
        const i0 = Math.round((X - shift - A / 2) / A);
        for (let i = i0 - 1; i <= i0 + 1; i++) {
          const dx = X - (i * A + A / 2 + shift);
          const dy = Y - cy;
          const d = dx * dx + dy * dy;
          if (d < best) {
            best = d;
            label = wrap(j, down) * across + wrap(i, across);
          }
        }
      }
      labels[y * w + x] = label;
    }
  }
  const edges = labelEdges(labels, w, h);
  thicken(edges, b);
  return edges;
};

// ---- iso cubes ----

// Tumbling blocks: cubes 4q / ax columns wide in rows 3q apart, odd rows shifted by half a cube;
// shaded faces as values (style 0) or their edges as 2:1 lines (style 1).
export const cubes: Maker = (s, a, _b, _seed, ctx) => {
  const { ax } = ctx;
  const q = Math.max(1, Math.round((s * ax) / 2));
  const cw = Math.max(1, Math.round((4 * q) / ax));
  const [w, h] = rasterSize(cw, 6 * q, ctx, false);
  if (a === 1) return cubeEdges(q, w, h, ax);
  const out = valuePlane(w, h);
  const { vals } = out;
  const faces = [1, 0.5, 0];
  for (let y = 0; y < h; y++) {
    const Y = y + 0.5;
    const k0 = Math.floor(Y / (3 * q));
    for (let x = 0; x < w; x++) {
      const X = ((x + 0.5) * ax) / 2;
      let face = 0;
      for (let k = k0; k <= k0 + 1; k++) {
        const shift = (k & 1) === 1 ? q : 0;
        const c = Math.round((X - shift) / (2 * q));
        const V = X - (c * 2 * q + shift);
        const B = Y - k * 3 * q;
        const av = Math.abs(V);
        if (av <= q && av - 2 * q <= B && B < 2 * q - av) {
          face = B < -av ? 0 : V < 0 ? 1 : 2;
          break;
        }
      }
      vals[y * w + x] = faces[face];
    }
  }
  return out;
};

// The cubes' edges: per cube four 2:1 lines round its top face and two upright ones, then thinned.
function cubeEdges(q: number, w: number, h: number, ax: number): BitsRaster {
  const out = bitPlane(w, h);
  const { bits } = out;
  const u = Math.max(1, Math.round((2 * q) / ax));
  const set = (x: number, y: number): void => {
    bits[wrap(y, h) * w + wrap(x, w)] = 1;
  };
  // A 2:1 line of u columns from (x0, y0), the row moving by `dir` per step of the slope.
  const slope = (x0: number, y0: number, dir: number): void => {
    for (let S = 0; S <= u; S++) set(x0 + S, y0 + dir * Math.ceil((S * ax) / 2 - 0.5));
  };
  const rows = h / (3 * q);
  // Cubes 2u columns apart, odd rows shifted by half a cube.
  for (let k = 0; k < rows; k++) {
    const shift = (k & 1) === 1 ? u : 0;
    const b = k * 3 * q;
    for (let v = shift; v < w + shift; v += 2 * u) {
      slope(v - u, b - q, -1);
      slope(v - u, b - q, 1);
      slope(v, b - 2 * q, 1);
      slope(v, b, -1);
      for (let r = 0; r < 2 * q; r++) {
        set(v, b + r);
        set(v - u, b - q + r);
      }
    }
  }
  thin(out);
  return out;
}

// ---- iso grid ----

// A 2:1 isometric grid of diamonds 2s columns by s × ax rows (style 0), or triangles with upright
// lines through the corners too (style 1).
export const isogrid: Maker = (s, a, _b, _seed, ctx) => {
  const { ax } = ctx;
  const A = s * ax;
  const [w, h] = rasterSize(2 * s, A, ctx, false);
  const out = bitPlane(w, h);
  const { bits } = out;
  const c = A % 2 === 0 ? A / 2 : A;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const d = Math.floor((x * ax) / 2);
      let on = wrap(d + y, A) === 0 || wrap(d - y, A) === 0;
      if (!on && a === 1 && ((x * ax) % 2 === 0 || ax > 1)) on = d % c === 0;
      if (on) bits[y * w + x] = 1;
    }
  return out;
};

// ---- fish scales ----

// Circles of radius s × ax units in rows s × ax apart, odd rows shifted by a radius, each lower row
// over the one above; a rings a scale. Label edges in two colours, the rings' values in ramp mode.
export const scales: Maker = (s, a, _b, _seed, ctx) => {
  const { ax } = ctx;
  const R = s * ax;
  const [w, h] = rasterSize(4 * s, 2 * R, ctx, false);
  const across = w / (2 * s);
  const down = h / R;
  const labels = ctx.ramp ? null : new Int32Array(w * h);
  const vals = ctx.ramp ? new Float32Array(w * h) : null;
  const rim = R - 0.8;
  for (let y = 0; y < h; y++) {
    const Y = y + 0.5;
    const r0 = Math.floor(Y / R);
    for (let x = 0; x < w; x++) {
      const X = (x + 0.5) * ax;
      let D = -1;
      let circle = -1;
      let fallbackD = -1;
      let fallback = -1;
      for (let r = r0 + 1; r >= r0 - 1 && circle < 0; r--) {
        const shift = (r & 1) === 1 ? R : 0;
        const k = Math.round((X - shift) / (2 * R));
        const dx = X - (k * 2 * R + shift);
        const dy = Y - r * R;
        const d = Math.sqrt(dx * dx + dy * dy);
        const id = wrap(r, down) * across + wrap(k, across);
        if (d < rim) {
          D = d;
          circle = id;
        } else if (fallback < 0 && d < R) {
          fallbackD = d;
          fallback = id;
        }
      }
      if (circle < 0) {
        circle = fallback;
        D = fallbackD;
      }
      const at = y * w + x;
      if (circle < 0) {
        if (labels !== null) labels[at] = -1;
        if (vals !== null) vals[at] = 1;
        continue;
      }
      const E = (D / R) * a;
      const ring = Math.min(a - 1, Math.floor(E));
      if (labels !== null) labels[at] = circle * a + ring;
      if (vals !== null) vals[at] = Math.min(1, E - ring);
    }
  }
  if (vals !== null) return { kind: 'vals', w, h, vals };
  return labelEdges(labels ?? new Int32Array(0), w, h);
};

// ---- diamonds ----

// Diamonds 2s columns by 2s × ax rows: outlines (style 0), a checkerboard (1), or argyle (2, the
// checkerboard crossed by outlines shifted half a diamond).
export const diamonds: Maker = (s, a, _b, _seed, ctx) => {
  const { ax } = ctx;
  const A = 2 * s * ax;
  const [w, h] = rasterSize(2 * s, A, ctx, false);
  const out = bitPlane(w, h);
  const { bits } = out;
  const outline = (X: number, y: number, shift: number): boolean =>
    Math.floor((X + y) / A + shift) !== Math.floor((X + ax + y) / A + shift) ||
    Math.floor((X - y) / A + shift) !== Math.floor((X + ax - y) / A + shift);
  for (let y = 0; y < h; y++) {
    const Y = y + 0.5;
    for (let x = 0; x < w; x++) {
      const X = (x + 0.5) * ax;
      let on: boolean;
      if (a === 0) on = outline(X, y, 0);
      else {
        const checkered = ((Math.floor((X + Y) / A) + Math.floor((X - Y) / A)) & 1) === 1;
        on = a === 1 ? checkered : checkered !== outline(X, y, 0.5);
      }
      if (on) bits[y * w + x] = 1;
    }
  }
  return out;
};

// ---- tartan ----

export interface Sett {
  // The half-sett's stripe boundaries in threads, from 0 to 4a.
  readonly bounds: number[];
  // Each stripe's shade 0-1: a third step of four in ramp mode, else 0 and 1 in turn.
  readonly shades: number[];
}

// A half-sett of a stripes over 4a threads from the generator (seed, 17).
export function tartanSett(a: number, seed: number, ramp: boolean): Sett {
  const rand = sequence(seed, 17);
  const U = 4 * a;
  const bounds = new Set([0, U]);
  while (bounds.size < a + 1) bounds.add(1 + Math.floor(rand.next() * (U - 1)));
  const shades: number[] = [];
  let previous = -1;
  for (let k = 0; k < a; k++) {
    let index = Math.floor(rand.next() * 4);
    if (index === previous) index = (index + 1 + Math.floor(rand.next() * 3)) % 4;
    previous = index;
    shades.push(ramp ? index / 3 : k % 2);
  }
  return { bounds: [...bounds].sort((p, q) => p - q), shades };
}

// Threads s columns (warp) and s × ax rows (weft) wide in a mirrored sett, woven in a twill
// (b 0) or plain (b 1); each pixel shows the warp's or the weft's shade.
export const tartan: Maker = (s, a, b, seed, ctx) => {
  const { ax } = ctx;
  const { bounds, shades } = tartanSett(a, seed, ctx.ramp);
  const U = 4 * a;
  const threads = new Float64Array(2 * U);
  for (let k = 0; k < a; k++)
    for (let t = bounds[k]; t < bounds[k + 1]; t++) {
      threads[t] = shades[k];
      threads[2 * U - 1 - t] = shades[k];
    }
  const [w, h] = rasterSize(2 * U * s, 2 * U * s * ax, ctx, false);
  // Shades in ramp mode, else the bits 0 and 1.
  const out = ctx.ramp ? valuePlane(w, h) : bitPlane(w, h);
  const values = out.kind === 'vals' ? out.vals : out.bits;
  for (let y = 0; y < h; y++) {
    const Y = Math.floor(y / ax);
    const weft = threads[Math.floor(y / (s * ax)) % (2 * U)];
    for (let x = 0; x < w; x++) {
      const warpShows = b === 0 ? wrap(x - Y, 4) < 2 : (x + Y) % 2 === 0;
      values[y * w + x] = warpShows ? threads[Math.floor(x / s) % (2 * U)] : weft;
    }
  }
  return out;
};
