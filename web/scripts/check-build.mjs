// Checks a build output folder: its entry page, and that every file the entry
// page references is part of the output.
import { existsSync, readFileSync } from 'node:fs';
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
