// The right-hand column: the panels in their order, each deciding itself whether it shows.

import { useEffect } from 'react';
import { useStore } from 'zustand';
import { documentStore } from '../store/document';
import { AdjustPanel } from './AdjustPanel';
import { ColorsPanel } from './ColorsPanel';
import { installFocusRule } from './controls';
import { FormatPanel } from './FormatPanel';
import { FramePanel } from './FramePanel';
import { HistoryPanel } from './HistoryPanel';
import { PalettePanel } from './PalettePanel';

export function SidePanels() {
  const hasDoc = useStore(documentStore.store, (s) => s.doc !== null);
  const hasSource = useStore(documentStore.store, (s) => !!s.doc?.source);
  const hasInit = useStore(documentStore.store, (s) => s.init !== null);
  const hasPic = useStore(documentStore.store, (s) => s.pic !== null);
  useEffect(() => installFocusRule(window), []);
  return (
    <div className="side-panels">
      <FormatPanel />
      {hasDoc && <FramePanel />}
      {hasDoc && hasSource && <AdjustPanel />}
      {hasDoc && hasInit && hasPic && <ColorsPanel />}
      {hasInit && hasPic && <PalettePanel />}
      {hasDoc && <HistoryPanel />}
    </div>
  );
}
