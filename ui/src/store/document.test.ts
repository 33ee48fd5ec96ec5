import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBackend, flush } from '../testing/fake_backend';
import { RequestChain } from './chain';
import { catalogueFixture, renderFixture, settingsFixture, snapshotFixture, sourceFixture } from '../testing/replies';
import { createDocumentStore, paintBody, type DocState, type DocumentStore, type Picture, type Settings } from './document';
import { rotatedSize, type PreviewImaging } from './source_preview';

const baseSettings = (): Settings =>
  settingsFixture((s) => {
    s.w = 320;
    s.dither.method = 'bayer4';
    s.dither.strength = 0.5;
  });

function snapshot(settings: Settings, extra: Partial<DocState> = {}): DocState {
  return snapshotFixture({ settings, source: sourceFixture('rose.png', 400, 300), ...extra });
}

function renderReply(w: number, h: number, clashes: number, extra: Parameters<typeof renderFixture>[2] = {}) {
  const clash = Array.from({ length: clashes }, (_, i) => ({ cx: i, cy: 0 }));
  const bytes = new Uint8Array(3 * w * h);
  bytes.fill(1, 0, w * h);
  bytes.fill(2, w * h, 2 * w * h);
  bytes.fill(255, 2 * w * h);
  return { json: renderFixture(w, h, { clash, ...extra }), bytes };
}

const imaging: PreviewImaging = {
  async fromRgba(w, h) {
    return { width: w, height: h };
  },
  reorient(_bmp, _from, to, size) {
    const full = rotatedSize(size[0], size[1], to.rotate);
    return { image: { width: full[0], height: full[1] }, full };
  },
};

let backend: FakeBackend;
let confirmed: Settings;
let docExtra: Partial<DocState>;
let clashes: number;
let storage: Map<string, string>;

function makeStore() {
  return createDocumentStore({
    call: backend.call,
    chain: new RequestChain(),
    imaging,
    broadcasts: { changed() {}, frame() {} },
    now: () => Date.now(),
  });
}

// A store booted on the fake back end, its first render and source preview done.
async function booted() {
  const doc = makeStore();
  await doc.boot();
  await doc.loadSourcePreview();
  await flush();
  return doc;
}

