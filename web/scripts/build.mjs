// Builds the page with Vite into --outDir (default dist/) and refuses an output
// whose entry page does not have the markup the shell serves it with.
// Usage: npm run build -- --outDir <dir> [--mode e2e]
//
// Mode "e2e" builds the test shell's page: the same page plus the test-only
// entry (src/testing/e2e). The program's page (mode "production") must not
// carry that entry; both are checked here.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { checkBuiltPage, checkTestEntry } from './check-build.mjs';

function optionsFrom(argv) {
  const options = { outDir: 'dist', mode: 'production' };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const [name, inline] = arg.startsWith('--') && arg.includes('=') ? arg.split(/=(.*)/s, 2) : [arg, undefined];
    if ((name === '--outDir' || name === '--mode') && (inline !== undefined || i + 1 < argv.length)) {
      options[name.slice(2)] = inline ?? argv[(i += 1)];
    } else {
      throw new Error(`unknown argument: ${arg}`);
    }
  }
  if (options.mode !== 'production' && options.mode !== 'e2e') throw new Error(`unknown mode: ${options.mode}`);
  return options;
}

const webRoot = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const options = optionsFrom(process.argv.slice(2));
const outDir = path.resolve(process.cwd(), options.outDir);

await build({ root: webRoot, logLevel: 'warn', mode: options.mode, build: { outDir } });
const problems = [...checkBuiltPage(outDir), ...checkTestEntry(outDir, options.mode === 'e2e')];
if (problems.length > 0) {
  console.error(`${path.join(outDir, 'index.html')}: the entry page is not as the shell expects it:`);
  for (const problem of problems) console.error(`  - ${problem}`);
  process.exit(1);
}
console.log(`web build (${options.mode}): ${outDir}`);
