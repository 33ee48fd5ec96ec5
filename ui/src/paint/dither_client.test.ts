import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Call } from '../store/call';
import { documentStore, type Picture } from '../store/document';
import { colodore } from '../testing/colodore';
import { renderFixture } from '../testing/replies';
import type { CellRule } from './cell_rule';
import { askBackend, cellAwareRule, ditherPieceRemote, LatestRequest, pieceRequest, pieceToImage, rgbaToPiece } from './dither_client';
import type { PieceInput } from './piece_dither';

const all = new Array<boolean>(16).fill(true);

function picture(w: number, h: number, px: [number, number] = [1, 1]): Picture {
  const n = w * h;
  const shown = Uint8Array.from({ length: n }, (_, i) => (i % 7 === 0 ? 6 : 0));
  const layer = new Uint8Array(n).fill(255);
  layer[0] = 5;
  return { ...renderFixture(w, h, { palette: colodore.map((c): [number, number, number] => [c[0], c[1], c[2]]), px }), shown, base: shown, layer, sketch: null, doc: 0 };
}

function piece(w: number, h: number, extra: Partial<PieceInput> = {}): PieceInput {
  return { rgb: Float32Array.from({ length: w * h * 3 }, (_, i) => (i * 37) % 256), w, h, method: 'floyd', pal: colodore, allowed: all, px: [2, 1], ...extra };
}

const koalaRule: CellRule = { cw: 4, ch: 8, limit: 3, free: 1 << 6, shared: 0, what: 'koala' };

afterEach(() => {
  vi.useRealTimers();
});

describe('rgbaToPiece and pieceToImage', () => {
  it('gives a palette colour its own index, the nearest allowed otherwise, and 255 below alpha 128', () => {
    documentStore.set({ pic: picture(2, 2) });
    const rgba = [0x81, 0x33, 0x38, 255, 0x80, 0x33, 0x38, 200, 0x81, 0x33, 0x38, 127, 254, 254, 254, 128];
    const p = rgbaToPiece(rgba, 2, 2);
    expect(Array.from(p.pix)).toEqual([2, 2, 255, 1]);
    expect(Array.from(pieceToImage(p).subarray(0, 12))).toEqual([0x81, 0x33, 0x38, 255, 0x81, 0x33, 0x38, 255, 0, 0, 0, 0]);
  });
});

describe('the cell-aware request', () => {
  it('widens a 20 × 12 piece at (5, 9) to the cells 24 × 16 at (4, 8), the picture around it as context', () => {
    const pic = picture(40, 30, [2, 1]);
    const input = piece(20, 12, { x0: 5, y0: 9 });
    const req = pieceRequest(input, pic, koalaRule);
    expect([req.x, req.y, req.args.w, req.args.h]).toEqual([4, 8, 24, 16]);
    expect(req.args.px).toEqual([2, 1]);
    expect(req.args.cells).toEqual({ cw: 4, ch: 8, n: 3, free: 1 << 6 });
    expect(req.body.length).toBe(4992);
    const roles = req.body.subarray(384 * 12);
    expect(roles.filter((r) => r === 1)).toHaveLength(240);
    expect(roles.filter((r) => r === 2)).toHaveLength(144);
    // A context pixel is its picture colour, its hand edit first: (4, 8) is shown 0, not edited.
    const f = new DataView(req.body.buffer);
    expect([f.getFloat32(0, true), f.getFloat32(4, true), f.getFloat32(8, true)]).toEqual([0, 0, 0]);
    const ordered = pieceRequest({ ...input, method: 'bayer4' }, pic, koalaRule);
    expect(ordered.body.length).toBe(6528);
    expect([ordered.args.method, ordered.args.map, ordered.args.levels]).toEqual(['ordered', 'bayer4', 16]);
    expect(pieceRequest(input, pic, null).args.w).toBe(20);
  });
  it('asks for a rule only under a plain cell rule and one wide column a piece column', () => {
    const pic = picture(40, 30);
    expect(cellAwareRule(pic, piece(4, 4), koalaRule, 'recolor')).toBe(koalaRule);
    expect(cellAwareRule(pic, piece(4, 4), koalaRule, 'allow')).toBeNull();
    expect(cellAwareRule(pic, piece(4, 4), { ...koalaRule, shared: 2 }, 'recolor')).toBeNull();
    expect(cellAwareRule(pic, piece(4, 4, { gx: 2 }), koalaRule, 'recolor')).toBeNull();
    // AFLI's merged last rows keep the rule: the paint guard recolours what it must.
    const merged = { ...koalaRule, merge: 196 };
    expect(cellAwareRule(pic, piece(4, 4), merged, 'recolor')).toBe(merged);
  });
  it('cuts the piece out of the answer, and gives nothing when the request fails', async () => {
    const pic = picture(40, 30, [2, 1]);
    const input = piece(3, 2, { x0: 5, y0: 9, on: (i) => i !== 4 });
    const call = vi.fn(async (_c: string, args: { w: number; h: number }) => ({
      json: { ms: 2 },
      bytes: Uint8Array.from({ length: args.w * args.h }, (_, i) => i % 16),
    }));
    const out = await ditherPieceRemote(input, pic, { call: call as unknown as Call, rule: koalaRule });
    // The region is 4 × 8 at (4, 8): piece pixel (x, y) is region pixel (x + 1, y + 1).
    expect(Array.from(out ?? [])).toEqual([5, 6, 7, 9, 255, 11].map((v) => (v === 255 ? 255 : v % 16)));
    const failing = vi.fn(() => Promise.reject(new Error('lost')));
    expect(await ditherPieceRemote(input, pic, { call: failing as unknown as Call, rule: koalaRule })).toBeNull();
  });
});

