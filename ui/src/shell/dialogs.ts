// The desktop's open and save dialogs. Each answers when the user does: the chosen path(s), or
// null when the user cancels. Extensions match either letter case.

import { shellOp } from './bridge';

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

export async function openDialog(options: OpenOptions = {}): Promise<string[] | null> {
  return (await shellOp('dialog_open', { ...options })) as string[] | null;
}

// Saving over an existing file asks the user first.
export async function saveDialog(options: SaveOptions = {}): Promise<string | null> {
  return (await shellOp('dialog_save', { ...options })) as string | null;
}
