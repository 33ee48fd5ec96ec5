// Every painting tool and edit through the page, in every format and cell mode, with what each
// notice says and what lands: a checking script run by hand, not a test.
//
// ImageMagick's seeded plasma (320 × 200) is opened in Chromium on the development server (the
// browser tests' page with the application root, whose `__testPage` reaches the cell rule, the
// stroke and the toast), automatic refine off, converted to each format (the bitmaps with sprites
// first) and given a first Pencil step. Then, under each cell mode ("recolor", "keep", "allow";
// one pass where the format has no cell limits), each case runs as a user gives it (keys, the
// menus, the pointer on the picture view) at the picture's top-left corner and at its
// bottom-right edge, the selection a 64 × 40 rectangle in hires columns (scaled to the picture)
// at that corner. After each case the document goes back to the first Pencil step.
//
// A case records the history steps that landed, the pixels the strokes asked, the pixels the
// `paint` requests sent, the pixels whose shown colour changed, the toast right after the action
// and once the page has settled (every request answered, then --settle-ms), every toast shown
// meanwhile, and whether a cells' question waits. It flags:
//   a  a pixel a landing sends as the colour it shows while its last ask was another (judged as
//      each landing is sent), or sent as asked while the render keeps its old colour in a cell it
//      doesn't mark as clashing;
//   b  a landing whose "N pixels recolored" differs from the pixels it sends to a colour not asked
//      (and, for a case of one landing, from the pixels the render shows so);
//   c  a notice naming what didn't happen: "recolored" with nothing changed, "kept as drawn" or an
//      Undo with no step landed, an Undo taking back another step than the one it names, "Pasted"
//      with nothing floating, "couldn't be cleared" once the piece is down or back, a pixel a
//      report says didn't fit that lands in its asked colour, a selection grown by pixels that
//      weren't sent, an asked change that landed nothing and said nothing;
//   d  a question waiting while the toast doesn't show it;
//   e  under "recolor" or "keep", a cell (the page's cell rule) or a clash (the back end's; in the
//      character modes a clash is a character the charset has no room for, so not counted) that
//      kept the rule before and breaks it after;
//   f  a piece put down where it was, or put back, that changed a pixel;
//   g  (a note) "recolor" landing fewer pixels than "keep" for the same case.
// It prints, per format family and cell mode, each case's notice and what landed, then every
// flagged case with its steps; --out writes every record as JSON.
//
// usage: node bench/paint_notices.mjs --devserver BUILD/app/vardello-devserver [--formats a,b]
//          [--modes recolor,keep,allow] [--cases a,b] [--at tl,br] [--settle-ms N] [--jobs N]
//          [--test-page DIR] [--out FILE]
// --test-page names a built browser-test page (BUILD/app/tests/browser_test_page); without it the
// page is built into the scratch folder. --jobs (3 unless given) runs that many formats at once,
// each on a development server and a Chromium of its own.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { devserverOption, formatSettled, openBenchPage, option, startDevserver } from './browser_bench.mjs';

const usage =
  'usage: node bench/paint_notices.mjs --devserver PATH [--formats a,b] [--modes recolor,keep,allow] [--cases a,b] [--at tl,br] [--settle-ms N] [--jobs N] [--test-page DIR] [--out FILE]';
const devserver = devserverOption(usage);
const list = (name, fallback) => {
  const v = option(name, null);
  return v ? v.split(',').map((s) => s.trim()).filter(Boolean) : fallback;
};
const settleMs = Number(option('--settle-ms', '1000'));
const jobs = Math.max(1, Number(option('--jobs', '3')));
const outFile = option('--out', null);
const positions = list('--at', ['tl', 'br']);
const modesWanted = list('--modes', ['recolor', 'keep', 'allow']);

// The catalogue's formats by family, in the order they run (the bitmaps with sprites first).
const families = [
  { name: 'Bitmaps with sprites', formats: ['hiresspr', 'koalaspr'] },
  { name: 'Bitmaps', formats: ['hires', 'koala'] },
  { name: 'FLI, AFLI', formats: ['fli', 'afli'] },
  { name: 'FLI with sprites', formats: ['hiresfli', 'koalafli'] },
  { name: 'Character modes', formats: ['hireschars', 'mcchars', 'ecmchars'] },
  { name: 'ECM logo', formats: ['ecm'] },
  { name: 'Sprite sheet', formats: ['sprites'] },
  { name: 'SuperCPU', formats: ['koalascpu'] },
  { name: 'Free colours (raced)', formats: ['hires16', 'mixed', 'chunky160', 'chunky80', 'hires240'] },
];
const allFormats = families.flatMap((f) => f.formats);
const familyOf = (format) => families.find((f) => f.formats.includes(format))?.name ?? '?';
const formats = list('--formats', allFormats);
for (const f of formats) if (!allFormats.includes(f)) throw new Error(`no format "${f}" (${allFormats.join(', ')})`);

// ---- the page's side ----

