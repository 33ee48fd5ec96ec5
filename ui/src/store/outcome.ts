// A request's outcome as the document store reads it: the renders sent behind another request are
// awaited whatever happened to that request, and a failure becomes the sentence the page shows.
// Shared by the document calls, the settings queue and the renders.

// A promise's outcome, failure included, once it settles.
export async function settled<T>(p: Promise<T>): Promise<PromiseSettledResult<T>> {
  return (await Promise.allSettled([p]))[0];
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message || String(e);
  return String(e);
}
