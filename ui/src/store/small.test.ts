import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RequestChain } from './chain';
import { formatCount } from './counts';
import { mergeThreeWay, settingsFailureText } from './settings_merge';
import { withSharedParts } from './shared_parts';
import { reorientTransform, rotatedSize, type Orientation } from './source_preview';
import { buttonToastMs, createStatusLine, plainToastMs } from './toast';

describe('RequestChain', () => {
  it('runs tasks one at a time and goes on after a failure', async () => {
    const chain = new RequestChain();
    const log: string[] = [];
    let releaseFirst!: () => void;
    const first = chain.run(
      () => new Promise<string>((resolve) => (releaseFirst = () => (log.push('first'), resolve('a')))),
    );
    const second = chain.run(async () => {
      log.push('second');
      throw new Error('refused');
    });
    const third = chain.run(async () => (log.push('third'), 'c'));
    await Promise.resolve();
    expect(log).toEqual([]);
    releaseFirst();
    expect(await first).toBe('a');
    await expect(second).rejects.toThrow('refused');
    expect(await third).toBe('c');
    expect(log).toEqual(['first', 'second', 'third']);
  });
});

describe('formatCount', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1,000'],
    [64000, '64,000'],
    [1234567, '1,234,567'],
    [-12345, '-12,345'],
    [1234.5, '1,234.5'],
  ])('%d', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
});

describe('three-way merge', () => {
  it.each([
    ['untouched takes theirs', { a: 1 }, { a: 1 }, { a: 2 }, { a: 2 }],
    ['a changed leaf wins', { a: 3 }, { a: 1 }, { a: 2 }, { a: 3 }],
    [
      'members merge one by one',
      { d: { s: 0.8, k: 'x' }, w: 320 },
      { d: { s: 0.5, k: 'x' }, w: 320 },
      { d: { s: 0.5, k: 'y' }, w: 160 },
      { d: { s: 0.8, k: 'y' }, w: 160 },
    ],
    ['lists are leaves', { l: [1, 2] }, { l: [1] }, { l: [3] }, { l: [1, 2] }],
    ['members only mine has stay', { a: 1, m: 5 }, { a: 2 }, { a: 2 }, { a: 1, m: 5 }],
    ['members only theirs has are not taken', { a: 1 }, { a: 2 }, { a: 2, t: 9 }, { a: 1 }],
    ['a member mine dropped stays dropped', { b: 1 }, { a: 1, b: 2 }, { a: 3, b: 2 }, { b: 1 }],
  ])('%s', (_name, mine, base, theirs, result) => {
    expect(mergeThreeWay(mine, base, theirs)).toEqual(result);
  });
});

describe('shared parts', () => {
  it('keeps the equal parts of the value before, and that value itself when all are equal', () => {
    const plane = new Uint8Array([1, 2]);
    const before = { tone: { brightness: 0 }, dither: { method: 'bayer4', allowed: [true, false] }, plane, name: 'a' };
    const next = { tone: { brightness: 0.1 }, dither: { method: 'bayer4', allowed: [true, false] }, plane, name: 'a' };
    const shared = withSharedParts(before, next);
    expect(shared).toBe(next);
    expect(shared.dither).toBe(before.dither);
    expect(shared.tone).not.toBe(before.tone);
    expect(shared.tone.brightness).toBe(0.1);
    expect(withSharedParts<unknown>(before, { ...structuredClone(before), plane, extra: 1 })).not.toBe(before);
    expect(withSharedParts(before, { ...structuredClone(before), plane })).toBe(before);
  });

  it.each([
    ['a plane with the same bytes', { p: new Uint8Array([1]) }, { p: new Uint8Array([1]) }],
    ['a member gone', { a: 1, b: 2 }, { a: 1 }],
    ['a member more', { a: 1 }, { a: 1, b: undefined }],
    ['a list for an object', { a: [1] }, { a: { 0: 1 } }],
    ['a longer list', { a: [1] }, { a: [1, 2] }],
  ])('tells apart %s', (_name, before, next) => {
    expect(withSharedParts<unknown>(before, next)).toBe(next);
  });
});

