# Writes the seed corpus (run from this folder: /usr/bin/python3 make_corpus.py). Small valid
# inputs of every entry point; the pictures come from ImageMagick's built-in rose.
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