describe('LatestRequest', () => {
  const input = piece(1, 1);
  it('delays, drops the older callback at once and runs only the newest', async () => {
    vi.useFakeTimers();
    const runs: number[] = [];
    const latest = new LatestRequest(async () => {
      runs.push(Date.now());
      return Uint8Array.of(1);
    });
    const first = vi.fn();
    const second = vi.fn();
    const t0 = Date.now();
    latest.request(input, null, first, 40);
    await vi.advanceTimersByTimeAsync(10);
    latest.request(input, null, second, 40);
    expect(first).toHaveBeenCalledWith(null);
    expect(latest.idle).toBe(false);
    await vi.advanceTimersByTimeAsync(39);
    expect(runs).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs).toEqual([t0 + 50]);
    expect(second).toHaveBeenCalledWith(Uint8Array.of(1));
    expect(latest.idle).toBe(true);
  });
  it('keeps a request that comes while one runs waiting, and drops the older result', async () => {
    let finish: (v: Uint8Array) => void = () => undefined;
    const runner = vi.fn(
      () =>
        new Promise<Uint8Array>((resolve) => {
          finish = resolve;
        }),
    );
    const latest = new LatestRequest(runner);
    const older = vi.fn();
    const waiting = vi.fn();
    const newest = vi.fn();
    latest.request(input, null, older);
    latest.request(input, null, waiting);
    latest.request(input, null, newest);
    expect(waiting).toHaveBeenCalledWith(null);
    expect(runner).toHaveBeenCalledTimes(1);
    finish(Uint8Array.of(7));
    await vi.waitFor(() => expect(older).toHaveBeenCalledWith(null));
    expect(runner).toHaveBeenCalledTimes(2);
    finish(Uint8Array.of(8));
    await vi.waitFor(() => expect(newest).toHaveBeenCalledWith(Uint8Array.of(8)));
    expect(latest.idle).toBe(true);
  });
});

describe('when the back end is asked, and when its answer is taken', () => {
  const pic = picture(40, 30);
  const reply = Uint8Array.of(3);
  const instant = (): LatestRequest => new LatestRequest(() => Promise.resolve(reply));
  it.each([
    ['nearest', koalaRule, false],
    ['bayer4', null, false],
    ['bayer4', koalaRule, true],
    ['floyd', null, true],
  ] as const)('%s with a rule %j: asks %s', (method, rule, asks) => {
    expect(askBackend(instant(), piece(1, 1, { method }), pic, { key: 1, x0: 0, y0: 0 }, () => ({ key: 1, x0: 0, y0: 0 }), () => undefined, rule)).toBe(asks);
  });
  it.each([
    ['the unchanged, unmoved piece', koalaRule, { key: 1, x0: 0, y0: 0 }, true],
    ['a changed piece', null, { key: 2, x0: 0, y0: 0 }, false],
    ['a moved piece under a rule', koalaRule, { key: 1, x0: 1, y0: 0 }, false],
    ['a moved piece without a rule', null, { key: 1, x0: 1, y0: 0 }, true],
  ] as const)('takes the answer for %s: %s', async (_name, rule, now, taken) => {
    vi.useFakeTimers();
    const apply = vi.fn();
    askBackend(instant(), piece(1, 1), pic, { key: 1, x0: 0, y0: 0 }, () => now, apply, rule);
    await vi.advanceTimersByTimeAsync(50);
    expect(apply).toHaveBeenCalledTimes(taken ? 1 : 0);
  });
});
