// Renders after an edit build only what changed. The article must be the one
// a render of the whole text in one piece gives, the diagrams must be drawn
// once per source and theme, and renders asked for while the page is busy
// collapse into the latest.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, openPreview, png } from './harness.mjs';
import { makeSpec } from './specs.mjs';

let browser;
let edited;
let whole;

before(async () => {
  browser = await launch();
  const repo = { 'docs/pic.png': png(20, 10, [200, 100, 0]) };
  edited = await openPreview(browser, { repo });
  whole = await openPreview(browser, { repo });
  await edited.page.evaluate(() => {
    window.__draws = 0;
    const render = mermaid.render.bind(mermaid);
    mermaid.render = async (...args) => {
      window.__draws += 1;
      return render(...args);
    };
  });
});

after(async () => {
  await edited?.close();
  await whole?.close();
  await browser?.close();
});

// The article with drawn diagrams put back to their empty box, so two pages
// compare whatever their drawing progress.
function article(preview) {
  return preview.page.evaluate(() => {
    const copy = document.getElementById('content').cloneNode(true);
    for (const pre of copy.querySelectorAll('pre.mermaid')) {
      pre.replaceChildren();
      pre.removeAttribute('data-processed');
    }
    // The reference below has one more line end between two blocks.
    return copy.innerHTML.replace(/>\n{2,}</g, '>\n<');
  });
}

// Where two long texts part, with some of each around it.
function sameText(actual, expected, name) {
  if (actual === expected) return;
  let i = 0;
  while (i < actual.length && actual[i] === expected[i]) i += 1;
  assert.fail(`${name}: differs at ${i}:\n  got      ${JSON.stringify(actual.slice(i - 120, i + 200))}\n  expected ${JSON.stringify(expected.slice(i - 120, i + 200))}`);
}

// A raw <frameset> anywhere makes the page clean the text in one piece (the
// tag itself is ignored by the HTML parser after other content), which is
// the reference for every split the page makes.
async function inOnePiece(text, extra = {}) {
  await whole.render({ text: `${text}\n\n<frameset></frameset>\n`, ...extra });
  return article(whole);
}

const spec = makeSpec({ size: 24 * 1024, diagrams: 3, seed: 11 });
const at = (text, marker, insert) => text.replace(marker, `${marker}${insert}`);

// Each edit is applied to the text the one before left.
const EDITS = [
  ['a character in a paragraph', (t) => at(t, spec.marker, 'x')],
  ['three lines at the top of the body', (t) => at(t, '# Product spec\n', '\nNew first paragraph.\n\n')],
  ['a footnote reference that renumbers the notes', (t) => at(t, spec.marker, 'see[^early] ') + '\n[^early]: An early note.\n'],
  ['a heading that takes the id of a later one', (t) => at(t, '# Product spec\n', '\n## 0. The\n')],
  ['a details block left open', (t) => at(t, spec.marker, '\n\n<details>\n<summary>Open</summary>\n\n')],
  ['the details block closed again further on', (t) => {
    const lines = t.split('\n');
    lines.splice(Math.floor(lines.length * 0.8), 0, '', '</details>', '');
    return lines.join('\n');
  }],
  ['an unclosed bold element in a paragraph', (t) => at(t, spec.marker, '<b>bold from here ')],
  ['the bold element closed', (t) => at(t, '<b>bold from here ', '</b>')],
  ['a table cell spanning raw HTML', (t) => at(t, '# Product spec\n', '\n<table><tr><td>\n\n*inside*\n\n</td></tr></table>\n')],
  ['a block removed', (t) => t.replace(/\n\n> \[!NOTE\]\n> [^\n]*/, '')],
  ['an image', (t) => at(t, spec.marker, '![pic](pic.png) ')],
  ['a line removed in the middle', (t) => {
    const lines = t.split('\n');
    lines.splice(Math.floor(lines.length / 2), 1);
    return lines.join('\n');
  }],
];

test('after every edit the article is the one a render in one piece gives', async () => {
  let text = spec.text;
  await edited.render({ text, noteFolder: 'docs' });
  for (const [name, edit] of EDITS) {
    text = edit(text);
    await edited.render({ text, noteFolder: 'docs' });
    const expected = await inOnePiece(text, { noteFolder: 'docs' });
    const actual = await article(edited);
    assert.ok(actual.length > 10000, name);
    sameText(actual, expected, name);
  }
  assert.deepEqual(edited.consoleErrors, []);
});