beforeEach(() => {
  storage = new Map();
  vi.stubGlobal('localStorage', {
    getItem: (k: string) => storage.get(k) ?? null,
    setItem: (k: string, v: string) => void storage.set(k, v),
  });
  confirmed = baseSettings();
  docExtra = {};
  clashes = 0;
  backend = new FakeBackend()
    .on('init', { json: catalogueFixture() })
    .on('state', () => ({ json: snapshot(confirmed, docExtra) }))
    .on('render', () => renderReply(4, 2, clashes))
    .on('source_preview', () => {
      const full = rotatedSize(400, 300, confirmed.frame.rotate);
      return { json: { w: full[0] / 10, h: full[1] / 10, full }, bytes: new Uint8Array(full[0] * full[1] * 0.04) };
    })
    .on('set_settings', (args) => {
      confirmed = args.settings;
      return { json: snapshot(confirmed, docExtra) };
    })
    .on('refine', { json: { refined: true, held: false } });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('start-up and rendering', () => {
  it('boots with init, state, render and slices the planes out of the reply', async () => {
    const doc = await booted();
    expect(backend.commands().slice(0, 3)).toEqual(['init', 'state', 'render']);
    const pic = doc.getState().pic!;
    expect([pic.shown.length, pic.base.length, pic.layer.length]).toEqual([8, 8, 8]);
    expect([pic.shown[0], pic.base[0], pic.layer[0], pic.sketch]).toEqual([1, 2, 255, null]);
    expect(pic.doc).toBe(0);
    expect(doc.getState().init?.version).toBe('0.1.0');
  });

  it('sends exactly one more render for three asked during one in flight', async () => {
    const doc = await booted();
    backend.hold('render');
    void doc.render();
    await flush();
    expect(doc.getState().busy).toBe(true);
    void doc.render();
    void doc.render();
    void doc.render();
    const before = backend.count('render');
    backend.release('render');
    await flush();
    expect(backend.count('render')).toBe(before + 1);
    expect(doc.getState().busy).toBe(false);
  });

  it('keeps the old picture and says why when a render fails', async () => {
    const doc = await booted();
    const pic = doc.getState().pic;
    backend.on('render', { error: 'The picture is too large.' });
    await doc.render();
    expect(doc.getState().pic).toBe(pic);
    expect(doc.getState().renderError).toBe('The picture is too large.');
    backend.on('render', () => renderReply(4, 2, 0));
    await doc.render();
    expect(doc.getState().renderError).toBeNull();
  });
});

describe('settings queue', () => {
  it('folds a drag into one entry and queues its release as a second', async () => {
    const doc = await booted();
    backend.hold('set_settings');
    const strength = (v: number, merge: boolean) =>
      doc.updateSettings((s) => (s.dither.strength = v), 'Strength', merge);
    strength(0.6, true);
    await flush();
    strength(0.7, true);
    strength(0.8, true);
    expect(doc.queuedSettings.map((e) => e.s.dither.strength)).toEqual([0.8]);
    strength(0.9, false);
    expect(doc.queuedSettings.map((e) => [e.label, e.s.dither.strength, e.merge])).toEqual([
      ['Strength', 0.8, true],
      ['Strength', 0.9, false],
    ]);
    // The controls show the newest value at once.
    expect(doc.getState().doc!.settings.dither.strength).toBe(0.9);
    backend.release('set_settings');
    await flush();
    const sent = backend.sent.filter((s) => s.command === 'set_settings');
    expect(sent.map((s) => backend.argsOf('set_settings', s.args)?.settings.dither.strength)).toEqual([0.6, 0.8, 0.9]);
    expect(sent.map((s) => s.args.merge)).toEqual([true, true, false]);
    expect(backend.commands().at(-1)).toBe('render');
  });

  // The render's `ms` carries the dither strength the back end rendered with.
  function strengthRenders() {
    backend.on('render', () => renderReply(4, 2, 0, { ms: confirmed.dither.strength }));
  }

  it('renders each change that goes out newest right behind it, shown with its settings', async () => {
    strengthRenders();
    // Each change answered is a step of the history, as the back end's are.
    const history: { label: string; done: boolean }[] = [];
    backend.on('set_settings', (args) => {
      confirmed = args.settings;
      history.push({ label: args.label ?? '', done: true });
      return { json: snapshot(confirmed, { history: [...history] }) };
    });
    const doc = await booted();
    // Each picture with the settings shown beside it; no store update shows confirmed settings
    // without their picture.
    const shown: [number, number][] = [];
    let local = false;
    let docAlone = 0;
    doc.subscribe((s, p) => {
      if (s.pic !== p.pic) shown.push([s.pic!.ms, s.doc!.settings.dither.strength]);
      else if (s.doc !== p.doc && !local) docAlone++;
    });
    const strength = (v: number, merge: boolean) => {
      local = true;
      doc.updateSettings((s) => (s.dither.strength = v), 'Strength', merge);
      local = false;
    };
    const start = backend.sent.length;
    backend.hold('set_settings');
    strength(0.6, true);
    await flush();
    // The render goes out with the change, before its answer.
    expect(backend.commands().slice(start)).toEqual(['set_settings', 'render']);
    strength(0.7, true);
    strength(0.8, true);
    backend.release('set_settings');
    await flush();
    strength(0.9, false);
    await flush();
    expect(backend.commands().slice(start)).toEqual(['set_settings', 'render', 'set_settings', 'render', 'set_settings', 'render']);
    // The first picture (of 0.6) shows while the controls hold the unsent 0.8; the last is the
    // last change's.
    expect(shown).toEqual([[0.6, 0.8], [0.8, 0.8], [0.9, 0.9]]);
    expect(docAlone).toBe(0);
    expect(doc.getState().busy).toBe(false);
  });

  it('reads the kept settings and their picture when a change rendered right behind it is refused', async () => {
    strengthRenders();
    const doc = await booted();
    backend.on('set_settings', { error: 'settings: dither: strength is out of range' });
    doc.updateSettings((s) => (s.dither.strength = 7), 'Strength');
    await flush();
    expect(doc.getState().message).toMatchObject({
      text: 'Strength: dither: strength is out of range. The settings went back to the last ones that worked.',
      kind: 'error',
    });
    expect(backend.commands().slice(-4)).toEqual(['set_settings', 'render', 'state', 'render']);
    expect(doc.getState().doc!.settings.dither.strength).toBe(0.5);
    expect(doc.getState().pic!.ms).toBe(0.5);
    expect(doc.getState().busy).toBe(false);
  });

  it('carries an unsent strength change over an undo made meanwhile', async () => {
    const doc = await booted();
    backend.on('undo', () => ({ json: snapshot({ ...baseSettings(), w: 160 }) }));
    backend.hold('render');
    void doc.render();
    await flush();
    void doc.apply('undo');
    doc.updateSettings((s) => (s.dither.strength = 0.8), 'Strength');
    backend.release('render');
    await flush();
    const settings = doc.getState().doc!.settings;
    expect([settings.w, settings.dither.strength]).toEqual([160, 0.8]);
    const sent = backend.sent.find((s) => s.command === 'set_settings')!;
    expect(sent.args.settings).toMatchObject({ w: 160, dither: { method: 'bayer4', strength: 0.8 } });
  });

  it('explains a refused value, drops the queue and shows the back end settings again', async () => {
    const doc = await booted();
    backend.hold('set_settings');
    backend.on('set_settings', {
      error: 'settings: w: invalid value: integer `-1`, expected usize at line 1 column 12',
    });
    doc.updateSettings((s) => (s.w = -1), 'Width');
    await flush();
    doc.updateSettings((s) => (s.h = 100), 'Height');
    backend.release('set_settings');
    await flush();
    expect(doc.getState().message).toMatchObject({
      text: "Width: -1 isn't a value it can take (a whole number, 0 or more). The settings went back to the last ones that worked.",
      kind: 'error',
    });
    expect(doc.queuedSettings).toHaveLength(0);
    expect(backend.count('set_settings')).toBe(1);
    expect(doc.getState().doc!.settings).toEqual(baseSettings());
    // The next change that lands clears the message.
    backend.on('set_settings', (args) => ({ json: snapshot(args.settings) }));
    doc.updateSettings((s) => (s.w = 160), 'Width');
    await flush();
    expect(doc.getState().message).toBeNull();
  });
});

describe('messages after a render', () => {
  it.each([
    ['hand edits', { edits: 12 }, 'The new settings leave 4 more cells clashing with your hand edits (outlined red); Undo goes back.'],
    [
      'an imported picture',
      { edits: 0, imported: { name: 'logo.kla', read_as: 'Koala', path: null } },
      'The new settings leave 4 more cells of logo.kla clashing (outlined red); Undo goes back.',
    ],
    ['neither', { edits: 0 }, null],
  ])('clashes 10 → 14 with %s', async (_name, extra, text) => {
    docExtra = extra;
    clashes = 10;
    const doc = await booted();
    clashes = 14;
    doc.updateSettings((s) => (s.w = 160), 'Width');
    await flush();
    expect(doc.getState().message?.text ?? null).toBe(text);
  });

  it('puts the preset note in front of the new-clash message', async () => {
    docExtra = { edits: 5 };
    clashes = 1;
    const doc = await booted();
    clashes = 1001;
    backend.on('apply_preset', () => ({ json: snapshot(confirmed, { ...docExtra, note: 'Applied the preset "Soft".' }) }));
    await doc.apply('apply_preset', { name: 'Soft' });
    await flush();
    expect(doc.getState().message?.text).toBe(
      'Applied the preset "Soft". The new settings leave 1,000 more cells clashing with your hand edits (outlined red); Undo goes back.',
    );
  });

  it('puts the note before the history note', async () => {
    const doc = await booted();
    backend.on('bake', () => ({
      json: snapshot(confirmed, { note: 'Frozen: the conversion.', history_note: 'The oldest 3 undo steps were let go.' }),
    }));
    expect(await doc.apply('bake')).toBe(true);
    expect(doc.getState().message?.text).toBe('Frozen: the conversion. The oldest 3 undo steps were let go.');
  });

  it('names a missing source as an error', async () => {
    const doc = await booted();
    backend.on('open_project', () => ({ json: snapshot(confirmed, { missing_source: '/p/rose.png', note: 'Hand edits kept.' }) }));
    await doc.apply('open_project', { path: '/p/a.vardello' });
    expect(doc.getState().message).toMatchObject({
      text: "The source picture /p/rose.png wasn't found. Hand edits kept.",
      kind: 'error',
    });
  });

  it('says a failed document call and leaves the document', async () => {
    const doc = await booted();
    const before = doc.getState().doc;
    backend.on('open_file', { error: "/p/gone.png isn't there any more (moved or deleted?)." });
    expect(await doc.apply('open_file', { path: '/p/gone.png' })).toBe(false);
    expect(doc.getState().doc).toBe(before);
    expect(doc.getState().message?.kind).toBe('error');
  });
});

describe('replacing the document', () => {
  it.each([
    ['keep', true, 0, 0, 0],
    ['no keep', false, 1, 1, 1],
  ])('open_file with %s', async (_name, keep, generation, hookRuns, previewRequests) => {
    const doc = await booted();
    let runs = 0;
    doc.resetHooks.add(() => runs++);
    const previews = backend.count('source_preview');
    // The same source, turned: only a forgotten cache needs the back end.
    backend.on('open_file', () => {
      confirmed = { ...confirmed, frame: { ...confirmed.frame, rotate: 90 } };
      return { json: snapshot(confirmed) };
    });
    expect(await doc.apply('open_file', { path: '/p/rose.png', keep })).toBe(true);
    await flush();
    expect(doc.generation).toBe(generation);
    expect(runs).toBe(hookRuns);
    expect(backend.count('source_preview') - previews).toBe(previewRequests);
    expect(doc.getState().sourceSize).toEqual([300, 400]);
  });

  it('drops a stroke drawn before the document was replaced', async () => {
    const doc = await booted();
    const drawnOn = doc.getState().pic!;
    backend.on('open_file', () => ({ json: snapshot(confirmed) }));
    await doc.apply('open_file', { path: '/p/b.png' });
    await flush();
    expect(doc.strokeIsStale(drawnOn)).toBe(true);
    expect(doc.getState().message?.text).toBe(
      "The picture changed before this stroke landed, so it wasn't painted. Draw it again.",
    );
    expect(doc.strokeIsStale(doc.getState().pic!)).toBe(false);
  });
});

describe('the paint colours of a charset logo', () => {
  const colours = (doc: DocumentStore) => [doc.getState().primary, doc.getState().secondary];

  it.each([
    [5, 0, [1, 0]],
    [0, 0, [0, 1]],
    [3, 9, [1, 0]],
  ])('entering it makes (%i, %i) %j', async (p, s, out) => {
    const doc = await booted();
    doc.set({ primary: p, secondary: s });
    doc.updateSettings((v) => (v.format = 'ecm'), 'Format');
    expect(colours(doc)).toEqual(out);
  });

  it('makes every colour picked in it 0 or 1, and leaves the picks of other formats alone', async () => {
    const doc = await booted();
    doc.set({ primary: 10, secondary: 7 });
    expect(colours(doc)).toEqual([10, 7]);
    doc.updateSettings((v) => (v.format = 'ecm'), 'Format');
    doc.set({ primary: 10 });
    doc.set({ secondary: 5 });
    expect(colours(doc)).toEqual([1, 1]);
    doc.set({ primary: 0, secondary: 14 });
    expect(colours(doc)).toEqual([0, 1]);
    doc.updateSettings((v) => (v.format = 'koala'), 'Format');
    doc.set({ primary: 10 });
    expect(colours(doc)).toEqual([10, 1]);
  });

  it('applies on an undo that brings the format back', async () => {
    const doc = await booted();
    doc.set({ primary: 9, secondary: 9 });
    backend.on('undo', () => ({ json: snapshot({ ...baseSettings(), format: 'ecm' }) }));
    await doc.apply('undo');
    expect(colours(doc)).toEqual([1, 0]);
  });
});

describe('painting', () => {
  it('sends 5-byte records and renders again when the paint fails', async () => {
    const doc = await booted();
    backend.on('paint', { error: 'The picture changed size before this stroke landed, so it wasn\'t painted. Draw it again.' });
    const renders = backend.count('render');
    await doc.paint(new Map([[0x01020304, 7], [5, 255]]), 'Pencil', [4, 2], false);
    await flush();
    const sent = backend.sent.find((s) => s.command === 'paint')!;
    expect([...sent.body]).toEqual([4, 3, 2, 1, 7, 5, 0, 0, 0, 255]);
    expect(sent.args).toEqual({ label: 'Pencil', size: [4, 2], refined: false });
    expect(backend.count('render')).toBe(renders + 1);
    expect(doc.getState().message?.kind).toBe('error');
  });

  // The back end's reading of either body: the pixels and colours in the order sent.
  function readBody(body: Uint8Array, spans: boolean): [number, number][] {
    const view = new DataView(body.buffer, body.byteOffset, body.byteLength);
    const out: [number, number][] = [];
    for (let at = 0; at < body.length; ) {
      if (!spans) {
        out.push([view.getUint32(at, true), body[at + 4]]);
        at += 5;
        continue;
      }
      const first = view.getUint32(at, true);
      const count = view.getUint16(at + 4, true);
      for (let k = 0; k < count; k++) out.push([first + k, body[at + 6 + k]]);
      at += 6 + count;
    }
    return out;
  }

  const run = (from: number, n: number, colour: (k: number) => number): [number, number][] =>
    Array.from({ length: n }, (_, k) => [from + k, colour(k)]);
  it.each([
    ['scattered pixels', [[9, 1], [3, 2], [4, 255], [20, 5]], false, 20],
    ['a fill\'s rows, cell by cell', [...run(0, 8, (k) => k), ...run(320, 8, () => 3), ...run(8, 8, () => 4)], true, 3 * 6 + 24],
    ['a run longer than a span holds', run(5, 70_000, (k) => k & 15), true, 2 * 6 + 70_000],
    ['nothing', [], false, 0],
  ] as const)('sends %s in the smaller body, in their order', (_what, pixels, spans, size) => {
    const changes = new Map<number, number>(pixels);
    const sent = paintBody(changes);
    expect([sent.spans, sent.body.length]).toEqual([spans, size]);
    expect(readBody(sent.body, sent.spans)).toEqual([...changes]);
  });

  it('says the body is spans beside the stroke', async () => {
    const doc = await booted();
    await doc.paint(new Map(run(16, 4, () => 6)), 'Fill', [4, 2], false);
    await flush();
    const sent = backend.sent.find((s) => s.command === 'paint')!;
    expect([...sent.body]).toEqual([16, 0, 0, 0, 4, 0, 6, 6, 6, 6]);
    expect(sent.args).toEqual({ label: 'Fill', size: [4, 2], refined: false, spans: true });
  });

  // The render goes out behind the paint before the paint is answered; the state the paint
  // answered shows in the same store update as the picture that holds the stroke.
  it.each([
    ['painted', null, [[1, 1]]],
    ['refused', 'The picture changed size before this stroke landed, so it wasn\'t painted. Draw it again.', [[0, 0]]],
  ] as const)('shows the render behind a paint with its state: %s', async (_name, error, shown) => {
    let edits = 0;
    backend.on('paint', () => {
      if (error !== null) return { error };
      edits += 1;
      return { json: snapshot(confirmed, { edits }) };
    });
    backend.on('render', () => renderReply(4, 2, 0, { ms: edits }));
    const doc = await booted();
    const updates: [number, number][] = [];
    const local = doc.getState().pic;
    doc.subscribe((s, p) => {
      if (s.pic !== p.pic || s.doc !== p.doc) updates.push([s.pic!.ms, s.doc!.edits ?? 0]);
    });
    const start = backend.sent.length;
    backend.hold('paint');
    const painted = doc.paint(new Map([[3, 5]]), 'Pencil', [4, 2], false);
    await flush();
    expect(backend.commands().slice(start)).toEqual(['paint', 'render']);
    expect(doc.getState().busy).toBe(true);
    backend.release('paint');
    await painted;
    await flush();
    expect(backend.commands().slice(start)).toEqual(['paint', 'render']);
    expect(updates).toEqual(shown);
    expect(doc.getState().pic).not.toBe(local);
    expect(doc.getState().busy).toBe(false);
  });
});

describe('automatic refine', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));

  it('refines 700 ms after a render and renders the refined picture', async () => {
    const doc = await booted();
    await vi.advanceTimersByTimeAsync(699);
    expect(backend.count('refine')).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    expect(backend.count('refine')).toBe(1);
    expect(backend.commands().at(-1)).toBe('render');
    void doc;
  });

  it('waits for the pointer to be released', async () => {
    const doc = await booted();
    doc.pointerPressed();
    await vi.advanceTimersByTimeAsync(2000);
    expect(backend.count('refine')).toBe(0);
    doc.pointerReleased();
    await vi.advanceTimersByTimeAsync(699);
    expect(backend.count('refine')).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.count('refine')).toBe(1);
  });

  it.each([
    ['the preference off', () => storage.set('vardello.autoRefine', '0')],
    ['quality best', () => (confirmed.quality = 'best')],
    ['a format outside the seven', () => (confirmed.format = 'hires16')],
    ['refining held', () => (docExtra = { refine_held: true })],
    ['no source', () => (docExtra = { source: null })],
  ])('sends no refine with %s', async (_name, arrange) => {
    arrange();
    await booted();
    await vi.advanceTimersByTimeAsync(5000);
    expect(backend.count('refine')).toBe(0);
  });

  it('is cancelled by a settings change', async () => {
    const doc = await booted();
    await vi.advanceTimersByTimeAsync(500);
    confirmed.quality = 'best';
    doc.updateSettings((s) => (s.quality = 'best'), 'Quality: Best');
    await vi.advanceTimersByTimeAsync(5000);
    expect(backend.count('refine')).toBe(0);
  });

  it('tells when refining leaves more cells clashing with hand edits', async () => {
    docExtra = { edits: 3 };
    clashes = 2;
    const doc = await booted();
    clashes = 5;
    await vi.advanceTimersByTimeAsync(700);
    await flush();
    expect(doc.getState().message?.text).toBe(
      'Refining to Best leaves 3 more cells clashing with your hand edits (outlined red); Quality: Fast keeps the fast conversion.',
    );
  });
});

