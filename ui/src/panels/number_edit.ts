// The edit in progress of a number field, apart from the text box that shows it: what typing,
// the arrow keys, Enter, Escape, leaving and Ctrl+Z/Ctrl+Y report. A live field reports while the
// user types (merged into one history step after the first report); a field that isn't live
// reports once, when the edit is done, or at once for the arrow keys.

export interface FieldReport {
  value: number;
  merge: boolean;
  settle: boolean;
}

export interface NumberEditOptions {
  live: boolean;
  step: number;
  // Corrects a value (clamps, rounds) before it is reported.
  fix?: (v: number) => number;
}

// What a key does beyond the reports: end the edit, give up the focus, run the application's
// undo or redo.
export interface KeyOutcome {
  reports: FieldReport[];
  handled: boolean;
  blur: boolean;
  run: 'undo' | 'redo' | null;
}

export interface KeyPress {
  key: string;
  shift: boolean;
  ctrl: boolean;
}

// A number from a typed text: finite and not blank, else null.
export function parseTyped(text: string): number | null {
  if (text.trim() === '') return null;
  const v = Number(text);
  return Number.isFinite(v) ? v : null;
}

export function shownNumber(value: number, decimals: number): string {
  return Number.isFinite(value) ? String(Number(value.toFixed(decimals))) : '';
}

export class NumberEdit {
  // The typed text while the field has the focus, else null.
  text: string | null = null;
  private start = 0;
  private lastReported: number | null = null;
  private reportCount = 0;

  constructor(
    private readonly options: NumberEditOptions,
    private readonly decimals = 0,
  ) {}

  get editing(): boolean {
    return this.text !== null;
  }

  private fixed(v: number): number {
    return this.options.fix ? this.options.fix(v) : v;
  }

  private begin(value: number, text: string): void {
    this.text = text;
    this.start = value;
    this.lastReported = null;
    this.reportCount = 0;
  }

  focus(value: number): void {
    this.begin(value, shownNumber(value, this.decimals));
  }

  private liveReport(v: number): FieldReport[] {
    const value = this.fixed(v);
    if (this.lastReported !== null && value === this.lastReported) return [];
    const merge = this.reportCount > 0;
    this.lastReported = value;
    this.reportCount += 1;
    return [{ value, merge, settle: false }];
  }

  type(text: string): FieldReport[] {
    this.text = text;
    if (!this.options.live) return [];
    const v = parseTyped(text);
    return v === null ? [] : this.liveReport(v);
  }

  // Whether the edit has changed something that Escape (or Ctrl+Z) would take back.
  private inProgress(): boolean {
    if (this.options.live) return this.reportCount > 0;
    const v = this.text === null ? null : parseTyped(this.text);
    return v !== null && v !== this.start;
  }

  private revert(value: number): FieldReport[] {
    const reverting = this.options.live && this.reportCount > 0;
    const back = reverting ? this.start : value;
    this.begin(back, shownNumber(back, this.decimals));
    return reverting ? [{ value: back, merge: true, settle: true }] : [];
  }

  private commit(): FieldReport[] {
    if (this.options.live || this.text === null) return [];
    const v = parseTyped(this.text);
    if (v === null || v === this.start) return [];
    const value = this.fixed(v);
    this.lastReported = value;
    return [{ value, merge: false, settle: false }];
  }

  private arrow(direction: number, shift: boolean, value: number): FieldReport[] {
    const delta = direction * this.options.step * (shift ? 10 : 1);
    const typed = this.text === null ? null : parseTyped(this.text);
    if (this.options.live) {
      const reports = this.liveReport((typed ?? value) + delta);
      this.text = shownNumber(this.lastReported ?? value, this.decimals);
      return reports;
    }
    const base = typed !== null && typed !== this.start ? typed : (this.lastReported ?? value);
    const next = this.fixed(base + delta);
    this.lastReported = next;
    this.start = next;
    this.text = shownNumber(next, this.decimals);
    return [{ value: next, merge: false, settle: false }];
  }

  // A key pressed in the field; `value` is the field's current value.
  key(press: KeyPress, value: number): KeyOutcome {
    const outcome: KeyOutcome = { reports: [], handled: true, blur: false, run: null };
    const lower = press.key.toLowerCase();
    if (press.ctrl && (lower === 'z' || lower === 'y')) {
      const redo = lower === 'y' || press.shift;
      if (!redo && this.inProgress()) {
        outcome.reports = this.revert(value);
        return outcome;
      }
      outcome.reports = this.revert(value);
      outcome.blur = true;
      outcome.run = redo ? 'redo' : 'undo';
      return outcome;
    }
    switch (press.key) {
      case 'Enter': {
        outcome.reports = this.commit();
        const typed = this.text === null ? null : parseTyped(this.text);
        const now = outcome.reports[0]?.value ?? (typed !== null ? this.fixed(typed) : value);
        this.begin(now, shownNumber(now, this.decimals));
        return outcome;
      }
      case 'Escape':
        outcome.reports = this.revert(value);
        return outcome;
      case 'ArrowUp':
        outcome.reports = this.arrow(1, press.shift, value);
        return outcome;
      case 'ArrowDown':
        outcome.reports = this.arrow(-1, press.shift, value);
        return outcome;
      default:
        outcome.handled = false;
        return outcome;
    }
  }

  // Leaving the field: a field that isn't live reports what was typed; a live one reported already.
  leave(): FieldReport[] {
    const reports = this.commit();
    this.text = null;
    return reports;
  }
}
