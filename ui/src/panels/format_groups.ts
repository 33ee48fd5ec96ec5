// The catalogue's mode groups as the format menus show them, in their order.

import type { ModeGroupKey } from '../protocol/commands';

export const FORMAT_GROUPS: { key: ModeGroupKey; title: string }[] = [
  { key: 'standard', title: 'Standard (any C64)' },
  { key: 'enhanced', title: 'Enhanced (any C64, sprites and FLI)' },
  { key: 'elements', title: 'Logos & sprites' },
  { key: 'ultimate', title: 'C64 Ultimate / U64 Elite-II (turbo: 64 or 48 MHz)' },
  { key: 'supercpu', title: 'SuperCPU (20 MHz)' },
];
