// The menus and the status bar in Chromium on the development server: a 1024 × 1024 JPEG
// (ImageMagick's seeded plasma) as a koala picture with 100 history steps, 20 saved selections and
// 8 recent files. Reports, as median and worst over the runs:
// - each menu opened by a press on its title and by Alt+letter: from the press to the frame that
//   shows it (every row's predicates and texts worked out; target under 16 ms);
// - a pointer move over the picture: from the move to the readout showing the new pixel (the
//   main thread's time; target under 4 ms);
// - the status bar's fitting after the window narrows or widens: the bar's own work from its
//   observer hearing of the new size to the items dropped or back, which must be done before the
//   frame that shows the new size paints (target under 16 ms); and, for the whole window, from
//   the resize event to the end of that frame's main-thread work (painted and handed on). The
//   layout Chromium does inside Playwright's resize command, before that event, isn't in it.
//
// usage: node bench/menus.mjs --devserver BUILD/app/vardello-devserver [--runs N]
// Build the development server in Release (or RelWithDebInfo) for figures worth comparing.

import { rmSync } from 'node:fs';
import { benchWork, convertToKoala, devserverOption, koalaSettled, openBenchPage, option, startDevserver } from './browser_bench.mjs';

const devserver = devserverOption('usage: node bench/menus.mjs --devserver PATH [--runs N]');
const runs = Number(option('--runs', '10'));
const { work, jpegBytes } = benchWork('vardello-menus-bench-');

const recents = Array.from({ length: 8 }, (_, i) => `/home/user/pictures/set${i % 3}/picture${i % 4}.png`);

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
};
const row = (what, list, target) =>
  `${what.padEnd(44)} median ${median(list).toFixed(2).padStart(6)} ms  worst ${Math.max(...list).toFixed(2).padStart(6)} ms  (target ${target} ms)`;

