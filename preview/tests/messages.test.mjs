// What the page tells the host, and that it never acts by itself.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPreview, png, ASSET_BASE, PAGE_URL, HOST_SHIM } from './harness.mjs';

let browser;
let preview;

before(async () => {
  browser = await launch();
  preview = await openPreview(browser, { repo: { 'docs/pic.png': png(40, 30, [10, 120, 200]) } });
});

after(async () => {
  await preview?.close();
  await browser?.close();
});

beforeEach(async () => {
  await preview.clearMessages();
});

// The messages that answer clicks (the page's own scroll reports left out).
async function actions() {
  return (await preview.messages()).filter((m) => m.type !== 'scroll');
}

// Lets every pending task of the page run (timers included).
function settle(ms = 50) {
  return preview.page.evaluate((wait) => new Promise((resolve) => setTimeout(resolve, wait)), ms);
}

test('"ready" is posted once, when the page has loaded', async () => {
  const page = await preview.context.newPage();
  await page.addInitScript(HOST_SHIM);
  await page.goto(PAGE_URL);
  await page.waitForFunction(() => window.__messages.some((m) => m.type === 'ready'));
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
  const types = await page.evaluate(() => window.__messages.map((m) => m.type));
  assert.deepEqual(types, ['ready']);
  await page.close();
});

test('a click on a task box posts its line and leaves the box alone', async () => {
  await preview.render({ text: '# Tasks\n\n- [ ] one\n- [x] two\n  - [ ] nested\n\n1. [ ] loose\n\n2. [ ] list\n' });
  const boxes = await preview.page.$$('#content input.task-list-item-checkbox');
  for (const box of boxes) await box.click();
  await settle();
  assert.deepEqual(await actions(), [
    { type: 'task', line: 2 },
    { type: 'task', line: 3 },
    { type: 'task', line: 4 },
    { type: 'task', line: 6 },
    { type: 'task', line: 8 },
  ]);
  const checked = await preview.page.$$eval('#content input', (inputs) => inputs.map((i) => i.checked));
  assert.deepEqual(checked, [false, true, false, false, false]);
});

test('link clicks post web addresses as written and never navigate', async () => {
  await preview.render({
    text: '[a](other.md#intro) [b](https://example.com/x?y=1) [c](mailto:a@example.com) <a>no href</a> https://auto.example/path',
  });
  for (const link of await preview.page.$$('#content a')) await link.click();
  await settle();
  assert.deepEqual(await actions(), [
    { type: 'link', href: 'other.md#intro' },
    { type: 'link', href: 'https://example.com/x?y=1' },
    { type: 'link', href: 'mailto:a@example.com' },
    { type: 'link', href: 'https://auto.example/path' },
  ]);
  assert.equal(preview.page.url(), PAGE_URL);
  assert.deepEqual(preview.outside, []);
});

// A link to a repository file is posted as the path the page worked out,
// from the document's folder; the host resolves it to the same file.
// [note folder, href as written, href posted or null for no message]
const LINKS = [
  ['a/b', 'other.md#intro', 'other.md#intro'],
  ['a/b', '../x.md', '../x.md'],
  ['a/b', '../../../x.md', '../../x.md'],
  ['a/b', '/x.md', 'x.md'],
  ['a/b', './c/./d.md', 'c/d.md'],
  ['a/b', '../b/e.md', 'e.md'],
  ['a/b', '..\\..\\tools\\setup.bat', '../../tools/setup.bat'],
  ['a/b', 'docs', 'docs'],
  ['', '.', '.'],
  ['', './', '.'],
  ['a/b', '..', '..'],
  ['', '%E2%9C%93.md', '%E2%9C%93.md'],
  ['', '50%25.md', '50%25.md'],
  ['', 'x%20y.md', 'x%20y.md'],
  ['', '../x%20y.md', 'x%20y.md'],
  ['', 'a%2F..%2F..%2Fb.md', 'b.md'],
  ['', 'C:/x.md', null],
  ['', 'c%3A/x.md', null],
  ['', 'tel:+1-555-0100', null],
  ['', 'HTTPS://example.com/', null],
  ['', 'x%00.md', null],
];

for (const [folder, href, posted] of LINKS) {
  test(`a link ${JSON.stringify(href)} from ${JSON.stringify(folder)} posts ${posted === null ? 'nothing' : JSON.stringify(posted)}`, async () => {
    await preview.render({ text: `<a href="${href}">the link</a>`, noteFolder: folder });
    await preview.page.click('#content a');
    await settle();
    assert.deepEqual(await actions(), posted === null ? [] : [{ type: 'link', href: posted }]);
  });
}

test('a middle click on a link opens nothing and posts nothing', async () => {
  await preview.render({ text: '[web](https://example.com/) [doc](other.md)' });
  const opened = [];
  const onPage = (p) => opened.push(p.url());
  preview.context.on('page', onPage);
  for (const link of await preview.page.$$('#content a')) await link.click({ button: 'middle' });
  await settle(300);
  preview.context.off('page', onPage);
  assert.deepEqual(opened, []);
  assert.deepEqual(await actions(), []);
  assert.deepEqual(preview.outside, []);
});

