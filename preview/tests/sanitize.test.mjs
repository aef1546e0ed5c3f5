// What the cleaning and the content security policy keep out of the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPreview, png } from './harness.mjs';

let browser;
let preview;

before(async () => {
  browser = await launch();
  preview = await openPreview(browser, { repo: { 'pic.png': png(2, 2, [0, 0, 0]) } });
});

after(async () => {
  await preview?.close();
  await browser?.close();
});

test('scripts and event handlers never run', async () => {
  await preview.render({
    text: [
      '<script>window.__pwned = 1</script>',
      '<img src="pic.png" onerror="window.__pwned = 2" onload="window.__pwned = 3">',
      '<div onclick="window.__pwned = 4" onmouseover="window.__pwned = 5">hover</div>',
      '<svg><script>window.__pwned = 6</script><rect onload="window.__pwned = 7"/></svg>',
      '<details open ontoggle="window.__pwned = 8">x</details>',
    ].join('\n\n'),
  });
  await preview.page.click('#content div');
  await preview.page.waitForFunction(() => document.querySelector('#content img')?.complete);
  const seen = await preview.page.evaluate(() => {
    const all = Array.from(document.querySelectorAll('#content *'));
    return {
      pwned: window.__pwned ?? null,
      scripts: document.querySelectorAll('#content script').length,
      handlers: all.flatMap((el) => Array.from(el.attributes, (a) => a.name)).filter((n) => n.startsWith('on')),
    };
  });
  assert.deepEqual(seen, { pwned: null, scripts: 0, handlers: [] });
});

// [markdown, href the link keeps, or null when it must lose it]
const LINKS = [
  ['<a href="javascript:window.__pwned=1">x</a>', null],
  ['<a href="JaVaScRiPt:alert(1)">x</a>', null],
  ['<a href="  javascript:alert(1)">x</a>', null],
  ['<a href="file:///C:/Windows/win.ini">x</a>', null],
  ['<a href="FILE://server/share/x.md">x</a>', null],
  ['<a href="vbscript:msgbox(1)">x</a>', null],
  ['<a href="data:text/html,<script>alert(1)</script>">x</a>', null],
  ['<a href="https://example.com/">x</a>', 'https://example.com/'],
  ['<a href="mailto:a@example.com">x</a>', 'mailto:a@example.com'],
  ['<a href="docs/x.md#intro">x</a>', 'docs/x.md#intro'],
  ['<a href="#intro">x</a>', '#intro'],
  ['[x](other.md)', 'other.md'],
];

for (const [markdown, kept] of LINKS) {
  test(`link ${markdown} ${kept ? 'keeps its address' : 'loses its address'}`, async () => {
    await preview.render({ text: markdown });
    const href = await preview.page.evaluate(() => document.querySelector('#content a')?.getAttribute('href') ?? null);
    assert.equal(href, kept);
  });
}

test('markdown links with unsafe schemes are not links at all', async () => {
  await preview.render({ text: '[a](javascript:alert(1)) [b](file:///etc/passwd) [c](vbscript:x)' });
  const links = await preview.page.evaluate(() => document.querySelectorAll('#content a').length);
  assert.equal(links, 0);
});

test('embedding elements are removed', async () => {
  await preview.render({
    text: [
      '<iframe src="https://example.com/"></iframe>', '<object data="x.swf"></object>', '<embed src="x.swf">',
      '<form action="https://example.com/"><input name="q"></form>', '<style>body{display:none}</style>',
      '<link rel="stylesheet" href="https://example.com/x.css">', '<base href="https://example.com/">',
      '<math><mi>x</mi></math>', '<p>kept</p>',
    ].join('\n\n'),
  });
  const tags = await preview.page.evaluate(() => Array.from(new Set(Array.from(document.querySelectorAll('#content *'), (el) => el.tagName.toLowerCase()))));
  for (const banned of ['iframe', 'object', 'embed', 'form', 'style', 'link', 'base']) assert.ok(!tags.includes(banned), banned);
  assert.ok(tags.includes('p'));
  const display = await preview.page.evaluate(() => getComputedStyle(document.body).display);
  assert.equal(display, 'block');
});

