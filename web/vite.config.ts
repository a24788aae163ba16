import { defineConfig } from 'vitest/config';

// The page is served from the shell's own scheme, so every reference stays
// relative ("./assets/...") and nothing may be inlined as a data: URL (fonts
// only load from the page's own origin).
export default defineConfig({
  base: './',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    reportCompressedSize: false,
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.mjs'],
  },
});
