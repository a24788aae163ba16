import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PdfPreview, PREVIEW_UNAVAILABLE } from './PdfPreview';
import type { RenderedPage } from '../../documents/pdf/pdf-render';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

interface Run {
  page: number;
  signal: AbortSignal;
  finish(count: number): void;
  fail(): void;
}

const runs: Run[] = [];

vi.mock('../../documents/pdf/pdf-render', () => ({
  renderPdfPage: (_canvas: HTMLCanvasElement, _bytes: Uint8Array, page: number, signal: AbortSignal, onCount: (n: number) => void) =>
    new Promise<RenderedPage>((resolve, reject) => {
      runs.push({
        page,
        signal,
        finish: (count) => {
          onCount(count);
          resolve({ count, page: Math.min(page, count) });
        },
        fail: () => reject(new Error('no 2-D context')),
      });
    }),
}));

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  runs.length = 0;
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});

afterEach(async () => {
  await act(async () => root.unmount());
  container.remove();
});

const show = (blob: Blob) => act(async () => root.render(<PdfPreview blob={blob} />));
const button = (name: string) =>
  Array.from(container.querySelectorAll('button')).find((b) => b.textContent === name) as HTMLButtonElement;
const lastRun = () => runs[runs.length - 1] as Run;
const settle = (work: () => void) => act(async () => work());

describe('PdfPreview', () => {
  it('shows one page with its label, and page buttons only for several pages', async () => {
    await show(new Blob(['a']));
    await settle(() => lastRun().finish(1));
    expect(container.querySelector('canvas')?.getAttribute('aria-label')).toBe('Page 1 du document PDF');
    expect(container.querySelectorAll('button')).toHaveLength(0);

    await show(new Blob(['b']));
    await settle(() => lastRun().finish(3));
    expect(button('Page précédente').disabled).toBe(true);
    expect(button('Page suivante').disabled).toBe(false);
    expect(container.textContent).toContain('Page 1 sur 3');
  });

  it('moves between pages, the buttons disabled at the ends', async () => {
    await show(new Blob(['a']));
    await settle(() => lastRun().finish(2));
    await act(async () => button('Page suivante').click());
    const second = lastRun();
    expect(second.page).toBe(2);
    await settle(() => second.finish(2));
    expect(container.textContent).toContain('Page 2 sur 2');
    expect(container.querySelector('canvas')?.getAttribute('aria-label')).toBe('Page 2 du document PDF');
    expect(button('Page suivante').disabled).toBe(true);
    await act(async () => button('Page précédente').click());
    expect(lastRun().page).toBe(1);
  });

  it('goes back to page 1 for a new document and stops the run of the old one', async () => {
    await show(new Blob(['a']));
    await settle(() => lastRun().finish(2));
    await act(async () => button('Page suivante').click());
    const pending = lastRun();
    await show(new Blob(['other']));
    expect(pending.signal.aborted).toBe(true);
    expect(lastRun().page).toBe(1);
  });

  it('tells that the preview is unavailable when drawing fails, and stops when left', async () => {
    await show(new Blob(['a']));
    await settle(() => lastRun().fail());
    expect(container.textContent).toContain(PREVIEW_UNAVAILABLE);
    expect(container.querySelector('canvas')?.hidden).toBe(true);
    await show(new Blob(['b']));
    const leaving = lastRun();
    await act(async () => root.render(<p>ailleurs</p>));
    expect(leaving.signal.aborted).toBe(true);
  });
});
