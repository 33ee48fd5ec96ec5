// The Sprites tool's rules without the page: where a sprite may be asked for, the pin and keep-out
// lists each change makes (new lists, never changed in place), the double click, and the texts.

import type { Avoid, Pin, PictureReport, ReportSprite } from '../protocol/commands';
import { formatCount } from '../store/counts';
import { droppedAt, pickedDropped, pickedSprite, spriteAt, spriteH, spriteW, type Place, type SpriteLists, type SpriteReport } from '../views/sprite_overlay';

export { droppedAt, spriteAt };

// The screen is 320 × 200 hires pixels and lines.
export const maxX = 320 - spriteW;
export const maxY = 200 - spriteH;

const clamp = (v: number, lo: number, hi: number) => (Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : lo);

// A sprite's place: x floored to even (the multicolor pixel pairs), both kept on the screen.
export function snapPlace(x: number, y: number): [number, number] {
  return [clamp(Math.floor(x / 2) * 2, 0, maxX), clamp(Math.round(y), 0, maxY)];
}

export function newPinId(pins: readonly Pin[]): number {
  return pins.reduce((m, p) => Math.max(m, p.id), 0) + 1;
}

const pinnedHere = (pins: readonly Pin[], s: ReportSprite) => (s.pin != null && s.pin < pins.length ? s.pin : -1);

// A pinned sprite's pin takes the changes; an auto-placed one becomes a new pin with them on top.
export function pinSprite(pins: readonly Pin[], s: ReportSprite, changes: Partial<Omit<Pin, 'id'>>): Pin[] {
  const i = pinnedHere(pins, s);
  if (i >= 0) return pins.map((p, j) => (j === i ? { ...p, ...changes } : p));
  return [...pins, { x: s.x, y: s.y, kind: s.kind, own: s.own, id: newPinId(pins), ...changes }];
}

export function addPin(pins: readonly Pin[], x: number, y: number): Pin[] {
  return [...pins, { x, y, kind: 'auto', own: null, id: newPinId(pins) }];
}

export function unpin(pins: readonly Pin[], s: ReportSprite): Pin[] {
  const i = pinnedHere(pins, s);
  return i >= 0 ? pins.filter((_, j) => j !== i) : [...pins];
}

// A pinned sprite loses its pin; an auto-placed one leaves a box the converter keeps out of.
export function takeAway(lists: SpriteLists, s: ReportSprite): { pins: Pin[]; avoid: Avoid[] } {
  if (pinnedHere(lists.pins, s) >= 0) return { pins: unpin(lists.pins, s), avoid: [...lists.avoid] };
  return { pins: [...lists.pins], avoid: [...lists.avoid, { x: s.x, y: s.y }] };
}

// Every sprite pinned where it is: its own pin's kind, colour and id kept, new ids counting on.
export function pinAll(pins: readonly Pin[], sprites: readonly ReportSprite[]): Pin[] {
  let next = newPinId(pins);
  return sprites.map((s) => {
    const i = pinnedHere(pins, s);
    if (i >= 0) return { ...pins[i], x: s.x, y: s.y };
    return { x: s.x, y: s.y, kind: s.kind, own: s.own, id: next++ };
  });
}

// Whether a target lies within a box of a pinned sprite other than the one moved.
export function overlapsPin(sprites: readonly ReportSprite[], x: number, y: number, moved: number | null): boolean {
  return sprites.some((s, i) => i !== moved && s.pin != null && Math.abs(s.x - x) < spriteW && Math.abs(s.y - y) < spriteH);
}

// A second click on an empty place soon after and near the first adds a sprite there.
export const doubleClickMs = 450;
export const doubleClickReach = 4;

export class ClickMemory {
  private last: { t: number; x: number; y: number } | null = null;

  // True when this click completes a double click (then it is forgotten); else it is remembered.
  second(t: number, x: number, y: number): boolean {
    const l = this.last;
    if (l && t - l.t <= doubleClickMs && Math.abs(x - l.x) <= doubleClickReach && Math.abs(y - l.y) <= doubleClickReach) {
      this.last = null;
      return true;
    }
    this.last = { t, x, y };
    return false;
  }

  forget(): void {
    this.last = null;
  }
}

// What Del does to the chosen one: the new lists, the history label, whether the pick goes and
// the note for the toast. Null when nothing is chosen.
export interface Deletion {
  label: 'Remove pin' | 'Remove sprite' | 'Keep sprites out';
  pins: Pin[];
  avoid: Avoid[];
  clearPick: boolean;
  toast: string | null;
}

