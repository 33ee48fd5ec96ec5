import { describe, expect, it } from 'vitest';
import { ultimateRunning, ultimateTitle, ultimateWhy, viceStarted, viceTitle, viceWhy } from './run_actions';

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
