// The stroke's family for the sprite sheet: a painted colour is one of the sheet's colour roles,
// mapped to the colour that role has in the sprite column it lands in. The sheet has no cell rule,
// so nothing is recoloured or solved.

import { noEdit } from './ask_list';
import { mapThroughRoles } from './sheet_roles';
import { NoCellLimitsFamily, type Solved, type StrokeCore } from './stroke_family';

export class SpriteSheetFamily<S extends Solved> extends NoCellLimitsFamily<S> {
  constructor(private readonly stroke: StrokeCore<S>) {
    super();
  }

  place(x: number, y: number, colour: number): boolean {
    const s = this.stroke;
    return s.setOne(y * s.w + x, colour === noEdit ? noEdit : mapThroughRoles(x, colour & 15) & 15);
  }
}
