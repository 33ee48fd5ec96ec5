// What a view's controller listens to (events, stores, size changes), all taken off at once when the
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

  // The element's size changes, in device pixels where the browser gives them.
  onResize(target: HTMLElement, fn: (entries: ResizeObserverEntry[]) => void): void {
    const observer = new ResizeObserver(fn);
    try {
      observer.observe(target, { box: 'device-pixel-content-box' });
    } catch {
      observer.observe(target);
    }
    this.removers.push(() => observer.disconnect());
  }

  // Anything else that ends with a call: a store's unsubscribe, an observer's disconnect.
  add(...removers: (() => void)[]): void {
    this.removers.push(...removers);
  }

  removeAll(): void {
    for (const remove of this.removers.splice(0)) remove();
  }
}
