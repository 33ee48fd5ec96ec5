// "New picture": one button a format of the catalogue, by group.

import { useStore } from 'zustand';
import type { FormatRow, ModeKey } from '../protocol/commands';
import { FORMAT_GROUPS } from '../panels/format_groups';
import { documentStore } from '../store/document';
import { askSaveFirst } from '../dialogs/ask';
import { ModalFrame } from '../dialogs/modal';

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
