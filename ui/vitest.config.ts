import { defineConfig } from 'vitest/config';

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  // The benchmarks under ../bench import the page's modules from here.
  server: { fs: { allow: ['..'] } },
  test: {
    projects: [
      {
        extends: true,
        // A few cases work through whole pictures or property runs: a second or two alone, many
        // times that on a loaded two-core machine (the default 5 s limit failed them at load 45).
        test: {
          name: 'unit',
          include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.ts'],
          environment: 'node',
          testTimeout: 60_000,
          hookTimeout: 60_000,
        },
      },
      {
        extends: true,
        // `npm run bench` (`vitest bench --project bench`): the front end's benchmarks under ../bench.
        test: { name: 'bench', dir: '../bench', include: [], benchmark: { include: ['**/*.bench.ts'] }, environment: 'node' },
      },
      {
        extends: true,
        // Each file starts its own development server and Chromium.
        test: {
          name: 'browser',
          include: ['tests/browser/**/*.test.ts'],
          globalSetup: ['tests/harness/global_setup.ts'],
          environment: 'node',
          testTimeout: 30_000,
          hookTimeout: 60_000,
          // Under the sanitizer the back end's first answers take seconds; a poll that waits on one
          // must not give up after the default second.
          expect: { poll: { timeout: 15_000 } },
        },
      },
    ],
  },
});
