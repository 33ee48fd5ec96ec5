// Names the user gives to saved selections and presets, compared as the back end compares them:
// trimmed of Unicode's White_Space (JavaScript's trim differs: it takes U+FEFF and leaves U+0085),
// then equal as they stand or after full lower-casing.
// A selection's name is also cut to its first 60 characters and trimmed again, as it is stored.

// Unicode's White_Space characters, the 25 the back end trims.
const whiteSpace = new Set(
  [0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
    0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000].map((c) => String.fromCharCode(c)),
);

export const selectionNameLength = 60;

export function trimWhiteSpace(name: string): string {
  let start = 0;
  let end = name.length;
  while (start < end && whiteSpace.has(name[start])) start++;
  while (end > start && whiteSpace.has(name[end - 1])) end--;
  return name.slice(start, end);
}

// A lone surrogate can't be sent as UTF-8, so the back end can't lower-case it either.
const loneSurrogate = /[\uD800-\uDFFF]/u;

export function namesEqual(a: string, b: string): boolean {
  const x = trimWhiteSpace(a);
  const y = trimWhiteSpace(b);
  if (x === y) return true;
  if (loneSurrogate.test(x) || loneSurrogate.test(y)) return false;
  return x.toLowerCase() === y.toLowerCase();
}

// The name a selection is stored under: trimmed, its first 60 characters, trimmed again.
export function storedSelectionName(name: string): string {
  return trimWhiteSpace([...trimWhiteSpace(name)].slice(0, selectionNameLength).join(''));
}

// The first entry of a list whose name equals the given one.
export function findNamed<T extends { name: string }>(list: readonly T[], name: string): T | undefined {
  return list.find((entry) => namesEqual(entry.name, name));
}
