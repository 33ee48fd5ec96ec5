// Which colour of a set is nearest in Lab to a linear RGB value, answered for most values without
// the conversion to Lab and the search: the space is cut into cells, and a cell where one colour
// is nearest all over it, with room to spare for rounding, knows that colour. Cells are decided as
// values first fall into them and kept. A value the grid can't settle (right on a boundary between
// colours, or far outside the colours' range) gets no answer and takes the exact search, so every
// answer is the exact search's own, ties included: a colour is only named where no other can tie.
//
// Why a box of values can be decided exactly: Lab is a linear function of (f(X), f(Y), f(Z)), f
// the cube root with its linear toe, and the difference of two squared Lab distances,
// |q − c|² − |q − e|², is linear in q, so linear in the three f values. Over a box of f values its
// largest value is at a corner, taken term by term: c beats e all over the box when that is below
// zero.
//
// The cells are laid in X, Y and Z (the conversion's own first step) rather than in r, g and b, so
// a cell's f values are bounded along each axis alone. Values are placed on steps of 1/4096 from
// `lowest` to `highest`: a value's step is a product and its cell a table read. A cell is a whole
// number of steps, as wide as f allows (narrow in the dark, where Lab changes fast) and wider away
// from the colours' range, where the boundaries between colours are far apart. A cell holding a
// boundary is cut into `split` parts along each axis, decided in turn; a part holding one keeps
// the colours that can be nearest in it, and a value there is decided on its own step's box among
// those.

const fineSteps = 4096;
const lowest = -1.5;
const highest = 6.5;
// The most a cell's f value grows across it within the colours' range, and how fast that grows
// with the distance from it.
const cellSpan = 0.03;
const farGrowth = 4;
const split = 4;
const partsPerCell = split * split * split;
// How far the f values of the exact conversion may stray from a box worked out here (it rounds X,
// Y and Z in its own way, and its cube root may round apart from the table's), and how far below
// zero a distance difference must stay: both far above the rounding of either side.
const fSlack = 1e-9;
const margin = 1e-6;

function f(t: number): number {
  return t > 0.008856 ? Math.cbrt(t) : 7.787 * t + 16 / 116;
}

const spanAt = (t: number): number => cellSpan * (1 + farGrowth * Math.max(0, f(0) - f(t), f(t) - 1));

// Per step: f at its lower end (one more: the last step's upper end), its cell along an axis and
// its part of that cell; per cell its first step; per part of a cell its first step (a part of a
// cell narrower than `split` steps may hold none).
const fineCount = (highest - lowest) * fineSteps;
const fineF = Float64Array.from({ length: fineCount + 1 }, (_, k) => f(lowest + k / fineSteps));
const cellOf = new Uint16Array(fineCount);
const partOf = new Uint8Array(fineCount);
const starts: number[] = [0];
for (let k = 1; k < fineCount; k++) {
  const first = starts[starts.length - 1];
  if (fineF[k + 1] - fineF[first] > Math.min(spanAt(lowest + first / fineSteps), spanAt(lowest + (k + 1) / fineSteps))) starts.push(k);
  cellOf[k] = starts.length - 1;
}
starts.push(fineCount);
const cellsPerAxis = starts.length - 1;
const partStart = new Int32Array(cellsPerAxis * split + 1);
for (let j = 0; j < cellsPerAxis; j++) {
  const width = starts[j + 1] - starts[j];
  for (let k = starts[j]; k < starts[j + 1]; k++) partOf[k] = Math.floor((split * (k - starts[j])) / width);
  for (let q = 0; q < split; q++) partStart[j * split + q] = starts[j] + Math.ceil((q * width) / split);
}
partStart[cellsPerAxis * split] = fineCount;

// The conversion's matrix with the white's division folded in: X, Y and Z come out a rounding
// apart from the conversion's own, which the slack covers.
const [xr, xg, xb] = [0.4124 / 0.9505, 0.3576 / 0.9505, 0.1805 / 0.9505];
const [zr, zg, zb] = [0.0193 / 1.089, 0.1192 / 1.089, 0.9505 / 1.089];

const lowestOf = (set: number): number => 31 - Math.clz32(set & -set);

