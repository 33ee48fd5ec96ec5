// The File menu, the key routing, and the Export and Preferences dialogs in the application root on
// a scripted back end (the emulator lookup and the Ultimate's answers stubbed by the page's route,
// so no device is asked): the lookup 250 ms after typing stops under Playwright's clock, the Test
// sentences, Save and Cancel, the Export dialog's choices, failures and a cancelled save; the
// brand's colours, Ctrl+Z with nothing to undo, and the remove-source question.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Scripted } from '../harness/calls';
import { palette } from '../harness/scripted_picture';
import { booted, dialog, openScriptedRoot } from '../harness/root_page';
import { snapshot, startSession, type PageOptions, type Session } from '../harness/session';

let session: Session;

beforeAll(async () => {
  session = await startSession();
});

afterAll(async () => {
  expect(await session?.close()).toBe(0);
});

function openRoot(doc: Record<string, unknown> = {}, extra: Record<string, Scripted> = {}, options: PageOptions = {}) {
  return openScriptedRoot(session, doc, extra, options);
}
const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);

describe('Preferences', () => {
  it('looks VICE up once when it opens, then once 250 ms after the last letter typed', async () => {
    const { page, calls } = await openRoot(
      {},
      { vice_find: (args) => ({ json: { vice: typeof args.vice === 'string' ? args.vice : null } }) },
      { before: (p) => p.clock.install() },
    );
    await booted(page);
    // From here the page's time moves only when the test moves it.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const lookups = () => calls.filter((c) => c.command === 'vice_find');
    await page.keyboard.press('Control+Comma');
    const box = dialog(page, 'Preferences');
    await box.waitFor();
    await expect.poll(() => lookups().length).toBe(1);
    expect(lookups()[0].args).toEqual({ vice: null });
    await expect.poll(() => box.locator('.prefs-vice-hint').textContent()).toMatch(/^VICE wasn't found: install it \(https:/);

    const path = '/opt/vice/bin/x64sc';
    await box.locator('#prefs-vice').focus();
    for (const letter of path) {
      await page.keyboard.type(letter);
      await page.clock.runFor(200);
    }
    await page.clock.runFor(49);
    await page.waitForTimeout(150);
    expect(lookups().map((c) => c.args)).toEqual([{ vice: null }]);
    await page.clock.runFor(1);
    await expect.poll(() => lookups().length).toBe(2);
    expect(lookups()[1].args).toEqual({ vice: path });
    await expect.poll(() => box.locator('.prefs-vice-hint').textContent()).toBe(`Using ${path}`);
    await page.clock.runFor(2_000);
    await page.waitForTimeout(100);
    expect(lookups().length).toBe(2);
    await page.close();
  });

  it.each([
    ['a device whose turbo setting reads "Off"', { json: { product: 'C64 Ultimate', firmware_version: '1.0.9', turbo_control: 'Off' } },
      'Found C64 Ultimate, firmware 1.0.9. Turbo Control is "Off": the Ultimate-only formats need "C64U Turbo Registers" ("U64 Turbo Registers" on an Ultimate 64 Elite-II, in the machine\'s U64 Specific Settings). It powers up Off unless saved.'],
    ['a device that names nothing', { json: { turbo_control: 'C64U Turbo Registers' } },
      'Found an Ultimate. Turbo Control is set for the Ultimate-only formats (64 and 48 MHz).'],
    ['a refusal', { error: 'The Ultimate refused the request (403 Forbidden): turn its Network Password off.' },
      'The Ultimate refused the request (403 Forbidden): turn its Network Password off.'],
  ] as const)('Test against %s', async (_name, answer, text) => {
    const { page, calls } = await openRoot({}, { vice_find: () => ({ json: { vice: null } }), ultimate_info: () => answer });
    await booted(page);
    await page.evaluate(() => window.dispatchEvent(new Event('vardello-prefs')));
    const box = dialog(page, 'Preferences');
    const testButton = box.getByRole('button', { name: 'Test' });
    await box.locator('#prefs-host').fill('   ');
    expect(await testButton.isDisabled()).toBe(true);
    await box.locator('#prefs-host').fill('ultimate.test');
    await testButton.click();
    await expect.poll(() => box.locator('.prefs-test').textContent()).toBe(text);
    expect(calls.filter((c) => c.command === 'ultimate_info').map((c) => c.args)).toEqual([{ host: 'ultimate.test' }]);
    await page.close();
  });

  it('Cancel keeps the stored preferences and says nothing; Save writes all three and tells the window', async () => {
    const { page } = await openRoot({}, { vice_find: () => ({ json: { vice: '/usr/bin/x64sc' } }) });
    await booted(page);
    await page.evaluate(() => {
      localStorage.setItem('vardello.run', JSON.stringify({ vice: '', ntsc: false, host: 'old.test', other: 7 }));
      (window as any).__runprefs = 0;
      window.addEventListener('vardello-runprefs', () => (window as any).__runprefs++);
    });
    const open = async () => {
      await page.evaluate(() => window.dispatchEvent(new Event('vardello-prefs')));
      const box = dialog(page, 'Preferences');
      await box.waitFor();
      return box;
    };
    let box = await open();
    expect(await box.locator('#prefs-host').inputValue()).toBe('old.test');
    await expect.poll(() => box.locator('.prefs-vice-hint').textContent()).toBe('Using /usr/bin/x64sc');
    await box.locator('#prefs-host').fill('new.test');
    await box.getByRole('radio', { name: 'NTSC' }).click();
    await box.getByRole('button', { name: 'Cancel' }).click();
    await box.waitFor({ state: 'detached' });
    expect(JSON.parse((await stored(page, 'vardello.run'))!)).toEqual({ vice: '', ntsc: false, host: 'old.test', other: 7 });
    expect(await page.evaluate(() => (window as any).__runprefs)).toBe(0);

    box = await open();
    expect(await box.locator('#prefs-host').inputValue()).toBe('old.test');
    await box.locator('#prefs-vice').fill('/opt/x64sc');
    await box.getByRole('radio', { name: 'NTSC' }).click();
    await box.getByRole('button', { name: 'Save' }).click();
    await box.waitFor({ state: 'detached' });
    expect(JSON.parse((await stored(page, 'vardello.run'))!)).toEqual({ vice: '/opt/x64sc', ntsc: true, host: 'old.test', other: 7 });
    expect(await page.evaluate(() => (window as any).__runprefs)).toBe(1);
    await page.close();
  });
});

describe('keys and the File menu', () => {
  it('with a dialog open Ctrl+S saves nothing and Ctrl+Z stays in the text field; Ctrl+E in a text field opens Export', async () => {
    const { page, calls } = await openRoot({ can_undo: true }, { vice_find: () => ({ json: { vice: null } }), export_targets: () => ({ json: { targets: [] } }) });
    await booted(page);
    await page.keyboard.press('Control+Comma');
    const box = dialog(page, 'Preferences');
    await box.locator('#prefs-host').focus();
    const before = await box.locator('#prefs-host').inputValue();
    await page.keyboard.type('abc');
    const prevented = await page.evaluate(() => {
      const e = new KeyboardEvent('keydown', { key: 's', code: 'KeyS', ctrlKey: true, bubbles: true, cancelable: true });
      document.activeElement!.dispatchEvent(e);
      return e.defaultPrevented;
    });
    expect(prevented).toBe(true);
    await page.keyboard.press('Control+z');
    await page.waitForTimeout(100);
    expect(await box.locator('#prefs-host').inputValue()).toBe(before);
    expect(calls.filter((c) => ['save_project', 'undo'].includes(c.command))).toEqual([]);
    expect(await page.locator('.modal').count()).toBe(1);
    await page.keyboard.press('Escape');
    await box.waitFor({ state: 'detached' });

    // No dialog: a text field keeps letters and Ctrl+Z, the picture's keys reach the actions.
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'stray-field';
      document.body.appendChild(input);
      input.focus();
    });
    await page.keyboard.type('b');
    await page.keyboard.press('Control+z');
    expect(calls.filter((c) => c.command === 'undo')).toEqual([]);
    await page.keyboard.press('Control+e');
    await dialog(page, 'Export').waitFor();
    expect(await page.evaluate(() => document.activeElement?.id)).not.toBe('stray-field');
    await page.keyboard.press('Escape');
    await page.locator('body').click({ position: { x: 5, y: 300 } });
    await page.keyboard.press('Control+z');
    await expect.poll(() => calls.filter((c) => c.command === 'undo').length).toBe(1);
    await page.close();
  });

  it('opens File by pointer: rows with their keys, Export off without a picture, the reasons of rows that are off', async () => {
    const { page, calls } = await openRoot(
      { dirty: true },
      { vice_find: () => ({ json: { vice: null } }), render: () => ({ error: 'no picture yet' }) },
    );
    await page.waitForFunction(() => (window as any).__testPage.documentStore.getState().doc !== null);
    expect(await page.locator('.menubar .doc-title').textContent()).toBe('Untitled •');
    expect(await page.locator('.menubar .dirty-dot').getAttribute('title')).toBe('Unsaved changes');
    await page.locator('.menu-title', { hasText: 'File' }).click();
    const rows = page.locator('.menu-pop [role="menuitem"]');
    const texts = await rows.evaluateAll((els) => els.map((e) => [e.querySelector('.menu-label')?.textContent, e.querySelector('.key')?.textContent ?? '', e.getAttribute('aria-disabled')]));
    expect(texts).toEqual([
      ['New picture…', 'Ctrl+N', 'false'],
      ['Open picture…', 'Ctrl+O', 'false'],
      ['Open project…', 'Ctrl+Shift+O', 'false'],
      ['Open recent', '▸', 'true'],
      ['Save project', 'Ctrl+S', 'false'],
      ['Save project as…', 'Ctrl+Shift+S', 'false'],
      ['Export…', 'Ctrl+E', 'true'],
      ['Remove source picture', '', 'true'],
      ['Preferences…', 'Ctrl+,', 'false'],
      ['Exit', '', 'true'],
    ]);
    expect(await page.locator('[data-action="removeSource"]').getAttribute('title')).toBe('No source picture');
    expect(await page.locator('[data-action="exit"]').getAttribute('title')).toBe('The browser preview: close its tab instead');
    // A row that is off does nothing; one that is on closes the menu and runs.
    await page.locator('[data-action="exportFile"]').click({ force: true });
    expect(await page.locator('.menu-pop').count()).toBe(1);
    // A press outside the menus closes them; pressing the title again opens, and again closes.
    await page.locator('.statusbar').click();
    expect(await page.locator('.menu-pop').count()).toBe(0);
    await page.locator('.menu-title', { hasText: 'File' }).click();
    await page.locator('.menu-title', { hasText: 'File' }).click();
    expect(await page.locator('.menu-pop').count()).toBe(0);
    await page.locator('.menu-title', { hasText: 'File' }).click();
    await page.locator('[data-action="prefs"]').click();
    await dialog(page, 'Preferences').waitFor();
    expect(await page.locator('.menu-pop').count()).toBe(0);
    // Grey squares before there is a palette; nothing to undo, so Ctrl+Z sends nothing.
    expect(await page.locator('.brand-mark i').evaluateAll((els) => els.map((e) => getComputedStyle(e).backgroundColor))).toEqual(
      Array(4).fill('rgb(136, 136, 136)'),
    );
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+z');
    await page.waitForTimeout(150);
    expect(calls.filter((c) => c.command === 'undo')).toEqual([]);
    await page.close();
  });

  it('inside the shell, Exit asks the window to close (so the close question applies)', async () => {
    const { page, shell } = await openRoot({}, {}, { shell: true });
    await booted(page);
    await page.locator('.menu-title', { hasText: 'File' }).click();
    expect(await page.locator('[data-action="exit"]').getAttribute('aria-disabled')).toBe('false');
    await page.locator('[data-action="exit"]').click();
    await expect.poll(() => shell!.opsNamed('window_close')).toEqual([{ label: 'main' }]);
    await page.close();
  });

  it.each([
    ['asks first while the conversion shows, and freezes on "Freeze and remove"', 0, 'Freeze and remove', { freeze: true }],
    ['asks first, and removes on "Remove"', 5, 'Remove', { freeze: false }],
    ['asks nothing when every pixel is a hand edit', 16 * 8, null, { freeze: false }],
  ] as const)('Remove source picture %s', async (_name, edits, answer, sent) => {
    const source = { name: 'rose.jpg', w: 70, h: 46, path: '/p/rose.jpg' };
    const settings = { ...(snapshot().settings as object), w: 16, h: 8 };
    const { page, calls } = await openRoot({ source, edits, settings }, { remove_source: () => ({ json: snapshot({ settings, edits }) }) });
    await booted(page);
    await page.locator('.menu-title', { hasText: 'File' }).click();
    await page.locator('[data-action="removeSource"]').click();
    if (answer) {
      const ask = dialog(page, 'Remove the source picture?');
      await ask.getByRole('button', { name: answer, exact: true }).click();
    }
    await expect.poll(() => calls.filter((c) => c.command === 'remove_source').map((c) => c.args)).toEqual([sent]);
    await expect.poll(() => page.locator('.statusbar .message').textContent()).toBe('Removed the source picture. Undo (Ctrl+Z) brings it back.');
    expect(await page.locator('.modal').count()).toBe(0);
    await page.close();
  });
});

