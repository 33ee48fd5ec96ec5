# Writes the seed corpus (run from this folder: /usr/bin/python3 make_corpus.py). Small valid
# inputs of every entry point; the pictures come from ImageMagick's built-in rose, the fonts from
# DejaVu (fonts-dejavu-core) through python3-fonttools.
import json, os, random, struct, subprocess, zlib

random.seed(64)
def put(entry, name, data):
    os.makedirs(f'corpus/{entry}', exist_ok=True)
    with open(f'corpus/{entry}/{name}', 'wb') as f:
        f.write(data)

# picture: one tiny rose in each format the reader knows, and an EXIF-rotated JPEG.
for name, args in [('rose.png', []), ('rose.jpg', ['-quality', '60']), ('rose.gif', []), ('rose.webp', []),
                   ('rose.tif', ['-compress', 'lzw']), ('rose.bmp', []), ('rose_rle.bmp', ['-compress', 'rle', '-colors', '16', '-type', 'palette']),
                   ('rose_16bit.png', ['-depth', '16', '-interlace', 'PNG'])]:
    subprocess.run(['convert', 'rose:', '-resize', '12x8!', *args, name], check=True)
    put('picture', name, open(name, 'rb').read())
    os.remove(name)

# exif: TIFF-structured blocks, both byte orders, with and without the Exif header.
def exif_block(big, orientation):
    e = '>' if big else '<'
    head = (b'MM' if big else b'II') + struct.pack(e + 'HI', 42, 8)
    ifd = struct.pack(e + 'H', 2) + struct.pack(e + 'HHIHH', 0x0112, 3, 1, orientation, 0) + \
          struct.pack(e + 'HHII', 0x011a, 5, 1, 38) + struct.pack(e + 'I', 0)
    return head + ifd + struct.pack(e + 'II', 72, 1)
put('exif', 'big_6', exif_block(True, 6))
put('exif', 'little_8', exif_block(False, 8))
put('exif', 'header_3', b'Exif\0\0' + exif_block(False, 3))

# call: a command name, a line break, then the "x-args" header as the front end encodes it.
from urllib.parse import quote
def call(name, args):
    return name.encode() + b'\n' + quote(json.dumps(args, separators=(',', ':')), safe="-_.!~*'()").encode()
put('call', 'state.txt', call('state', None))
put('call', 'settings.txt', call('set_settings', {'settings': {'w': 320, 'frame': {'place': [0, 0, 1, 1]}}, 'label': 'S'}))
put('call', 'new.txt', call('new', {'format': {'hires': None}}))
put('call', 'broken.txt', b'state\n%7B%7D%')
# Arguments of the wrong kind (a number, a list, a text where an object or null is wanted): each
# a mutation or two from the checks that take a command's arguments apart.
for kind, args in [('number', 0), ('list', []), ('text', '')]:
    put('call', f'state_{kind}.txt', call('state', args))

# json and settings text: values of every kind, settings whole and in part.
put('json', 'kinds.json', b'{"a": [1, -2, 3.5e3, true, false, null], "b": {"c": "\\u00e9\\n"}, "d": []}')
put('json', 'nested.json', b'[[[[{"x": [[[1]]]}]]]]')
settings_whole = b'{"format": "koala", "w": 160, "h": 200, "frame": {"mode": "fit", "zoom": 1.5, "pan": [0.25, -0.5], "rotate": 90, "flip_h": true}, "dither": {"method": "bayer4"}, "matte": " #ff8000 "}'
for entry in ('settings_text', 'settings_value'):
    put(entry, 'whole.json', settings_whole)
    put(entry, 'part.json', b'{"w": 320, "h": 200, "palette": "pepto"}')
    put(entry, 'array.json', b'[1, 2, 3]')

# png_note: PNGs with a note, and note-less C64-sized ones.
SIG = b'\x89PNG\r\n\x1a\n'
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
def png(w, h, rows, text=None):
    out = SIG + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
    if text is not None: out += chunk(b'tEXt', b'Vardello\0' + text)
    return out + chunk(b'IDAT', zlib.compress(b''.join(b'\0' + r for r in rows))) + chunk(b'IEND', b'')
