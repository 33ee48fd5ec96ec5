// The automatic refine: a fast conversion is refined to Best 700 ms after its picture shows, held
// back while a pointer is pressed anywhere (a drag stays smooth) and called off by the next change.
// Apart from the renders because it has its own clock and its own view of the pointer.

import type { FormatRow, ModeKey } from '../protocol/commands';
import type { Call } from './call';
import type { RequestChain } from './chain';
import type { DocumentState } from './document_state';
import { readLocal, writeLocal } from './local';

export const autoRefineKey = 'vardello.autoRefine';
const refineDelayMs = 700;

export function autoRefineOn(): boolean {
  return readLocal(autoRefineKey) !== '0';
}

export function setAutoRefine(on: boolean): void {
  writeLocal(autoRefineKey, on ? '1' : '0');
}

export interface AutoRefineDeps {
  get(): DocumentState;
  call: Call;
  chain: RequestChain;
  // A render of the refined picture, queued like any other.
  render(): Promise<void>;
  formatInfo(key: ModeKey): FormatRow | null;
}

export function createAutoRefine(deps: AutoRefineDeps) {
  // The picture shown next is the refine's own: no stroke went out after the refine was asked.
  let refinedByAuto = false;
  let paintCount = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let deferred: (() => void) | null = null;
  let pointerHeld = false;

  function stop(): void {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    deferred = null;
  }

  function wanted(refined: boolean): boolean {
    const doc = deps.get().doc;
    if (!autoRefineOn() || refined || !doc || doc.refine_held || !doc.source) return false;
    return deps.formatInfo(doc.settings.format)?.refines === true && doc.settings.quality !== 'best';
  }

  function arm(): void {
    stop();
    timer = setTimeout(() => {
      timer = null;
      if (pointerHeld) {
        deferred = arm;
        return;
      }
      void refine();
    }, refineDelayMs);
  }

  async function refine(): Promise<void> {
    const k = paintCount;
    try {
      const { json } = await deps.chain.run(() => deps.call('refine'));
      if (json.refined) {
        refinedByAuto = paintCount === k;
        void deps.render();
      }
    } catch {
      // a refine that fails leaves the fast conversion, which is shown already
    }
  }

  // A picture is shown: a fast conversion that can be refined is, after the delay.
  function afterPicture(refined: boolean): void {
    if (wanted(refined)) arm();
  }

  // A stroke goes out: a refine answered after it doesn't speak for the picture any more.
  function painted(): void {
    refinedByAuto = false;
    paintCount += 1;
  }

  // Whether the picture being shown is the refine's own; asked once a picture.
  function takeRefined(): boolean {
    const was = refinedByAuto;
    refinedByAuto = false;
    return was;
  }

  function pointerPressed(): void {
    pointerHeld = true;
  }

  function pointerReleased(): void {
    pointerHeld = false;
    const waiting = deferred;
    deferred = null;
    waiting?.();
  }

  // Seen before any element handles the event: a press anywhere holds the refine back.
  function trackPointer(target: Window): () => void {
    const options = { capture: true } as const;
    target.addEventListener('pointerdown', pointerPressed, options);
    target.addEventListener('pointerup', pointerReleased, options);
    target.addEventListener('pointercancel', pointerReleased, options);
    target.addEventListener('blur', pointerReleased, options);
    return () => {
      target.removeEventListener('pointerdown', pointerPressed, options);
      target.removeEventListener('pointerup', pointerReleased, options);
      target.removeEventListener('pointercancel', pointerReleased, options);
      target.removeEventListener('blur', pointerReleased, options);
    };
  }

  return { stop, afterPicture, painted, takeRefined, pointerPressed, pointerReleased, trackPointer };
}
