// Builds the browser tests' page (tests/page/) into a folder, as the application is built
// (production React, no inline script). The browser tests' global setup calls it, or CMake does
// once a build tree and hands the folder to every browser test (VARDELLO_TEST_PAGE).
//   node scripts/build_test_page.mjs OUT_DIR

import { fileURLToPath } from 'node:url';
import { build } from 'vite';

export const testPageBase = '/testpage/';

export async function buildTestPage(outDir) {
  await build({
    configFile: false,
    // vitest's NODE_ENV would otherwise pick React's development build.
    mode: 'production',
    define: { 'process.env.NODE_ENV': '"production"' },
    root: fileURLToPath(new URL('../tests/page/', import.meta.url)),
    base: testPageBase,
    logLevel: 'warn',
    esbuild: { jsx: 'automatic', jsxDev: false },
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0, target: 'es2022', modulePreload: { polyfill: false } },
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const outDir = process.argv[2];
  if (!outDir) {
    console.error('usage: build_test_page.mjs OUT_DIR');
    process.exit(2);
  }
  await buildTestPage(outDir);
}
