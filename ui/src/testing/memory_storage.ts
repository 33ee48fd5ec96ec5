// Local storage for the stores' tests: a map, and the writes in order.

export function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  const writes: [string, string][] = [];
  return {
    data,
    writes,
    read: (k: string) => data.get(k) ?? null,
    write: (k: string, v: string) => {
      writes.push([k, v]);
      data.set(k, v);
    },
  };
}