palette = [[0,0,0],[255,255,255],[129,51,56],[117,206,200],[142,60,151],[86,172,77],[46,44,155],[237,241,113],
           [142,80,41],[85,56,0],[196,108,113],[74,74,74],[123,123,123],[169,255,159],[112,109,235],[178,178,178]]
rows = [bytes(c for x in range(24) for c in palette[(x // 8 + y) % 16]) for y in range(8)]
note = {"format": "hires", "w": 24, "h": 8, "bg": 0, "view": "native", "palette": palette, "mixed": None}
put('png_note', 'hires_note.png', png(24, 8, rows, json.dumps(note, separators=(',', ':')).encode()))
put('png_note', 'no_note.png', png(24, 8, rows))

# c64_files: each bitmap and FLI file by size and load address, with seeded contents.
for name, size, load in [('koala.koa', 10003, 0x6000), ('ocp.ocp', 10018, 0x2000), ('ipt.ipt', 10003, 0x4000),
                         ('art.art', 9009, 0x2000), ('doodle.dd', 9218, 0x5C00), ('hed.hed', 9218, 0x2000),
                         ('iph.iph', 9002, 0x4000), ('afli.afl', 16385, 0x4000), ('fd.fd2', 17409, 0x3C00),
                         ('bml.bml', 17474, 0x3B00)]:
    put('c64_files', name, struct.pack('<H', load) + bytes(random.randrange(256) for _ in range(size - 2)))

# opened_files: the first byte picks the file's name (see entry_points.cpp), the rest is the file:
# CharPad projects of versions 5 to 7 with and without tiles, SpritePad files of every form, .spr
# and .chr, raw data of tagged kinds and a data source's first lines.
def opened(name, index, data):
    put('opened_files', name, bytes([index]) + data)
def glyphs(n): return bytes((g * 16 + r + 1) & 255 for g in range(n) for r in range(8))
def u16(v): return struct.pack('<H', v)
opened('ctm5_tiles', 1, b'CTM\x05\x00\x01\x02\x09\x02\x01' + u16(3) + u16(1) + b'\x02\x02' + u16(2) + u16(1) +
       glyphs(4) + bytes(4) + b''.join(u16(i % 4) for i in range(8)) + u16(1) + u16(0))
opened('ctm6', 1, b'CTM\x06\x00\x01\x02\x09\x02\x01\xda\xb0' + u16(1) + glyphs(2) + b'\xda\xb1\x0d\x03' +
       b'\xda\xb2' + u16(2) + u16(1) + u16(0) + u16(1))
opened('ctm7_tiles', 1, b'CTM\x07\x00\x01\x02\x03\x07\x01\x00\x01\xda\xb0' + u16(3) + glyphs(4) + b'\xda\xb1' + bytes(4) +
       b'\xda\xb2' + u16(1) + b'\x02\x01' + u16(1) + u16(2) + u16(3) + u16(0) + b'\xda\xb3\x05\x06' +
       b'\xda\xb4\x00\x00\xda\xb5one\x00two\x00\xda\xb6' + u16(2) + u16(1) + u16(1) + u16(0))
opened('ctm7_logo', 1, b'CTM\x07\x01\x01\x01\x01\x00\x00\x02\x00\xda\xb0' + u16(1) + glyphs(2) + b'\xda\xb1\x00\x00' +
       b'\xda\xb2' + u16(3) + u16(1) + u16(0) + u16(1) + u16(0x41))
def sprite(i, colour): return bytes((i * 7 + k) & 255 for k in range(63)) + bytes([0x80 | colour])
opened('spd1', 2, b'SPD\x01\x02\x00\x00\x05\x07' + b''.join(sprite(i, i % 3) for i in range(3)) + b'\x00\x00\x01\x00')
opened('spd5', 2, b'SPD\x05' + u16(0) + u16(9) + bytes(5) + b'\x01\x00\x00' + bytes(4) + b''.join(sprite(i, 5) for i in range(9)))
opened('spd_headerless', 3, b'\x00\x01\x02' + b''.join(sprite(i, 1) for i in range(2)))
opened('spr_grid', 4, b''.join(sprite(i, i) for i in range(5)))
opened('chr', 5, b'\x00\x30' + glyphs(9))
opened('chars_data', 6, glyphs(64) + bytes(range(4)) + bytes([8, 9, 10, 11]) + b'\x00\x01\x02\x03')
opened('logo_data', 7, glyphs(64) + bytes([0, 1]))
mixed_rows = bytes((i * 13) & 255 for i in range(2000))
opened('mixed', 8, mixed_rows)
opened('hires16', 9, bytes((i * 5) & 255 for i in range(160 * 4)))
opened('sheet_data', 10, b''.join(sprite(i, 2) for i in range(2)) + b'\x00\x00\x05\x06')
opened('data_source', 0, b'; Vardello layout: koala\n!byte $00, $01\n')

# detect_picture: width - 1 and height - 1 (16-bit little-endian each), then RGBA pixels, repeated
# to fill the picture: a small hires picture in the Colodore colours, and one at double size.
def detect_input(w, h, scale):
    pixels = bytearray()
    for y in range(h * scale):
        for x in range(w * scale):
            c = palette[[0, 1, 5, 7][((x // scale) // 8 + (y // scale) // 8) % 4] if ((x // scale) * 3 + (y // scale)) % 4 < 2 else 0]
            pixels += bytes(c) + b'\xff'
    return u16(w * scale - 1) + u16(h * scale - 1) + bytes(pixels)
put('detect_picture', 'hires_16x8', detect_input(16, 8, 1))
put('detect_picture', 'hires_16x8_x2', detect_input(16, 8, 2))

# font_names: hand-made font files (header, table directory, name table): a single font with
# Windows, Macintosh and broken records, and a collection of two faces.
def name_table(records):
    head = struct.pack('>HHH', 0, len(records), 6 + 12 * len(records))
    storage = b''
    for platform, language, name_id, text in records:
        head += struct.pack('>HHHHHH', platform, 1 if platform == 3 else 0, language, name_id, len(text), len(storage))
        storage += text
    return head + storage
def face(at, table):
    return struct.pack('>IHHHH', 0x00010000, 1, 0, 0, 0) + b'name' + struct.pack('>III', 0, at + 28, len(table)) + table
names = name_table([(3, 0x40c, 1, 'Famille'.encode('utf-16-be')), (3, 0x409, 1, 'Family'.encode('utf-16-be')),
                    (1, 0, 2, b'Caf\x8ee'), (3, 0x409, 17, b'\xd8\x00\x00B\x00'), (0, 0, 16, b'\x00U')])
put('font_names', 'single.ttf', face(0, names))
left, right = name_table([(3, 0x409, 1, 'Left'.encode('utf-16-be'))]), name_table([(1, 0, 1, b'Right'), (1, 0, 2, b'Bold')])
put('font_names', 'pair.ttc', b'ttcf' + struct.pack('>III', 0x00010000, 2, 20) + struct.pack('>I', 20 + 28 + len(left)) +
    face(20, left) + face(20 + 28 + len(left), right))

# outline_font: the first byte picks the face, aspect and bold (see entry_points.cpp), the rest
# is a font: a subset of DejaVu Sans (quadratic outlines and a kerning pair), a hand-drawn CFF
# font (cubic outlines) and a collection of two subsets, face 1.
from fontTools import subset
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont, TTCollection
import io
def dejavu_subset(source, text):
    options = subset.Options()
    options.hinting = False
    options.layout_features = []
    font = TTFont(f'/usr/share/fonts/truetype/dejavu/{source}')
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    return font
def saved(font):
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()
put('outline_font', 'dejavu_subset.ttf', b'\x00' + saved(dejavu_subset('DejaVuSans.ttf', 'AVaHg')))
def cff_font():
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(['.notdef', 'A', 'V'])
    fb.setupCharacterMap({ord('A'): 'A', ord('V'): 'V'})
    strings = {}
    for name, points in (('.notdef', [(50, 0), (450, 0), (450, 700), (50, 700)]), ('A', [(0, 0), (300, 700), (600, 0)]),
                         ('V', [(0, 700), (300, 0), (600, 700)])):
        pen = T2CharStringPen(600, None)
        pen.moveTo(points[0])
        pen.curveTo((points[0][0], points[1][1]), points[1], points[1])
        for p in points[2:]:
            pen.lineTo(p)
        pen.closePath()
        strings[name] = pen.getCharString()
    fb.setupCFF('VardelloSeed', {'FullName': 'Vardello Seed'}, strings, {})
    fb.setupHorizontalMetrics({n: (600, 0) for n in strings})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'Vardello Seed', 'styleName': 'Regular'})
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    return fb.font
put('outline_font', 'cff.otf', b'\x0c' + saved(cff_font()))
pair = TTCollection()
pair.fonts = [dejavu_subset('DejaVuSans.ttf', 'AV'), dejavu_subset('DejaVuSerif.ttf', 'Hg')]
out = io.BytesIO()
pair.save(out)
put('outline_font', 'pair.ttc', b'\x01' + out.getvalue())

# commands: request sequences, a line each (name, a space, the arguments' JSON), then after a zero
# byte the body every request carries: a new picture changed, undone and redone; presets and
# selections saved, renamed and fetched. And a seed for each command (but those that start an
# emulator or reach the network, which the entry never sends) that reaches it past its argument
# checks: a new picture of a format that takes the command, what the command needs before it, then
# the command with arguments it accepts (fuzz_commands_seeds checks that every request is answered).
# Relative paths land in the input's own working folder.
put('commands', 'edit_undo.txt', b'new {"format":"koala"}\nset_settings {"settings":{"dither":{"method":"floyd"}},"label":"D"}\n'
    b'undo\nredo\nstate')
put('commands', 'names.txt', b'new {"format":"hires"}\nsave_preset {"name":"Warm","groups":["colors"]}\n'
    b'apply_preset {"name":"warm"}\nsave_selection {"name":"Sky","w":1,"h":1}\nrename_selection {"name":"Sky","to":"Sea"}\n'
    b'load_selection {"name":"Sea"}\ndelete_preset {"name":"Warm"}\x00\x01')
subprocess.run(['convert', 'rose:', '-resize', '16x8!', 'rose.png'], check=True)
rose_png = open('rose.png', 'rb').read()
os.remove('rose.png')
def request(name, args=None):
    return name if args is None else name + ' ' + json.dumps(args, separators=(',', ':'))
def seed(command, fmt, before, args=None, body=None, name=None):
    lines = [request('new', {'format': fmt})] + before + [request(command, args)]
    put('commands', f'{name or command}.txt', '\n'.join(lines).encode() + (b'' if body is None else b'\0' + body))
source = request('open_source_bytes', {'name': 'rose.png'})
settings_change = request('set_settings', {'settings': {'dither': {'method': 'floyd'}}, 'label': 'Dither: Floyd'})
autosave = [settings_change, request('autosave')]
letter_a = [0, 24, 60, 102, 126, 102, 102, 0]
letter_b = [0, 124, 102, 124, 102, 102, 124, 0]
records = b''.join(struct.pack('<IB', i * 37, i % 17 if i % 17 < 16 else 255) for i in range(12))
spans = struct.pack('<IH', 321, 4) + bytes([1, 2, 255, 3]) + struct.pack('<IH', 4000, 2) + bytes([5, 6])
sketch = b''.join(struct.pack('<I', i * 51) + bytes([i * 20, 255 - i * 20, 40, 255 if i % 3 else 0]) for i in range(10))
selection = bytes([1, 0, 1, 1, 0, 0, 1, 0])
save_selection = request('save_selection', {'name': 'Sky', 'w': 4, 'h': 2})
save_preset = request('save_preset', {'name': 'Warm', 'groups': ['colors', 'dither']})
export_png = request('export', {'target': 'png', 'path': 'picture.png'})
save_project = request('save_project', {'path': 'picture.vardello'})
def piece_bytes(w, h):
    n = w * h
    return struct.pack(f'<{3 * n}f', *[float((i * 37) % 256) for i in range(3 * n)]) + bytes((1, 1, 2, 0)[i % 4] for i in range(n))
seed('new', 'hires', [], {'format': 'koalaspr'})
seed('init', 'koala', [])
seed('state', 'hires', [])
seed('fonts', 'koala', [])
seed('text', 'koala', [], {'text': 'Hi\\nyo', 'font': 'builtin:8x8', 'size': 16, 'spacing': 1, 'bold': True, 'px': [2, 1]})
seed('set_settings', 'koala', [], {'settings': {'dither': {'method': 'bayer4'}, 'frame': {'zoom': 1.5}}, 'label': 'Zoom', 'merge': True, 'settle': False})
seed('undo', 'koala', [settings_change])
seed('redo', 'koala', [settings_change, request('undo')])
seed('goto', 'koala', [settings_change, settings_change], {'done': 1})
seed('open_source_bytes', 'koala', [], {'name': 'rose.png'}, rose_png)
seed('open_file_bytes', 'hires', [], {'name': 'rose.png', 'keep': False}, rose_png)
seed('render', 'koala', [source], {'sketch': True}, rose_png)
seed('refine', 'koala', [source], None, rose_png)
seed('bake', 'koala', [source], None, rose_png)
seed('recolor_clashes', 'hires', [source], None, rose_png)
seed('remove_source', 'koala', [source], {'freeze': True}, rose_png)
seed('source_preview', 'koala', [source], {'max': 8}, rose_png)
seed('framed_preview', 'koala', [source], None, rose_png)
seed('transparent_mask', 'koala', [source], None, rose_png)
seed('export_targets', 'koala', [source], None, rose_png)
seed('export', 'koala', [source], {'target': 'koala', 'opts': {'scale': 2}, 'stem': 'rose', 'name_only': False}, rose_png)
seed('open_file', 'koala', [source, export_png], {'path': 'picture.png', 'keep': False}, rose_png)
seed('open_source', 'hires', [source, export_png], {'path': 'picture.png'}, rose_png)
seed('save_project', 'koala', [source], {'path': 'picture.vardello'}, rose_png)
seed('open_project', 'koala', [source, save_project], {'path': 'picture.vardello'}, rose_png)
seed('paint', 'hires', [], {'label': 'Pencil', 'size': [320, 200], 'refined': False}, records)
seed('paint', 'koala', [], {'label': 'Pencil', 'spans': True, 'size': [160, 200]}, spans, name='paint_spans')
seed('clear_edits', 'hires', [request('paint', {'label': 'Pencil'})], None, records)
seed('sketch_paint', 'koala', [], {'label': 'Sketch', 'size': [160, 200]}, sketch)
seed('sketch_clear', 'koala', [request('sketch_paint', {'label': 'Sketch'})], None, sketch)
seed('crt_signal', 'hires', [], {'vic': None, 'border': 6, 'options': {'connection': 'composite', 'decoder': 'comb', 'delayLine': True, 'phaseError': 2.5}})
seed('dither_piece', 'koala', [], {'w': 8, 'h': 8, 'method': 'atkinson', 'px': [2, 1], 'palette': palette, 'allowed': 0,
                                   'cells': {'cw': 4, 'ch': 8, 'n': 3, 'free': 1}}, piece_bytes(8, 8))
seed('ks_check', 'koalaspr', [source], {'k': None, 'x': 40, 'y': 60}, rose_png)
seed('bitmap_only', 'koalaspr', [source], None, rose_png)
seed('ecm_snap', 'ecm', [source], {'x': 0, 'y': 0}, rose_png)
seed('charset_set', 'ecm', [source], {'pairs': [[letter_a, letter_b]], 'label': 'Redraw'}, rose_png)
seed('charset_merge', 'ecm', [source], {'from': [letter_a], 'into': letter_b}, rose_png)
seed('sheet_roles', 'sprites', [source], None, rose_png)
seed('set_sheet_roles', 'sprites', [source], {'settings': {'format': 'sprites', 'sprites': {'multi1': 11, 'multi2': 12}}, 'label': 'Sprite colors'}, rose_png)
seed('save_preset', 'hires', [], {'name': 'Warm', 'groups': ['colors', 'dither']})
seed('apply_preset', 'koala', [save_preset], {'name': 'warm'})
seed('delete_preset', 'koala', [save_preset], {'name': 'Warm'})
seed('preset_for_new', 'koala', [save_preset], {'name': 'Warm'})
seed('presets_set_aside', 'koala', [save_preset])
seed('save_selection', 'koala', [], {'name': 'Sky', 'w': 4, 'h': 2, 'px': [2, 1]}, selection)
seed('load_selection', 'hires', [save_selection], {'name': 'sky', 'w': 8, 'h': 2, 'px': [1, 1]}, selection)
seed('rename_selection', 'koala', [save_selection], {'name': 'Sky', 'to': 'Sea'}, selection)
seed('delete_selection', 'koala', [save_selection], {'name': 'Sky'}, selection)
seed('autosave', 'koala', [settings_change])
seed('recovery', 'koala', autosave)
seed('discard_recovery', 'koala', autosave, {'id': None})
seed('recover', 'koala', autosave + [request('recovery')], {'id': '1-2-3'})
seed('vice_find', 'koala', [], {'vice': 'no-emulator-here'})

# project: project files with members left out, with hand edits and a lost source; presets: a
# presets file of two presets, one chosen for new pictures.
put('project', 'koala.vardello', json.dumps({'vardello': 1, 'settings': {'format': 'koala', 'w': 160, 'h': 200,
    'dither': {'method': 'bayer4'}}, 'source': None, 'source_abs': None, 'edits': None}).encode())
put('project', 'lost_source.vardello', json.dumps({'vardello': 1, 'settings': {'format': 'hires', 'w': 320, 'h': 200},
    'source': 'gone.png', 'source_abs': '/nonexistent/gone.png', 'edits': None}).encode())
put('presets', 'two.json', json.dumps({'presets': [
    {'name': 'Warm', 'groups': ['dither', 'colors'], 'values': {'dither': {'method': 'pair2'}, 'palette': 'pepto'}},
    {'name': 'Wide', 'groups': ['framing'], 'values': {'frame': {'mode': 'fit', 'zoom': 1.5}}}], 'for_new': 'Wide'}).encode())

# dither_piece: the "x-args" JSON, a zero byte, the body (float32 colours, mask bytes, thresholds
# for "ordered"): every road of the command on small pieces, and a body of the floats at the ends.
def piece(args, w, h, ordered=False, floats=None):
    n = w * h
    values = floats if floats is not None else [float((i * 37) % 256) for i in range(3 * n)]
    body = struct.pack(f'<{3 * n}f', *values) + bytes((1, 1, 2, 0)[i % 4] for i in range(n))
    if ordered:
        body += struct.pack(f'<{n}f', *[((i * 7) % 16 + 0.5) / 16 for i in range(n)])
    return json.dumps(args, separators=(',', ':')).encode() + b'\0' + body
def piece_args(w, h, method, **more):
    return dict({'w': w, 'h': h, 'method': method, 'palette': palette, 'allowed': 0}, **more)
koala_cells = {'cw': 4, 'ch': 8, 'n': 3, 'free': 1}
put('dither_piece', 'nearest_cells', piece(piece_args(8, 8, 'nearest', cells=koala_cells), 8, 8))
put('dither_piece', 'floyd_wide', piece(piece_args(8, 4, 'floyd', px=[2, 1], amount=0.5, allowed=0x0F0F), 8, 4))
put('dither_piece', 'atkinson_cells', piece(piece_args(8, 8, 'atkinson', px=[3, 1], cells=koala_cells), 8, 8))
put('dither_piece', 'bayer4_cells', piece(piece_args(8, 8, 'ordered', map='bayer4', cells=koala_cells), 8, 8, True))
put('dither_piece', 'checker_4096', piece(piece_args(6, 3, 'ordered', map='checker', levels=4096, spread=0.3), 6, 3, True))
put('dither_piece', 'array', piece([4, 2, 'sierra', None, None, palette, 65535, None, None, None, None], 4, 2))
put('dither_piece', 'short', piece(piece_args(4, 4, 'ordered', map='blue'), 4, 4)[:-20])
put('dither_piece', 'ends', piece(piece_args(3, 2, 'nearest', cells={'cw': 1, 'ch': 1, 'n': 0, 'free': 0}), 3, 2,
                                  floats=[float('nan'), float('inf'), float('-inf'), -1e30, 1e30, 3.4e38] * 3))
