// Requests whose order matters go through one chain: each task starts when the one before it has
// settled, whether it succeeded or failed.

export class RequestChain {
  private tail: Promise<unknown> = Promise.resolve();
  private count = 0;

  // Tasks queued or running: none means the page waits for nothing from the back end in order.
  get pending(): number {
    return this.count;
  }

  run<T>(task: () => Promise<T>): Promise<T> {
    this.count += 1;
    const result = this.tail.then(task).finally(() => {
      this.count -= 1;
    });
    // A failed task never stops the ones behind it; its caller still sees the failure.
    this.tail = result.catch(() => undefined);
    return result;
  }
}

// The page's one chain.
export const requestChain = new RequestChain();