// Installed once a page: the stroke's commits wrapped to record what each asked, a log of every
// toast shown with whether a question waited, and the readers of the picture, the cell rule and the
// toast. A commit is the user's (a root) unless its stroke came from one being committed (a
// re-solve) or from a repaint (an answer, a report's button), whose asks are the root's again.
function installSweep() {
  const T = window.__testPage;
  const P = T.paint.PaintStroke;
  const sweep = { derived: new WeakSet(), committing: new Set(), commits: [], asks: [], refused: [], landings: [], toasts: [], errors: [] };
  window.__sweep = sweep;
  const proto = P.prototype;
  const record = (stroke, label) => {
    const derived = sweep.derived.has(stroke);
    const pairs = stroke.asked;
    const asks = new Int16Array(stroke.w * stroke.h).fill(-1);
    if (!stroke.sketch) for (const [p, c] of pairs) asks[p] = c;
    sweep.asks.push({ derived, asks });
    sweep.commits.push({ label, mode: stroke.mode, derived, asks: pairs.length, changes: stroke.changes.size, sketch: stroke.sketch });
  };
  for (const name of Object.getOwnPropertyNames(proto)) {
    if (name === 'constructor') continue;
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (!d || typeof d.value !== 'function') continue;
    const f = d.value;
    if (name === 'commit')
      proto.commit = function (...a) {
        try {
          record(this, a[0]);
        } catch (e) {
          sweep.errors.push(`recording a commit: ${e}`);
        }
        sweep.committing.add(this);
        const out = f.apply(this, a);
        Promise.resolve(out).finally(() => sweep.committing.delete(this)).catch(() => undefined);
        return out;
      };
    else if (name === 'land')
      // What a landing sends, judged against the picture it is written into: a pixel sent as the
      // colour it shows while its last ask was another, and a pixel its report names as refused
      // though sent in its asked colour.
      proto.land = function (...a) {
        // The colours shown before the landing writes into the picture; what it sends and the
        // refusals it reports are read once it has sent (it leaves out what changes nothing).
        let before = null;
        let toast = null;
        try {
          const pic = T.documentStore.getState().pic;
          const same = pic && pic.w === this.w && pic.h === this.h;
          before = new Map();
          for (const [p] of this.changes) before.set(p, same ? pic.shown[p] & 15 : this.original(p));
          toast = T.chars.currentToast();
        } catch (e) {
          sweep.errors.push(`recording a landing: ${e}`);
        }
        const out = f.apply(this, a);
        let facts = null;
        try {
          if (before) {
            const last = new Map(this.asked);
            const colour = (p, v) => (v === 255 ? this.pic.base[p] & 15 : v & 15);
            const own = [];
            const refusedSent = [];
            const refused = new Set((this.standingRefusals ? this.standingRefusals() : this.refusedAsk).map(([p]) => p));
            let notAsked = 0;
            for (const [p, v] of this.changes) {
              const ask = last.get(p);
              const now = before.get(p) ?? this.original(p);
              if (colour(p, v) !== now && (ask === undefined || colour(p, v) !== colour(p, ask))) notAsked++;
              if (ask === undefined) continue;
              const want = colour(p, ask);
              if (want !== now && colour(p, v) === now) own.push([p, now, ask, v]);
              if (refused.has(p) && colour(p, v) === want) refusedSent.push([p, now, ask, v]);
            }
            facts = { label: a[0], mode: this.mode, changes: this.changes.size, own: own.slice(0, 8), owns: own.length, refusedSent: refusedSent.slice(0, 8), refusedSents: refusedSent.length, refused: refused.size, notAsked, toast };
          }
        } catch (e) {
          sweep.errors.push(`recording a landing: ${e}`);
        }
        if (facts) {
          // The landing's report is shown before its first wait: a new message, or one joined to it.
          const t = T.chars.currentToast();
          facts.said = t && (t !== facts.toast) ? t.text : null;
          delete facts.toast;
          sweep.landings.push(facts);
        }
        return out;
      };
    else if (name === 'report')
      // The pixels the last report names as not fitting (a later step, a report's button, may
      // paint those of an earlier one).
      proto.report = function (...a) {
        sweep.refused = (this.standingRefusals ? this.standingRefusals() : this.refusedAsk).map(([p]) => p);
        return f.apply(this, a);
      };
    else
      proto[name] = function (...a) {
        const r = f.apply(this, a);
        if (r instanceof P && (name === 'repaint' || sweep.committing.has(this) || sweep.derived.has(this))) sweep.derived.add(r);
        return r;
      };
  }
  const pending = () => T.paint.hasPending() || T.viewExtensions.keepQuestion.pending();
  const toastNow = () => {
    const t = T.chars.currentToast();
    return t ? { text: t.text, kind: t.kind, buttons: t.actions.map((a) => a.label), question: typeof t.ask === 'function' } : null;
  };
  let last = '';
  const logToast = () => {
    const toast = toastNow();
    const entry = { toast, pending: pending(), floating: T.toolStore.getState().sel.float !== null };
    const key = JSON.stringify(entry);
    if (key === last) return;
    last = key;
    sweep.toasts.push(entry);
  };
  new MutationObserver(logToast).observe(document.body, { childList: true, subtree: true, characterData: true });
  const frame = () => {
    logToast();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);

  const b64 = (bytes) => {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
  // The cells (or sprite units) that break the page's cell rule: one pixel of each asked strictly
  // whether its cell keeps the rule with its colour unchanged.
  const badCells = (pic) => {
    const rule = T.paint.cellRule(pic);
    if (!rule) return null;
    const g = new T.paint.CellGuard(pic, rule);
    const units = g.fs ?? g.hs;
    const seen = new Set();
    const bad = [];
    for (let p = 0; p < pic.w * pic.h; p++) {
      const key = units ? units.unitOf(p) : g.cellOfPixel(p);
      if (key < 0 || seen.has(key)) continue;
      seen.add(key);
      const c = (pic.layer[p] !== 255 ? pic.layer[p] : pic.base[p]) & 15;
      if (!g.take(p % pic.w, Math.floor(p / pic.w), c, c, true)) bad.push(key);
    }
    return bad;
  };
  window.__sweepState = (planes) => {
    const s = T.documentStore.getState();
    const tools = T.toolStore.getState();
    const pic = s.pic;
    const mask = tools.sel.mask;
    const out = {
      toast: toastNow(),
      pending: pending(),
      floating: tools.sel.float ? { x: tools.sel.float.x, y: tools.sel.float.y, w: tools.sel.float.w, h: tools.sel.float.h } : null,
      selected: mask ? mask.reduce((a, b) => a + (b ? 1 : 0), 0) : 0,
      history: (s.doc?.history ?? []).map((h) => [h.label, h.done]),
      tool: tools.tool,
    };
    if (!planes || !pic) return out;
    const n = pic.w * pic.h;
    const shown = new Uint8Array(n);
    const base = new Uint8Array(n);
    for (let i = 0; i < n; i++) {
      shown[i] = pic.shown[i] & 15;
      base[i] = pic.base[i] & 15;
    }
    out.w = pic.w;
    out.h = pic.h;
    out.shown = b64(shown);
    out.base = b64(base);
    out.mask = mask ? b64(Uint8Array.from(mask, (v) => (v ? 1 : 0))) : null;
    out.clash = (pic.clash ?? []).map((c) => `${c.cx},${c.cy}`);
    out.clashCell = T.clashCell(s);
    const entry = T.documentStore.formatInfo(s.doc.settings.format);
    out.clashKind = entry?.clashes ?? null;
    out.letters = entry?.painting?.paints === 'letter';
    out.bad = badCells(pic);
    return out;
  };
  // What the strokes asked and said since the last take. The asks of the roots in order, a later
  // ask of a pixel over an earlier one (without a root, the re-solves' and answers'); with
  // `waiting`, the last root's asks are left out: its question waits, and nothing of it landed.
  window.__sweepTake = (waiting = false) => {
    let roots = sweep.asks.filter((a) => !a.derived);
    if (waiting && roots.length) roots = roots.slice(0, -1);
    const from = roots.length || waiting ? roots : sweep.asks;
    let asked = null;
    for (const { asks } of from) {
      if (!asked || asked.length !== asks.length) asked = new Int16Array(asks.length).fill(-1);
      for (let p = 0; p < asks.length; p++) if (asks[p] >= 0) asked[p] = asks[p];
    }
    const out = { commits: sweep.commits, toasts: sweep.toasts, asked: asked ? b64(new Uint8Array(asked.buffer)) : null, refused: [...new Set(sweep.refused)], landings: sweep.landings, errors: sweep.errors };
    sweep.refused = [];
    sweep.landings = [];
    sweep.commits = [];
    sweep.asks = [];
    sweep.toasts = [];
    sweep.errors = [];
    last = '';
    logToast();
    return out;
  };
}

// ---- the browser's side ----

const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

// The browser tests' page answered from its built folder under the server's origin (as the tests'
// harness serves it), so its calls reach the real /call.
async function serveTestPage(page, origin, dir, base) {
  await page.route(`${origin}${base}**`, async (route) => {
    const path = new URL(route.request().url()).pathname.slice(base.length) || 'index.html';
    const file = normalize(join(dir, path));
    if (!file.startsWith(dir)) return route.fulfill({ status: 404 });
    try {
      await route.fulfill({ status: 200, body: readFileSync(file), contentType: types[extname(file)] ?? 'application/octet-stream' });
    } catch {
      await route.fulfill({ status: 404 });
    }
  });
}

// The pixels (index, value) of a paint request's body: 5-byte records, or with "spans" spans of
// consecutive pixels (first index, count, a value byte each). The browser tests' harness reads
// them likewise (ui/tests/harness/calls.ts), in TypeScript that Node can't load from here.
function paintRecords(body, args) {
  const out = [];
  if (!body) return out;
  if (!args || args.spans !== true) {
    for (let at = 0; at + 5 <= body.length; at += 5) out.push([body.readUInt32LE(at), body[at + 4]]);
    return out;
  }
  for (let at = 0; at + 6 <= body.length; ) {
    const first = body.readUInt32LE(at);
    const count = body.readUInt16LE(at + 4);
    for (let k = 0; k < count; k++) out.push([first + k, body[at + 6 + k]]);
    at += 6 + count;
  }
  return out;
}

const fromB64 = (s) => (s ? new Uint8Array(Buffer.from(s, 'base64')) : null);
const askedOf = (s) => {
  const bytes = fromB64(s);
  return bytes ? new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2) : null;
};

