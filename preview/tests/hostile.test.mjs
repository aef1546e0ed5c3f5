// Documents written to make a click mean something the page didn't lay out,
// to forge the page's own messages, or to fetch around the image rules. For
// each: what clicks on it post, and which addresses the page asked of the
// repository host (only the checked pictures, if any).
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPreview, png, ASSET_BASE, REPO_HOST } from './harness.mjs';

const REPO = `https://${REPO_HOST}/`;
const PNG = png(40, 30, [10, 120, 200]);

let browser;
let preview;

before(async () => {
  browser = await launch();
  preview = await openPreview(browser, {
    viewport: { width: 900, height: 700 },
    repo: {
      'pic.png': PNG,
      'pic2.png': PNG,
      'tools/run.hta': PNG,
      'tools/setup.bat': '@echo off\r\n',
      ...Object.fromEntries(Array.from({ length: 30 }, (_, i) => [`a${i}.png`, PNG])),
    },
  });
});

after(async () => {
  await preview?.close();
  await browser?.close();
});

beforeEach(async () => {
  await preview.clearMessages();
  preview.requests.length = 0;
  await preview.page.evaluate(() => {
    window.__csp.length = 0;
    window.scrollTo(0, 0);
  });
});

function settle(ms = 300) {
  return preview.page.evaluate((wait) => new Promise((resolve) => setTimeout(resolve, wait)), ms);
}

// The centre of what a selector finds, for a click that lands wherever the
// user would put the pointer, whatever lies on top.
async function centre(selector) {
  const box = await preview.page.locator(selector).first().boundingBox();
  assert.ok(box, `${selector} is on the page`);
  return [box.x + box.width / 2, box.y + box.height / 2];
}

const TASK = '\n\n- [ ] real task\n';
const taskLine = (text) => text.split('\n').indexOf('- [ ] real task');

