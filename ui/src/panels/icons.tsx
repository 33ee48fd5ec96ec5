// The page's own icons, drawn as inline SVG in the text colour: a symbol character shows only
// where an installed font has it (and an empty box where none does), these show the same on every
// machine. One 20 × 20 drawing a name: the tools, the Shapes tool's shapes, and the few buttons of
// the toolbar and the panels' headers.

import type { ReactNode } from 'react';

const line = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.6, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;
const solid = { fill: 'currentColor', stroke: 'none' } as const;

const path = (d: string, extra: Record<string, unknown> = {}) => <path d={d} {...line} {...extra} />;
const filled = (d: string, extra: Record<string, unknown> = {}) => <path d={d} {...solid} {...extra} />;

// A little space invader, one row a string: the sprite formats' tool.
const invader = ['.X...X.', '..XXX..', '.XXXXX.', 'XX.X.XX', 'XXXXXXX', 'X.X.X.X'];
const invaderCells = invader.flatMap((row, y) =>
  [...row].flatMap((c, x) => (c === 'X' ? [<rect key={`${x},${y}`} x={1.6 + x * 2.4} y={2.8 + y * 2.4} width={2.45} height={2.45} {...solid} />] : [])),
);

const pentagon = 'M10 2.8l7.2 5.2-2.8 8.6H5.6L2.8 8z';

