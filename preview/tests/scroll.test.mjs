// Keeping the preview at the editor's line: MD.scrollToLine, MD.topLine and
// the render's own scrollLine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPreview } from './harness.mjs';

let browser;
let preview;

// Paragraphs on even lines 2..398 after a heading on line 0; a long tail so
// any of them can reach the top of the window.
const TEXT = ['# Top', ...Array.from({ length: 199 }, (_, i) => `Paragraph on line ${2 * (i + 1)}.`)].join('\n\n');

before(async () => {
  browser = await launch();
  preview = await openPreview(browser, { viewport: { width: 800, height: 600 } });
  await preview.render({ text: TEXT });
});

after(async () => {
  await preview?.close();
  await browser?.close();
});

function topOf(line) {
  return preview.page.evaluate((n) => {
    const el = document.querySelector(`#content [data-line="${n}"]`);
    return Math.round(el.getBoundingClientRect().top);
  }, line);
}

// [line asked for, line whose element should sit 12 px below the top]
const CASES = [
  [40, 40],
  [41, 40],
  [101, 100],
  [2, 2],
  [300, 300],
];

for (const [line, shown] of CASES) {
  test(`scrollToLine(${line}) puts line ${shown} 12 px below the top`, async () => {
    await preview.page.evaluate((n) => MD.scrollToLine(n, false), line);
    assert.equal(await topOf(shown), 12);
    assert.equal(await preview.page.evaluate(() => MD.topLine()), shown);
  });
}

test('scrollToLine before the first element goes to the top, never above 0', async () => {
  await preview.render({ text: `\n\n\n${TEXT}` });
  try {
    await preview.page.evaluate(() => window.scrollTo(0, 500));
    await preview.page.evaluate(() => MD.scrollToLine(1, false));
    assert.equal(await preview.page.evaluate(() => window.scrollY), 0);
    await preview.page.evaluate(() => window.scrollTo(0, 500));
    await preview.page.evaluate(() => MD.scrollToLine(3, false));
    assert.equal(await topOf(3), 12, 'the first heading moves up to 12 px');
  } finally {
    await preview.render({ text: TEXT });
  }
});

test('scrollToLine with flash marks the element, without it does not', async () => {
  await preview.page.evaluate(() => MD.scrollToLine(20, false));
  assert.equal(await preview.page.$eval('#content [data-line="20"]', (el) => el.classList.contains('flash')), false);
  await preview.page.evaluate(() => MD.scrollToLine(20, true));
  const seen = await preview.page.$eval('#content [data-line="20"]', (el) => ({
    flash: el.classList.contains('flash'),
    animation: getComputedStyle(el).animationName,
  }));
  assert.deepEqual(seen, { flash: true, animation: 'flash' });
});

test('a render with scrollLine shows that line, one without leaves the scroll alone', async () => {
  await preview.render({ text: TEXT, scrollLine: 60 });
  assert.equal(await topOf(60), 12);
  const y = await preview.page.evaluate(() => window.scrollY);
  await preview.render({ text: TEXT });
  assert.equal(await preview.page.evaluate(() => window.scrollY), y);
  assert.equal(await topOf(60), 12);
});

test('a render with diagrams scrolls to scrollLine again once they are drawn', async () => {
  const diagram = '```mermaid\ngraph TD; A-->B; B-->C; C-->D; D-->E\n```';
  const text = `${diagram}\n\n${TEXT.replace(/^# Top/, '# Heading')}`;
  await preview.clearMessages();
  await preview.render({ text, scrollLine: 80 });
  await preview.waitForMessage('rendered');
  // Line numbers moved by the three lines of the fence and its blank line.
  assert.equal(await topOf(80), 12);
});

test('topLine is the first element whose bottom lies below 8 px', async () => {
  await preview.render({ text: TEXT });
  const seen = await preview.page.evaluate(() => {
    const el = document.querySelector('#content [data-line="50"]');
    const rect = el.getBoundingClientRect();
    // Leave 5 px of line 50 in view: not enough, so line 52 counts.
    window.scrollTo(0, window.scrollY + rect.bottom - 5);
    const partly = MD.topLine();
    window.scrollTo(0, window.scrollY - 10);
    return { partly, visible: MD.topLine() };
  });
  assert.deepEqual(seen, { partly: 52, visible: 50 });
});

test('scrollToAnchor finds an id or its slug and says whether it did', async () => {
  await preview.render({ text: `${TEXT}\n\n## Far Away Place` });
  const seen = await preview.page.evaluate(() => ({
    exact: MD.scrollToAnchor('far-away-place'),
    slug: MD.scrollToAnchor('Far Away Place'),
    missing: MD.scrollToAnchor('nowhere'),
  }));
  assert.deepEqual(seen, { exact: true, slug: true, missing: false });
});
