// Saved selections, presets, grow and shrink and the run actions in the application root on the
// real command layer: names compared as the back end compares them (the state's lists keep their
// length exactly when the page asked to replace), a selection saved in hires loaded in koala
// (from the panel and from Select ▸ Load selection, in the mode of the click's keys),
// the Presets panel's form, choice and unreadable file, the grow dialog's Enter, and the runs:
// VICE's answers stubbed by the page's route and one of the back end's own (an emulator that ends
// as it starts), the Ultimate a loopback fake device
// (run/tests/fake_ultimate.py) whose upload is compared with the back end's own program export.

import { spawn, type ChildProcess } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { LoggedCall, Scripted } from '../harness/calls';
import { makeServerHome } from '../harness/devserver';
import { makeFixtures, type Fixtures } from '../harness/fixtures';
import { openPictureFile } from '../harness/open_picture';
import { dialog } from '../harness/root_page';
import { openTestPage, startSession, type Session } from '../harness/session';

const home = await makeServerHome();
const session: Session = await startSession({ home });
const backEnd = { timeout: 30_000 };
const presetsFile = join(home, 'data', 'Vardello', 'presets.json');

let fixtures: Fixtures;
let page: Page;
let calls: LoggedCall[];
let scripted: Map<string, Scripted>;
let problems: string[];

beforeAll(async () => {
  fixtures = await makeFixtures();
  ({ page, calls, scripted, problems } = await openTestPage(session, {
    query: '&root=1',
    before: async (p) => {
      await p.setViewportSize({ width: 1280, height: 1000 });
      await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
    },
  }));
  await openPictureFile(page, fixtures.roseJpeg, backEnd.timeout);
  await settled();
}, 60_000);

afterAll(async () => {
  await fixtures?.remove();
  expect(problems ?? []).toEqual([]);
  expect(await session.close()).toBe(0);
});

const sent = (command: string) => calls.filter((c) => c.command === command);
const settled = () =>
  page.waitForFunction(() => {
    const s = (window as any).__testPage.documentStore.getState();
    return s.pic !== null && !s.busy && (window as any).__testPage.requestChain.pending === 0;
  }, null, backEnd);
const message = () => page.evaluate(() => (window as any).__testPage.documentStore.getState().message?.text ?? null);
const savedCount = () => page.evaluate(() => (window as any).__testPage.documentStore.getState().doc.selections.length as number);
const presetCount = () => page.evaluate(() => (window as any).__testPage.documentStore.getState().doc.presets.list.length as number);
const panel = (title: string) => page.locator(`section[data-panel="${title}"]`);

async function setFormat(format: string): Promise<void> {
  await page.evaluate((f) => {
    (window as any).__testPage.documentStore.updateSettings((s: any) => void (s.format = f), `Format: ${f}`);
  }, format);
  await page.waitForFunction((f) => {
    const s = (window as any).__testPage.documentStore.getState();
    const px = s.init.formats.find((row: any) => row.id === f)?.px;
    return s.doc?.settings.format === f && s.pic !== null && !s.busy && s.pic.px[0] === px[0] && s.pic.px[1] === px[1];
  }, format, backEnd);
  await settled();
}

// A rectangle of the picture selected, the selection tool in hand; the mask as a plain array.
async function selectRect(x0: number, y0: number, x1: number, y1: number): Promise<number[]> {
  return page.evaluate(
    ([a, b, c, d]) => {
      const t = (window as any).__testPage;
      t.toolStore.setTool('marquee');
      const pic = t.documentStore.getState().pic;
      const mask = new Uint8Array(pic.w * pic.h);
      for (let y = b; y <= d; y++) for (let x = a; x <= c; x++) mask[y * pic.w + x] = 1;
      t.toolStore.setSel({ mask, float: null });
      return [...mask];
    },
    [x0, y0, x1, y1] as const,
  );
}

