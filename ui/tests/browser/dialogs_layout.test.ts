// The dialogs, the toast and the window's regions on the test page in Chromium (browser mode).

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { stat } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { makeFixtures } from '../harness/fixtures';
import { openTestPage, snapshot, startSession, type OpenPage, type Session } from '../harness/session';

let session: Session;
let opened: OpenPage;
let page: Page;

beforeAll(async () => {
  session = await startSession();
  opened = await openTestPage(session);
  page = opened.page;
});

afterAll(async () => {
  expect(opened?.problems ?? []).toEqual([]);
  expect(await session?.close()).toBe(0);
});

const focusedId = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.className || '');

async function box(selector: string) {
  const b = await page.locator(selector).first().boundingBox();
  if (!b) throw new Error(`${selector} has no box`);
  return b;
}

describe('the look', () => {
  it('gives the regions their sizes', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    const sizes = {
      menubar: (await box('.menubar')).height,
      optionsbar: (await box('.optionsbar')).height,
      statusbar: (await box('.statusbar')).height,
      toolbar: (await box('.toolbar')).width,
      side: (await box('.side')).width,
    };
    expect(sizes).toEqual({ menubar: 32, optionsbar: 38, statusbar: 26, toolbar: 52, side: 320 });
    const area = await box('.canvas-area');
    expect(area.width).toBe(1280 - 52 - 320);
    expect(area.height).toBe(800 - 32 - 38 - 26);
  });

  it.each([
    ['a short question', 'OK?', 380],
    ['a long question', 'word '.repeat(400), 640],
  ])('keeps the dialog box of %s within 380-640 px', async (_name, text, width) => {
    void page.evaluate((t) => (window as any).__testPage.ask.askConfirm('Title', t, 'OK'), text);
    const dialog = page.locator('.modal[role="alertdialog"]');
    await dialog.waitFor();
    expect((await dialog.boundingBox())!.width).toBe(width);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });
});

describe('dialogs', () => {
  it('keeps Tab inside the dialog, wrapping at both ends', async () => {
    await page.click('#open-first');
    await page.locator('.modal[aria-label="First"]').waitFor();
    expect(await focusedId()).toBe('first-a');
    await page.focus('#first-last');
    await page.keyboard.press('Tab');
    expect(await focusedId()).toBe('first-a');
    await page.keyboard.press('Shift+Tab');
    expect(await focusedId()).toBe('first-last');
    // In the middle the browser moves on as usual; the hidden button is skipped.
    await page.focus('#first-input');
    await page.keyboard.press('Tab');
    expect(await focusedId()).toBe('open-second');
  });

  it('closes only the upper of two dialogs on Escape and gives the focus back', async () => {
    await page.click('#open-second');
    await page.locator('.modal[aria-label="Second"]').waitFor();
    expect(await focusedId()).toBe('second-close');
    await page.keyboard.press('Escape');
    await page.locator('.modal[aria-label="Second"]').waitFor({ state: 'detached' });
    expect(await page.locator('.modal[aria-label="First"]').count()).toBe(1);
    expect(await focusedId()).toBe('open-second');
    await page.keyboard.press('Escape');
    await page.locator('.modal').waitFor({ state: 'detached' });
    expect(await focusedId()).toBe('open-first');
  });

  it('closes on a press beside the box, not inside it', async () => {
    await page.click('#open-first');
    await page.click('#first-input');
    expect(await page.locator('.modal').count()).toBe(1);
    await page.mouse.click(5, 400);
    await page.locator('.modal').waitFor({ state: 'detached' });
  });

  it('does nothing on Enter in an empty text question, and trims the answer', async () => {
    const answer = page.evaluate(() => (window as any).__testPage.ask.askText('Name', 'Name the selection.', 'Save', ''));
    const input = page.getByRole('textbox', { name: 'Name' });
    await input.waitFor();
    expect(await focusedId()).toBe('ask-input');
    await page.keyboard.press('Enter');
    expect(await page.locator('.modal').count()).toBe(1);
    expect(await page.getByRole('button', { name: 'Save' }).isDisabled()).toBe(true);
    await input.fill('  sky  ');
    await page.keyboard.press('Enter');
    expect(await answer).toBe('sky');
  });

  it.each([
    ['Enter', 'alt'],
    ['Escape', false],
  ])('answers a three-way question on %s with %s', async (key, expected) => {
    const answer = page.evaluate(() =>
      (window as any).__testPage.ask.askChoice('Save changes first?', 'Unsaved.', "Don't save", 'Save…', true),
    );
    await page.locator('.modal').waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Save…');
    await page.keyboard.press(key);
    expect(await answer).toBe(expected);
  });

  it('answers Enter on a focused Cancel button with Cancel', async () => {
    const answer = page.evaluate(() => (window as any).__testPage.ask.askConfirm('Delete?', 'Gone for good.', 'Delete', true));
    await page.locator('.modal').waitFor();
    await page.getByRole('button', { name: 'Cancel' }).focus();
    await page.keyboard.press('Enter');
    expect(await answer).toBe(false);
  });

  it('cancels a question another one replaces', async () => {
    const first = page.evaluate(() => (window as any).__testPage.ask.askText('First', 'one', 'OK', 'x'));
    await page.locator('.modal[aria-label="First"]').waitFor();
    const second = page.evaluate(() => (window as any).__testPage.ask.askConfirm('Second', 'two', 'OK'));
    expect(await first).toBeNull();
    await page.locator('.modal[aria-label="Second"]').waitFor();
    await page.keyboard.press('Enter');
    expect(await second).toBe(true);
  });
});

