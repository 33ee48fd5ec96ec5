// The options bar checked in the page as it is drawn, for the Chromium browser test
// (options_bar.test.ts) and the real window (app/tests/window_bars_test.sh): every tool the
// toolbar offers, in every format of the catalogue, chosen in turn, and the bar looked at once it
// has settled. Plain script: it sets `globalThis.__optionsBarFit`.
//
// What a whole bar is: every control and text drawn in it lies inside the bar and inside every
// element that clips it (the options' area, a segmented group), so nothing is cut off, except a
// hint that has given way as the bar allows it (cut with its whole text as tooltip); no text runs
// onto a second line and no option is taller than the bar; the tool's name, the sketch control,
// the view tabs and the zoom choice have the width they would have with room to spare.
// The page's globals, for ESLint.
/* global document, window, performance, getComputedStyle, requestAnimationFrame, setTimeout, Node */
(() => {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const slack = 0.5;

  const describe = (el) => {
    const text = (el.textContent ?? '').trim().slice(0, 30);
    const label = el.getAttribute('aria-label') ?? el.getAttribute('title')?.slice(0, 30) ?? '';
    return `<${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? `.${el.className.trim().split(/\s+/).join('.')}` : ''}>${text ? ` "${text}"` : ''}${label && !text ? ` [${label}]` : ''}`;
  };

  // Not drawn: left out by the bar, "More" while idle, or nothing to see.
  const shown = (el) =>
    !el.closest('.bar-hidden, .more-slot.idle') && getComputedStyle(el).visibility === 'visible' && el.getClientRects().length > 0;

  // The box an element clips its content to (inside its borders).
  function clipBox(el) {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    const bl = Number.parseFloat(s.borderLeftWidth) || 0;
    const br = Number.parseFloat(s.borderRightWidth) || 0;
    return { left: r.left + bl, right: r.right - br, top: r.top, bottom: r.bottom, el };
  }

  // The boxes that clip `el` between it and the bar, and the bar itself.
  function clipsOf(el, bar) {
    const boxes = [];
    for (let a = el.parentElement; a; a = a.parentElement) {
      if (a === bar) {
        boxes.push(clipBox(bar));
        break;
      }
      if (getComputedStyle(a).overflowX !== 'visible') boxes.push(clipBox(a));
    }
    return boxes;
  }

  const outside = (r, box) => r.left < box.left - slack || r.right > box.right + slack;

  // A hint may be cut when it says its whole text in its tooltip.
  const cutHintAllowed = (el) => {
    const hint = el.closest('.tool-options > .hint');
    return hint !== null && hint.title === (hint.textContent ?? '');
  };

  function problems() {
    const bar = document.querySelector('.optionsbar');
    if (!bar) return ['no options bar'];
    const out = [];
    const lineHeight = Number.parseFloat(getComputedStyle(bar).lineHeight) || 18;
    const barBox = bar.getBoundingClientRect();
    for (const el of bar.querySelectorAll('*')) {
      if (el.closest('svg') !== el && el.closest('svg')) continue;
      if (el.closest('select') && el.tagName !== 'SELECT') continue;
      if (!shown(el)) continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      const clipped = clipsOf(el, bar).find((box) => outside(r, box));
      if (clipped && !cutHintAllowed(el)) out.push(`${describe(el)} is cut by ${describe(clipped.el)}`);
      if (r.height > barBox.height) out.push(`${describe(el)} is ${Math.round(r.height)} px high, taller than the bar`);
      for (const node of el.childNodes) {
        if (node.nodeType !== Node.TEXT_NODE || !node.textContent?.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const rects = [...range.getClientRects()].filter((t) => t.width > 0);
        if (rects.length === 0) continue;
        if (rects.some((t) => Math.abs(t.top - rects[0].top) > 1) || rects.some((t) => t.height > 1.5 * lineHeight))
          out.push(`the text "${node.textContent.trim().slice(0, 30)}" runs onto a second line`);
        const text = range.getBoundingClientRect();
        const boxes = [...(getComputedStyle(el).overflowX !== 'visible' ? [clipBox(el)] : []), ...clipsOf(el, bar)];
        const cut = boxes.find((box) => outside(text, box));
        if (cut && !cutHintAllowed(el)) out.push(`the text "${node.textContent.trim().slice(0, 30)}" is cut by ${describe(cut.el)}`);
      }
    }
    // The parts beside the options keep the width they would have with room to spare.
    for (const part of bar.children) {
      if (part.classList.contains('tool-options') || !shown(part)) continue;
      const now = part.getBoundingClientRect().width;
      const before = part.style.flex;
      part.style.flex = 'none';
      const whole = part.getBoundingClientRect().width;
      part.style.flex = before;
      if (whole > now + slack) out.push(`${describe(part)} is ${Math.round(now)} px wide, ${Math.round(whole)} px with room`);
    }
    return out;
  }

  // The bar's shape: which options are left out, whether "More" shows, every option's width.
  function shape() {
    const area = document.querySelector('.optionsbar .tool-options');
    if (!area) return '';
    return [...area.children].map((c) => `${c.className}:${Math.round(c.getBoundingClientRect().width * 4)}`).join('|');
  }

  // The document idle and the bar the same over two whole frames (any measuring the bar had
  // waiting ran in between and changed nothing).
  async function steady() {
    const store = globalThis.__vardello;
    let last = '';
    let same = 0;
    for (let i = 0; i < 300 && same < 2; i++) {
      await frame();
      const now = `${store.getState().busy}/${shape()}`;
      same = now === last && !store.getState().busy ? same + 1 : 0;
      last = now;
    }
  }

  async function setFormat(id) {
    const store = globalThis.__vardello;
    if (store.getState().doc?.settings.format === id) return;
    const before = store.getState().pic;
    store.updateSettings(
      (s) => {
        s.format = id;
        s.w = 0;
        s.h = 0;
        s.quality = 'fast';
      },
      `Format: ${id}`,
    );
    const started = performance.now();
    for (;;) {
      const s = store.getState();
      if (!s.busy && s.pic !== before && s.doc?.settings.format === id) break;
      if (performance.now() - started > 180_000) throw new Error(`the ${id} render never came`);
      await sleep(20);
    }
  }

  const offeredTools = () => [...document.querySelectorAll('.toolbar button[data-tool]')].map((b) => b.dataset.tool);

  async function chooseTool(id) {
    document.querySelector(`.toolbar button[data-tool="${id}"]`)?.click();
    await steady();
    return globalThis.__vardelloTools.getState().tool === id;
  }

  // Every offered tool in each format (all of the catalogue's when none are named): the tool, and
  // what is wrong with its bar.
  async function sweep(formats) {
    const store = globalThis.__vardello;
    const started = performance.now();
    const results = [];
    for (const format of formats ?? store.getState().init.formats.map((f) => f.id)) {
      await setFormat(format);
      for (const tool of offeredTools()) {
        const chosen = await chooseTool(tool);
        const leftOut = document.querySelectorAll('.optionsbar .tool-options > .bar-hidden:not([data-separator="1"])').length;
        results.push({ format, tool, chosen, leftOut, problems: problems() });
      }
    }
    return { width: window.innerWidth, ms: Math.round(performance.now() - started), results };
  }

  // Where the icons of the toolbar and of the panels' and the preview's headers are (CSS pixels).
  function iconBoxes() {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];
    };
    const boxes = {};
    for (const b of document.querySelectorAll('.toolbar button[data-tool]')) boxes[`tool:${b.dataset.tool}`] = box(b);
    const swap = document.querySelector('.paint-chips .swap');
    if (swap) boxes.swap = box(swap);
    const caret = document.querySelector('.panel-header .caret');
    if (caret) boxes.caret = box(caret);
    document.querySelectorAll('.preview-dock .title > button').forEach((b, i) => (boxes[`preview:${i}`] = box(b)));
    return boxes;
  }

  globalThis.__optionsBarFit = { problems, steady, setFormat, chooseTool, sweep, iconBoxes };
})();
