// What the Export dialog says and keeps: its warnings, the groups of targets, the file name it
// proposes, and the PNG and assembler choices kept in local storage.

import { formatCount } from '../store/counts';
import type { DocState } from '../store/document';
import type { ExportOptions, ExportTarget, ModeFamilyKey, ReplyOf } from '../protocol/commands';
import { readLocal, readLocalRecord, writeLocal } from '../store/local';
import { lastComponent, withoutExtension } from '../files/paths';

export type { ExportTarget };

export const groupTitles: Record<ExportTarget['kind'], string> = {
  standardfile: 'Files for other C64 programs',
  source: 'Assembly source',
  bin: 'Raw data',
  png: 'Picture',
  prg: 'C64 program',
};

// The targets by kind, kinds in the order they first appear.
export function targetGroups(targets: ExportTarget[]): { kind: ExportTarget['kind']; title: string; targets: ExportTarget[] }[] {
  const groups: { kind: ExportTarget['kind']; title: string; targets: ExportTarget[] }[] = [];
  for (const t of targets) {
    let group = groups.find((g) => g.kind === t.kind);
    if (!group) groups.push((group = { kind: t.kind, title: groupTitles[t.kind], targets: [] }));
    group.targets.push(t);
  }
  return groups;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

// What the warnings read of the picture: its format's family and name (the catalogue's), the
// render's clash list and its report (a character or charset report, for the formats in characters).
export interface WarningInput {
  family: ModeFamilyKey | undefined;
  formatName: string | undefined;
  clash: unknown[];
  report: ReplyOf<'render'>['report'] | undefined;
  // The targets once the list has come, else null.
  targets: ExportTarget[] | null;
}

export interface ExportWarnings {
  warnings: string[];
  hint: string | null;
}

function count(report: WarningInput['report'], key: 'clashes' | 'over'): number {
  const v = report?.[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

export function exportWarnings({ family, formatName, clash, report, targets }: WarningInput): ExportWarnings {
  const warnings: string[] = [];
  const chars = family === 'chars';
  const logo = family === 'logo';
  const n = logo ? 0 : chars ? count(report, 'clashes') : clash.length;
  if (n > 0) {
    const shown = formatCount(n);
    warnings.push(
      chars
        ? `${shown} ${plural(n, "cell can't", "cells can't")} show as painted. Exported files take the nearest each can show.`
        : `${shown} ${plural(n, 'cell uses', 'cells use')} more colors than ${formatName || 'the format'} allows. Exported files recolor them to the nearest colors the cell can have.`,
    );
  }
  const over = chars || logo ? count(report, 'over') : 0;
  if (over > 0)
    warnings.push(
      `The picture needs ${formatCount(over)} more ${plural(over, 'character', 'characters')} than its charset holds: its data, program and CharPad file can't be exported until it fits (the Characters panel, the Snap tool).`,
    );
  let hint: string | null = null;
  if (chars && report && over === 0 && report.per_char !== true && targets !== null && !targets.some((t) => t.id === 'charpad'))
    hint =
      'No CharPad project: a character shows in more than one color, and CharPad colors each character once. With Format ▸ Colors ▸ Per character, every character has one color.';
  return { warnings, hint };
}

// The name offered: the project's file name, else the source picture's, else "picture", its last
// extension replaced by the target's.
export function defaultExportName(doc: Pick<DocState, 'path' | 'source'> | null | undefined, ext: string): string {
  const from = doc?.path ? lastComponent(doc.path) : doc?.source?.name ? lastComponent(doc.source.name) : 'picture';
  return `${withoutExtension(from)}.${ext}`;
}

// The PNG picture's scale and pixel shape.
export const pngScreenKey = 'vardello.pngScreen';
// The export options' choices, as the export command takes them.
export type PixelShape = NonNullable<ExportOptions['aspect']>;
export interface PngOptions {
  scale: number;
  aspect: PixelShape;
}

const shapes: PixelShape[] = ['square', 'pal', 'ntsc'];

function storedPng(): Record<string, unknown> {
  return readLocalRecord(pngScreenKey);
}

// The picture's own pixel shape wins over the stored one, unless it is square.
export function startPngOptions(frameAspect: unknown): PngOptions {
  const stored = storedPng();
  const scale = [1, 2, 3, 4].find((s) => s === stored.scale) ?? 3;
  let aspect: PixelShape = shapes.find((s) => s === stored.aspect) ?? 'pal';
  if (frameAspect === 'pal' || frameAspect === 'ntsc') aspect = frameAspect;
  return { scale, aspect };
}

export function storePngOption(change: Partial<PngOptions>): void {
  writeLocal(pngScreenKey, JSON.stringify({ ...storedPng(), ...change }));
}

export const asmKey = 'vardello.asm';
export type Assembler = NonNullable<ExportOptions['asm']>;
const assemblers: Assembler[] = ['kickass', 'acme', 'ca65'];

export function storedAssembler(): Assembler {
  const v = readLocal(asmKey);
  return assemblers.find((a) => a === v) ?? 'kickass';
}

export function storeAssembler(asm: Assembler): void {
  writeLocal(asmKey, asm);
}

// The viewer source is built with KickAssembler or ACME only: "ca65" goes as KickAssembler.
export function assemblerFor(targetId: string, asm: Assembler): Assembler {
  return targetId === 'viewer-asm' && asm === 'ca65' ? 'kickass' : asm;
}