describe('Export', () => {
  const targets = [
    { id: 'koa', kind: 'standardfile', name: 'Koala Painter', ext: 'koa', description: 'Koala' },
    { id: 'asm', kind: 'source', name: 'Data source', ext: 's', description: 'Data' },
    { id: 'viewer-asm', kind: 'source', name: 'Viewer source', ext: 'asm', description: 'Viewer' },
    { id: 'png-screen', kind: 'png', name: 'Screen picture', ext: 'png', description: 'PNG' },
    { id: 'prg', kind: 'prg', name: 'C64 program', ext: 'prg', description: 'Program' },
  ];
  const exportScript = (extra: Record<string, Scripted> = {}): Record<string, Scripted> => ({
    export_targets: () => ({ json: { targets } }),
    ...extra,
  });

  it('groups the targets, focuses the first, keeps the assembler and PNG choices, and sends them', async () => {
    const { page, calls } = await openRoot(
      { settings: { ...(snapshot().settings as object), frame: { aspect: 'ntsc', rotate: 0, flip_h: false, flip_v: false, matte: '#000000' } } },
      exportScript({ export: () => ({ json: { name: 'picture.s', size: 3, clash: 0 }, bytes: new Uint8Array([1, 2, 3]) }) }),
      {
        before: async (p) => {
          await p.addInitScript(() => {
            localStorage.setItem('vardello.asm', 'ca65');
            localStorage.setItem('vardello.pngScreen', JSON.stringify({ scale: 2, aspect: 'square' }));
          });
        },
      },
    );
    await booted(page);
    await page.keyboard.press('Control+e');
    const box = dialog(page, 'Export');
    await box.locator('.export-target').first().waitFor();
    expect(await box.locator('h2').textContent()).toBe('Export · Multicolor bitmap');
    expect(await page.locator('.brand-mark i').evaluateAll((els) => els.map((e) => getComputedStyle(e).backgroundColor))).toEqual(
      [2, 5, 6, 7].map((i) => `rgb(${palette[i].join(', ')})`),
    );
    expect(await box.locator('.export-group h3').allTextContents()).toEqual(['Files for other C64 programs', 'Assembly source', 'Picture', 'C64 program']);
    expect(await page.evaluate(() => (document.activeElement as HTMLElement).dataset.target)).toBe('koa');

    await box.locator('[data-target="viewer-asm"]').click();
    const asm = box.getByRole('radiogroup', { name: 'Assembler' });
    expect(await asm.locator('[aria-checked="true"]').textContent()).toBe('KickAssembler');
    expect(await asm.getByRole('radio', { name: '64tass / ca65' }).isDisabled()).toBe(true);
    await box.locator('[data-target="asm"]').click();
    expect(await asm.locator('[aria-checked="true"]').textContent()).toBe('64tass / ca65');

    await box.locator('[data-target="png-screen"]').click();
    const shape = box.getByRole('radiogroup', { name: 'Pixel shape' });
    expect(await shape.locator('[aria-checked="true"]').textContent()).toBe('NTSC');
    expect(await box.getByRole('radiogroup', { name: 'Scale' }).locator('[aria-checked="true"]').textContent()).toBe('2×');
    await box.getByRole('radio', { name: '4×' }).click();
    expect(JSON.parse((await stored(page, 'vardello.pngScreen'))!)).toEqual({ scale: 4, aspect: 'square' });

    await box.locator('[data-target="viewer-asm"]').dblclick();
    await box.waitFor({ state: 'detached' });
    const sent = calls.filter((c) => c.command === 'export').map((c) => c.args);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ target: 'viewer-asm', opts: { scale: 4, aspect: 'ntsc', border: null, asm: 'kickass' } });
    await page.close();
  });

  it('shows a failed export in the dialog and keeps it open; a cancelled save location keeps it too', async () => {
    const opened = await openRoot({ path: '/pics/cover.v2.vardello' }, exportScript({
      export: (args) => (args.name_only ? { json: { name: 'cover.v2.koa', clash: 0 } } : args.path ? { error: "Couldn't write /pics/out.koa: Permission denied (os error 13)" } : { error: 'unexpected' }),
    }), { shell: true });
    const { page, shell } = opened;
    await booted(page);
    shell!.answerSave(null);
    shell!.answerSave('/pics/out.koa');
    await page.evaluate(() => window.dispatchEvent(new Event('vardello-export')));
    const box = dialog(page, 'Export');
    const go = box.getByRole('button', { name: 'Export…' });
    await box.locator('.export-target').first().waitFor();
    await go.click();
    await expect.poll(() => shell!.opsNamed('dialog_save').length).toBe(1);
    await page.waitForTimeout(200);
    expect(await box.count()).toBe(1);
    await go.click();
    await expect.poll(() => box.locator('.export-error').textContent()).toBe("Couldn't write /pics/out.koa: Permission denied (os error 13)");
    expect(await go.isDisabled()).toBe(false);
    const saveOps = shell!.opsNamed('dialog_save');
    expect(saveOps[0]).toMatchObject({ title: 'Export', defaultPath: '/pics/cover.v2.koa' });
    await page.close();
  });

  it('says why the list is missing when export_targets fails, with Export… off', async () => {
    const { page } = await openRoot({}, { export_targets: () => ({ error: 'The picture has no conversion yet.' }) });
    await booted(page);
    await page.keyboard.press('Control+e');
    const box = dialog(page, 'Export');
    await expect.poll(() => box.locator('.export-error').textContent()).toBe('The picture has no conversion yet.');
    expect(await box.locator('.export-target').count()).toBe(0);
    expect(await box.getByRole('button', { name: 'Export…' }).isDisabled()).toBe(true);
    await page.close();
  });
});
