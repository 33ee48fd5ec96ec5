// The desktop's open and save dialogs. Each answers when the user does: the chosen path(s), or
// null when the user cancels. Extensions match either letter case.

import { ShellError, shellOp } from './bridge';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  filters?: DialogFilter[];
  // A folder to start in, or a file in it.
  defaultPath?: string;
  multiple?: boolean;
}

export interface SaveOptions {
  title?: string;
  filters?: DialogFilter[];
  // A folder to start in, or a file: its folder and the name offered.
  defaultPath?: string;
}

// The chosen paths, or null when the dialog was cancelled.
export async function openDialog(options: OpenOptions = {}): Promise<string[] | null> {
  const answer = await shellOp('dialog_open', { ...options });
  if (answer === null) return null;
  if (Array.isArray(answer)) {
    const given: unknown[] = answer;
    const paths = given.filter((p) => typeof p === 'string');
    if (paths.length === given.length) return paths;
  }
  throw new ShellError('The open dialog answered something other than a list of paths.');
}

// Saving over an existing file asks the user first.
export async function saveDialog(options: SaveOptions = {}): Promise<string | null> {
  const answer = await shellOp('dialog_save', { ...options });
  if (answer === null || typeof answer === 'string') return answer;
  throw new ShellError('The save dialog answered something other than a path.');
}
