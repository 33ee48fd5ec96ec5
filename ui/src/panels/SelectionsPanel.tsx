// "Selections": the selections saved with the project, loaded with the click's keys, updated,
// renamed and deleted. The operations are the application's, given to the panel when it starts.

import type { MouseEvent } from 'react';
import { useStore } from 'zustand';
import type { SavedSelectionInfo } from '../protocol/commands';
import { documentStore } from '../store/document';
import { toolStore } from '../toolstate/tool_store';
import { PanelFrame } from './controls';

export interface SavedSelectionOps {
  save(): void;
  update(name: string): void;
  load(name: string, shift: boolean, alt: boolean): void;
  rename(name: string): void;
  remove(name: string): void;
  // Whether the tool is one that selects (the panel shows with it even before anything is saved).
  selecting(tool: string): boolean;
  loadTooltip: string;
  // "{w} × {h}" of a selection saved in another format than the picture's, else null.
  sizeNote(pic: { w: number; h: number; px: readonly number[] }, saved: SavedSelectionInfo): string | null;
}

export const savedSelectionOps: SavedSelectionOps = {
  save: () => undefined,
  update: () => undefined,
  load: () => undefined,
  rename: () => undefined,
  remove: () => undefined,
  selecting: () => false,
  loadTooltip: '',
  sizeNote: () => null,
};

export function SelectionsPanel() {
  const pic = useStore(documentStore.store, (s) => s.pic);
  const list = useStore(documentStore.store, (s) => s.doc?.selections);
  const tool = useStore(toolStore.store, (s) => s.tool);
  const sel = useStore(toolStore.store, (s) => s.sel);
  const ops = savedSelectionOps;
  const saved = list ?? [];
  if (!pic || (saved.length === 0 && !ops.selecting(tool))) return null;
  const selected = sel.float !== null || (sel.mask instanceof Uint8Array && sel.mask.length === pic.w * pic.h);
  const load = (name: string, e: MouseEvent) => ops.load(name, e.shiftKey, e.altKey);
  return (
    <PanelFrame
      title="Selections"
      extras={
        <button
          type="button"
          className="btn small"
          disabled={!selected}
          title={selected ? 'Keep the selection by name, saved with the project, to load it again later' : 'Select something first'}
          onClick={() => ops.save()}
        >
          Save…
        </button>
      }
    >
      {saved.length === 0 && <p className="hint">Keep a selection by name to load it again later, saved with the project: Save….</p>}
      <ul className="selection-list">
        {saved.map((s) => {
          const note = ops.sizeNote(pic, s);
          const where = note ? ` (saved at ${note} in another format: loads at the same spot of the screen)` : '';
          return (
            <li key={s.name} className="saved-selection">
              <button type="button" className="selection-name" title={`${s.name}${where}\n${ops.loadTooltip}`} onClick={(e) => load(s.name, e)}>
                {s.name}
              </button>
              <button
                type="button"
                className="btn small"
                aria-label={`Update ${s.name}`}
                disabled={!selected}
                title={selected ? `Update: keep the current selection as ${s.name}` : `Update ${s.name}: select something first`}
                onClick={() => ops.update(s.name)}
              >
                ⤓
              </button>
              <button type="button" className="btn small" title={`Rename ${s.name}…`} aria-label={`Rename ${s.name}`} onClick={() => ops.rename(s.name)}>
                ✎
              </button>
              <button type="button" className="btn small" title={`Delete ${s.name}`} aria-label={`Delete ${s.name}`} onClick={() => ops.remove(s.name)}>
                ×
              </button>
            </li>
          );
        })}
      </ul>
    </PanelFrame>
  );
}
