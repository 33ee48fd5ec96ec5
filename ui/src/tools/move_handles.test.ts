import { describe, expect, it } from 'vitest';
import { draggedSize, gripCursor, gripPoint, handleFrame, hitHandle, knobPoint, pointerAngle, toScreen, turnedAngle, type Grip } from './move_handles';

// A 10 × 4 piece centred at (20, 10), its pixels 2 × 3 CSS pixels, the view's origin at (5, 7).
const frameAt = (angle: number, w = 10, h = 4) => handleFrame({ cx: 20, cy: 10, w, h, angle }, { ox: 5, oy: 7, sw: 2, sh: 3 });

describe('what a point over the piece hits', () => {
  it('finds the knob, the corners, the edges, and nothing inside or further out', () => {
    for (const angle of [0, 30, -135]) {
      const f = frameAt(angle);
      const [kx, ky] = knobPoint(f);
      expect(hitHandle(f, kx + 6, ky - 6), `knob at ${angle}°`).toBe('rotate');
      for (const g of ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'] as Grip[]) {
        const [x, y] = gripPoint(f, g);
        expect(hitHandle(f, x, y), `${g} at ${angle}°`).toBe(g);
      }
      // 4 px outside the east edge's middle, and inside near the centre.
      expect(hitHandle(f, ...toScreen(f, f.hw + 4, 0))).toBe('e');
      expect(hitHandle(f, ...toScreen(f, f.hw + 6, 0))).toBeNull();
      const big = frameAt(angle, 20, 10);
      expect(hitHandle(big, ...toScreen(big, 4, -4))).toBeNull();
    }
    // Too thin to tell west from east: the nearer half's edge.
    const thin = frameAt(0, 2, 20);
    expect([hitHandle(thin, ...toScreen(thin, -1, 0)), hitHandle(thin, ...toScreen(thin, 1, 0))]).toEqual(['w', 'e']);
  });

  it('turns the resize cursors with the piece in 45° steps', () => {
    expect([gripCursor('n', 0), gripCursor('n', 44), gripCursor('w', 90), gripCursor('se', -90), gripCursor('nw', 180)]).toEqual([
      'n-resize',
      'ne-resize',
      'n-resize',
      'ne-resize',
      'se-resize',
    ]);
  });
});

describe('a turning drag', () => {
  it('turns by as far as the pointer went about the centre, in whole degrees or 15° with Shift', () => {
    // The knob of a piece at 100° dragged a further 90° round: 190° shows as −170°.
    const f = frameAt(100);
    const from = pointerAngle(f, ...knobPoint(f));
    const to = pointerAngle(f, ...knobPoint(frameAt(190)));
    expect(turnedAngle(100, from, to, false)).toBe(-170);
    expect([turnedAngle(0, 0, 37.4, false), turnedAngle(0, 0, 37.4, true), turnedAngle(0, 0, 38, true), turnedAngle(170, 0, 25, true)]).toEqual([
      37, 30, 45, -165,
    ]);
  });
});

describe('a grip\'s drag', () => {
  it('moves the dragged sides, never past 1 pixel from the opposite one, in the piece\'s own frame', () => {
    // [angle, grip, drag in CSS pixels, shift, want w, h, the centre's move]
    const cases: [number, Grip, [number, number], boolean, number, number, [number, number]][] = [
      // The west grip dragged far past the east side: 1 pixel wide, at the east side's inner pixel.
      [0, 'w', [60, 0], false, 1, 4, [4.5, 0]],
      // Turned 90° clockwise its west side is at the top: dragged down past the east side.
      [90, 'w', [0, 90], false, 1, 4, [0, 4.5 * (2 / 3)]],
      [0, 'e', [4, 0], false, 12, 4, [1, 0]],
      [0, 'n', [0, -6], false, 10, 6, [0, -1]],
      // Shift keeps the shape: the east grip doubles both, the height about the centre.
      [0, 'e', [20, 0], true, 20, 8, [5, 0]],
      // A corner with Shift takes the larger factor.
      [0, 'se', [20, 3], true, 20, 8, [5, 2]],
    ];
    for (const [angle, grip, [dx, dy], shift, w, h, [mx, my]] of cases) {
      const got = draggedSize(frameAt(angle), grip, [10, 4], dx, dy, shift);
      const label = `${grip} by ${dx}, ${dy} at ${angle}°${shift ? ' with Shift' : ''}`;
      expect([got.w, got.h], label).toEqual([w, h]);
      expect(got.shift[0], label).toBeCloseTo(mx, 9);
      expect(got.shift[1], label).toBeCloseTo(my, 9);
    }
  });
});
