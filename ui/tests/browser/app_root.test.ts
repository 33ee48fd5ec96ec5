// The application root in Chromium on a scripted back end: the start-failure card, the recovery
// offer, the autosave timer (under Playwright's clock), and inside the fake shell the close
// question, dropped files and the window title; the welcome card and the New picture dialog.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Scripted } from '../harness/calls';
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

describe('start', () => {
  it('shows only the start-failure card when boot fails, naming the development server in a browser', async () => {
    const { page, calls } = await openRoot({}, { init: () => ({ error: 'the command init failed on purpose' }) });
    const card = page.locator('.start-failure');
    await card.waitFor();
    expect(await card.locator('h1').textContent()).toBe("Vardello couldn't start");
    expect(await card.locator('#backend-status').textContent()).toBe('the command init failed on purpose');
    expect(await card.textContent()).toContain('vardello-devserver');
    expect(await page.locator('.menubar').count()).toBe(0);
    await page.waitForTimeout(100);
    expect(calls.map((c) => c.command)).toEqual(['init']);
    await page.close();
  });
});

describe('the recovery offer', () => {
  const copies = {
    copies: [
      { id: 'first', minutes_ago: 1, meta: { path: '/w/Logo.vardello', edits: 12345 } },
      { id: 'second', minutes_ago: 2, meta: { source: 'rose.jpg', edits: 1 } },
    ],
  };

  it('numbers two copies, discards the first on "Discard it" and keeps the second on Cancel', async () => {
    const { page, calls } = await openRoot({}, { recovery: () => ({ json: copies }), discard_recovery: () => ({ json: {} }) });
    const first = dialog(page, 'Restore unsaved work? (1 of 2)');
    await first.waitFor();
    expect(await first.locator('p').textContent()).toBe(
      'Vardello found the project Logo.vardello with unsaved changes from a moment ago · 12,345 pixels edited, kept when it last closed unexpectedly. Cancel keeps it for next time.',
    );
    await first.getByRole('button', { name: 'Discard it' }).click();
    const second = dialog(page, 'Restore unsaved work? (2 of 2)');
    await second.waitFor();
    expect(await second.locator('p').textContent()).toBe(
      'Vardello found a picture (rose.jpg) with unsaved changes from 2 minutes ago · 1 pixel edited, kept when it last closed unexpectedly. Cancel keeps it for next time.',
    );
    await second.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => page.locator('.modal').count()).toBe(0);
    expect(calls.filter((c) => c.command === 'discard_recovery').map((c) => c.args)).toEqual([{ id: 'first' }]);
    expect(calls.filter((c) => c.command === 'recover')).toEqual([]);
    await page.close();
  });

  it('restores the first and never asks about the second', async () => {
    const { page, calls } = await openRoot(
      {},
      { recovery: () => ({ json: copies }), recover: () => ({ json: snapshot({ path: '/w/Logo.vardello', dirty: true }) }) },
    );
    const first = dialog(page, 'Restore unsaved work? (1 of 2)');
    await first.waitFor();
    // Restore is the default button.
    await page.keyboard.press('Enter');
    await expect.poll(() => calls.filter((c) => c.command === 'recover').map((c) => c.args)).toEqual([{ id: 'first' }]);
    await page.waitForTimeout(200);
    expect(await page.locator('.modal').count()).toBe(0);
    expect(await page.title()).toBe('Logo.vardello • — Vardello');
    await page.close();
  });

  it('ends the offer when the document became dirty before the next question', async () => {
    const { page } = await openRoot({}, { recovery: () => ({ json: copies }) });
    const first = dialog(page, 'Restore unsaved work? (1 of 2)');
    await first.waitFor();
    await page.evaluate(() => {
      const store = (window as any).__testPage.documentStore;
      store.set({ doc: { ...store.getState().doc, dirty: true } });
    });
    await first.getByRole('button', { name: 'Cancel' }).click();
    await page.waitForTimeout(200);
    expect(await page.locator('.modal').count()).toBe(0);
    await page.close();
  });

  it('asks nothing when "recovery" fails', async () => {
    const { page } = await openRoot({}, { recovery: () => ({ error: 'no recovery folder' }) });
    await booted(page);
    await page.waitForTimeout(150);
    expect(await page.locator('.modal').count()).toBe(0);
    await page.close();
  });
});

