// Builds the page with Vite into --outDir (default dist/) and refuses an output
// whose entry page does not have the markup the shell serves it with.
// Usage: npm run build -- --outDir <dir>
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { checkBuiltPage } from './check-build.mjs';

function outDirFrom(argv) {
  let outDir = 'dist';
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    if (arg === '--outDir' && i + 1 < argv.length) {
      outDir = argv[(i += 1)];
    } else if (arg.startsWith('--outDir=')) {
      outDir = arg.slice('--outDir='.length);
    } else {
      throw new Error(`unknown argument: ${arg}`);
    }
  }
  return outDir;
}

const webRoot = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const outDir = path.resolve(process.cwd(), outDirFrom(process.argv.slice(2)));

await build({ root: webRoot, logLevel: 'warn', build: { outDir } });
const problems = checkBuiltPage(outDir);
if (problems.length > 0) {
  console.error(`${path.join(outDir, 'index.html')}: the entry page is not as the shell expects it:`);
  for (const problem of problems) console.error(`  - ${problem}`);
  process.exit(1);
}
console.log(`web build: ${outDir}`);
