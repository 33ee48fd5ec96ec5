// A scripted back end for unit tests: records every call and answers by command, now or when the
// test releases a held reply.

import { CallError, type CallResult } from '../store/call';

export interface Sent {
  command: string;
  args: Record<string, unknown>;
  body: Uint8Array;
}

export type Answer = { json: unknown; bytes?: Uint8Array } | { error: string };
type Handler = (args: Record<string, unknown>, body: Uint8Array) => Answer;

interface Held {
  command: string;
  release(): void;
}

export class FakeBackend {
  sent: Sent[] = [];
  private handlers = new Map<string, Handler>();
  private holding = new Set<string>();
  private held: Held[] = [];

  on(command: string, handler: Handler | Answer): this {
    this.handlers.set(command, typeof handler === 'function' ? handler : () => handler);
    return this;
  }

  // Replies to `command` wait until `release` is called.
  hold(command: string): this {
    this.holding.add(command);
    return this;
  }

  // Lets the oldest held reply (of `command`, when given) go; stops holding that command.
  release(command?: string): void {
    const i = this.held.findIndex((h) => command === undefined || h.command === command);
    if (i < 0) throw new Error(`nothing held${command ? ` for ${command}` : ''}`);
    const [h] = this.held.splice(i, 1);
    this.holding.delete(h!.command);
    h!.release();
  }

  commands(): string[] {
    return this.sent.map((s) => s.command);
  }

  count(command: string): number {
    return this.sent.filter((s) => s.command === command).length;
  }

  call = async (
    command: string,
    args: Record<string, unknown> = {},
    body: Uint8Array = new Uint8Array(0),
  ): Promise<CallResult> => {
    this.sent.push({ command, args: structuredClone(args), body });
    if (this.holding.has(command)) await new Promise<void>((release) => this.held.push({ command, release }));
    const handler = this.handlers.get(command);
    if (!handler) throw new CallError(`unknown command ${command}`);
    const answer = handler(args, body);
    if ('error' in answer) throw new CallError(answer.error);
    return { json: structuredClone(answer.json), bytes: answer.bytes ?? new Uint8Array(0) };
  };
}

// Lets every pending promise callback run (setImmediate runs after the microtask queue).
export function flush(): Promise<void> {
  return new Promise((resolve) => setImmediate(resolve));
}
