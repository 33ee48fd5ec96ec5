// The side panels on the real command layer: a slider drag is one history step, History's
// "Start" goes back to the start, the turbo clock choice, a VICE palette file loaded through the
// file picker, the only allowed colour clicked, and a collapsed panel kept over a reload.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { LoggedCall } from '../harness/calls';
import { makeFixtures, type Fixtures } from '../harness/fixtures';
import { openPictureFile } from '../harness/open_picture';
import { openTestPage, startSession, type Session } from '../harness/session';

const session: Session = await startSession();
// The back end's answers under the sanitizer take seconds.
const backEnd = { timeout: 30_000 };

let fixtures: Fixtures;
let page: Page;
let calls: LoggedCall[];
let problems: string[];

beforeAll(async () => {
  fixtures = await makeFixtures();
  ({ page, calls, problems } = await openTestPage(session, {
    query: '&root=1',
    before: async (p) => {
      await p.setViewportSize({ width: 1280, height: 1400 });
      await p.addInitScript(() => localStorage.setItem('vardello.autoRefine', '0'));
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

// Waits until every queued change is answered and the picture drawn from it.
async function settled(): Promise<void> {
  await page.waitForFunction(() => {
    const t = (window as any).__testPage.documentStore;
    const s = t.getState();
    return s.doc?.source != null && s.pic !== null && !s.busy && t.queuedSettings.length === 0;
  }, null, backEnd);
  await page.evaluate(() => (window as any).__testPage.documentStore.render());
  await page.waitForFunction(() => !(window as any).__testPage.documentStore.getState().busy, null, backEnd);
}

const historyLabels = () => page.locator('[data-panel="History"] .history li').allTextContents();
const docState = () => page.evaluate(() => (window as any).__testPage.documentStore.getState().doc);
const settingsCalls = (from: number) =>
  calls.slice(from).filter((c) => c.command === 'set_settings') as (LoggedCall & { args: { label: string; merge: boolean; settle: boolean; settings: any } })[];

describe('the side panels on the real back end', () => {
  it('a Brightness drag sends merged changes and one unmerged at the release: History shows one step', async () => {
    const slider = page.locator('[data-panel="Adjust"] input[type="range"][aria-label="Brightness"]');
    await slider.scrollIntoViewIfNeeded();
    const box = (await slider.boundingBox())!;
    const from = calls.length;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    for (let i = 1; i <= 8; i++) await page.mouse.move(box.x + box.width / 2 + (i * box.width) / 20, y);
    await page.mouse.up();
    await settled();
    const sent = settingsCalls(from);
    expect(sent.length).toBeGreaterThan(2);
    expect(sent.map((c) => c.args.label)).toEqual(sent.map(() => 'Brightness'));
    expect(sent.map((c) => c.args.merge)).toEqual([...sent.slice(1).map(() => true), false]);
    const brightness = sent.at(-1)!.args.settings.tone.brightness;
    expect(brightness).toBeGreaterThan(0.2);
    expect((await docState()).settings.tone.brightness).toBe(brightness);
    expect(await historyLabels()).toEqual(['Start', 'Brightness']);
    // A slider changed by the pointer gives the focus back to the page.
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null)).not.toBe('Brightness');
  });

  it('"Start" sends goto with done 0 and marks the step undone', async () => {
    const from = calls.length;
    await page.locator('[data-panel="History"] .history li', { hasText: 'Start' }).click();
    await expect.poll(() => calls.slice(from).filter((c) => c.command === 'goto').map((c) => c.args), backEnd).toEqual([{ done: 0 }]);
    await settled();
    await expect.poll(() => page.locator('[data-panel="History"] .history li.undone').allTextContents(), backEnd).toEqual(['Brightness']);
    expect((await docState()).settings.tone.brightness).toBe(0);
  });

  it('Reset in Adjust sets all seven tone values in one step', async () => {
    await page.evaluate(() =>
      (window as any).__testPage.documentStore.updateSettings((s: any) => {
        s.tone = { brightness: 0.2, contrast: 1.5, gamma: 0.8, saturation: 2, hue: 30, sharpen: 1, black: 0.1 };
      }, 'Tone'),
    );
    await settled();
    const from = calls.length;
    await page.locator('[data-panel="Adjust"] .panel-extras').getByRole('button', { name: 'Reset' }).click();
    await settled();
    expect(settingsCalls(from).map((c) => [c.args.label, c.args.settings.tone])).toEqual([
      ['Reset adjustments', { brightness: 0, contrast: 1, gamma: 1, saturation: 1, hue: 0, sharpen: 0, black: 0 }],
    ]);
    expect((await historyLabels()).slice(-2)).toEqual(['Tone', 'Reset adjustments']);
    // The header's extras don't fold the panel.
    expect(await page.locator('[data-panel="Adjust"]').getAttribute('class')).toBe('panel');
  });

  it('clicking the only allowed colour sends "Leave out black" and keeps it: no new step', async () => {
    const panel = page.locator('[data-panel="Colors & dither"]');
    await panel.getByRole('button', { name: 'None' }).click();
    await settled();
    const steps = (await docState()).history.length;
    expect((await docState()).settings.allowed).toEqual([true, ...Array(15).fill(false)]);
    const from = calls.length;
    await panel.locator('.allowed-colors .swatch[data-color="0"]').click();
    await settled();
    const sent = settingsCalls(from);
    expect(sent.map((c) => c.args.label)).toEqual(['Leave out black']);
    expect(sent[0].args.settings.allowed[0]).toBe(true);
    const doc = await docState();
    expect(doc.settings.allowed[0]).toBe(true);
    expect(doc.history.length).toBe(steps);
    expect((await historyLabels()).at(-1)).toBe('Allow only black');
  });

  it('"48 MHz" on a raced format stores clock 48 without clock_choice: History shows "Turbo 48 MHz"', async () => {
    const raced = await page.evaluate(() => {
      const formats = (window as any).__testPage.documentStore.getState().init.formats;
      return formats.find((f: any) => f.raced && f.clocks?.length > 1);
    });
    expect(raced).toBeTruthy();
    await page.locator('[data-panel="Format"] select[aria-label="Format"]').selectOption(raced.id);
    await settled();
    expect((await historyLabels()).at(-1)).toBe(`Format: ${raced.name}`);
    // A clock choice in the page's copy would win over the chosen clock: the choice removes it.
    await page.evaluate(() => {
      const store = (window as any).__testPage.documentStore;
      const doc = store.getState().doc;
      store.set({ doc: { ...doc, settings: { ...doc.settings, clock_choice: '64' } } });
    });
    const from = calls.length;
    await page.locator('[data-panel="Format"]').getByRole('button', { name: '48 MHz' }).click();
    await settled();
    const sent = settingsCalls(from);
    expect(sent.map((c) => [c.args.label, c.args.settings.clock, 'clock_choice' in c.args.settings])).toEqual([
      ['Turbo 48 MHz', '48', false],
    ]);
    const doc = await docState();
    expect(doc.settings.clock).toBe('48');
    expect(doc.settings.clock_choice).toBeUndefined();
    expect((await historyLabels()).at(-1)).toBe('Turbo 48 MHz');
    expect(await page.locator('[data-panel="Format"] button[aria-pressed="true"]', { hasText: 'MHz' }).textContent()).toBe('48 MHz');
  });

  it('a VICE palette file loads through the picker and the next render shows its colours', async () => {
    // VICE's Community colours, with the fourth column VICE's own files carry.
    const community =
      '000000 FFFFFF AF2A29 62D8CC B03FB6 4AC64A 3739C4 E4ED4E B6591C 683808 EA746C 4D4D4D 848484 A6FA9E 707CE6 B6B6B5'.split(' ');
    const rgb = community.map((h) => [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)));
    const vpl = `# Community colours\n${community.map((h) => `${h.slice(0, 2)} ${h.slice(2, 4)} ${h.slice(4, 6)} 0`).join('\n')}\n`;
    await page.locator('[data-panel="Format"] select[aria-label="Format"]').selectOption('koala');
    await settled();
    const select = page.locator('[data-panel="Colors & dither"] select[aria-label="Palette"]');
    const chooser = page.waitForEvent('filechooser');
    await select.focus();
    await page.keyboard.press('End');
    await (await chooser).setFiles({ name: 'community.vpl', mimeType: 'text/plain', buffer: Buffer.from(vpl) });
    await settled();
    const doc = await docState();
    expect(doc.settings.palette).toBe('custom');
    expect(doc.settings.custom_palette.rgb).toEqual(rgb);
    expect((await historyLabels()).at(-1)).toBe('Palette: community.vpl');
    expect(await page.evaluate(() => (window as any).__testPage.documentStore.getState().pic.palette)).toEqual(rgb);
    expect(await select.locator('option:checked').textContent()).toBe('community.vpl');
    expect(await page.evaluate(() => localStorage.getItem('vardello.paletteNames'))).toBe(JSON.stringify({ [JSON.stringify(rgb)]: 'community.vpl' }));
  });

  it('a free placement\'s W typed 0 is stored 1 pixel wide; Escape puts the placement back and leaves no step', async () => {
    await page.evaluate(() =>
      (window as any).__testPage.documentStore.updateSettings((s: any) => void (s.frame.place = [0.25, 0.1, 0.75, 0.6]), 'Free placement'),
    );
    await settled();
    const steps = (await docState()).history.filter((h: any) => h.done).length;
    const field = page.locator('[data-panel="Frame"] input[aria-label="W"]');
    expect(await field.inputValue()).toBe('80');
    const from = calls.length;
    await field.click();
    await field.fill('0');
    await settled();
    const w = (await docState()).settings.w;
    const place = (await docState()).settings.frame.place;
    expect(place[2] - place[0]).toBeCloseTo(1 / w, 9);
    await field.press('Escape');
    await settled();
    const sent = settingsCalls(from).map((c) => [c.args.label, c.args.merge, c.args.settle]);
    expect(sent).toEqual([
      ['Free placement', false, false],
      ['Free placement', true, true],
    ]);
    const doc = await docState();
    expect(doc.settings.frame.place).toEqual([0.25, 0.1, 0.75, 0.6]);
    expect(doc.history.filter((h: any) => h.done).length).toBe(steps);
  });

  it('Ctrl+Z in a number field with nothing typed leaves it and undoes the last document change', async () => {
    const field = page.locator('[data-panel="Frame"] input[aria-label="X"]');
    await field.click();
    const from = calls.length;
    await page.keyboard.press('Control+z');
    await expect.poll(() => calls.slice(from).map((c) => c.command), backEnd).toContain('undo');
    await settled();
    expect((await docState()).settings.frame.place).toBeUndefined();
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null)).not.toBe('X');
  });

  it('the hires band\'s first line typed 120, then Up, moves the line after it along', async () => {
    await page.locator('[data-panel="Format"] select[aria-label="Format"]').selectOption('mixed');
    await settled();
    await page.evaluate(() =>
      (window as any).__testPage.documentStore.updateSettings((s: any) => void (s.mixed = { ...s.mixed, y0: 80, y1: 120 }), 'Hires lines'),
    );
    await settled();
    const field = page.locator('[data-panel="Format"] input[aria-label="Hires lines from"]');
    const from = calls.length;
    await field.click();
    await field.fill('120');
    // Not live: typing sends nothing.
    await page.waitForTimeout(100);
    expect(settingsCalls(from)).toEqual([]);
    await field.press('ArrowUp');
    await settled();
    expect(settingsCalls(from).map((c) => [c.args.label, c.args.merge, c.args.settings.mixed.y0, c.args.settings.mixed.y1])).toEqual([
      ['Hires lines', false, 128, 136],
    ]);
    expect(await field.inputValue()).toBe('128');
    await field.press('Escape');
    await page.locator('[data-panel="Format"] select[aria-label="Format"]').selectOption('koala');
    await settled();
  });

  it.each([
    ['koala, Ordered 4×4', 'koala', 'lanczos', 'bayer4', ['Wide pixels', 'Strength', 'Similar only', 'Protect outlines']],
    ['hires, Ordered 4×4: square pixels, no Wide pixels', 'hires', 'lanczos', 'bayer4', ['Strength', 'Similar only', 'Protect outlines']],
    ['hires16, Floyd–Steinberg: no cell limits, no Similar only', 'hires16', 'lanczos', 'floyd', ['Strength', 'Serpentine (alternate direction each row)', 'Protect outlines']],
    ['koala with Majority: no dither at all', 'koala', 'majority', 'floyd', []],
  ])('the dither options for %s', async (_name, format, filter, method, shown) => {
    await page.evaluate(
      ([f, fl, m]) =>
        (window as any).__testPage.documentStore.updateSettings((s: any) => {
          s.format = f;
          s.frame.filter = fl;
          s.dither.method = m;
        }, 'Dither options'),
      [format, filter, method],
    );
    await settled();
    const panel = page.locator('[data-panel="Colors & dither"]');
    const fields = await panel.locator('.row > .label, .check').allTextContents();
    const options = ['Wide pixels', 'Strength', 'Similar only', 'Serpentine (alternate direction each row)', 'Protect outlines'];
    expect(fields.filter((f) => options.includes(f))).toEqual(shown);
    expect(await panel.locator('select[aria-label="Dither"]').isDisabled()).toBe(filter === 'majority');
  });

  it('"Fast" while the quality is fast already stores the preference off and only renders again', async () => {
    await page.evaluate(() => localStorage.setItem('vardello.autoRefine', '1'));
    await page.evaluate(() =>
      (window as any).__testPage.documentStore.updateSettings((s: any) => {
        s.format = 'hires';
        s.frame.filter = 'lanczos';
        s.quality = 'fast';
      }, 'Quality'),
    );
    await settled();
    const quality = page.locator('[data-panel="Colors & dither"] [aria-label="Quality"]');
    const from = calls.length;
    await quality.getByRole('button', { name: 'Fast' }).click();
    await expect.poll(() => calls.slice(from).map((c) => c.command), backEnd).toContain('render');
    await settled();
    expect(settingsCalls(from)).toEqual([]);
    expect(await page.evaluate(() => localStorage.getItem('vardello.autoRefine'))).toBe('0');
    expect(await quality.locator('button[aria-pressed="true"]').textContent()).toBe('Fast');
    await quality.getByRole('button', { name: 'Best' }).click();
    await settled();
    expect(settingsCalls(from).map((c) => [c.args.label, c.args.settings.quality])).toEqual([['Quality: best', 'best']]);
  });

  it('a format change over hand edits says they were carried over', async () => {
    await page.evaluate(async () => {
      const store = (window as any).__testPage.documentStore;
      const pic = store.getState().pic;
      await store.paint(new Map([[0, 1]]), 'Pencil', [pic.w, pic.h], false);
    });
    await settled();
    expect((await docState()).edits).toBe(1);
    await page.locator('[data-panel="Format"] select[aria-label="Format"]').selectOption('hires');
    await settled();
    expect(await page.evaluate(() => (window as any).__testPage.documentStore.getState().message?.text)).toBe(
      'Hand edits were carried over to the new format. Undo (Ctrl+Z) brings back the format they were painted in.',
    );
    await page.evaluate(() => (window as any).__testPage.documentStore.apply('clear_edits'));
    await settled();
  });

  it('the charset logo\'s Charset (256) also sets the limit; a character mode\'s limit starts above the ones kept free', async () => {
    const format = page.locator('[data-panel="Format"]');
    await format.locator('select[aria-label="Format"]').selectOption('ecm');
    await settled();
    await format.getByRole('button', { name: 'Charset (256)' }).click();
    await settled();
    let doc = await docState();
    expect([doc.settings.ecm.mode, doc.settings.ecm.limit]).toEqual(['charset', 256]);
    expect((await historyLabels()).at(-1)).toBe('Charset mode: charset');

    await format.locator('select[aria-label="Format"]').selectOption('mcchars');
    await settled();
    const keepFree = format.locator('input[aria-label="Keep free"]');
    await keepFree.fill('50');
    await keepFree.press('Enter');
    await settled();
    await format.locator('input[type="checkbox"][aria-label="Fit into"]').check();
    await settled();
    const limit = format.locator('input[aria-label="Fit into characters"]');
    expect(await limit.getAttribute('title')).toBe('51 to 256 characters (the ones kept free and the blank one count)');
    await limit.fill('10');
    await limit.press('Enter');
    await settled();
    doc = await docState();
    expect([doc.settings.chars.reserved, doc.settings.chars.reduce, doc.settings.chars.limit]).toEqual([50, true, 51]);
  });

  it('a sprite sheet column colour chosen while the colours are automatic keeps the others and turns automatic off', async () => {
    const format = page.locator('[data-panel="Format"]');
    await format.locator('select[aria-label="Format"]').selectOption('sprites');
    await settled();
    const report = await page.evaluate(() => (window as any).__testPage.documentStore.getState().pic.report);
    expect((await docState()).settings.sprites.auto).not.toBe(false);
    const column = format.locator('select[aria-label="Column 1"]');
    // The shared roles' colours can't be a column's own.
    const off = await column.locator('option[disabled]').evaluateAll((o) => o.map((x) => [(x as HTMLOptionElement).value, x.getAttribute('title')]));
    expect(off).toEqual(
      [...new Set([report.colors[0], report.colors[1], report.colors[3]])].sort((a, b) => a - b).map((c) => [String(c), 'already a shared role color']),
    );
    const free = [...Array(16).keys()].find((c) => ![report.colors[0], report.colors[1], report.colors[3], report.owns?.[0]].includes(c))!;
    await column.selectOption(String(free));
    await settled();
    const sprites = (await docState()).settings.sprites;
    expect(sprites.auto).toBe(false);
    expect(sprites.colors).toEqual(report.colors);
    expect(sprites.owns[0]).toBe(free);
    expect(sprites.owns.slice(1)).toEqual((report.owns ?? []).slice(1));
    expect((await historyLabels()).at(-1)).toBe('Column 1 color');
    expect(await format.locator('input[type="checkbox"]').first().isChecked()).toBe(false);
    await format.locator('select[aria-label="Format"]').selectOption('koala');
    await settled();
  });

  it('a check box changed by the pointer gives up the focus; a select changed by a key keeps it', async () => {
    await page.evaluate(() =>
      (window as any).__testPage.documentStore.updateSettings((s: any) => {
        s.format = 'koala';
        s.frame.filter = 'lanczos';
        s.dither.method = 'floyd';
      }, 'Dither: Floyd–Steinberg'),
    );
    await settled();
    const box = page.locator('[data-panel="Colors & dither"] .check input[type="checkbox"]');
    const focused = () => box.evaluate((el) => document.activeElement === el);
    const before = await box.isChecked();
    await box.click();
    await settled();
    expect([await box.isChecked(), await focused()]).toEqual([!before, false]);
    expect((await historyLabels()).at(-1)).toBe('Serpentine');
    const dither = page.locator('[data-panel="Colors & dither"] select[aria-label="Dither"]');
    await dither.focus();
    await page.keyboard.press('ArrowDown');
    await settled();
    expect([await dither.inputValue(), await dither.evaluate((el) => document.activeElement === el)]).toEqual(['atkinson', true]);
    expect((await historyLabels()).at(-1)).toBe('Dither: Atkinson');
  });

  it('a collapsed Frame panel stays collapsed after a reload', async () => {
    await page.locator('[data-panel="Frame"] .panel-header .panel-title').click();
    expect(await page.evaluate(() => localStorage.getItem('vardello.panel.Frame'))).toBe('0');
    await page.reload();
    await page.waitForFunction(() => (window as any).__testPage?.documentStore.getState().pic != null, null, backEnd);
    await expect.poll(() => page.locator('[data-panel="Frame"]').getAttribute('class')).toBe('panel closed');
    expect(await page.locator('[data-panel="Frame"] .panel-body').count()).toBe(0);
    expect(await page.locator('[data-panel="History"] .panel-body').count()).toBe(1);
  });
});