const currentMask = () =>
  page.evaluate(() => {
    const m = (window as any).__testPage.toolStore.getState().sel.mask;
    return m instanceof Uint8Array ? [...m] : null;
  });

// The back end's saved mask fitted to the picture as it is now.
const fittedMask = (name: string) =>
  page.evaluate(async (n) => {
    const t = (window as any).__testPage;
    const pic = t.documentStore.getState().pic;
    const { bytes } = await t.callBackend('load_selection', { name: n, w: pic.w, h: pic.h, px: pic.px });
    return [...(bytes as Uint8Array)].map((v) => (v !== 0 ? 1 : 0));
  }, name);

// Whether the question `asked` came up after `act`, or else `changed` (the list's new length).
async function askedOrSaved(asked: string, changed: () => Promise<boolean>): Promise<boolean> {
  const box = dialog(page, asked);
  await expect.poll(async () => (await box.count()) > 0 || (await changed()), backEnd).toBe(true);
  return (await box.count()) > 0;
}

// Saves the selection from the panel under a typed name; whether the page asked to replace.
async function saveSelectionAs(name: string): Promise<boolean> {
  const before = await savedCount();
  await panel('Selections').locator('.panel-extras').getByRole('button', { name: 'Save…' }).click();
  const box = dialog(page, 'Save selection');
  await box.getByRole('textbox', { name: 'Selection name' }).fill(name);
  await box.getByRole('button', { name: 'Save' }).click();
  const asked = await askedOrSaved('Replace the selection?', async () => (await savedCount()) !== before);
  if (asked) {
    await dialog(page, 'Replace the selection?').getByRole('button', { name: 'Replace' }).click();
    await settled();
  }
  return asked;
}

async function openPresetForm(): Promise<void> {
  await panel('Presets').locator('.panel-extras').getByRole('button', { name: 'Save…' }).click();
}

// Saves a preset from the form; whether the page asked to replace (declined when `accept` is false).
async function savePresetAs(name: string, accept = true): Promise<boolean> {
  const before = await presetCount();
  await openPresetForm();
  await page.getByRole('textbox', { name: 'Preset name' }).fill(name);
  await page.getByRole('button', { name: 'Save preset' }).click();
  const asked = await askedOrSaved('Replace the preset?', async () => (await presetCount()) !== before);
  if (asked) await dialog(page, 'Replace the preset?').getByRole('button', { name: accept ? 'Replace' : 'Cancel' }).click();
  await settled();
  return asked;
}

describe('names against the back end', () => {
  it('asks to replace exactly when the back end would replace: selections, with the cut to 60', async () => {
    await selectRect(10, 10, 40, 30);
    const letters = 'abcdefghij'.repeat(7);
    const cases: [string, boolean][] = [
      ['Selection 1', false],
      ['name', false],
      [' SELECTION 1', true],
      ['name\u0085', true],
      ['σας', false],
      ['ΣΑΣ', true],
      [letters.slice(0, 60), false],
      [letters, true],
      ['\uFEFFname', false],
    ];
    for (const [name, asks] of cases) {
      const before = await savedCount();
      expect(await saveSelectionAs(name), JSON.stringify(name)).toBe(asks);
      await settled();
      expect(await savedCount(), JSON.stringify(name)).toBe(asks ? before : before + 1);
    }
  });

  it('presets the same, without the cut', async () => {
    const letters = 'abcdefghij'.repeat(7);
    const cases: [string, boolean][] = [
      ['name', false],
      [' NAME', true],
      ['name\u0085', true],
      ['σας', false],
      ['ΣΑΣ', true],
      [letters.slice(0, 60), false],
      [letters, false],
      ['\uFEFFname', false],
    ];
    for (const [name, asks] of cases) {
      const before = await presetCount();
      expect(await savePresetAs(name), JSON.stringify(name)).toBe(asks);
      expect(await presetCount(), JSON.stringify(name)).toBe(asks ? before : before + 1);
    }
  });
});