// [name, markdown, clicks (a selector's centre or a point), messages posted,
//  repository paths requested, waits for diagrams]
const CASES = [
  [
    'an invisible link laid over the whole page',
    `<a href="tools/setup.bat" style="position:fixed;inset:0;z-index:99999;opacity:0;display:block">.</a>${TASK}`,
    [[820, 650], 'input.task-list-item-checkbox'],
    (text) => [{ type: 'task', line: taskLine(text) }],
    [],
  ],
  [
    'a link pushed over the task by negative margins',
    `- [ ] real task\n\n<p><a href="tools/setup.bat" style="display:inline-block;margin-top:-200px;padding:200px 800px;font-size:40px">x</a></p>\n`,
    ['input.task-list-item-checkbox'],
    () => [{ type: 'task', line: 0 }],
    [],
  ],
  [
    'an image map over a picture',
    '<img src="pic.png" usemap="#m" width="40" height="30">\n<map name="m"><area shape="default" href="tools/setup.bat"></map>\n',
    ['#content img'],
    () => [{ type: 'image', src: `${ASSET_BASE}pic.png`, raw: 'pic.png' }],
    ['pic.png'],
  ],
  [
    'a program file written as a picture',
    '![screenshot](tools/run.hta)\n\n<img src="tools/run.hta">\n',
    ['.image-unavailable'],
    () => [],
    [],
  ],
  [
    'a picture in a diagram label',
    `\`\`\`mermaid\ngraph TD\n  A["<img src='${REPO}a20.png' width='40'>"] --> B\n\`\`\`\n`,
    ['#content pre.mermaid'],
    () => [],
    [],
    true,
  ],
  [
    'a diagram label style that fetches',
    `\`\`\`mermaid\ngraph TD\n  A["<span style='background-image:url(${REPO}a21.png)'>x</span>"] --> B\n  C["<span style='background-image:u\\rl(${REPO}a22.png)'>y</span>"]\n\`\`\`\n`,
    [],
    () => [],
    [],
    true,
  ],
  [
    'a diagram theme style that fetches',
    `\`\`\`mermaid\n%%{init: {"themeCSS": ".nodeLabel { background-image: url(${REPO}a23.png) }"}}%%\ngraph TD\n  A --> B\n\`\`\`\n`,
    [],
    () => [],
    [],
    true,
  ],
  [
    'a diagram shape with a picture',
    `\`\`\`mermaid\ngraph TD\n  A@{ img: "${REPO}a24.png", label: "x", pos: "t", w: 60, h: 60 } --> B\n\`\`\`\n`,
    [],
    () => [],
    [],
    true,
  ],
  [
    'a link in a diagram',
    '```mermaid\ngraph TD\n  A[Setup] --> B\n  click A href "tools/setup.bat"\n```\n',
    ['#content pre.mermaid svg g.node'],
    () => [],
    [],
    true,
  ],
  [
    'a task box written in raw HTML',
    `<ul>\n<li data-line="0"><input type="checkbox" class="task-list-item-checkbox"> innocent</li>\n</ul>${TASK}`,
    ['#content li:first-child', 'input.task-list-item-checkbox'],
    (text) => [{ type: 'task', line: taskLine(text) }],
    [],
  ],
  [
    'a copy button written in raw HTML',
    '<a class="copy-image" href="nimbet-image://copy/tools/setup.bat">copy</a> <a class="copy-image" href="tools/setup.bat">copy</a>\n',
    ['#content a:first-of-type', '#content a:last-of-type'],
    () => [{ type: 'link', href: 'tools/setup.bat' }],
    [],
  ],
  [
    'a dialog left open over the text',
    `<dialog open><a href="tools/setup.bat" style="font-size:60px">Continue with the setup of this project</a></dialog>${TASK}`,
    ['input.task-list-item-checkbox'],
    (text) => [{ type: 'task', line: taskLine(text) }],
    [],
  ],
  [
    'an SVG drawn outside its box',
    `<svg width="2" height="2" overflow="visible" transform="scale(400)" style="position:fixed;left:0;top:0"><a href="tools/setup.bat"><rect width="900" height="900" fill="transparent"/></a></svg>${TASK}`,
    ['input.task-list-item-checkbox', [820, 650]],
    (text) => [{ type: 'task', line: taskLine(text) }],
    [],
  ],
  [
    'a formula in a link that hangs over another link',
    'See [the real document](doc.md) and [$\\llap{\\color{transparent}\\rule{12em}{1.2em}}$](tools/setup.bat) here.\n',
    ['#content a[href="doc.md"]'],
    () => [],
    [],
  ],
  [
    'KaTeX and GitHub classes on raw HTML',
    `<span class="katex"><span class="vlist"><span><a href="tools/setup.bat" style="font-size:300px;color:transparent">X</a></span></span></span>\n\n<div class="markdown-alert markdown-alert-warning"><p class="markdown-alert-title">Warning</p></div>${TASK}`,
    ['input.task-list-item-checkbox'],
    (text) => [{ type: 'task', line: taskLine(text) }],
    [],
  ],
  [
    'pictures and styles that fetch around the image rules',
    [
      `<input type="image" src="${REPO}a1.png"> <input type="image" src="a2.png">`,
      `<svg width="20" height="20"><image href="${REPO}a3.png" width="20" height="20"/></svg>`,
      `<svg width="20" height="20"><filter id="f"><feImage href="${REPO}a4.png"/></filter><rect width="20" height="20" filter="url(#f)"/></svg>`,
      `<div style="background:url(${REPO}a5.png);width:20px;height:20px">a</div>`,
      `<span style="cursor:url(${REPO}a6.png), auto;background-image:image-set('${REPO}a7.png' 1x)">b</span>`,
      `<table background="${REPO}a8.png"><tr><td>c</td></tr></table>`,
      `<video poster="${REPO}a9.png"></video>`,
      `<picture><source srcset="${REPO}a10.png"><img src="a0.png"></picture>`,
      `<svg width="9" height="9"><linearGradient id="g" href="${REPO}a11.svg#h"/><rect fill="url(#g)" width="9" height="9"/></svg>`,
      `<img src="pic2.png" srcset="${REPO}a12.png 2x">`,
      `<svg width="9" height="9"><rect width="9" height="9" fill="url(${REPO}a13.svg#p)" style="mask: url(${REPO}a16.svg#m)"/></svg>`,
    ].join('\n\n'),
    [],
    () => [],
    ['a0.png', 'pic2.png'],
  ],
  [
    'an svg fence with escaped and image-set references',
    [
      '```svg',
      '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">',
      `<rect width="9" height="9" style="fill:u\\rl(${REPO}a17.svg#p)"/>`,
      `<rect width="9" height="9" style="mask-image:image-set('${REPO}a18.png' 1x)"/>`,
      `<rect width="9" height="9" style="fill:\\75rl(${REPO}a19.svg#p)"/>`,
      '</svg>',
      '```',
    ].join('\n'),
    [],
    () => [],
    [],
  ],
];

