// The pictures of the front end's benchmarks: the seeded 1024² ImageMagick plasma of the Chromium
// benchmarks, converted at quality fast in each format by vardello-call (VARDELLO_CALL, default
// ../build/api/vardello-call), as render replies with their planes, and the document store set to
// each one's settings.

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Catalogue, ModeKey, Settings, StateSnapshot } from '../ui/src/protocol/commands';
import { isCatalogue, isRenderReply, isStateSnapshot } from '../ui/src/protocol/commands';
import { documentStore, type Picture } from '../ui/src/store/document';

export interface Case {
  name: string;
  settings: Settings;
  pic: Picture;
}

let started: { catalogue: Catalogue; state: StateSnapshot } | null = null;

// Another picture than the plasma may be given (its path), and each case's settings changed.
export interface CaseOptions {
  picture?: string;
  tune?: (s: Settings) => Settings;
}

export function convertedCases(formats: ModeKey[], options: CaseOptions = {}): Case[] {
  const call = process.env.VARDELLO_CALL ?? fileURLToPath(new URL('../build/api/vardello-call', import.meta.url));
  const work = mkdtempSync(join(tmpdir(), 'vardello-bench-'));
  const jpeg = options.picture ?? join(work, 'plasma.jpg');
  if (!options.picture) execFileSync('convert', ['-seed', '7', '-size', '1024x1024', 'plasma:', '-quality', '92', jpeg]);
  // Runs requests through vardello-call; the replies' JSON, the payloads under work/{tag}/{n}.bin.
  const requests = (tag: string, lines: unknown[]): unknown[] => {
    mkdirSync(join(work, tag), { recursive: true });
    const out = execFileSync(call, ['--data-folder', join(work, 'data'), '--payload', join(work, tag)], {
      input: lines.map((l) => JSON.stringify(l)).join('\n') + '\n',
      maxBuffer: 1 << 26,
    });
    return out.toString('utf8').trim().split('\n').map((l) => JSON.parse(l) as unknown);
  };
  try {
    const [init, state] = requests('start', [{ cmd: 'init' }, { cmd: 'state' }]);
    if (!isCatalogue(init) || !isStateSnapshot(state)) throw new Error('vardello-call answered no catalogue or state');
    started = { catalogue: init, state };
    return formats.map((format) => {
      const plain: Settings = { ...state.settings, format, w: 0, h: 0, quality: 'fast', cells: { bg: null, reserve: null } };
      const settings = options.tune ? options.tune(plain) : plain;
      const replies = requests(format, [
        { cmd: 'open_file', args: { path: jpeg } },
        { cmd: 'set_settings', args: { settings, label: 'Format', merge: false, settle: false } },
        { cmd: 'render' },
      ]);
      const [, confirmed, r] = replies;
      if (!isStateSnapshot(confirmed) || !isRenderReply(r)) throw new Error(`${format} wasn't converted: ${JSON.stringify(replies)}`);
      const bytes = new Uint8Array(readFileSync(join(work, format, '3.bin')));
      const n = r.w * r.h;
      const pic: Picture = { ...r, shown: bytes.subarray(0, n), base: bytes.subarray(n, 2 * n), layer: bytes.subarray(2 * n, 3 * n), sketch: null, doc: 0 };
      return { name: format, settings: confirmed.settings, pic };
    });
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// The document store as the case's picture has it.
export function useCase(c: Case): void {
  if (!started) throw new Error('no pictures converted');
  documentStore.set({ init: started.catalogue, doc: { ...started.state, settings: c.settings }, pic: c.pic });
}