export class NearestGrid {
  // Per cell: 0 not yet known; 1 + the colour when only it can be nearest there; else −1 − its
  // block of parts.
  private readonly cells = new Int32Array(cellsPerAxis * cellsPerAxis * cellsPerAxis);
  // Per part of a block: 0 not yet known, else the colours that can be nearest there (one bit when
  // one colour is). Every colour left out is beaten all over the part by one of them.
  private parts = new Uint16Array(partsPerCell * 256);
  // Per block: the colours that can be nearest in its cell, the only ones its parts weigh.
  private blockNear = new Uint16Array(256);
  private blocks = 0;
  // Per ordered pair (c, e) of colours: the coefficients of f(X), f(Y), f(Z) and the constant of
  // |q − c|² − |q − e|².
  private readonly terms = new Float64Array(16 * 16 * 4);

  // lab: the 16 colours' L, a, b one after another; set: the colours it chooses among (not empty).
  constructor(
    private readonly lab: Float64Array,
    private readonly set: number,
  ) {
    for (let c = 0; c < 16; c++)
      for (let e = 0; e < 16; e++) {
        const dl = lab[c * 3] - lab[e * 3];
        const da = lab[c * 3 + 1] - lab[e * 3 + 1];
        const db = lab[c * 3 + 2] - lab[e * 3 + 2];
        const sc = lab[c * 3] ** 2 + lab[c * 3 + 1] ** 2 + lab[c * 3 + 2] ** 2;
        const se = lab[e * 3] ** 2 + lab[e * 3 + 1] ** 2 + lab[e * 3 + 2] ** 2;
        const t = (c * 16 + e) * 4;
        this.terms[t] = -1000 * da;
        this.terms[t + 1] = -2 * (116 * dl - 500 * da + 200 * db);
        this.terms[t + 2] = 400 * db;
        this.terms[t + 3] = 32 * dl + sc - se;
      }
  }

  // The colour of `set` (the grid's own set or part of it) nearest to the linear value (r, g, b)
  // at v[o], the lowest on ties, when the grid can tell; else -1. The value comes in an array and
  // boxes go to settle() and below as whole steps: floating-point arguments of a call that is not
  // compiled into its caller are each boxed, an allocation per query. For the same reason
  // nearest() itself is kept small, to be compiled into its callers.
  nearest(v: Float64Array, o: number, set: number): number {
    const r = v[o];
    const g = v[o + 1];
    const b = v[o + 2];
    const ux = (xr * r + xg * g + xb * b - lowest) * fineSteps;
    const uy = (0.2126 * r + 0.7152 * g + 0.0722 * b - lowest) * fineSteps;
    const uz = (zr * r + zg * g + zb * b - lowest) * fineSteps;
    if (!(ux >= 0 && ux < fineCount && uy >= 0 && uy < fineCount && uz >= 0 && uz < fineCount)) return -1;
    const kx = ux | 0;
    const ky = uy | 0;
    const kz = uz | 0;
    const i = (cellOf[kx] * cellsPerAxis + cellOf[ky]) * cellsPerAxis + cellOf[kz];
    const known = this.cells[i];
    if (known > 0 && ((set >> (known - 1)) & 1) === 1) return known - 1;
    return this.settle(kx, ky, kz, i, set);
  }

  // A value whose cell is cut into parts, is not yet known, or whose one colour is not in the set.
  private settle(kx: number, ky: number, kz: number, i: number, set: number): number {
    let v = this.cells[i];
    if (v === 0) v = this.cells[i] = this.decideCell(cellOf[kx], cellOf[ky], cellOf[kz]);
    let near = v > 0 ? 1 << (v - 1) : 0;
    if (v < 0) {
      const p = (-1 - v) * partsPerCell + (partOf[kx] * split + partOf[ky]) * split + partOf[kz];
      if (this.parts[p] === 0) this.parts[p] = this.decidePart(kx, ky, kz, -1 - v);
      near = this.parts[p];
    }
    // The colours that can be nearest stand for the set when they all are in it: every colour
    // they leave out is beaten by one of them. Otherwise the whole set is tried.
    let candidates = (near & ~set) === 0 ? near : set;
    if ((candidates & (candidates - 1)) === 0) return lowestOf(candidates);
    const rest = candidates & (candidates - 1);
    if ((rest & (rest - 1)) === 0) {
      // Two colours (the most common): each is tried against the other.
      const c = lowestOf(candidates);
      const e = lowestOf(rest);
      return this.beats(c, e, kx, kx + 1, ky, ky + 1, kz, kz + 1) ? c : this.beats(e, c, kx, kx + 1, ky, ky + 1, kz, kz + 1) ? e : -1;
    }
    candidates = this.decide(kx, kx + 1, ky, ky + 1, kz, kz + 1, candidates);
    return (candidates & (candidates - 1)) === 0 ? lowestOf(candidates) : -1;
  }

