// Test support: whether the local dither's decision at a piece pixel is within a relative eps of
// a tie (nearest and ordered methods), so that a comparison with the back end, which computes in
// 32-bit floats, can leave out the pixels where the two may round apart. The pair maps are read
// off the page's own pick in floats.

import { deltaE2, linearToLab, srgbToLinear, type Lab } from '../colour/lab';
import { levels as mapLevels } from '../fills/threshold_maps';
import { allowedMask, pairPick, paletteFacts, pieceThresholds, planLength, wideCells, type PairCandidate, type PaletteFacts, type PieceInput } from '../paint/piece_dither';

const close = (a: number, b: number, eps: number): boolean => Math.abs(a - b) <= eps * Math.max(Math.abs(a), Math.abs(b), 1e-9);

function list(mask: number): number[] {
  return Array.from({ length: 16 }, (_, c) => c).filter((c) => mask & (1 << c));
}

// The two least distances from p to the colours.
function nearestTie(p: Lab, colours: readonly number[], pf: PaletteFacts, eps: number): boolean {
  const d = colours.map((c) => deltaE2(p, pf.lab[c])).sort((a, b) => a - b);
  return d.length > 1 && close(d[0], d[1], eps);
}

function planTie(lin: readonly number[], colours: readonly number[], n: number, gain: number, pf: PaletteFacts, eps: number): boolean {
  const e = [0, 0, 0];
  for (let i = 0; i < n; i++) {
    const p = linearToLab(lin[0] + gain * e[0], lin[1] + gain * e[1], lin[2] + gain * e[2]);
    if (nearestTie(p, colours, pf, eps)) return true;
    let best = colours[0];
    for (const c of colours) if (deltaE2(p, pf.lab[c]) < deltaE2(p, pf.lab[best])) best = c;
    for (let k = 0; k < 3; k++) e[k] += lin[k] - pf.lin[best * 3 + k];
  }
  return false;
}

export function nearTie(input: PieceInput, x: number, y: number, eps: number): boolean {
  const cells = wideCells(input);
  const s = cells.slotOf[y * input.w + x];
  if (s < 0) return false;
  const pf = paletteFacts(input.pal);
  const colours = list(allowedMask(input.allowed));
  const exact = [0, 1, 2].map((k) => cells.rgb[s * 3 + k]);
  if (input.method === 'nearest')
    return nearestTie(linearToLab(cells.lin[s * 3], cells.lin[s * 3 + 1], cells.lin[s * 3 + 2]), colours, pf, eps);
  const length = planLength(input.method);
  const rgb = exact.map((v) => (length > 0 ? Math.min(255, Math.max(0, Math.round(v))) : Math.round(v)));
  const lin = rgb.map(srgbToLinear);
  const p = linearToLab(lin[0], lin[1], lin[2]);
  const t = pieceThresholds(input)(cells.col0 + (s % cells.cols), (input.y0 ?? 0) + Math.floor(s / cells.cols));
  const amount = Math.min(1, Math.max(0, input.amount ?? 1));
  if (length > 0) {
    const scaled = t * length;
    if (Math.abs(scaled - Math.round(scaled)) <= eps * length) return true;
    if (planTie(lin, colours, length, 0.5 * amount, pf, eps)) return true;
    const least = Math.min(...colours.map((c) => deltaE2(p, pf.lab[c])));
    const limit = 9 * least + 1;
    if (colours.some((c) => close(deltaE2(p, pf.lab[c]), limit, eps))) return true;
    const near = colours.filter((c) => deltaE2(p, pf.lab[c]) <= limit);
    return planTie(lin, near, length, 0.5 * amount, pf, eps) || nearestTie(p, colours, pf, eps);
  }
  // Pair maps: the page's own pick with every candidate's cost in its floats. A tie is another
  // candidate costing what the pick does, or a threshold on the pick's share. A pair at an end
  // level is left out: it costs exactly its colour's own distance, so the order decides, on both
  // sides alike. Nor is a share that lands on a half level a tie: both round it up.
  const levels = mapLevels(input.method);
  const spread = Math.max(0, input.spread ?? 0.15);
  const [r, g, b] = exact.map((v) => Math.round(Math.fround(v)));
  const every: PairCandidate[] = [];
  const pick = pairPick([r, g, b], allowedMask(input.allowed), levels, spread, pf, every);
  const costs = every
    .filter((c) => c.a === c.b || (c.level > 0 && c.level < levels))
    .map((c) => c.cost)
    .sort((u, v) => u - v);
  if (costs.length > 1 && close(costs[0], costs[1], eps)) return true;
  return pick.a !== pick.b && close(pick.f, Math.fround(t), eps);
}