// ---- one format's run ----

class Runner {
  constructor(page) {
    this.page = page;
    this.calls = [];
    this.phase = 'setup';
    page.on('request', (request) => {
      if (request.method() !== 'POST' || new URL(request.url()).pathname !== '/call') return;
      const command = request.headers()['x-cmd'] ?? '';
      if (command === 'autosave') return;
      let args = {};
      try {
        args = JSON.parse(decodeURIComponent(request.headers()['x-args'] ?? '{}'));
      } catch {
        args = {};
      }
      const call = { phase: this.phase, command, label: args?.label ?? null };
      if (command === 'paint') call.records = paintRecords(request.postDataBuffer(), args);
      this.calls.push(call);
    });
  }

  frames() {
    return this.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  }

  // Nothing in flight or queued, two frames drawn.
  async settled(timeout = 60_000) {
    await this.page.waitForFunction(
      () => {
        const t = window.__testPage;
        return !t.documentStore.getState().busy && t.documentStore.queuedSettings.length === 0 && t.requestChain.pending === 0;
      },
      null,
      { timeout, polling: 20 },
    );
    await this.frames();
  }

  state(planes = false) {
    return this.page.evaluate((p) => window.__sweepState(p), planes);
  }

  async geometry() {
    this.geo = await this.page.evaluate(() => {
      const g = window.__testPage.view.current.geometry.g;
      const r = document.querySelector('.picture-canvas').getBoundingClientRect();
      const pic = window.__testPage.documentStore.getState().pic;
      return { left: r.left + g.ox, top: r.top + g.oy, sw: g.sw, sh: g.sh, w: pic.w, h: pic.h };
    });
  }

  // The screen point of a picture pixel's centre.
  at([x, y]) {
    const g = this.geo;
    return [g.left + (x + 0.5) * g.sw, g.top + (y + 0.5) * g.sh];
  }

  // A point dx, dy hires pixels (scaled to the picture) in from the corner, inside the picture.
  pt(pos, dx, dy) {
    const { w, h } = this.geo;
    const x = Math.min(w - 1, Math.max(0, Math.round((dx * w) / 320)));
    const y = Math.min(h - 1, Math.max(0, Math.round((dy * h) / 200)));
    return pos === 'br' ? [w - 1 - x, h - 1 - y] : [x, y];
  }

  // The selection rectangle at the corner: 64 × 40 hires pixels scaled, as its first and last pixel.
  rect(pos) {
    const a = this.pt(pos, 0, 0);
    const b = this.pt(pos, 63, 39);
    return [
      [Math.min(a[0], b[0]), Math.min(a[1], b[1])],
      [Math.max(a[0], b[0]), Math.max(a[1], b[1])],
    ];
  }

  async key(k) {
    await this.page.keyboard.press(k);
  }

  async hover(p) {
    await this.page.mouse.move(...this.at(p), { steps: 2 });
  }

  async drag(points) {
    const m = this.page.mouse;
    await m.move(...this.at(points[0]), { steps: 2 });
    await m.down();
    for (const p of points.slice(1)) await m.move(...this.at(p), { steps: 3 });
    await m.up();
  }

  async click(p) {
    await this.page.mouse.move(...this.at(p), { steps: 2 });
    await this.page.mouse.down();
    await this.page.mouse.up();
  }

  async select(pos) {
    await this.key('m');
    const [a, b] = this.rect(pos);
    await this.drag([a, b]);
    await this.frames();
  }

  async options(o) {
    await this.page.evaluate((v) => window.__testPage.toolStore.setOptions(v), o);
  }

  // An action chosen in the Edit menu (through its submenu); false when the row is off.
  async menu(id) {
    const sub = { outline: 'Transform', shadow: 'Transform', 'cells-recolor': 'Cell limits', 'cells-keep': 'Cell limits', 'cells-allow': 'Cell limits' }[id];
    const page = this.page;
    await page.locator('.menus .menu-title', { hasText: 'Edit' }).click();
    if (sub) await page.locator(`.menu-pop [data-sub="${sub}"]`).hover();
    const row = page.locator(`.menu-pop [data-action="${id}"]`);
    await row.waitFor({ timeout: 5000 });
    if ((await row.getAttribute('aria-disabled')) === 'true') {
      await page.locator('.menus .menu-title', { hasText: 'Edit' }).click();
      return false;
    }
    await row.click();
    return true;
  }

  // Copies and waits for the system clipboard to hold the copy's picture (emptied first), as a
  // user's paste comes a moment after the copy.
  async copy() {
    await this.page.evaluate(() => navigator.clipboard.writeText('').catch(() => undefined));
    await this.key('Control+c');
    await this.page
      .waitForFunction(async () => (await navigator.clipboard.read()).some((i) => i.types.includes('image/png')), null, { timeout: 5000, polling: 50 })
      .catch(() => undefined);
  }

  // Waits for a floating piece (another than `other`, a piece's place and size).
  async waitFloating(timeout = 5000, other = null) {
    await this.page
      .waitForFunction(
        (o) => {
          const f = window.__testPage.toolStore.getState().sel.float;
          return f !== null && (o === null || f.x !== o.x || f.y !== o.y);
        },
        other,
        { timeout, polling: 20 },
      )
      .catch(() => undefined);
  }

  // Back to the first Pencil step: a question dropped, a floating piece put back, a busy tool
  // stopped, the selection gone (Esc, as a user), the toast closed, the history at that step.
  async reset(done) {
    this.phase = 'reset';
    for (let i = 0; i < 6; i++) {
      const s = await this.state();
      if (!s.pending && !s.floating && s.selected === 0 && i > 0) break;
      await this.key('Escape');
      await this.frames();
    }
    await this.page.evaluate(() => document.querySelector('.toast-close')?.click());
    await this.settled();
    const s = await this.state();
    const now = s.history.filter(([, d]) => d).length;
    if (now !== done) {
      await this.page.evaluate((k) => window.__testPage.documentStore.apply('goto', { done: k }), done);
      await this.settled();
    }
    await this.page.evaluate(() => document.querySelector('.toast-close')?.click());
    await this.page.evaluate(() => window.__sweepTake());
  }
}

// ---- the cases ----