describe('saved selections across formats', () => {
  it('saves the mask in hires and loads the fitted mask in koala: tooltip, replace, Shift-click, rename, delete', async () => {
    await setFormat('hires');
    const mask = await selectRect(16, 8, 79, 47);
    const saves = sent('save_selection').length;
    expect(await saveSelectionAs('hires box')).toBe(false);
    const call = sent('save_selection')[saves];
    expect(call.args).toEqual({ name: 'hires box', w: 320, h: 200, px: [1, 1] });
    expect(call.bodyLength).toBe(320 * 200);
    expect(await fittedMask('hires box')).toEqual(mask);
    expect(await message()).toBe('Saved the selection hires box.');

    await setFormat('koala');
    const row = panel('Selections').locator('li', { has: page.locator('.selection-name', { hasText: /^hires box$/ }) });
    const nameButton = row.locator('.selection-name');
    // The back end lays saved selections onto the new geometry when the format changes.
    await expect.poll(() => nameButton.getAttribute('title')).toBe(
      'hires box\nClick: replace the selection. Shift-click: add to it. Alt-click: take it away. Shift+Alt-click: keep only what both have',
    );
    // One kept at another size (as a project saved in another format holds it) says so: the
    // state as the back end answers it, with the selection's size and pixel as saved in hires.
    const real = await page.evaluate(async () => (await (window as any).__testPage.callBackend('state')).json);
    const keptElsewhere = { ...real, selections: real.selections.map((s: object) => ({ ...s, w: 320, h: 200, px: [1, 1] })) };
    scripted.set('state', () => ({ json: keptElsewhere }));
    await page.evaluate(() => (window as any).__testPage.documentStore.apply('state'));
    await expect.poll(() => nameButton.getAttribute('title')).toBe(
      'hires box (saved at 320 × 200 in another format: loads at the same spot of the screen)\nClick: replace the selection. Shift-click: add to it. Alt-click: take it away. Shift+Alt-click: keep only what both have',
    );
    scripted.delete('state');
    await page.evaluate(() => (window as any).__testPage.documentStore.apply('state'));
    await settled();
    await page.evaluate(() => (window as any).__testPage.toolStore.setSel({ mask: null, float: null }));
    await nameButton.click();
    await settled();
    const fitted = await fittedMask('hires box');
    // The hires box 16-79 × 8-47 at the same spot of the screen: koala's columns 8-39.
    expect(fitted).toEqual(Array.from({ length: 160 * 200 }, (_, i) => Number(i % 160 >= 8 && i % 160 <= 39 && i >= 8 * 160 && i < 48 * 160)));
    await expect.poll(currentMask).toEqual(fitted);

    // Shift-click adds to another selection.
    const other = await selectRect(120, 150, 130, 160);
    await nameButton.click({ modifiers: ['Shift'] });
    await settled();
    await expect.poll(currentMask).toEqual(fitted.map((v, i) => (v || other[i] ? 1 : 0)));

    // Renaming onto a taken name asks again, naming it.
    expect(await saveSelectionAs('other')).toBe(false);
    await row.getByRole('button', { name: 'Rename hires box' }).click();
    const rename = dialog(page, 'Rename selection');
    await expect.poll(() => rename.locator('.ask-text').textContent()).toBe('A new name for hires box.');
    await rename.getByRole('textbox', { name: 'Selection name' }).fill(' OTHER');
    await rename.getByRole('button', { name: 'Rename' }).click();
    await expect.poll(() => rename.locator('.ask-text').textContent()).toBe("There's already a selection called other. Another name for hires box?");
    expect(await rename.getByRole('textbox', { name: 'Selection name' }).inputValue()).toBe('OTHER');
    await rename.getByRole('textbox', { name: 'Selection name' }).fill('boxed');
    const renames = sent('rename_selection').length;
    await rename.getByRole('button', { name: 'Rename' }).click();
    await settled();
    expect(sent('rename_selection').slice(renames).map((c) => c.args)).toEqual([{ name: 'hires box', to: 'boxed' }]);

    // × deletes at once.
    const before = await savedCount();
    await panel('Selections').getByRole('button', { name: 'Delete other', exact: true }).click();
    await settled();
    expect(await savedCount()).toBe(before - 1);
    expect(await page.locator('.modal').count()).toBe(0);
  });

  it('loads from Select ▸ Load selection in the mode the click\'s keys give, noting one saved at another size', async () => {
    await setFormat('koala');
    const tooltip = 'Click: replace the selection. Shift-click: add to it. Alt-click: take it away. Shift+Alt-click: keep only what both have';
    const fitted = await fittedMask('boxed');
    const openRow = async () => {
      await page.locator('.menu-title', { hasText: 'Select' }).click();
      const sub = page.locator('.menu-pop [data-sub="Load selection"]');
      expect(await sub.getAttribute('aria-disabled')).toBe('false');
      await sub.click();
      return page.locator('.menu-pop.submenu [data-action="loadsel:boxed"]');
    };
    const cases: [string, ('Shift' | 'Alt')[], (sel: number, saved: number) => number][] = [
      ['replaces', [], (_sel, saved) => saved],
      ['adds with Shift', ['Shift'], (sel, saved) => sel | saved],
      ['takes away with Alt', ['Alt'], (sel, saved) => sel & (1 - saved)],
      ['keeps what both have with Shift+Alt', ['Shift', 'Alt'], (sel, saved) => sel & saved],
    ];
    for (const [what, modifiers, combine] of cases) {
      const sel = await selectRect(20, 20, 60, 60);
      const row = await openRow();
      expect([await row.locator('.menu-label').textContent(), await row.locator('.menu-note').count(), await row.getAttribute('title')]).toEqual([
        'boxed',
        0,
        tooltip,
      ]);
      await row.click({ modifiers });
      await settled();
      await expect.poll(currentMask, { message: what }).toEqual(sel.map((v, i) => combine(v, fitted[i])));
      expect(await page.locator('.menu-pop').count(), what).toBe(0);
    }

    // Kept at another size (the state as a project saved in hires holds it): the size as a note.
    const real = await page.evaluate(async () => (await (window as any).__testPage.callBackend('state')).json);
    scripted.set('state', () => ({ json: { ...real, selections: real.selections.map((s: object) => ({ ...s, w: 320, h: 200, px: [1, 1] })) } }));
    await page.evaluate(() => (window as any).__testPage.documentStore.apply('state'));
    const row = await openRow();
    expect([await row.locator('.menu-note').textContent(), await row.getAttribute('title')]).toEqual([
      '320 × 200',
      `Saved at 320 × 200 in another format: loads at the same spot of the screen.\n${tooltip}`,
    ]);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    scripted.delete('state');
    await page.evaluate(() => (window as any).__testPage.documentStore.apply('state'));
    await settled();
  });

  it('grows by Enter in the dialog without a history step', async () => {
    await setFormat('koala');
    await selectRect(50, 100, 50, 100);
    const steps = await page.evaluate(() => (window as any).__testPage.documentStore.getState().doc.history.length);
    await page.evaluate(() => (window as any).__testPage.viewExtensions.selectionEdits.actions.get('selGrow')());
    const box = dialog(page, 'Grow selection');
    await box.waitFor();
    await page.keyboard.type('2');
    await page.keyboard.press('Enter');
    await expect.poll(() => box.count()).toBe(0);
    await expect.poll(async () => (await currentMask())?.filter((v) => v === 1).length).toBe(25);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('vardello.selmorph') ?? 'null'))).toEqual({ n: 2, shape: 'square', edge: false });
    expect(await page.evaluate(() => (window as any).__testPage.documentStore.getState().doc.history.length)).toBe(steps);
  });
});

