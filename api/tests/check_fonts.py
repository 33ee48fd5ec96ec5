# The font list and the text command from outside, against fontconfig. Makes fixture fonts with
# python3-fonttools in a temporary HOME (renamed copies of DejaVu fonts, collections of two faces
# and of one, copies four and five folders deep, a file under a name that isn't UTF-8), then
# runs vardello-call with that HOME and compares each listed name with what fc-scan reads from
# the same file and face, and the names listed from /usr/share/fonts, as a set, with fc-list's.
# Then the errors of fonts that were listed and changed afterwards.
#   check_fonts.py VARDELLO_CALL
import json, os, shutil, struct, subprocess, sys, tempfile
from fontTools.ttLib import TTFont, TTCollection

call_exe = sys.argv[1]
DEJAVU = '/usr/share/fonts/truetype/dejavu'
EXTENSIONS = ('.ttf', '.otf', '.ttc', '.otc')
failures = []

def check(condition, what):
    if not condition:
        failures.append(what)

def renamed(source, family, style):
    font = TTFont(os.path.join(DEJAVU, source))
    name = font['name']
    name.names = [r for r in name.names if r.nameID not in (1, 2, 4, 6, 16, 17)]
    for platform, encoding, language in ((3, 1, 0x409), (1, 0, 0)):
        name.setName(family, 1, platform, encoding, language)
        name.setName(style, 2, platform, encoding, language)
        name.setName(f'{family} {style}', 4, platform, encoding, language)
        name.setName((family + '-' + style).replace(' ', ''), 6, platform, encoding, language)
    return font

