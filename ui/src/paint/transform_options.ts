// The floating piece's transform options, kept under "vardello.xform.v1": the rotation method, the
// downscale kind, the outline's place and connectivity, the shadow's offset. Every change is
// written at once. Records from before version 2 lose their rotation method, whose old default
// ("nearest") hid the pixel-art rotation.

import { isRecord, readLocalJson, writeLocal } from '../store/local';

export const transformOptionsKey = 'vardello.xform.v1';
export const rotateFocusEvent = 'vardello-rotate';
const version = 2;

export type RotationMethod = 'auto' | 'rotsprite' | 'nearest';

export interface TransformOptions {
  readonly rot: RotationMethod;
  readonly down: 'majority' | 'detail';
  readonly outlineWhere: 'outside' | 'inside';
  readonly outlineConn: 4 | 8;
  readonly shadowDx: number;
  readonly shadowDy: number;
}

export const defaultTransformOptions: TransformOptions = {
  rot: 'auto',
  down: 'majority',
  outlineWhere: 'outside',
  outlineConn: 8,
  shadowDx: 1,
  shadowDy: 1,
};

function oneOf<T extends string | number>(v: unknown, values: readonly T[], fallback: T): T {
  return values.find((x) => x === v) ?? fallback;
}

function offset(v: unknown, fallback: number): number {
  return typeof v === 'number' && Number.isFinite(v) ? Math.round(v) : fallback;
}

// The stored record over the defaults; a member of the wrong kind keeps its default.
export function readTransformOptions(stored: unknown): TransformOptions {
  if (!isRecord(stored)) return defaultTransformOptions;
  const d = defaultTransformOptions;
  return {
    rot: stored.v === version ? oneOf(stored.rot, ['auto', 'rotsprite', 'nearest'] as const, d.rot) : d.rot,
    down: oneOf(stored.down, ['majority', 'detail'] as const, d.down),
    outlineWhere: oneOf(stored.outlineWhere, ['outside', 'inside'] as const, d.outlineWhere),
    outlineConn: oneOf(stored.outlineConn, [4, 8] as const, d.outlineConn),
    shadowDx: offset(stored.shadowDx, d.shadowDx),
    shadowDy: offset(stored.shadowDy, d.shadowDy),
  };
}

type Listener = (options: TransformOptions) => void;

export interface TransformOptionsStore {
  get(): TransformOptions;
  set(change: Partial<TransformOptions>): void;
  subscribe(listener: Listener): () => void;
  // Whether the transform controls should put the focus into the angle box when they next show.
  rotatePending(): boolean;
  // Asks for that focus: sets the flag and raises "vardello-rotate".
  requestRotate(): void;
  takeRotatePending(): boolean;
}

export function createTransformOptions(): TransformOptionsStore {
  let options = readTransformOptions(readLocalJson(transformOptionsKey));
  let pending = false;
  const listeners = new Set<Listener>();
  return {
    get: () => options,
    set(change) {
      options = readTransformOptions({ ...options, ...change, v: version });
      writeLocal(transformOptionsKey, JSON.stringify({ ...options, v: version }));
      for (const l of listeners) l(options);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    rotatePending: () => pending,
    requestRotate() {
      pending = true;
      if (typeof window !== 'undefined') window.dispatchEvent(new Event(rotateFocusEvent));
    },
    takeRotatePending() {
      const was = pending;
      pending = false;
      return was;
    },
  };
}

export const transformOptions: TransformOptionsStore = createTransformOptions();
