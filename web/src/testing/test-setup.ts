// Run before every test file (vite.config.ts, `test.setupFiles`): what a test
// leaves scheduled in the shared fakes ends with it, so that nothing of a
// finished test runs during the next one or after the file's environment is
// gone.
import { afterEach } from 'vitest';
import { dropUndeliveredStorageEvents } from './fake-storage';

afterEach(() => {
  dropUndeliveredStorageEvents();
});
