import { describe, expect, it } from 'vitest';
import { requireRootElement } from './root-element';

function page(body: string): Document {
  return new DOMParser().parseFromString(`<!doctype html><html><body>${body}</body></html>`, 'text/html');
}

describe('requireRootElement', () => {
  it('returns the #root div of the entry page', () => {
    const doc = page('<div id="root"></div>');
    expect(requireRootElement(doc)).toBe(doc.getElementById('root'));
  });

  it.each([
    ['no root element', '<div id="app"></div>'],
    ['a root that is not a div', '<section id="root"></section>'],
  ])('refuses a page with %s', (_, body) => {
    expect(() => requireRootElement(page(body))).toThrow();
  });
});
