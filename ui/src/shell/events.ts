// Events between the windows' pages: emitted to every listening window, or to one by its label.

import { addEventHandler, shellOp } from './bridge';

export interface ShellEvent<T> {
  event: string;
  payload: T;
  // The label of the window that emitted it.
  source: string;
}

export async function emit(event: string, payload: unknown = null): Promise<void> {
  await shellOp('emit', { event, payload });
}

export async function emitTo(label: string, event: string, payload: unknown = null): Promise<void> {
  await shellOp('emit', { event, payload, target: label });
}

// Resolves to the function that stops listening. The payload is whatever the emitter sent: the
// handler checks what it reads.
export function listen(event: string, handler: (e: ShellEvent<unknown>) => void): Promise<() => Promise<void>> {
  return addEventHandler(event, (payload, source) => handler({ event, payload, source }));
}
