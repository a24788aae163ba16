import { readFileSync } from 'node:fs';
import { createCanvas } from '@napi-rs/canvas';
import { beforeAll, describe, expect, it } from 'vitest';
import { makeJapanesePdf, makePdf } from '../../testing/document-fixtures';
import { runPdfWorkerInProcess } from '../../testing/pdf-in-process';
import { openPdf, previewScale } from './pdf-render';

beforeAll(runPdfWorkerInProcess);

// A canvas of Node's own, with the 2-D drawing the web view's canvas has.
const nodeCanvas = () => createCanvas(1, 1) as unknown as HTMLCanvasElement;
const live = () => new AbortController().signal;
const pixelAt = (canvas: HTMLCanvasElement, x: number, y: number) =>
  Array.from((canvas.getContext('2d') as CanvasRenderingContext2D).getImageData(x, y, 1, 1).data);

describe('openPdf', () => {
  it('scales a page to 850 pixels wide, at most 1.6 times', () => {
    expect(previewScale(612)).toBeCloseTo(850 / 612);
    expect(previewScale(400)).toBe(1.6);
  });

  it('draws the asked page, or the last one, on a canvas sized to it, from the document opened once', async () => {
    const pdf = await openPdf(makePdf([['Texte'], []]), live()); // page 2: a dark square from (72,72) to (472,672)
    expect(pdf.count).toBe(2);
    const canvas = nodeCanvas();
    expect(await pdf.draw(canvas, 7, live())).toEqual({ count: 2, page: 2 });
    expect([canvas.width, canvas.height]).toEqual([850, Math.ceil(792 * (850 / 612))]);
    expect(pixelAt(canvas, 425, 550)).toEqual([51, 51, 51, 255]);
    // Turning back to page 1 draws it over the same canvas.
    expect(await pdf.draw(canvas, 1, live())).toEqual({ count: 2, page: 1 });
    expect(pixelAt(canvas, 425, 550)).toEqual([255, 255, 255, 255]);
    await pdf.close();
    await expect(pdf.draw(canvas, 1, live())).rejects.toThrow();
  });

  it('draws the text of a Japanese font left out of the file', async () => {
    // Without the character maps the font cannot be read and nothing is drawn;
    // with them each character is drawn with a font of the system (here a
    // box, as this machine has no Japanese font).
    const pdf = await openPdf(makeJapanesePdf(['日本語の契約書'], 40), live());
    const canvas = nodeCanvas();
    await pdf.draw(canvas, 1, live());
    await pdf.close();
    const line = (canvas.getContext('2d') as CanvasRenderingContext2D).getImageData(0, 0, canvas.width, 200).data;
    let dark = 0;
    for (let i = 0; i < line.length; i += 4) if ((line[i] as number) < 128) dark += 1;
    expect(dark).toBeGreaterThan(500);
  });

  it.each([
    // The 320 x 240 pt page drawn at 1.6 times: a picture red on its left half and blue on its right
    // half, then one with a black band over the middle half of its width.
    ['jpx-picture.pdf', [[128, 192, [200, 40, 40, 255]], [384, 192, [40, 60, 200, 255]]]],
    ['jbig2-picture.pdf', [[40, 192, [255, 255, 255, 255]], [256, 192, [0, 0, 0, 255]]]],
  ] as const)('draws the picture of %s with the library\'s decoder', async (name, points) => {
    const pdf = await openPdf(new Uint8Array(readFileSync(`../tests/fixtures/documents/${name}`)), live());
    const canvas = nodeCanvas();
    await pdf.draw(canvas, 1, live());
    await pdf.close();
    expect([canvas.width, canvas.height]).toEqual([512, 384]);
    for (const [x, y, colour] of points) expect(pixelAt(canvas, x, y)).toEqual(colour);
  });

  it('fails without a 2-D context, on bytes that are not a PDF, and once cancelled', async () => {
    const pdf = await openPdf(makePdf([['x']]), live());
    const noContext = { getContext: () => null } as unknown as HTMLCanvasElement;
    await expect(pdf.draw(noContext, 1, live())).rejects.toThrow();
    const cancelled = new AbortController();
    cancelled.abort();
    await expect(pdf.draw(nodeCanvas(), 1, cancelled.signal)).rejects.toMatchObject({ name: 'AbortError' });
    await pdf.close();
    await expect(openPdf(new Uint8Array([1, 2, 3]), live())).rejects.toThrow();
    await expect(openPdf(makePdf([['x']]), cancelled.signal)).rejects.toMatchObject({ name: 'AbortError' });
  });
});