describe('the autosave timer', () => {
  it.each([
    ['sends "autosave" every 30 s while the document is dirty', true, [0, 1, 2]],
    ['sends nothing while it is clean', false, [0, 0, 0]],
  ] as const)('%s', async (_name, dirty, counts) => {
    const { page, calls } = await openRoot({ dirty }, { autosave: () => ({ json: { saved: true } }) }, {
      before: (p) => p.clock.install(),
    });
    await booted(page);
    const autosaves = () => calls.filter((c) => c.command === 'autosave').length;
    const seen = [autosaves()];
    await page.clock.runFor(29_000);
    await page.clock.runFor(1_500);
    await page.waitForTimeout(100);
    seen.push(autosaves());
    await page.clock.runFor(30_000);
    await page.waitForTimeout(100);
    seen.push(autosaves());
    expect(seen).toEqual(counts);
    await page.close();
  });
});

describe('inside the shell', () => {
  it('asks "Save changes first?" on close and sends discard_recovery before destroying on "Don\'t save"', async () => {
    let opsWhenDiscarded: string[] | null = null;
    const opened = await openRoot({ dirty: true }, {}, { shell: true });
    const { page, shell, calls, scripted } = opened;
    scripted.set('discard_recovery', () => {
      opsWhenDiscarded = shell!.ops.map((o) => o.op);
      return { json: {} };
    });
    await booted(page);
    await expect.poll(() => shell!.opsNamed('window_set_title').map((a) => a.title)).toContain('Untitled • — Vardello');
    shell!.reset();
    await shell!.fireCloseRequest();
    const ask = dialog(page, 'Save changes first?');
    await ask.waitFor();
    expect(await ask.locator('p').textContent()).toBe(
      'The picture has unsaved changes (settings and hand edits). They will be lost unless you save them.',
    );
    expect(await ask.getByRole('button', { name: 'Save…' }).count()).toBe(1);
    await ask.getByRole('button', { name: "Don't save" }).click();
    await expect.poll(() => shell!.ops.map((o) => o.op)).toContain('window_destroy');
    expect(calls.filter((c) => c.command === 'discard_recovery').map((c) => c.args)).toEqual([{}]);
    expect(opsWhenDiscarded).not.toContain('window_destroy');
    expect(shell!.opsNamed('window_destroy').at(-1)).toEqual({ label: 'main' });
    await page.close();
  });

  it('lets a clean close go on, but asks while a floating piece is pending', async () => {
    const { page, shell } = await openRoot({}, {}, { shell: true });
    await booted(page);
    shell!.reset();
    await shell!.fireCloseRequest();
    await expect.poll(() => shell!.ops.map((o) => o.op)).toContain('window_destroy');
    expect(await page.locator('.modal').count()).toBe(0);
    shell!.reset();
    await page.evaluate(() =>
      (window as any).__testPage.documentStore.pendingPlaceables.add({ has: () => true, place: () => undefined }),
    );
    await shell!.fireCloseRequest();
    await dialog(page, 'Save changes first?').waitFor();
    await page.keyboard.press('Escape');
    await page.waitForTimeout(100);
    expect(shell!.ops.map((o) => o.op)).not.toContain('window_destroy');
    await page.close();
  });

  it('opens the first of three dropped files and says only the first opened', async () => {
    const { page, shell, calls } = await openRoot(
      {},
      { open_file: () => ({ json: snapshot({ source: { name: 'a.png', w: 8, h: 8 }, note: 'The picture was made smaller to fit.' }) }) },
      { shell: true },
    );
    await booted(page);
    await shell!.fireDrop(['/drop/a.png', '/drop/b.png', '/drop/c.png']);
    await expect
      .poll(() => page.evaluate(() => (window as any).__testPage.documentStore.getState().message?.text))
      .toBe('The picture was made smaller to fit. (The first of the 3 files dropped: one opens at a time.)');
    expect(calls.filter((c) => c.command === 'open_file').map((c) => c.args)).toEqual([{ path: '/drop/a.png' }]);
    await page.close();
  });

  it('opens nothing and shows no drop zone under a dialog', async () => {
    const { page, shell, calls } = await openRoot({}, { open_file: () => ({ json: snapshot() }) }, { shell: true });
    await booted(page);
    await page.evaluate(() => window.dispatchEvent(new Event('vardello-new')));
    await dialog(page, 'New picture').waitFor();
    await page.evaluate(() =>
      (window as any).__fakeShellDeliver({ kind: 'drop', event: { type: 'enter', paths: ['/drop/x.png'], position: { x: 1, y: 1 } } }),
    );
    expect(await page.locator('.drop-zone').count()).toBe(0);
    await shell!.fireDrop(['/drop/x.png']);
    await page.waitForTimeout(150);
    expect(calls.filter((c) => c.command === 'open_file')).toEqual([]);
    // Without the dialog the drop zone shows while files are over the window.
    await page.keyboard.press('Escape');
    await page.evaluate(() =>
      (window as any).__fakeShellDeliver({ kind: 'drop', event: { type: 'over', position: { x: 1, y: 1 } } }),
    );
    expect(await page.locator('.drop-zone').textContent()).toBe('Drop a picture, a C64 picture file or a project to open it');
    await page.close();
  });
});

