// Shade: each pass steps a pixel's colour one step along a ramp, lighter with the left button and
// darker with the right. The automatic ramp is the classic family of the colour a stroke starts on.

import { paletteLab, type Rgb } from '../colour/lab';
import { builtInRamps } from '../fills/vocabulary';

// Dark to light, with the colours that use each.
const families: readonly { ramp: readonly number[]; colours: readonly number[] }[] = [
  { ramp: [0, 11, 12, 15, 1], colours: [0, 1, 11, 12, 15] },
  { ramp: [0, 6, 14, 3, 1], colours: [3, 6, 14] },
  { ramp: [0, 6, 4, 14, 15, 1], colours: [4] },
  { ramp: [0, 9, 2, 10, 15, 1], colours: [2, 10] },
  { ramp: [0, 9, 8, 10, 7, 1], colours: [7, 8, 9] },
  { ramp: [0, 11, 5, 13, 1], colours: [5, 13] },
];

export const lightnessRampName = ':lightness';

// The built-in ramps Shade offers: all but the automatic one and "All 16 by brightness".
const shadeBuiltIns = builtInRamps.slice(2).flatMap((r) => (r.colors ? [{ name: r.name, colors: r.colors }] : []));

// The Ramp choice: automatic, by lightness, the built-in ramps, then the user's as "{name} (yours)".
export function shadeRampChoices(user: ReadonlyMap<string, readonly number[]>): { value: string; label: string }[] {
  return [
    { value: '', label: "Auto: the color's own family" },
    { value: lightnessRampName, label: "All 16 by the palette's lightness" },
    ...shadeBuiltIns.map((r) => ({ value: r.name, label: r.name })),
    ...[...user.keys()].filter((name) => !shadeBuiltIns.some((r) => r.name === name)).map((name) => ({ value: name, label: `${name} (yours)` })),
  ];
}

export function familyRamp(colour: number): readonly number[] {
  return families.find((f) => f.colours.includes(colour & 15))?.ramp ?? families[0].ramp;
}

// Lightness (CIELAB L) of each palette colour.
export function lightnesses(palette: readonly Rgb[]): number[] {
  return paletteLab(palette).map((lab) => lab[0]);
}

// The ramp a stroke starting on the colour steps along: repeats and non-colours dropped, dark to
// light, only allowed colours when at least two are. A name not known acts as the automatic ramp.
export function shadeRamp(
  name: string,
  colour: number,
  light: readonly number[],
  allowed: readonly boolean[],
  user: ReadonlyMap<string, readonly number[]> = new Map(),
): number[] {
  const named = name === '' ? undefined : (shadeBuiltIns.find((r) => r.name === name)?.colors ?? user.get(name));
  const raw =
    name === lightnessRampName
      ? Array.from({ length: 16 }, (_, i) => i).sort((a, b) => light[a] - light[b] || a - b)
      : [...(named ?? familyRamp(colour))];
  let ramp = raw.filter((c, i) => Number.isInteger(c) && c >= 0 && c <= 15 && raw.indexOf(c) === i);
  if (ramp.length > 1 && light[ramp[0]] > light[ramp[ramp.length - 1]]) ramp.reverse();
  const kept = ramp.filter((c) => allowed[c] !== false);
  if (kept.length >= 2) ramp = kept;
  return ramp;
}

// The colours a pixel may step to, nearest first: after it on the ramp; off the ramp, from the
// entry nearest in lightness at or beyond its own that way; else the ramp's end that way.
export function shadeCandidates(ramp: readonly number[], colour: number, direction: 1 | -1, light: readonly number[]): number[] {
  const ordered = direction === 1 ? [...ramp] : [...ramp].reverse();
  const at = ordered.indexOf(colour);
  if (at >= 0) return ordered.slice(at + 1);
  const own = light[colour];
  let best = -1;
  ordered.forEach((c, i) => {
    const beyond = direction === 1 ? light[c] >= own : light[c] <= own;
    if (beyond && (best < 0 || Math.abs(light[c] - own) < Math.abs(light[ordered[best]] - own))) best = i;
  });
  if (best < 0) return ordered.length > 0 ? [ordered[ordered.length - 1]] : [];
  return ordered.slice(best);
}

// The step: the first candidate the pixel's cell can take, else the very next; null for no change.
export function shadeStep(candidates: readonly number[], colour: number, fits: (c: number) => boolean): number | null {
  if (candidates.length === 0) return null;
  const chosen = candidates.find(fits) ?? candidates[0];
  return chosen === colour ? null : chosen;
}
