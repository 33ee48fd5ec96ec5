# Writes the AFL++ dictionary of the JSON-text entries (run from this folder:
# /usr/bin/python3 make_dictionary.py; --check only says whether json.dict is current). The words
# come from the command schema (api/src/dispatch/schema): command names, property names, enum and
# const values, the numbers the schema names, plus JSON's own tokens. A token the fuzzer can drop
# in whole reaches what a coverage map alone can't lead it to: a known name or key.
import glob, json, os, sys

here = os.path.dirname(os.path.abspath(__file__))
schema = os.path.join(here, '..', 'api', 'src', 'dispatch', 'schema')

commands, keys, values, numbers = set(), set(), set(), set()
modes = []

def walk(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == 'properties' and isinstance(value, dict):
                keys.update(value)
            elif key == 'enum' and isinstance(value, list):
                values.update(json.dumps(v) for v in value)
            elif key == 'const':
                values.add(json.dumps(value))
            elif key in ('minimum', 'maximum', 'default') and isinstance(value, (int, float)) \
                    and not isinstance(value, bool):
                numbers.add(json.dumps(value))
            walk(value)
    elif isinstance(node, list):
        for value in node:
            walk(value)

for path in sorted(glob.glob(os.path.join(schema, '*.json'))):
    with open(path, encoding='utf-8') as f:
        document = json.load(f)
    for name in document.get('definitions', {}):
        if name.endswith('.args'):
            commands.add(name[:-len('.args')])
    modes.extend(document.get('definitions', {}).get('ModeKey', {}).get('enum', []))
    walk(document)

def escaped(text):
    out = []
    for byte in text.encode('utf-8'):
        c = chr(byte)
        out.append('\\' + c if c in '"\\' else c if 0x20 <= byte < 0x7f else f'\\x{byte:02x}')
    return ''.join(out)

lines = ['# The command schema\'s words for the JSON-text entries; written by make_dictionary.py.']
def section(title, prefix, tokens):
    lines.append(f'# {title}')
    lines.extend(f'{prefix}_{n}="{escaped(t)}"' for n, t in enumerate(tokens))

section('JSON', 'json', ['{', '}', '[', ']', ':', ',', '"', 'true', 'false', 'null', '-', '.', 'e+', '{}', '[]',
                         '""', '%', '\n', ' '])
section('command names, a line\'s start in call and commands', 'command', [c + '\n' for c in sorted(commands)] +
        [c + ' ' for c in sorted(commands)])
section('property names', 'key', [json.dumps(k) + ':' for k in sorted(keys)])
# A whole line of commands that makes a new picture of a mode: put before a request, it brings the
# request to a format that takes it (the charset commands, the sprite and sheet commands).
section('format switches, a line of commands', 'format', ['new {"format":' + json.dumps(m) + '}\n' for m in modes])
section('enum and const values', 'value', sorted(values))
section('numbers', 'number', sorted(numbers, key=float))
text = '\n'.join(lines) + '\n'

target = os.path.join(here, 'json.dict')
if '--check' in sys.argv[1:]:
    with open(target, encoding='utf-8') as f:
        if f.read() != text:
            sys.exit('fuzz/json.dict is out of date: run /usr/bin/python3 fuzz/make_dictionary.py')
else:
    with open(target, 'w', encoding='utf-8') as f:
        f.write(text)
