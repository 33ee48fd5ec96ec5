import { afterEach, describe, expect, it } from 'vitest';
import { documentStore } from '../store/document';
import { catalogueFixture, pictureFixture, snapshotFixture } from '../testing/replies';
import { toolStore } from '../toolstate/tool_store';
import type { PicturePointer } from '../views/view_extensions';
import { installTools, toolDef, toolGroups, toolLanded, toolRows } from './registry';
import { toolList } from './tool_list';

const at = (x: number, y: number): PicturePointer => ({ x, y, fx: x + 0.5, fy: y + 0.5, inside: true, button: 0, shift: false, alt: false, ctrl: false });

afterEach(() => {
  toolStore.setOptions({ tool: 'pencil', shape: 'line' });
  documentStore.set({ doc: null, pic: null });
});

describe('the list of tools', () => {
  it('has a tool for every row of the registry, in the toolbar’s order', () => {
    const ids = toolList.map((t) => t.id);
    expect(ids).toEqual(toolGroups.flat());
    expect(ids).toEqual(toolRows.map((r) => r.id));
  });

  it('offers every row once installed, each with its own tip and icon', () => {
    installTools(toolList);
    for (const row of toolRows) {
      expect(toolLanded(row.id)).toBe(true);
      const def = toolDef(row.id);
      expect([def.id, def.name, def.key]).toEqual([row.id, row.name, row.key]);
      expect(def.tip.length).toBeGreaterThan(20);
    }
    expect(new Set(toolRows.map((r) => toolDef(r.id).tip)).size).toBe(toolRows.length);
  });

  it('starts every tool idle when it installs them again: a polygon being clicked is gone', () => {
    const pic = pictureFixture(16, 8, [1, 1], new Uint8Array(16 * 8), documentStore.generation);
    documentStore.set({ init: catalogueFixture(), doc: snapshotFixture(), pic, primary: 1, secondary: 0 });
    installTools(toolList);
    toolStore.setOptions({ tool: 'shapes', shape: 'poly', cellMode: 'allow' });
    const shapes = toolDef('shapes');
    shapes.down?.(at(2, 2), pic);
    shapes.up?.(at(2, 2), pic);
    expect(shapes.busy?.()).toBe(true);
    installTools(toolList);
    expect(toolDef('shapes').busy?.()).toBe(false);
  });
});
