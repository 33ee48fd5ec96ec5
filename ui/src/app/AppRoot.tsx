// The main window's top component: the regions, the start (or the card saying why it failed),
// and the application dialogs, at most one at a time.

import { useEffect, useState } from 'react';
import { inShell } from '../shell/bridge';
import { PictureView } from '../views/PictureView';
import { AboutBox } from './AboutBox';
import { AppFrame } from './AppFrame';
import { AskDialog } from '../dialogs/AskDialog';
import { installKeys, runAction } from './actions';
import { ExportDialog } from './ExportDialog';
import { rootHooks, startRoot, type DialogSlot } from './lifecycle';
import { MenuBar } from './MenuBar';
import { ShortcutsDialog } from './ShortcutsDialog';
import { StatusBar } from './StatusBar';
import { PreferencesDialog } from './PreferencesDialog';
import { NewPictureDialog } from './NewPictureDialog';
import { WelcomeCard } from './WelcomeCard';
import { SidePanels } from '../panels/SidePanels';
import { fieldActions } from '../panels/controls';
import type { ComponentType } from 'react';
import { useStore } from 'zustand';
import { documentStore } from '../store/document';
import { installViewExtensions } from '../views/view_extensions';
// The generated kind of fill style registers itself when loaded.
import '../fills/generated';
// The tools, in the toolbar's order, for the registry.
import { toolList } from '../tools/tool_list';
import { installTools } from '../tools/registry';
// What the picture view is given: the tools, the floating piece, the guides, the checks, …
import { viewHooks } from './view_hooks';
// The fill-style editors fill the fill style control's slot, the Characters panel its panel's.
import '../tools/fill_editors';
import './CharactersPanel';
import { Toolbar } from '../tools/Toolbar';
import { OptionsBar } from './OptionsBar';
import { PreviewPanel } from './preview/PreviewPanel';
import { closePopOut, listenPreviewKeys } from './preview/preview_actions';
import { topModal } from '../dialogs/modal';
import { GrowShrinkDialog } from './GrowShrinkDialog';
import { installSavedSelections } from './selections';

// A number field's Ctrl+Z and Ctrl+Y run the application's own undo and redo.
fieldActions.run = (name) => void runAction(name);

// Dialogs that come with later modules (keys, export, preferences) register here.
export const rootDialogs: Partial<Record<Exclude<DialogSlot, null>, ComponentType<{ onClose: () => void }>>> = {
  new: NewPictureDialog,
  about: AboutBox,
  export: ExportDialog,
  prefs: PreferencesDialog,
  keys: ShortcutsDialog,
};

installTools(toolList);
installViewExtensions(viewHooks);
rootHooks.installKeys = installKeys;
rootHooks.closePopOut = closePopOut;

export function StartFailure({ text }: { text: string }) {
  return (
    <main className="startup start-failure">
      <h1>Vardello couldn't start</h1>
      <p id="backend-status" data-phase="failed">
        {text}
      </p>
      {!inShell() && (
        <p className="hint">
          In a browser the page needs the back end's development server: start <code>vardello-devserver</code> first and
          open the address it prints.
        </p>
      )}
    </main>
  );
}

export function AppRoot() {
  const [failure, setFailure] = useState<string | null>(null);
  const [dialog, setDialog] = useState<DialogSlot>(null);
  const version = useStore(documentStore.store, (s) => s.init?.version);
  useEffect(() => startRoot(window, { failed: setFailure, openDialog: setDialog }), []);
  // Undo and redo pressed in the preview window, while no dialog is open here.
  useEffect(() => listenPreviewKeys((name) => void (topModal() === null && runAction(name))), []);
  useEffect(() => installSavedSelections(window), []);
  if (failure !== null) return <StartFailure text={failure} />;
  const Dialog = dialog ? rootDialogs[dialog] : undefined;
  return (
    <>
      <AppFrame
        menubar={<MenuBar />}
        toolbar={<Toolbar />}
        optionsbar={<OptionsBar />}
        canvas={<PictureView />}
        welcome={<WelcomeCard />}
        preview={<PreviewPanel />}
        side={<SidePanels />}
        status={
          <StatusBar>
            <span id="backend-status" data-phase={version === undefined ? 'starting' : 'ready'}>
              {version === undefined ? 'Starting…' : `Version ${String(version)}`}
            </span>
          </StatusBar>
        }
      />
      {Dialog && <Dialog onClose={() => setDialog(null)} />}
      <GrowShrinkDialog />
      <AskDialog />
    </>
  );
}