describe('the toast', () => {
  it('shows buttons, runs one and leaves the question callback alone', async () => {
    await page.evaluate(() => {
      const w = window as any;
      w.__answers = [];
      w.__testPage.showToast("3 pixels don't fit their cells.", {
        kind: 'warn',
        actions: [{ label: 'Allow clashes', run: () => w.__answers.push('allow') }],
        ask: () => w.__answers.push('keep'),
      });
    });
    const toast = page.locator('.toast.warn[role="status"]');
    await toast.waitFor();
    await page.getByRole('button', { name: 'Allow clashes' }).click();
    await toast.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => (window as any).__answers)).toEqual(['allow']);
  });

  it('runs the question callback when dismissed with ×', async () => {
    await page.evaluate(() => {
      const w = window as any;
      w.__answers = [];
      w.__testPage.showToast('Keep?', { ask: () => w.__answers.push('keep') });
    });
    await page.getByTitle('Dismiss').click();
    expect(await page.evaluate(() => (window as any).__answers)).toEqual(['keep']);
  });
});

describe('files in the browser preview', () => {
  it('downloads an export under the guarded name', async () => {
    opened.scripted.set('open_file_bytes', () => ({
      json: snapshot({ source: { name: 'Photo.PNG', w: 8, h: 8 } }),
    }));
    opened.scripted.set('render', () => ({ error: 'no picture in this test' }));
    opened.scripted.set('source_preview', () => ({ error: 'no source picture' }));
    opened.scripted.set('export', () => ({ json: { name: 'photo.png', clash: 0 }, bytes: new Uint8Array([137, 80, 78, 71]) }));
    await page.evaluate(() =>
      (window as any).__testPage.files.openFileObject(new File([new Uint8Array(8)], 'Photo.PNG', { type: 'image/png' })),
    );
    const downloaded = page.waitForEvent('download');
    expect(await page.evaluate(() => (window as any).__testPage.files.saveExport('png-screen', {}, 'x.png'))).toBe(true);
    const download = await downloaded;
    expect(download.suggestedFilename()).toBe('photo.c64.png');
    const sent = opened.calls.filter((c) => c.command === 'export');
    expect(sent.map((c) => c.args)).toEqual([{ target: 'png-screen', opts: {}, stem: 'Photo' }]);
    const opening = opened.calls.find((c) => c.command === 'open_file_bytes')!;
    expect([opening.args, opening.bodyLength]).toEqual([{ name: 'Photo.PNG', keep: false }, 8]);
  });

  it('sends a picked JPEG as open_file_bytes, the picker offering pictures and C64 files', async () => {
    const fixtures = await makeFixtures();
    try {
      opened.scripted.set('open_file_bytes', () => ({ json: snapshot() }));
      opened.calls.length = 0;
      const chooser = page.waitForEvent('filechooser');
      void page.evaluate(() => (window as any).__testPage.files.openPicture());
      const picker = await chooser;
      const accept = await picker.element().getAttribute('accept');
      expect(accept?.split(',').slice(0, 3)).toEqual(['image/*', '.koa', '.kla']);
      expect(accept?.split(',')).toHaveLength(22);
      await picker.setFiles(fixtures.roseJpeg);
      await expect.poll(() => opened.calls.find((c) => c.command === 'open_file_bytes')).toEqual({
        command: 'open_file_bytes',
        args: { name: 'rose.jpg', keep: false },
        bodyLength: (await stat(fixtures.roseJpeg)).size,
      });
      // The open is followed by a render: it finishes here, so that the next test starts quiet.
      await expect.poll(() => opened.calls.some((c) => c.command === 'render')).toBe(true);
      await page.waitForFunction(() => !(window as any).__testPage.documentStore.getState().busy);
    } finally {
      await fixtures.remove();
    }
  });

  const drop = (name: string) =>
    page.evaluate((n) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(4)], n));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, cancelable: true }));
    }, name);

  it('refuses a dropped project and ignores a drop while a dialog is open', async () => {
    const message = () => page.evaluate(() => (window as any).__testPage.documentStore.getState().message?.text);
    await drop('work.VARDELLO');
    expect(await message()).toBe('Opening projects needs the app (the browser preview can open pictures only).');
    opened.calls.length = 0;
    await page.click('#open-first');
    await drop('rose.png');
    await page.waitForTimeout(100);
    expect(opened.calls).toEqual([]);
    await page.keyboard.press('Escape');
    await drop('rose.png');
    await expect.poll(() => opened.calls.map((c) => c.command)[0]).toBe('open_file_bytes');
  });
});

