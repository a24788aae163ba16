// What the end-to-end scenarios need to look at a working screen on its own:
// a screen component shown over the page with the props a scenario gives
// (fake clients written in the scenario, say).
import { createElement, type FunctionComponent } from 'react';
import { createRoot } from 'react-dom/client';

/** Shows `component` with `props` above everything else; answers a function that takes it away. */
export function showOverPage<P extends object>(component: FunctionComponent<P>, props: P): () => void {
  const container = document.createElement('div');
  Object.assign(container.style, { position: 'fixed', inset: '0', zIndex: '1000', overflow: 'auto', background: '#0d0e10', padding: '24px' });
  document.body.append(container);
  const root = createRoot(container);
  root.render(createElement(component, props));
  return () => {
    root.unmount();
    container.remove();
  };
}
