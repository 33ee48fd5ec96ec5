import { useEffect } from 'react';
import { useStore } from 'zustand';
import { startBackend, startupStore } from './startup_store';

export function MainApp() {
  const startup = useStore(startupStore);
  useEffect(() => {
    void startBackend();
  }, []);
  return (
    <main className="startup">
      <h1>Vardello</h1>
      <p id="backend-status" data-phase={startup.phase}>
        {startup.phase === 'starting' && 'Starting…'}
        {startup.phase === 'ready' && `Version ${startup.version}`}
        {startup.phase === 'failed' && startup.message}
      </p>
    </main>
  );
}
