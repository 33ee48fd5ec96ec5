// The status bar's texts: the pointer's readout, the facts of the render (colours, sprites, the
// viewer's raster time, hand edits, clashing cells, render time), which facts a narrow bar leaves
// out, and the notes the messages are filed in.

import type { ClockUse, FormatRow, PictureReport, ScreenPlace, SpriteUse, StandardUse } from '../protocol/commands';
import { formatCount } from '../store/counts';

// "{n} {one | many}", n with its digits grouped.
export function counted(n: number, one: string, many: string): string {
  return `${formatCount(n)} ${n === 1 ? one : many}`;
}

export function percent(part: number, whole: number): string {
  return `${whole > 0 ? ((100 * part) / whole).toFixed(1) : '0.0'}%`;
}

// " · cell {x},{y}" in the cells of the format's rule.
export function cellPart(x: number, y: number, cell: readonly [number, number] | null): string {
  if (!cell || cell[0] <= 0 || cell[1] <= 0) return '';
  return ` · cell ${Math.floor(x / cell[0])},${Math.floor(y / cell[1])}`;
}

// Where the picture sits on the screen: the render's place, else below the top border with the
// FLI band's columns on the left.
export function screenPlace(screen: ScreenPlace | null | undefined, band: number, px: readonly [number, number]): ScreenPlace {
  return screen ?? { top: 51, left: band * px[0] };
}

// "col {c}, row {r} · line {l} ${hex}" of a picture pixel.
export function rasterPart(x: number, y: number, place: ScreenPlace, px: readonly [number, number]): string {
  const line = place.top + y * px[1];
  const column = Math.floor((place.left + x * px[0]) / 8);
  const row = Math.floor((line - 51) / 8);
  const col = column >= 0 && column <= 39 ? `col ${column}` : 'border';
  return `${col}, row ${row} · line ${line} $${line.toString(16).toUpperCase().padStart(2, '0')}`;
}

export function colorsText(used: readonly number[]): string {
  return counted(used.filter((n) => n > 0).length, 'color', 'colors');
}

export function editsText(edits: number): string | null {
  return edits > 0 ? `${counted(edits, 'pixel', 'pixels')} edited` : null;
}

export function msText(ms: number): string {
  return ms < 1 ? '<1 ms' : `${formatCount(Math.round(ms))} ms`;
}

export interface ItemText {
  text: string;
  tooltip: string;
}

const bandLines = 12;

export function spritesItem(use: SpriteUse | null | undefined): ItemText | null {
  if (!use || use.placed <= 0) return null;
  const multiplexed = use.placed > use.hardware;
  const text = `${counted(use.hardware, 'sprite', 'sprites')}${multiplexed ? ` · ${formatCount(use.placed)} placed` : ''}`;
  const lines = [
    `${use.hardware} of the 8 hardware sprites${multiplexed ? `, placed ${formatCount(use.placed)} times: multiplexed (used again down the screen)` : ''}`,
    ...use.roles.map((r) => `· ${r}`),
    `Most on one line: ${use.most}`,
  ];
  if (multiplexed && use.bands.length > 0) {
    lines.push('Sprites on each line (the picture’s lines):');
    for (const [first, last, count] of use.bands.slice(0, bandLines))
      lines.push(`  ${first === last ? `${first}` : `${first}–${last}`}: ${count}`);
    if (use.bands.length > bandLines) lines.push(`  … ${use.bands.length - bandLines} more bands`);
  }
  return { text, tooltip: lines.join('\n') };
}

export type Standard = 'pal' | 'ntsc';
const standardName: Record<Standard, string> = { pal: 'PAL', ntsc: 'NTSC' };

// Which TV standards the raster time is shown for, and why.
export function shownStandards(aspect: string, raced: boolean, ntscPreferred: boolean): { standards: Standard[]; reason: string } {
  if (aspect === 'pal' || aspect === 'ntsc')
    return { standards: [aspect], reason: `the picture’s ${standardName[aspect]} pixel shape` };
  if (raced) return { standards: ['pal', 'ntsc'], reason: 'the Ultimate runs either' };
  const vice: Standard = ntscPreferred ? 'ntsc' : 'pal';
  return { standards: [vice], reason: `VICE runs ${standardName[vice]} (Preferences)` };
}

function cycleUnit(perPhi2: number): string {
  if (perPhi2 === 1) return 'cycles';
  return perPhi2 === 20 ? 'SuperCPU cycles' : 'turbo cycles';
}

