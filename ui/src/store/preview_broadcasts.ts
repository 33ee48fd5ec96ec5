// What the preview window hears from this page: "changed" after every good render, and a stroke's
// frames while it is drawn, on a beat of 100 ms. Apart from the document store because the beat has
// its own clock and timers, and the channel differs between the shell and a browser.

import { inShell } from '../shell/bridge';
import { emit } from '../shell/events';

export interface Broadcasts {
  changed(): void;
  frame(dataUrl: string): void;
}

const frameIntervalMs = 100;

// `run` in `ms` milliseconds, ahead of the page's ordinary tasks where the browser can order them
// (in a browser the preview window shares this page's thread, and the frames' beat would otherwise
// queue behind a stroke's input and drawing).
function urgentlyAfter(ms: number, run: () => void): void {
  const scheduler: unknown = Reflect.get(globalThis, 'scheduler');
  const postTask: unknown = typeof scheduler === 'object' && scheduler !== null ? Reflect.get(scheduler, 'postTask') : undefined;
  if (typeof postTask === 'function') {
    const done: unknown = postTask.call(scheduler, run, { priority: 'user-blocking', delay: Math.max(0, ms) });
    if (done instanceof Promise) done.catch(() => undefined);
    return;
  }
  setTimeout(run, ms);
}

// `clock`: a steady clock to a fraction of a millisecond, for the frames' beat.
export function createPreviewBroadcasts(broadcasts: Broadcasts, clock: () => number) {
  let frameWaiting = false;
  let newestFrame: HTMLCanvasElement | null = null;
  // The frame encoded ahead of its turn, when the last one left and how long its encoding took.
  let encodedFrame: string | null = null;
  let frameSentAt = -Infinity;
  let frameEncodeMs = 0;

  function changed(): void {
    // A frame still waiting for its turn is older than the picture "changed" makes the preview
    // load: sent after it, it would cover that picture.
    newestFrame = null;
    encodedFrame = null;
    try {
      broadcasts.changed();
    } catch {
      // the preview window catches up with the next change
    }
  }

  // A stroke's first frame goes at once, the newest of those after it at most every 100 ms.
  function frame(canvas: HTMLCanvasElement): void {
    newestFrame = canvas;
    if (!frameWaiting) frameTurn();
  }

  // A frame leaves 100 ms after the one before it, never sooner. The newest is encoded a little
  // ahead of its turn (by the last encoding's time), so that it leaves on the turn itself: the
  // encoding neither delays it nor stretches the gap. A turn that comes late (the page was busy)
  // moves the next one along rather than shortening the gap after it; with no newer frame at its
  // turn the beat ends, and the next frame goes as soon as 100 ms have passed.
  function frameTurn(): void {
    frameWaiting = false;
    const lead = () => Math.min(frameEncodeMs + 2, frameIntervalMs / 2);
    const due = frameSentAt + frameIntervalMs;
    const wait = (until: number) => {
      frameWaiting = true;
      urgentlyAfter(Math.ceil(until - clock()), frameTurn);
    };
    if (encodedFrame === null) {
      const frame = newestFrame;
      if (frame === null) return;
      if (clock() < due - lead()) return wait(due - lead());
      newestFrame = null;
      const started = clock();
      try {
        encodedFrame = frame.toDataURL('image/png');
      } catch {
        // a lost frame is followed by the next one
        return;
      }
      frameEncodeMs = clock() - started;
    }
    if (clock() < due) return wait(due);
    const url = encodedFrame;
    encodedFrame = null;
    try {
      broadcasts.frame(url);
    } catch {
      // a lost frame is followed by the next one
    }
    // Counted from when it has left: the next one leaves 100 ms after that at the soonest.
    frameSentAt = clock();
    wait(frameSentAt + frameIntervalMs - lead());
  }

  return { changed, frame };
}

// The preview window hears of changes through the shell's events, or in a browser through a
// broadcast channel.
export function pageBroadcasts(): Broadcasts {
  let channel: BroadcastChannel | null = null;
  const post = (message: unknown) => {
    channel ??= new BroadcastChannel('vardello');
    channel.postMessage(message);
  };
  return {
    changed() {
      if (inShell()) void emit('vardello-changed').catch(() => undefined);
      else post('changed');
    },
    frame(dataUrl) {
      if (inShell()) void emit('vardello-frame', dataUrl).catch(() => undefined);
      else post({ frame: dataUrl });
    },
  };
}
