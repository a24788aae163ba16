import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PdfPreview, PREVIEW_UNAVAILABLE } from './PdfPreview';
import type { OpenedPdf, RenderedPage } from '../../documents/pdf/pdf-render';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// Each opening of a document, and each drawing of a page on it.
interface Opening {
  signal: AbortSignal;
  closed: boolean;
  open(count: number): void;
  fail(): void;
}
interface Run {
  page: number;
  signal: AbortSignal;
  opening: Opening;
  finish(): void;
  fail(): void;
}

const openings: Opening[] = [];
const runs: Run[] = [];

vi.mock('../../documents/pdf/pdf-render', () => ({
  openPdf: (_bytes: Uint8Array, signal: AbortSignal) =>
    new Promise<OpenedPdf>((resolve, reject) => {
      const opening: Opening = {
        signal,
        closed: false,
        open: (count) =>
          resolve({
            count,
            draw: (_canvas, page, drawSignal) =>
              new Promise<RenderedPage>((drawn, failed) => {
                runs.push({
                  page,
                  signal: drawSignal,
                  opening,
                  finish: () => drawn({ count, page: Math.min(page, count) }),
                  fail: () => failed(new Error('no 2-D context')),
                });
              }),
            close: async () => {
              opening.closed = true;
            },
          }),
        fail: () => reject(new Error('not a PDF')),
      };
      openings.push(opening);
    }),
}));

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  runs.length = 0;
  openings.length = 0;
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
const lastOpening = () => openings[openings.length - 1] as Opening;
const settle = (work: () => void) => act(async () => work());

describe('PdfPreview', () => {
  it('shows one page with its label, and page buttons only for several pages', async () => {
    await show(new Blob(['a']));
    await settle(() => lastOpening().open(1));
    await settle(() => lastRun().finish());
    expect(container.querySelector('canvas')?.getAttribute('aria-label')).toBe('Page 1 du document PDF');
    expect(container.querySelectorAll('button')).toHaveLength(0);

    await show(new Blob(['b']));
    await settle(() => lastOpening().open(3));
    await settle(() => lastRun().finish());
    expect(button('Page précédente').disabled).toBe(true);
    expect(button('Page suivante').disabled).toBe(false);
    expect(container.textContent).toContain('Page 1 sur 3');
  });

  it('moves between pages on the document opened once, the buttons disabled at the ends', async () => {
    await show(new Blob(['a']));
    await settle(() => lastOpening().open(2));
    await settle(() => lastRun().finish());
    await act(async () => button('Page suivante').click());
    const second = lastRun();
    expect(second.page).toBe(2);
    await settle(() => second.finish());
    expect(container.textContent).toContain('Page 2 sur 2');
    expect(container.querySelector('canvas')?.getAttribute('aria-label')).toBe('Page 2 du document PDF');
    expect(button('Page suivante').disabled).toBe(true);
    await act(async () => button('Page précédente').click());
    expect(lastRun().page).toBe(1);
    expect(openings).toHaveLength(1);
    expect(runs.map((run) => run.opening)).toEqual([openings[0], openings[0], openings[0]]);
    expect(lastOpening().closed).toBe(false);
  });

  it('goes back to page 1 for a new document, stops the old one\'s drawing and lets it go', async () => {
    await show(new Blob(['a']));
    const first = lastOpening();
    await settle(() => first.open(2));
    await settle(() => lastRun().finish());
    await act(async () => button('Page suivante').click());
    const pending = lastRun();
    await show(new Blob(['other']));
    expect(pending.signal.aborted).toBe(true);
    expect(first.closed).toBe(true);
    await settle(() => lastOpening().open(2));
    expect(lastRun().page).toBe(1);
    expect(lastRun().opening).toBe(lastOpening());
  });

  it('lets the document go when the preview closes, and one opened after it closed', async () => {
    await show(new Blob(['a']));
    const shown = lastOpening();
    await settle(() => shown.open(2));
    await act(async () => root.render(<p>ailleurs</p>));
    expect(shown.closed).toBe(true);

    await show(new Blob(['b']));
    const late = lastOpening();
    await act(async () => root.render(<p>ailleurs</p>));
    expect(late.signal.aborted).toBe(true);
    await settle(() => late.open(1));
    expect(late.closed).toBe(true);
    expect(runs.filter((run) => run.opening === late)).toEqual([]);
  });

  it('tells that the preview is unavailable when opening or drawing fails, and stops when left', async () => {
    await show(new Blob(['a']));
    await settle(() => lastOpening().fail());
    expect(container.textContent).toContain(PREVIEW_UNAVAILABLE);
    expect(container.querySelector('canvas')?.hidden).toBe(true);
    await show(new Blob(['b']));
    expect(container.textContent).not.toContain(PREVIEW_UNAVAILABLE);
    await settle(() => lastOpening().open(1));
    await settle(() => lastRun().fail());
    expect(container.textContent).toContain(PREVIEW_UNAVAILABLE);
    await show(new Blob(['c']));
    await settle(() => lastOpening().open(1));
    const leaving = lastRun();
    await act(async () => root.render(<p>ailleurs</p>));
    expect(leaving.signal.aborted).toBe(true);
  });
});
