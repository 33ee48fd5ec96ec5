// One development server per test file: vardello-devserver on a free port, with a temporary
// HOME and XDG folders of its own.

import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export interface DevServer {
  url: string; // the page: http://127.0.0.1:{port}/index.html?api={port}
  port: number;
  origin: string;
  stop(): Promise<number | null>;
  // Ends the server at once (SIGKILL), as a crash would; a home given from outside stays.
  kill(): Promise<void>;
}

export async function makeServerHome(): Promise<string> {
  return mkdtemp(join(tmpdir(), 'vardello-devserver-'));
}

// home: a folder of HOME and XDG folders shared with other servers (kept when this one stops).
export async function startDevServer(options: { home?: string } = {}): Promise<DevServer> {
  const exe = process.env.VARDELLO_DEVSERVER;
  if (!exe) throw new Error('VARDELLO_DEVSERVER must name the vardello-devserver executable');
  const home = options.home ?? (await makeServerHome());
  const ownHome = options.home === undefined;
  const env: NodeJS.ProcessEnv = { ...process.env, HOME: join(home, 'home') };
  for (const [key, dir] of [
    ['XDG_DATA_HOME', 'data'],
    ['XDG_CONFIG_HOME', 'config'],
    ['XDG_CACHE_HOME', 'cache'],
    ['XDG_STATE_HOME', 'state'],
  ] as const) {
    env[key] = join(home, dir);
    await mkdir(env[key], { recursive: true });
  }
  await mkdir(env.HOME!, { recursive: true });

  const child: ChildProcess = spawn(exe, ['--port', '0'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise<number | null>((resolve) => child.once('exit', (code) => resolve(code)));
  const firstLine = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once('line', (line) => resolve(line));
    child.once('exit', (code) => reject(new Error(`vardello-devserver ended with ${code} before it listened`)));
  });
  const match = /^http:\/\/127\.0\.0\.1:(\d+)\/index\.html\?api=(\d+)$/.exec(firstLine);
  if (!match || match[1] !== match[2]) throw new Error(`unexpected start-up line: ${firstLine}`);
  const port = Number(match[1]);
  return {
    url: firstLine,
    port,
    origin: `http://127.0.0.1:${port}`,
    async stop() {
      child.kill('SIGTERM');
      const code = await exited;
      if (ownHome) await rm(home, { recursive: true, force: true });
      return code;
    },
    async kill() {
      child.kill('SIGKILL');
      await exited;
    },
  };
}
