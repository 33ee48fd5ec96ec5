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

// The page's localStorage replaced by a map for a test (vi.stubGlobal); returns the map.
export function stubLocalStorage(stub: (name: string, value: unknown) => void): Map<string, string> {
  const data = new Map<string, string>();
  stub('localStorage', {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  });
  return data;
}
