// Entry module of the page: renders the interface into the entry page's #root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { requireRootElement } from './lib/root-element';
import './app/app.css';

// The test shell's page also carries the test-only entry (testing/e2e);
// the program's page is built without it.
if (import.meta.env.MODE === 'e2e') void import('./testing/e2e/entry');

createRoot(requireRootElement(document)).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