describe('settings failure text', () => {
  const tail = 'The settings went back to the last ones that worked.';
  it.each([
    ['Width', 'settings: w: invalid value: integer `-1`, expected usize at line 1 column 9', `Width: -1 isn't a value it can take (a whole number, 0 or more). ${tail}`],
    ['Colors', 'settings: invalid value: integer `300`, expected u8', `Colors: 300 isn't a value it can take (a whole number, 0 or more). ${tail}`],
    ['Gamma', 'settings: invalid type: string `"x"`, expected f32', `Gamma: "x" isn't a value it can take. ${tail}`],
    ['Width', 'invalid value: integer `-1`, expected usizeish', `Width: -1 isn't a value it can take. ${tail}`],
    ['Format', 'settings: unknown variant `nope`, expected one of `hires`', `Format: unknown variant \`nope\`, expected one of \`hires\`. ${tail}`],
  ])('%s: %s', (label, error, text) => {
    expect(settingsFailureText(label, error)).toBe(text);
  });
});

describe('rotatedSize', () => {
  it.each([
    [0, [400, 300]],
    [180, [400, 300]],
    [-180, [400, 300]],
    [90, [300, 400]],
    [270, [300, 400]],
    [-90, [300, 400]],
    [450, [300, 400]],
    [90 + 1e-10, [300, 400]],
    [30, [497, 460]],
    [45, [495, 495]],
  ])('400 × 300 at %d°', (angle, size) => {
    expect(rotatedSize(400, 300, angle)).toEqual(size);
  });

  it('is at least 1 × 1', () => {
    expect(rotatedSize(0, 0, 30)).toEqual([1, 1]);
  });
});

describe('reorientTransform', () => {
  const o = (rotate: number, flip_h = false, flip_v = false): Orientation => ({ rotate, flip_h, flip_v });
  const close = (m: number[], expected: number[]) => m.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 12));
  it.each([
    ['unchanged', o(0), o(0), [1, 0, 0, 1]],
    ['a quarter turn', o(0), o(90), [0, 1, -1, 0]],
    ['back from a quarter turn', o(90), o(0), [0, -1, 1, 0]],
    ['a mirror', o(0), o(0, true), [-1, 0, 0, 1]],
    ['a vertical mirror', o(0), o(0, false, true), [1, 0, 0, -1]],
    ['mirror kept, turned a half', o(0, true), o(180, true), [-1, 0, 0, -1]],
    ['turned quarter, then mirrored', o(90), o(90, true), [1, 0, 0, -1]],
  ])('%s', (_name, from, to, matrix) => {
    close(reorientTransform(from, to), matrix);
  });
});

