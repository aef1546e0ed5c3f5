// What the page draws from Markdown: structure, ids, formulas, diagrams, code.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPreview } from './harness.mjs';

let browser;
let preview;

before(async () => {
  browser = await launch();
  preview = await openPreview(browser);
});

after(async () => {
  await preview?.close();
  await browser?.close();
});

// Renders text and returns what fn computes from the article in the page.
async function renderAnd(text, fn, extra = {}) {
  await preview.render({ text, ...extra });
  return preview.page.evaluate(fn);
}

test('headings get ids from their text, repeated ones numbered', async () => {
  const ids = await renderAnd(
    [
      '# Intro', '# Intro', '## Intro', '# Hello, World!', '# `code` and <b>bold</b> text',
      '# Ünïcödé 2', '# Links', '# Title', '# under_score-dash',
    ].join('\n\n'),
    () => Array.from(document.querySelectorAll('#content :is(h1,h2)'), (h) => h.id));
  assert.deepEqual(ids, [
    'intro', 'intro-1', 'intro-2', 'hello-world', 'code-and-bold-text',
    'ünïcödé-2', 'links', 'title', 'under_score-dash',
  ]);
});

test('elements carry their 0-based source line', async () => {
  const lines = await renderAnd(
    '# Head\n\npara one\nstill one\n\n---\n\n    indented code\n\n> quote\n\n1. item\n2. item two\n',
    () => Array.from(document.querySelectorAll('#content [data-line]'), (el) => `${el.tagName.toLowerCase()}:${el.dataset.line}`));
  assert.deepEqual(lines, ['h1:0', 'p:2', 'hr:5', 'pre:7', 'blockquote:9', 'p:9', 'ol:11', 'li:11', 'li:12']);
});

test('tables render with header and body cells', async () => {
  const table = await renderAnd('| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 | 4 |\n', () => {
    const t = document.querySelector('#content table');
    return {
      head: Array.from(t.querySelectorAll('thead th'), (c) => c.textContent),
      body: Array.from(t.querySelectorAll('tbody tr'), (r) => Array.from(r.cells, (c) => c.textContent)),
      line: t.dataset.line,
      collapse: getComputedStyle(t).borderCollapse,
    };
  });
  assert.deepEqual(table, { head: ['a', 'b'], body: [['1', '2'], ['3', '4']], line: '0', collapse: 'collapse' });
});

test('footnotes link to their notes and back', async () => {
  const notes = await renderAnd('Text[^a] and more[^b].\n\n[^a]: First.\n[^b]: Second.\n', () => ({
    refs: Array.from(document.querySelectorAll('#content sup.footnote-ref a'), (a) => a.getAttribute('href')),
    items: Array.from(document.querySelectorAll('#content section.footnotes li'), (li) => [li.id, li.textContent.trim()]),
    back: Array.from(document.querySelectorAll('#content a.footnote-backref'), (a) => a.getAttribute('href')),
  }));
  assert.deepEqual(notes.refs, ['#fn1', '#fn2']);
  assert.deepEqual(notes.items, [['fn1', 'First. ↩︎'], ['fn2', 'Second. ↩︎']]);
  assert.deepEqual(notes.back, ['#fnref1', '#fnref2']);
});

test('task lists get clickable boxes without labels', async () => {
  const tasks = await renderAnd('- [ ] open\n- [x] done\n- plain\n', () =>
    Array.from(document.querySelectorAll('#content li'), (li) => {
      const box = li.querySelector('input');
      return {
        task: li.classList.contains('task-list-item'),
        box: box ? { type: box.type, checked: box.checked, disabled: box.disabled } : null,
        labels: li.querySelectorAll('label').length,
        text: li.textContent.trim(),
      };
    }));
  assert.deepEqual(tasks, [
    { task: true, box: { type: 'checkbox', checked: false, disabled: false }, labels: 0, text: 'open' },
    { task: true, box: { type: 'checkbox', checked: true, disabled: false }, labels: 0, text: 'done' },
    { task: false, box: null, labels: 0, text: 'plain' },
  ]);
});