const modeText = { recolor: 'Recolor cells', keep: 'Keep cell colors', allow: 'Allow clashes' };

// The corner's 64 × 40 rectangle, its piece copied and pasted centred on 53,33 (floating).
const selected = 'Rectangle select (M) of the 64 × 40 corner';
const pasted = `${selected}, Ctrl+C, the pointer at 53,33, Ctrl+V`;
async function pasteAt(r, pos) {
  await r.select(pos);
  await r.copy();
  await r.hover(r.pt(pos, 53, 33));
  await r.key('Control+v');
  await r.waitFloating();
}

// A whole-picture gradient from 2,2 to 40,25, applied.
const gradient = 'Gradient (Shift+G), whole picture: a drag from 2,2 to 40,25, then Enter';
async function gradientAt(r, pos) {
  await r.key('Shift+G');
  await r.drag([r.pt(pos, 2, 2), r.pt(pos, 40, 25)]);
  await r.frames();
  await r.key('Enter');
}

// A polygon of three clicked corners, or a curve dragged and bent, ended by `end`.
async function polygonAt(r, pos, end) {
  await r.options({ shape: 'polyfill' });
  await r.key('u');
  for (const p of [r.pt(pos, 1, 1), r.pt(pos, 30, 2), r.pt(pos, 16, 20)]) await r.click(p);
  await r.key(end);
}
async function curveAt(r, pos, end) {
  await r.options({ shape: 'curve' });
  await r.key('u');
  await r.drag([r.pt(pos, 1, 1), r.pt(pos, 30, 18)]);
  if (end === 'click') await r.click(r.pt(pos, 20, 2));
  else {
    await r.hover(r.pt(pos, 20, 2));
    await r.key(end);
  }
}

// A dragged shape.
const dragged = (id, shape, name, to) => ({
  id,
  steps: `Shapes (U), ${name}: a drag from 1,1 to ${to.join(',')}`,
  async run(r, pos) {
    await r.options({ shape });
    await r.key('u');
    await r.drag([r.pt(pos, 1, 1), r.pt(pos, ...to)]);
  },
});

// An Edit menu action on the corner's rectangle.
const menuEdit = (id, action, path) => ({
  id,
  steps: `${selected}, Edit ▸ ${path}`,
  async run(r, pos) {
    await r.select(pos);
    return (await r.menu(action)) ? null : 'the menu row is off';
  },
});

// The Move tool's drag of the corner's rectangle from 32,20 to 53,33.
const moveDrag = (r, pos) => r.drag([r.pt(pos, 32, 20), r.pt(pos, 42, 26), r.pt(pos, 53, 33)]);

// Each case: its steps in words (for a repro) and how it runs at the corner `pos`; `modes` keeps
// it to those cell modes. A run may answer why it couldn't be done as planned.
const cases = [
  {
    id: 'pencil',
    steps: 'Pencil (B), brush 1: a stroke from 1,1 through 6,3 and 12,6 to 18,4 (hires px from the corner)',
    async run(r, pos) {
      await r.key('b');
      await r.drag([r.pt(pos, 1, 1), r.pt(pos, 6, 3), r.pt(pos, 12, 6), r.pt(pos, 18, 4)]);
    },
  },
  {
    id: 'fill',
    steps: 'Fill (G), contiguous: a click at 3,3',
    async run(r, pos) {
      await r.key('g');
      await r.click(r.pt(pos, 3, 3));
    },
  },
  { id: 'gradient', steps: gradient, run: gradientAt },
  {
    id: 'replace',
    steps: 'Replace color (R): a click at 3,3',
    async run(r, pos) {
      await r.key('r');
      await r.click(r.pt(pos, 3, 3));
    },
  },
  dragged('line', 'line', 'Line', [30, 18]),
  dragged('box', 'box', 'Filled box', [24, 14]),
  { id: 'polygon', steps: 'Shapes (U), Filled polygon: clicks at 1,1, 30,2 and 16,20, then Enter', run: (r, pos) => polygonAt(r, pos, 'Enter') },
  {
    id: 'polygon-cancel',
    steps: 'Shapes (U), Filled polygon: clicks at 1,1, 30,2 and 16,20, then B (the Pencil) ends it',
    run: (r, pos) => polygonAt(r, pos, 'b'),
  },
  { id: 'curve', steps: 'Shapes (U), Curve: a drag from 1,1 to 30,18, the bend at 20,2 clicked', run: (r, pos) => curveAt(r, pos, 'click') },
  {
    id: 'curve-cancel',
    steps: 'Shapes (U), Curve: a drag from 1,1 to 30,18, the pointer to 20,2, then B (the Pencil) ends it',
    run: (r, pos) => curveAt(r, pos, 'b'),
  },
  {
    id: 'text',
    steps: 'Text (T), "Hi", the built-in 8 × 8 font: a click at 2,2',
    async run(r, pos) {
      await r.page.evaluate(() => {
        const t = window.__testPage.toolStore;
        t.setOptions({ text: { ...t.getState().text, text: 'Hi' } });
      });
      await r.key('t');
      // As a user sees the text follow the pointer before the click.
      await r.hover(r.pt(pos, 2, 2));
      await r.settled();
      await r.page.waitForTimeout(300);
      await r.settled();
      await r.click(r.pt(pos, 2, 2));
    },
  },
  {
    id: 'image',
    steps: "Image stamp (K), ImageMagick's rose: loaded, 64 × 32: a click at 2,2",
    async run(r, pos) {
      await r.key('k');
      await r.click(r.pt(pos, 2, 2));
    },
  },
  {
    id: 'delete',
    steps: `${selected}, then Del`,
    async run(r, pos) {
      await r.select(pos);
      await r.key('Delete');
    },
  },
  {
    id: 'cut',
    steps: `${selected}, then Ctrl+X`,
    async run(r, pos) {
      await r.select(pos);
      await r.key('Control+x');
    },
  },
  {
    id: 'paste',
    steps: `${pasted}, Enter`,
    async run(r, pos) {
      await pasteAt(r, pos);
      await r.key('Enter');
    },
  },
  {
    id: 'paste-twice',
    steps: `${pasted}, the pointer at 74,46, Ctrl+V (the first piece floating), Enter`,
    async run(r, pos) {
      await pasteAt(r, pos);
      const first = await r.state();
      await r.hover(r.pt(pos, 74, 46));
      await r.key('Control+v');
      // As a user sees the second piece come (a question of the first piece's cells stops it).
      await r.waitFloating(3000, first.floating);
      await r.key('Enter');
    },
  },
  {
    id: 'move',
    steps: `${selected}, Move (V): a drag from 32,20 to 53,33, then Enter`,
    async run(r, pos) {
      await r.select(pos);
      await r.key('v');
      await moveDrag(r, pos);
      await r.key('Enter');
    },
  },
  {
    id: 'move-esc',
    steps: `${selected}, Move (V): a press at 32,20, a drag to 53,33, Esc during the drag, the release, then Enter (the piece put down where it was)`,
    async run(r, pos) {
      await r.select(pos);
      await r.key('v');
      const m = r.page.mouse;
      await m.move(...r.at(r.pt(pos, 32, 20)), { steps: 2 });
      await m.down();
      await m.move(...r.at(r.pt(pos, 42, 26)), { steps: 3 });
      await m.move(...r.at(r.pt(pos, 53, 33)), { steps: 3 });
      await r.frames();
      await r.key('Escape');
      await m.up();
      await r.frames();
      await r.key('Enter');
    },
  },
  {
    id: 'lift-back',
    steps: `${selected}, Move (V): a drag from 32,20 to 53,33, then Esc (the piece put back)`,
    async run(r, pos) {
      await r.select(pos);
      await r.key('v');
      await moveDrag(r, pos);
      await r.frames();
      await r.key('Escape');
    },
  },
  {
    id: 'flip',
    steps: `${selected}, Shift+H (the selection lifted and flipped), Enter`,
    async run(r, pos) {
      await r.select(pos);
      await r.key('Shift+H');
      await r.frames();
      await r.key('Enter');
    },
  },
  {
    id: 'rotate',
    steps: `${pasted}, Shift+R (the floating piece turned), Enter`,
    async run(r, pos) {
      await pasteAt(r, pos);
      await r.key('Shift+R');
      await r.frames();
      await r.key('Enter');
    },
  },
  menuEdit('outline', 'outline', 'Transform ▸ Outline'),
  menuEdit('shadow', 'shadow', 'Transform ▸ Drop shadow'),
  menuEdit('fill-secondary', 'fillSecondary', 'Fill with secondary'),
  menuEdit('strays', 'cleanStrays', 'Clean up strays'),
  {
    id: 'report-recolor',
    modes: ['keep'],
    steps: 'Pencil (B), brush 4: a stroke from 1,1 through 12,8 to 30,4, then the report\'s "Recolor cells" button',
    async run(r, pos) {
      await r.key('b');
      await r.options({ brush: 4 });
      await r.drag([r.pt(pos, 1, 1), r.pt(pos, 12, 8), r.pt(pos, 30, 4)]);
      await r.options({ brush: 1 });
      await r.settled();
      const button = r.page.locator('.toast button', { hasText: 'Recolor cells' });
      if ((await button.count()) === 0) return 'no "Recolor cells" button offered';
      await button.first().click();
      return null;
    },
  },
  {
    id: 'question+pencil',
    modes: ['keep'],
    steps: `${gradient} (the cells ask); then Pencil (B): a stroke from 50,30 to 60,34`,
    async run(r, pos) {
      await gradientAt(r, pos);
      await r.settled();
      await r.key('b');
      await r.drag([r.pt(pos, 50, 30), r.pt(pos, 55, 32), r.pt(pos, 60, 34)]);
    },
  },
  {
    id: 'question+paste',
    modes: ['keep'],
    steps: `${selected}, Ctrl+C, Ctrl+D; ${gradient} (the cells ask); the pointer at 53,33, Ctrl+V, Enter`,
    async run(r, pos) {
      await r.select(pos);
      await r.copy();
      await r.key('Control+d');
      await gradientAt(r, pos);
      await r.settled();
      await r.hover(r.pt(pos, 53, 33));
      await r.key('Control+v');
      await r.waitFloating();
      await r.key('Enter');
    },
  },
];
const caseIds = list(
  '--cases',
  cases.map((c) => c.id),
);
for (const id of caseIds) if (!cases.some((c) => c.id === id)) throw new Error(`no case "${id}" (${cases.map((c) => c.id).join(', ')})`);

