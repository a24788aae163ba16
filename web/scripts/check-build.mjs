// Checks a build output folder: its entry page, and that every file the entry
// page references is part of the output.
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
  return problems;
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