const INLINE_MATH = [
  // [text, formulas expected, display formulas expected]
  ['$x$', 1, 0],
  ['$5 and $6', 0, 0],
  ['$x$1', 0, 0],
  ['cost $ x$ here', 0, 0],
  ['cost $x $ here', 0, 0],
  ['a $\\alpha$ and $\\beta$ b', 2, 0],
  ['escaped \\$x$ stays', 0, 0],
  ['$a\\$b$', 1, 0],
  ['in text $$x^2$$ display', 1, 1],
  ['$', 0, 0],
  ['$$', 0, 0],
];

for (const [text, formulas, display] of INLINE_MATH) {
  test(`inline formulas: ${JSON.stringify(text)}`, async () => {
    const seen = await renderAnd(text, () => ({
      formulas: document.querySelectorAll('#content .katex').length,
      display: document.querySelectorAll('#content .katex-display').length,
      text: document.querySelector('#content').textContent.trim(),
    }));
    assert.equal(seen.formulas, formulas, seen.text);
    assert.equal(seen.display, display, seen.text);
    if (formulas === 0) assert.equal(seen.text, text.replace('\\$', '$'));
  });
}

test('formula blocks on one line, over several, and interrupting a paragraph', async () => {
  const blocks = await renderAnd('$$a+b$$\n\n$$\n\\frac{1}{2}\n$$\n\ntext\n$$ c \\\\\nd $$\nafter\n', () =>
    Array.from(document.querySelectorAll('#content .math-block'), (div) => ({
      line: div.dataset.line,
      tex: div.querySelector('.katex-mathml').textContent.trim(),
      display: !!div.querySelector('.katex-display'),
    })));
  // The TeX source stays inside the MathML part (DOMPurify drops only its
  // annotation element).
  assert.deepEqual(blocks.map((b) => [b.line, b.display]), [['0', true], ['2', true], ['7', true]]);
  assert.match(blocks[0].tex, /a\+b$/);
  assert.match(blocks[1].tex, /\\frac\{1\}\{2\}$/);
  assert.match(blocks[2].tex, /c \\\\\nd$/);
  const paragraphs = await preview.page.evaluate(() => Array.from(document.querySelectorAll('#content > p'), (p) => p.textContent));
  assert.deepEqual(paragraphs, ['text', 'after']);
});

test('an unclosed formula block is plain text', async () => {
  const seen = await renderAnd('$$\nx\ny\n', () => ({
    blocks: document.querySelectorAll('#content .math-block').length,
    text: document.querySelector('#content').textContent.trim(),
  }));
  assert.deepEqual(seen, { blocks: 0, text: '$$\nx\ny' });
});

test('a bad formula is drawn in place as an error', async () => {
  const seen = await renderAnd('$\\frac{1}{$', () => document.querySelectorAll('#content .katex-error').length);
  assert.equal(seen, 1);
});

test('a mermaid fence becomes an SVG diagram and reports "rendered"', async () => {
  await preview.clearMessages();
  await preview.render({ text: 'Before\n\n```Mermaid graph\ngraph TD; A-->B\n```\n' });
  const [rendered] = await preview.waitForMessage('rendered');
  assert.deepEqual(rendered, { type: 'rendered' });
  const diagram = await preview.page.evaluate(() => {
    const pre = document.querySelector('#content pre.mermaid');
    const svg = pre.querySelector('svg');
    return { line: pre.dataset.line, svg: !!svg, labels: svg ? svg.textContent.replace(/\s+/g, '') : '' };
  });
  assert.equal(diagram.line, '2');
  assert.equal(diagram.svg, true);
  assert.match(diagram.labels, /A.*B/);
  const [seen] = await preview.observed('rendered');
  assert.equal(seen.seen.diagrams, 1, 'the diagram was drawn when "rendered" was posted');
});