describe('the welcome card and the New picture dialog', () => {
  it('goes away after "Just paint"; New picture lists the catalogue by group and sends "new"', async () => {
    const { page, calls } = await openRoot({}, { new: () => ({ json: snapshot({ settings: { format: 'hires' } }) }) });
    const card = page.locator('.welcome-card');
    await card.waitFor();
    expect(await card.locator('h2').textContent()).toBe('Welcome to Vardello');
    await card.getByRole('button', { name: 'Just paint' }).click();
    expect(await card.count()).toBe(0);
    await page.evaluate(() => window.dispatchEvent(new Event('vardello-new')));
    const box = dialog(page, 'New picture');
    await box.waitFor();
    expect(await box.locator('h3').allTextContents()).toEqual([
      'Standard (any C64)',
      'Enhanced (any C64, sprites and FLI)',
      'Logos & sprites',
    ]);
    expect(await box.locator('.format-choice b').allTextContents()).toEqual(['Multicolor bitmap', 'Hires bitmap', 'FLI', 'Sprite sheet']);
    await box.locator('[data-format="hires"]').click();
    await expect.poll(() => calls.filter((c) => c.command === 'new').map((c) => c.args)).toEqual([{ format: 'hires' }]);
    expect(await box.count()).toBe(0);
    await page.evaluate(() => window.dispatchEvent(new Event('vardello-about')));
    const about = dialog(page, 'About Vardello');
    await about.waitFor();
    expect(await about.locator('h2').textContent()).toBe('Vardello 0.1.0');
    expect(await about.locator('a').textContent()).toBe('vardello.org/');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Close');
    await page.close();
  });

  it('lists the first five recent files, name over folder, and opens one on a click', async () => {
    const recent = ['/a/one.png', '/b/two.kla', '/c/d/three.jpg', '/four.gif', '/e/five.png', '/f/six.png'];
    const { page, calls } = await openRoot({}, { open_file: () => ({ json: snapshot({ source: { name: 'two.kla', w: 8, h: 8 } }) }) }, {
      before: async (p) => {
        await p.addInitScript((list) => localStorage.setItem('vardello.recent', JSON.stringify(list)), recent);
      },
    });
    const entries = page.locator('.welcome-card .recent-entry');
    await entries.first().waitFor();
    expect(await entries.locator('.recent-name').allTextContents()).toEqual(['one.png', 'two.kla', 'three.jpg', 'four.gif', 'five.png']);
    expect(await entries.locator('.recent-folder').allTextContents()).toEqual(['/a', '/b', '/c/d', '', '/e']);
    expect(await entries.nth(1).getAttribute('title')).toBe('/b/two.kla');
    await entries.nth(1).click();
    await expect.poll(() => calls.filter((c) => c.command === 'open_file').map((c) => c.args)).toEqual([{ path: '/b/two.kla' }]);
    await expect.poll(() => page.locator('.welcome-card').count()).toBe(0);
    expect(await page.title()).toBe('two.kla — Vardello');
    await page.close();
  });

  it('hides the side panels into a tab that brings them back, and shows a render error over the picture', async () => {
    const { page } = await openRoot();
    await booted(page);
    const side = () => page.locator('.side').evaluate((e) => Math.round(e.getBoundingClientRect().width));
    expect(await side()).toBe(320);
    await page.evaluate(() => (window as any).__vardelloViews.set({ sidePanels: false }));
    const tab = page.locator('.panels-tab');
    expect(await tab.getAttribute('title')).toBe('Show the side panels (Ctrl+\\)');
    expect(await side()).toBe(0);
    await tab.click();
    expect(await side()).toBe(320);
    expect(await tab.count()).toBe(0);
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ renderError: 'The picture has no pixels.' }));
    expect(await page.locator('.render-error').innerText()).toBe(
      "Couldn't convert the picture\nThe picture has no pixels. The picture shown is the last one that worked.",
    );
    await page.close();
  });
});

describe('the window narrowing', () => {
  it("gives the tool's name up to the options below 1100 px wide, and takes it back above", async () => {
    const { page } = await openRoot();
    await booted(page);
    const name = page.locator('.optionsbar .tool-name');
    const widths: [number, boolean][] = [
      [1280, true],
      [1099, false],
      [700, false],
      [1100, true],
    ];
    for (const [width, shown] of widths) {
      await page.setViewportSize({ width, height: 800 });
      expect([width, await name.isVisible()]).toEqual([width, shown]);
    }
    await page.close();
  });
});