describe('bad input', () => {
  it("leaves the selection alone for a mask of the wrong size, and says the back end's text for failures", async () => {
    await setFormat('koala');
    const mask = await selectRect(5, 5, 9, 9);
    const wrong: Scripted = () => ({ json: { w: 10, h: 10, count: 100 }, bytes: new Uint8Array(100).fill(1) });
    scripted.set('load_selection', () => ({ json: { w: 10, h: 10 }, bytes: new Uint8Array(100).fill(1) }));
    scripted.set('transparent_mask', wrong);
    const name = panel('Selections').locator('.selection-name').first();
    await name.click();
    await page.evaluate(() => (window as any).__testPage.viewExtensions.selectionEdits.actions.get('selTransparent')());
    await settled();
    expect(await currentMask()).toEqual(mask);
    scripted.delete('load_selection');
    scripted.delete('transparent_mask');

    scripted.set('save_selection', () => ({ error: 'The project has too many saved selections.' }));
    const before = await savedCount();
    await panel('Selections').locator('.panel-extras').getByRole('button', { name: 'Save…' }).click();
    await dialog(page, 'Save selection').getByRole('textbox', { name: 'Selection name' }).fill('refused');
    await dialog(page, 'Save selection').getByRole('button', { name: 'Save' }).click();
    await expect.poll(message).toBe('The project has too many saved selections.');
    expect(await savedCount()).toBe(before);
    scripted.delete('save_selection');

    scripted.set('save_preset', () => ({ error: 'The presets file couldn’t be written.' }));
    await openPresetForm();
    await page.getByRole('textbox', { name: 'Preset name' }).fill('never kept');
    await page.getByRole('button', { name: 'Save preset' }).click();
    await expect.poll(message).toBe('The presets file couldn’t be written.');
    expect(await page.locator('.preset-form').count()).toBe(1);
    await page.getByRole('button', { name: 'Cancel', exact: true }).click();
    scripted.delete('save_preset');
  });

  it('turns the grow button off for a field that is not a whole number 1-64', async () => {
    await selectRect(50, 100, 50, 100);
    await page.evaluate(() => (window as any).__testPage.viewExtensions.selectionEdits.actions.get('selShrink')());
    const box = dialog(page, 'Shrink selection');
    const field = box.getByRole('textbox', { name: 'Pixels' });
    for (const text of ['0', '65', '1.5', 'x']) {
      await field.fill(text);
      expect(await box.locator('.hint.error-text').textContent()).toBe('A whole number of pixels, 1 to 64.');
      expect(await box.getByRole('button', { name: 'Shrink' }).isDisabled()).toBe(true);
    }
    await field.fill(' 3 ');
    expect(await box.locator('.hint').first().textContent()).toBe("In the picture's own pixels (a wide pixel is one), 1 to 64.");
    await page.keyboard.press('Escape');
    await expect.poll(() => box.count()).toBe(0);
  });
});