  // Whether c is nearer than e all over the box of steps [xl, xh) × [yl, yh) × [zl, zh) (its f
  // values widened by the slack), by the margin.
  private beats(c: number, e: number, xl: number, xh: number, yl: number, yh: number, zl: number, zh: number): boolean {
    const { terms } = this;
    const t = (c * 16 + e) * 4;
    const most =
      terms[t + 3] +
      (terms[t] > 0 ? terms[t] * (fineF[xh] + fSlack) : terms[t] * (fineF[xl] - fSlack)) +
      (terms[t + 1] > 0 ? terms[t + 1] * (fineF[yh] + fSlack) : terms[t + 1] * (fineF[yl] - fSlack)) +
      (terms[t + 2] > 0 ? terms[t + 2] * (fineF[zh] + fSlack) : terms[t + 2] * (fineF[zl] - fSlack));
    return most < -margin;
  }

  private decideCell(ix: number, iy: number, iz: number): number {
    const near = this.decide(starts[ix], starts[ix + 1], starts[iy], starts[iy + 1], starts[iz], starts[iz + 1], this.set);
    if ((near & (near - 1)) === 0) return 1 + lowestOf(near);
    if (this.blocks === this.blockNear.length) {
      const parts = new Uint16Array(this.parts.length * 2);
      parts.set(this.parts);
      this.parts = parts;
      const blockNear = new Uint16Array(this.blockNear.length * 2);
      blockNear.set(this.blockNear);
      this.blockNear = blockNear;
    }
    this.blockNear[this.blocks] = near;
    return -1 - this.blocks++;
  }

  private decidePart(kx: number, ky: number, kz: number, block: number): number {
    const px = cellOf[kx] * split + partOf[kx];
    const py = cellOf[ky] * split + partOf[ky];
    const pz = cellOf[kz] * split + partOf[kz];
    return this.decide(partStart[px], partStart[px + 1], partStart[py], partStart[py + 1], partStart[pz], partStart[pz + 1], this.blockNear[block]);
  }

  // The candidates (a bit mask) that can be nearest in the box of steps: the one nearest to the
  // box's centre, and those it doesn't beat all over the box.
  private decide(xl: number, xh: number, yl: number, yh: number, zl: number, zh: number, candidates: number): number {
    const fy = (fineF[yl] - fSlack + (fineF[yh] + fSlack)) / 2;
    const l = 116 * fy - 16;
    const a = 500 * ((fineF[xl] - fSlack + (fineF[xh] + fSlack)) / 2 - fy);
    const b = 200 * (fy - (fineF[zl] - fSlack + (fineF[zh] + fSlack)) / 2);
    const { lab } = this;
    let c = -1;
    let best = Infinity;
    for (let m = candidates; m !== 0; m &= m - 1) {
      const e = lowestOf(m);
      const dl = l - lab[e * 3];
      const da = a - lab[e * 3 + 1];
      const db = b - lab[e * 3 + 2];
      const d = dl * dl + da * da + db * db;
      if (d < best) {
        best = d;
        c = e;
      }
    }
    let kept = 1 << c;
    for (let m = candidates & ~kept; m !== 0; m &= m - 1) {
      const e = lowestOf(m);
      if (!this.beats(c, e, xl, xh, yl, yh, zl, zh)) kept |= 1 << e;
    }
    return kept;
  }
}
