// File handling inside the (fake) shell: native dialogs, the recent list, proposed names, a failed
// save, dropped paths. Document commands are answered by scripted frames where the test needs a
// particular answer; the rest go on to the development server.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { FakeShell } from '../harness/fake_shell';
import type { Scripted } from '../harness/calls';
import { openTestPage, snapshot, startSession, type OpenPage, type Session } from '../harness/session';

let session: Session;
let opened: OpenPage;
let page: Page;
let shell: FakeShell;
let scripted: Map<string, Scripted>;

beforeAll(async () => {
  session = await startSession();
  opened = await openTestPage(session, { shell: true });
  page = opened.page;
  shell = opened.shell!;
  scripted = opened.scripted;
});

afterAll(async () => {
  expect(opened?.problems ?? []).toEqual([]);
  expect(await session?.close()).toBe(0);
});

beforeEach(async () => {
  while ((await page.locator('.modal-back').count()) > 0) await page.keyboard.press('Escape');
  scripted.clear();
  shell.reset();
  opened.calls.length = 0;
  scripted.set('render', () => ({ error: 'no picture in this test' }));
  scripted.set('source_preview', () => ({ error: 'no source picture' }));
  await page.evaluate(() => {
    localStorage.clear();
    (window as any).__testPage.documentStore.set({ doc: null, message: null });
  });
});

const testPage = <T>(fn: string, ...args: unknown[]) =>
  page.evaluate(
    ([name, list]) => {
      const [group, op] = (name).split('.');
      const t = (window as any).__testPage;
      return (group === 'files' ? t.files : t.ask)[op](...(list));
    },
    [fn, args] as const,
  ) as Promise<T>;

const recent = () => page.evaluate(() => (window as any).__testPage.files.recentFiles() as string[]);
const message = () => page.evaluate(() => (window as any).__testPage.documentStore.getState().message);