describe('source preview on a canvas', () => {
  it('turns a bitmap a quarter with the matte where the source does not reach', async () => {
    const result = await page.evaluate(async () => {
      const t = (window as any).__testPage;
      // 40 × 20, left half red, right half blue.
      const rgba = new Uint8Array(40 * 20 * 4);
      for (let y = 0; y < 20; y++)
        for (let x = 0; x < 40; x++) rgba.set(x < 20 ? [255, 0, 0, 255] : [0, 0, 255, 255], (y * 40 + x) * 4);
      const bmp = await t.canvasImaging.fromRgba(40, 20, rgba);
      const still = { rotate: 0, flip_h: false, flip_v: false };
      const pixel = (c: HTMLCanvasElement, x: number, y: number) => [...c.getContext('2d')!.getImageData(x, y, 1, 1).data];
      const quarter = t.reorientPreview(bmp, still, { ...still, rotate: 90 }, [400, 200], '#00ff00');
      const tilted = t.reorientPreview(bmp, still, { ...still, rotate: 45 }, [400, 200], '#00ff00');
      return {
        size: [quarter.image.width, quarter.image.height],
        full: quarter.full,
        // Turned clockwise: the red left half is now on top.
        top: pixel(quarter.image, 10, 5),
        bottom: pixel(quarter.image, 10, 35),
        corner: pixel(tilted.image, 0, 0),
        smoothing: quarter.image.getContext('2d')!.imageSmoothingQuality,
      };
    });
    expect(result.size).toEqual([20, 40]);
    expect(result.full).toEqual([200, 400]);
    expect(result.top).toEqual([255, 0, 0, 255]);
    expect(result.bottom).toEqual([0, 0, 255, 255]);
    expect(result.corner).toEqual([0, 255, 0, 255]);
    expect(result.smoothing).toBe('high');
  });
});