// ---- what a case did ----

const recoloredPattern = /(One of your pixels|([\d,]+) of your pixels|([\d,]+) pixels?, [\d,]+ of them yours,|([\d,]+) pixels?) recolored so/g;
const notFitPattern = /([\d,]+) pixels? didn't fit/g;
const num = (s) => Number(String(s).replace(/,/g, ''));

// The recoloured counts of every distinct report among the texts.
function recoloredCounts(texts) {
  const seen = new Map();
  for (const t of texts)
    for (const m of t.matchAll(recoloredPattern)) {
      const n = m[1] === 'One of your pixels' ? 1 : num(m[2] ?? m[3] ?? m[4]);
      seen.set(m[0] + '@' + t.indexOf(m[0]), n);
    }
  // The same report grows as notices join it: one count per distinct sentence.
  const bySentence = new Map();
  for (const [k, n] of seen) bySentence.set(k.replace(/@\d+$/, ''), n);
  return [...bySentence.values()];
}

function analyse(rec, before, after, take, sent) {
  const n = before.w * before.h;
  const b = fromB64(before.shown);
  const a = after.w === before.w && after.h === before.h ? fromB64(after.shown) : null;
  const base = fromB64(before.base);
  const asked = askedOf(take.asked);
  const want = (p) => (asked[p] === 255 ? base[p] : asked[p] & 15);
  rec.asked = 0;
  rec.askedChange = 0;
  if (asked)
    for (let p = 0; p < asked.length; p++)
      if (asked[p] >= 0) {
        rec.asked++;
        if (want(p) !== b[p]) rec.askedChange++;
      }
  // Each sent pixel's last value and the label of its paint.
  const sentMap = new Map();
  const sentBy = new Map();
  for (const call of sent)
    for (const [p, v] of call.records ?? []) {
      sentMap.set(p, v);
      sentBy.set(p, call.label);
    }
  rec.sent = sentMap.size;
  rec.paints = sent.filter((c) => c.command === 'paint').map((c) => c.label);
  rec.commands = [...new Set(sent.map((c) => c.command))];
  rec.changed = 0;
  rec.recoloredShown = 0;
  const changedSet = new Set();
  if (a)
    for (let p = 0; p < n; p++)
      if (a[p] !== b[p]) {
        rec.changed++;
        changedSet.add(p);
        if (!asked || asked[p] < 0 || a[p] !== want(p)) rec.recoloredShown++;
      }
  const flag = (kind, text) => rec.flags.push({ kind, text });
  const xy = (p) => `(${p % before.w}, ${Math.floor(p / before.w)})`;
  // a: a sent pixel left at its colour while asked another: sent as the colour it had, or sent as
  // asked while the render shows the old colour in a cell it doesn't mark as clashing (the modes
  // whose render shows what the C64 shows mark such a cell under "allow").
  const colourOf = (p, v) => (v === 255 ? base[p] : v & 15);
  const [ccw, cch] = after.clashCell ?? [8, 8];
  const clashing = new Set(after.clash ?? []);
  const cellKey = (p) => `${Math.floor((p % before.w) / ccw)},${Math.floor(Math.floor(p / before.w) / cch)}`;
  rec.renderKept = 0;
  rec.renderKeptClash = 0;
  if (a && asked) {
    const ownColour = [];
    const kept = [];
    let same = 0;
    for (const [p, v] of sentMap) {
      if (a[p] !== b[p]) continue;
      if (asked[p] < 0 || want(p) === b[p]) {
        same++;
        continue;
      }
      if (colourOf(p, v) === b[p]) ownColour.push(p);
      // A charset logo shows each colour painted as the letter's or the background's.
      else if (clashing.has(cellKey(p)) || after.letters) rec.renderKeptClash++;
      else kept.push(p);
    }
    rec.sentSame = same;
    rec.renderKept = kept.length;
    const show = (list) =>
      list
        .slice(0, 4)
        .map((p) => `${xy(p)} showed ${b[p]}, asked ${asked[p]}, sent ${sentMap.get(p)} in "${sentBy.get(p)}"`)
        .join('; ');
    // The pixels sent as the colour they showed are judged at each landing, below.
    rec.sentOwnColour = ownColour.length;
    if (kept.length) flag('a', `${kept.length} pixels sent as asked that the render shows in their old colour, their cells not marked as clashing, e.g. ${show(kept)}`);
  }
  // The same, judged as each landing is sent (a later step of the case may paint the pixel again).
  for (const l of take.landings) {
    const show = (list) => list.slice(0, 4).map(([p, now, ask, v]) => `${xy(p)} showed ${now}, asked ${ask}, sent ${v}`).join('; ');
    if (l.owns) flag('a', `"${l.label}" (${l.mode}) sends ${l.owns} pixels as the colour they show while asked another, e.g. ${show(l.own)}`);
    if (l.refusedSents) flag('c', `"${l.label}" (${l.mode}) reports ${l.refusedSents} pixels as not fitting and sends them in their asked colour, e.g. ${show(l.refusedSent)}`);
    // Its own report is the last sentence of the toast it showed.
    const counts = l.said ? recoloredCounts([l.said]) : [];
    const said = counts.at(-1);
    if (said !== undefined && said !== l.notAsked)
      flag('b', `"${l.label}" (${l.mode}) says ${said} recolored; it sends ${l.notAsked} pixels to a colour not asked that they don't show yet: "${l.said}"`);
    if (l.refused > 0 && l.notAsked > 0 && !recoloredPattern.test(l.said ?? '')) rec.notes.push(`"${l.label}" reports ${l.refused} pixels that didn't fit and not the ${l.notAsked} it recolours`);
    recoloredPattern.lastIndex = 0;
  }
  // Every text the toast showed in the case.
  const texts = [...new Set([rec.now?.text, rec.settledToast?.text, ...take.toasts.map((t) => t.toast?.text)].filter(Boolean))];
  rec.texts = texts;
  // b: the recoloured count against the pixels that changed to a colour not asked.
  const counts = recoloredCounts(texts);
  if (counts.length && take.landings.length === 1) {
    const said = counts.reduce((x, y) => x + y, 0);
    rec.recoloredSaid = said;
    if (said !== rec.recoloredShown)
      flag('b', `the toast says ${counts.join(' + ')} recolored; ${rec.recoloredShown} pixels changed to a colour not asked (${rec.changed} changed)`);
  }
  // c: notices naming what didn't happen.
  const final = rec.settledToast?.text ?? '';
  const landed = rec.landed.length > 0;
  if (counts.length && rec.changed === 0) flag('c', `"recolored" with no pixel changed: "${texts.find((t) => / recolored so /.test(t))}"`);
  for (const t of texts) if (/kept as drawn/.test(t) && !landed) flag('c', `"${t}" with no step landed`);
  for (const s of [rec.now, rec.settledToast, ...take.toasts.map((t) => ({ ...t.toast, floating: t.floating }))])
    if (s?.buttons?.includes('Undo') && !landed) {
      flag('c', `an Undo offered with no step landed: "${s.text}"`);
      break;
    }
  if (/(^|\. )Pasted/.test(final) && !after.floating) flag('c', `"${final}" once nothing floats`);
  const pieceCase = ['paste', 'paste-twice', 'move', 'move-esc', 'lift-back', 'flip', 'rotate', 'question+paste'].includes(rec.case);
  if (pieceCase && /couldn't be cleared/.test(final) && !after.floating) flag('c', `"${final}" once the piece is down`);
  // The pixels the reports named as not fitting that show their asked colour after all.
  if (a && asked && take.refused.length && rec.paints.length <= 1) {
    const shownAsAsked = take.refused.filter((p) => asked[p] >= 0 && a[p] === want(p) && want(p) !== b[p]);
    rec.refused = take.refused.length;
    if (shownAsAsked.length)
      flag(
        'c',
        `${shownAsAsked.length} of the ${take.refused.length} pixels the report says didn't fit show their asked colour, e.g. ${shownAsAsked
          .slice(0, 4)
          .map((p) => `${xy(p)} ${b[p]}→${a[p]}, asked ${asked[p]}${sentMap.has(p) ? `, sent ${sentMap.get(p)} in "${sentBy.get(p)}"` : ', not sent'}`)
          .join('; ')}`,
      );
  }
  if (/^Cut /.test(final) && rec.changed === 0 && rec.askedChange > 0 && !rec.pending) flag('c', `"${final}" with nothing changed`);
  if (/^Cleaned up/.test(final) && !landed) flag('c', `"${final}" with no step landed`);
  if (rec.askedChange > 0 && !landed && !rec.pending && texts.length === 0)
    flag('c', `${rec.askedChange} pixels asked to change, nothing landed and nothing said`);
  if (['outline', 'shadow'].includes(rec.case) && before.mask && after.mask) {
    const m0 = fromB64(before.mask);
    const m1 = fromB64(after.mask);
    let grown = 0;
    let notLanded = 0;
    for (let p = 0; p < m1.length; p++)
      if (m1[p] && !m0[p]) {
        grown++;
        if (!sentMap.has(p)) notLanded++;
      }
    rec.grown = grown;
    if (notLanded) flag('c', `the selection grew by ${notLanded} pixels that weren't sent (${grown} grown, ${rec.sent} sent)`);
  }
  // d: a question waiting while the toast doesn't show it.
  for (const [when, s] of [
    ['right after', { toast: rec.now, pending: rec.pendingNow }],
    ['settled', { toast: rec.settledToast, pending: rec.pending }],
    ...take.toasts.map((t) => ['meanwhile', t]),
  ])
    if (s.pending && !(s.toast?.question || s.toast?.buttons?.includes('Keep what fits'))) {
      flag('d', `${when}: a question waits, the toast shows ${s.toast ? `"${s.toast.text}" [${s.toast.buttons.join(', ')}]` : 'nothing'}`);
      break;
    }
  // e: cells that kept the rule and break it now.
  if ((rec.mode === 'recolor' || rec.mode === 'keep') && a) {
    if (before.bad && after.bad) {
      const was = new Set(before.bad);
      const now = after.bad.filter((c) => !was.has(c));
      if (now.length) flag('e', `${now.length} cells keep the page's cell rule no more (cells/units ${now.slice(0, 6).join(', ')})`);
    }
    // In the character modes a clash is a character the charset has no room for, not a cell rule.
    const was = new Set(before.clash);
    const now = after.clash.filter((c) => !was.has(c));
    rec.newClashes = now.length;
    if (now.length && !['chars', 'charset'].includes(after.clashKind)) flag('e', `${now.length} cells clash now that didn't (cells ${now.slice(0, 6).join(' ')})`);
  }
  // f: a piece put down where it was.
  if (['move-esc', 'lift-back'].includes(rec.case) && rec.changed > 0) {
    const ps = [...changedSet].slice(0, 4);
    flag('f', `${rec.changed} pixels changed, e.g. ${ps.map((p) => `${xy(p)} ${b[p]}→${a[p]}${sentMap.has(p) ? ` (sent ${sentMap.get(p)})` : ''}`).join('; ')}`);
  }
  for (const e of take.errors) flag('page', e);
}

async function runCase(r, format, mode, c, pos, done) {
  const rec = { format, family: familyOf(format), mode, case: c.id, pos, flags: [], notes: [], landed: [] };
  await r.page.evaluate(() => window.__sweepTake());
  const before = await r.state(true);
  const callsFrom = r.calls.length;
  r.phase = 'case';
  let skipped = null;
  try {
    skipped = await c.run(r, pos);
    await r.frames();
    const now = await r.state();
    rec.now = now.toast;
    rec.pendingNow = now.pending;
    await r.settled();
    await r.page.waitForTimeout(settleMs);
    await r.settled();
  } catch (e) {
    rec.flags.push({ kind: 'run', text: String(e.message ?? e).split('\n')[0] });
  }
  if (skipped) rec.notes.push(skipped);
  const after = await r.state(true);
  r.phase = 'after';
  const take = await r.page.evaluate((waiting) => window.__sweepTake(waiting), after.pending);
  rec.settledToast = after.toast;
  rec.pending = after.pending;
  rec.floating = after.floating !== null;
  const doneBefore = before.history.filter(([, d]) => d).length;
  rec.landed = after.history.slice(doneBefore).filter(([, d]) => d).map(([l]) => l);
  rec.toasts = take.toasts.filter((t) => t.toast).map((t) => ({ text: t.toast.text, buttons: t.toast.buttons, question: t.toast.question, pending: t.pending }));
  rec.commits = take.commits;
  const sent = r.calls.slice(callsFrom).filter((call) => call.phase === 'case');
  analyse(rec, before, after, take, sent);
  // An Undo the settled toast offers takes back the case's last step, the one it names.
  if (rec.settledToast?.buttons.includes('Undo')) {
    const done = after.history.filter(([, d]) => d).length;
    r.phase = 'undo';
    await r.page.locator('.toast button', { hasText: 'Undo' }).first().click();
    await r.settled();
    const now = (await r.state()).history;
    const undone = now.filter(([, d]) => d).length === done - 1 ? now[done - 1][0] : null;
    rec.undone = undone;
    const text = rec.settledToast.text;
    const named = /([A-Z][\w ]*?) kept as drawn/.exec(text)?.[1] ?? /^([^:.]+):/.exec(text)?.[1] ?? null;
    if (undone === null) rec.flags.push({ kind: 'c', text: `the toast's Undo took back no step (${done} done before it)` });
    else if (undone !== rec.landed.at(-1) || (named && !undone.startsWith(named)))
      rec.flags.push({ kind: 'c', text: `the toast's Undo took back "${undone}"; the case landed ${rec.landed.join(' + ') || 'nothing'} and the toast names ${named ? `"${named}"` : 'no step'}: "${rec.settledToast.text}"` });
  }
  rec.sentSample = sent
    .flatMap((call) => call.records ?? [])
    .slice(0, 6)
    .map(([p, v]) => [p % before.w, Math.floor(p / before.w), v]);
  await r.reset(done);
  return rec;
}

// Colours that few pixels show: the primary the rarest (so that cells must make room for it), the
// secondary the next.
function rareColours(state) {
  const shown = fromB64(state.shown);
  const counts = new Array(16).fill(0);
  for (const v of shown) counts[v]++;
  const order = [...counts.keys()].sort((x, y) => counts[x] - counts[y] || x - y);
  return [order[0], order[1]];
}

async function runFormat(server, work, format, pictureBytes, roseBytes, testPage, say) {
  const records = [];
  const url = new URL(server.url);
  const origin = url.origin;
  const { context, page } = await openBenchPage(work, `${origin}${testPage.base}index.html?api=${url.port}&root=1`, { width: 1400, height: 1000 }, pictureBytes, async (p) => {
    await serveTestPage(p, origin, testPage.dir, testPage.base);
  });
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e.message ?? e)));
  try {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    await page.evaluate(installSweep);
    const r = new Runner(page);
    // The format chosen in the Format panel, as a user does (its catalogue size), at quality fast.
    await page.evaluate(() => window.__vardello.updateSettings((s) => void (s.quality = 'fast'), 'Quality'));
    await formatSettled(page, await page.evaluate(() => window.__vardello.getState().doc.settings.format));
    await page.locator('select.format-select').selectOption(format);
    await formatSettled(page, format);
    await page.evaluate(() => window.__testPage.documentStore.set({ fit: true }));
    await r.settled();
    await r.frames();
    await r.geometry();
    const first = await r.state(true);
    const [primary, secondary] = rareColours(first);
    await page.evaluate(
      ([p, s]) => {
        window.__testPage.documentStore.set({ primary: p, secondary: s });
        window.__testPage.toolStore.setOptions({ brush: 1, mirror: 'none', fillRegion: 'contig', gradRegion: 'all', leave: 'background', transparent: -1, pasteDither: 'nearest' });
      },
      [primary, secondary],
    );
    await page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      await window.__vardelloStamp.load(new Blob([bytes], { type: 'image/png' }), 'rose.png');
    }, roseBytes.toString('base64'));
    // The first Pencil step, in the picture's middle.
    await page.keyboard.press('b');
    const { w, h } = r.geo;
    await r.drag([
      [Math.floor(w / 2) - 4, Math.floor(h / 2)],
      [Math.floor(w / 2) + 4, Math.floor(h / 2) + 2],
    ]);
    await r.settled();
    const done = (await r.state()).history.filter(([, d]) => d).length;
    await r.reset(done);
    const limits = await page.evaluate(() => window.__testPage.paint.cellRule(window.__testPage.documentStore.getState().pic) !== null);
    const modes = limits ? modesWanted : ['allow'];
    say(`${format}: ${first.w} × ${first.h}, primary ${primary}, secondary ${secondary}, ${limits ? 'cell limits' : 'no cell limits'}, first step "${(await r.state()).history.at(-1)?.[0]}"`);
    for (const mode of modes) {
      if (limits) {
        r.phase = 'setup';
        if (!(await r.menu(`cells-${mode}`))) say(`${format}: Edit ▸ Cell limits ▸ ${modeText[mode]} is off`);
        await r.frames();
      }
      const now = await page.evaluate(() => window.__testPage.toolStore.getState().cellMode);
      const label = limits ? mode : 'none';
      for (const c of cases) {
        if (!caseIds.includes(c.id)) continue;
        if (c.modes && !c.modes.includes(limits ? mode : 'keep')) continue;
        if (c.modes && !limits) continue;
        for (const pos of positions) {
          const rec = await runCase(r, format, label, c, pos, done);
          rec.cellMode = now;
          if (problems.length) rec.flags.push(...problems.splice(0).map((text) => ({ kind: 'page', text })));
          records.push(rec);
        }
      }
      say(`${format} ${label}: ${records.filter((x) => x.mode === label).length} cases, ${records.filter((x) => x.mode === label && x.flags.length).length} flagged`);
    }
  } finally {
    await context.close();
  }
  return records;
}

