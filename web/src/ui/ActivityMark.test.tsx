/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ActivityMark } from './ActivityMark';

// The test run gives style sheets no text, so the rules are read from the file.
const styles = readFileSync(`${process.cwd()}/src/ui/activity-mark.css`, 'utf8');

afterEach(cleanup);

/** The body of the style sheet's block that opens with `head`. */
function block(head: string): string {
  const start = styles.indexOf(`${head} {`);
  expect(start).toBeGreaterThanOrEqual(0);
  let depth = 0;
  for (let index = styles.indexOf('{', start); index < styles.length; index += 1) {
    if (styles[index] === '{') depth += 1;
    if (styles[index] === '}' && --depth === 0) return styles.slice(start, index + 1);
  }
  throw new Error(`unclosed ${head}`);
}

describe('ActivityMark', () => {
  it('is drawn only: hidden from assistive technology, beside the text that says what runs', () => {
    const { container } = render(
      <p role="status">
        <ActivityMark />
        Analyse en cours…
      </p>,
    );
    const mark = container.querySelector('.activity-mark');
    expect(mark?.getAttribute('aria-hidden')).toBe('true');
    expect(mark?.textContent).toBe('');
    expect(container.textContent).toBe('Analyse en cours…');
  });

  it('moves by its own animation and stands still when the system asks for reduced motion', () => {
    expect(block('.activity-mark > span')).toMatch(/animation: activity-mark [^;]*infinite;/);
    expect(block('@media (prefers-reduced-motion: reduce)')).toMatch(/\.activity-mark > span \{[^}]*animation: none;/);
  });

  it('changes only the colour of its hexagons: no property that puts them on layers of their own as it comes', () => {
    const moving = block('@keyframes activity-mark');
    expect(moving).toMatch(/background: /);
    expect(moving).not.toMatch(/opacity|transform|filter/);
    expect(block('.activity-mark > span')).not.toMatch(/opacity|will-change/);
  });
});