describe('source preview', () => {
  it.each([
    ['a 90° turn', { rotate: 90 }, [300, 400], 0],
    ['a 30° turn', { rotate: 30 }, [497, 460], 0],
    ['a mirror', { flip_h: true }, [400, 300], 0],
    ['a matte change', { matte: '#ff0000' }, [400, 300], 1],
  ])('%s', async (_name, change, size, requests) => {
    const doc = await booted();
    expect(doc.getState().sourceSize).toEqual([400, 300]);
    const before = backend.count('source_preview');
    doc.updateSettings((s) => Object.assign(s.frame, change), 'Frame');
    await flush();
    expect(doc.getState().sourceSize).toEqual(size);
    expect(backend.count('source_preview') - before).toBe(requests);
  });

  it('has no bitmap without a source picture', async () => {
    docExtra = { source: null };
    const doc = await booted();
    expect(backend.count('source_preview')).toBe(0);
    expect(doc.getState().sourceImage).toBeNull();
  });
});

describe('broadcasts to the preview window', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] }));

  // A store whose frames are noted with the clock's time as they leave.
  const sending = () => {
    const sent: [string, number][] = [];
    const doc = createDocumentStore({
      call: backend.call,
      chain: new RequestChain(),
      imaging,
      broadcasts: { changed() {}, frame: (url) => void sent.push([url, Date.now()]) },
      now: () => Date.now(),
    });
    return { doc, sent };
  };

  it('sends the first frame at once, then at most one every 100 ms, always the newest', async () => {
    const frames: string[] = [];
    const doc = createDocumentStore({
      call: backend.call,
      chain: new RequestChain(),
      imaging,
      broadcasts: { changed() {}, frame: (url) => void frames.push(url) },
      now: () => Date.now(),
    });
    const canvas = (name: string) => ({ toDataURL: () => name }) as unknown as HTMLCanvasElement;
    doc.broadcastFrame(canvas('a'));
    expect(frames).toEqual(['a']);
    doc.broadcastFrame(canvas('b'));
    await vi.advanceTimersByTimeAsync(50);
    doc.broadcastFrame(canvas('c'));
    await vi.advanceTimersByTimeAsync(49);
    expect(frames).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(1);
    expect(frames).toEqual(['a', 'c']);
    doc.broadcastFrame(canvas('d'));
    await vi.advanceTimersByTimeAsync(99);
    expect(frames).toEqual(['a', 'c']);
    await vi.advanceTimersByTimeAsync(1);
    expect(frames).toEqual(['a', 'c', 'd']);
    // After a quiet 100 ms the next stroke's first frame goes at once again.
    await vi.advanceTimersByTimeAsync(100);
    doc.broadcastFrame(canvas('e'));
    expect(frames).toEqual(['a', 'c', 'd', 'e']);
  });

  it("keeps the frames' 100 ms beat however long a frame takes to encode", async () => {
    const { doc, sent } = sending();
    // Each encoding takes 7 ms of the clock.
    const canvas = (name: string) =>
      ({
        toDataURL: () => {
          vi.setSystemTime(Date.now() + 7);
          return name;
        },
      }) as unknown as HTMLCanvasElement;
    const start = Date.now();
    doc.broadcastFrame(canvas('a'));
    for (const name of ['b', 'c', 'd']) {
      doc.broadcastFrame(canvas(name));
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(sent.map(([name, at]) => [name, at - start])).toEqual([
      ['a', 7],
      ['b', 107],
      ['c', 207],
      ['d', 307],
    ]);
  });

  it('lets no frame leave less than 100 ms after the one before, however late a turn comes', async () => {
    const { doc, sent } = sending();
    const canvas = (name: string) => ({ toDataURL: () => name }) as unknown as HTMLCanvasElement;
    const since = () => sent.map(([name, at]) => [name, at - start]);
    const start = Date.now();
    doc.broadcastFrame(canvas('a'));
    doc.broadcastFrame(canvas('b'));
    // The page is busy for 30 ms about b's turn: its timer fires late, 128 ms after a left.
    vi.setSystemTime(Date.now() + 30);
    await vi.advanceTimersByTimeAsync(100);
    expect(since()).toEqual([
      ['a', 0],
      ['b', 128],
    ]);
    doc.broadcastFrame(canvas('c'));
    await vi.advanceTimersByTimeAsync(69);
    doc.broadcastFrame(canvas('d'));
    await vi.advanceTimersByTimeAsync(28);
    expect(since()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(since()).toEqual([
      ['a', 0],
      ['b', 128],
      ['d', 228],
    ]);
    // With no newer frame at d's next turn the beat ends; a frame offered 99 ms after d left
    // still waits for its turn.
    await vi.advanceTimersByTimeAsync(99);
    doc.broadcastFrame(canvas('e'));
    expect(since()).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(since().at(-1)).toEqual(['e', 328]);
  });

  it('drops the frame waiting for its turn when a render says "changed"', async () => {
    const frames: string[] = [];
    const doc = createDocumentStore({
      call: backend.call,
      chain: new RequestChain(),
      imaging,
      broadcasts: { changed: () => void frames.push('changed'), frame: (url) => void frames.push(url) },
      now: () => Date.now(),
    });
    await doc.boot();
    await flush();
    frames.length = 0;
    const canvas = (name: string) => ({ toDataURL: () => name }) as unknown as HTMLCanvasElement;
    doc.broadcastFrame(canvas('a'));
    doc.broadcastFrame(canvas('b'));
    await doc.render();
    await vi.advanceTimersByTimeAsync(200);
    expect(frames).toEqual(['a', 'changed']);
  });

  it('says "changed" after every good render, before this page takes the picture in, and ignores a failing channel', async () => {
    // What this page showed when each "changed" went: the preview window's own request should
    // not wait for this page's subscribers.
    const shownAtChanged: (Picture | null)[] = [];
    const doc: DocumentStore = createDocumentStore({
      call: backend.call,
      chain: new RequestChain(),
      imaging,
      broadcasts: {
        changed() {
          shownAtChanged.push(doc.getState().pic);
          throw new Error('channel closed');
        },
        frame() {},
      },
      now: () => 0,
    });
    await doc.boot();
    await flush();
    const first = doc.getState().pic;
    await doc.render();
    expect(shownAtChanged).toHaveLength(2);
    expect(shownAtChanged[0]).toBeNull();
    expect(shownAtChanged[1]).toBe(first);
    expect(doc.getState().pic).not.toBe(first);
    expect(doc.getState().renderError).toBeNull();
  });
});

describe('pending placeables', () => {
  it('places what waits, in rounds, until nothing does', async () => {
    const doc = makeStore();
    const placed: string[] = [];
    let gradient = false;
    let floating = true;
    doc.pendingPlaceables.add({ has: () => gradient, place: () => void ((gradient = false), placed.push('gradient')) });
    // Placing the floating piece leaves a gradient to commit.
    doc.pendingPlaceables.add({ has: () => floating, place: () => void ((floating = false), (gradient = true), placed.push('piece')) });
    expect(doc.anyPending()).toBe(true);
    await doc.placePending();
    expect(placed).toEqual(['piece', 'gradient']);
    expect(doc.anyPending()).toBe(false);
  });
});
