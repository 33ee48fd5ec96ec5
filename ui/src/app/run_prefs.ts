// The run preferences (where VICE is, PAL or NTSC, the Ultimate's address), kept in local storage,
// and the Preferences dialog's sentences about what the back end found.

import type { ReplyOf } from '../protocol/commands';
import { readLocalRecord, writeLocal } from '../store/local';

export const runPrefsKey = 'vardello.run';
export const runPrefsEvent = 'vardello-runprefs';
export const viceLookupDelayMs = 250;
export const viceSite = 'https://vice-emu.sourceforge.io/';

export interface RunPrefs {
  vice: string;
  ntsc: boolean;
  host: string;
}

export const defaultRunPrefs = (): RunPrefs => ({ vice: '', ntsc: false, host: '' });

function stored(): Record<string, unknown> {
  return readLocalRecord(runPrefsKey);
}

// The stored record over the defaults; members of the wrong type keep their default.
export function readRunPrefs(): RunPrefs {
  const s = stored();
  const d = defaultRunPrefs();
  return {
    vice: typeof s.vice === 'string' ? s.vice : d.vice,
    ntsc: typeof s.ntsc === 'boolean' ? s.ntsc : d.ntsc,
    host: typeof s.host === 'string' ? s.host : d.host,
  };
}

export function writeRunPrefs(change: Partial<RunPrefs>, target: Window | null = globalThis.window ?? null): void {
  writeLocal(runPrefsKey, JSON.stringify({ ...stored(), ...change }));
  target?.dispatchEvent(new Event(runPrefsEvent));
}

// The line under the VICE field: undefined while the first lookup runs, null when none was found.
export function viceHint(found: string | null | undefined): string {
  if (found === undefined) return 'Looking for VICE…';
  if (found !== null) return `Using ${found}`;
  return `VICE wasn't found: install it (${viceSite}) or point to x64sc here.`;
}

// A value of the device's own reply as text: texts as they are, anything else as JSON.
function shownValue(v: unknown): string {
  return typeof v === 'string' ? v : JSON.stringify(v);
}

const registerSettings = new Set(['C64U Turbo Registers', 'U64 Turbo Registers']);

// The Test button's answer from what "ultimate_info" replied.
export function ultimateFoundText(r: ReplyOf<'ultimate_info'>): string {
  const product = typeof r.product === 'string' && r.product !== '' ? r.product : 'an Ultimate';
  const version = r.firmware_version;
  const firmware = version !== undefined && version !== null && version !== '' ? `, firmware ${shownValue(version)}` : '';
  const turboValue = r.turbo_control;
  let turbo = '';
  if (turboValue !== undefined && turboValue !== null) {
    const shown = shownValue(turboValue);
    turbo = registerSettings.has(shown)
      ? ' Turbo Control is set for the Ultimate-only formats (64 and 48 MHz).'
      : ` Turbo Control is "${shown}": the Ultimate-only formats need "C64U Turbo Registers" ("U64 Turbo Registers" on an Ultimate 64 Elite-II, in the machine's U64 Specific Settings). It powers up Off unless saved.`;
  }
  return `Found ${product}${firmware}.${turbo}`;
}
