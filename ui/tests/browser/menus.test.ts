// The menus, the key routing and the status bar in the application root on the real command
// layer, in Chromium with Playwright's clock: every menu by pointer and by keys, the submenus'
// hover delays, the pixel aspect, redo's second chord, the keys a dialog, a text field and a select
// box keep, the view and zoom keys, About, the message's time in the bar and the notes, the
// autosave failure said once, and the page's own window frame: its middle button's title after the
// window's size, and the menu bar drawn inactive while the page has no focus.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { LoggedCall } from '../harness/calls';
import { makeFixtures, type Fixtures } from '../harness/fixtures';
import { openPictureFile } from '../harness/open_picture';
import { dialog } from '../harness/root_page';
import { openTestPage, startSession, type Session } from '../harness/session';

const session: Session = await startSession();
const backEnd = { timeout: 30_000 };

let fixtures: Fixtures;
let page: Page;
let calls: LoggedCall[];
let problems: string[];

const state = <T = unknown>(fn: string): Promise<T> => page.evaluate<T>(`(window.__testPage.documentStore.getState().${fn})`);
const sent = (command: string) => calls.filter((c) => c.command === command);
const settled = () =>
  page.waitForFunction(() => {
    const s = (window as any).__testPage.documentStore.getState();
    return s.pic !== null && !s.busy && (window as any).__testPage.requestChain.pending === 0;
  }, null, backEnd);
const openMenu = () => page.locator('.menu-pop:not(.submenu)');
const subMenu = () => page.locator('.menu-pop.submenu');
const focused = () =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el instanceof HTMLElement ? (el.dataset.action ?? el.dataset.sub ?? el.textContent ?? el.tagName) : null;
  });
const closeMenus = async () => {
  await page.mouse.click(5, 890);
  await expect.poll(() => openMenu().count()).toBe(0);
};

beforeAll(async () => {
  fixtures = await makeFixtures();
  ({ page, calls, problems } = await openTestPage(session, {
    query: '&root=1',
    before: async (p) => {
      await p.setViewportSize({ width: 1280, height: 900 });
      await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
      await p.clock.install();
    },
  }));
  await openPictureFile(page, fixtures.roseJpeg, backEnd.timeout);
  await settled();
});

afterAll(async () => {
  if (page) expect(problems).toEqual([]);
  await page?.close();
  await fixtures?.remove();
  expect(await session.close()).toBe(0);
});

