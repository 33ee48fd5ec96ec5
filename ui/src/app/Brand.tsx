// The product's mark at the start of the menu bar: four squares in the current palette's colours
// 2, 5, 6 and 7 (grey before there is a palette), then the name.

import { useStore } from 'zustand';
import { documentStore } from '../store/document';

const markColours = [2, 5, 6, 7];

function cssColour(rgb: unknown): string {
  if (!Array.isArray(rgb) || rgb.length < 3) return '#888';
  const [r, g, b] = rgb.map((v) => Math.max(0, Math.min(255, Math.round(Number(v) || 0))));
  return `rgb(${r}, ${g}, ${b})`;
}

export function Brand() {
  const palette = useStore(documentStore.store, (s) => s.pic?.palette);
  return (
    <div className="brand">
      <span className="brand-mark" aria-hidden="true">
        {markColours.map((i) => (
          <i key={i} style={{ background: palette ? cssColour(palette[i]) : '#888' }} />
        ))}
      </span>
      Vardello
    </div>
  );
}
