// A scripted back end for unit tests: records every call and answers by command, one call at a
// time in arrival order as the real back end does, now or when the test releases a held reply. Every canned reply is checked against the commands' schema (ajv, on
// the same files the back end's tests check its replies against) and read through the page's own
// decoders, so a test can't answer what the back end never would.

import { Ajv } from 'ajv';
import { expect } from 'vitest';
import { bundledSchema } from '../../scripts/command_schema.mjs';
import { argsChecks, argsGuards, type ArgsOf, type CommandName } from '../protocol/commands';
import { CallError, decodeReply, type Call } from '../store/call';

export interface Sent {
  command: CommandName;
  // What the page sent, to be read as it is (the command's own arguments: argsSent).
  args: Record<string, unknown>;
  body: Uint8Array;
}

export type Answer = { json: unknown; bytes?: Uint8Array } | { error: string };
type Handler<C extends CommandName> = (args: ArgsOf<C>, body: Uint8Array) => Answer;

interface Held {
  command: string;
  release(): void;
}

const ajv = new Ajv({ strictTypes: false });
ajv.addSchema(bundledSchema(), 'commands');

// What is wrong with an answer as the command's reply, or null.
export function answerViolation(command: CommandName, answer: Answer): string | null {
  const definition = 'error' in answer ? 'ErrorReply' : `${command}.reply`;
  const validate = ajv.getSchema(`commands#/definitions/${definition}`);
  if (!validate) return `the schema has no ${definition}`;
  const json = 'error' in answer ? { error: answer.error } : answer.json;
  if (validate(json)) return null;
  return `${command}'s answer breaks the schema: ${ajv.errorsText(validate.errors, { dataVar: 'reply' })}`;
}

// The page may swallow the throw (a failed call is a message); the test fails all the same.
function broken(problem: string): never {
  expect.soft(problem, 'the page and the fake back end kept to the commands\' schema').toBeNull();
  throw new Error(problem);
}

function checked(command: CommandName, answer: Answer): Answer {
  const problem = answerViolation(command, answer);
  if (problem !== null) throw new Error(problem);
  return answer;
}

export class FakeBackend {
  sent: Sent[] = [];
  private handlers = new Map<CommandName, (args: unknown, body: Uint8Array) => Answer>();
  private holding = new Set<string>();
  private held: Held[] = [];
  // The call answered last: the next one waits for it.
  private tail: Promise<void> = Promise.resolve();

  // A fixed answer is checked at once; a handler's each time it answers.
  on<C extends CommandName>(command: C, handler: Handler<C> | Answer): this {
    if (typeof handler === 'function') {
      this.handlers.set(command, (args, body) => {
        // What the page sent keeps to the command's arguments as well.
        if (argsGuards[command](args)) return handler(args, body);
        return broken(`${command}'s arguments break the schema: ${argsChecks[command](args, 'args')}`);
      });
    } else {
      const answer = checked(command, handler);
      this.handlers.set(command, () => answer);
    }
    return this;
  }

  // Replies to `command` wait until `release` is called.
  hold(command: CommandName): this {
    this.holding.add(command);
    return this;
  }

  // Lets the oldest held reply (of `command`, when given) go; stops holding that command.
  release(command?: CommandName): void {
    const i = this.held.findIndex((h) => command === undefined || h.command === command);
    if (i < 0) throw new Error(`nothing held${command ? ` for ${command}` : ''}`);
    const [h] = this.held.splice(i, 1);
    this.holding.delete(h.command);
    h.release();
  }

  // Arguments the page sent, read as the command's (undefined when they aren't).
  argsOf<C extends CommandName>(command: C, args: unknown): ArgsOf<C> | undefined {
    return argsGuards[command](args) ? args : undefined;
  }

  commands(): string[] {
    return this.sent.map((s) => s.command);
  }

  count(command: CommandName): number {
    return this.sent.filter((s) => s.command === command).length;
  }

  call: Call = async (command, ...[args, body = new Uint8Array(0)]) => {
    this.sent.push({ command, args: { ...structuredClone(args) }, body });
    const turn = this.tail;
    let answered: () => void = () => undefined;
    this.tail = new Promise<void>((resolve) => (answered = resolve));
    try {
      await turn;
      if (this.holding.has(command)) await new Promise<void>((release) => this.held.push({ command, release }));
      const handler = this.handlers.get(command);
      if (!handler) throw new CallError(`unknown command ${command}`);
      const answer = handler(args ?? {}, body);
      const problem = answerViolation(command, answer);
      if (problem !== null) broken(problem);
      if ('error' in answer) throw new CallError(answer.error);
      return decodeReply(command, { json: structuredClone(answer.json), bytes: answer.bytes ?? new Uint8Array(0) });
    } finally {
      answered();
    }
  };
}

// Lets every pending promise callback run (setImmediate runs after the microtask queue).
export function flush(): Promise<void> {
  return new Promise((resolve) => setImmediate(resolve));
}
