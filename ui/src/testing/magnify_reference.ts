// Test support: ImageMagick's -magnify (6.9.11's is Scale2x) applied to a piece, as an outside
// reference. The piece is written as a PPM, each value its own colour, padded by one pixel of the
// colour standing for 255 (ImageMagick repeats the edge where the rule reads outside the piece).

import { execFileSync } from 'node:child_process';
import type { Piece } from '../paint/piece';

function colourOf(v: number): [number, number, number] {
  return [v, 255 - v, (v * 37) & 255];
}

export function magnify(p: Piece, times: number): Piece {
  const w = p.w + 2;
  const h = p.h + 2;
  const header = `P6\n${w} ${h}\n255\n`;
  const body = new Uint8Array(w * h * 3);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const inside = x > 0 && y > 0 && x <= p.w && y <= p.h;
      const v = inside ? p.pix[(y - 1) * p.w + x - 1] : 255;
      body.set(colourOf(v), (y * w + x) * 3);
    }
  const input = Buffer.concat([Buffer.from(header, 'ascii'), Buffer.from(body)]);
  const args = ['ppm:-'];
  for (let t = 0; t < times; t++) args.push('-magnify');
  args.push('ppm:-');
  const out = execFileSync('convert', args, { input, maxBuffer: 1 << 28 });
  // A P6 header: magic, width, height, maxval, one whitespace byte.
  const text = out.subarray(0, 64).toString('latin1');
  const m = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(text);
  if (m === null) throw new Error('convert gave no PPM');
  const ow = Number(m[1]);
  const oh = Number(m[2]);
  const data = out.subarray(m[0].length);
  const k = 2 ** times;
  const back = new Map<string, number>();
  for (let v = 0; v < 256; v++) back.set(colourOf(v).join(','), v);
  const rw = p.w * k;
  const rh = p.h * k;
  const pix = new Uint8Array(rw * rh);
  for (let y = 0; y < rh; y++)
    for (let x = 0; x < rw; x++) {
      const i = ((y + k) * ow + x + k) * 3;
      const v = back.get(`${data[i]},${data[i + 1]},${data[i + 2]}`);
      if (v === undefined || oh !== (p.h + 2) * k) throw new Error('convert gave an unknown colour');
      pix[y * rw + x] = v;
    }
  return { w: rw, h: rh, pix };
}
