// The right-hand column: the panels in their order, each deciding itself whether it shows.

import { Component, useEffect, type ComponentType, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { documentStore } from '../store/document';
import { AdjustPanel } from './AdjustPanel';
import { ColorsPanel } from './ColorsPanel';
import { installFocusRule } from './controls';
import { CrtPanels } from './CrtPanels';
import { FormatPanel } from './FormatPanel';
import { FramePanel } from './FramePanel';
import { HistoryPanel } from './HistoryPanel';
import { PalettePanel } from './PalettePanel';
import { PresetsPanel } from './PresetsPanel';
import { SelectionsPanel } from './SelectionsPanel';

// A panel that fails to draw (a snapshot without a member it reads) leaves the column and the
// window standing; it tries again with the next document state. The column itself reads only
// which panels show, so a settings change draws again only the panels that read what changed.
class PanelGuard extends Component<{ children: ReactNode }, { failed: unknown }> {
  state: { failed: unknown } = { failed: null };
  private unsubscribe: (() => void) | null = null;

  static getDerivedStateFromError(error: unknown) {
    return { failed: error ?? true };
  }

  componentDidMount() {
    this.unsubscribe = documentStore.subscribe((s, p) => {
      if (this.state.failed !== null && s.doc !== p.doc) this.setState({ failed: null });
    });
  }

  componentWillUnmount() {
    this.unsubscribe?.();
  }

  render() {
    return this.state.failed !== null ? null : this.props.children;
  }
}

// Panels of the application frame, placed in the column's order; each decides itself whether it shows.
export const sidePanelSlots: { characters: ComponentType | null } = { characters: null };

export function SidePanels() {
  const Characters = sidePanelSlots.characters;
  const hasDoc = useStore(documentStore.store, (s) => s.doc !== null);
  const hasSource = useStore(documentStore.store, (s) => !!s.doc?.source);
  const hasInit = useStore(documentStore.store, (s) => s.init !== null);
  const hasPic = useStore(documentStore.store, (s) => s.pic !== null);
  const crt = useStore(documentStore.store, (s) => s.view === 'crt');
  useEffect(() => installFocusRule(window), []);
  const guarded = (node: ReactNode) => <PanelGuard>{node}</PanelGuard>;
  return (
    <div className="side-panels">
      {crt && guarded(<CrtPanels />)}
      {guarded(<FormatPanel />)}
      {hasPic && Characters && guarded(<Characters />)}
      {hasDoc && guarded(<FramePanel />)}
      {hasDoc && guarded(<PresetsPanel />)}
      {hasDoc && hasSource && guarded(<AdjustPanel />)}
      {hasDoc && hasInit && hasPic && guarded(<ColorsPanel />)}
      {hasInit && hasPic && guarded(<PalettePanel />)}
      {hasPic && guarded(<SelectionsPanel />)}
      {hasDoc && guarded(<HistoryPanel />)}
    </div>
  );
}
