import { describe, expect, it } from 'vitest';
import type { Pin, ReportSprite } from '../protocol/commands';
import {
  addPin,
  ClickMemory,
  deleteChosen,
  keepOutNote,
  moveRefusal,
  addRefusal,
  newPinId,
  overlapsPin,
  pinAll,
  pinSprite,
  readCheck,
  snapPlace,
  statsText,
  statsTooltip,
  chosenText,
  chosenTooltip,
} from './sprite_pins';

const pin = (id: number, x = 0, y = 0, kind: Pin['kind'] = 'auto', own: number | null = null): Pin => ({ x, y, kind, own, id });
const sprite = (x: number, y: number, pinIndex: number | null = null, kind: ReportSprite['kind'] = 'hires', own = 3): ReportSprite => ({
  x,
  y,
  kind,
  own,
  pin: pinIndex,
  pin_id: null,
  slot: null,
});

describe('sprite places', () => {
  it.each([
    [301, 10, [296, 10]],
    [33, 10, [32, 10]],
    [40, -5, [40, 0]],
    [-3, 250, [0, 179]],
    [100, 20.6, [100, 21]],
    [Number.NaN, 5, [0, 5]],
  ])('x %s, y %s is asked for at %j', (x, y, want) => {
    expect(snapPlace(x, y)).toEqual(want);
  });
});

describe('pin lists', () => {
  it('gives a new pin the largest id + 1, 1 for the first', () => {
    expect(newPinId([])).toBe(1);
    expect(newPinId([pin(4), pin(2)])).toBe(5);
    expect(addPin([pin(4), pin(2)], 10, 20).at(-1)).toEqual(pin(5, 10, 20));
  });

  it('pins an auto-placed sprite as a new pin and changes a pinned one in place', () => {
    const pins = [pin(7, 40, 10, 'mc', 2)];
    expect(pinSprite(pins, sprite(100, 50), { own: 9 })).toEqual([pins[0], pin(8, 100, 50, 'hires', 9)]);
    expect(pinSprite(pins, sprite(40, 10, 0), { x: 60, y: 12 })).toEqual([pin(7, 60, 12, 'mc', 2)]);
    expect(pins).toEqual([pin(7, 40, 10, 'mc', 2)]);
  });

  it('pins every sprite, keeping its own pin and counting new ids on', () => {
    const pins = [pin(3, 0, 0, 'mc', 5), pin(9, 200, 100)];
    const got = pinAll(pins, [sprite(2, 4, 0), sprite(50, 60), sprite(80, 90, null, 'mc', 6)]);
    expect(got).toEqual([pin(3, 2, 4, 'mc', 5), pin(10, 50, 60, 'hires', 3), pin(11, 80, 90, 'mc', 6)]);
  });

  it('takes a pin away, or keeps the converter out of an auto-placed sprite’s box, or removes a left-out pin', () => {
    const pins = [pin(1, 40, 10), pin(2, 200, 120)];
    const report = { sprites: [sprite(40, 10, 0), sprite(100, 50)], dropped: [[1, 2, 'too many'] as [number, number, string]] };
    const lists = { pins, avoid: [{ x: 0, y: 0 }] };
    const cases: [[number, number] | null, string | null, Pin[], { x: number; y: number }[], string | null][] = [
      [[40, 10], 'Remove sprite', [pins[1]], lists.avoid, null],
      [[100, 50], 'Keep sprites out', pins, [{ x: 0, y: 0 }, { x: 100, y: 50 }], keepOutNote],
      [[200, 120], 'Remove pin', [pins[0]], lists.avoid, null],
      [null, null, pins, lists.avoid, null],
    ];
    for (const [pick, label, wantPins, wantAvoid, toast] of cases) {
      const got = deleteChosen(report, lists, pick);
      if (label === null) expect(got).toBeNull();
      else expect(got).toEqual({ label, pins: wantPins, avoid: wantAvoid, clearPick: true, toast });
    }
  });

  it('finds an overlap with a pinned sprite closer than 24 across and 21 down, not with the moved one', () => {
    const sprites = [sprite(100, 100, 0), sprite(200, 100), sprite(0, 0, 1)];
    expect(
      [
        [123, 100, null],
        [124, 100, null],
        [100, 120, null],
        [100, 121, null],
        [100, 100, 0],
        [205, 100, null],
        [10, 10, 0],
        [10, 10, 2],
      ].map(([x, y, moved]) => overlapsPin(sprites, x!, y!, moved)),
    ).toEqual([true, false, true, false, false, false, true, false]);
  });
});

describe('the double click on an empty place', () => {
  it.each([
    ['500 ms apart', 500, 3, 2, false],
    ['within 450 ms and 4 pixels', 450, 4, 4, true],
    ['5 pixels apart', 100, 5, 0, false],
    ['5 lines apart', 100, 0, 5, false],
  ])('two clicks %s', (_what, dt, dx, dy, adds) => {
    const m = new ClickMemory();
    expect(m.second(1000, 50, 50)).toBe(false);
    expect(m.second(1000 + dt, 50 + dx, 50 + dy)).toBe(adds);
  });

  it('needs a new first click after one double click', () => {
    const m = new ClickMemory();
    m.second(0, 10, 10);
    expect(m.second(100, 10, 10)).toBe(true);
    expect(m.second(200, 10, 10)).toBe(false);
  });
});

describe('answers and texts', () => {
  it.each([
    [{ ok: true, x: 32, y: 0 }, { ok: true, x: 32, y: 0 }],
    [{ ok: true, x: 32 }, { ok: false, why: 'it can’t go there' }],
    [{ ok: false, why: 'it overlaps pin 2' }, { ok: false, why: 'it overlaps pin 2' }],
    [{ ok: false }, { ok: false, why: '' }],
    [new Error('unknown command ks_check'), { ok: false, why: 'unknown command ks_check' }],
  ])('reads %j as %j', (answer, want) => {
    expect(readCheck(answer)).toEqual(want);
  });

  it('says why a sprite stays or isn’t added, with the defaults', () => {
    expect([addRefusal(''), moveRefusal(''), moveRefusal('it can’t go there')]).toEqual([
      'No sprite there: it can’t go there.',
      'The sprite stays where it was: it overlaps a pinned sprite.',
      'The sprite stays where it was: it can’t go there.',
    ]);
  });

  it('writes the statistics and the chosen sprite', () => {
    const r = { sprites: [sprite(0, 0, 0), sprite(30, 0)], dropped: [[1, 2, 'x'] as [number, number, string]] };
    const f = { raster_pct: 3.9, most: 5, time: false, why: 'too many on line 12' };
    expect(statsText(r, f)).toBe('2/64 sprites · sprite code 3.9% · max 5 on a line');
    expect(statsText(r, { ...f, raster_pct: 3 })).toBe('2/64 sprites · sprite code 3.0% · max 5 on a line');
    expect(statsTooltip(r, f)).toBe(
      "2 sprites of the 64 the multiplexer can show (1 pinned, 1 pin left out). Their raster code takes 3.9% of a PAL frame (the status bar's Raster: the whole viewer's); the busiest line has 5 sprites (8 at most). They can’t be timed: too many on line 12.",
    );
    expect(chosenText({ ...sprite(0, 0, 4, 'mc'), slot: 6 })).toBe('Pin 5 · multicolor · HW 6');
    expect(chosenText(sprite(0, 0))).toBe('Auto-placed · hires · HW –');
    expect(chosenTooltip(sprite(10, 20), 'cyan')).toBe(
      'Hires sprite at 10, 20, own color 3 cyan, no hardware sprite (they can’t be timed); auto-placed by the converter.',
    );
  });
});
