// Node's image of the fill sheet: OUT.rgba (w × h × 4 bytes) and OUT.json ({w, h, regions}).
//   node_modules/.bin/vite-node tests/fill_sheet/write_image.ts OUT

import { writeFileSync } from 'node:fs';
import { drawSheet } from './sheet';

const out = process.argv[2];
if (!out) throw new Error('usage: write_image.ts OUT');
const sheet = drawSheet();
writeFileSync(`${out}.rgba`, sheet.rgba);
writeFileSync(`${out}.json`, JSON.stringify({ w: sheet.w, h: sheet.h, regions: sheet.regions }));