describe('inside the shell', () => {
  it('runs in shell mode and reaches /call on its own origin', async () => {
    scripted.set('open_file', () => ({ json: snapshot() }));
    expect(await testPage('files.openRecent', '/pics/a.png')).toBe(true);
    expect(opened.calls[0]).toEqual({ command: 'open_file', args: { path: '/pics/a.png' }, bodyLength: 0 });
    expect(await page.evaluate(() => '__vardelloShell' in window)).toBe(true);
  });

  it('keeps eight recent files, dropping the oldest for the ninth', async () => {
    scripted.set('open_file', () => ({ json: snapshot() }));
    for (let i = 1; i <= 9; i++) {
      shell.answerOpen([`/pics/${i}.png`]);
      await testPage('files.openPicture');
    }
    expect(await recent()).toEqual(['/pics/9.png', '/pics/8.png', '/pics/7.png', '/pics/6.png', '/pics/5.png', '/pics/4.png', '/pics/3.png', '/pics/2.png']);
    const dialog = shell.opsNamed('dialog_open')[0];
    expect(dialog.title).toBe('Open a picture');
    expect((dialog.filters as { name: string }[]).map((f) => f.name)).toEqual([
      'Pictures and C64 picture files',
      'Pictures',
      'C64 picture files',
    ]);
    // Opening one already listed moves it to the front.
    expect(await testPage('files.openRecent', '/pics/5.png')).toBe(true);
    expect((await recent()).slice(0, 2)).toEqual(['/pics/5.png', '/pics/9.png']);
    expect(await recent()).toHaveLength(8);
  });

  it('drops a recent file that is gone, saying so', async () => {
    scripted.set('open_file', () => ({ json: snapshot() }));
    await testPage('files.openRecent', '/pics/kept.png');
    await testPage('files.openRecent', '/pics/gone.png');
    scripted.set('open_file', (args) => ({ error: `${String(args.path)} isn't there any more (moved or deleted?).` }));
    expect(await testPage('files.openRecent', '/pics/gone.png')).toBe(false);
    expect(await recent()).toEqual(['/pics/kept.png']);
    expect(await message()).toMatchObject({
      text: "/pics/gone.png isn't there any more (moved or deleted?). Removed from Open recent.",
      kind: 'error',
    });
  });

  it('opens a recent .VARDELLO entry as a project', async () => {
    scripted.set('open_project', () => ({ json: snapshot({ path: '/w/A.VARDELLO' }) }));
    expect(await testPage('files.openRecent', '/w/A.VARDELLO')).toBe(true);
    expect(opened.calls.map((c) => c.command)).toContain('open_project');
  });

  it('asks "Couldn\'t save" after a failed save, and "Save as…" opens the save dialog', async () => {
    scripted.set('save_project', (args) => ({ error: `Couldn't write ${String(args.path)}: No such file or directory (os error 2).` }));
    shell.answerSave('/nowhere/pic.vardello');
    const saved = testPage<boolean>('files.saveProject');
    const dialog = page.locator('.modal[aria-label="Couldn\'t save"]');
    await dialog.waitFor();
    expect(await dialog.locator('p').textContent()).toBe(
      "Couldn't write /nowhere/pic.vardello: No such file or directory (os error 2). Save it under another name?",
    );
    expect(shell.opsNamed('dialog_save')).toEqual([
      { title: 'Save the project', filters: [{ name: 'Vardello project', extensions: ['vardello'] }], defaultPath: 'picture.vardello' },
    ]);
    await dialog.getByRole('button', { name: 'Save as…' }).click();
    // The second save dialog is cancelled: nothing is saved and nothing is retried.
    expect(await saved).toBe(false);
    expect(shell.opsNamed('dialog_save')).toHaveLength(2);
    expect(opened.calls.filter((c) => c.command === 'save_project')).toHaveLength(1);
  });

  it('proposes photo.c64.png for an export of a picture whose source is Photo.PNG', async () => {
    scripted.set('open_file', () => ({
      json: snapshot({ source: { name: 'Photo.PNG', w: 64, h: 48, path: '/pics/Photo.PNG' } }),
    }));
    scripted.set('export', (args) => (args.name_only ? { json: { name: 'photo.png', clash: 0 } } : { error: 'not in this test' }));
    await testPage('files.openRecent', '/pics/Photo.PNG');
    shell.answerSave(null);
    expect(await testPage('files.saveExport', 'png-screen', { scale: 1 }, 'fallback.png')).toBe(false);
    expect(shell.opsNamed('dialog_save').at(-1)).toEqual({
      title: 'Export',
      filters: [{ name: 'PNG', extensions: ['png'] }],
      defaultPath: '/pics/photo.c64.png',
    });
    const exportCall = opened.calls.find((c) => c.command === 'export')!;
    expect(exportCall.args).toEqual({ target: 'png-screen', opts: { scale: 1 }, stem: 'Photo', name_only: true });
  });

  it('writes an export where the dialog says and tells how many cells were recoloured', async () => {
    scripted.set('export', (args) => (args.name_only ? { json: { name: 'pic.kla', clash: 0 } } : { json: { name: 'pic.kla', clash: 1234, path: '/out/pic.kla' } }));
    shell.answerSave('/out/pic.kla');
    expect(await testPage('files.saveExport', 'koala', {}, 'pic.kla')).toBe(true);
    expect((await message()).text).toBe('Exported /out/pic.kla (1,234 cells over their limit were recolored)');
  });

  it('opens the first dropped path, but not while a dialog is open', async () => {
    scripted.set('open_file', () => ({ json: snapshot() }));
    await shell.fireDrop(['/drop/one.png', '/drop/two.png']);
    await expect.poll(() => recent()).toEqual(['/drop/one.png']);
    await page.click('#open-first');
    await shell.fireDrop(['/drop/three.png']);
    await page.waitForTimeout(100);
    expect(await recent()).toEqual(['/drop/one.png']);
    await page.keyboard.press('Escape');
  });

  it('asks "Save changes first?" before replacing a dirty picture and stops on Cancel', async () => {
    scripted.set('open_file', () => ({ json: snapshot({ dirty: true }) }));
    await testPage('files.openRecent', '/pics/dirty.png');
    opened.calls.length = 0;
    const outcome = testPage<boolean>('files.openRecent', '/pics/next.png');
    const dialog = page.locator('.modal[aria-label="Save changes first?"]');
    await dialog.waitFor();
    expect(await dialog.locator('p').textContent()).toBe(
      'Opening a picture replaces the current picture. Its unsaved changes (settings and hand edits) will be lost unless you save them.',
    );
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(await outcome).toBe(false);
    expect(opened.calls.filter((c) => c.command.startsWith('open_'))).toEqual([]);
  });

  it('does not go on when the save chosen with "Save…" is cancelled', async () => {
    scripted.set('open_file', () => ({ json: snapshot({ dirty: true }) }));
    await testPage('files.openRecent', '/pics/dirty.png');
    opened.calls.length = 0;
    shell.answerSave(null);
    const outcome = testPage<boolean>('files.openRecent', '/pics/next.png');
    const dialog = page.locator('.modal[aria-label="Save changes first?"]');
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Save…' }).click();
    expect(await outcome).toBe(false);
    expect(shell.opsNamed('dialog_save')).toHaveLength(1);
    expect(opened.calls.filter((c) => c.command.startsWith('open_') || c.command === 'save_project')).toEqual([]);
  });

  it('asks before a close request with unsaved changes and destroys the window on "Don\'t save"', async () => {
    scripted.set('open_file', () => ({ json: snapshot({ dirty: true }) }));
    await testPage('files.openRecent', '/pics/dirty.png');
    shell.reset();
    await shell.fireCloseRequest();
    const dialog = page.locator('.modal[aria-label="Save changes first?"]');
    await dialog.waitFor();
    expect(await dialog.locator('p').textContent()).toBe(
      'The picture has unsaved changes (settings and hand edits). They will be lost unless you save them.',
    );
    expect(shell.ops.map((o) => o.op)).toEqual(['close_ack']);
    await dialog.getByRole('button', { name: "Don't save" }).click();
    await expect.poll(() => shell.ops.map((o) => o.op)).toEqual(['close_ack', 'window_destroy']);
    expect(shell.opsNamed('window_destroy')).toEqual([{ label: 'main' }]);
  });
});
