// Colodore, the default conversion palette, as the catalogue sends its colours.

import type { Rgb } from '../colour/lab';

export const colodore: Rgb[] = [
  '000000', 'FFFFFF', '813338', '75CEC8', '8E3C97', '56AC4D', '2E2C9B', 'EDF171',
  '8E5029', '553800', 'C46C71', '4A4A4A', '7B7B7B', 'A9FF9F', '706DEB', 'B2B2B2',
].map((hex) => [parseInt(hex.slice(0, 2), 16), parseInt(hex.slice(2, 4), 16), parseInt(hex.slice(4), 16)]);
