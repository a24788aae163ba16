// Checks the built entry page against the markup the shell and the web view
// rely on: the exact head elements in their exact order, the inline first-paint
// style carrying the shell's style-nonce placeholder, and relative,
// cross-origin-mode references to the content-hashed modules and style sheet.
// Vite rewrites and injects parts of index.html, so the check runs on the
// output of every build (scripts/build.mjs) and in the tests.
import { Window } from 'happy-dom';

// The shell replaces this token with a fresh nonce on every load of the page
// and adds the same nonce to the style directive of the policy it sends.
export const STYLE_NONCE_PLACEHOLDER = '__ZORVIK_STYLE_NONCE__';
export const FIRST_PAINT_STYLE = 'html,body{background:#0D0E10;color-scheme:dark}';
export const VIEWPORT = 'width=device-width, initial-scale=1.0, viewport-fit=cover';
export const THEME_COLOR = '#0D0E10';
export const DESCRIPTION = 'ZORVIK : préparer une question et organiser ses notes sur cet appareil.';
export const PAGE_POLICY =
  "default-src 'self'; script-src 'self'; worker-src 'self' blob:; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob:; font-src 'self'; connect-src 'none'; object-src 'none'; base-uri 'self'; " +
  "form-action 'none'";
export const ICON_HREF = './zorvik-bee-mark.svg';
export const TITLE = 'ZORVIK';

const MAIN_SCRIPT = /^\.\/assets\/index-[A-Za-z0-9_-]{8}\.js$/;
const MODULE = /^\.\/assets\/[A-Za-z0-9._-]+-[A-Za-z0-9_-]{8}\.js$/;
const STYLE_SHEET = /^\.\/assets\/index-[A-Za-z0-9_-]{8}\.css$/;

function attributes(element) {
  return Object.fromEntries(Array.from(element.attributes, (a) => [a.name, a.value]));
}

function sameAttributes(element, expected) {
  const actual = attributes(element);
  const keys = Object.keys(expected);
  return (
    Object.keys(actual).length === keys.length &&
    keys.every((key) => Object.hasOwn(actual, key) && actual[key] === expected[key])
  );
}

function describe(element) {
  return element ? element.outerHTML.slice(0, 160) : '(rien)';
}

// Only white space may stand between elements: no comments, no stray text.
function onlyElementsAndSpace(node) {
  return Array.from(node.childNodes).every(
    (child) => child.nodeType === 1 || (child.nodeType === 3 && /^\s*$/.test(child.textContent)),
  );
}

/**
 * Returns the list of problems found in the entry page (empty when it is right)
 * and the relative paths it references.
 * @param {string} html the built index.html
 * @returns {{ problems: string[], references: string[] }}
 */
export function checkEntryPage(html) {
  const problems = [];
  const references = [];
  if (!/^<!doctype html>/i.test(html)) problems.push('1: the page must begin with <!doctype html>');

  const window = new Window({
    settings: {
      disableJavaScriptEvaluation: true,
      disableJavaScriptFileLoading: true,
      disableCSSFileLoading: true,
      navigation: { disableMainFrameNavigation: true, disableChildFrameNavigation: true },
    },
  });
  try {
    const doc = new window.DOMParser().parseFromString(html, 'text/html');
    const root = doc.documentElement;
    if (!sameAttributes(root, { lang: 'fr' })) problems.push('1: <html> must carry lang="fr" only');

    const head = Array.from(doc.head.children);
    let at = 0;
    const expect = (item, test) => {
      const element = head[at];
      if (!element || !test(element)) problems.push(`${item}: unexpected ${describe(element)}`);
      at += 1;
      return element;
    };
    const tag = (element, name) => element.tagName.toLowerCase() === name;

    expect('2 charset', (e) => tag(e, 'meta') && sameAttributes(e, { charset: 'UTF-8' }));
    expect('3 viewport', (e) => tag(e, 'meta') && sameAttributes(e, { name: 'viewport', content: VIEWPORT }));
    expect('4 color-scheme', (e) => tag(e, 'meta') && sameAttributes(e, { name: 'color-scheme', content: 'dark' }));
    expect('5 theme-color', (e) => tag(e, 'meta') && sameAttributes(e, { name: 'theme-color', content: THEME_COLOR }));
    expect(
      '6 inline style',
      (e) =>
        tag(e, 'style') &&
        sameAttributes(e, { nonce: STYLE_NONCE_PLACEHOLDER }) &&
        e.textContent === FIRST_PAINT_STYLE,
    );
    expect('7 description', (e) => tag(e, 'meta') && sameAttributes(e, { name: 'description', content: DESCRIPTION }));
    expect(
      '8 policy',
      (e) => tag(e, 'meta') && sameAttributes(e, { 'http-equiv': 'Content-Security-Policy', content: PAGE_POLICY }),
    );
    expect(
      '9 icon',
      (e) => tag(e, 'link') && sameAttributes(e, { rel: 'icon', type: 'image/svg+xml', href: ICON_HREF }),
    );
    references.push(ICON_HREF);
    expect('10 title', (e) => tag(e, 'title') && e.attributes.length === 0 && e.textContent === TITLE);
    const main = expect(
      '11 main module',
      (e) =>
        tag(e, 'script') &&
        sameAttributes(e, { type: 'module', crossorigin: '', src: e.getAttribute('src') ?? '' }) &&
        MAIN_SCRIPT.test(e.getAttribute('src') ?? '') &&
        e.textContent === '',
    );
    if (main) references.push(main.getAttribute('src') ?? '');
    while (head[at] && tag(head[at], 'link') && head[at].getAttribute('rel') === 'modulepreload') {
      const href = head[at].getAttribute('href') ?? '';
      expect('12 module preload', (e) => sameAttributes(e, { rel: 'modulepreload', crossorigin: '', href }) && MODULE.test(href));
      references.push(href);
    }
    const sheet = expect(
      '13 style sheet',
      (e) =>
        tag(e, 'link') &&
        sameAttributes(e, { rel: 'stylesheet', crossorigin: '', href: e.getAttribute('href') ?? '' }) &&
        STYLE_SHEET.test(e.getAttribute('href') ?? ''),
    );
    if (sheet) references.push(sheet.getAttribute('href') ?? '');
    if (head.length > at) problems.push(`head: unexpected ${describe(head[at])}`);
    if (!onlyElementsAndSpace(doc.head)) problems.push('head: text or comments between elements');

    const body = Array.from(doc.body.children);
    const rootElement = body[0];
    if (
      body.length !== 1 ||
      !rootElement ||
      !tag(rootElement, 'div') ||
      !sameAttributes(rootElement, { id: 'root' }) ||
      rootElement.childNodes.length !== 0 ||
      doc.body.attributes.length !== 0 ||
      !onlyElementsAndSpace(doc.body)
    ) {
      problems.push(`14 body: must hold one empty <div id="root">, found ${describe(doc.body)}`);
    }
    if (Array.from(root.children).length !== 2) problems.push('html: only <head> and <body> may stand in <html>');
    // Each placeholder occurrence gets its own nonce; the entry page has exactly one.
    if (html.split(STYLE_NONCE_PLACEHOLDER).length !== 2) {
      problems.push('6: the style nonce placeholder must appear exactly once');
    }
  } finally {
    void window.happyDOM.close();
  }
  return { problems, references };
}
