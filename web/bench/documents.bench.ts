// Local documents: extraction time of a 100-page PDF and of a 5 MB Word file,
// and the time to reopen a dossier of 200 sealed documents, each beside a
// fair anchor (the libraries doing the same reading without our rules, the
// same records read without sealing), with the memory the run holds.
// Run through bench/documents-bench.sh at the top of the repository.
//
// Node's own Blob and structured clone (the in-memory IndexedDB keeps blobs
// only then), with happy-dom's XML parser standing for the web view's.
// @vitest-environment node
import { Window } from 'happy-dom';
import { unzipSync, zipSync } from 'fflate';
import { IDBFactory } from 'fake-indexeddb';
import { it } from 'vitest';
import { extractDocument } from '../src/documents/extraction/extract';
import { EncryptedDocumentBackend } from '../src/documents/storage/encrypted-backend';
import { PDF_TYPE, WORD_TYPE } from '../src/documents/records/limits';
import { loadPdfLibrary, PDF_OPEN_OPTIONS } from '../src/documents/pdf/pdf-library';
import { PlainDocumentBackend, type PlainDocumentEnvironment } from '../src/documents/storage/plain-backend';
import { LocalDocumentStore } from '../src/documents/store';
import { makePdf, wordDocumentXml } from '../src/testing/document-fixtures';
import { createFakeLocks } from '../src/testing/fake-locks';
import { runPdfWorkerInProcess } from '../src/testing/pdf-in-process';

const RUNS = Number(process.env.RUNS ?? 3);
const out = (line: string) => process.stdout.write(`${line}\n`);
const mib = (bytes: number) => `${(bytes / 1048576).toFixed(1)} MiB`;

async function median(run: () => Promise<unknown>): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < RUNS; i += 1) {
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)] as number;
}

function memoryHeld(): number {
  (globalThis as { gc?: () => void }).gc?.();
  const usage = process.memoryUsage();
  return usage.heapUsed + usage.arrayBuffers;
}

function words(seed: number, count: number): string {
  const vocabulary = ['contrat', 'bail', 'préavis', 'loyer', 'article', 'résiliation', 'partie', 'clause', 'délai', 'écrit'];
  let x = seed;
  return Array.from({ length: count }, () => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return vocabulary[x % vocabulary.length];
  }).join(' ');
}

function line(label: string, ours: number, anchorLabel: string, anchor: number, extra = ''): void {
  out(`${label}: ${ours.toFixed(0)} ms | ${anchorLabel}: ${anchor.toFixed(0)} ms | ratio ${(ours / anchor).toFixed(2)}${extra}`);
}

it('documents benchmark', async () => {
  const window = new Window();
  (globalThis as { DOMParser?: unknown }).DOMParser = window.DOMParser;
  await runPdfWorkerInProcess();
  const live = new AbortController().signal;
  out(`local documents benchmark (Node ${process.versions.node}; median of ${RUNS} runs)`);

  // A 100-page PDF of 40 lines each.
  const pdf = makePdf(Array.from({ length: 100 }, (_, p) => Array.from({ length: 40 }, (_, l) => words(p * 40 + l, 9))), 10);
  const library = await loadPdfLibrary();
  const pdfOurs = await median(() => extractDocument(pdf, PDF_TYPE, live));
  const pdfAnchor = await median(async () => {
    const task = library.getDocument({ data: pdf.slice(), ...PDF_OPEN_OPTIONS });
    const document = await task.promise;
    for (let n = 1; n <= document.numPages; n += 1) await (await document.getPage(n)).getTextContent();
    await task.destroy();
  });
  const pdfText = await extractDocument(pdf, PDF_TYPE, live);
  line(`PDF, 100 pages, ${mib(pdf.length)}, ${pdfText.text.length} characters`, pdfOurs, 'PDF.js text alone', pdfAnchor);

  // A 5 MB Word file: a 6.5 MB document part and pictures kept without compression.
  const xml = new TextEncoder().encode(wordDocumentXml(Array.from({ length: 12_000 }, (_, i) => words(i, 60))));
  const picture = crypto.getRandomValues(new Uint8Array(65_536));
  const media = Object.fromEntries(
    Array.from({ length: 73 }, (_, i) => [`word/media/image${i}.png`, [picture, { level: 0 }] as [Uint8Array, { level: 0 }]]),
  );
  const docx = zipSync({ 'word/document.xml': xml, ...media });
  const wordOurs = await median(() => extractDocument(docx, WORD_TYPE, live));
  const wordAnchor = await median(async () => {
    const entries = unzipSync(docx);
    const parsed = new DOMParser().parseFromString(new TextDecoder().decode(entries['word/document.xml']), 'application/xml');
    return parsed.documentElement.textContent;
  });
  line(
    `Word, ${mib(docx.length)} (document part ${mib(xml.length)})`,
    wordOurs,
    'unzip all + parse + all text',
    wordAnchor,
  );

  // A dossier of 200 documents of 50 KB of text each, sealed, then reopened.
  const key = (await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt'])) as CryptoKey;
  const factory = new IDBFactory();
  const items = new Map<string, string>();
  const environment = (): PlainDocumentEnvironment => ({
    indexedDB: factory,
    locks: createFakeLocks().manager, // each reopening is a new page
    localStorage: () => ({
      getItem: (k) => items.get(k) ?? null,
      setItem: (k, v) => void items.set(k, v),
      removeItem: (k) => void items.delete(k),
    }),
  });
  const writer = new LocalDocumentStore({
    backend: () => new EncryptedDocumentBackend(key, new PlainDocumentBackend(environment()), factory),
  });
  await writer.configure(['dossier'], 'session');
  for (let i = 0; i < 200; i += 1) {
    await writer.add('dossier', new File([`${i} ${words(i, 7000)}`], `piece-${i}.txt`), live);
  }
  const documents = writer.list('dossier');
  const bytes = documents.reduce((sum, d) => sum + d.size, 0);
  await new EncryptedDocumentBackend(key, new PlainDocumentBackend(environment()), factory).replace(documents);
  const plainFactory = new IDBFactory();
  await new PlainDocumentBackend({ ...environment(), indexedDB: plainFactory }).replace(documents);

  const reopenOnce = async () => {
    const backend = new EncryptedDocumentBackend(key, new PlainDocumentBackend(environment()), factory);
    const store = new LocalDocumentStore({ backend: () => backend });
    await store.configure(['dossier'], 'device');
    if (store.list('dossier').length !== 200) throw new Error('not reopened');
    return { store, backend };
  };
  const reopen = await median(async () => (await reopenOnce()).backend.close());
  // What one page holds once its dossier is open: the documents, their text and
  // the sealed records kept for the next write.
  const before = memoryHeld();
  const kept = await reopenOnce();
  const held = memoryHeld() - before;
  const plainReopen = await median(async () => {
    const store = new LocalDocumentStore({
      backend: () => new PlainDocumentBackend({ ...environment(), indexedDB: plainFactory }),
    });
    await store.configure(['dossier'], 'device');
  });
  line(
    `Reopen a dossier of 200 sealed documents (${mib(bytes)})`,
    reopen,
    'the same records unsealed',
    plainReopen,
    `; memory held by the reopened store: ${mib(held)}`,
  );
  await kept.backend.close();
}, 600_000);