test('a link to an anchor scrolls the page and posts nothing', async () => {
  const filler = Array.from({ length: 80 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
  await preview.render({ text: `[to intro](#intro) [by slug](#Far%20Away) [by id](#plain-id) [nowhere](#nothing)\n\n${filler}\n\n# Intro\n\n${filler}\n\n## Far away\n\n${filler}\n\n<p id="plain-id">target</p>\n\n${filler}` });
  const cases = [
    ['a[href="#intro"]', 'intro'],
    ['a[href="#Far%20Away"]', 'far-away'],
  ];
  for (const [selector, id] of cases) {
    await preview.page.evaluate(() => window.scrollTo(0, 0));
    await preview.page.$eval(selector, (a) => a.click());
    const seen = await preview.page.evaluate((target) => ({
      top: Math.round(document.getElementById(target).getBoundingClientRect().top) || 0,
      flash: document.getElementById(target).classList.contains('flash'),
    }), id);
    assert.deepEqual(seen, { top: 0, flash: true }, selector);
  }
  await preview.page.evaluate(() => window.scrollTo(0, 0));
  await preview.page.$eval('a[href="#nothing"]', (a) => a.click());
  assert.equal(await preview.page.evaluate(() => window.scrollY), 0);
  await settle(200);
  assert.deepEqual(await actions(), []);
});

test('image clicks post the address, copy buttons post theirs', async () => {
  await preview.render({ text: '![pic](pic.png)\n\n[![linked](pic.png)](page.md)', noteFolder: 'docs' });
  await preview.page.waitForFunction(() => Array.from(document.querySelectorAll('#content img')).every((i) => i.complete && i.naturalWidth));
  await preview.page.click('#content .image-frame img', { position: { x: 5, y: 20 } });
  await preview.page.click('#content a.copy-image');
  await preview.page.click('#content a[href="page.md"] img');
  await settle();
  assert.deepEqual(await actions(), [
    { type: 'image', src: `${ASSET_BASE}docs/pic.png`, raw: 'pic.png' },
    { type: 'copyImage', href: 'nimbet-image://copy/docs/pic.png' },
    { type: 'link', href: 'page.md' },
  ]);
  assert.equal(preview.page.url(), PAGE_URL);
});

test('scrolling posts one "scroll" with the top line, 120 ms after the last scroll event', async () => {
  await preview.render({ text: Array.from({ length: 200 }, (_, i) => `Line ${i}`).join('\n\n') });
  await settle(200);
  await preview.clearMessages();
  const lastScroll = await preview.page.evaluate(async () => {
    let last = 0;
    const note = () => {
      last = performance.now();
    };
    window.addEventListener('scroll', note);
    for (const y of [300, 600, 900, 1200]) {
      window.scrollTo(0, y);
      await new Promise((resolve) => setTimeout(resolve, 30));
    }
    window.removeEventListener('scroll', note);
    return last;
  });
  await preview.waitForMessage('scroll');
  await settle(300);
  const scrolls = await preview.observed('scroll');
  assert.equal(scrolls.length, 1, 'the quick scrolls are reported once');
  assert.ok(scrolls[0].seen.at - lastScroll >= 119, `reported ${scrolls[0].seen.at - lastScroll} ms after the last scroll`);
  const top = await preview.page.evaluate(() => MD.topLine());
  assert.equal(scrolls[0].line, top);
  assert.ok(top > 0);
});

test('two quick renders with diagrams post "rendered" once, for the second', async () => {
  await preview.page.evaluate(() => {
    MD.render({ text: '```mermaid\ngraph LR; Old-->Gone\n```\n' });
    MD.render({ text: '```mermaid\ngraph LR; New-->Shown\n```\n\n```mermaid\ngraph TD; X-->Y\n```\n' });
  });
  await preview.waitForMessage('rendered');
  await settle(500);
  const rendered = await preview.observed('rendered');
  assert.equal(rendered.length, 1);
  assert.equal(rendered[0].seen.diagrams, 2, 'posted once both diagrams of the second render were drawn');
  const labels = await preview.page.$eval('#content', (el) => el.textContent);
  assert.match(labels, /New/);
  assert.doesNotMatch(labels, /Old/);
});

test('a diagram that fails to parse still ends the pass with "rendered"', async () => {
  await preview.render({ text: '```mermaid\ngraph LR; A-->\n```\n' });
  const [rendered] = await preview.waitForMessage('rendered');
  assert.deepEqual(rendered, { type: 'rendered' });
  await settle(300);
  assert.equal((await preview.messages('rendered')).length, 1);
});

test('a render without diagrams posts no "rendered"', async () => {
  await preview.render({ text: '# Plain\n\n```js\nlet x;\n```\n' });
  await settle(300);
  assert.deepEqual(await preview.messages('rendered'), []);
});

test('without a host bridge messages are dropped silently', async () => {
  const page = await browser.newPage();
  await page.route('**/*', (route) => route.abort());
  await page.setContent('<article id="content"></article>');
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  assert.equal(await page.evaluate(() => typeof window.chrome?.webview), 'undefined');
  await page.addScriptTag({ path: new URL('../vendor/markdown-it.min.js', import.meta.url).pathname });
  await page.addScriptTag({ path: new URL('../vendor/markdown-it-footnote.min.js', import.meta.url).pathname });
  await page.addScriptTag({ path: new URL('../vendor/markdown-it-task-lists.min.js', import.meta.url).pathname });
  await page.addScriptTag({ path: new URL('../vendor/dompurify/purify.min.js', import.meta.url).pathname });
  await page.addScriptTag({ path: new URL('../vendor/katex/katex.min.js', import.meta.url).pathname });
  await page.addScriptTag({ path: new URL('../vendor/hljs/highlight.min.js', import.meta.url).pathname });
  await page.addScriptTag({ path: new URL('../preview.js', import.meta.url).pathname });
  await page.evaluate(() => MD.render({ text: '- [ ] box\n\n[l](x.md)' }));
  await page.click('input');
  await page.click('a');
  assert.deepEqual(errors, []);
  assert.equal(await page.$eval('input', (i) => i.checked), false);
  await page.close();
});
