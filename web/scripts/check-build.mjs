// Checks a build output folder: its entry page, that every file the entry
// page references is part of the output, and that the PDF library comes with
// its worker.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { checkEntryPage } from './entry-page.mjs';

/** @returns {string[]} the problems found; empty when the output is right */
export function checkBuiltPage(outDir) {
  const entry = path.join(outDir, 'index.html');
  if (!existsSync(entry)) return [`missing ${entry}`];
  const { problems, references } = checkEntryPage(readFileSync(entry, 'utf8'));
  for (const reference of references) {
    if (!existsSync(path.join(outDir, reference))) problems.push(`referenced file missing: ${reference}`);
  }
  problems.push(...checkPdfWorker(outDir));
  return problems;
}

/**
 * The page may reach nothing outside its own assets ("worker-src 'self'"), so
 * when the output holds the PDF library it must also hold the worker's entry
 * script and the library's worker that script loads.
 * @returns {string[]} the problems found
 */
export function checkPdfWorker(outDir) {
  const assets = path.join(outDir, 'assets');
  const names = existsSync(assets) ? readdirSync(assets) : [];
  if (!names.some((name) => /^pdf-[A-Za-z0-9_-]{8}\.js$/.test(name))) return [];
  const starters = names.filter((name) => /^pdf-worker-starter-[A-Za-z0-9_-]{8}\.js$/.test(name));
  if (starters.length !== 1) return [`the PDF library needs one worker entry script, found ${starters.length}`];
  const starter = readFileSync(path.join(assets, starters[0]), 'utf8');
  const worker = /import\("\.\/(pdf\.worker-[A-Za-z0-9_-]{8}\.js)"\)/.exec(starter)?.[1];
  if (worker === undefined || !names.includes(worker)) return ['the PDF worker entry script does not load a worker of the output'];
  return [];
}

// The global the test-only entry defines (src/testing/e2e/entry.ts).
export const TEST_ENTRY_GLOBAL = '__ZORVIK_TEST__';

/**
 * The program's page must not carry the test-only entry; the test shell's
 * page must. Looks for the entry's global in every built script.
 * @returns {string[]} the problems found
 */
export function checkTestEntry(outDir, expected) {
  const scripts = readdirSync(path.join(outDir, 'assets')).filter((name) => name.endsWith('.js'));
  const carrying = scripts.filter((name) => readFileSync(path.join(outDir, 'assets', name), 'utf8').includes(TEST_ENTRY_GLOBAL));
  if (expected && carrying.length === 0) return ['the test shell\'s page lacks the test-only entry'];
  if (!expected && carrying.length > 0) return [`the program's page carries the test-only entry: ${carrying.join(', ')}`];
  return [];
}
