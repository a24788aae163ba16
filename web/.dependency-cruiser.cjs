// The import rules of the page's code (src/), checked with the web tests
// (`npm test` runs `npm run deps` first).
//
// Each folder of src/ sits on one layer and imports only its own folder and
// folders of lower layers, so no two folders import each other; a second rule
// refuses any cycle between folders at every depth (the sub-folders of
// documents/ and screens/ included). Test files are not part of the page and
// are left out; the shared test doubles in testing/ sit above everything.

/** Bottom first: a folder may import the folders of the layers below its own. */
const LAYERS = [
  ['lib', 'generated'],
  ['service'],
  ['native'],
  ['ui', 'protection', 'signin'],
  ['session', 'workspace', 'documents'],
  ['dialogue', 'account', 'storage'],
  ['application', 'citations', 'export', 'sync'],
  ['owner'],
  ['screens'],
  ['app'],
  ['testing'],
];

const folders = (names) => `^src/(?:${names.join('|')})/`;

const layerRules = LAYERS.slice(1).map((layer, index) => ({
  comment: `${layer.join(', ')} import only the layers below them`,
  from: { path: folders(layer) },
  to: { path: folders(LAYERS.slice(0, index + 1).flat()) },
}));

module.exports = {
  forbidden: [
    {
      name: 'no-folder-cycles',
      comment: 'Two folders never import each other, directly or through others.',
      severity: 'error',
      scope: 'folder',
      from: { path: '^src/' },
      to: { circular: true },
    },
    {
      name: 'no-import-of-parent',
      comment: "A sub-folder is part of its folder: the folder's own modules use it, never the reverse.",
      severity: 'error',
      from: { path: '^src/([^/]+)/[^/]+/', pathNot: '^src/testing/' },
      to: { path: '^src/$1/[^/]+$' },
    },
    {
      name: 'no-module-cycles',
      comment: 'No module reaches itself through its imports.',
      severity: 'error',
      from: { path: '^src/' },
      to: { circular: true },
    },
  ],
  allowed: [
    { comment: 'the packages the page is built with', from: {}, to: { dependencyTypes: ['npm', 'npm-dev', 'npm-peer', 'npm-optional'] } },
    { comment: 'within one folder', from: { path: '^src/([^/]+)/' }, to: { path: '^src/$1/' } },
    ...layerRules,
    { comment: 'the entry module starts the page (and, in the test shell, its test-only entry)', from: { path: '^src/main\\.tsx$' }, to: { path: `${folders(['app'])}|^src/testing/e2e/entry\\.ts$` } },
  ],
  allowedSeverity: 'error',
  options: {
    exclude: { path: '\\.test\\.tsx?$' },
    doNotFollow: { path: 'node_modules' },
    tsConfig: { fileName: 'tsconfig.json' },
    tsPreCompilationDeps: true,
    enhancedResolveOptions: { extensions: ['.ts', '.tsx', '.js', '.mjs', '.json'] },
  },
};