// ---- the report ----

const short = (t, n = 72) => (t && t.length > n ? `${t.slice(0, n - 1)}…` : (t ?? ''));

function describe(rec) {
  const toast = rec.settledToast ?? (rec.now ? { ...rec.now, gone: true } : null);
  const notice = toast ? `"${short(toast.text)}"${toast.buttons.length ? ` [${toast.buttons.join(', ')}]` : ''}${toast.gone ? ' (gone by then)' : ''}` : '—';
  const lands = rec.landed.length ? `${rec.landed.join(' + ')}: ${rec.changed} px` : rec.pending ? 'question waits' : rec.changed ? `no step, ${rec.changed} px` : 'nothing';
  return `${lands} · ${notice}${rec.flags.length ? ` · FLAG ${[...new Set(rec.flags.map((f) => f.kind))].join('')}` : ''}`;
}

function printTables(records) {
  for (const fam of families) {
    const inFam = records.filter((r) => r.family === fam.name);
    if (!inFam.length) continue;
    for (const mode of ['recolor', 'keep', 'allow', 'none']) {
      const rows = inFam.filter((r) => r.mode === mode);
      if (!rows.length) continue;
      console.log(`\n== ${fam.name} (${[...new Set(rows.map((r) => r.format))].join(', ')}) — ${mode === 'none' ? 'no cell limits' : modeText[mode]} ==`);
      for (const c of cases)
        for (const pos of positions) {
          const here = rows.filter((r) => r.case === c.id && r.pos === pos);
          if (!here.length) continue;
          const lines = here.map((r) => [r.format, describe(r)]);
          // One line where every format of the family says and lands alike (counts aside).
          const shape = (s) => s.replace(/[\d,]+/g, '#');
          if (lines.length > 1 && lines.every(([, d]) => shape(d) === shape(lines[0][1])))
            console.log(`  ${`${c.id}@${pos}`.padEnd(20)} ${lines[0][1].replace(/: \d+ px/, `: ${here.map((r) => r.changed).join('/')} px`)}`);
          else for (const [f, d] of lines) console.log(`  ${`${c.id}@${pos}`.padEnd(20)} ${f.padEnd(10)} ${d}`);
        }
    }
  }
}

