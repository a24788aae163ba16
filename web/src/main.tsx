// Entry module of the page: starts it (platform, native owner, protected
// storage, first render, silent restore).
import { startPage } from './app/bootstrap';
import './app/app.css';

startPage();

// The test shell's page also carries the test-only entry (testing/e2e);
// the program's page is built without it.
if (import.meta.env.MODE === 'e2e') void import('./testing/e2e/entry');
