// "New picture": one button a format of the catalogue, by group.

import { useStore } from 'zustand';
import type { FormatRow, ModeKey } from '../protocol/commands';
import { documentStore } from '../store/document';
import { askSaveFirst } from './ask';
import { ModalFrame } from './modal';

export const FORMAT_GROUPS: { key: string; title: string }[] = [
  { key: 'standard', title: 'Standard (any C64)' },
  { key: 'enhanced', title: 'Enhanced (any C64, sprites and FLI)' },
  { key: 'elements', title: 'Logos & sprites' },
  { key: 'ultimate', title: 'C64 Ultimate / U64 Elite-II (turbo: 64 or 48 MHz)' },
  { key: 'supercpu', title: 'SuperCPU (20 MHz)' },
];

export async function newPictureOf(format: ModeKey): Promise<void> {
  if (!(await askSaveFirst('A new picture', documentStore.getState().doc?.dirty === true))) return;
  await documentStore.newPicture(format);
}

export function NewPictureDialog({ onClose }: { onClose: () => void }) {
  const formats = useStore(documentStore.store, (s) => s.init?.formats ?? []);
  const choose = (f: FormatRow) => {
    onClose();
    void newPictureOf(f.id);
  };
  return (
    <ModalFrame label="New picture" onClose={onClose} className="new-picture">
      <h2>New picture</h2>
      <p className="hint">
        A blank picture to paint on. To convert a picture instead, open it (File ▸ Open picture, or drop it on the window).
      </p>
      {FORMAT_GROUPS.map((group) => {
        const members = formats.filter((f) => f.group === group.key);
        if (members.length === 0) return null;
        return (
          <section key={group.key} className="format-group">
            <h3>{group.title}</h3>
            {members.map((f) => (
              <button key={f.id} type="button" className="format-choice" data-format={f.id} onClick={() => choose(f)}>
                <b>{f.name}</b>
                <span>{String(f.summary ?? '')}</span>
              </button>
            ))}
          </section>
        );
      })}
      <div className="modal-buttons">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
      </div>
    </ModalFrame>
  );
}