test('both themes: the same article for the same text', async () => {
  for (const theme of ['dark', 'light']) {
    await edited.render({ text: spec.text, theme });
    sameText(await article(edited), await inOnePiece(spec.text, { theme }), theme);
  }
});

async function drawn(preview, count) {
  await preview.page.waitForFunction((n) => document.querySelectorAll('#content pre.mermaid svg').length === n, count);
}

test('diagrams are drawn once per source and theme', async () => {
  const text = ['# Diagrams', '```mermaid\ngraph LR; A-->B\n```', 'Between.', '```mermaid\ngraph LR; A-->B\n```', '```mermaid\ngraph TD; C-->D\n```'].join('\n\n');
  const draws = () => edited.page.evaluate(() => window.__draws);
  const before = await draws();
  await edited.render({ text, theme: 'light' });
  await drawn(edited, 3);
  assert.equal(await draws(), before + 2, 'the repeated diagram is drawn once');

  await edited.render({ text: text.replace('Between.', 'Between, edited.'), theme: 'light' });
  await edited.render({ text: text.replace('# Diagrams', '# Diagrams, edited'), theme: 'light' });
  await drawn(edited, 3);
  assert.equal(await draws(), before + 2, 'edits outside diagrams draw nothing');

  await edited.render({ text: text.replace('C-->D', 'C-->E'), theme: 'light' });
  await drawn(edited, 3);
  assert.equal(await draws(), before + 3, 'an edited diagram is drawn, the others kept');

  await edited.render({ text, theme: 'dark' });
  await drawn(edited, 3);
  assert.equal(await draws(), before + 5, 'a new theme draws each diagram again');
  await edited.render({ text, theme: 'light' });
  await drawn(edited, 3);
  assert.equal(await draws(), before + 5, 'and the light drawings are still there');
});

test('renders asked for while the page is busy collapse into the latest', async () => {
  const seen = await edited.page.evaluate(async () => {
    let cleanings = 0;
    const sanitize = DOMPurify.sanitize.bind(DOMPurify);
    DOMPurify.sanitize = (...args) => {
      cleanings += 1;
      return sanitize(...args);
    };
    const done = [];
    for (let i = 1; i <= 5; i += 1) {
      done.push(MD.render({ text: `Render number ${i}.` }));
      const until = performance.now() + 60;
      while (performance.now() < until) {
        // busy, as during a long render
      }
    }
    await Promise.all(done);
    DOMPurify.sanitize = sanitize;
    return { cleanings, text: document.getElementById('content').textContent.trim() };
  });
  assert.deepEqual(seen, { cleanings: 1, text: 'Render number 5.' });
});

test('line numbers follow lines added above pieces that were kept', async () => {
  const text = ['# Head', 'One.', '<details>\n<summary>More</summary>\n\nInside.\n\n</details>', '- [ ] task', 'Last.'].join('\n\n');
  await edited.render({ text });
  const lines = () => edited.page.evaluate(() => Array.from(document.querySelectorAll('#content [data-line]'), (el) => `${el.tagName.toLowerCase()}:${el.dataset.line}`));
  assert.deepEqual(await lines(), ['h1:0', 'p:2', 'details:4', 'p:7', 'ul:11', 'li:11', 'p:13']);
  await edited.render({ text: `Added.\n\n\n${text}` });
  assert.deepEqual(await lines(), ['p:0', 'h1:3', 'p:5', 'details:7', 'p:10', 'ul:14', 'li:14', 'p:16']);
  await edited.clearMessages();
  await edited.page.click('#content input.task-list-item-checkbox');
  assert.deepEqual((await edited.messages()).filter((m) => m.type === 'task'), [{ type: 'task', line: 14 }]);
});

test('a picture that was missing is tried again at the next render', async () => {
  await edited.render({ text: 'Before.\n\n![later](later.png)\n\nAfter.', noteFolder: '' });
  await edited.page.waitForFunction(() => document.querySelector('#content .broken-image'));
  fs.writeFileSync(path.join(edited.repoRoot, 'later.png'), png(8, 8, [0, 0, 0]));
  await edited.render({ text: 'Before.\n\n![later](later.png)\n\nAfter.', noteFolder: '' });
  await edited.page.waitForFunction(() => document.querySelector('#content img')?.naturalWidth === 8);
  assert.equal(await edited.page.evaluate(() => document.querySelectorAll('#content .broken-image').length), 0);
});
