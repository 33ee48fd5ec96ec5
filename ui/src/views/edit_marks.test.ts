import { describe, expect, it } from 'vitest';
import { asCanvasContext, RecordingContext } from '../testing/recording_context';
import { createEditMarksCache, drawEditMarks, editMarks } from './edit_marks';

// '#' an edited pixel, '.' none.
function layer(rows: string[]): [Uint8Array, number, number] {
  const w = rows[0].length;
  const out = new Uint8Array(w * rows.length);
  rows.forEach((r, y) => [...r].forEach((c, x) => (out[y * w + x] = c === '#' ? 3 : 255)));
  return [out, w, rows.length];
}

const quads = (a: Int32Array) => Array.from({ length: a.length / 4 }, (_, i) => [...a.subarray(i * 4, i * 4 + 4)]);

describe('the hand-edit marks', () => {
  it('finds runs and the merged outline, each piece with its unedited side', () => {
    // An L: two edited pixels on top, one below the first; the picture's edge counts as unedited.
    const m = editMarks(...layer(['##.', '#..']));
    expect(quads(m.runs)).toEqual([
      [0, 0, 2, 0],
      [1, 0, 1, 0],
    ]);
    // [line y, x0, x1, side]: the top edge (unedited above), under the second pixel, the bottom edge
    expect(quads(m.across)).toEqual([
      [0, 0, 2, -1],
      [1, 1, 2, 1],
      [2, 0, 1, 1],
    ]);
    // [line x, y0, y1, side]: the left edge down both rows, right of the first row's run and of the second
    expect(quads(m.down)).toEqual([
      [0, 0, 2, -1],
      [1, 1, 2, 1],
      [2, 0, 1, 1],
    ]);
  });

  it('has nothing for an unedited layer or one shorter than the picture', () => {
    for (const m of [editMarks(...layer(['...', '...'])), editMarks(new Uint8Array(3), 3, 2)]) expect([m.runs.length, m.across.length, m.down.length]).toEqual([0, 0, 0]);
  });

  it('works the marks out once per edit layer', () => {
    const marks = createEditMarksCache();
    const [a, w, h] = layer(['#.', '..']);
    const first = marks(a, w, h);
    expect(marks(a, w, h)).toBe(first);
    expect(marks(new Uint8Array(a), w, h)).not.toBe(first);
  });

  it('tints the runs, then draws each piece 1.5 px to the unedited side in black 3 px and 1 px in pink 2 px, square caps', () => {
    const ctx = new RecordingContext();
    const g = { ox: 10, oy: 20, sw: 8, sh: 8, W: 16, H: 16 };
    drawEditMarks(asCanvasContext(ctx), g, editMarks(...layer(['#.', '..'])), [100, 100]);
    const [tint, dark, pink] = ctx.drawn;
    expect(tint).toMatchObject({ op: 'fill', colour: 'rgba(255,64,192,.25)', path: [[[10, 20], [18, 20], [18, 28], [10, 28]]] });
    expect([dark.op, dark.colour, pink.op, pink.colour]).toEqual(['fill', 'rgba(0,0,0,.65)', 'fill', '#ff40c0']);
    // A line with square caps from a to b, w wide, as the rectangle it covers.
    const line = (a: [number, number], b: [number, number], w: number) => {
      const [x0, y0, x1, y1] = [Math.min(a[0], b[0]) - w / 2, Math.min(a[1], b[1]) - w / 2, Math.max(a[0], b[0]) + w / 2, Math.max(a[1], b[1]) + w / 2];
      return [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
    };
    // top edge shifted up, bottom down, left edge left, right edge right
    expect(dark.path).toEqual([line([10, 18.5], [18, 18.5], 3), line([10, 29.5], [18, 29.5], 3), line([8.5, 20], [8.5, 28], 3), line([19.5, 20], [19.5, 28], 3)]);
    expect(pink.path[0]).toEqual(line([10, 19], [18, 19], 2));
  });
});