test('an svg fence keeps the drawing and loses scripts, links, references and outside urls', async () => {
  const svg = [
    '```svg',
    '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="40" height="20">',
    '<defs><linearGradient id="g"><stop offset="0" stop-color="red"/></linearGradient></defs>',
    '<script>window.__pwned = 1</script>',
    '<a href="https://example.com/"><text>link</text></a>',
    '<use href="#g"/><use xlink:href="#g"/>',
    '<image href="https://example.com/x.png" width="5" height="5"/>',
    '<foreignObject><div>html</div></foreignObject>',
    '<rect id="r1" width="10" height="10" fill="url(#g)"/>',
    '<rect id="r2" width="10" height="10" style="fill: url( \'https://example.com/x.svg#a\' )"/>',
    '<rect id="r3" width="10" height="10" style="fill:url(file:///C:/x.svg#a)"/>',
    '<rect id="r4" width="10" height="10" style="fill:url( &quot;#g&quot; )"/>',
    '</svg>',
    '```',
  ].join('\n');
  await preview.render({ text: svg });
  const seen = await preview.page.evaluate(() => {
    const block = document.querySelector('#content div.svg-block');
    const drawing = block.querySelector('svg');
    const style = (id) => drawing.querySelector(`#${id}`)?.getAttribute('style') ?? null;
    return {
      line: block.dataset.line,
      tags: Array.from(new Set(Array.from(drawing.querySelectorAll('*'), (el) => el.tagName))),
      fill: drawing.querySelector('#r1').getAttribute('fill'),
      r2: style('r2'),
      r3: style('r3'),
      r4: style('r4'),
      pwned: window.__pwned ?? null,
    };
  });
  assert.equal(seen.line, '0');
  assert.equal(seen.pwned, null);
  for (const banned of ['script', 'a', 'use', 'image', 'foreignObject']) assert.ok(!seen.tags.includes(banned), banned);
  assert.ok(seen.tags.includes('rect') && seen.tags.includes('linearGradient'));
  assert.ok(seen.tags.includes('text'), 'the content of a removed link stays');
  assert.equal(seen.fill, 'url(#g)');
  assert.match(seen.r2, /fill:\s*none/);
  assert.match(seen.r3, /fill:\s*none/);
  assert.doesNotMatch(seen.r2 + seen.r3, /example|file/);
  assert.match(seen.r4, /url\(\s*"#g"\s*\)/);
});

test('the content security policy admits no file: or remote address', async () => {
  const policy = await preview.page.evaluate(() => document.querySelector('meta[http-equiv="Content-Security-Policy"]').content);
  assert.doesNotMatch(policy, /file:/);
  const directives = Object.fromEntries(policy.split(';').map((d) => d.trim().split(/\s+/)).map(([k, ...v]) => [k, v]));
  assert.deepEqual(directives['default-src'], ["'none'"]);
  assert.deepEqual(directives['script-src'], ["'self'"]);
  assert.deepEqual(directives['img-src'], ['nimbet-asset:', 'nimbet-remote:', 'https://repo.scrivana.example']);
  for (const none of ['connect-src', 'frame-src', 'object-src', 'base-uri', 'form-action']) assert.deepEqual(directives[none], ["'none'"], none);
});

test('style attributes cannot fetch from outside or from file:', async () => {
  preview.requests.length = 0;
  await preview.page.evaluate(() => {
    window.__csp.length = 0;
  });
  await preview.render({
    text: [
      '<div id="a" style="width:10px;height:10px;background-image:url(https://remote.example/x.png)"></div>',
      '<div id="b" style="width:10px;height:10px;background-image:url(file:///C:/Windows/win.ini)"></div>',
      '<p style="color: rgb(1, 2, 3)">styled</p>',
    ].join('\n\n'),
  });
  await preview.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  const styles = await preview.page.evaluate(() => Array.from(document.querySelectorAll('#content div'), (d) => d.getAttribute('style')));
  assert.deepEqual(styles, [null, null], 'nothing of those styles is left');
  assert.deepEqual(await preview.csp(), [], 'nothing was even tried');
  assert.deepEqual(preview.outside, [], 'nothing reached the network');
  assert.deepEqual(preview.requests, []);
  const colour = await preview.page.evaluate(() => getComputedStyle(document.querySelector('#content p')).color);
  assert.equal(colour, 'rgb(1, 2, 3)', 'harmless inline styles stay');
});