function printFlags(records) {
  const flagged = records.filter((r) => r.flags.length);
  console.log(`\n== Flagged: ${flagged.length} of ${records.length} cases ==`);
  for (const r of flagged) {
    const c = cases.find((x) => x.id === r.case);
    console.log(`\n${r.format} (${r.family}), ${r.mode === 'none' ? 'no cell limits' : `"${modeText[r.mode]}"`}, ${r.case} at ${r.pos === 'tl' ? 'the top-left corner' : 'the bottom-right edge'}`);
    console.log(`  steps: ${c.steps}`);
    for (const f of r.flags) console.log(`  [${f.kind}] ${f.text}`);
    console.log(`  landed: ${r.landed.join(' + ') || 'nothing'}; asked ${r.asked} (${r.askedChange} to change), sent ${r.sent} in ${r.paints.length} paint(s), ${r.changed} changed (${r.recoloredShown} not to the colour asked)`);
    console.log(`  commits: ${r.commits.map((m) => `${m.label} (${m.mode}${m.derived ? ', derived' : ''}, ${m.asks} asks, ${m.changes} changes)`).join('; ') || 'none'}`);
    if (r.sentSample.length) console.log(`  first pixels sent (x, y, value): ${r.sentSample.map((s) => `(${s.join(', ')})`).join(' ')}`);
    console.log(`  toast right after: ${r.now ? `"${r.now.text}" [${r.now.buttons.join(', ')}]` : 'none'}${r.pendingNow ? ' (a question waits)' : ''}`);
    console.log(`  toast settled:     ${r.settledToast ? `"${r.settledToast.text}" [${r.settledToast.buttons.join(', ')}]` : 'none'}${r.pending ? ' (a question waits)' : ''}`);
    if (r.toasts.length > 1) console.log(`  toasts meanwhile: ${r.toasts.map((t) => `"${short(t.text, 90)}"${t.pending ? ' (question waits)' : ''}`).join(' → ')}`);
  }
  const notes = [];
  for (const rec of records.filter((x) => x.mode === 'recolor')) {
    const keep = records.find((x) => x.mode === 'keep' && x.format === rec.format && x.case === rec.case && x.pos === rec.pos);
    if (keep && rec.changed < keep.changed) notes.push(`${rec.format} ${rec.case}@${rec.pos}: "recolor" changed ${rec.changed} px, "keep" ${keep.changed} (landed ${rec.landed.join(' + ') || 'nothing'} / ${keep.landed.join(' + ') || 'nothing'})`);
  }
  for (const rec of records) for (const n of rec.notes) notes.push(`${rec.format} ${rec.mode} ${rec.case}@${rec.pos}: ${n}`);
  if (notes.length) {
    console.log(`\n== Notes (g: "recolor" landing fewer pixels than "keep"; cases not run as planned) ==`);
    for (const n of notes) console.log(`  ${n}`);
  }
}

