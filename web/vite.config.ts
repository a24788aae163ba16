import { defineConfig } from 'vitest/config';

// The page is served from the shell's own scheme, so every reference stays
// relative ("./assets/..."). Vite inlines no asset on its own account
// (assetsInlineLimit: 0): the page's fonts must stay files, as its policy loads
// fonts from its own origin only ("font-src 'self'"). What a module imports
// with "?inline" is inlined as it asks: PDF.js's character maps, standard
// fonts and picture decoders, each a data: address in a script of its own,
// read as bytes.
export default defineConfig({
  base: './',
  // PDF.js's packed character maps, standard fonts and picture decoders, built
  // into scripts of their own (src/documents/pdf/pdf-binary-data.ts).
  assetsInclude: ['**/*.bcmap', '**/*.pfb', '**/*.wasm'],
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    reportCompressedSize: false,
  },
  // PDF.js bundles its worker as a module that splits into chunks of its own.
  // Workers' chunks are written as the page's are (Vite gives only the page's
  // build this output option): the modules a worker shares with the page (the
  // PDF library, its character maps and fonts) are then the same files,
  // served once.
  worker: { format: 'es', rollupOptions: { output: { generatedCode: 'es2015' } } },
  test: {
    environment: 'happy-dom',
    // The page loads PDF.js's modern build, which needs a current web view
    // (WebKitGTK 2.50 has every feature it uses). Node 20 lacks a few of them,
    // so the tests run the library's build that carries its own fallbacks.
    alias: [{ find: /^pdfjs-dist$/, replacement: 'pdfjs-dist/legacy/build/pdf.mjs' }],
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.mjs'],
    setupFiles: ['src/testing/test-setup.ts'],
    // A test's time limit is there to end a hang, not to judge speed: on a
    // busy machine ordinary tests (a screen with 200 dossiers, PDF.js's font
    // data) take longer than Vitest's default of 5 s. The benchmarks measure
    // speed.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
