// What the tools show over the picture before they commit, and the view's other transient
// state. One shared record, not a subscribed store: the picture view reads it whenever it draws.

export const flashMs = 1100;
const flashRedrawMs = 1150;

export interface Flash {
  pixels: number[];
  until: number;
}

export interface OverlayState {
  preview: Map<number, number> | null;
  sketch: boolean;
  dragging: boolean;
  version: number;
  hover: [number, number] | null;
  center: [number, number] | null;
  ants: number;
  flash: Flash | null;
  // The view's redraw request; does nothing while no view is mounted.
  redraw: () => void;
}

export const overlay: OverlayState = {
  preview: null,
  sketch: false,
  dragging: false,
  version: 0,
  hover: null,
  center: null,
  ants: 0,
  flash: null,
  redraw: () => undefined,
};

export function setPreview(map: Map<number, number> | null, sketch = false): void {
  const some = map !== null && map.size > 0;
  overlay.preview = some ? map : null;
  overlay.sketch = some && sketch;
  overlay.version += 1;
  overlay.redraw();
}

export function redraw(): void {
  overlay.redraw();
}

export function flash(pixels: number[], now: number = performance.now()): void {
  overlay.flash = { pixels, until: now + flashMs };
  overlay.redraw();
  setTimeout(() => overlay.redraw(), flashRedrawMs);
}