const drawings = {
  // ---- tools ----
  frame: <>{path('M3 7.5V3h4.5M12.5 3H17v4.5M17 12.5V17h-4.5M7.5 17H3v-4.5')}{path('M7 10h6M10 7v6', { strokeWidth: 1.2 })}</>,
  move: path('M10 2v16M2 10h16M7.5 4.5L10 2l2.5 2.5M7.5 15.5L10 18l2.5-2.5M4.5 7.5L2 10l2.5 2.5M15.5 7.5L18 10l-2.5 2.5'),
  marquee: <rect x={3} y={4} width={14} height={12} {...line} strokeDasharray="2.6 2.2" />,
  lasso: path('M7 13.2C3.6 12.3 2.2 10.2 3.2 7.9 4.6 4.5 11.6 3 15.4 5.1c2.8 1.6 2 4.9-1.6 6.3-2.3.9-5 1.1-6.8.6M7 13.2c-.9 1.5-.3 2.9 1.2 3.1M8.2 16.3c-.2 1-.8 1.6-1.6 2'),
  wand: <>{path('M3 17l9.5-9.5', { strokeWidth: 2 })}{path('M14.5 1.8v2.4M14.5 6.8v2.4M10.8 5.5h2.4M15.8 5.5h2.4', { strokeWidth: 1.4 })}</>,
  pencil: path('M4 16l.9-3.7L13.6 3.6a1.4 1.4 0 0 1 2 0l.8.8a1.4 1.4 0 0 1 0 2l-8.7 8.7zM12.1 5.1l2.8 2.8M4.9 12.3l2.8 2.8'),
  eraser: <>{path('M8.6 17L3.4 11.8a1.4 1.4 0 0 1 0-2l6.4-6.4a1.4 1.4 0 0 1 2 0l4.8 4.8a1.4 1.4 0 0 1 0 2L11.2 17zM7 6.2l6.8 6.8')}{path('M8.6 17H17')}</>,
  fill: <>{path('M9.2 2.8L3 9l6.2 6.2 6.2-6.2z')}{filled('M3.4 9.4h11.6L9.2 15.2z')}{filled('M16.8 12.2s-1.7 2.2-1.7 3.4a1.7 1.7 0 0 0 3.4 0c0-1.2-1.7-3.4-1.7-3.4z')}</>,
  gradient: (
    <>
      <rect x={3} y={4} width={14} height={12} rx={1.5} {...line} />
      {[1, 0.65, 0.35, 0.12].map((o, i) => (
        <rect key={o} x={4.5 + i * 2.75} y={5.5} width={2.75} height={9} {...solid} fillOpacity={o} />
      ))}
    </>
  ),
  replace: <><rect x={2.5} y={2.5} width={6.5} height={6.5} rx={1} {...solid} /><rect x={11} y={11} width={6.5} height={6.5} rx={1} {...line} />{path('M10.6 5.8h3.2a1.8 1.8 0 0 1 1.8 1.8v1.6M13.6 7.6l2 2 2-2')}</>,
  text: path('M4 4.5V3.5h12v1M10 3.5v13M7.2 16.5h5.6', { strokeWidth: 1.9 }),
  image: <><rect x={2.5} y={3.5} width={15} height={13} rx={1.5} {...line} />{path('M3 14.8l4.2-4.4 3.3 3.3 2.3-2.3 4.2 4.2')}<circle cx={13.4} cy={7.4} r={1.6} {...solid} /></>,
  sprites: <>{invaderCells}</>,
  snap: (
    <>
      <rect x={2.5} y={2.5} width={15} height={15} rx={1} {...line} />
      {path('M10 2.5v15M2.5 10h15', { strokeWidth: 1.2 })}
      <rect x={11.2} y={11.2} width={5.1} height={5.1} {...solid} />
      {path('M4.6 7.6l1.5 1.4 2.6-3.3', { strokeWidth: 1.4 })}
    </>
  ),
  picker: <>{filled('M12.6 3.6a2.2 2.2 0 0 1 3.1 0l.7.7a2.2 2.2 0 0 1 0 3.1l-1.6 1.6-3.8-3.8z')}{path('M10.4 5.6l4 4M12.4 7.6l-7.3 7.3-.9 2.6 2.6-.9 7.3-7.3')}</>,
  hand: path(
    'M6.2 11.2V5.4a1.3 1.3 0 0 1 2.6 0v4.4M8.8 9.6V3.9a1.3 1.3 0 0 1 2.6 0v5.7M11.4 9.6V4.9a1.3 1.3 0 0 1 2.6 0v5.2M14 10.2V7.4a1.3 1.3 0 0 1 2.6 0v5c0 3.1-2.2 5.3-5.3 5.3h-1c-1.9 0-3.1-.8-4.2-2.3l-2.6-3.8a1.3 1.3 0 0 1 2.1-1.5l.6.9',
    { strokeWidth: 1.4 },
  ),
  zoom: <><circle cx={8.5} cy={8.5} r={5.6} {...line} />{path('M12.6 12.6L17.5 17.5', { strokeWidth: 2.2 })}{path('M6 8.5h5M8.5 6v5', { strokeWidth: 1.4 })}</>,
  // ---- the Shapes tool's shapes ----
  line: path('M4 16L16 4', { strokeWidth: 1.8 }),
  curve: path('M2.8 14C4.6 5 8.6 4.6 10 10s5.4 5 7.2-4', { strokeWidth: 1.8 }),
  rect: <rect x={3} y={5} width={14} height={10} {...line} />,
  box: <rect x={3} y={5} width={14} height={10} {...solid} />,
  rrect: <rect x={3} y={5} width={14} height={10} rx={3.2} {...line} />,
  rbox: <rect x={3} y={5} width={14} height={10} rx={3.2} {...solid} />,
  ellipse: <ellipse cx={10} cy={10} rx={7.4} ry={5.6} {...line} />,
  disc: <circle cx={10} cy={10} r={6.6} {...solid} />,
  poly: path(pentagon),
  polyfill: filled(pentagon),
  // ---- buttons ----
  caret: path('M5.5 7.8l4.5 4.5 4.5-4.5', { strokeWidth: 2 }),
  popout: path('M8.5 4H5a1.5 1.5 0 0 0-1.5 1.5v9.5A1.5 1.5 0 0 0 5 16.5h9.5A1.5 1.5 0 0 0 16 15v-3.5M11.5 3.5h5v5M16.5 3.5L9.5 10.5'),
  close: path('M5.5 5.5l9 9M14.5 5.5l-9 9', { strokeWidth: 1.8 }),
  swap: path('M4 7h11.5M12.8 4.2L15.6 7l-2.8 2.8M16 13H4.5M7.2 10.2L4.4 13l2.8 2.8'),
} satisfies Record<string, ReactNode>;

export type IconName = keyof typeof drawings;

export function isIconName(name: string): name is IconName {
  return Object.hasOwn(drawings, name);
}

// A small filled corner at the lower right: "this tool has more than one of these".
const cornerMark = filled('M19.6 14.2v5.4h-5.4z', { className: 'mark' });

export function Icon({ name, size = 20, mark = false, className }: { name: IconName; size?: number; mark?: boolean; className?: string }) {
  return (
    <svg
      className={className ? `icon ${className}` : 'icon'}
      data-icon={name}
      viewBox="0 0 20 20"
      width={size}
      height={size}
      aria-hidden="true"
      focusable="false"
    >
      {drawings[name]}
      {mark && cornerMark}
    </svg>
  );
}
