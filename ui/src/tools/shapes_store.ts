// The Shapes tool's own options (corner radius, snap angles, snapping without Shift, a curve's
// bends), kept under "vardello.shapes.v1" after every change, and the shapes in their order.

import { createStore } from 'zustand/vanilla';
import { isRecord, parseStoredJson, readLocal, writeLocal } from '../store/local';
import { toolStore } from '../toolstate/tool_store';
import { angleSets, type AngleSet } from './lines';

export type ShapeKind = 'line' | 'box' | 'filled';

export interface ShapeRow {
  id: string;
  name: string;
  kind: ShapeKind;
  // Drawn by clicking its corners.
  clicked?: boolean;
}

export const shapeRows: readonly ShapeRow[] = [
  { id: 'line', name: 'Line', kind: 'line' },
  { id: 'curve', name: 'Curve', kind: 'line' },
  { id: 'rect', name: 'Rectangle', kind: 'box' },
  { id: 'box', name: 'Filled box', kind: 'filled' },
  { id: 'rrect', name: 'Rounded rectangle', kind: 'box' },
  { id: 'rbox', name: 'Filled rounded box', kind: 'filled' },
  { id: 'ellipse', name: 'Ellipse', kind: 'box' },
  { id: 'disc', name: 'Filled ellipse', kind: 'filled' },
  { id: 'poly', name: 'Polygon', kind: 'line', clicked: true },
  { id: 'polyfill', name: 'Filled polygon', kind: 'filled', clicked: true },
];

export function shapeRow(id: string): ShapeRow {
  return shapeRows.find((r) => r.id === id) ?? shapeRows[0];
}

// The shape after this one (after the last, the first).
export function nextShapeId(id: string): string {
  const i = shapeRows.findIndex((r) => r.id === id);
  return shapeRows[(i + 1) % shapeRows.length].id;
}

// The next shape, and the Shapes tool in hand.
export function nextShape(): void {
  toolStore.setOptions({ shape: nextShapeId(toolStore.getState().shape) });
  toolStore.setTool('shapes');
}

export interface ShapesOptions {
  radius: number;
  angles: AngleSet;
  snap: boolean;
  bends: 1 | 2;
}

export const shapesKey = 'vardello.shapes.v1';

export function defaultShapesOptions(): ShapesOptions {
  return { radius: 4, angles: 'clean', snap: false, bends: 1 };
}

// The stored options over the defaults; an unreadable value gives the defaults.
export function loadShapesOptions(text: string | null): ShapesOptions {
  const d = defaultShapesOptions();
  const v = parseStoredJson(text);
  if (!isRecord(v)) return d;
  const radius = typeof v.radius === 'number' && Number.isFinite(v.radius) ? Math.min(64, Math.max(0, Math.round(v.radius))) : d.radius;
  const angles = angleSets.find((a) => a === v.angles) ?? d.angles;
  const snap = typeof v.snap === 'boolean' ? v.snap : d.snap;
  const bends = v.bends === 2 ? 2 : v.bends === 1 ? 1 : d.bends;
  return { radius, angles, snap, bends };
}

export const shapesStore = createStore<ShapesOptions>()(() => loadShapesOptions(readLocal(shapesKey)));

shapesStore.subscribe((s) => {
  const { radius, angles, snap, bends } = s;
  writeLocal(shapesKey, JSON.stringify({ radius, angles, snap, bends }));
});

Object.assign(globalThis, { __vardelloShapes: shapesStore });
