// The renders: one at a time with at most one more wanted, or one sent right behind another
// request in that request's turn of the chain; a reply shown as the picture (its planes sliced out
// of the reply), with its new-clash message. Apart from the document calls because the settings
// queue, painting and the refine all end in a picture, and "busy" has to count them together.

import type { Call, CallResult } from './call';
import type { RequestChain } from './chain';
import { formatCount } from './counts';
import type { DocState, DocumentAccess, Picture } from './document_state';
import { errorText } from './outcome';

export interface RenderingDeps {
  access: DocumentAccess;
  call: Call;
  chain: RequestChain;
  // The document's generation, which a picture belongs to.
  generation(): number;
  refine: {
    stop(): void;
    takeRefined(): boolean;
    afterPicture(refined: boolean): void;
  };
  // The preview window hears of a good render the moment its reply is here: it loads the picture
  // itself, so its request runs while this page still takes the reply in and draws it.
  changed(): void;
}

function hasEdits(doc: DocState | null): boolean {
  return typeof doc?.edits === 'number' && doc.edits > 0;
}

export function createRendering(deps: RenderingDeps) {
  const { get, set, say } = deps.access;
  let inFlight = false;
  let wanted = false;
  // A render sent behind a settings change or a paint is out.
  let behind = false;
  // What the next picture follows, for its new-clash message.
  let settingsChanged = false;
  let presetNote: string | null = null;

  function callRender(): Promise<CallResult<'render'>> {
    return deps.call('render').then((reply) => {
      deps.changed();
      return reply;
    });
  }

  async function render(): Promise<void> {
    if (inFlight) {
      wanted = true;
      return;
    }
    inFlight = true;
    set({ busy: true });
    deps.refine.stop();
    try {
      show(await deps.chain.run(callRender));
    } catch (e) {
      set({ renderError: errorText(e) });
    } finally {
      inFlight = false;
      if (!behind) set({ busy: false });
      if (wanted) {
        wanted = false;
        void render();
      }
    }
  }

  // A render sent right behind another request, inside that request's turn of the chain.
  function sendBehind(): Promise<CallResult<'render'>> {
    behind = true;
    set({ busy: true });
    deps.refine.stop();
    return callRender();
  }

  // The render sent behind another request has been dealt with.
  function settledBehind(): void {
    behind = false;
    if (!inFlight) set({ busy: false });
  }

  // The outcome of a render sent behind another request in its turn of the chain, shown with the
  // document state that came with it.
  function showOutcome(outcome: PromiseSettledResult<CallResult<'render'>>, doc?: DocState): void {
    if (outcome.status === 'fulfilled') show(outcome.value, doc);
    else set(doc ? { doc, renderError: errorText(outcome.reason) } : { renderError: errorText(outcome.reason) });
    settledBehind();
  }

  // A render's reply shown, with the document state it belongs to when one came with it: the
  // planes are slices of the reply; then new clashes are said and the automatic refine is armed.
  function show({ json: r, bytes }: CallResult<'render'>, doc?: DocState): void {
    const n = r.w * r.h;
    const c0 = get().pic?.clash.length ?? 0;
    const pic: Picture = {
      ...r,
      shown: bytes.subarray(0, n),
      base: bytes.subarray(n, 2 * n),
      layer: bytes.subarray(2 * n, 3 * n),
      sketch: r.has_sketch ? bytes.subarray(3 * n, 7 * n) : null,
      doc: deps.generation(),
    };
    set(doc ? { doc, pic, renderError: null } : { pic, renderError: null });
    const c1 = r.clash.length;
    const shownDoc = get().doc;
    if (deps.refine.takeRefined() && hasEdits(shownDoc) && c1 > c0) {
      say(
        `Refining to Best leaves ${formatCount(c1 - c0)} more cells clashing with your hand edits (outlined red); Quality: Fast keeps the fast conversion.`,
      );
    } else if (settingsChanged && (hasEdits(shownDoc) || shownDoc?.imported) && c1 > c0) {
      const what = shownDoc?.imported
        ? `cells of ${shownDoc.imported.name} clashing`
        : 'cells clashing with your hand edits';
      const lead = presetNote ? `${presetNote} ` : '';
      say(`${lead}The new settings leave ${formatCount(c1 - c0)} more ${what} (outlined red); Undo goes back.`);
    }
    settingsChanged = false;
    presetNote = null;
    deps.refine.afterPicture(r.refined === true);
  }

  // The next picture follows a change of the settings.
  function settingsChange(): void {
    settingsChanged = true;
  }

  // The note of the preset (or settings change) the next picture follows, put in front of its
  // new-clash message.
  function followsNote(note: string | null): void {
    presetNote = note;
  }

  return { render, sendBehind, settledBehind, showOutcome, settingsChange, followsNote };
}
