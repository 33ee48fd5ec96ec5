// Commands sent to the development server from outside the page, for a test's own look at the
// back end.

import { unframe } from './calls';

// A reply's "error" member, whatever the reply.
function errorOf(json: unknown): unknown {
  return typeof json === 'object' && json !== null && 'error' in json ? json.error : undefined;
}

// One command sent from outside the page (no Origin header), its JSON answer or its error.
export async function sendCommand(
  origin: string,
  command: string,
  args: Record<string, unknown> = {},
  body?: Uint8Array,
): Promise<unknown> {
  const response = await fetch(`${origin}/call`, {
    method: 'POST',
    headers: { 'x-cmd': command, 'x-args': encodeURIComponent(JSON.stringify(args)) },
    ...(body ? { body: new Blob([new Uint8Array(body)]) } : {}),
  });
  const { json } = unframe(Buffer.from(await response.arrayBuffer()));
  const error = errorOf(json);
  if (typeof error === 'string' && error !== '') throw new Error(`${command}: ${error}`);
  return json;
}
