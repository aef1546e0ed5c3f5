// Copies the page's libraries from node_modules into vendor/ and checks that
// each one is the version package.json pins. Run by scripts/setup-preview.sh.
//
//   node tools/vendor.mjs            check versions, then copy
//   node tools/vendor.mjs --check    check versions and that vendor/ is complete
//   node tools/vendor.mjs --versions check the installed versions only
//   node tools/vendor.mjs --list     print the files the program ships, one
//                                    a line, in byte order of their names
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const PAGE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// The tests point this at a made-up tree to see the version checks fail.
const MODULES = process.env.SCRIVANA_PREVIEW_MODULES || path.join(PAGE, 'node_modules');
const VENDOR = path.join(PAGE, 'vendor');

const KATEX_FACES = [
  'AMS-Regular', 'Caligraphic-Bold', 'Caligraphic-Regular', 'Fraktur-Bold', 'Fraktur-Regular',
  'Main-Bold', 'Main-BoldItalic', 'Main-Italic', 'Main-Regular', 'Math-BoldItalic', 'Math-Italic',
  'SansSerif-Bold', 'SansSerif-Italic', 'SansSerif-Regular', 'Script-Regular', 'Size1-Regular',
  'Size2-Regular', 'Size3-Regular', 'Size4-Regular', 'Typewriter-Regular',
];

// Languages added to highlight.js's common set, each appended to the one
// script from the package's own compiled grammar (languages/NAME.min.js).
const HLJS_LANGUAGES = ['powershell', 'cmake', 'dockerfile', 'dos'];

// [package, file inside the package (or several, joined), file inside vendor/]
const FILES = [
  ['github-markdown-css', 'license', 'LICENSE-github-markdown-css.txt'],
  ['markdown-it-footnote', 'LICENSE', 'LICENSE-markdown-it-footnote.txt'],
  ['markdown-it-task-lists', 'LICENSE', 'LICENSE-markdown-it-task-lists.txt'],
  ['markdown-it', 'LICENSE', 'LICENSE-markdown-it.txt'],
  ['mermaid', 'LICENSE', 'LICENSE-mermaid.txt'],
  ['dompurify', 'LICENSE', 'dompurify/LICENSE'],
  ['dompurify', 'README.md', 'dompurify/README.md'],
  ['dompurify', 'dist/purify.min.js', 'dompurify/purify.min.js'],
  ['github-markdown-css', 'github-markdown-dark.css', 'github-markdown-dark.css'],
  ['github-markdown-css', 'github-markdown-light.css', 'github-markdown-light.css'],
  ['@highlightjs/cdn-assets', 'LICENSE', 'hljs/LICENSE'],
  ['@highlightjs/cdn-assets', 'styles/github-dark.min.css', 'hljs/github-dark.min.css'],
  ['@highlightjs/cdn-assets', 'styles/github.min.css', 'hljs/github.min.css'],
  ['@highlightjs/cdn-assets', ['highlight.min.js', ...HLJS_LANGUAGES.map((l) => `languages/${l}.min.js`)], 'hljs/highlight.min.js'],
  ['katex', 'LICENSE', 'katex/LICENSE'],
  ['katex', 'dist/katex.min.css', 'katex/katex.min.css'],
  ['katex', 'dist/katex.min.js', 'katex/katex.min.js'],
  ...KATEX_FACES.flatMap((face) =>
    ['ttf', 'woff', 'woff2'].map((ext) => ['katex', `dist/fonts/KaTeX_${face}.${ext}`, `katex/fonts/KaTeX_${face}.${ext}`])),
  ['markdown-it-footnote', 'dist/markdown-it-footnote.min.js', 'markdown-it-footnote.min.js'],
  ['markdown-it-task-lists', 'dist/markdown-it-task-lists.min.js', 'markdown-it-task-lists.min.js'],
  ['markdown-it', 'dist/markdown-it.min.js', 'markdown-it.min.js'],
  ['mermaid', 'dist/mermaid.min.js', 'mermaid.min.js'],
];

// The page's own files; with the vendor files they are what the program ships.
const OWN = ['README.md', 'index.html', 'inline.html', 'inline.js', 'preview.css', 'preview.js'];

if (process.argv.includes('--list')) {
  const names = [...OWN, ...FILES.map(([, , to]) => `vendor/${to}`)];
  names.sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  process.stdout.write(`${names.join('\n')}\n`);
  process.exit(0);
}

function fail(text) {
  console.error(`setup-preview: ${text}`);
  process.exit(1);
}

function checkVersions() {
  const manifest = JSON.parse(fs.readFileSync(path.join(PAGE, 'package.json'), 'utf8'));
  const pins = manifest.dependencies;
  const libraries = [...new Set(FILES.map(([pkg]) => pkg))];
  for (const pkg of libraries) {
    const want = pins[pkg];
    if (!want || !/^\d+\.\d+\.\d+$/.test(want)) fail(`${pkg}: package.json must pin an exact version (has ${want ?? 'none'})`);
    const file = path.join(MODULES, pkg, 'package.json');
    if (!fs.existsSync(file)) fail(`${pkg} ${want} is not installed (run npm ci in preview/)`);
    const have = JSON.parse(fs.readFileSync(file, 'utf8')).version;
    if (have !== want) fail(`${pkg}: version ${have} is installed, ${want} is required`);
  }
  return libraries.map((pkg) => `${pkg} ${pins[pkg]}`);
}

const checkOnly = process.argv.includes('--check');
const versions = checkVersions();
if (process.argv.includes('--versions')) process.exit(0);
for (const [pkg, from, to] of FILES) {
  const target = path.join(VENDOR, to);
  if (checkOnly) {
    if (!fs.existsSync(target)) fail(`vendor/${to} (from ${pkg}) is missing`);
    continue;
  }
  const sources = (Array.isArray(from) ? from : [from]).map((file) => path.join(MODULES, pkg, file));
  for (const source of sources) if (!fs.existsSync(source)) fail(`${pkg} lacks ${path.relative(path.join(MODULES, pkg), source)}`);
  fs.mkdirSync(path.dirname(target), { recursive: true });
  if (sources.length === 1) fs.copyFileSync(sources[0], target);
  else fs.writeFileSync(target, sources.map((source) => fs.readFileSync(source, 'utf8').trimEnd()).join('\n') + '\n');
}
console.log(`preview libraries: ${versions.join(', ')}; ${FILES.length} files in vendor/`);
