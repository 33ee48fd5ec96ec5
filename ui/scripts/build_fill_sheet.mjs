// Builds the fill sheet's page (tests/fill_sheet/) into a folder for vardello-fillsheet, which
// stores it; the application never does.
//   node scripts/build_fill_sheet.mjs OUT_DIR

import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const outDir = process.argv[2];
if (!outDir) {
  console.error('usage: build_fill_sheet.mjs OUT_DIR');
  process.exit(2);
}
await build({
  configFile: false,
  mode: 'production',
  root: fileURLToPath(new URL('../tests/fill_sheet/', import.meta.url)),
  base: '/',
  logLevel: 'warn',
  build: { outDir, emptyOutDir: true, assetsInlineLimit: 0, target: 'es2022', modulePreload: { polyfill: false } },
});