// ---- the run ----

const work = mkdtempSync(join(tmpdir(), 'vardello-notices-'));
const started = Date.now();
const records = [];
try {
  const plasma = join(work, 'plasma.png');
  execFileSync('convert', ['-seed', '7', '-size', '320x200', 'plasma:', plasma]);
  const rose = join(work, 'rose.png');
  execFileSync('convert', ['rose:', rose]);
  const pictureBytes = readFileSync(plasma);
  const roseBytes = readFileSync(rose);
  let testPageDir = option('--test-page', null);
  const { buildTestPage, testPageBase } = await import('../ui/scripts/build_test_page.mjs');
  if (!testPageDir) {
    testPageDir = join(work, 'testpage');
    await buildTestPage(testPageDir);
  } else if (!existsSync(join(testPageDir, 'index.html'))) throw new Error(`${testPageDir} holds no built page`);
  const testPage = { dir: normalize(testPageDir), base: testPageBase };
  const say = (s) => console.error(`[${((Date.now() - started) / 1000).toFixed(0)} s] ${s}`);
  const queue = [...formats];
  // Each format on a server of its own: a document's settings (its size among them) carry over to
  // the next picture opened.
  const worker = async () => {
    for (let format = queue.shift(); format; format = queue.shift()) {
      const server = await startDevserver(devserver, work);
      try {
        records.push(...(await runFormat(server, work, format, pictureBytes, roseBytes, testPage, say)));
      } catch (e) {
        say(`${format}: the run stopped: ${String(e.message ?? e).split('\n')[0]}`);
        records.push({ format, family: familyOf(format), mode: 'none', case: 'run', pos: '', flags: [{ kind: 'run', text: String(e.message ?? e).split('\n')[0] }], notes: [], landed: [] });
      } finally {
        server.stop();
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(jobs, formats.length) }, worker));
} finally {
  rmSync(work, { recursive: true, force: true });
}

records.sort((a, b) => allFormats.indexOf(a.format) - allFormats.indexOf(b.format));
const ran = records.filter((r) => r.case !== 'run');
printTables(ran);
printFlags(records.map((r) => ({ sentSample: [], paints: [], commits: [], toasts: [], ...r })));
console.log(`\n${records.length} cases in ${((Date.now() - started) / 60000).toFixed(1)} minutes`);
if (outFile) writeFileSync(outFile, JSON.stringify(records, null, 1));