describe('the menus', () => {
  it('opens every menu by pointer, with its rows and submenus', async () => {
    const menus = ['File', 'Edit', 'Select', 'View', 'Run', 'Help'];
    const subs: Record<string, string[]> = {};
    for (const name of menus) {
      await page.locator('.menu-title', { hasText: name }).click();
      await expect.poll(() => openMenu().getAttribute('aria-label')).toBe(name);
      subs[name] = await openMenu().locator('[data-sub]').evaluateAll((els) => els.map((e) => e.getAttribute('data-sub') ?? ''));
      // A row that is off says why.
      const reasons = await openMenu().locator('[aria-disabled=true]').evaluateAll((els) => els.map((e) => e.getAttribute('title')));
      expect(reasons.every((r) => r !== null && r.length > 0)).toBe(true);
      await page.keyboard.press('Escape');
    }
    await page.locator('.menu-title', { hasText: 'File' }).click();
    expect(subs).toEqual({
      File: ['Open recent'],
      Edit: ['Transform', 'Cell limits', 'Brush'],
      Select: ['Load selection'],
      View: ['Zoom', 'Pixel aspect', 'Sketch layer', 'Checks'],
      Run: [],
      Help: [],
    });
    // Moving over another title while one is open opens that one.
    await page.locator('.menu-title', { hasText: 'Edit' }).hover();
    await expect.poll(() => openMenu().getAttribute('aria-label')).toBe('Edit');
    // A submenu without rows is off, its empty text its tooltip.
    await page.locator('.menu-title', { hasText: 'File' }).hover();
    const recent = openMenu().locator('[data-sub="Open recent"]');
    expect([await recent.getAttribute('aria-disabled'), await recent.getAttribute('title')]).toEqual(['true', 'No recent files yet']);
    await page.locator('.menu-title', { hasText: 'Select' }).hover();
    const load = openMenu().locator('[data-sub="Load selection"]');
    expect([await load.getAttribute('aria-disabled'), await load.getAttribute('title')]).toEqual(['true', 'No saved selections yet (Save selection… keeps one)']);
    await closeMenus();
  });

  it('opens them by the keyboard: Alt+letter, the arrows, F10', async () => {
    await page.keyboard.press('Alt+E');
    await expect.poll(() => openMenu().getAttribute('aria-label')).toBe('Edit');
    const firstOn = await openMenu().locator('[role=menuitem]:not([aria-disabled=true])').first().getAttribute('data-action');
    await expect.poll(focused).toBe(firstOn);
    await page.keyboard.press('ArrowLeft');
    await expect.poll(() => openMenu().getAttribute('aria-label')).toBe('File');
    await page.keyboard.press('ArrowLeft');
    await expect.poll(() => openMenu().getAttribute('aria-label')).toBe('Help');
    await page.keyboard.press('ArrowRight');
    await expect.poll(() => openMenu().getAttribute('aria-label')).toBe('File');
    // Down goes through the rows that are on; Escape closes.
    await page.keyboard.press('ArrowDown');
    await expect.poll(focused).toBe('openPicture');
    await page.keyboard.press('Escape');
    await expect.poll(() => openMenu().count()).toBe(0);
    // F10 focuses File; again, the focus goes back to the picture.
    await page.keyboard.press('F10');
    await expect.poll(focused).toBe('File');
    await page.keyboard.press('F10');
    await expect.poll(() => page.evaluate(() => document.activeElement?.closest('.menubar') == null)).toBe(true);
    // From a title: Right moves to the next, Down opens it with its first row focused, Right on
    // a submenu row enters it.
    await page.keyboard.press('F10');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await expect.poll(focused).toBe('View');
    await page.keyboard.press('ArrowDown');
    await expect.poll(focused).toBe('viewResult');
    // Past the Source, Compare and CRT rows, the two preview rows and Side panels.
    for (let i = 0; i < 7; i++) await page.keyboard.press('ArrowDown');
    await expect.poll(focused).toBe('Zoom');
    await page.keyboard.press('ArrowRight');
    await expect.poll(focused).toBe('zoomIn');
    await page.keyboard.press('ArrowLeft');
    await expect.poll(() => subMenu().count()).toBe(0);
    await expect.poll(focused).toBe('Zoom');
    await page.keyboard.press('Escape');
    await expect.poll(() => openMenu().count()).toBe(0);
  });

  it('switches submenus after 300 ms, opens the first after 120 ms', async () => {
    await page.locator('.menu-title', { hasText: 'Edit' }).click();
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await openMenu().locator('[data-sub="Transform"]').hover();
    await page.clock.runFor(110);
    expect(await subMenu().count()).toBe(0);
    await page.clock.runFor(20);
    await expect.poll(() => subMenu().getAttribute('aria-label')).toBe('Transform');
    await openMenu().locator('[data-sub="Brush"]').hover();
    await page.clock.runFor(250);
    expect(await subMenu().getAttribute('aria-label')).toBe('Transform');
    await page.clock.runFor(60);
    await expect.poll(() => subMenu().getAttribute('aria-label')).toBe('Brush');
    // The submenu stays inside the window, right of its row.
    const row = await openMenu().locator('[data-sub="Brush"]').boundingBox();
    const box = await subMenu().boundingBox();
    expect(box && row && box.x).toBe(row && row.x + row.width + 3);
    await page.clock.resume();
    await closeMenus();
  });

  it('shows the pixel aspect beside its submenu and changes it as one history step', async () => {
    await page.evaluate(() => (window as any).__testPage.documentStore.updateSettings((s: any) => (s.frame.aspect = 'pal'), 'Pixel aspect: PAL'));
    await settled();
    await page.locator('.menu-title', { hasText: 'View' }).click();
    await expect.poll(() => openMenu().locator('[data-sub="Pixel aspect"] .radio').textContent()).toBe('PAL TV');
    await openMenu().locator('[data-sub="Pixel aspect"]').click();
    const before = sent('set_settings').length;
    await subMenu().locator('[data-action="aspectNtsc"]').click();
    await expect.poll(() => sent('set_settings').length).toBe(before + 1);
    expect(sent('set_settings').at(-1)?.args).toMatchObject({ label: 'Pixel aspect: NTSC' });
    await settled();
    expect(await state('doc.settings.frame.aspect')).toBe('ntsc');
    // Undo, then Ctrl+Shift+Z redoes it.
    await page.keyboard.press('Control+Z');
    await expect.poll(() => sent('undo').length).toBe(1);
    await settled();
    await page.keyboard.press('Control+Shift+Z');
    await expect.poll(() => sent('redo').length).toBe(1);
    await settled();
    expect(await state('doc.settings.frame.aspect')).toBe('ntsc');
  });

  it('leaves a dialog its keys, a text field and a select box theirs', async () => {
    await page.keyboard.press('Control+Comma');
    const prefs = dialog(page, 'Preferences');
    await prefs.waitFor();
    const field = prefs.locator('input[type=text]').first();
    await field.focus();
    await page.keyboard.type('ab');
    const count = calls.length;
    await page.keyboard.press('Control+S');
    await page.keyboard.press('Control+Z');
    await expect.poll(() => field.inputValue()).not.toContain('ab');
    expect(calls.slice(count).filter((c) => ['save_project', 'undo'].includes(c.command))).toEqual([]);
    await page.keyboard.press('Escape');
    await expect.poll(() => prefs.count()).toBe(0);

    // A text field outside a dialog: B types, Ctrl+S takes the value and saves (a browser can't).
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'typing';
      input.addEventListener('blur', () => input.setAttribute('data-left', input.value));
      document.body.append(input);
    });
    const input = page.locator('#typing');
    await input.focus();
    await page.keyboard.type('aB');
    expect(await input.inputValue()).toBe('aB');
    await page.keyboard.press('Control+S');
    await expect.poll(() => state('message?.text')).toBe('Saving projects needs the app.');
    expect(await input.getAttribute('data-left')).toBe('aB');
    await input.evaluate((e) => e.remove());

    // A select box: the arrows change it, X swaps the paint colours.
    const zoom = page.locator('select.zoom-choice');
    await zoom.focus();
    const value = await zoom.inputValue();
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => zoom.inputValue()).not.toBe(value);
    await zoom.focus();
    const colours = await page.evaluate(() => [(window as any).__testPage.documentStore.getState().primary, (window as any).__testPage.documentStore.getState().secondary]);
    const selected = await zoom.inputValue();
    await page.keyboard.press('x');
    await expect.poll(() => page.evaluate(() => [(window as any).__testPage.documentStore.getState().primary, (window as any).__testPage.documentStore.getState().secondary])).toEqual([colours[1], colours[0]]);
    expect(await zoom.inputValue()).toBe(selected);
    await page.keyboard.press('Control+0');
  });

  it('reaches the views, the grid, the zoom keys, the shortcuts and About', async () => {
    const framed = sent('framed_preview').length;
    await page.keyboard.press('Alt+2');
    await expect.poll(() => state('view')).toBe('source');
    await page.keyboard.press('Alt+3');
    await expect.poll(() => state('view')).toBe('compare');
    await expect.poll(() => sent('framed_preview').length).toBeGreaterThan(framed);
    await page.keyboard.press('Alt+1');
    await expect.poll(() => state('view')).toBe('result');
    await page.keyboard.press("Control+'");
    await expect.poll(() => state('grid')).toBe(true);
    await page.keyboard.press("Control+'");
    await expect.poll(() => state('grid')).toBe(false);
    await page.keyboard.press('Control+1');
    await expect.poll(() => state('zoom')).toBe(2);
    expect(await state('fit')).toBe(false);
    await page.keyboard.press('Control+=');
    await expect.poll(() => state('zoom')).toBe(3);
    await page.keyboard.press('Control+-');
    await expect.poll(() => state('zoom')).toBe(2);
    await page.keyboard.press('Control+0');
    await expect.poll(() => state('fit')).toBe(true);
    expect(await state('pan')).toEqual([0, 0]);
    await page.keyboard.press('F1');
    const keys = dialog(page, 'Keyboard shortcuts');
    await keys.waitFor();
    expect(await keys.locator('th').allTextContents()).toContain('Tools');
    await keys.getByRole('button', { name: 'Close' }).click();
    await page.locator('.menu-title', { hasText: 'Help' }).click();
    await openMenu().locator('[data-action="about"]').click();
    const about = dialog(page, 'About Vardello');
    await about.waitFor();
    expect(await about.locator('h2').textContent()).toBe(`Vardello ${await state<string>('init.version')}`);
    await about.getByRole('button', { name: 'Close' }).click();
  });
});

