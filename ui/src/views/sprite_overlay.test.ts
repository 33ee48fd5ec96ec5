import { describe, expect, it } from 'vitest';
import type { PictureReport } from '../protocol/commands';
import { boxRect, drawSpriteOverlay, pickedDropped, pickedSprite, spriteLabel, spriteReport, type SpriteLook } from './sprite_overlay';

// A 2D context that records each stroke and fill with the state it was drawn in.
function recorder() {
  const ops: { op: string; colour: string; width: number; dash: number[]; alpha: number; rect: number[]; text?: string }[] = [];
  let rect: number[] = [];
  let dash: number[] = [];
  const ctx = {
    strokeStyle: '',
    fillStyle: '',
    lineWidth: 1,
    globalAlpha: 1,
    font: '',
    textBaseline: 'alphabetic' as CanvasTextBaseline,
    save: () => undefined,
    restore: () => undefined,
    beginPath: () => undefined,
    rect: (x: number, y: number, w: number, h: number) => {
      rect = [x, y, w, h];
    },
    setLineDash: (d: number[]) => {
      dash = d;
    },
    stroke: () => {
      ops.push({ op: 'stroke', colour: String(ctx.strokeStyle), width: ctx.lineWidth, dash, alpha: ctx.globalAlpha, rect });
    },
    fillRect: () => undefined,
    fillText: (text: string, x: number, y: number) => {
      ops.push({ op: 'text', colour: String(ctx.fillStyle), width: 0, dash: [], alpha: ctx.globalAlpha, rect: [x, y], text });
    },
    measureText: (t: string) => ({ width: t.length * 5 }) as TextMetrics,
  };
  return { ctx, ops };
}

const report: PictureReport = {
  sprites: [
    { x: 40, y: 10, kind: 'hires', own: 1, pin: 0, pin_id: 7, slot: 2 },
    { x: 100, y: 50, kind: 'mc', own: 2, pin: null, pin_id: null, slot: null },
  ],
  dropped: [[1, 8, 'too many on a line']],
};
const lists = { pins: [{ x: 40, y: 10, kind: 'auto' as const, own: null, id: 7 }, { x: 200, y: 120, kind: 'auto' as const, own: null, id: 8 }], avoid: [{ x: 0, y: 0 }] };
// koalaspr at zoom 1: a picture pixel 2 CSS pixels wide, a line 1 high.
const g = { ox: 10, oy: 20, sw: 2, sh: 1, W: 320, H: 200 };
const pic = { px: [2, 1], report };

function draw(look: SpriteLook, geometry = g) {
  const { ctx, ops } = recorder();
  drawSpriteOverlay(ctx, geometry, pic, lists, look);
  return ops;
}

describe('sprite overlay', () => {
  it('places a box on pixel boundaries + 0.5, one pixel smaller', () => {
    // x 40 hires = picture pixel 20 = 40 CSS pixels; 24 hires wide = 24 CSS pixels at this zoom.
    expect(boxRect(g, 2, 40, 10)).toEqual([50.5, 30.5, 23, 20]);
    expect(boxRect({ ...g, sw: 1.5, sh: 1.5 }, 2, 33, 0)).toEqual([35.5, 20.5, 17, 31]);
  });

  it('draws keep-out, sprites, left-out pins and the ghost in their colours and dashes', () => {
    const ops = draw({ pick: null, faint: false, ghost: { x: 60, y: 60, overlaps: true } }).filter((o) => o.op === 'stroke');
    expect(ops.map((o) => [o.colour, o.width, o.dash])).toEqual([
      ['rgba(200,200,200,.85)', 1, [2, 3]],
      ['#40e0ff', 1, []],
      ['#ff40a0', 1, [5, 3]],
      ['#ff3030', 1, [2, 2]],
      ['#ff3030', 2, [4, 2]],
    ]);
    expect(ops[3].rect).toEqual(boxRect(g, 2, 200, 120));
  });

  it('draws the chosen sprite last, 3 px over a dark underlay, and keeps it and the hovered one bright when faint', () => {
    const ops = draw({ pick: [40, 10], faint: true, hovered: [110, 55] });
    const strokes = ops.filter((o) => o.op === 'stroke');
    expect(strokes.map((o) => [o.colour, o.width, o.alpha])).toEqual([
      ['rgba(200,200,200,.85)', 1, 0.35],
      ['#ff40a0', 1, 1],
      ['rgba(0,0,0,.75)', 5, 1],
      ['#40e0ff', 3, 1],
      ['#ff3030', 1, 1],
    ]);
    // Faint drops the labels but for the chosen and the hovered sprite.
    expect(ops.filter((o) => o.op === 'text').map((o) => o.text)).toEqual(['mc', '7 · HW 2']);
  });

  it('labels every sprite only where a hires pixel is 4 screen pixels or more', () => {
    const texts = (sw: number) => draw({ pick: null, faint: false }, { ...g, sw }).filter((o) => o.op === 'text').length;
    expect([texts(7.9), texts(8)]).toEqual([0, 2]);
    expect(spriteLabel({ x: 0, y: 0, kind: 'hires', own: 1, pin: 3, pin_id: null, slot: null })).toBe('4');
    expect(spriteLabel({ x: 0, y: 0, kind: 'hires', own: 1, pin: null, slot: 0 })).toBe('h · HW 0');
  });

  it('chooses a left-out pin only where no sprite stands, also inside a sprite\'s box, 3 px wide', () => {
    const r = spriteReport(report)!;
    expect([pickedSprite(r, [40, 10]), pickedSprite(r, [50, 20])]).toEqual([0, -1]);
    expect(pickedDropped(r, lists.pins, [40, 10])).toBe(-1);
    expect(pickedDropped(r, lists.pins, [200, 120])).toBe(0);
    // A pin left out because it overlaps the first sprite.
    const over = spriteReport({ ...report, dropped: [[1, 8, 'it overlaps another sprite']] })!;
    const pins = [lists.pins[0], { ...lists.pins[1], x: 46, y: 12 }];
    expect([pickedSprite(over, [46, 12]), pickedDropped(over, pins, [46, 12])]).toEqual([-1, 0]);
    const leftOut = draw({ pick: [200, 120], faint: false }).filter((o) => o.colour === '#ff3030');
    expect(leftOut.map((o) => o.width)).toEqual([3]);
  });

  it('draws nothing for a report without sprite lists', () => {
    const { ctx, ops } = recorder();
    drawSpriteOverlay(ctx, g, { px: [2, 1], report: { sprites: 12 } }, lists, { pick: null, faint: false });
    drawSpriteOverlay(ctx, g, { px: [2, 1], report: null }, lists, { pick: null, faint: false });
    expect(ops).toEqual([]);
  });
});
