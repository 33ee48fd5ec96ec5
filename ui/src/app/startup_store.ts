// What the page knows of the back end at start: the version `init` answered, or why it failed.

import { createStore } from 'zustand/vanilla';
import { callBackend } from '../store/call';

export type Startup =
  | { phase: 'starting' }
  | { phase: 'ready'; version: string }
  | { phase: 'failed'; message: string };

export const startupStore = createStore<Startup>()(() => ({ phase: 'starting' }));

export async function startBackend(): Promise<void> {
  try {
    const { json } = await callBackend('init');
    const version = (json as { version?: unknown }).version;
    startupStore.setState({ phase: 'ready', version: typeof version === 'string' ? version : '?' }, true);
  } catch (e) {
    const message = e instanceof Error ? e.message : String(e);
    startupStore.setState({ phase: 'failed', message }, true);
  }
}
