// Requests whose order matters go through one chain: each task starts when the one before it has
// settled, whether it succeeded or failed.

export class RequestChain {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(task: () => Promise<T>): Promise<T> {
    const result = this.tail.then(task);
    // A failed task never stops the ones behind it; its caller still sees the failure.
    this.tail = result.catch(() => undefined);
    return result;
  }
}

// The page's one chain.
export const requestChain = new RequestChain();
