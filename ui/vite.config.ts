import { defineConfig } from 'vite';

// The build is stored inside the executable and served under the shell's own scheme: absolute
// paths from "/", every asset a file of its own under /assets/ with a hashed name, and no inline
// script (the page's security policy admits scripts from its own origin only).
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: process.env.VARDELLO_UI_OUT ?? 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    sourcemap: false,
  },
  // `vite` (development): the loopback port a development build of the shell points at.
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
});
