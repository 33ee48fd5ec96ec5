// Pictures for the browser tests, made by ImageMagick from its built-in pictures.

import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export interface Fixtures {
  dir: string;
  // rose: (70 × 46) as a JPEG.
  roseJpeg: string;
  remove(): Promise<void>;
}

export async function makeFixtures(): Promise<Fixtures> {
  const dir = await mkdtemp(join(tmpdir(), 'vardello-fixtures-'));
  const roseJpeg = join(dir, 'rose.jpg');
  await run('convert', ['rose:', '-quality', '90', roseJpeg]);
  return { dir, roseJpeg, remove: () => rm(dir, { recursive: true, force: true }) };
}

// "LOGO" in bold letters on a transparent 640 × 200 canvas, as the charset logo's tests draw it:
// the letters opaque, everything else transparent.
export async function drawLogo(file: string): Promise<void> {
  await run('convert', [
    ...['-size', '640x200', 'xc:none', '-font', 'DejaVu-Sans-Bold', '-pointsize', '120', '-fill', '#3060c0'],
    ...['-stroke', '#102040', '-strokewidth', '4', '-annotate', '+24+150', 'LOGO', file],
  ]);
}
