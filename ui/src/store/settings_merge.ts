// Carrying unsent settings changes over onto settings the back end has just confirmed, and the
// sentence a refused settings change shows.

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

// mine: the unsent settings; base: what they were made from; theirs: what the back end now holds.
// Parts the user didn't touch take theirs; a value the user changed wins.
export function mergeThreeWay(mine: unknown, base: unknown, theirs: unknown): unknown {
  if (sameJson(mine, base)) return theirs;
  if (!isRecord(mine) || !isRecord(base) || !isRecord(theirs)) return mine;
  const out: Record<string, unknown> = structuredClone(mine);
  for (const key of Object.keys(theirs)) {
    if (!(key in base)) continue;
    const merged = mergeThreeWay(mine[key], base[key], theirs[key]);
    if (merged === undefined) delete out[key];
    else out[key] = merged;
  }
  return out;
}

const readerComplaint = /invalid (?:type|value): [^`]*`([^`]*)`, expected (.*)$/s;
const unsignedWord = /^(?:usize|u8|u16|u32|u64)\b/;

// label: the change's history label; error: the back end's text.
export function settingsFailureText(label: string, error: string): string {
  const found = readerComplaint.exec(error);
  let detail: string;
  if (found) {
    detail = `${found[1]} isn't a value it can take`;
    if (unsignedWord.test(found[2])) detail += ' (a whole number, 0 or more)';
  } else {
    detail = error.startsWith('settings: ') ? error.slice('settings: '.length) : error;
  }
  return `${label}: ${detail}. The settings went back to the last ones that worked.`;
}
