// The Move tool's handles on a floating piece, without the page: the turned box's grips and
// turning knob on the screen, what a point hits, the angle a turning drag gives and the size and
// centre a grip's drag gives. Screen points are the view's CSS pixels; sizes are the format's
// pixels, each sw × sh CSS pixels on the screen.

export type Grip = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';
export type Handle = Grip | 'rotate';

export const grips: readonly Grip[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

const knobGap = 22;
const knobReach = 9;
const edgeReach = 5;

// The piece on the screen: its centre, angle (degrees, clockwise) and half sizes in CSS pixels.
export interface HandleFrame {
  c: [number, number];
  angle: number;
  hw: number;
  hh: number;
  sw: number;
  sh: number;
}

// One decimal, in (−180, 180] (−180 counts as 180).
export function normaliseAngle(angle: number): number {
  let a = Math.round(angle * 10) / 10;
  a = ((a % 360) + 360) % 360;
  if (a > 180) a -= 360;
  return Math.round(a * 10) / 10;
}

export function handleFrame(
  piece: { cx: number; cy: number; w: number; h: number; angle: number },
  g: { ox: number; oy: number; sw: number; sh: number },
): HandleFrame {
  return {
    c: [g.ox + piece.cx * g.sw, g.oy + piece.cy * g.sh],
    angle: piece.angle,
    hw: (piece.w * g.sw) / 2,
    hh: (piece.h * g.sh) / 2,
    sw: g.sw,
    sh: g.sh,
  };
}

function turn(angle: number, u: number, v: number): [number, number] {
  const t = (angle * Math.PI) / 180;
  const cos = Math.cos(t);
  const sin = Math.sin(t);
  return [u * cos - v * sin, u * sin + v * cos];
}

// A point of the piece's own frame (from its centre, unturned) on the screen, and back.
export function toScreen(f: HandleFrame, u: number, v: number): [number, number] {
  const [x, y] = turn(f.angle, u, v);
  return [f.c[0] + x, f.c[1] + y];
}

export function toFrame(f: HandleFrame, x: number, y: number): [number, number] {
  return turn(-f.angle, x - f.c[0], y - f.c[1]);
}

const gripSigns: Record<Grip, [number, number]> = {
  nw: [-1, -1],
  n: [0, -1],
  ne: [1, -1],
  e: [1, 0],
  se: [1, 1],
  s: [0, 1],
  sw: [-1, 1],
  w: [-1, 0],
};

export function gripPoint(f: HandleFrame, grip: Grip): [number, number] {
  const [sx, sy] = gripSigns[grip];
  return toScreen(f, sx * f.hw, sy * f.hh);
}

export function knobPoint(f: HandleFrame): [number, number] {
  return toScreen(f, 0, -f.hh - knobGap);
}

// The knob first; then, in the piece's frame, the edges within reach (a corner where two meet, the
// nearer half's edge where the piece is too thin to tell two opposite ones apart); inside nothing.
export function hitHandle(f: HandleFrame, x: number, y: number): Handle | null {
  const [kx, ky] = knobPoint(f);
  if (Math.hypot(x - kx, y - ky) <= knobReach) return 'rotate';
  const [u, v] = toFrame(f, x, y);
  if (Math.abs(u) > f.hw + edgeReach || Math.abs(v) > f.hh + edgeReach) return null;
  const west = Math.abs(u + f.hw) <= edgeReach;
  const east = Math.abs(u - f.hw) <= edgeReach;
  const north = Math.abs(v + f.hh) <= edgeReach;
  const south = Math.abs(v - f.hh) <= edgeReach;
  const across = west && east ? Math.sign(u || 1) : west ? -1 : east ? 1 : 0;
  const down = north && south ? Math.sign(v || 1) : north ? -1 : south ? 1 : 0;
  return grips.find((g) => gripSigns[g][0] === across && gripSigns[g][1] === down) ?? null;
}

// The pointer's direction about the centre: degrees from straight up, clockwise.
export function pointerAngle(f: HandleFrame, x: number, y: number): number {
  return (Math.atan2(x - f.c[0], -(y - f.c[1])) * 180) / Math.PI;
}

// The angle a turning drag gives: the start angle turned as far as the pointer went about the
// centre, in whole degrees (15° with Shift).
export function turnedAngle(startAngle: number, startPointer: number, pointer: number, shift: boolean): number {
  const step = shift ? 15 : 1;
  return normaliseAngle(Math.round((startAngle + pointer - startPointer) / step) * step);
}

// A grip's drag by (dx, dy) CSS pixels from where it started: the new size (before the turn) and
// how far the centre moves, in picture pixels. Each dragged side stays at least 1 pixel from its
// opposite; with Shift the shape stays (the factor of the dragged axis, the larger for a corner)
// and an undragged axis scales about the centre.
export function draggedSize(
  f: HandleFrame,
  grip: Grip,
  size: [number, number],
  dx: number,
  dy: number,
  shift: boolean,
): { w: number; h: number; shift: [number, number] } {
  const [w0, h0] = size;
  const [lu, lv] = turn(-f.angle, dx, dy);
  const du = lu / f.sw;
  const dv = lv / f.sh;
  const west = grip.includes('w');
  const east = grip.includes('e');
  const north = grip.includes('n');
  const south = grip.includes('s');
  let x0 = -w0 / 2;
  let x1 = w0 / 2;
  let y0 = -h0 / 2;
  let y1 = h0 / 2;
  if (west) x0 = Math.min(x0 + du, x1 - 1);
  if (east) x1 = Math.max(x1 + du, x0 + 1);
  if (north) y0 = Math.min(y0 + dv, y1 - 1);
  if (south) y1 = Math.max(y1 + dv, y0 + 1);
  if (shift) {
    const fx = (x1 - x0) / w0;
    const fy = (y1 - y0) / h0;
    const across = west || east;
    const down = north || south;
    const k = Math.max(across && down ? Math.max(fx, fy) : across ? fx : fy, 1 / w0, 1 / h0);
    const nw = w0 * k;
    const nh = h0 * k;
    if (west) x0 = x1 - nw;
    else if (east) x1 = x0 + nw;
    else [x0, x1] = [-nw / 2, nw / 2];
    if (north) y0 = y1 - nh;
    else if (south) y1 = y0 + nh;
    else [y0, y1] = [-nh / 2, nh / 2];
  }
  const [mx, my] = turn(f.angle, ((x0 + x1) / 2) * f.sw, ((y0 + y1) / 2) * f.sh);
  return {
    w: Math.max(1, Math.round(x1 - x0)),
    h: Math.max(1, Math.round(y1 - y0)),
    shift: [mx / f.sw, my / f.sh],
  };
}

const cursorRing = ['n', 'ne', 'e', 'se', 's', 'sw', 'w', 'nw'];

// A grip's resize cursor, turned with the piece in steps of 45°.
export function gripCursor(grip: Grip, angle: number): string {
  const i = cursorRing.indexOf(grip) + Math.round(angle / 45);
  return `${cursorRing[((i % 8) + 8) % 8]}-resize`;
}

// The turned box's corners on the screen, clockwise from the top left.
export function frameCorners(f: HandleFrame): [number, number][] {
  return (['nw', 'ne', 'se', 'sw'] as const).map((g) => gripPoint(f, g));
}

type Ctx = CanvasRenderingContext2D;

// The handles over the piece: a dashed outline when it is turned off the quarter turns, the knob's
// line and disc, the eight grips.
export function drawHandles(ctx: Ctx, f: HandleFrame): void {
  ctx.save();
  if (Math.abs(f.angle % 90) > 1e-9) {
    const corners = frameCorners(f);
    ctx.beginPath();
    corners.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x, y) : ctx.lineTo(x, y)));
    ctx.closePath();
    ctx.setLineDash([3, 3]);
    ctx.strokeStyle = 'rgba(255,255,255,.7)';
    ctx.lineWidth = 1;
    ctx.stroke();
    ctx.setLineDash([]);
  }
  const top = gripPoint(f, 'n');
  const knob = knobPoint(f);
  ctx.beginPath();
  ctx.moveTo(top[0], top[1]);
  ctx.lineTo(knob[0], knob[1]);
  ctx.strokeStyle = 'rgba(255,255,255,.8)';
  ctx.lineWidth = 1;
  ctx.stroke();
  ctx.beginPath();
  ctx.arc(knob[0], knob[1], 5, 0, 2 * Math.PI);
  ctx.fillStyle = '#fff';
  ctx.fill();
  ctx.strokeStyle = 'rgba(0,0,0,.85)';
  ctx.stroke();
  for (const g of grips) {
    const x = Math.round(gripPoint(f, g)[0]);
    const y = Math.round(gripPoint(f, g)[1]);
    ctx.fillStyle = '#fff';
    ctx.fillRect(x - 3, y - 3, 7, 7);
    ctx.strokeStyle = 'rgba(0,0,0,.85)';
    ctx.strokeRect(x - 3.5, y - 3.5, 8, 8);
  }
  ctx.restore();
}