def save(font, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        font.save(f)

def collection(*fonts):
    c = TTCollection()
    c.fonts = list(fonts)
    return c

def outlineless(family):
    """A header, one table record and a name table: nothing to draw."""
    text = family.encode('utf-16-be')
    table = struct.pack('>HHH', 0, 1, 18) + struct.pack('>HHHHHH', 3, 1, 0x409, 1, len(text), 0) + text
    return struct.pack('>IHHHH', 0x00010000, 1, 0, 0, 0) + b'name' + struct.pack('>III', 0, 28, len(table)) + table

home = tempfile.mkdtemp(prefix='vardello-fonts-')
try:
    fonts = os.path.join(home, '.fonts')
    local = os.path.join(home, '.local', 'share', 'fonts')
    fixtures = {
        os.path.join(fonts, 'book.ttf'): renamed('DejaVuSans.ttf', 'Vardello Fixture Sans', 'Book'),
        os.path.join(fonts, 'bold.ttf'): renamed('DejaVuSans-Bold.ttf', 'Vardello Fixture Sans', 'Bold'),
        os.path.join(local, 'serif.ttf'): renamed('DejaVuSerif.ttf', 'Vardello Fixture Serif', 'REGULAR'),
        os.path.join(fonts, 'pair.ttc'): collection(renamed('DejaVuSans.ttf', 'Vardello Pair Left', 'Regular'),
                                                    renamed('DejaVuSerif.ttf', 'Vardello Pair Right', 'Italic')),
        os.path.join(fonts, 'single.TTC'): collection(renamed('DejaVuSansMono.ttf', 'Vardello Single', 'Regular')),
        os.path.join(fonts, 'a', 'b', 'c', 'd', 'deep4.otf'): renamed('DejaVuSans.ttf', 'Vardello Deep Four', 'Regular'),
    }
    for path, font in fixtures.items():
        save(font, path)
    deep5 = os.path.join(fonts, 'a', 'b', 'c', 'd', 'e', 'deep5.ttf')
    save(renamed('DejaVuSans.ttf', 'Vardello Deep Five', 'Regular'), deep5)
    byte_name = os.path.join(os.fsencode(fonts), b'\xff.ttf')
    save(renamed('DejaVuSans.ttf', 'Vardello Byte Name', 'Regular'), byte_name)
    gone = os.path.join(fonts, 'gone.ttf')
    save(renamed('DejaVuSans.ttf', 'Vardello Gone', 'Regular'), gone)
    swap = os.path.join(fonts, 'swap.ttc')
    save(collection(renamed('DejaVuSans.ttf', 'Vardello Swap A', 'Regular'),
                    renamed('DejaVuSerif.ttf', 'Vardello Swap B', 'Regular')), swap)
    bare = os.path.join(fonts, 'bare.ttf')
    with open(bare, 'wb') as f:
        f.write(outlineless('Vardello Outlineless'))

    env = dict(os.environ, HOME=home)
    child = subprocess.Popen([call_exe, '--payload', home], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             env=env, text=True)
    def ask(cmd, args=None):
        child.stdin.write(json.dumps({'cmd': cmd, 'args': args}) + '\n')
        child.stdin.flush()
        return json.loads(child.stdout.readline())

    rows = ask('fonts')['fonts']
    check(rows[:2] == [{'id': 'builtin:8x8', 'name': '8 \u00d7 8 C64 style (built in)'},
                       {'id': 'builtin:3x5', 'name': '3 \u00d7 5 pixels (built in)'}], f'the built-in rows: {rows[:2]}')
    by_id = {r['id']: r['name'] for r in rows}

    def fc_names(path):
        """{face index: display name} as fontconfig reads the file."""
        out = subprocess.run(['fc-scan', '--format', '%{index}|%{family[0]}|%{style[0]}\n', path],
                             capture_output=True, text=True, env=env, check=True).stdout
        names = {}
        for line in out.splitlines():
            index, family, style = line.split('|', 2)
            names[int(index)] = family if style.lower() == 'regular' else f'{family} {style}'
        return names

    for path in fixtures:
        names = fc_names(path)
        check(len(names) >= 1, f'fontconfig reads {path}')
        for index, name in names.items():
            row_id = path if len(names) == 1 else f'{path}#{index}'
            check(by_id.get(row_id) == name, f'{row_id}: listed {by_id.get(row_id)!r}, fontconfig {name!r}')
    check(f'{fonts}/pair.ttc#1' in by_id and f'{fonts}/single.TTC' in by_id, 'collection ids')
    check(not any(i.startswith(deep5) for i in by_id), 'the copy five folders deep is not listed')
    byte_id = fonts + '/\ufffd.ttf'
    check(by_id.get(byte_id) == 'Vardello Byte Name', f'the file under a name that is not UTF-8: {by_id.get(byte_id)!r}')

    # The system's fonts: as a set, the names fontconfig gives its files at most 4 folders deep.
    system = '/usr/share/fonts/'
    listed = {name for row_id, name in by_id.items() if row_id.startswith(system)}
    # The fixtures are listed too, one under a name that isn't UTF-8.
    out = subprocess.run(['fc-list', '--format', '%{file}|%{index}|%{family[0]}|%{style[0]}\n'],
                         capture_output=True, env=env, check=True).stdout.decode('utf-8', 'replace')
    expected, files, per_file = set(), set(), {}
    for line in out.splitlines():
        path, index, family, style = line.split('|', 3)
        if not path.startswith(system) or not path.lower().endswith(EXTENSIONS):
            continue
        if path[len(system):].count('/') > 4:
            continue
        name = family if style.lower() == 'regular' else f'{family} {style}'
        expected.add(name)
        files.add(path)
        per_file.setdefault(path, {})[int(index)] = name
    check(listed == expected, f'system names: only listed {sorted(listed - expected)}, only fontconfig {sorted(expected - listed)}')
    agreeing_files = 0
    for path, names in per_file.items():
        for index, name in names.items():
            row_id = path if len(names) == 1 else f'{path}#{index}'
            if row_id in by_id:
                check(by_id[row_id] == name, f'{row_id}: listed {by_id[row_id]!r}, fontconfig {name!r}')
        agreeing_files += 1
    wqy = '/usr/share/fonts/truetype/wqy/wqy-microhei.ttc'
    check(by_id.get(wqy + '#0') == 'WenQuanYi Micro Hei' and by_id.get(wqy + '#1') == 'WenQuanYi Micro Hei Mono',
          'the two faces of wqy-microhei.ttc (Debian\'s fonts-wqy-microhei)')

    # Drawing through the list, and fonts that changed after it was made.
    def text(font, text='Hi'):
        return ask('text', {'text': text, 'font': font, 'size': 40})
    drawn = text(byte_id)
    check(drawn.get('w', 0) > 1, f'the font under a name that is not UTF-8 draws: {drawn}')
    os.remove(gone)
    check(text(gone) == {'error': f'{gone}: No such file or directory (os error 2)'}, 'a listed font deleted')
    check(text(bare) == {'error': f'{bare}: not a font this can draw'}, 'a listed font without outlines')
    save(collection(renamed('DejaVuSans.ttf', 'Vardello Swap A', 'Regular')), swap)
    check(text(swap + '#1') == {'error': f'{swap}: not a font this can draw'}, 'a face the file lacks')
    check(text(swap + '#0').get('w', 0) > 1, 'the face it has')
    check(text(deep5) == {'error': f'no such font: {deep5}'}, 'a path that is not listed')
    check(text('builtin:3X5') == {'error': 'no such font: builtin:3X5'}, 'built-in ids are exact')
    child.stdin.close()
    child.wait(timeout=30)
    print(f'{len(listed)} system names agreed as a set, {agreeing_files} files checked face by face, '
          f'{len(fixtures)} fixtures against fc-scan')
finally:
    shutil.rmtree(home, ignore_errors=True)

for f in failures:
    print('FAIL:', f)
sys.exit(1 if failures else 0)
