// The PDF worker's entry script, served from the application's own assets. It
// installs Promise.withResolvers where the web view lacks it, and only then
// loads the library's worker, which uses it as soon as it is evaluated (a
// static import would be evaluated first, hence the dynamic one).
import { installPromiseWithResolvers } from './promise-with-resolvers';

installPromiseWithResolvers();
void import('pdfjs-dist/build/pdf.worker.mjs');
