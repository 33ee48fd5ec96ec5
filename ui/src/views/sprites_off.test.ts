import { describe, expect, it } from 'vitest';
import { documentStore, type Picture } from '../store/document';
import { catalogueFixture, settingsFixture, snapshotFixture } from '../testing/replies';
import { bitmapFromText, bitmapOnly } from './sprites_off';

describe('the bitmap text', () => {
  it.each([
    ['0f3a', 2, 2, [0, 15, 3, 10]],
    ['0F3A', 2, 2, [0, 15, 3, 10]],
    ['0f3', 2, 2, null],
    ['0g3a', 2, 2, null],
    [42, 1, 1, null],
  ])('%j as %i × %i', (text, w, h, want) => {
    const got = bitmapFromText(text, w, h);
    expect(got === null ? null : [...got]).toEqual(want);
  });
});

describe('asking for the bitmap', () => {
  // A koalaspr picture as the document store holds it; only the members bitmapOnly reads.
  function shown(report: Picture['report'], w = 2, h = 1): Picture {
    const pic = { w, h, px: [2, 1], report } as unknown as Picture;
    documentStore.set({ pic });
    return pic;
  }
  documentStore.set({ init: catalogueFixture(), doc: snapshotFixture({ settings: settingsFixture((s) => void (s.format = 'koalaspr')) }) });

  it('asks once a picture, uses the bytes for that picture and drops the others', async () => {
    const cases: [string, (pic: Picture) => { w: number; h: number; bytes: Uint8Array }, boolean][] = [
      ['its own size', () => ({ w: 2, h: 1, bytes: new Uint8Array([5, 6]) }), true],
      ['bytes of another length', () => ({ w: 2, h: 1, bytes: new Uint8Array([5]) }), false],
      ['another size', () => ({ w: 1, h: 2, bytes: new Uint8Array([5, 6]) }), false],
    ];
    for (const [, answer, used] of cases) {
      const pic = shown(null);
      let asked = 0;
      const ask = (p: Picture) => {
        asked += 1;
        return Promise.resolve(answer(p));
      };
      expect(bitmapOnly(pic, ask)).toBeNull();
      await Promise.resolve();
      await Promise.resolve();
      expect(bitmapOnly(pic, ask) !== null).toBe(used);
      expect(asked).toBe(1);
    }
  });

  it('drops bytes that arrive for an older picture, and asks nothing when the report has the text', async () => {
    const old = shown(null);
    let release: (v: { w: number; h: number; bytes: Uint8Array }) => void = () => undefined;
    const pending = new Promise<{ w: number; h: number; bytes: Uint8Array }>((r) => (release = r));
    expect(bitmapOnly(old, () => pending)).toBeNull();
    const pic = shown({ bitmap: '1f' });
    let asked = 0;
    expect([...(bitmapOnly(pic, () => (asked++, pending)) ?? [])]).toEqual([1, 15]);
    release({ w: 2, h: 1, bytes: new Uint8Array([7, 7]) });
    await pending;
    expect([...(bitmapOnly(pic) ?? [])]).toEqual([1, 15]);
    expect(asked).toBe(0);
  });
});
