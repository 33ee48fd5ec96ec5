// The toast over the picture area.

import { useStore } from 'zustand';
import { statusLine } from '../store/status_line';

export function Toast() {
  const t = useStore(statusLine.store, (s) => s.t);
  if (!t) return null;
  return (
    <div
      className={`toast ${t.kind}`}
      role="status"
      onPointerDown={(e) => e.stopPropagation()}
      onMouseDown={(e) => e.stopPropagation()}
    >
      <span className="toast-text" title={t.text}>
        {t.text}
      </span>
      {t.actions.map((action) => (
        <button key={action.label} type="button" className="btn small" onClick={() => statusLine.runAction(action)}>
          {action.label}
        </button>
      ))}
      <button type="button" className="toast-close" title="Dismiss" onClick={() => statusLine.dismissToast()}>
        ×
      </button>
    </div>
  );
}
