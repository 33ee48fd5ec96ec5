// Which commands the development server's command layer answers: a command exists when its answer
// is anything but the "not built" or "unknown" error.

import { unframe } from './calls';

// A reply's "error" member, whatever the reply.
function errorOf(json: unknown): unknown {
  return typeof json === 'object' && json !== null && 'error' in json ? json.error : undefined;
}

export async function missingCommands(origin: string, needed: string[]): Promise<string[]> {
  const missing: string[] = [];
  for (const command of needed) {
    const response = await fetch(`${origin}/call`, {
      method: 'POST',
      headers: { 'x-cmd': command, 'x-args': '%7B%7D' },
    });
    const { json } = unframe(Buffer.from(await response.arrayBuffer()));
    const error = errorOf(json);
    if (typeof error === 'string' && /isn't built yet|^unknown command/.test(error)) missing.push(command);
  }
  return missing;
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