test('code fences are coloured by highlight.js, unknown languages escaped', async () => {
  const code = await renderAnd('```js\nconst a = 1; // <b>\n```\n\n```nolanguage\nx < y\n```\n\n```\nplain\n```\n', () =>
    Array.from(document.querySelectorAll('#content pre'), (pre) => ({
      cls: pre.className,
      lang: pre.querySelector('code').className,
      keywords: Array.from(pre.querySelectorAll('.hljs-keyword'), (k) => k.textContent),
      comments: pre.querySelectorAll('.hljs-comment').length,
      bold: pre.querySelectorAll('b').length,
      text: pre.textContent,
    })));
  assert.deepEqual(code, [
    { cls: 'hljs-block', lang: 'language-js', keywords: ['const'], comments: 1, bold: 0, text: 'const a = 1; // <b>\n' },
    { cls: 'hljs-block', lang: 'language-nolanguage', keywords: [], comments: 0, bold: 0, text: 'x < y\n' },
    { cls: 'hljs-block', lang: '', keywords: [], comments: 0, bold: 0, text: 'plain\n' },
  ]);
});

test('front matter shows as a closed Metadata block and keeps line numbers', async () => {
  const cases = [
    ['---\nid: FEAT-1\ntitle: x\n---\nBody line', true, 'id: FEAT-1\ntitle: x', '4'],
    ['---\r\nid: 1\r\nb: 2\r\n...\r\nBody line', true, 'id: 1\nb: 2', '4'],
    ['---  \nid: 1\n---\t\n\nBody line', true, 'id: 1', '4'],
    ['---\nid: FEAT-1\n---\nBody line', false, null, '3'],
  ];
  for (const [text, show, yaml, line] of cases) {
    const seen = await renderAnd(text, () => {
      const details = document.querySelector('#content details.frontmatter');
      return {
        yaml: details ? details.querySelector('pre').textContent : null,
        open: details ? details.open : null,
        summary: details ? details.querySelector('summary').textContent : null,
        detailsLine: details ? details.dataset.line : null,
        bodyLine: Array.from(document.querySelectorAll('#content p')).find((p) => p.textContent === 'Body line')?.dataset.line,
      };
    }, { showFrontMatter: show });
    assert.deepEqual(seen, {
      yaml,
      open: show ? false : null,
      summary: show ? 'Metadata' : null,
      detailsLine: show ? '0' : null,
      bodyLine: line,
    }, JSON.stringify(text));
  }
});

test('without a closing line, or closed right after the opening, there is no front matter', async () => {
  for (const text of ['---\nid: 1\nno end', '---\n---\ntext']) {
    const blocks = await renderAnd(text, () => document.querySelectorAll('#content details.frontmatter').length);
    assert.equal(blocks, 0, JSON.stringify(text));
  }
});

test('callouts get their class and title, the marker removed', async () => {
  const callouts = await renderAnd(
    '> [!warning]\n> Mind the gap.\n\n> [!NOTE]\n>\n> Noted.\n\n> [!TIP]\n\n> [!unknown]\n> plain quote\n',
    () => Array.from(document.querySelectorAll('#content blockquote'), (q) => ({
      cls: q.className,
      title: q.querySelector('.markdown-alert-title')?.textContent ?? null,
      icon: !!q.querySelector('.markdown-alert-title svg'),
      paragraphs: Array.from(q.querySelectorAll('p:not(.markdown-alert-title)'), (p) => p.textContent),
    })));
  assert.deepEqual(callouts, [
    { cls: 'markdown-alert markdown-alert-warning', title: 'Warning', icon: true, paragraphs: ['Mind the gap.'] },
    { cls: 'markdown-alert markdown-alert-note', title: 'Note', icon: true, paragraphs: ['Noted.'] },
    { cls: 'markdown-alert markdown-alert-tip', title: 'Tip', icon: true, paragraphs: [] },
    { cls: '', title: null, icon: false, paragraphs: ['[!unknown]\nplain quote'] },
  ]);
});

test('island comments become hidden markers', async () => {
  const markers = await renderAnd('<!-- island: Pricing Table -->\n\ntext\n\n  <!--/ISLAND:Pricing Table-->\n\n<!-- other -->\n', () =>
    Array.from(document.querySelectorAll('#content .island-marker'), (m) => [m.tagName, m.hidden, m.dataset.island, m.dataset.islandEnd]));
  assert.deepEqual(markers, [['SPAN', true, 'Pricing Table', '0'], ['SPAN', true, 'Pricing Table', '1']]);
});

