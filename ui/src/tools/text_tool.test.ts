import { describe, expect, it, vi } from 'vitest';
import { builtinFonts } from './text_fonts';
import { askFonts, fontStore } from './text_tool';

describe('the Text tool’s font list', () => {
  it('keeps the two built-in fonts when `fonts` fails, and asks only once for the page’s life', async () => {
    const failing = vi.fn(() => Promise.reject(new Error('no fonts')));
    askFonts(failing);
    await new Promise((r) => setTimeout(r, 0));
    expect(fontStore.getState().fonts).toEqual(builtinFonts);
    const answering = vi.fn(() => Promise.resolve({ json: { fonts: [{ id: '/f/a.ttf', name: 'A & <b>B</b>' }] }, bytes: new Uint8Array(0) }));
    askFonts(answering);
    expect(failing).toHaveBeenCalledTimes(1);
    expect(answering).not.toHaveBeenCalled();
  });
});
