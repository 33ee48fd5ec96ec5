// A character's 8 × 8 drawn in the colours it shows: in the Characters panel's list, its
// near-duplicate rows and, with a grid, its editor.

import { useEffect, useRef } from 'react';
import type { PictureCharset } from '../paint/char_picks';
import { pixelValue, type Character } from '../paint/charset_model';
import type { Picture } from '../store/document';

function hex(rgb: readonly number[] | undefined): string {
  if (!rgb) return '#000';
  return `rgb(${rgb[0]},${rgb[1]},${rgb[2]})`;
}

// The colours a character's pixel values show: [value 0, 1, 2, 3].
export function charColours(cs: PictureCharset, pic: Picture, ch: Character): string[] {
  const m = cs.model.model;
  const rgb = pic.palette;
  if (!m) return [hex(rgb[1]), hex(rgb[0])];
  const own = ch.colors?.[ch.bank] ?? ch.color ?? m.fallback;
  if (m.mode === 'multi') return [...m.shared.map((c) => hex(rgb[Math.max(0, c)])), hex(rgb[own & 7])];
  const back = m.mode === 'ecm' ? m.shared[ch.bank] : m.shared[0];
  return [hex(rgb[Math.max(0, back)]), hex(rgb[own])];
}

export function CharacterThumb({
  bytes,
  colours,
  multi,
  size,
  grid = false,
}: {
  bytes: ArrayLike<number>;
  colours: string[];
  multi: boolean;
  size: number;
  grid?: boolean;
}) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const ctx = ref.current?.getContext('2d');
    if (!ctx) return;
    const cw = multi ? 4 : 8;
    const pw = size / cw;
    const ph = size / 8;
    for (let y = 0; y < 8; y++)
      for (let x = 0; x < cw; x++) {
        ctx.fillStyle = colours[pixelValue(bytes, multi, x, y)] ?? '#000';
        ctx.fillRect(x * pw, y * ph, pw, ph);
      }
    if (grid) {
      ctx.strokeStyle = 'rgba(124,140,255,.45)';
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (let i = 1; i < 8; i++) {
        ctx.moveTo(0, i * ph + 0.5);
        ctx.lineTo(size, i * ph + 0.5);
      }
      for (let i = 1; i < cw; i++) {
        ctx.moveTo(i * pw + 0.5, 0);
        ctx.lineTo(i * pw + 0.5, size);
      }
      ctx.stroke();
    }
  }, [bytes, colours, multi, size, grid]);
  return <canvas ref={ref} width={size} height={size} style={{ width: size, height: size, imageRendering: 'pixelated' }} />;
}
