// A new state value that keeps the parts of the one before it that are equal to its own. Replies
// arrive as fresh JSON, and a settings change copies the whole record: without this, every part
// would be new every time, and every component reading any part would be drawn again.

// Makes `next` take `previous`'s parts wherever they are equal (in place); whether all are.
// Typed arrays count as equal only when they are the same array: comparing picture planes byte
// by byte would cost more than drawing again.
function shareInto(previous: unknown, next: unknown): boolean {
  if (Object.is(previous, next)) return true;
  if (typeof previous !== 'object' || typeof next !== 'object' || previous === null || next === null) return false;
  if (ArrayBuffer.isView(previous) || ArrayBuffer.isView(next)) return false;
  if (Array.isArray(previous) !== Array.isArray(next)) return false;
  const keys = Object.keys(next);
  let same = keys.length === Object.keys(previous).length;
  for (const key of keys) {
    const mine: unknown = Reflect.get(next, key);
    if (!Object.hasOwn(previous, key)) {
      same = false;
      continue;
    }
    const theirs: unknown = Reflect.get(previous, key);
    if (shareInto(theirs, mine)) Reflect.set(next, key, theirs);
    else same = false;
  }
  return same;
}

// `next`, sharing `previous`'s equal parts; `previous` itself when the two are equal throughout.
export function withSharedParts<T>(previous: T | null | undefined, next: T): T {
  if (previous !== null && previous !== undefined && shareInto(previous, next)) return previous;
  return next;
}