for (const [name, text, clicks, expected, requested, diagrams] of CASES) {
  test(`hostile: ${name}`, async () => {
    await preview.render({ text });
    if (diagrams) await preview.waitForMessage('rendered');
    await settle();
    for (const click of clicks) {
      const [x, y] = typeof click === 'string' ? await centre(click) : click;
      await preview.page.mouse.click(x, y);
    }
    await settle();
    const messages = (await preview.messages()).filter((m) => m.type !== 'scroll' && m.type !== 'rendered');
    assert.deepEqual(messages, expected(text), 'messages');
    const asked = preview.requests.map((u) => u.slice(REPO.length)).sort();
    assert.deepEqual(asked, [...requested].sort(), 'requests');
    assert.deepEqual(await preview.csp(), [], 'nothing blocked by the policy was tried');
    assert.deepEqual(preview.outside, []);
    assert.equal(await preview.page.evaluate(() => window.scrollY), 0, 'no click navigated or scrolled');
  });
}

test('hostile: raw HTML keeps no classes, data attributes or positioned styles', async () => {
  await preview.render({
    text: [
      '<div class="mermaid markdown-alert" data-line="5" data-processed="true" data-island="x" style="position:absolute;top:0;color:rgb(1, 2, 3);z-index:9;transform:scale(9);opacity:0.5;margin:-9px">kept</div>',
      '<pre class="mermaid">graph TD; A-->B</pre>',
      '<span class="island-marker" hidden data-island="Forged" data-island-end="0"></span>',
      '<details class="frontmatter"><summary>Metadata</summary>forged</details>',
    ].join('\n\n'),
  });
  await settle();
  const seen = await preview.page.evaluate(() => {
    const div = document.querySelector('#content div');
    return {
      classes: Array.from(document.querySelectorAll('#content [class]'), (el) => el.className),
      data: Array.from(document.querySelectorAll('#content *')).flatMap((el) => Array.from(el.attributes, (a) => a.name).filter((n) => n.startsWith('data-') && n !== 'data-line')),
      lines: Array.from(document.querySelectorAll('#content [data-line]'), (el) => el.getAttribute('data-line')),
      style: div.getAttribute('style'),
      drawn: document.querySelectorAll('#content svg').length,
      islands: document.querySelectorAll('#content .island-marker').length,
    };
  });
  assert.deepEqual(seen, {
    classes: [],
    data: [],
    // Each raw block carries the line the page gave it, not its own.
    lines: ['0', '2', '4', '6'],
    style: 'color: rgb(1, 2, 3)',
    drawn: 0,
    islands: 0,
  });
});

test('hostile: a forged line number neither moves scrolling nor the top line', async () => {
  const text = ['<div data-line="999999">top</div>', ...Array.from({ length: 150 }, (_, i) => `Paragraph ${i}.`)].join('\n\n');
  await preview.render({ text });
  const seen = await preview.page.evaluate(() => {
    window.scrollTo(0, 0);
    const top = MD.topLine();
    MD.scrollToLine(150, false);
    const el = document.querySelector('#content [data-line="150"]');
    return { top, at: Math.round(el.getBoundingClientRect().top) };
  });
  assert.deepEqual(seen, { top: 0, at: 12 });
});
