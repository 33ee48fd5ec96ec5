// The gradient strip: a style's ramp as it paints, left to right across a small canvas, with its
// cycles, repeat, bias, offset and dither on the fill grid's columns. The Fill and Gradient tools'
// strips are resolved from the paint colours with the tool's Reverse, so they show what a
// gradient drawn now puts in.

import { useEffect, useMemo, useRef } from 'react';
import { useStore } from 'zustand';
import { fillGrid, type FillGrid } from '../fills/fill_grid';
import { prepareFill, rampForPainting, type FillStyle } from '../fills/fill_style';
import { usePaletteColors } from '../panels/controls';
import { documentStore } from '../store/document';
import { toolStore, type FillOwner } from '../toolstate/tool_store';

// The colour index of every strip pixel, row by row (-1 where the ramp is empty).
export function stripIndexes(style: FillStyle, grid: FillGrid, w: number, h: number): Int8Array {
  const fill = prepareFill({ ...style, kind: 'linear' }, grid, {
    primary: style.ramp[0] ?? 0,
    secondary: style.ramp[style.ramp.length - 1] ?? 0,
    aspect: [1, 1],
    geometry: { ax: 0, ay: 0, bx: w, by: 0 },
  });
  const out = new Int8Array(w * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) out[y * w + x] = fill(x, y);
  return out;
}

// The tools whose Reverse turns the ramp round as it paints (the others turn the ramp itself).
export const reversesRamp = (owner: FillOwner): boolean => owner === 'fill' || owner === 'gradient';

const allAllowed: readonly boolean[] = Array.from({ length: 16 }, () => true);

export function RampStrip({ owner, width, height, title }: { owner: FillOwner; width: number; height: number; title?: string }) {
  const style = useStore(toolStore.store, (s) => s.fills[owner]);
  const reverse = useStore(toolStore.store, (s) => s.gradReverse);
  const primary = useStore(documentStore.store, (s) => s.primary);
  const secondary = useStore(documentStore.store, (s) => s.secondary);
  const allowed = useStore(documentStore.store, (s) => s.doc?.settings.allowed);
  // The grid's version follows the document; the picture stands for it here.
  const pic = useStore(documentStore.store, (s) => s.pic);
  const { rgb } = usePaletteColors();
  const painted = useMemo(
    () => rampForPainting(style, rgb, primary, secondary, allowed ?? allAllowed, reversesRamp(owner) && reverse),
    [owner, style, rgb, primary, secondary, allowed, reverse],
  );
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const ctx = ref.current?.getContext('2d');
    if (!ctx) return;
    const idx = stripIndexes(painted, fillGrid.current(), width, height);
    const image = ctx.createImageData(width, height);
    for (let i = 0; i < idx.length; i++) {
      const c = rgb[idx[i]] ?? [0, 0, 0];
      image.data.set([c[0], c[1], c[2], idx[i] < 0 ? 0 : 255], i * 4);
    }
    ctx.putImageData(image, 0, 0);
  }, [painted, rgb, width, height, pic]);
  return (
    <canvas ref={ref} className="ramp-strip" width={width} height={height} title={title} style={{ width, height, imageRendering: 'pixelated' }} />
  );
}
