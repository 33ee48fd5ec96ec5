// The shell's windows as the page sees them: "main" and the preview window "preview".

import { ShellError, addEventHandler, shellGlobal, shellOp } from './bridge';

export interface WorkArea {
  // Device pixels; divide by scaleFactor for the page's pixels.
  x: number;
  y: number;
  width: number;
  height: number;
  scaleFactor: number;
}

export interface CloseRequest {
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

export const previewLabel = 'preview';
export const previewPage = 'index.html?preview=1';
export const previewTitle = 'Vardello preview';

export class ShellWindow {
  constructor(readonly label: string) {}

  private op(op: string, args: Record<string, unknown> = {}): Promise<unknown> {
    return shellOp(op, { label: this.label, ...args });
  }

  async setTitle(title: string): Promise<void> {
    await this.op('window_set_title', { title });
  }
  async setAlwaysOnTop(value: boolean): Promise<void> {
    await this.op('window_set_always_on_top', { value });
  }
  async setFocus(): Promise<void> {
    await this.op('window_focus');
  }
  // Asks the window to close, as its close button does (a page listening may keep it).
  async close(): Promise<void> {
    await this.op('window_close');
  }
  async destroy(): Promise<void> {
    await this.op('window_destroy');
  }
  async minimize(): Promise<void> {
    await this.op('window_minimize');
  }
  async toggleMaximize(): Promise<void> {
    await this.op('window_toggle_maximize');
  }
  // Moves the window with the pointer, from the last button press on its page.
  async startDragging(): Promise<void> {
    await this.op('window_start_dragging');
  }
  async workArea(): Promise<WorkArea> {
    const a = await this.op('window_work_area');
    const n = (key: string): number => {
      const v: unknown = typeof a === 'object' && a !== null ? Reflect.get(a, key) : undefined;
      if (typeof v !== 'number') throw new ShellError(`The work area has no number ${key}.`);
      return v;
    };
    return { x: n('x'), y: n('y'), width: n('width'), height: n('height'), scaleFactor: n('scaleFactor') };
  }

  // The handler runs for each close request of this window (only the window's own page hears
  // them). Unless it calls preventDefault, the window is destroyed after it; a handler that
  // returns a promise is awaited first.
  onCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): Promise<() => Promise<void>> {
    return addEventHandler('close-requested', (_payload, source) => {
      if (source !== this.label) return;
      let prevented = false;
      const request: CloseRequest = {
        preventDefault: () => {
          prevented = true;
        },
        get defaultPrevented() {
          return prevented;
        },
      };
      void Promise.resolve(handler(request)).then(() => (prevented ? undefined : this.destroy()));
    });
  }
}

// The window this page runs in; null in a browser.
export function currentWindow(): ShellWindow | null {
  const shell = shellGlobal();
  return shell ? new ShellWindow(shell.label) : null;
}

export async function findWindow(label: string): Promise<ShellWindow | null> {
  return (await shellOp('window_exists', { label })) === true ? new ShellWindow(label) : null;
}

export interface PreviewOptions {
  width: number;
  height: number;
  x?: number;
  y?: number;
  alwaysOnTop?: boolean;
}

// Opens the preview window ("preview", the page with "?preview=1", resizable).
export async function createPreviewWindow(options: PreviewOptions): Promise<ShellWindow> {
  await shellOp('window_create', {
    label: previewLabel,
    url: previewPage,
    title: previewTitle,
    resizable: true,
    ...options,
  });
  return new ShellWindow(previewLabel);
}
