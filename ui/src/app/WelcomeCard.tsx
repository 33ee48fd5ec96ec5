// The card a blank first picture shows: open a picture, make a new one, or just paint.

import { useStore } from 'zustand';
import { documentStore } from '../store/document';
import { openPicture, openRecent, recentFiles } from '../files/files';
import { recentEntries } from '../files/paths';

const recentShown = 5;

export function WelcomeCard() {
  const show = useStore(documentStore.store, (s) => {
    const doc = s.doc;
    if (!doc || s.welcomed || s.view === 'crt' || doc.source) return false;
    if (typeof doc.edits === 'number' && doc.edits > 0) return false;
    const history = doc.history;
    return !(Array.isArray(history) && history.length > 0);
  });
  if (!show) return null;
  const recent = recentEntries(recentFiles().slice(0, recentShown));
  return (
    <div className="empty-card welcome-card">
      <h2>Welcome to Vardello</h2>
      <p>Turn any picture into a real Commodore 64 picture, with the best pixels each format allows. Then touch it up by hand.</p>
      <div className="welcome-buttons">
        <button type="button" className="btn primary" onClick={() => void openPicture()}>
          Open a picture…
        </button>
        <button type="button" className="btn" onClick={() => window.dispatchEvent(new Event('vardello-new'))}>
          New blank picture…
        </button>
        <button type="button" className="btn" onClick={() => documentStore.set({ welcomed: true })}>
          Just paint
        </button>
      </div>
      <p className="hint">Or drop a picture anywhere on the window.</p>
      {recent.length > 0 && (
        <div className="welcome-recent">
          <h3>Recent</h3>
          {recent.map(({ path, name, folder }) => (
            <button key={path} type="button" className="recent-entry" title={path} onClick={() => void openRecent(path)}>
              <span className="recent-name">{name}</span>
              <span className="recent-folder">
                <bdi dir="ltr">{folder}</bdi>
              </span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
