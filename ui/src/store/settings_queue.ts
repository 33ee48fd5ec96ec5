// The settings queue: changes the controls make, shown at once, sent one at a time (a drag's
// changes merged into one entry while it waits), each that is the newest when it goes out rendered
// right behind it, and rebased onto whatever the back end confirms meanwhile. Apart from the
// document calls because it keeps settings the back end hasn't seen yet, and owns what it last
// confirmed.

import { isSettings, type Settings, type StateSnapshot } from '../protocol/commands';
import type { Call, CallResult } from './call';
import type { RequestChain } from './chain';
import type { DocumentAccess } from './document_state';
import { errorText, settled } from './outcome';
import { mergeThreeWay, settingsFailureText } from './settings_merge';

export interface QueueEntry {
  s: Settings;
  label: string;
  merge: boolean;
  settle: boolean;
}

export interface SettingsQueueDeps {
  access: DocumentAccess;
  call: Call;
  chain: RequestChain;
  rendering: {
    render(): Promise<void>;
    sendBehind(): Promise<CallResult<'render'>>;
    settledBehind(): void;
    showOutcome(outcome: PromiseSettledResult<CallResult<'render'>>, doc?: StateSnapshot): void;
    settingsChange(): void;
    followsNote(note: string | null): void;
  };
  // A change calls off the automatic refine of the picture it replaces.
  stopRefine(): void;
  // The source image follows the frame settings the back end confirmed.
  loadSourceImage(): Promise<void>;
}

// Unsent settings carried over onto what the back end confirmed; the merge of two whole records
// is a whole record, and one that isn't (a fault) keeps the unsent settings.
function mergedSettings(mine: Settings, base: Settings, theirs: Settings): Settings {
  const merged = mergeThreeWay(mine, base, theirs);
  return isSettings(merged) ? merged : mine;
}

export function createSettingsQueue(deps: SettingsQueueDeps) {
  const { get, set, say } = deps.access;
  const { rendering } = deps;
  const queue: QueueEntry[] = [];
  let confirmed: Settings | null = null;
  let failureMessageAt = 0;

  function update(change: (s: Settings) => void, label: string, merge = false, settle = false): void {
    const doc = get().doc;
    if (!doc) return;
    const s = structuredClone(doc.settings);
    change(s);
    set({ doc: { ...doc, settings: s } });
    rendering.settingsChange();
    deps.stopRefine();
    const wasEmpty = queue.length === 0;
    const newest = queue[queue.length - 1];
    if (newest && merge && newest.label === label) {
      newest.s = s;
      newest.settle = newest.settle || settle;
    } else {
      queue.push({ s, label, merge, settle });
    }
    if (wasEmpty) void deps.chain.run(drain);
  }

  // Each change that is the newest when it goes out is rendered right behind it (a drag shows its
  // pictures while it moves), and the confirmed settings are shown with that picture.
  async function drain(): Promise<void> {
    // A drain that finds the queue emptied (by a failure before it) has nothing to confirm: it
    // must not clear the failure's message nor render again.
    if (queue.length === 0) return;
    while (queue.length > 0) {
      const entry = queue.shift()!;
      const sent = deps.call('set_settings', {
        settings: entry.s,
        label: entry.label,
        merge: entry.merge,
        settle: entry.settle,
      });
      const render = queue.length === 0 ? rendering.sendBehind() : null;
      const answer = await settled(sent);
      const picture = render ? await settled(render) : null;
      if (answer.status === 'rejected') {
        // The picture of the settings the back end kept is asked for again below.
        if (picture) rendering.settledBehind();
        failed(settingsFailureText(entry.label, errorText(answer.reason)));
        return;
      }
      const reply = answer.value.json;
      confirmed = reply.settings;
      for (const queued of queue) queued.s = mergedSettings(queued.s, entry.s, reply.settings);
      const newest = queue[queue.length - 1];
      const doc = newest ? { ...reply, settings: newest.s } : reply;
      if (reply.note) {
        say(reply.note);
        rendering.followsNote(reply.note);
      }
      if (reply.history_note) say(reply.history_note);
      if (picture) rendering.showOutcome(picture, doc);
      else set({ doc });
    }
    const shown = get().message;
    if (shown && shown.at === failureMessageAt && failureMessageAt !== 0) set({ message: null });
    void deps.loadSourceImage();
  }

  function failed(text: string): void {
    queue.length = 0;
    say(text, 'error');
    failureMessageAt = get().message?.at ?? 0;
    void deps.chain.run(() => deps.call('state')).then(
      (r) => {
        if (queue.length > 0) return;
        const doc = r.json;
        confirmed = doc.settings;
        set({ doc });
      },
      () => undefined,
    );
    void rendering.render();
  }

  // The back end answered another request with this state: the unsent changes are carried over
  // onto its settings (unless the document was replaced, which drops them from what is shown), and
  // the state to show comes back, holding the newest unsent settings.
  function confirmedBy(reply: StateSnapshot, rebase: boolean): StateSnapshot {
    const previous = confirmed;
    confirmed = reply.settings;
    if (rebase && previous) for (const entry of queue) entry.s = mergedSettings(entry.s, previous, reply.settings);
    const newest = queue[queue.length - 1];
    return rebase && newest ? { ...reply, settings: newest.s } : reply;
  }

  return {
    update,
    confirmedBy,
    // The settings the back end last confirmed.
    get confirmed(): Settings | null {
      return confirmed;
    },
    get entries(): readonly QueueEntry[] {
      return queue;
    },
  };
}
