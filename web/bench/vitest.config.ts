// Runs the benchmarks of this folder with the page's own settings (the same
// module resolution as its tests), as figures rather than tests.
import { fileURLToPath } from 'node:url';
import web from '../vite.config';

export default {
  ...web,
  test: {
    ...web.test,
    include: [fileURLToPath(new URL('./*.bench.ts', import.meta.url))],
    testTimeout: 600_000,
  },
};