describe('the status bar', () => {
  // The page's time moves only when a case moves it: the autosave's 30 s beat would otherwise
  // also run on the wall clock, and a beat between a case's set-up steps (its failing route
  // installed, its listener not yet) would be said unheard.
  beforeAll(async () => {
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  });

  it('keeps an error 12 s, then in the notes', async () => {
    await page.evaluate(() => (window as any).__testPage.documentStore.say('Something broke on purpose.', 'error'));
    const message = page.locator('.statusbar .message');
    await expect.poll(() => message.textContent()).toBe('Something broke on purpose.');
    await page.clock.runFor(11_800);
    expect(await message.textContent()).toBe('Something broke on purpose.');
    await page.clock.runFor(300);
    await expect.poll(() => message.textContent()).toBe('');
    await page.locator('.notes-button').click();
    await expect.poll(() => page.locator('.notes-list .note.error').first().textContent()).toMatch(/^\d\d:\d\d Something broke on purpose\.$/);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.notes-list').count()).toBe(0);
  });

  it('says a failing autosave once, and again after one worked', async () => {
    await page.evaluate(() => (window as any).__testPage.documentStore.set({ message: null }));
    expect(await state('doc.dirty')).toBe(true);
    const said: string[] = [];
    await page.exposeFunction('__said', (t: string) => said.push(t));
    await page.evaluate(() =>
      (window as any).__testPage.documentStore.store.subscribe((s: any, p: any) => {
        if (s.message !== p.message && s.message?.text.startsWith('Autosave failed')) (window as any).__said(s.message.text);
      }),
    );
    let fail = true;
    await page.route('**/call', async (route) => {
      if (route.request().headers()['x-cmd'] === 'autosave' && fail) return route.fulfill({ status: 500, body: 'disk full' });
      return route.fallback();
    });
    await page.clock.runFor(30_000);
    await expect.poll(() => said.length).toBe(1);
    expect(said[0]).toMatch(/^Autosave failed: .+\. Save the project to keep your work\.$/);
    await page.clock.runFor(30_000);
    await expect.poll(() => sent('autosave').length).toBeGreaterThanOrEqual(2);
    await page.waitForTimeout(300);
    expect(said.length).toBe(1);
    // The next autosave works: its answer is in before the one after it fails again.
    fail = false;
    const worked = page.waitForResponse((r) => r.request().headers()['x-cmd'] === 'autosave' && r.ok());
    await page.clock.runFor(30_000);
    await worked;
    await page.waitForTimeout(300);
    fail = true;
    await page.clock.runFor(30_000);
    await expect.poll(() => said.length).toBe(2);
    await page.unroute('**/call');
  });
});

