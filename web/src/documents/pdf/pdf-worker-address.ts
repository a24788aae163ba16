// The address of the PDF worker's entry script. The build bundles the starter
// and the library's worker as scripts of their own under assets/, so the
// worker runs from the application's origin ("worker-src 'self'").
import starterAddress from './pdf-worker-starter?worker&url';

export const pdfWorkerAddress: string = starterAddress;
