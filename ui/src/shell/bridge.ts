// The way between the page and the shell around it. The shell defines a page global before any
// script of the page runs; without it the page is in a plain browser and none of the shell's
// services exist. Operations go out as POST /shell on the page's own origin (the name in x-op,
// the arguments as the JSON body: an event's payload may be a whole picture); the shell's messages
// (events, drops) come in through the global.

export interface ShellGlobal {
  readonly label: string;
  attach(sink: (message: ShellMessage) => void): void;
}

export type ShellMessage =
  | { kind: 'event'; event: string; payload: unknown; source: string }
  | { kind: 'drop'; event: DropEvent };

export type DropEvent =
  | { type: 'enter'; paths: string[]; position: { x: number; y: number } }
  | { type: 'over'; position: { x: number; y: number } }
  | { type: 'drop'; paths: string[]; position: { x: number; y: number } }
  | { type: 'leave' };

export const globalName = '__vardelloShell';

function isShellGlobal(v: unknown): v is ShellGlobal {
  return typeof v === 'object' && v !== null && 'label' in v && typeof v.label === 'string' && 'attach' in v &&
    typeof v.attach === 'function';
}

export function shellGlobal(): ShellGlobal | null {
  const found: unknown = Reflect.get(globalThis, globalName);
  return isShellGlobal(found) ? found : null;
}

// Whether the page runs inside the shell.
export function inShell(): boolean {
  return shellGlobal() !== null;
}

// A refused or failed shell operation: its message is the shell's text.
export class ShellError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ShellError';
  }
}

export async function shellOp(op: string, args: Record<string, unknown> = {}): Promise<unknown> {
  if (!inShell()) throw new ShellError('The shell is not there: the page runs in a browser.');
  const response = await fetch('/shell', {
    method: 'POST',
    headers: { 'x-op': op },
    body: JSON.stringify(args),
  });
  const answer: unknown = await response.json();
  if (typeof answer !== 'object' || answer === null) return null;
  if ('error' in answer && typeof answer.error === 'string') throw new ShellError(answer.error);
  return 'ok' in answer ? (answer.ok ?? null) : null;
}

type EventHandler = (payload: unknown, source: string) => void;
const eventHandlers = new Map<string, Set<EventHandler>>();
const dropHandlers = new Set<(event: DropEvent) => void>();
let attached = false;

function route(message: ShellMessage): void {
  if (message.kind === 'drop') {
    for (const handler of [...dropHandlers]) handler(message.event);
    return;
  }
  const handlers = eventHandlers.get(message.event);
  if (!handlers || handlers.size === 0) return;
  // The shell holds the window for a page that answers a close request at once; one that never
  // does (a hung page) loses the window after a while.
  if (message.event === 'close-requested') void shellOp('close_ack').catch(() => {});
  for (const handler of [...handlers]) handler(message.payload, message.source);
}

function attach(): void {
  const shell = shellGlobal();
  if (attached || !shell) return;
  attached = true;
  shell.attach(route);
}

// Listens to a shell event; the returned function stops listening.
export async function addEventHandler(event: string, handler: EventHandler): Promise<() => Promise<void>> {
  attach();
  let set = eventHandlers.get(event);
  if (!set) eventHandlers.set(event, (set = new Set()));
  set.add(handler);
  await shellOp('listen', { event });
  let removed = false;
  return async () => {
    if (removed) return;
    removed = true;
    set.delete(handler);
    await shellOp('unlisten', { event });
  };
}

export function addDropHandler(handler: (event: DropEvent) => void): () => void {
  attach();
  dropHandlers.add(handler);
  return () => {
    dropHandlers.delete(handler);
  };
}
