// Running the picture in VICE or on a C64 Ultimate: what may run where, the pending placeables
// placed first, the request on the chain and the sentences about how it went.

import { askConfirm } from '../dialogs/ask';
import { requestChain } from '../store/chain';
import { callBackend } from '../store/call';
import { errorText } from '../store/outcome';
import { documentStore, type FormatRow } from '../store/document';
import { readRunPrefs } from './run_prefs';

type RunFormat = Pick<FormatRow, 'name' | 'raced' | 'group'> | null;

function currentFormat(): RunFormat {
  const format = documentStore.getState().doc?.settings.format;
  return format ? documentStore.formatInfo(format) : null;
}

export const isRaced = (f: RunFormat) => f?.raced === true;
export const isSuperCpu = (f: RunFormat) => f?.group === 'supercpu';

// The VICE row's menu text and its tooltip while off.
export function viceTitle(f: RunFormat): string {
  if (isRaced(f)) return 'In VICE (not for Ultimate formats)';
  return isSuperCpu(f) ? 'In VICE (xscpu64, SuperCPU)' : 'In VICE';
}

export function viceWhy(f: RunFormat): string | null {
  return f && isRaced(f)
    ? `${f.name} is shown by racing the beam on a C64 Ultimate or Ultimate 64 in turbo mode; VICE can't show it. Use On C64 Ultimate.`
    : null;
}

export function ultimateTitle(f: RunFormat, host: string): string {
  if (isSuperCpu(f)) return 'On C64 Ultimate (not for SuperCPU formats)';
  const h = host.trim();
  return h ? `On C64 Ultimate (${h})` : 'On C64 Ultimate';
}

export function ultimateWhy(f: RunFormat): string | null {
  return f && isSuperCpu(f) ? `${f.name} needs a SuperCPU, which the C64 Ultimate doesn't have. Use In VICE (xscpu64).` : null;
}

// What the status line says after VICE took the picture.
export function viceStarted(reply: { how: string; machine: string }): string {
  const emulator = reply.machine === 'xscpu64' ? "VICE's SuperCPU emulator (xscpu64)" : 'VICE';
  return reply.how.startsWith('Launched')
    ? `${emulator} is starting with the picture (its window opens in the background).`
    : `Sent to ${emulator}.`;
}

export function ultimateRunning(host: string, raced: boolean): string {
  return raced
    ? `Running on the Ultimate at ${host}. It needs Turbo Control set to the turbo registers; the picture appears after a few seconds' turbo hold.`
    : `Running on the Ultimate at ${host}.`;
}

export async function runVice(): Promise<void> {
  const f = currentFormat();
  if (f && isRaced(f))
    return documentStore.say(
      `${f.name} needs a C64 Ultimate or Ultimate 64 in turbo mode: VICE can't show it. Use Run ▸ On C64 Ultimate.`,
      'error',
    );
  await documentStore.placePending();
  documentStore.say('Starting the picture in VICE…');
  const prefs = readRunPrefs();
  try {
    const { json } = await requestChain.run(() => callBackend('run_vice', { ntsc: prefs.ntsc, vice: prefs.vice === '' ? null : prefs.vice }));
    documentStore.say(viceStarted(json));
  } catch (e) {
    documentStore.say(`VICE: ${errorText(e)}`, 'error');
  }
}

export async function runUltimate(): Promise<void> {
  const f = currentFormat();
  if (f && isSuperCpu(f))
    return documentStore.say('This picture needs a SuperCPU: the C64 Ultimate has none. Use Run ▸ In VICE (xscpu64).', 'error');
  const host = readRunPrefs().host.trim();
  if (host === '') {
    documentStore.say("Set your C64 Ultimate's address first (File ▸ Preferences).", 'error');
    window.dispatchEvent(new Event('vardello-prefs'));
    return;
  }
  await documentStore.placePending();
  documentStore.say(`Sending the picture to the Ultimate at ${host}…`);
  try {
    await requestChain.run(() => callBackend('run_ultimate', { host }));
    documentStore.say(ultimateRunning(host, isRaced(f)));
  } catch (e) {
    documentStore.say(`Ultimate: ${errorText(e)}`, 'error');
  }
}

// Shift+F5: asked first, unless there is no address (the run itself says so).
export async function confirmUltimate(): Promise<void> {
  const host = readRunPrefs().host.trim();
  if (
    host !== '' &&
    !(await askConfirm(
      'Run on the C64 Ultimate?',
      `This resets the C64 Ultimate at ${host} and runs the picture. Whatever it is running now stops.`,
      'Reset and run',
      true,
    ))
  )
    return;
  await runUltimate();
}