// In the page: the time from an input event to the DOM answering it (`frame`: to the frame after
// that). The tests: a menu shown, the readout's text changed, the status bar's dropped items
// present or gone.
function installTimer() {
  const tests = {
    shown: (sel) => {
      const el = document.querySelector(sel);
      return el !== null && el.style.visibility !== 'hidden';
    },
    readout: () => {
      const el = document.querySelector('.readout-now');
      if (!el || el.dataset.seen === el.textContent) return false;
      el.dataset.seen = el.textContent;
      return true;
    },
    dropped: () => document.querySelectorAll('.status-item.dropped').length > 0,
    none: () => document.querySelector('.status-row') !== null && document.querySelectorAll('.status-item.dropped').length === 0,
  };
  window.__timeTo = (test, arg, input, frame) =>
    new Promise((resolve) => {
      let start = null;
      let done = false;
      const finish = () => {
        if (done || start === null || !tests[test](arg)) return;
        done = true;
        observer.disconnect();
        const end = () => resolve(performance.now() - start);
        // The frame that paints it: the next animation frame, then the task after it.
        if (frame) requestAnimationFrame(() => setTimeout(end, 0));
        else end();
      };
      // A press is timed from the event's own time stamp (the press to the frame); a pointer
      // move from its dispatch in the page, as the readout's target is main-thread time.
      const onInput = (e) => {
        start ??= input === 'pointermove' ? performance.now() : e.timeStamp;
      };
      if (input === 'barResize') {
        // The resize event comes first in the frame that shows the new size; the status bar's own
        // observer is timed by the wrapper `timeResizeObservers` puts round every observer. The
        // task after that observer's runs once the frame's main-thread work is done. (A frame
        // callback asked for from an observer would come a whole frame later.)
        // The picture view's observer (`view`) draws the picture at its new size.
        let resized = null;
        let fit = null;
        let view = 0;
        window.addEventListener('resize', () => void (resized ??= performance.now()), { capture: true, once: true });
        window.__observed = (target, from, to) => {
          if (resized === null) return;
          if (target.classList.contains('picture-view')) view += to - from;
          if (!target.classList.contains('status-row') || fit !== null) return;
          fit = tests[test](arg) ? to - from : -1;
          setTimeout(() => {
            window.__observed = null;
            resolve({ fit: fit < 0 ? null : fit, view, frame: performance.now() - resized });
          }, 0);
        };
        return;
      }
      const observer = new MutationObserver(finish);
      window.addEventListener(input, onInput, { capture: true, once: true });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
}

// Before the page's own scripts: every ResizeObserver's callback reports its target and its
// start and end to `window.__observed`, when set.
function timeResizeObservers() {
  const Native = window.ResizeObserver;
  window.ResizeObserver = class extends Native {
    constructor(callback) {
      super((entries, self) => {
        const from = performance.now();
        try {
          callback(entries, self);
        } finally {
          const target = entries[0]?.target;
          if (target) window.__observed?.(target, from, performance.now());
        }
      });
    }
  };
}

const server = await startDevserver(devserver, work);
let context;
try {
  let page;
  ({ context, page } = await openBenchPage(work, server.url, { width: 1600, height: 1000 }, jpegBytes, async (p) => {
    await p.addInitScript((list) => localStorage.setItem('vardello.recent', JSON.stringify(list)), recents);
    await p.addInitScript(timeResizeObservers);
  }));
  await convertToKoala(page, 'fast');
  // 100 history steps.
  for (let i = 0; i < 100; i++) {
    await page.evaluate((n) => window.__vardello.updateSettings((s) => void (s.tone.brightness = ((n % 20) - 10) / 40), `Brightness ${n}`), i);
    if (i % 10 === 9) await koalaSettled(page);
  }
  await koalaSettled(page);
  // 20 saved selections.
  await page.evaluate(async () => {
    const s = window.__vardello.getState();
    const mask = new Uint8Array(s.pic.w * s.pic.h).fill(1);
    for (let i = 0; i < 20; i++) await window.__vardello.apply('save_selection', { name: `Selection ${i + 1}`, w: s.pic.w, h: s.pic.h }, mask);
  });
  await page.evaluate(installTimer);
  const steps = await page.evaluate(() => window.__vardello.getState().doc.history.length);
  const saved = await page.evaluate(() => window.__vardello.getState().doc.selections.length);
  console.log(`koala 1024² plasma, ${steps} history steps, ${saved} saved selections, ${recents.length} recent files`);

  // A measurement armed before its input is sent, and its result afterwards.
  const arm = (test, arg, input, frame) =>
    page.evaluate(([t, a, i, f]) => void (window.__pending = window.__timeTo(t, a, i, f)), [test, arg, input, frame]);
  // null when the page didn't answer within 2 s (a resize that changed nothing).
  const result = () => Promise.race([page.evaluate(() => window.__pending), new Promise((r) => setTimeout(() => r(null), 2000))]);
  const answered = (list) => list.filter((v) => v !== null);

  const menus = ['File', 'Edit', 'Select', 'View', 'Run', 'Help'];
  const byPointer = [];
  const byKeys = [];
  const opened = (name) => `.menu-pop[aria-label="${name}"]`;
  for (let run = 0; run < runs; run++) {
    for (const name of menus) {
      const title = await page.locator('.menu-title', { hasText: name }).boundingBox();
      await page.mouse.move(title.x + title.width / 2, title.y + title.height / 2);
      await arm('shown', opened(name), 'mousedown', true);
      await page.mouse.down();
      byPointer.push(await result());
      await page.mouse.up();
      await page.keyboard.press('Escape');
      await arm('shown', opened(name), 'keydown', true);
      await page.keyboard.press(`Alt+${name[0]}`);
      byKeys.push(await result());
      await page.keyboard.press('Escape');
    }
  }

  const canvas = await page.locator('.picture-canvas').boundingBox();
  const moves = [];
  for (let i = 0; i < runs * 20; i++) {
    const x = canvas.x + canvas.width * (0.3 + 0.4 * ((i * 7) % 20) / 20);
    const y = canvas.y + canvas.height * (0.3 + 0.4 * ((i * 13) % 20) / 20);
    await arm('readout', null, 'pointermove', false);
    await page.mouse.move(x, y);
    moves.push(await result());
  }

  const fits = [];
  for (let run = 0; run < runs; run++) {
    for (const width of [560, 1600]) {
      await arm(width < 1000 ? 'dropped' : 'none', null, 'barResize', true);
      await page.setViewportSize({ width, height: 1000 });
      fits.push(await result());
    }
  }
  const dropped = await page.evaluate(() => document.querySelectorAll('.status-item.dropped').length);

  const report = (what, list, target) => console.log(row(`${what} (${answered(list).length} of ${list.length})`, answered(list), target));
  report('menu opened by a press on its title', byPointer, 16);
  report('menu opened by Alt+letter', byKeys, 16);
  report('pointer move to readout', moves, 4);
  // A fit not done when the bar's observer returned missed the frame: not counted as answered.
  report('status bar fitted after a resize', fits.map((f) => f?.fit ?? null), 16);
  const whole = (what, list) => {
    const got = answered(list);
    console.log(`${`${what} (${got.length})`.padEnd(44)} median ${median(got).toFixed(2).padStart(6)} ms  worst ${Math.max(...got).toFixed(2).padStart(6)} ms`);
  };
  whole('the whole window: resize to frame painted', fits.map((f) => f?.frame ?? null));
  whole('  of it the picture view drawing its new size', fits.map((f) => (f ? f.view : null)));
  console.log(`items dropped at 1600 px: ${dropped}`);
} finally {
  await context?.close();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}
