// Entry module of the page: renders the interface into the entry page's #root.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { requireRootElement } from './lib/root-element';
import './app/app.css';

createRoot(requireRootElement(document)).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
