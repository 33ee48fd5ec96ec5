import { deflateSync } from 'node:zlib';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { catalogueFixture, renderFixture, snapshotFixture } from '../testing/replies';
import { CallError, ReplyShapeError, browserEndpoint, callBackend, decodeReply, encodeArgs, unpackReply } from './call';

function frame(json: string, payload: number[] = []): Uint8Array<ArrayBuffer> {
  const text = new TextEncoder().encode(json);
  const out = new Uint8Array(4 + text.length + payload.length);
  new DataView(out.buffer).setUint32(0, text.length, true);
  out.set(text, 4);
  out.set(payload, 4 + text.length);
  return out;
}

describe('unpackReply', () => {
  it('splits the JSON from the raw bytes', () => {
    const r = unpackReply(frame('{"w":2}', [7, 8, 9]));
    expect(r.json).toEqual({ w: 2 });
    expect([...r.bytes]).toEqual([7, 8, 9]);
  });

  it.each([
    ['{"error":"no source picture"}', 'no source picture'],
    ['{"error":true}', 'true'],
    ['{"error":3}', '3'],
    ['{"error":{"a":1}}', '{"a":1}'],
    ['{"error":[]}', '[]'],
  ])('fails on a set error %s', (json, message) => {
    expect(() => unpackReply(frame(json))).toThrow(new CallError(message));
  });

  it.each(['{"error":""}', '{"error":false}', '{"error":null}', '{"error":0}'])(
    'returns an unset error unchanged: %s',
    (json) => {
      expect(unpackReply(frame(json)).json).toEqual(JSON.parse(json));
    },
  );

  it('refuses a reply shorter than its length says', () => {
    const short = frame('{"a":1}').subarray(0, 8);
    expect(() => unpackReply(short)).toThrow(/shorter than its length/);
  });
});

describe('decodeReply', () => {
  const bytes = new Uint8Array(0);

  it("passes a reply of the command's shape on as it is", () => {
    const json = snapshotFixture();
    expect(decodeReply('undo', { json, bytes }).json).toBe(json);
  });

  // The page reads no reply it doesn't know the shape of: it says where the reply differs.
  it.each([
    ['a missing member', 'refine', { refined: true }, 'reply.held: missing'],
    ['a member of another type', 'refine', { refined: 1, held: false }, 'reply.refined: 1, expected true or false'],
    ['a mode key of no mode', 'init', { ...catalogueFixture(), defaults: { ...snapshotFixture().settings, format: 'vic20' } },
      'reply.defaults.format: "vic20", expected one of "hires"'],
    ['a short pair', 'source_preview', { w: 1, h: 1, full: [3] }, 'reply.full: [3], expected a list of 2'],
    ['an entry of a list', 'render', { clash: [{ cx: 1, cy: 'a' }] }, 'reply.w: missing'],
  ] as const)('refuses %s', (_what, command, json, where) => {
    expect(() => decodeReply(command, { json, bytes })).toThrow(ReplyShapeError);
    expect(() => decodeReply(command, { json, bytes })).toThrow(where);
  });

  // The charset members are read by the character model, which counts one of another type as
  // absent ("Converting…"): the render still shows.
  it('passes on a render whose charset members are of another type', () => {
    const report = { kind: 'chars', clashes: 0, glyphs: 'many', lone: [[1, 'x']], max: -1, fallback: 'red' };
    const json = renderFixture(2, 1, { report });
    const decoded = decodeReply('render', { json, bytes }).json;
    expect(decoded.report).toBe(report);
  });
});

describe('request encoding', () => {
  it('encodes no arguments as the empty object', () => {
    expect(encodeArgs({})).toBe('%7B%7D');
  });

  it('keeps the characters a URI component leaves alone', () => {
    expect(encodeArgs({ p: "-_.!~*'() é/" })).toBe(
      "%7B%22p%22%3A%22-_.!~*'()%20%C3%A9%2F%22%7D",
    );
  });

  it.each([
    ['', 'http://127.0.0.1:1430/call'],
    ['?api=0', 'http://127.0.0.1:1430/call'],
    ['?api=x', 'http://127.0.0.1:1430/call'],
    ['?api=41234', 'http://127.0.0.1:41234/call'],
  ])('browser endpoint for %s', (search, url) => {
    expect(browserEndpoint(search)).toBe(url);
  });
});

describe('callBackend in a browser', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('posts the name, the encoded arguments and a zero-byte body', async () => {
    vi.stubGlobal('location', { protocol: 'http:', search: '?api=5000' });
    const fetchMock = vi.fn(async () => new Response(frame(JSON.stringify(catalogueFixture()))));
    vi.stubGlobal('fetch', fetchMock);
    const r = await callBackend('init');
    expect(r.json).toEqual(catalogueFixture());
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:5000/call');
    expect(init.method).toBe('POST');
    expect(init.headers).toMatchObject({ 'x-cmd': 'init', 'x-args': '%7B%7D' });
    expect((init.body as Uint8Array).length).toBe(0);
  });

  // The development server runs a page's calls in the order of their numbers.
  it('numbers the calls of the page in the order they are sent', async () => {
    vi.stubGlobal('location', { protocol: 'http:', search: '' });
    const fetchMock = vi.fn(async () => new Response(frame(JSON.stringify(snapshotFixture()))));
    vi.stubGlobal('fetch', fetchMock);
    await Promise.all([callBackend('state'), callBackend('undo'), callBackend('redo', {}, new Uint8Array(9))]);
    const sent = fetchMock.mock.calls.map((call) => (call as unknown as [string, RequestInit])[1].headers as Record<string, string>);
    const first = Number(sent[0]['x-seq']);
    expect(sent.map((h) => [h['x-cmd'], Number(h['x-seq']) - first])).toEqual([['state', 0], ['undo', 1], ['redo', 2]]);
    expect(first).toBeGreaterThan(0);
    expect(new Set(sent.map((h) => h['x-page'])).size).toBe(1);
    expect(sent[0]['x-page']).toMatch(/./);
  });

  it("reads a frame the shell sent deflated (zlib's format, as node's zlib writes it) as the plain one", async () => {
    vi.stubGlobal('location', { protocol: 'http:', search: '' });
    vi.stubGlobal('__vardelloShell', { label: 'main', attach() {} });
    const plain = frame(JSON.stringify(renderFixture(4, 2)), Array.from({ length: 3 * 8 }, (_, i) => i % 3));
    const reply = (deflate: boolean) =>
      new Response(deflate ? new Uint8Array(deflateSync(plain)) : plain, { headers: deflate ? { 'x-frame-encoding': 'deflate' } : {} });
    vi.stubGlobal('fetch', vi.fn(async () => reply(true)));
    const deflated = await callBackend('render');
    vi.stubGlobal('fetch', vi.fn(async () => reply(false)));
    const sent = await callBackend('render');
    expect(deflated.json).toEqual(sent.json);
    expect([...deflated.bytes]).toEqual([...sent.bytes]);
  });

  it('posts to its own origin inside the shell', async () => {
    // The shell is known by its page global, not by the address.
    vi.stubGlobal('location', { protocol: 'http:', search: '?api=5000' });
    vi.stubGlobal('__vardelloShell', { label: 'main', attach() {} });
    const fetchMock = vi.fn(async () => new Response(frame(JSON.stringify(snapshotFixture()))));
    vi.stubGlobal('fetch', fetchMock);
    await callBackend('state', {}, new Uint8Array([1, 2]));
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/call');
    expect([...(init.body as Uint8Array)]).toEqual([1, 2]);
  });
});
