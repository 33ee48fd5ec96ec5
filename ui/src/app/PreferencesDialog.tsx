// "Preferences": where VICE is (with the emulator the back end would use, looked up afresh as the
// user types), whether VICE runs PAL or NTSC, and the Ultimate's address with its Test.

import { useEffect, useRef, useState } from 'react';
import { callBackend } from '../store/call';
import { errorText } from '../store/outcome';
import { inShell } from '../shell/bridge';
import { openDialog } from '../shell/dialogs';
import { ModalFrame } from '../dialogs/modal';
import { readRunPrefs, ultimateFoundText, viceHint, viceLookupDelayMs, writeRunPrefs, type RunPrefs } from './run_prefs';

function onWindows(): boolean {
  return /^Win/i.test(globalThis.navigator?.platform ?? '');
}

export function PreferencesDialog({ onClose }: { onClose: () => void }) {
  const [prefs, setPrefs] = useState<RunPrefs>(readRunPrefs);
  // undefined: not known yet; null: none found.
  const [found, setFound] = useState<string | null | undefined>(undefined);
  const [test, setTest] = useState<string | null>(null);
  const lookups = useRef(0);
  const opened = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // The emulator lookup: at once when the dialog opens, then 250 ms after the field last changed;
  // a change, or closing the dialog, drops the pending one, and only the newest answer counts.
  useEffect(() => {
    const ask = () => {
      const n = ++lookups.current;
      callBackend('vice_find', { vice: prefs.vice === '' ? null : prefs.vice }).then(
        ({ json }) => {
          const path = json.vice;
          if (alive.current && n === lookups.current) setFound(path !== null && path !== '' ? path : null);
        },
        () => alive.current && n === lookups.current && setFound(null),
      );
    };
    if (!opened.current) {
      opened.current = true;
      ask();
      return;
    }
    const timer = setTimeout(ask, viceLookupDelayMs);
    return () => clearTimeout(timer);
  }, [prefs.vice]);

  const browse = async () => {
    const paths = await openDialog({
      title: 'Where is VICE (x64sc)?',
      ...(onWindows() ? { filters: [{ name: 'Programs', extensions: ['exe'] }] } : {}),
    }).catch(() => null);
    const path = paths?.[0];
    if (path && alive.current) setPrefs((p) => ({ ...p, vice: path }));
  };

  const testUltimate = async () => {
    setTest('Asking…');
    try {
      const { json } = await callBackend('ultimate_info', { host: prefs.host });
      if (alive.current) setTest(ultimateFoundText(json));
    } catch (e) {
      if (alive.current) setTest(errorText(e));
    }
  };

  const save = () => {
    writeRunPrefs({ vice: prefs.vice, ntsc: prefs.ntsc, host: prefs.host });
    onClose();
  };

  return (
    <ModalFrame label="Preferences" onClose={onClose} className="prefs-dialog" style={{ width: 520, minWidth: 520 }}>
      <h2>Preferences</h2>
      <div className="row prefs-row" title="The x64sc program. Leave empty to find it (the PATH and the usual install folders).">
        <label className="label" htmlFor="prefs-vice">
          VICE
        </label>
        <input
          id="prefs-vice"
          type="text"
          placeholder="Found automatically"
          value={prefs.vice}
          spellCheck={false}
          onChange={(e) => setPrefs((p) => ({ ...p, vice: e.target.value }))}
        />
        {inShell() && (
          <button type="button" className="btn small" onClick={() => void browse()}>
            Browse…
          </button>
        )}
      </div>
      <p className="hint prefs-vice-hint">{viceHint(found)}</p>
      <div className="row prefs-row">
        <span className="label">VICE runs</span>
        <span className="seg" role="radiogroup" aria-label="VICE runs">
          {[false, true].map((ntsc) => (
            <button
              key={String(ntsc)}
              type="button"
              role="radio"
              aria-checked={prefs.ntsc === ntsc}
              className={prefs.ntsc === ntsc ? 'chosen' : undefined}
              onClick={() => setPrefs((p) => ({ ...p, ntsc }))}
            >
              {ntsc ? 'NTSC' : 'PAL'}
            </button>
          ))}
        </span>
      </div>
      <div
        className="row prefs-row"
        title="The address of your C64 Ultimate or Ultimate 64 on the network (its Web Remote Control Service on, no Network Password)"
      >
        <label className="label" htmlFor="prefs-host">
          C64 Ultimate
        </label>
        <input
          id="prefs-host"
          type="text"
          placeholder="e.g. 192.168.1.64"
          value={prefs.host}
          spellCheck={false}
          onChange={(e) => setPrefs((p) => ({ ...p, host: e.target.value }))}
        />
        <button type="button" className="btn small" disabled={prefs.host.trim() === ''} onClick={() => void testUltimate()}>
          Test
        </button>
      </div>
      {test !== null && <p className="prefs-test">{test}</p>}
      <div className="modal-buttons">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn primary" onClick={save}>
          Save
        </button>
      </div>
    </ModalFrame>
  );
}
