import { describe, expect, it } from 'vitest';
import {
  dragPlacement,
  framingOf,
  freeBadge,
  handleAt,
  keepInView,
  nearFraming,
  PlacementDrag,
  placementBox,
  samePlacement,
  scaleAbout,
  snapping,
  snapTargets,
  wheelFactor,
  type Box,
  type Framing,
  type Handle,
  type Place,
} from './placement';

// The back end's framing of a 400 × 300 source in koala (160 × 200 pixels, each 2 hires pixels
// wide): filled it is cropped top and bottom, fitted it has bars left and right.
const koala: Framing = { screen: [160, 200], band: 0, place: [0, -0.1, 1, 1.1], fill: [0, -0.1, 1, 1.1], fit: [1 / 12, 0, 11 / 12, 1] };
// The screen at zoom 2 with square pixels: 4 × 2 CSS pixels a picture pixel.
const screen: Box = { x: 100, y: 50, w: 640, h: 400 };

function dragFrom(start: Place, handle: Handle, setting: Place | null = start): PlacementDrag {
  const b = placementBox(start, screen);
  const at: Record<Handle, [number, number]> = {
    nw: [b.x, b.y],
    n: [b.x + b.w / 2, b.y],
    ne: [b.x + b.w, b.y],
    e: [b.x + b.w, b.y + b.h / 2],
    se: [b.x + b.w, b.y + b.h],
    s: [b.x + b.w / 2, b.y + b.h],
    sw: [b.x, b.y + b.h],
    w: [b.x, b.y + b.h / 2],
    move: [b.x + b.w / 2, b.y + b.h / 2],
  };
  const [x, y] = at[handle];
  return new PlacementDrag({ x, y, handle, start, setting, framing: koala, screen, source: null });
}

const plain = { shift: false, alt: false };

function expectPlace(actual: Place | null | undefined, expected: Place): void {
  expect(actual).not.toBeNull();
  actual!.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 9));
}

describe('the framing a placement works in', () => {
  it('a render without its framing is framed by its crop, which here gives the back end\'s fill', () => {
    // Filled, the 400 × 300 source shows its whole width and 250 of its lines.
    const f = framingOf({ w: 160, h: 200, crop: [0, 25, 400, 275], src_size: [400, 300] });
    expect(f).not.toBeNull();
    expect(f!.screen).toEqual([160, 200]);
    expect(f!.band).toBe(0);
    for (const r of [f!.place, f!.fill, f!.fit]) expectPlace(r, koala.fill);
  });

  it.each([
    ['an empty crop', { w: 160, h: 200, crop: [10, 10, 10, 40], src_size: [400, 300] }],
    ['no source size', { w: 160, h: 200, crop: [0, 25, 400, 275], src_size: [0, 0] }],
    ['no picture', { w: 0, h: 0, crop: [0, 25, 400, 275], src_size: [400, 300] }],
  ])('%s gives no framing', (_name, pic) => {
    expect(framingOf(pic)).toBeNull();
  });

  it('a framing with a band no narrower than its screen is framed by the crop instead', () => {
    const f = framingOf({ w: 160, h: 200, crop: [0, 25, 400, 275], src_size: [400, 300], frame: { ...koala, band: 160 } });
    expect(f!.band).toBe(0);
  });

  it('the FLI targets across hold the band\'s edge and the middle of the picture without it (band 12 of 160)', () => {
    const x = snapTargets({ ...koala, band: 12 }).x;
    expect(x.some((v) => Math.abs(v - 0.075) < 1e-12)).toBe(true);
    expect(x.some((v) => Math.abs(v - 0.5375) < 1e-12)).toBe(true);
    expect(x).toContain(0.5);
    // Without a band the middle is 0.5, once.
    expect(snapTargets(koala).x.filter((v) => v === 0.5)).toHaveLength(1);
  });

  it.each([
    ['a millionth of a pixel apart is not equal', [0, 0, 1, 1 + 1.01e-6 / 200], false],
    ['a hair under it is', [0, 0, 1 + 0.99e-6 / 160, 1], true],
    ['none and one differ', null, false],
  ] as const)('%s', (_name, b, same) => {
    expect(samePlacement([0, 0, 1, 1], b === null ? null : [...b], koala.screen)).toBe(same);
    expect(samePlacement(null, null, koala.screen)).toBe(true);
  });

  it.each([
    ['0.48 of a pixel from the fill across', [0.48 / 160, -0.1, 1, 1.1], 'fill'],
    ['0.5 of a pixel from it', [0.5 / 160, -0.1, 1, 1.1], null],
    ['0.45 of a line from the fit down', [1 / 12, 0, 11 / 12, 1 + 0.45 / 200], 'fit'],
    ['a free rectangle', [0.2, 0.2, 0.8, 0.8], null],
  ] as const)('%s goes back to %s', (_name, p, mode) => {
    expect(nearFraming([...p], koala)).toBe(mode);
  });
});