describe('message toast', () => {
  let settings = '{}';
  beforeEach(() => {
    vi.useFakeTimers();
    settings = '{"w":320}';
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ['a plain notice', {}, plainToastMs],
    ['a notice with a button', { actions: [{ label: 'Undo', run() {} }] }, buttonToastMs],
  ])('removes %s after its time', (_name, options, ms) => {
    const line = createStatusLine(() => settings);
    line.showToast('Filled 12 pixels.', options);
    vi.advanceTimersByTime(ms - 1);
    expect(line.currentToast()).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(line.currentToast()).toBeNull();
  });

  it('keeps a question until it is answered', () => {
    const line = createStatusLine(() => settings);
    line.showToast("3 pixels don't fit their cells.", { kind: 'warn', ask: () => {} });
    vi.advanceTimersByTime(60_000);
    expect(line.currentToast()?.kind).toBe('warn');
  });

  it.each([
    ['dismissing with ×', (l: ReturnType<typeof createStatusLine>) => l.dismissToast(), 1],
    ['a button', (l: ReturnType<typeof createStatusLine>) => l.runAction(l.currentToast()!.actions[0]), 0],
  ])('runs the question callback after %s: %d times', (_name, answer, asks) => {
    const line = createStatusLine(() => settings);
    let kept = 0;
    let allowed = 0;
    line.showToast("3 pixels don't fit.", {
      actions: [{ label: 'Allow clashes', run: () => allowed++ }],
      ask: () => kept++,
    });
    answer(line);
    expect([kept, allowed]).toEqual([asks, 1 - asks]);
    expect(line.currentToast()).toBeNull();
  });

  it('drops a notice but keeps a question when the settings change', () => {
    const line = createStatusLine(() => settings);
    line.showToast('Filled.');
    settings = '{"w":160}';
    line.settingsChanged();
    expect(line.currentToast()).toBeNull();
    line.showToast('Keep?', { ask: () => {} });
    settings = '{"w":320}';
    line.settingsChanged();
    expect(line.currentToast()?.text).toBe('Keep?');
  });

  it('replaces a message at once without the old timer removing the new one', () => {
    const line = createStatusLine(() => settings);
    line.showToast('Old', { actions: [{ label: 'Undo', run() {} }] });
    vi.advanceTimersByTime(3000);
    line.showToast('First');
    vi.advanceTimersByTime(3000);
    line.showToast('Second');
    vi.advanceTimersByTime(plainToastMs - 1);
    expect(line.currentToast()?.text).toBe('Second');
    const ids = line.currentToast()!.id;
    expect(ids).toBe(3);
  });

  it('never hides a question behind a notice, and joins what one action says', () => {
    const line = createStatusLine(() => settings);
    let kept = 0;
    const answers = [{ label: 'Keep what fits', run() {} }];
    line.showToast("20 pixels of 90 don't fit their cells.", { kind: 'warn', actions: answers, ask: () => kept++ });
    const question = line.currentToast()!;
    // A notice from elsewhere goes in front of the question, which stays what it was.
    line.showToast('Primary: Own (each column its own)', { actions: [{ label: 'Undo', run() {} }] });
    expect(line.currentToast()).toEqual({ ...question, text: "Primary: Own (each column its own). 20 pixels of 90 don't fit their cells." });
    vi.advanceTimersByTime(60_000);
    expect(line.currentToast()?.id).toBe(question.id);
    // An action's mark: its own dismissal leaves what it said since, and what it says next joins
    // after it (a newer button of a name replacing the older); the next action starts afresh.
    const since = line.mark();
    line.dismissToast(since);
    expect(kept).toBe(1);
    const show = { label: 'Show', run() {} };
    line.showToast("Fill: 20 pixels didn't fit their 4 × 8 cells.", { kind: 'warn', actions: [show, { label: 'Allow clashes', run() {} }] });
    line.dismissToast(since);
    const again = { label: 'Show', run() {} };
    line.showToast('Cleaned up 3 stray pixels.', { actions: [again], join: since });
    expect(line.currentToast()).toMatchObject({
      text: "Fill: 20 pixels didn't fit their 4 × 8 cells. Cleaned up 3 stray pixels.",
      kind: 'warn',
      actions: [{ label: 'Allow clashes' }, again],
    });
    line.showToast('Copied 8 × 8', { join: line.mark() });
    expect(line.currentToast()?.text).toBe('Copied 8 × 8');
    // A key that answers a question holds its report for what the key's action says next, until
    // the next key or press.
    const held = line.mark();
    line.showToast("Pencil: 4 pixels didn't fit their 8 × 8 cells.", { kind: 'warn' });
    line.hold(held);
    line.dismissToast(line.mark());
    line.showToast('Pasted 8 × 8', { join: line.mark() });
    expect(line.currentToast()?.text).toBe("Pencil: 4 pixels didn't fit their 8 × 8 cells. Pasted 8 × 8");
    line.release();
    line.showToast('Copied 8 × 8');
    expect(line.currentToast()?.text).toBe('Copied 8 × 8');
  });
});
