// "Keyboard shortcuts": every key of the tools, the menus and the further gestures, in sections.

import { ModalFrame } from '../dialogs/modal';
import { isMac } from '../store/keys';
import { toolRows } from '../tools/registry';
import { actionList } from './actions';
import { menuTree } from './menu_tree';
import { shortcutSections } from './shortcuts';

export function ShortcutsDialog({ onClose }: { onClose: () => void }) {
  const sections = shortcutSections({ tools: toolRows, menus: menuTree, actions: actionList, mac: isMac() });
  return (
    <ModalFrame label="Keyboard shortcuts" onClose={onClose} style={{ width: 640, minWidth: 480 }}>
      <h2>Keyboard shortcuts</h2>
      <div className="shortcuts-table" tabIndex={0} data-autofocus>
        <table>
          {sections.map((s) => (
            <tbody key={s.title}>
              <tr className="shortcuts-section">
                <th colSpan={2}>{s.title}</th>
              </tr>
              {s.rows.map((r) => (
                <tr key={r.key}>
                  <td className="key">{r.key}</td>
                  <td>{r.meaning}</td>
                </tr>
              ))}
            </tbody>
          ))}
        </table>
      </div>
      <div className="modal-buttons">
        <button type="button" className="btn primary" onClick={onClose}>
          Close
        </button>
      </div>
    </ModalFrame>
  );
}
