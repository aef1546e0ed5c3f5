// Drives the preview page in Debian's Chromium, headless, the way the program
// hosts it: the page folder and a repository folder under their two virtual
// host names (served by request interception, so the page's content security
// policy applies unchanged) and a stand-in for the host's chrome.webview.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const PAGE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const PREVIEW_HOST = 'preview.scrivana.example';
export const REPO_HOST = 'repo.scrivana.example';
export const PAGE_URL = `https://${PREVIEW_HOST}/index.html`;
export const ASSET_BASE = `https://${REPO_HOST}/`;

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.md': 'text/markdown; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ttf': 'font/ttf',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
};

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('No Chromium on PATH (Debian: apt-get install chromium)');
}

export async function launch() {
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: findChromium(), headless: true, args });
}

// A file under root for a URL path, or null when the path leaves the root.
function mapPath(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  const parts = decoded.split(/[/\\]/).filter((p) => p !== '' && p !== '.');
  if (parts.includes('..') || decoded.includes('\0')) return null;
  const file = path.join(root, ...parts);
  return file.startsWith(root + path.sep) ? file : null;
}

async function serve(route, root) {
  const url = new URL(route.request().url());
  const file = mapPath(root, url.pathname);
  if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    await route.fulfill({ status: 404, body: 'not found' });
    return;
  }
  await route.fulfill({
    status: 200,
    contentType: MIME[path.extname(file).toLowerCase()] || 'application/octet-stream',
    body: fs.readFileSync(file),
  });
}

// A tiny solid-colour PNG, so the fixture repository needs no binary files.
export function png(width, height, [r, g, b]) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x += 1) row.set([r, g, b], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A small repository in a temporary folder; files maps relative paths to
// text or bytes.
export function makeRepo(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'scrivana-preview-'));
  for (const [rel, content] of Object.entries(files)) {
    const file = path.join(root, ...rel.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content);
  }
  return root;
}

export const HOST_SHIM = () => {
  window.__messages = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage(message) {
      // WebView2 hands the host the message as JSON; keep what survives that.
      const copy = JSON.parse(JSON.stringify(message));
      const seen = { at: performance.now() };
      if (copy.type === 'rendered') seen.diagrams = document.querySelectorAll('pre.mermaid svg').length;
      window.__messages.push({ ...copy, seen });
    },
  };
};

// Opens the page with a fresh repository. Returns helpers; call close() after.
export async function openPreview(browser, { repo = {}, viewport = { width: 900, height: 700 }, colorScheme } = {}) {
  const repoRoot = makeRepo(repo);
  const context = await browser.newContext({ viewport, colorScheme });
  const outside = [];
  const requests = [];
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.protocol === 'https:' && url.host === PREVIEW_HOST) return serve(route, PAGE_DIR);
    if (url.protocol === 'https:' && url.host === REPO_HOST) {
      requests.push(route.request().url());
      return serve(route, repoRoot);
    }
    outside.push(route.request().url());
    return route.abort();
  });
  const page = await context.newPage();
  const consoleErrors = [];
  const cspViolations = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') consoleErrors.push(msg.text());
  });
  page.on('pageerror', (err) => consoleErrors.push(String(err)));
  await page.addInitScript(HOST_SHIM);
  await page.addInitScript(() => {
    window.__csp = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__csp.push({ directive: e.effectiveDirective, uri: e.blockedURI }));
  });
  await page.goto(PAGE_URL);
  await page.waitForFunction(() => window.__messages.some((m) => m.type === 'ready'));

  const api = {
    page,
    context,
    repoRoot,
    outside,
    // Every address asked of the repository host, in order.
    requests,
    consoleErrors,
    cspViolations,
    async render(input) {
      await page.evaluate((arg) => MD.render(arg), { assetBase: ASSET_BASE, theme: 'light', noteFolder: '', showFrontMatter: true, ...input });
    },
    // The messages posted so far (optionally of one type), as the host got them.
    async messages(type) {
      return (await api.observed(type)).map(({ seen, ...message }) => message);
    },
    // The same with what the stand-in saw when each arrived (time, diagrams).
    async observed(type) {
      const all = await page.evaluate(() => window.__messages);
      return type ? all.filter((m) => m.type === type) : all;
    },
    async clearMessages() {
      await page.evaluate(() => {
        window.__messages.length = 0;
      });
    },
    async waitForMessage(type, count = 1) {
      await page.waitForFunction(([t, n]) => window.__messages.filter((m) => m.type === t).length >= n, [type, count]);
      return api.messages(type);
    },
    async html(selector = '#content') {
      return page.$eval(selector, (el) => el.innerHTML);
    },
    async csp() {
      return page.evaluate(() => window.__csp);
    },
    async close() {
      await context.close();
      fs.rmSync(repoRoot, { recursive: true, force: true });
    },
  };
  return api;
}
