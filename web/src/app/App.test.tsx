import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { createNativeApplicationOwner } from '../owner/native-application-owner';
import { App } from './App';
import { BUILT_IN_REGISTRATIONS } from '../service/client-registration';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

describe('App', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('renders the product name without inline style attributes', async () => {
    const container = document.createElement('div');
    document.body.append(container);
    const root = createRoot(container);
    const owner = createNativeApplicationOwner({ slots: BUILT_IN_REGISTRATIONS, platform: 'local' });
    await act(async () => root.render(<App owner={owner} />));
    expect(container.querySelector('h1')?.textContent).toBe('ZORVIK');
    // The served page's policy ignores style attributes written in markup.
    expect(container.querySelectorAll('[style]')).toHaveLength(0);
    await act(async () => root.unmount());
  });
});