test('task markers, due dates and auto-tag lines are decorated', async () => {
  const seen = await renderAnd(
    '- [ ] ! @work/ui Fix the thing · due 2025-01-02\n- [ ] Water plants · every week from 2025-03-01\n- [ ] @home\n- [ ] plain\n\nAuto-tagged: #one #two\n\nAuto-tagged: #one plain\n',
    () => ({
      items: Array.from(document.querySelectorAll('#content li'), (li) => ({
        important: li.querySelector('.todo-important')?.title ?? null,
        category: li.querySelector('.todo-category')?.textContent ?? null,
        due: li.querySelector('.todo-due') ? [li.querySelector('.todo-due').className, li.querySelector('.todo-due').textContent, li.querySelector('.todo-due').title] : null,
        text: li.textContent,
      })),
      tagged: Array.from(document.querySelectorAll('#content p'), (p) => [p.className, Array.from(p.querySelectorAll('.auto-tag'), (t) => t.textContent), p.textContent]),
    }));
  assert.deepEqual(seen.items, [
    { important: 'Important', category: 'work/ui', due: ['todo-due', '2025-01-02', 'due 2025-01-02'], text: ' !work/ui Fix the thing 2025-01-02' },
    { important: null, category: null, due: ['todo-due repeating', '↻ every week from 2025-03-01', 'every week from 2025-03-01'], text: ' Water plants ↻ every week from 2025-03-01' },
    { important: null, category: null, due: null, text: ' @home' },
    { important: null, category: null, due: null, text: ' plain' },
  ]);
  assert.deepEqual(seen.tagged, [
    ['auto-tagged', ['#one', '#two'], 'Auto-tagged: #one #two'],
    ['', [], 'Auto-tagged: #one plain'],
  ]);
});

test('the theme switches style sheets and backgrounds', async () => {
  for (const theme of ['dark', 'light']) {
    await preview.render({ text: '# x', theme });
    const seen = await preview.page.evaluate(() => ({
      sheets: ['css-light', 'css-dark', 'hl-light', 'hl-dark'].map((id) => document.getElementById(id).disabled),
      scheme: document.documentElement.style.colorScheme,
      html: getComputedStyle(document.documentElement).backgroundColor,
      body: getComputedStyle(document.body).backgroundColor,
      custom: document.getElementById('custom-css').textContent,
    }));
    const dark = theme === 'dark';
    const colour = dark ? 'rgb(13, 17, 23)' : 'rgb(255, 255, 255)';
    assert.deepEqual(seen, { sheets: [dark, !dark, dark, !dark], scheme: theme, html: colour, body: colour, custom: '' });
  }
});

test('the page runs the pinned library versions without errors', async () => {
  const versions = await preview.page.evaluate(() => ({ purify: DOMPurify.version, katex: katex.version, hljs: hljs.versionString }));
  assert.deepEqual(versions, { purify: '3.4.17', katex: '0.19.1', hljs: '11.12.0' });
  assert.deepEqual(preview.consoleErrors, []);
  assert.deepEqual(preview.outside, []);
});

