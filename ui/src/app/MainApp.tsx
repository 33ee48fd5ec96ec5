import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { inShell } from '../shell/bridge';
import { documentStore } from '../store/document';
import { AppFrame } from './AppFrame';
import { AskDialog } from './AskDialog';
import { browserDrops, shellDrops } from './files';
import { installModalTab } from './modal';

type Startup = { phase: 'starting' } | { phase: 'ready' } | { phase: 'failed'; message: string };

export function MainApp() {
  const [startup, setStartup] = useState<Startup>({ phase: 'starting' });
  const version = useStore(documentStore.store, (s) => s.init?.version);
  useEffect(() => {
    documentStore.boot().then(
      () => setStartup({ phase: 'ready' }),
      (e: unknown) => setStartup({ phase: 'failed', message: e instanceof Error ? e.message : String(e) }),
    );
    const removers = [
      documentStore.trackPointer(window),
      installModalTab(window),
      inShell() ? shellDrops() : browserDrops(window),
    ];
    return () => removers.forEach((remove) => remove());
  }, []);
  if (startup.phase !== 'ready')
    return (
      <main className="startup">
        <h1>Vardello</h1>
        <p id="backend-status" data-phase={startup.phase}>
          {startup.phase === 'starting' ? 'Starting…' : startup.message}
        </p>
      </main>
    );
  return (
    <>
      <AppFrame status={<span id="backend-status" data-phase="ready">{`Version ${String(version ?? '?')}`}</span>} />
      <AskDialog />
    </>
  );
}