describe('the own window frame', () => {
  it('titles the middle button after the window filling the screen, and draws the menu bar inactive without the focus', async () => {
    // A screen larger than the first window, so that only a window grown to it counts as maximized.
    const own = await openTestPage(session, {
      query: '&root=1&winctl',
      before: async (p) => {
        await p.setViewportSize({ width: 1280, height: 900 });
        await p.addInitScript(() => {
          Object.defineProperty(screen, 'availWidth', { get: () => 1600 });
          Object.defineProperty(screen, 'availHeight', { get: () => 1000 });
        });
      },
    });
    const p = own.page;
    const middle = p.locator('.menubar .window-button').nth(1);
    await expect.poll(() => middle.getAttribute('title')).toBe('Maximize');
    for (const [width, height, title] of [
      [1600, 1000, 'Restore Down'],
      [1600, 900, 'Maximize'],
      [1600, 1000, 'Restore Down'],
      [1280, 900, 'Maximize'],
    ] as const) {
      await p.setViewportSize({ width, height });
      await expect.poll(() => middle.getAttribute('title'), { message: `${width} × ${height}` }).toBe(title);
    }

    // Playwright keeps every page focused unless told not to; then another page in front takes
    // the focus away for real.
    const colours = () =>
      p.locator('.menubar .brand, .menubar .doc-title, .menubar .window-button').evaluateAll((els) => els.map((e) => getComputedStyle(e).color));
    const cdp = await p.context().newCDPSession(p);
    await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: false });
    const text = 'rgb(228, 228, 234)';
    const text2 = 'rgb(164, 164, 176)';
    const text3 = 'rgb(140, 140, 152)';
    expect(await colours()).toEqual([text, text2, text, text, text]);
    const other = await p.context().newPage();
    await other.bringToFront();
    await expect.poll(colours).toEqual(Array(5).fill(text3));
    await p.bringToFront();
    await expect.poll(colours).toEqual([text, text2, text, text, text]);
    await other.close();
    await cdp.detach();
    expect(own.problems).toEqual([]);
    await p.close();
  }, 120_000);
});