describe('the handles of the placement', () => {
  const box = { x: 100, y: 50, w: 200, h: 100 };
  it.each([
    [100, 100, 'w'],
    [306, 100, 'e'],
    [200, 44, 'n'],
    [200, 150, 's'],
    [102, 52, 'nw'],
    [298, 148, 'se'],
    [301, 45, 'ne'],
    [95, 156, 'sw'],
    [200, 100, 'move'],
    // an edge counts only within the other axis's extent widened by the tolerance
    [100, 30, 'move'],
    [10, 10, 'move'],
  ] as const)('(%d, %d) is %s', (x, y, h) => {
    expect(handleAt(box, x, y)).toBe(h);
  });

  it('a rectangle narrower than two tolerances takes the nearer half\'s edge', () => {
    const thin = { x: 100, y: 50, w: 6, h: 100 };
    expect(handleAt(thin, 102, 100)).toBe('w');
    expect(handleAt(thin, 104, 100)).toBe('e');
  });
});

describe('a drag of the placement', () => {
  it('the fit\'s east handle dragged past its west side leaves one screen pixel', () => {
    const d = dragFrom(koala.fit, 'e');
    const change = d.move(d.d.x - 600, d.d.y, plain);
    expectPlace(change?.place, [1 / 12, 0, 1 / 12 + 1 / 160, 1]);
    expect(d.guidesX).toEqual([]);
  });

  it.each([
    // Moved 51.2 CSS pixels left the fit's left side comes within 1.3 pixels of the screen's edge.
    ['snaps to the screen\'s edge', plain, 0, [0]],
    ['with Alt snaps to nothing, not even the grid', { shift: false, alt: true }, 1 / 12 - 51.2 / 640, []],
  ] as const)('moved, it %s', (_name, mods, x0, guides) => {
    const d = dragFrom(koala.fit, 'move');
    const change = d.move(d.d.x - 51.2, d.d.y + 0.3, mods);
    const dy = mods.alt ? 0.3 / 400 : 0;
    expectPlace(change?.place, [x0, dy, x0 + 10 / 12, 1 + dy]);
    expect(d.guidesX).toEqual(guides);
  });

  it('moved without a target near, its left side lands on a whole screen pixel', () => {
    const d = dragFrom([0.3, 0.3, 0.6, 0.6], 'move');
    const change = d.move(d.d.x + 10.5, d.d.y, plain);
    const [x0, , x1] = change?.place ?? [NaN, NaN, NaN, NaN];
    expect(x0 * 160).toBeCloseTo(51, 9);
    expect(x1 - x0).toBeCloseTo(0.3, 12);
  });

  it.each([
    [2.9, 0, false],
    [2, 2, false],
    [0, -2.99, false],
    [3, 0, true],
  ])('a drag of (%d, %d) CSS pixels sends: %s', (mx, my, sends) => {
    const d = dragFrom(koala.fit, 'move');
    expect(d.move(d.d.x + mx, d.d.y + my, { shift: false, alt: true }) !== null).toBe(sends);
    expect(d.release()).toBeNull();
  });

  it('a corner with Shift weights the axes by their squared sides on the screen', () => {
    // 64 CSS pixels right, none down: across ×1.12 (533 px wide), down ×1 (400 px tall).
    const start = koala.fit;
    const w = (10 / 12) * 640;
    const sx = (10 / 12 + 0.1) / (10 / 12);
    const s = (sx * w * w + 400 * 400) / (w * w + 400 * 400);
    const d = dragFrom(start, 'se');
    const change = d.move(d.d.x + 64, d.d.y, { shift: true, alt: true });
    expectPlace(change?.place, [1 / 12, 0, 1 / 12 + (10 / 12) * s, s]);
    expect(s).not.toBeCloseTo((sx + 1) / 2, 3);
  });

  it('an edge with Shift keeps the shape, centred on the other axis', () => {
    const start: Place = [0.25, 0.25, 0.75, 0.75];
    const d = dragFrom(start, 'e');
    const change = d.move(d.d.x + 64, d.d.y + 30, { shift: true, alt: true });
    const s = 0.6 / 0.5;
    expectPlace(change?.place, [0.25, 0.5 - 0.25 * s, 0.25 + 0.5 * s, 0.5 + 0.25 * s]);
  });

  it('a corner with Shift snaps its side to a target and says so', () => {
    // A wide rectangle's south-east corner dragged right to within 2 CSS pixels of the screen's
    // right edge: the scale (2 by the weighting) makes that side land on it; its bottom, at 0.4785,
    // is no target's.
    const d = dragFrom([0.2, 0.12, 0.6, 0.3], 'se');
    const change = d.move(d.d.x + 274, d.d.y, { shift: true, alt: false });
    expectPlace(change?.place, [0.2, 0.12, 1, 0.48]);
    expect(d.guidesX).toEqual([1]);
    expect(d.guidesY).toEqual([]);
  });

  it('sends the first step on its own and merges the rest; a step that changes nothing sends nothing', () => {
    const d = dragFrom(koala.fit, 'e');
    const first = d.move(d.d.x + 40, d.d.y, plain);
    expect(first).toMatchObject({ label: 'Free placement', merge: false, settle: false });
    expect(d.move(d.d.x + 40.2, d.d.y, plain)).toBeNull();
    expect(d.move(d.d.x + 80, d.d.y, plain)).toMatchObject({ label: 'Free placement', merge: true });
    const moving = dragFrom(koala.fit, 'move');
    expect(moving.move(moving.d.x + 80, moving.d.y, plain)?.label).toBe('Move the source');
  });

  it('released within half a pixel of the fill goes back to Crop to fill, settled', () => {
    const start: Place = [0.05, -0.1, 1, 1.1];
    const d = dragFrom(start, 'w');
    expect(d.move(d.d.x - 32 + 1, d.d.y, { shift: false, alt: true })).not.toBeNull();
    expect(d.release()).toMatchObject({ mode: 'fill', place: null, merge: true, settle: true });
  });

  it('dragged away and back to the start\'s free placement, release settles it with that placement', () => {
    const start: Place = [0.3, 0.3, 0.6, 0.6];
    const d = dragFrom(start, 'move');
    d.move(d.d.x + 40, d.d.y, plain);
    d.move(d.d.x, d.d.y, plain);
    // back where it started: the last step sent is the start
    expect(d.release()).toMatchObject({ place: start, merge: true, settle: true });
  });

  it.each([
    ['a free placement', [0.3, 0.3, 0.6, 0.6] as Place],
    ['none', null],
  ])('Escape puts back the start\'s setting: %s', (_name, setting) => {
    const d = dragFrom(setting ?? koala.fill, 'move', setting);
    expect(d.cancel()).toBeNull();
    d.move(d.d.x + 40, d.d.y + 40, plain);
    expect(d.cancel()).toMatchObject({ place: setting, merge: true, settle: true });
  });

  it('a source-view drag moves the placement against the pointer, on the grid', () => {
    // The source view shows the 400 × 300 source at 1.5 CSS pixels a source pixel.
    const d = new PlacementDrag({ x: 0, y: 0, handle: 'move', start: koala.fill, setting: null, framing: koala, screen, source: { size: [400, 300], k: 1.5 } });
    const change = d.move(60, 0, plain);
    // 40 source pixels right is a tenth of the source: the placement goes a tenth of its width left.
    expectPlace(change?.place, [-0.1, -0.1, 0.9, 1.1]);
  });

  it('a placement that isn\'t finite is never sent', () => {
    const d = dragFrom(koala.fit, 'move');
    expect(d.move(Number.NaN, d.d.y + 40, plain)).toBeNull();
    expect(d.move(d.d.x + Infinity, d.d.y, plain)).toBeNull();
    expect(d.sent).toBeNull();
  });

  it('without snapping the drag follows the pointer exactly', () => {
    const s = snapping(koala, screen, 'alt');
    expect(dragPlacement(koala.fit, 'n', 0, 0.0123, false, s, screen).place).toEqual([1 / 12, 0.0123, 11 / 12, 1]);
  });
});

