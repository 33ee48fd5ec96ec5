import { beforeEach, describe, expect, it, vi } from 'vitest';
import { documentStore } from '../store/document';
import { catalogueFixture, settingsFixture, snapshotFixture } from '../testing/replies';
import { stubLocalStorage } from '../testing/memory_storage';
import { runUltimate, runVice, ultimateRunning, ultimateTitle, ultimateWhy, viceStarted, viceTitle, viceWhy } from './run_actions';

const plain = { name: 'Hires', raced: false, group: 'standard' } as const;
const raced = { name: 'Hires 16 colors', raced: true, group: 'ultimate' } as const;
const scpu = { name: 'Koala SuperCPU', raced: false, group: 'supercpu' } as const;

describe('the run rows', () => {
  it.each([
    ['plain', plain, 'In VICE', null, 'On C64 Ultimate (10.0.0.5)', null],
    ['raced', raced, 'In VICE (not for Ultimate formats)', "Hires 16 colors is shown by racing the beam on a C64 Ultimate or Ultimate 64 in turbo mode; VICE can't show it. Use On C64 Ultimate.", 'On C64 Ultimate (10.0.0.5)', null],
    ['SuperCPU', scpu, 'In VICE (xscpu64, SuperCPU)', null, 'On C64 Ultimate (not for SuperCPU formats)', "Koala SuperCPU needs a SuperCPU, which the C64 Ultimate doesn't have. Use In VICE (xscpu64)."],
  ])('%s', (_name, f, vice, viceOff, ultimate, ultimateOff) => {
    expect(viceTitle(f)).toBe(vice);
    expect(viceWhy(f)).toBe(viceOff);
    expect(ultimateTitle(f, ' 10.0.0.5 ')).toBe(ultimate);
    expect(ultimateWhy(f)).toBe(ultimateOff);
  });

  it('names no host when none is set', () => {
    expect(ultimateTitle(plain, '  ')).toBe('On C64 Ultimate');
  });
});

describe("the runs' sentences", () => {
  it.each([
    [{ how: 'Launched { pid: 1 }', machine: 'x64sc' }, 'VICE is starting with the picture (its window opens in the background).'],
    [{ how: 'Monitor', machine: 'x64sc' }, 'Sent to VICE.'],
    [{ how: 'Launched', machine: 'xscpu64' }, "VICE's SuperCPU emulator (xscpu64) is starting with the picture (its window opens in the background)."],
    [{ how: 'Monitor', machine: 'xscpu64' }, "Sent to VICE's SuperCPU emulator (xscpu64)."],
  ])('%j', (reply, text) => {
    expect(viceStarted(reply)).toBe(text);
  });

  it('adds the turbo note for raced formats', () => {
    expect(ultimateRunning('127.0.0.1:6464', false)).toBe('Running on the Ultimate at 127.0.0.1:6464.');
    expect(ultimateRunning('u64', true)).toBe(
      "Running on the Ultimate at u64. It needs Turbo Control set to the turbo registers; the picture appears after a few seconds' turbo hold.",
    );
  });
});

describe('the refusals, which send nothing', () => {
  const events: string[] = [];
  const fetched = vi.fn(() => Promise.reject(new Error('nothing is to be sent')));
  beforeEach(() => {
    stubLocalStorage(vi.stubGlobal);
    const page = new EventTarget();
    page.addEventListener('vardello-prefs', () => events.push('vardello-prefs'));
    vi.stubGlobal('window', page);
    vi.stubGlobal('fetch', fetched);
    events.length = 0;
    fetched.mockClear();
  });
  const inFormat = (format: string) =>
    documentStore.set({ init: catalogueFixture(), doc: snapshotFixture({ settings: settingsFixture((s) => (s.format = format as typeof s.format)) }) });
  const said = () => documentStore.getState().message;

  it('VICE for a raced format', async () => {
    inFormat('hires16');
    await runVice();
    expect(said()?.text).toBe("Hires, 16 colors per pixel needs a C64 Ultimate or Ultimate 64 in turbo mode: VICE can't show it. Use Run ▸ On C64 Ultimate.");
    expect(said()?.kind).toBe('error');
    expect(fetched).not.toHaveBeenCalled();
  });

  it('the Ultimate for a SuperCPU format, and without an address (Preferences open)', async () => {
    inFormat('koalascpu');
    localStorage.setItem('vardello.run', JSON.stringify({ host: '10.0.0.5' }));
    await runUltimate();
    expect(said()?.text).toBe('This picture needs a SuperCPU: the C64 Ultimate has none. Use Run ▸ In VICE (xscpu64).');
    inFormat('koala');
    localStorage.setItem('vardello.run', JSON.stringify({ host: ' \t ' }));
    await runUltimate();
    expect(said()?.text).toBe("Set your C64 Ultimate's address first (File ▸ Preferences).");
    expect(events).toEqual(['vardello-prefs']);
    expect(fetched).not.toHaveBeenCalled();
  });
});
