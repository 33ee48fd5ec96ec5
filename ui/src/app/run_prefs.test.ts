import { beforeEach, describe, expect, it, vi } from 'vitest';
import { stubLocalStorage } from '../testing/memory_storage';
import { readRunPrefs, ultimateFoundText, viceHint, writeRunPrefs } from './run_prefs';

let storage: Map<string, string>;

beforeEach(() => {
  storage = stubLocalStorage(vi.stubGlobal);
});

const needs = (value: string) =>
  ` Turbo Control is "${value}": the Ultimate-only formats need "C64U Turbo Registers" ("U64 Turbo Registers" on an Ultimate 64 Elite-II, in the machine's U64 Specific Settings). It powers up Off unless saved.`;
const isSet = ' Turbo Control is set for the Ultimate-only formats (64 and 48 MHz).';

describe("the Ultimate's test answer", () => {
  it.each([
    ['no product, no firmware, no turbo', {}, 'Found an Ultimate.'],
    ['no product, a register setting', { turbo_control: 'U64 Turbo Registers' }, `Found an Ultimate.${isSet}`],
    ['product and firmware, the other register setting', { product: 'C64 Ultimate', firmware_version: '1.1.0', turbo_control: 'C64U Turbo Registers' }, `Found C64 Ultimate, firmware 1.1.0.${isSet}`],
    ['turbo "Off": the needs sentence with Off quoted', { product: 'Ultimate 64 Elite-II', turbo_control: 'Off' }, `Found Ultimate 64 Elite-II.${needs('Off')}`],
    ['a near miss in letter case is not the setting', { turbo_control: 'u64 turbo registers' }, `Found an Ultimate.${needs('u64 turbo registers')}`],
    ['turbo null: nothing about it', { product: 'U64', turbo_control: null }, 'Found U64.'],
    ['an empty product counts as none', { product: '' }, 'Found an Ultimate.'],
  ])('%s', (_name, reply, expected) => {
    expect(ultimateFoundText(reply)).toBe(expected);
  });
});

describe('the VICE hint', () => {
  it.each([
    [undefined, 'Looking for VICE…'],
    ['/usr/bin/x64sc', 'Using /usr/bin/x64sc'],
  ] as const)('%s', (found, text) => expect(viceHint(found)).toBe(text));

  it('names the download address when VICE is not found', () => {
    expect(viceHint(null)).toMatch(/^VICE wasn't found: install it \(https:\/\/[^)]+\) or point to x64sc here\.$/);
  });
});

describe('the run preferences', () => {
  it.each([
    ['nothing stored', undefined, { vice: '', ntsc: false, host: '' }],
    ['unreadable JSON', '{', { vice: '', ntsc: false, host: '' }],
    ['a list', '[1]', { vice: '', ntsc: false, host: '' }],
    ['members of the wrong type keep their defaults', JSON.stringify({ vice: 3, ntsc: 'yes', host: '10.0.0.2' }), { vice: '', ntsc: false, host: '10.0.0.2' }],
  ])('read with %s', (_name, stored, expected) => {
    if (stored !== undefined) storage.set('vardello.run', stored);
    expect(readRunPrefs()).toEqual(expected);
  });

  it('writes by merging and then tells the window', () => {
    storage.set('vardello.run', JSON.stringify({ host: 'a', extra: 1 }));
    const events: string[] = [];
    const target = { dispatchEvent: (e: Event) => (events.push(e.type), true) } as unknown as Window;
    writeRunPrefs({ vice: '/opt/x64sc' }, target);
    expect(JSON.parse(storage.get('vardello.run')!)).toEqual({ host: 'a', extra: 1, vice: '/opt/x64sc' });
    expect(events).toEqual(['vardello-runprefs']);
  });
});
