// The one way to the back end: a command name, JSON arguments and a byte body go out; a frame of
// a 4-byte little-endian JSON length, the JSON and raw bytes comes back. Arguments and replies are
// typed by the commands' schema, and every reply is checked against it before the page reads it.

import { readPageQuery } from '../page/query';
import {
  replyChecks,
  replyGuards,
  type ArgsOf,
  type CommandName,
  type ReplyOf,
} from '../protocol/commands';
import { inShell } from '../shell/bridge';

// A reply as the frame carries it, before its shape is known.
export interface RawReply {
  json: unknown;
  // The raw bytes after the JSON: a view into the reply.
  bytes: Uint8Array;
}

export interface CallResult<C extends CommandName> {
  json: ReplyOf<C>;
  bytes: Uint8Array;
}

// The arguments and body a command is called with; a command whose arguments are all optional
// may be called with none.
export type CallArgs<C extends CommandName> = Record<never, never> extends ArgsOf<C>
  ? [args?: ArgsOf<C>, body?: Uint8Array<ArrayBuffer>]
  : [args: ArgsOf<C>, body?: Uint8Array<ArrayBuffer>];

export type Call = <C extends CommandName>(command: C, ...rest: CallArgs<C>) => Promise<CallResult<C>>;

// A command that failed: its message is the back end's error text.
export class CallError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'CallError';
  }
}

// Inside the shell (its page global is there) the page reaches the channel on its own origin;
// anywhere else it is a plain browser talking to the development server.

export function browserEndpoint(search: string): string {
  return `http://127.0.0.1:${readPageQuery(search).apiPort}/call`;
}

// The arguments as the header carries them: the JSON text, percent-encoded as a URI component.
export function encodeArgs(args: unknown): string {
  return encodeURIComponent(JSON.stringify(args));
}

// Whether an "error" member says the command failed: a non-empty text, true, a non-zero number,
// an object or a list.
function errorIsSet(value: unknown): boolean {
  if (typeof value === 'string') return value.length > 0;
  if (typeof value === 'boolean') return value;
  if (typeof value === 'number') return value !== 0;
  return typeof value === 'object' && value !== null;
}

export function unpackReply(reply: Uint8Array): RawReply {
  if (reply.length < 4) throw new Error(`the reply has ${reply.length} bytes, too few for its length`);
  const n = new DataView(reply.buffer, reply.byteOffset, reply.byteLength).getUint32(0, true);
  if (reply.length < 4 + n)
    throw new Error(`the reply is shorter than its length says (${reply.length - 4} of ${n} bytes)`);
  const json: unknown = JSON.parse(new TextDecoder('utf-8').decode(reply.subarray(4, 4 + n)));
  if (typeof json === 'object' && json !== null && !Array.isArray(json) && 'error' in json) {
    const error = json.error;
    if (errorIsSet(error)) throw new CallError(typeof error === 'string' ? error : JSON.stringify(error));
  }
  return { json, bytes: reply.subarray(4 + n) };
}

// A reply whose JSON doesn't have the shape the schema gives the command: the page can't read it.
export class ReplyShapeError extends Error {
  constructor(command: string, detail: string) {
    super(`The back end's reply to ${command} isn't what this page reads (${detail}).`);
    this.name = 'ReplyShapeError';
  }
}

// The reply read as the command's, or a ReplyShapeError saying where it differs.
export function decodeReply<C extends CommandName>(command: C, raw: RawReply): CallResult<C> {
  const json = raw.json;
  if (replyGuards[command](json)) return { json, bytes: raw.bytes };
  throw new ReplyShapeError(command, replyChecks[command](json, 'reply') ?? 'no detail');
}

// The reply frame of a response: the shell sends a large one deflated (zlib's format) and says so
// in "x-frame-encoding"; WebKit passes a response to the page in 8 KiB pieces, so fewer bytes are
// fewer pieces.
export async function frameOf(response: Response): Promise<Uint8Array> {
  if (response.headers.get('x-frame-encoding') !== 'deflate' || !response.body)
    return new Uint8Array(await response.arrayBuffer());
  const inflated = response.body.pipeThrough(new DecompressionStream('deflate'));
  return new Uint8Array(await new Response(inflated).arrayBuffer());
}

// In a browser two calls sent back to back may reach the development server the other way round
// (each on a connection of its own, the one without a body read first), so every call carries the
// page's id and its number, and the server runs them in the order sent. The shell's channel takes
// them in that order by itself.
const pageId = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
let sent = 0;

export const callBackend: Call = async (command, ...[args = {}, body = new Uint8Array(0)]) => {
  const headers: Record<string, string> = { 'x-cmd': command, 'x-args': encodeArgs(args) };
  const shell = inShell();
  if (!shell) {
    sent += 1;
    headers['x-page'] = pageId;
    headers['x-seq'] = String(sent);
  }
  const response = await fetch(shell ? '/call' : browserEndpoint(location.search), { method: 'POST', headers, body });
  // The status isn't looked at: failures travel inside the frame.
  return decodeReply(command, unpackReply(await frameOf(response)));
};