describe('the wheel and the badge', () => {
  it('deltaY 100 scales by 0.860805 about the point', () => {
    expect(wheelFactor(100)).toBeCloseTo(0.860805, 6);
    expect(scaleAbout([0, 0, 1, 1], [0.5, 0.25], 0.5)).toEqual([0.25, 0.125, 0.75, 0.625]);
  });

  it.each([
    ['a free placement equal to the fit', koala, koala.fit, [2, 1], 'Free 133 × 200 px at 13, 0', 'pixels (each 2 hires pixels wide)'],
    ['one behind the FLI bug', { ...koala, band: 12 }, [0, 0, 1, 1], [1, 1], 'Free 160 × 200 px at -12, 0', 'pixels (hires pixels across, lines down) from the picture\'s top left (negative x: behind the FLI bug)'],
    ['one in pixels two lines tall', koala, [0.5, 0.5, 0.75, 0.75], [2, 2], 'Free 40 × 50 px at 80, 100', 'pixels (each 2 hires pixels wide, 2 lines tall)'],
  ] as const)('%s', (_name, f, p, px, text, words) => {
    const badge = freeBadge([...p], f, [...px]);
    expect(badge.text).toBe(text);
    expect(badge.tooltip).toContain(words);
  });
});

describe('keeping the placement in view', () => {
  const css: [number, number] = [800, 600];
  const user = { zoom: 2, pan: [0, 0] as [number, number], fit: false };
  // The koala screen at zoom 2 centred in an 800 × 600 view.
  const shown: Box = { x: 80, y: 100, w: 640, h: 400 };

  it('a placement dragged out of the view zooms out, and shrinking it back restores the user\'s zoom', () => {
    const out: Place = [0, 0, 1.8, 1];
    const first = keepInView({ view: user, css, q: 1, screen: shown, placement: placementBox(out, shown), place: out, screenSize: [160, 200], auto: null });
    expect(first.set?.zoom).toBe(1);
    expect(first.set?.fit).toBe(false);
    expect(first.auto?.user).toEqual(user);
    // At zoom 1 the screen is 320 × 200 about the new pan.
    const at1 = first.set!;
    const small: Box = { x: 400 + at1.pan[0] - 160, y: 300 + at1.pan[1] - 100, w: 320, h: 200 };
    const back = keepInView({ view: at1, css, q: 1, screen: small, placement: placementBox(koala.fit, small), place: koala.fit, screenSize: [160, 200], auto: first.auto });
    expect(back.set).toEqual(user);
    expect(back.auto).toBeNull();
  });

  it('a placement inside the view with no automatic zoom changes nothing', () => {
    const r = keepInView({ view: user, css, q: 1, screen: shown, placement: placementBox(koala.fit, shown), place: koala.fit, screenSize: [160, 200], auto: null });
    expect(r).toEqual({ set: null, auto: null });
  });

  it('zooms out to 0.5 or 0.25 below one device pixel a unit', () => {
    const huge: Place = [0, 0, 12, 1];
    const r = keepInView({ view: { ...user, zoom: 1 }, css, q: 1, screen: shown, placement: placementBox(huge, shown), place: huge, screenSize: [160, 200], auto: null });
    expect([0.5, 0.25]).toContain(r.set?.zoom);
  });
});
