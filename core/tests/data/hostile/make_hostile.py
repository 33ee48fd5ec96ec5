# Regenerates the generated files of this folder (run: python3 make_hostile.py in it); the others were found by fuzzing.
import struct, zlib, json
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
SIG = b'\x89PNG\r\n\x1a\n'
# F1: text chunks claiming 2^31-1 bytes (44 and 66 bytes)
ihdr = struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 0)
claim = lambda t: struct.pack('>I', 0x7fffffff) + t + b'k\0v'
open('png_tEXt_2GiB_before_idat.png', 'wb').write(SIG + chunk(b'IHDR', ihdr) + claim(b'tEXt'))
open('png_zTXt_2GiB_before_idat.png', 'wb').write(SIG + chunk(b'IHDR', ihdr) + claim(b'zTXt'))
open('png_iTXt_2GiB_before_idat.png', 'wb').write(SIG + chunk(b'IHDR', ihdr) + claim(b'iTXt'))
open('png_tEXt_2GiB_after_idat.png', 'wb').write(SIG + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(b'\0\0')) + claim(b'tEXt'))
# F2: one-row PNG with a Vardello note twice as wide
note = {"format":"hires","w":24,"h":8,"bg":0,"view":"native","palette":[[0,0,0],[255,255,255],[129,51,56],[117,206,200],[142,60,151],[86,172,77],[46,44,155],[237,241,113],[142,80,41],[85,56,0],[196,108,113],[74,74,74],[123,123,123],[169,255,159],[112,109,235],[178,178,178]],"mixed":None}
def png_row(W, note_w, name):
    c = zlib.compressobj(9); parts = [c.compress(b'\0')]; blk = b'\0' * (3 << 20); left = 3 * W
    while left > 0:
        n = min(left, len(blk)); parts.append(c.compress(blk[:n])); left -= n
    parts.append(c.flush())
    n = dict(note, w=note_w, h=1)
    text = b'Vardello\0' + json.dumps(n, separators=(',', ':')).encode()
    open(name, 'wb').write(SIG + chunk(b'IHDR', struct.pack('>IIBBBBB', W, 1, 8, 2, 0, 0, 0)) + chunk(b'tEXt', text) +
                           chunk(b'IDAT', b''.join(parts)) + chunk(b'IEND', b''))
png_row(16 << 20, 32 << 20, 'pngnote_row16M_notew32M.png')
png_row(134217728, 268435456, 'pngnote_row134M_notew268M.png')
# F3: 4096 x 4096, every pixel a different colour, Sub filter (141 KB)
W = H = 4096
c = zlib.compressobj(9); parts = []
for y in range(H):
    row = bytearray(1 + 3 * W); row[0] = 1; prev = (0, 0, 0)
    for x in range(W):
        i = y * W + x; px = ((i >> 16) & 255, (i >> 8) & 255, i & 255)
        for k in range(3): row[1 + 3 * x + k] = (px[k] - prev[k]) & 255
        prev = px
    parts.append(c.compress(bytes(row)))
parts.append(c.flush())
open('png_4096_all_colours.png', 'wb').write(SIG + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0)) +
                                             chunk(b'IDAT', b''.join(parts)) + chunk(b'IEND', b''))
# F4: 24-bit BMP claiming 11585 x 11585 with no pixel data (58 bytes)
info = struct.pack('<IiiHHIIiiII', 40, 11585, 11585, 1, 24, 0, 0, 2835, 2835, 0, 0)
open('bmp_24bit_11585_nodata.bmp', 'wb').write(b'BM' + struct.pack('<IHHI', 58, 0, 0, 54) + info + b'\0\0\0\0')
# F5: run-length 8-bit BMPs of 2^27 pixels in one row (60 bytes: one palette entry and the end
# marker) and in 16 M x 8 (a 256-entry palette and a few runs a row, the rest left unwritten)
def bmp_rle8(W, H, palette, data, name):
    info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 8, 1, len(data), 2835, 2835, len(palette) // 4, 0)
    offset = 14 + 40 + len(palette)
    open(name, 'wb').write(b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset) + info + palette + data)
bmp_rle8(134217728, 1, b'\x40\x80\xc0\0', b'\0\x01', 'bmp_rle8_134217728x1.bmp')
grey = b''.join(bytes((i, 255 - i, (i * 7) & 255, 0)) for i in range(256))
rows = b''.join(b''.join(bytes((255, (y * 32 + k * 9) & 255)) for k in range(6)) + b'\0\0' for y in range(8))
bmp_rle8(16777216, 8, grey, rows + b'\0\x01', 'bmp_rle8_16777216x8.bmp')
# F6: pictures of 2^27 pixels that are wide, 65535 x 2048 (the widest a GIF may be) and 65536 x
# 2048: the 35-byte GIF's screen and the 64-byte BMP's size made so. Filling a frame, such a
# picture is read a twentieth of its columns at a time.
gif = bytearray(open('gif_11585_screen_1x1_frame.gif', 'rb').read())
gif[6:10] = struct.pack('<HH', 65535, 2048)
open('gif_65535x2048_screen_1x1_frame.gif', 'wb').write(bytes(gif))
bmp = bytearray(open('bmp_rle8_11585.bmp', 'rb').read())
bmp[18:26] = struct.pack('<ii', 65536, 2048)
open('bmp_rle8_65536x2048.bmp', 'wb').write(bytes(bmp))