function standardLine(name: string, use: StandardUse, unit: string): string {
  return (
    `${name}: ${formatCount(use.kernel)} of ${formatCount(use.frame)} ${unit} a frame (${percent(use.kernel, use.frame)}); ` +
    `${formatCount(use.left)} left for other code (${percent(use.left, use.frame)})`
  );
}

export function frameItem(use: ClockUse, aspect: string, raced: boolean, ntscPreferred: boolean): ItemText {
  const { standards, reason } = shownStandards(aspect, raced, ntscPreferred);
  const parts = standards.map((s) => `${use.whole ? '100%' : percent(use[s].kernel, use[s].frame)} ${standardName[s]}`);
  const unit = cycleUnit(use.per_phi2);
  const turbo = use.per_phi2 > 1 && use.per_phi2 !== 20;
  const lines = [
    `The viewer’s raster time (its display code, the kernel) at ${use.clock}${turbo ? `, ${use.per_phi2} ${unit} a phi2 cycle:` : ':'}`,
    standardLine('PAL', use.pal, unit),
    standardLine('NTSC', use.ntsc, unit),
  ];
  if (use.pal.vic > 0 || use.ntsc.vic > 0)
    lines.push(`The VIC takes ${formatCount(use.pal.vic)} cycles a frame on PAL, ${formatCount(use.ntsc.vic)} on NTSC (badlines, sprite fetches).`);
  if (use.whole) lines.push('The kernel holds the whole frame by construction.');
  if (use.how) lines.push(use.how);
  const which = standards.length === 2 ? 'PAL and NTSC' : standardName[standards[0]];
  lines.push(`Shown for ${which}: ${reason}.`);
  return { text: `Raster ${parts.join(' · ')}`, tooltip: lines.join('\n') };
}

// What the clashing cells are, in the words of the format (its row's `clashes`).
export function clashText(format: Pick<FormatRow, 'clashes'>, n: number, report: PictureReport | null | undefined): string {
  switch (format.clashes) {
    case 'charset':
      return `${counted(n, 'cell', 'cells')} don't fit the charset`;
    case 'chars': {
      if (report?.kind !== 'chars') return `${counted(n, 'cell', 'cells')} can't show as painted or don't fit the charset`;
      const c = report.clashes ?? 0;
      const o = report.overflow ?? 0;
      const parts = [
        ...(c > 0 ? [`${counted(c, 'cell', 'cells')} can't show as painted`] : []),
        ...(o > 0 ? [`${counted(o, 'cell', 'cells')} don't fit the charset`] : []),
      ];
      return parts.length > 0 ? parts.join(', ') : `${counted(n, 'cell', 'cells')} can't show as painted`;
    }
    case 'roles':
      return `${counted(n, 'sprite', 'sprites')} with colors their roles can't show`;
    case 'painted':
      return `${counted(n, 'cell', 'cells')} can't show as painted`;
    case 'colors':
      return counted(n, 'color clash', 'color clashes');
  }
}

// The items in the order the bar shows them, and the order a narrow bar drops them in.
export const itemOrder = ['format', 'colors', 'bg', 'sprites', 'frame', 'edits', 'clash', 'ms'] as const;
export type ItemKey = (typeof itemOrder)[number];
export const dropOrder: readonly ItemKey[] = ['ms', 'bg', 'colors', 'frame', 'sprites', 'edits', 'format', 'clash'];
export const messageRoom = 120;

// The items left out so that the shown ones, with a gap after each, fit in the room.
export function hiddenItems(widths: Partial<Record<ItemKey, number>>, room: number, gap: number): Set<ItemKey> {
  const hidden = new Set<ItemKey>();
  const shown = () => itemOrder.filter((k) => widths[k] !== undefined && !hidden.has(k));
  const total = () => shown().reduce((sum, k) => sum + (widths[k] ?? 0) + gap, 0);
  for (const key of dropOrder) {
    if (total() <= room) break;
    if (widths[key] !== undefined) hidden.add(key);
  }
  return hidden;
}

export interface Note {
  text: string;
  kind: 'info' | 'error';
  at: number;
}

export const notesKept = 8;

// The notes with a new message first: the very note already first is not filed twice, earlier
// notes of the same text and kind go.
export function fileNote(notes: readonly Note[], note: Note): Note[] {
  const first = notes[0];
  if (first && first.text === note.text && first.kind === note.kind && first.at === note.at) return [...notes];
  return [note, ...notes.filter((n) => n.text !== note.text || n.kind !== note.kind)].slice(0, notesKept);
}

export const messageMs = { info: 5000, error: 12000 };

export function noteTime(at: number): string {
  const d = new Date(at);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}
