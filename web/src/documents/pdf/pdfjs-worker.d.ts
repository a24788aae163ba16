// The PDF.js worker modules have no type declarations of their own; the page
// only loads them for their effect, the tests for WorkerMessageHandler.
declare module 'pdfjs-dist/build/pdf.worker.mjs';
declare module 'pdfjs-dist/legacy/build/pdf.worker.mjs';
