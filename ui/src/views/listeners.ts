// What a view's controller listens to (events, stores, observers), all taken off at once when the
// view goes.

export class Listeners {
  private readonly removers: (() => void)[] = [];

  on<K extends keyof HTMLElementEventMap>(
    target: HTMLElement,
    type: K,
    fn: (e: HTMLElementEventMap[K]) => void,
    options?: AddEventListenerOptions,
  ): void {
    target.addEventListener(type, fn, options);
    this.removers.push(() => target.removeEventListener(type, fn, options));
  }

  onWindow<K extends keyof WindowEventMap>(type: K, fn: (e: WindowEventMap[K]) => void, options?: AddEventListenerOptions): void {
    window.addEventListener(type, fn, options);
    this.removers.push(() => window.removeEventListener(type, fn, options));
  }

  // Anything else that ends with a call: a store's unsubscribe, an observer's disconnect.
  add(...removers: (() => void)[]): void {
    this.removers.push(...removers);
  }

  removeAll(): void {
    for (const remove of this.removers.splice(0)) remove();
  }
}