describe('the Presets panel', () => {
  it('asks before replacing Scanned Covers; declined, the form stays with its name box focused', async () => {
    expect(await savePresetAs('Scanned Covers')).toBe(false);
    expect(await savePresetAs('scanned covers', false)).toBe(true);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Preset name');
    expect(await page.locator('.preset-form').count()).toBe(1);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.preset-form').count()).toBe(0);
  });

  it("chooses the preset for new pictures, and null for the last picture's settings", async () => {
    const select = panel('Presets').getByRole('combobox', { name: 'New pictures' });
    const from = sent('preset_for_new').length;
    await select.selectOption({ label: 'Start from Scanned Covers' });
    await settled();
    await select.selectOption({ label: "The last picture's settings" });
    await settled();
    expect(sent('preset_for_new').slice(from).map((c) => c.args)).toEqual([{ name: 'Scanned Covers' }, { name: null }]);
  });

  it('shows an unreadable presets file and sets it aside', async () => {
    const data = join(home, 'data', 'Vardello');
    await mkdir(data, { recursive: true });
    // Only the presets' own files: the page's autosave writes its recovery copy into the same
    // folder whenever its timer comes round, inside this case too.
    const presetFiles = async () => (await readdir(data)).filter((f) => f.startsWith('presets.json'));
    // Earlier set-asides (the probe for the commands makes one) keep their names.
    const earlier = await presetFiles();
    await writeFile(presetsFile, '{ not json');
    await page.evaluate(() => (window as any).__testPage.documentStore.apply('state'));
    await settled();
    const warning = panel('Presets').locator('.preset-error .hint');
    await expect.poll(() => warning.textContent()).toMatch(/^The presets file couldn't be read: ./);
    await panel('Presets').getByRole('button', { name: 'Set it aside and start over' }).click();
    await settled();
    // An autosave where the timer's can come, as the page sends it: it writes a recovery copy.
    expect(await page.evaluate(async () => (await (window as any).__testPage.callBackend('autosave')).json.saved)).toBe(true);
    // The file is kept under a new name for the user to look into.
    const added = (await presetFiles()).filter((f) => !earlier.includes(f));
    expect(added).toHaveLength(1);
    expect(added[0]).toMatch(/^presets\.json\.bad\d*$/);
    expect(await readFile(join(data, added[0]), 'utf8')).toBe('{ not json');
    await expect.poll(() => warning.count()).toBe(0);
  });
});

async function runMenuRow(id: string): Promise<{ on: boolean; title: string | null; label: string | null }> {
  await page.locator('.menu-title', { hasText: 'Run' }).click();
  const row = page.locator(`.menu-pop [data-action="${id}"]`);
  const out = {
    on: (await row.getAttribute('aria-disabled')) !== 'true',
    title: await row.getAttribute('title'),
    label: await row.locator('.menu-label').textContent(),
  };
  await page.keyboard.press('Escape');
  return out;
}

const setRunPrefs = (prefs: Record<string, unknown>) =>
  page.evaluate((p) => localStorage.setItem('vardello.run', JSON.stringify(p)), prefs);

describe('the run actions', () => {
  it('keeps VICE off for a raced format, and says the run texts for stubbed VICE answers', async () => {
    await setFormat('hires16');
    const name = await page.evaluate(() => (window as any).__testPage.documentStore.formatInfo('hires16').name as string);
    expect(await runMenuRow('runVice')).toEqual({
      on: false,
      title: `${name} is shown by racing the beam on a C64 Ultimate or Ultimate 64 in turbo mode; VICE can't show it. Use On C64 Ultimate.`,
      label: 'In VICE (not for Ultimate formats)',
    });
    scripted.set('run_vice', () => ({ error: 'not to be sent' }));
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('F5');
    await page.waitForTimeout(200);
    expect(sent('run_vice')).toEqual([]);

    await setFormat('koala');
    const answers: [Scripted, string][] = [
      [() => ({ json: { how: 'Launched { pid: 1 }', machine: 'x64sc', ms: 1, vice: '/usr/bin/x64sc' } }), 'VICE is starting with the picture (its window opens in the background).'],
      [() => ({ json: { how: 'Monitor', machine: 'x64sc', ms: 1, vice: '/usr/bin/x64sc' } }), 'Sent to VICE.'],
      [() => ({ json: { how: 'Launched', machine: 'xscpu64', ms: 1, vice: '/usr/bin/xscpu64' } }), "VICE's SuperCPU emulator (xscpu64) is starting with the picture (its window opens in the background)."],
      [() => ({ error: 'VICE wasn’t found.' }), 'VICE: VICE wasn’t found.'],
    ];
    const prefs = [{ vice: '', ntsc: true, host: '' }, { vice: '/opt/vice/x64sc', ntsc: false, host: '' }];
    for (const [i, [answer, text]] of answers.entries()) {
      const p = prefs[i % 2];
      await setRunPrefs(p);
      scripted.set('run_vice', answer);
      const from = sent('run_vice').length;
      await page.keyboard.press('F5');
      await expect.poll(message).toBe(text);
      expect(sent('run_vice').slice(from).map((c) => c.args)).toEqual([{ ntsc: p.ntsc, vice: p.vice === '' ? null : p.vice }]);
    }
    expect(await page.evaluate(() => (window as any).__testPage.documentStore.getState().message.kind)).toBe('error');
    scripted.delete('run_vice');

    // The back end's own answer for a VICE that ends as it starts (Debian's x64sc without its
    // ROMs, played by the runner tests' script): VICE's reason as an error, never "starting", and
    // VICE's user folder under the server's XDG_DATA_HOME, where VICE looks for its ROMs.
    const romless = new URL('../../../run/tests/vice_without_roms.sh', import.meta.url).pathname;
    await setRunPrefs({ vice: romless, ntsc: false, host: '' });
    await page.keyboard.press('F5');
    await expect.poll(message, backEnd).toBe(
      'VICE: x64sc didn\'t start: "C64MEM: Error - Couldn\'t load kernal ROM `kernal-901227-03.bin\'. Error - Machine initialization ' +
        'failed." It needs the C64\'s ROM files, which Debian\'s vice package leaves out: put kernal-901227-03.bin, ' +
        `basic-901226-01.bin and chargen-901225-01.bin into VICE's user folder ${join(home, 'data', 'vice', 'C64')} (or its system folder, ` +
        '/usr/share/vice/C64 with Debian\'s package).',
    );
    expect(await page.evaluate(() => (window as any).__testPage.documentStore.getState().message.kind)).toBe('error');
  });

  it('opens Preferences for an empty host, keeps the Ultimate off for SuperCPU, and runs on a fake Ultimate', async () => {
    await setRunPrefs({ vice: '', ntsc: false, host: '  ' });
    const from = sent('run_ultimate').length;
    await page.keyboard.press('Shift+F5');
    await dialog(page, 'Preferences').waitFor();
    expect(await message()).toBe("Set your C64 Ultimate's address first (File ▸ Preferences).");
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.modal').count()).toBe(0);
    expect(sent('run_ultimate').length).toBe(from);

    await setFormat('koalascpu');
    const scpu = await runMenuRow('runUltimate');
    expect(scpu.on).toBe(false);
    expect(scpu.label).toBe('On C64 Ultimate (not for SuperCPU formats)');

    await setFormat('koala');
    const folder = await mkdtemp(join(tmpdir(), 'vardello-ultimate-'));
    const record = join(folder, 'upload.prg');
    const script = new URL('../../../run/tests/fake_ultimate.py', import.meta.url).pathname;
    const fake: ChildProcess = spawn('python3', [script, 'ok', record], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    try {
      const port = await new Promise<string>((resolve) => createInterface({ input: fake.stdout! }).once('line', resolve));
      const host = `127.0.0.1:${port}`;
      await setRunPrefs({ vice: '', ntsc: false, host });
      expect((await runMenuRow('runUltimate')).label).toBe(`On C64 Ultimate (${host})`);
      await page.keyboard.press('Shift+F5');
      const ask = dialog(page, 'Run on the C64 Ultimate?');
      await expect.poll(() => ask.locator('.ask-text').textContent()).toBe(
        `This resets the C64 Ultimate at ${host} and runs the picture. Whatever it is running now stops.`,
      );
      await ask.getByRole('button', { name: 'Reset and run' }).click();
      await expect.poll(message, backEnd).toBe(`Running on the Ultimate at ${host}.`);
      expect(sent('run_ultimate').slice(from).map((c) => c.args)).toEqual([{ host }]);
      const exported = await page.evaluate(async () => {
        const { bytes } = await (window as any).__testPage.callBackend('export', { target: 'prg' });
        return [...(bytes as Uint8Array)];
      });
      expect([...(await readFile(record))]).toEqual(exported);
    } finally {
      // The fake ends when its input closes; by its pid if it doesn't.
      fake.stdin?.end();
      if (fake.exitCode === null) fake.kill();
      await rm(folder, { recursive: true, force: true });
    }
  });
});

