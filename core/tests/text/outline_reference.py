# What python3-fonttools measures of a font's glyphs, for the outline drawing's tests: for each
# character its outline's area (AreaPen) and bounds (BoundsPen) in font units, and the width in
# font units of the ink of a pair set with its advance and kerning ('kern' table).
#   outline_reference.py FONT CHARS PAIR
# prints "units {units per em}", then "{char code} {area} {xmin} {ymin} {xmax} {ymax}" a line,
# then "pair {ink width}".
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.areaPen import AreaPen
from fontTools.pens.boundsPen import BoundsPen

font = TTFont(sys.argv[1])
glyphs = font.getGlyphSet()
cmap = font.getBestCmap()
print('units', font['head'].unitsPerEm)
for c in sys.argv[2]:
    name = cmap[ord(c)]
    area, bounds = AreaPen(glyphs), BoundsPen(glyphs)
    glyphs[name].draw(area)
    glyphs[name].draw(bounds)
    print(ord(c), abs(area.value), *bounds.bounds)

left, right = (cmap[ord(c)] for c in sys.argv[3])
kerning = 0
if 'kern' in font:
    for table in font['kern'].kernTables:
        kerning += table.kernTable.get((left, right), 0)
def ink(name):
    pen = BoundsPen(glyphs)
    glyphs[name].draw(pen)
    return pen.bounds
print('pair', font['hmtx'][left][0] + kerning + ink(right)[2] - ink(left)[0])