export const keepOutNote = 'The converter keeps its sprites out of that box now (All ▾ Clear keep-out boxes lets them back).';

export function deleteChosen(r: SpriteReport, lists: SpriteLists, pick: Place | null): Deletion | null {
  const k = pickedSprite(r, pick);
  if (k >= 0) {
    const s = r.sprites[k];
    const pinned = pinnedHere(lists.pins, s) >= 0;
    return {
      label: pinned ? 'Remove sprite' : 'Keep sprites out',
      ...takeAway(lists, s),
      clearPick: true,
      toast: pinned ? null : keepOutNote,
    };
  }
  const d = pickedDropped(r, lists.pins, pick);
  if (d < 0) return null;
  const index = r.dropped[d][0];
  return { label: 'Remove pin', pins: lists.pins.filter((_, j) => j !== index), avoid: [...lists.avoid], clearPick: true, toast: null };
}

// ---- the options bar's texts ----

export interface SpriteFacts {
  raster_pct: number;
  most: number;
  time: boolean;
  why: string;
}

export function spriteFacts(report: PictureReport | undefined): SpriteFacts {
  return { raster_pct: report?.raster_pct ?? 0, most: report?.most ?? 0, time: report?.time ?? true, why: report?.why ?? '' };
}

// Tenths of a percent, as the back end rounds them and the status bar writes them ("3.0").
const tenths = (pct: number) => (Number.isFinite(pct) ? pct.toFixed(1) : '0.0');

export function statsText(r: SpriteReport, f: SpriteFacts): string {
  return `${r.sprites.length}/64 sprites · sprite code ${tenths(f.raster_pct)}% · max ${f.most} on a line`;
}

export function statsTooltip(r: SpriteReport, f: SpriteFacts): string {
  const pinned = r.sprites.filter((s) => s.pin != null).length;
  const d = r.dropped.length;
  const left = d > 0 ? `, ${formatCount(d)} ${d === 1 ? 'pin' : 'pins'} left out` : '';
  const untimed = f.time ? '' : ` They can’t be timed: ${f.why}.`;
  return (
    `${r.sprites.length} sprites of the 64 the multiplexer can show (${pinned} pinned${left}). ` +
    `Their raster code takes ${tenths(f.raster_pct)}% of a PAL frame (the status bar's Raster: the whole viewer's); ` +
    `the busiest line has ${f.most} sprites (8 at most).${untimed}`
  );
}

export const pinNumber = (s: ReportSprite) => s.pin_id ?? (s.pin != null ? s.pin + 1 : 0);

export function chosenText(s: ReportSprite): string {
  const who = s.pin != null ? `Pin ${pinNumber(s)}` : 'Auto-placed';
  return `${who} · ${s.kind === 'hires' ? 'hires' : 'multicolor'} · HW ${s.slot ?? '–'}`;
}

export function chosenTooltip(s: ReportSprite, colourName: string): string {
  const kind = s.kind === 'hires' ? 'Hires' : 'Multicolor';
  const hardware = s.slot != null ? `hardware sprite ${s.slot}` : 'no hardware sprite (they can’t be timed)';
  const pinning = s.pin != null ? 'pinned: kept through every conversion' : 'auto-placed by the converter';
  return `${kind} sprite at ${s.x}, ${s.y}, own color ${s.own} ${colourName}, ${hardware}; ${pinning}.`;
}

export function leftOutText(id: number): string {
  return `Pin ${id} left out`;
}

export function leftOutTooltip(id: number, pin: Pin, reason: string): string {
  return `Pin ${id} at ${pin.x}, ${pin.y} was left out: ${reason}. Del removes it.`;
}

export function leftOutNote(reason: string): string {
  return `This pin was left out: ${reason || 'it can’t be shown'}. Del removes it.`;
}

// ks_check's answer as the tool reads it: a place, or why not.
export type CheckAnswer = { ok: true; x: number; y: number } | { ok: false; why: string };

export function readCheck(answer: { ok: boolean; x?: number; y?: number; why?: string } | Error): CheckAnswer {
  if (answer instanceof Error) return { ok: false, why: answer.message };
  if (!answer.ok) return { ok: false, why: answer.why ?? '' };
  if (answer.x === undefined || answer.y === undefined) return { ok: false, why: 'it can’t go there' };
  return { ok: true, x: answer.x, y: answer.y };
}

export function addRefusal(why: string): string {
  return `No sprite there: ${why || 'it can’t go there'}.`;
}

export function moveRefusal(why: string): string {
  return `The sprite stays where it was: ${why || 'it overlaps a pinned sprite'}.`;
}
