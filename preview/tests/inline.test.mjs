// The one-piece page: a formula or a diagram, measured.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPreview, PREVIEW_HOST } from './harness.mjs';

let browser;
let preview;
let page;

before(async () => {
  browser = await launch();
  preview = await openPreview(browser);
  page = await preview.context.newPage();
  await page.goto(`https://${PREVIEW_HOST}/inline.html`);
  await page.waitForFunction(() => typeof window.Inline?.render === 'function');
});

after(async () => {
  await page?.close();
  await preview?.close();
  await browser?.close();
});

test('a formula renders in display mode and is measured', async () => {
  const size = await page.evaluate(() => Inline.render('math', '\\int_0^1 x^2\\,dx', false));
  const seen = await page.evaluate(() => ({
    display: !!document.querySelector('#out .katex-display'),
    errors: document.querySelectorAll('#out .err').length,
  }));
  assert.deepEqual(seen, { display: true, errors: 0 });
  assert.ok(Number.isInteger(size.width) && size.width > 20, JSON.stringify(size));
  assert.ok(Number.isInteger(size.height) && size.height > 10, JSON.stringify(size));
});

test('a bad formula shows its error', async () => {
  await page.evaluate(() => Inline.render('math', '\\frac{1}{', false));
  const error = await page.$eval('#out', (el) => ({ blocks: el.querySelectorAll('.err').length, text: el.textContent }));
  assert.equal(error.blocks, 1);
  assert.match(error.text, /KaTeX parse error/);
});

test('a diagram renders as SVG in either theme, each with its own id', async () => {
  const ids = [];
  for (const dark of [false, true]) {
    const size = await page.evaluate((d) => Inline.render('mermaid', 'graph LR; A-->B', d), dark);
    const svg = await page.$eval('#out svg', (el) => el.id);
    ids.push(svg);
    assert.ok(size.width > 20 && size.height > 10, JSON.stringify(size));
  }
  assert.equal(ids.length, 2);
  assert.notEqual(ids[0], ids[1]);
  for (const id of ids) assert.match(id, /^inline-mermaid-\d+$/);
});

test('a bad diagram shows its error and leaves nothing behind', async () => {
  await page.evaluate(() => Inline.render('mermaid', 'graph LR; A-->', false));
  const seen = await page.evaluate(() => ({
    text: document.querySelector('#out .err')?.textContent ?? '',
    leftovers: document.querySelectorAll('[id^="dinline-mermaid-"]').length,
  }));
  assert.match(seen.text, /^Mermaid: /);
  assert.equal(seen.leftovers, 0);
});

test('its policy admits images only from data:', async () => {
  const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
  assert.match(policy, /img-src data:;/);
  assert.doesNotMatch(policy, /file:|https:/);
});
