// Node's piece sheet against the real window's (WORK/page_pieces.json and .bin, from ROSE, rose:
// as 8-bit RGB): every "exact" case byte for byte, but for decisions within 1e-9 of a tie (pow
// and cbrt may round apart in their last bit), counted; the "counted" cases' differing pixels
// printed. Exit status 1 when a case differs otherwise.
//   node_modules/.bin/vite-node tests/fill_sheet/compare_pieces.ts ROSE WORK

import { readFileSync } from 'node:fs';
import { nearTie } from '../../src/testing/dither_ties';
import { pieceCases } from './pieces';

const [rose, work] = process.argv.slice(2);
if (!rose || !work) throw new Error('usage: compare_pieces.ts ROSE WORK');
interface Listed {
  name: string;
  kind: string;
  w: number;
  h: number;
}
const { list } = JSON.parse(readFileSync(`${work}/page_pieces.json`, 'utf8')) as { list: Listed[] };
const bytes = new Uint8Array(readFileSync(`${work}/page_pieces.bin`));
const page = new Map<string, Uint8Array>();
let at = 0;
for (const c of list) {
  page.set(c.name, bytes.subarray(at, at + c.w * c.h));
  at += c.w * c.h;
}

let failed = at !== bytes.length;
let exact = 0;
let ties = 0;
let pixels = 0;
for (const c of pieceCases(new Uint8Array(readFileSync(rose)))) {
  const theirs = page.get(c.name);
  if (theirs?.length !== c.pix.length) {
    console.log(`FAIL ${c.name}: the window's piece is missing or of another size`);
    failed = true;
    continue;
  }
  let differ = 0;
  let tied = 0;
  for (let i = 0; i < c.pix.length; i++) {
    if (c.pix[i] === theirs[i]) continue;
    if (c.kind === 'exact' && c.input && nearTie(c.input, i % c.w, Math.floor(i / c.w), 1e-9)) tied++;
    else differ++;
  }
  if (c.kind === 'counted') console.log(`     ${c.name}: ${differ} of ${c.pix.length} pixels differ from Node's`);
  else {
    exact++;
    pixels += c.pix.length;
    ties += tied;
    if (differ > 0) {
      console.log(`FAIL ${c.name}: ${differ} of ${c.pix.length} pixels differ from Node's`);
      failed = true;
    }
  }
}
if (page.size !== list.length || list.length === 0) failed = true;
console.log(
  `${failed ? 'FAIL' : 'ok  '} ${exact} cases of ${pixels} pixels equal Node's, ${ties} decisions within 1e-9 of a tie left out`,
);
process.exit(failed ? 1 : 0);
