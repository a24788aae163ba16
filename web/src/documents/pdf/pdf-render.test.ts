import { createCanvas } from '@napi-rs/canvas';
import { beforeAll, describe, expect, it } from 'vitest';
import { makeJapanesePdf, makePdf } from '../../testing/document-fixtures';
import { runPdfWorkerInProcess } from '../../testing/pdf-in-process';
import { previewScale, renderPdfPage } from './pdf-render';

beforeAll(runPdfWorkerInProcess);

// A canvas of Node's own, with the 2-D drawing the web view's canvas has.
const nodeCanvas = () => createCanvas(1, 1) as unknown as HTMLCanvasElement;

describe('renderPdfPage', () => {
  it('scales a page to 850 pixels wide, at most 1.6 times', () => {
    expect(previewScale(612)).toBeCloseTo(850 / 612);
    expect(previewScale(400)).toBe(1.6);
  });

  it('draws the asked page, or the last one, on a canvas sized to it', async () => {
    const pdf = makePdf([['Texte'], []]); // page 2: a dark square from (72,72) to (472,672)
    const canvas = nodeCanvas();
    const counts: number[] = [];
    const drawn = await renderPdfPage(canvas, pdf, 7, new AbortController().signal, (n) => counts.push(n));
    expect(drawn).toEqual({ count: 2, page: 2 });
    expect(counts).toEqual([2]);
    expect([canvas.width, canvas.height]).toEqual([850, Math.ceil(792 * (850 / 612))]);
    const pixel = (canvas.getContext('2d') as CanvasRenderingContext2D).getImageData(425, 550, 1, 1).data;
    expect(Array.from(pixel)).toEqual([51, 51, 51, 255]);
  });

  it('draws the text of a Japanese font left out of the file', async () => {
    // Without the character maps the font cannot be read and nothing is drawn;
    // with them each character is drawn with a font of the system (here a
    // box, as this machine has no Japanese font).
    const canvas = nodeCanvas();
    await renderPdfPage(canvas, makeJapanesePdf(['日本語の契約書'], 40), 1, new AbortController().signal);
    const line = (canvas.getContext('2d') as CanvasRenderingContext2D).getImageData(0, 0, canvas.width, 200).data;
    let dark = 0;
    for (let i = 0; i < line.length; i += 4) if ((line[i] as number) < 128) dark += 1;
    expect(dark).toBeGreaterThan(500);
  });

  it('fails without a 2-D context, and on bytes that are not a PDF', async () => {
    const noContext = { getContext: () => null } as unknown as HTMLCanvasElement;
    await expect(renderPdfPage(noContext, makePdf([['x']]), 1, new AbortController().signal)).rejects.toThrow();
    await expect(renderPdfPage(nodeCanvas(), new Uint8Array([1, 2, 3]), 1, new AbortController().signal)).rejects.toThrow();
  });
});
