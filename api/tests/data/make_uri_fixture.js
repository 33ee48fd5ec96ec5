// Makes uri_fixture.json: argument texts as the front end sends them in the header "x-args",
// JSON.stringify of {"text": value} percent-encoded by encodeURIComponent.
//
//   node make_uri_fixture.js > uri_fixture.json      write the fixture
//   node make_uri_fixture.js --check uri_fixture.json  exit 1 when the file differs
'use strict';

const texts = [
  'plain',
  'Grüße aus Köln',
  '100% + 50%',
  'a+b=c&d?e#f',
  '"quoted" and \'single\'',
  'back\\slash',
  'line\u2028separator\u2029paragraph',
  'tab\there\nnewline',
  'emoji 🎨🖼️',
  '%ZZ and %4',
  '日本語のファイル.png',
  '/tmp/a b/c.png',
];

const cases = texts.map((value) => {
  const json = JSON.stringify({ text: value });
  return { value, json, encoded: encodeURIComponent(json) };
});
const out = JSON.stringify(cases, null, 2) + '\n';

if (process.argv[2] === '--check') {
  const fs = require('fs');
  const committed = fs.readFileSync(process.argv[3], 'utf8');
  if (committed !== out) {
    console.error('the committed fixture differs from what node makes now');
    process.exit(1);
  }
} else {
  process.stdout.write(out);
}
