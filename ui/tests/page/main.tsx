// A page for the browser tests only, never stored in the executable: the window's regions with
// the dialogs, the toast and the file handling mounted, and their operations on `__testPage`.
// With "root=1" in its query it mounts the application root itself (the picture view, boot, the
// recovery offer, autosave, close and drops), as the stored page does.

import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/styles.css';
import { AppFrame } from '../../src/app/AppFrame';
import { AskDialog } from '../../src/dialogs/AskDialog';
import { askChoice, askConfirm, askSaveFirst, askText } from '../../src/dialogs/ask';
import * as files from '../../src/files/files';
import { installModalTab, ModalFrame } from '../../src/dialogs/modal';
import { inShell } from '../../src/shell/bridge';
import { currentWindow } from '../../src/shell/windows';
import { requestChain } from '../../src/store/chain';
import { documentStore } from '../../src/store/document';
import { canvasImaging, reorientPreview } from '../../src/store/source_preview';
import { showToast } from '../../src/store/status_line';
import { AppRoot } from '../../src/app/AppRoot';
import { clashCell, pictureViewHandle } from '../../src/views/PictureView';
import { toolStore } from '../../src/toolstate/tool_store';
import { viewExtensions } from '../../src/views/view_extensions';
import { overlay, setPreview } from '../../src/views/overlay';
import * as geometry from '../../src/views/geometry';
import * as crtMath from '../../src/views/crt_math';
import { CrtRenderer } from '../../src/views/crt_renderer';
import { crtViewHandle } from '../../src/views/CrtView';
import { crtSettingsStore } from '../../src/views/crt_settings';
import * as crtSignals from '../../src/testing/crt_signals';
import * as cellRules from '../../src/paint/cell_rule';
import { CellGuard } from '../../src/paint/cell_guard';
import { FliSpritesGuard } from '../../src/paint/sprite_guards';
import * as stroke from '../../src/paint/paint_stroke';
import * as sketch from '../../src/paint/sketch';
import * as sheetRoles from '../../src/paint/sheet_roles';
import { RoleList } from '../../src/paint/sheet_roles';
import { installKeys } from '../../src/app/actions';
import { hasLiveGradient, liveGradientInfo, liveGradientLine } from '../../src/tools/fill_tools';
import * as charsetModel from '../../src/paint/charset_model';
import * as charPicks from '../../src/paint/char_picks';
import * as snapTool from '../../src/tools/snap';
import { currentToast, statusLine } from '../../src/store/status_line';
import * as pieceOps from '../../src/paint/piece';
import * as rotsprite from '../../src/paint/rotsprite';
import * as pieceDither from '../../src/paint/piece_dither';
import * as ditherClient from '../../src/paint/dither_client';
import { nearTie } from '../../src/testing/dither_ties';
import { callBackend } from '../../src/store/call';
import * as selection from '../../src/tools/selection';
import * as floating from '../../src/tools/floating';
import * as clip from '../../src/tools/clip';
import * as transforms from '../../src/tools/transforms';
import * as imageStamp from '../../src/tools/image_stamp';
import * as textTool from '../../src/tools/text_tool';

const rootMode = new URLSearchParams(location.search).get('root') === '1';

function DialogDemo() {
  const [first, setFirst] = useState(false);
  const [second, setSecond] = useState(false);
  return (
    <>
      <button id="open-first" type="button" className="btn" onClick={() => setFirst(true)}>
        Open dialog
      </button>
      {first && (
        <ModalFrame label="First" onClose={() => setFirst(false)}>
          <h2>First</h2>
          <button id="first-a" type="button" className="btn">
            A
          </button>
          <input id="first-input" aria-label="Name" />
          <button id="first-hidden" type="button" style={{ display: 'none' }}>
            Hidden
          </button>
          <button id="open-second" type="button" className="btn" onClick={() => setSecond(true)}>
            Open another
          </button>
          <button id="first-last" type="button" className="btn">
            Last
          </button>
        </ModalFrame>
      )}
      {second && (
        <ModalFrame label="Second" onClose={() => setSecond(false)}>
          <h2>Second</h2>
          <button id="second-close" type="button" className="btn" onClick={() => setSecond(false)}>
            Close
          </button>
        </ModalFrame>
      )}
    </>
  );
}

const tools = ['pencil', 'fill', 'select', 'frame'];

function TestPage() {
  return (
    <>
      <AppFrame
        toolbar={tools.map((t) => (
          <button key={t} type="button" className="tool" aria-label={t} />
        ))}
        canvas={
          <>
            <DialogDemo />
            <RoleList />
          </>
        }
      />
      <AskDialog />
    </>
  );
}

let currentTool: string | null = 'pencil';
files.toolHooks.current = () => currentTool;
files.toolHooks.select = (id) => void (currentTool = id);

if (!rootMode) {
installModalTab(window);
documentStore.trackPointer(window);
if (inShell()) {
  files.shellDrops();
  // As the application root will: a close with unsaved changes asks first.
  void currentWindow()?.onCloseRequested(async (request) => {
    request.preventDefault();
    if (await askSaveFirst('', documentStore.getState().doc?.dirty === true, true)) await currentWindow()?.destroy();
  });
} else files.browserDrops(window);
}

Object.assign(window, {
  __testPage: {
    documentStore,
    requestChain,
    ask: { askConfirm, askText, askChoice, askSaveFirst },
    files,
    showToast,
    statusLine,
    tool: () => currentTool,
    reorientPreview,
    canvasImaging,
    view: pictureViewHandle,
    clashCell,
    toolStore,
    viewExtensions,
    overlay,
    setPreview,
    geometry,
    crt: { math: crtMath, CrtRenderer, view: crtViewHandle, settings: crtSettingsStore, signals: crtSignals },
    installKeys,
    gradient: { hasLiveGradient, liveGradientInfo, liveGradientLine },
    chars: { ...charsetModel, ...charPicks, ...snapTool, currentToast },
    paint: { ...cellRules, CellGuard, FliSpritesGuard, ...stroke, ...sketch, ...sheetRoles },
    pieces: { ...pieceOps, ...rotsprite, ...pieceDither, ...ditherClient, nearTie },
    callBackend,
    selection: { ...selection, ...floating, ...clip, ...transforms },
    stamp: { ...imageStamp, ...textTool },
  },
});

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    {rootMode ? <AppRoot /> : <TestPage />}
  </StrictMode>,
);
