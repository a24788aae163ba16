// @vitest-environment node
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { afterAll, describe, expect, it } from 'vitest';
import { checkBuiltPage, checkPdfWorker, checkTestEntry } from './check-build.mjs';
import { STYLE_NONCE_PLACEHOLDER, checkEntryPage } from './entry-page.mjs';

const webRoot = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

// A page as the build makes it, with two module preloads.
const GOOD = `<!doctype html>
<html lang="fr">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0, viewport-fit=cover" />
    <meta name="color-scheme" content="dark" />
    <meta name="theme-color" content="#0D0E10" />
    <style nonce="__ZORVIK_STYLE_NONCE__">html,body{background:#0D0E10;color-scheme:dark}</style>
    <meta name="description" content="ZORVIK : préparer une question et organiser ses notes sur cet appareil." />
    <meta http-equiv="Content-Security-Policy" content="default-src 'self'; script-src 'self'; worker-src 'self' blob:; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; connect-src 'none'; object-src 'none'; base-uri 'self'; form-action 'none'" />
    <link rel="icon" type="image/svg+xml" href="./zorvik-bee-mark.svg" />
    <title>ZORVIK</title>
    <script type="module" crossorigin src="./assets/index-Du41B3gN.js"></script>
    <link rel="modulepreload" crossorigin href="./assets/preload-helper-HclGiUj8.js">
    <link rel="modulepreload" crossorigin href="./assets/types-BwCILv1F.js">
    <link rel="stylesheet" crossorigin href="./assets/index-BKK5c_lH.css">
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
`;

function swapLines(text, a, b) {
  const lines = text.split('\n');
  const i = lines.findIndex((l) => l.includes(a));
  const j = lines.findIndex((l) => l.includes(b));
  [lines[i], lines[j]] = [lines[j], lines[i]];
  return lines.join('\n');
}

describe('checkEntryPage', () => {
  it('accepts the expected page and lists what it references', () => {
    const { problems, references } = checkEntryPage(GOOD);
    expect(problems).toEqual([]);
    expect(references).toEqual([
      './zorvik-bee-mark.svg',
      './assets/index-Du41B3gN.js',
      './assets/preload-helper-HclGiUj8.js',
      './assets/types-BwCILv1F.js',
      './assets/index-BKK5c_lH.css',
    ]);
  });

  it.each([
    ['no doctype', GOOD.replace('<!doctype html>\n', '')],
    ['another language', GOOD.replace('lang="fr"', 'lang="en"')],
    ['icon after the title', swapLines(GOOD, 'rel="icon"', '<title>')],
    ['style sheet before the preloads', swapLines(GOOD, 'rel="stylesheet"', 'types-BwCILv1F')],
    ['inline style rule rewritten', GOOD.replace('#0D0E10;color', '#0d0e10;color')],
    ['inline style without the nonce placeholder', GOOD.replace(` nonce="${STYLE_NONCE_PLACEHOLDER}"`, '')],
    ['second nonce placeholder', GOOD.replace('<div id="root">', `<div id="root" class="${STYLE_NONCE_PLACEHOLDER}">`)],
    ['script without cross-origin mode', GOOD.replace('crossorigin src=', 'src=')],
    ['absolute module reference', GOOD.replace('./assets/index-Du41B3gN.js', '/assets/index-Du41B3gN.js')],
    ['style sheet without cross-origin mode', GOOD.replace('stylesheet" crossorigin', 'stylesheet"')],
    ['page policy with frame-src', GOOD.replace("form-action 'none'\"", "form-action 'none'; frame-src 'none'\"")],
    ['inline script added', GOOD.replace('<title>ZORVIK</title>', '<title>ZORVIK</title><script>1</script>')],
    ['no style sheet', GOOD.replace(/\s*<link rel="stylesheet"[^>]*>/, '')],
    ['root not empty', GOOD.replace('<div id="root"></div>', '<div id="root"><p>x</p></div>')],
    ['a second body element', GOOD.replace('<div id="root"></div>', '<div id="root"></div><div></div>')],
    ['a comment in the head', GOOD.replace('<title>', '<!-- x --><title>')],
    ['description changed', GOOD.replace('cet appareil', 'ce Mac')],
  ])('refuses a page with %s', (_, html) => {
    expect(checkEntryPage(html).problems).not.toEqual([]);
  });
});

describe('the real build', () => {
  const outDir = mkdtempSync(path.join(tmpdir(), 'zorvik-web-'));
  afterAll(() => rmSync(outDir, { recursive: true, force: true }));

  // A whole production build: on a busy machine it can take minutes.
  it('produces an entry page the shell can serve', { timeout: 600_000 }, async () => {
    await build({ root: webRoot, logLevel: 'silent', build: { outDir } });
    expect(checkBuiltPage(outDir)).toEqual([]);
    // The test shell's entry stays out of the program's page.
    expect(checkTestEntry(outDir, false)).toEqual([]);
    // Relative, content-hashed names only: the page is served from the shell's scheme.
    const html = readFileSync(path.join(outDir, 'index.html'), 'utf8');
    expect(html).not.toMatch(/(src|href)="\/(?!\/)/);
  });
});

describe('checkPdfWorker', () => {
  const outDir = mkdtempSync(path.join(tmpdir(), 'zorvik-pdf-'));
  afterAll(() => rmSync(outDir, { recursive: true, force: true }));
  const write = (name, text = '') => writeFileSync(path.join(outDir, 'assets', name), text);

  it('wants the worker entry script and the worker it loads wherever the PDF library is', () => {
    mkdirSync(path.join(outDir, 'assets'));
    write('index-AAAAAAAA.js');
    expect(checkPdfWorker(outDir)).toEqual([]);
    write('pdf-BBBBBBBB.js');
    expect(checkPdfWorker(outDir)).toHaveLength(1);
    write('pdf-worker-starter-CCCCCCCC.js', 'f();import("./pdf.worker-DDDDDDDD.js");');
    expect(checkPdfWorker(outDir)).toHaveLength(1);
    write('pdf.worker-DDDDDDDD.js');
    expect(checkPdfWorker(outDir)).toEqual([]);
  });
});