test('raw HTML blocks carry the line they start on, and scrolling lands on them', async () => {
  const filler = Array.from({ length: 60 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
  const text = `${filler}\n\n<details>\n<summary>More</summary>\n\nInside.\n\n</details>\n\n<div align="center">\n<b>centred</b>\n</div>\n\n<!-- a comment -->\n\n${filler}`;
  const start = filler.split('\n').length + 1;
  const seen = await renderAnd(text, () => Array.from(document.querySelectorAll('#content details, #content div'), (el) => `${el.tagName.toLowerCase()}:${el.dataset.line}`));
  assert.deepEqual(seen, [`details:${start}`, `div:${start + 7}`]);
  const top = await preview.page.evaluate((line) => {
    MD.scrollToLine(line, false);
    return Math.round(document.querySelector('#content details').getBoundingClientRect().top);
  }, start);
  assert.equal(top, 12);
});

test('comments that only look like island markers stay comments', async () => {
  const cases = [
    '<!-- island: Pricing --> and text',
    `<!--${' '.repeat(20000)}-->`,
    `<!-- island:${' '.repeat(20000)}x`,
    '<!-- islands: Plural -->',
  ];
  for (const text of cases) {
    const markers = await renderAnd(text, () => document.querySelectorAll('#content .island-marker').length);
    assert.equal(markers, 0, JSON.stringify(text.slice(0, 40)));
  }
  const named = await renderAnd('<!--island:x-->\n\n<!--   /   island   :   spaced name   -->', () =>
    Array.from(document.querySelectorAll('#content .island-marker'), (m) => [m.dataset.island, m.dataset.islandEnd]));
  assert.deepEqual(named, [['x', '0'], ['spaced name', '1']]);
});

test('footnotes are set off by one rule', async () => {
  const seen = await renderAnd('Text[^a].\n\n---\n\n[^a]: Note.\n', () => ({
    rules: document.querySelectorAll('#content hr').length,
    border: getComputedStyle(document.querySelector('#content section.footnotes')).borderTopStyle,
  }));
  assert.deepEqual(seen, { rules: 1, border: 'solid' }, 'the document\'s own rule and the section\'s border');
});

test('a bad diagram shows Mermaid\'s message with its line', async () => {
  await preview.clearMessages();
  await preview.render({ text: '```mermaid\ngraph LR\n  A-->B\n  B-->\n```\n\n```mermaid\nnot a diagram at all\n```\n' });
  await preview.waitForMessage('rendered');
  const seen = await preview.page.evaluate(() => Array.from(document.querySelectorAll('#content pre.mermaid'), (pre) => ({
    svg: pre.querySelectorAll('svg').length,
    text: pre.querySelector('.diagram-error')?.textContent ?? null,
  })));
  assert.equal(seen.length, 2);
  assert.equal(seen[0].svg, 0);
  assert.match(seen[0].text, /^Mermaid: Parse error on line \d+:\n/);
  assert.match(seen[0].text, /B-->\n-+\^\nExpecting /);
  assert.equal(seen[1].svg, 0);
  assert.match(seen[1].text, /^Mermaid: No diagram type detected/);
});

test('a diagram that would load a picture is not drawn and says why', async () => {
  await preview.clearMessages();
  await preview.render({ text: '```mermaid\ngraph TD\n  A["<img src=\'pic.png\'>"] --> B\n```\n' });
  await preview.waitForMessage('rendered');
  const text = await preview.page.$eval('#content pre.mermaid', (pre) => pre.textContent);
  assert.equal(text, 'This diagram isn\u2019t drawn: it refers to a picture or another file, which the preview doesn\u2019t load.');
});

test('PowerShell, CMake, Dockerfile, batch, TOML and INI code is coloured', async () => {
  const samples = {
    powershell: 'Get-ChildItem -Path $env:TEMP | Where-Object { $_.Length -gt 0 }',
    ps1: '$x = "text"',
    cmake: 'cmake_minimum_required(VERSION 3.25)\nadd_executable(app main.cpp)',
    dockerfile: 'FROM debian:bookworm\nRUN apt-get update',
    bat: '@echo off\nset NAME=value\nif exist x.txt goto end',
    cmd: 'echo %PATH%',
    toml: '[package]\nname = "scrivana"\nversion = 1',
    ini: '[section]\nkey=value ; comment',
  };
  const text = Object.entries(samples).map(([lang, code]) => `\`\`\`${lang}\n${code}\n\`\`\``).join('\n\n');
  const seen = await renderAnd(text, () => Array.from(document.querySelectorAll('#content pre code'), (c) => [c.className, c.querySelectorAll('[class^="hljs-"]').length > 0]));
  assert.deepEqual(seen, Object.keys(samples).map((lang) => [`language-${lang}`, true]));
});
