// What the picture view is given by the modules above it, in one record: the application root
// hands it to the view (`installViewExtensions`). A hook left out fails the type check.

import { cellRule } from '../paint/cell_rule';
import { charMarks } from '../paint/char_picks';
import { hasPending, resolvePending } from '../paint/paint_stroke';
import { sketchForView } from '../paint/sketch';
import { drawSelection } from '../tools/ants';
import { clipEdits, onPasteEvent } from '../tools/clip';
import { dropGradient, hasLiveGradient } from '../tools/fill_tools';
import { nudgeSelection, pictureChanged } from '../tools/floating';
import { placementHooks, setSourceTransform } from '../tools/frame';
import { patternEdits } from '../tools/pattern_pickup';
import { brushPicked, checkPickedBrush, pickedBrushEdits } from '../tools/picked_brush';
import { toolDef } from '../tools/registry';
import { floatingHooks, pieceHistory, selectionEdits } from '../tools/select_tools';
import { hasSelection } from '../tools/selection';
import { cleanStrays, clickFix } from '../tools/stray_fix';
import { drawTrace } from '../tools/trace';
import { ChecksCard } from '../views/ChecksCard';
import { drawViewChecks, viewLumaPalette } from '../views/checks_view';
import { CrtView } from '../views/CrtView';
import { drawViewEditMarks, drawViewGuides, drawViewRulers } from '../views/guides';
import { bitmapOnly } from '../views/sprites_off';
import type { ViewExtensions } from '../views/view_extensions';
import { savedSelectionEdits } from './selections';

export const viewHooks: ViewExtensions = {
  tool: toolDef,
  eyedropper: () => toolDef('picker'),
  placement: placementHooks,
  keepQuestion: {
    pending: hasPending,
    settleKeepingWhatFits: () => void resolvePending('keep'),
    cancel: () => void resolvePending('cancel'),
  },
  floating: floatingHooks,
  pieceHistory,
  liveGradient: { has: hasLiveGradient, drop: () => dropGradient() },
  selectionEdits: {
    actions: new Map([...selectionEdits, ...clipEdits, ...pickedBrushEdits, ...patternEdits, ...savedSelectionEdits]),
    has: hasSelection,
    picked: brushPicked,
    nudge: nudgeSelection,
    paste: onPasteEvent,
  },
  clickFix,
  cleanStrays,
  bitmapOnly: (pic) => bitmapOnly(pic),
  lumaPalette: viewLumaPalette,
  sketch: sketchForView,
  trace: drawTrace,
  // Clashing cells are outlined at the size of the picture's cell rule.
  cellRule: (pic) => {
    const rule = cellRule(pic);
    return rule ? [rule.cw, rule.ch] : null;
  },
  guides: drawViewGuides,
  charMarks,
  checks: drawViewChecks,
  editMarks: drawViewEditMarks,
  selection: drawSelection,
  rulers: drawViewRulers,
  // A new picture: a selection or floating piece that no longer fits goes, and so does a picked-up
  // brush of another pixel shape.
  newPicture: (pic) => {
    pictureChanged(pic);
    checkPickedBrush(pic);
  },
  sourceTransform: setSourceTransform,
  crtView: CrtView,
  checksCard: ChecksCard,
};
