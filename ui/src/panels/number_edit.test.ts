import { describe, expect, it } from 'vitest';
import { NumberEdit, type FieldReport } from './number_edit';

const key = (k: string, mods: { shift?: boolean; ctrl?: boolean } = {}) => ({ key: k, shift: !!mods.shift, ctrl: !!mods.ctrl });
const r = (value: number, merge: boolean, settle = false): FieldReport => ({ value, merge, settle });

// Types each text in turn, as the text box shows it after each key.
function typing(edit: NumberEdit, ...texts: string[]): FieldReport[] {
  return texts.flatMap((t) => edit.type(t));
}

describe('a live number field', () => {
  it('reports 1, 12 and 120 while typing, merging from the second on; Escape reports the start again to settle', () => {
    const edit = new NumberEdit({ live: true, step: 1 });
    edit.focus(7);
    expect(typing(edit, '1', '12', '120')).toEqual([r(1, false), r(12, true), r(120, true)]);
    const esc = edit.key(key('Escape'), 120);
    expect(esc.reports).toEqual([r(7, true, true)]);
    expect(esc.blur).toBe(false);
    expect(edit.text).toBe('7');
  });

  it.each([
    ['a blank text and a lone minus report nothing', ['', '-', '-3'], [r(-3, false)]],
    ['a text equal to the last report is not sent again', ['5', '5.0', '6'], [r(5, false), r(6, true)]],
    ['non-numbers are skipped', ['4', '4x', '40'], [r(4, false), r(40, true)]],
  ])('%s', (_name, texts, reports) => {
    const edit = new NumberEdit({ live: true, step: 1 });
    edit.focus(0);
    expect(typing(edit, ...texts)).toEqual(reports);
  });

  it('passes every value through the fix function before reporting', () => {
    const edit = new NumberEdit({ live: true, step: 8, fix: (v) => Math.min(64, Math.round(v / 8) * 8) });
    edit.focus(0);
    expect(typing(edit, '13', '100')).toEqual([r(16, false), r(64, true)]);
    expect(edit.key(key('ArrowUp', { shift: true }), 64).reports).toEqual([]);
  });

  it('steps with Up and Down from the typed number, ten steps with Shift', () => {
    const edit = new NumberEdit({ live: true, step: 2 });
    edit.focus(10);
    expect(edit.key(key('ArrowUp'), 10).reports).toEqual([r(12, false)]);
    expect(edit.key(key('ArrowDown', { shift: true }), 12).reports).toEqual([r(-8, true)]);
    expect(edit.text).toBe('-8');
  });

  it('Enter ends the edit: the next Escape has nothing to take back', () => {
    const edit = new NumberEdit({ live: true, step: 1 });
    edit.focus(3);
    typing(edit, '9');
    expect(edit.key(key('Enter'), 9).reports).toEqual([]);
    expect(edit.key(key('Escape'), 9).reports).toEqual([]);
    expect(typing(edit, '8')).toEqual([r(8, false)]);
    expect(edit.key(key('Escape'), 8).reports).toEqual([r(9, true, true)]);
  });

  it('leaving reports nothing more', () => {
    const edit = new NumberEdit({ live: true, step: 1 });
    edit.focus(3);
    typing(edit, '4');
    expect(edit.leave()).toEqual([]);
    expect(edit.editing).toBe(false);
  });
});

describe('a number field that is not live', () => {
  it('reports nothing while typing; 120 then Up reports 121 at once, without merging', () => {
    const edit = new NumberEdit({ live: false, step: 1 });
    edit.focus(0);
    expect(typing(edit, '1', '12', '120')).toEqual([]);
    expect(edit.key(key('ArrowUp'), 0).reports).toEqual([r(121, false)]);
    // Nothing left to report on leaving: the field shows what was reported.
    expect(edit.leave()).toEqual([]);
  });

  it.each([
    ['Enter reports a changed number once', '50', 'Enter', [r(50, false)]],
    ['Enter with the start value reports nothing', '20', 'Enter', []],
    ['Enter with a text that is no number reports nothing', 'abc', 'Enter', []],
    ['Escape after typing reports nothing', '50', 'Escape', []],
  ])('%s', (_name, text, k, reports) => {
    const edit = new NumberEdit({ live: false, step: 1 });
    edit.focus(20);
    typing(edit, text);
    expect(edit.key(key(k), 20).reports).toEqual(reports);
  });

  it('leaving reports the typed number, fixed', () => {
    const edit = new NumberEdit({ live: false, step: 8, fix: (v) => Math.round(v / 8) * 8 });
    edit.focus(16);
    typing(edit, '29');
    expect(edit.leave()).toEqual([r(32, false)]);
  });

  it('Up and Down after a report go on from the last reported value', () => {
    const edit = new NumberEdit({ live: false, step: 8 });
    edit.focus(16);
    expect(edit.key(key('ArrowUp'), 16).reports).toEqual([r(24, false)]);
    // The store hasn't answered yet: the field's value is still 16.
    expect(edit.key(key('ArrowUp', { shift: true }), 16).reports).toEqual([r(104, false)]);
  });
});

describe('Ctrl+Z and Ctrl+Y in a number field', () => {
  it.each([
    ['live, something reported: Ctrl+Z only reverts', true, ['5'], 'z', false, [r(1, true, true)], false, null],
    ['live, nothing reported: Ctrl+Z reverts, leaves and undoes', true, [], 'z', false, [], true, 'undo'],
    ['not live, a changed number typed: Ctrl+Z only reverts', false, ['5'], 'z', false, [], false, null],
    ['not live, the start typed again: Ctrl+Z leaves and undoes', false, ['1'], 'z', false, [], true, 'undo'],
    ['Ctrl+Y reverts, leaves and redoes', true, ['5'], 'y', false, [r(1, true, true)], true, 'redo'],
    ['Ctrl+Shift+Z redoes as Ctrl+Y does', false, [], 'Z', true, [], true, 'redo'],
  ] as const)('%s', (_name, live, texts, k, shift, reports, blur, run) => {
    const edit = new NumberEdit({ live, step: 1 });
    edit.focus(1);
    typing(edit, ...texts);
    const outcome = edit.key(key(k, { ctrl: true, shift }), 1);
    expect(outcome).toEqual({ reports, handled: true, blur, run });
    expect(edit.text).toBe('1');
  });

  it('leaves other keys to the text box', () => {
    const edit = new NumberEdit({ live: true, step: 1 });
    edit.focus(1);
    expect(edit.key(key('a', { ctrl: true }), 1).handled).toBe(false);
    expect(edit.key(key('Tab'), 1).handled).toBe(false);
  });
});
