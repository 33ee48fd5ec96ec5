// The web view's local storage: a store that can't be read counts as absent, a failed write is
// ignored.

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readLocal(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // ignored: the preference simply isn't kept
  }
}

// A stored JSON record, or null when absent or unreadable.
export function readLocalJson(key: string): unknown {
  return parseStoredJson(readLocal(key));
}

// A stored text's JSON value, or null when there is none or it doesn't parse.
export function parseStoredJson(text: string | null): unknown {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value;
  } catch {
    return null;
  }
}

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

// A stored JSON object, or an empty one when absent, unreadable or not an object.
export function readLocalRecord(key: string): Record<string, unknown> {
  const v = readLocalJson(key);
  return isRecord(v) ? v : {};
}
