// The page's files as the program ships them: the six own files and the
// libraries copied into vendor/, at their pinned versions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { PAGE_DIR } from './harness.mjs';

const PINNED = {
  'markdown-it': '14.3.3',
  'markdown-it-footnote': '4.0.0',
  'markdown-it-task-lists': '2.1.0',
  katex: '0.19.1',
  mermaid: '11.17.2',
  '@highlightjs/cdn-assets': '11.12.0',
  dompurify: '3.4.17',
};

function listFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    return entry.isDirectory() ? listFiles(full) : [full];
  });
}

test('package.json pins the required library versions exactly', () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(PAGE_DIR, 'package.json'), 'utf8'));
  for (const [name, version] of Object.entries(PINNED)) assert.equal(manifest.dependencies[name], version, name);
  assert.match(manifest.dependencies['github-markdown-css'], /^\d+\.\d+\.\d+$/);
  const lock = JSON.parse(fs.readFileSync(path.join(PAGE_DIR, 'package-lock.json'), 'utf8'));
  for (const [name, version] of Object.entries(PINNED)) assert.equal(lock.packages[`node_modules/${name}`].version, version, name);
});

test('the page ships 87 files: its own six and 81 in vendor/', () => {
  const own = ['README.md', 'index.html', 'inline.html', 'inline.js', 'preview.css', 'preview.js'];
  for (const name of own) assert.ok(fs.existsSync(path.join(PAGE_DIR, name)), name);
  const vendor = listFiles(path.join(PAGE_DIR, 'vendor')).map((f) => path.relative(PAGE_DIR, f).split(path.sep).join('/'));
  assert.equal(vendor.length, 81);
  assert.equal(vendor.filter((f) => f.startsWith('vendor/katex/fonts/')).length, 60);
  const names = [...own, ...vendor].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  assert.equal(names.length, 87);
  assert.equal(names[0], 'README.md');
  assert.equal(names[6], 'vendor/LICENSE-github-markdown-css.txt');
  const listed = spawnSync(process.execPath, [path.join(PAGE_DIR, 'tools', 'vendor.mjs'), '--list'], { encoding: 'utf8' });
  assert.equal(listed.status, 0);
  assert.deepEqual(listed.stdout.trimEnd().split('\n'), names, 'the shipped list is the files on disk');
});

test('the vendored scripts carry the pinned versions', () => {
  const banner = (file) => fs.readFileSync(path.join(PAGE_DIR, 'vendor', file), 'utf8').slice(0, 400);
  assert.match(banner('markdown-it.min.js'), /markdown-it 14\.3\.3/);
  assert.match(banner('markdown-it-footnote.min.js'), /markdown-it-footnote 4\.0\.0/);
  assert.match(banner('markdown-it-task-lists.min.js'), /markdown-it-task-lists 2\.1\.0/);
  assert.match(banner('dompurify/purify.min.js'), /DOMPurify 3\.4\.17/);
  assert.match(banner('hljs/highlight.min.js'), /Highlight\.js v11\.12\.0/);
  const mermaid = fs.readFileSync(path.join(PAGE_DIR, 'vendor', 'mermaid.min.js'), 'utf8');
  assert.ok(mermaid.includes('11.17.2'), 'mermaid 11.17.2');
});

// A node_modules tree with the pinned versions, one library changed by edit.
function fakeModules(edit) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'scrivana-modules-'));
  const manifest = JSON.parse(fs.readFileSync(path.join(PAGE_DIR, 'package.json'), 'utf8'));
  for (const [name, version] of Object.entries(manifest.dependencies)) {
    const changed = edit(name, version);
    if (changed === null) continue;
    fs.mkdirSync(path.join(root, name), { recursive: true });
    fs.writeFileSync(path.join(root, name, 'package.json'), JSON.stringify({ name, version: changed }));
  }
  return root;
}

function checkVersions(modules) {
  return spawnSync(process.execPath, [path.join(PAGE_DIR, 'tools', 'vendor.mjs'), '--versions'], {
    env: { ...process.env, SCRIVANA_PREVIEW_MODULES: modules },
    encoding: 'utf8',
  });
}

test('the version check names a library at the wrong version or missing', () => {
  const cases = [
    [(name, v) => (name === 'dompurify' ? '3.4.16' : v), 1, /dompurify: version 3\.4\.16 is installed, 3\.4\.17 is required/],
    [(name, v) => (name === 'mermaid' ? null : v), 1, /mermaid 11\.17\.2 is not installed/],
    [(name, v) => v, 0, /^$/],
  ];
  for (const [edit, status, message] of cases) {
    const modules = fakeModules(edit);
    try {
      const run = checkVersions(modules);
      assert.equal(run.status, status, run.stderr);
      assert.match(run.stderr.trim(), message);
    } finally {
      fs.rmSync(modules, { recursive: true, force: true });
    }
  }
});
