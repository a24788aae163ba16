// Run before every test file (vite.config.ts, `test.setupFiles`): what a test
// leaves scheduled in the shared fakes ends with it, so that nothing of a
// finished test runs during the next one or after the file's environment is
// gone.
import { configure } from '@testing-library/dom';
import { afterEach } from 'vitest';
import { dropUndeliveredStorageEvents } from './fake-storage';

// Testing Library's waits (waitFor, findBy) give up after 1 s by default; a
// screen on a busy machine can take longer to settle. The bound ends a hang,
// it does not judge speed (no test waits for something not to happen).
configure({ asyncUtilTimeout: 30_000 });

afterEach(() => {
  dropUndeliveredStorageEvents();
});
