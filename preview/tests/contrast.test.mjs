// The page's own texts stand out from their backgrounds in both themes:
// computed colours, composited over what lies behind them, at a WCAG
// contrast ratio of 4.5 or more.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPreview, png } from './harness.mjs';

let browser;
let preview;

const TEXT = [
  '---',
  'id: FEAT-1',
  'status: open',
  '---',
  '# Texts',
  '',
  '- [ ] ! @docs Write the page · due 2026-12-24',
  '- [ ] Review · every week from 2026-12-01',
  '',
  'Auto-tagged: #one #two',
  '',
  '![gone](missing.png) and ![refused](../outside.png)',
  '',
  'A bad formula $\\frac{1}{$ and <mark>marked text</mark>.',
  '',
  '```mermaid',
  'graph LR; A-->',
  '```',
].join('\n');

// [what, selector]
const TEXTS = [
  ['Metadata summary', '#content details.frontmatter summary'],
  ['Metadata text', '#content details.frontmatter pre'],
  ['important mark', '#content .todo-important'],
  ['category pill', '#content .todo-category'],
  ['due chip', '#content .todo-due:not(.repeating)'],
  ['repeating chip', '#content .todo-due.repeating'],
  ['auto-tagged line', '#content p.auto-tagged'],
  ['auto tag', '#content .auto-tag'],
  ['missing picture', '#content .broken-image'],
  ['refused picture', '#content .image-unavailable'],
  ['formula error', '#content .katex-error'],
  ['diagram error', '#content .diagram-error'],
  ['marked text', '#content mark'],
];

before(async () => {
  browser = await launch();
  preview = await openPreview(browser, { repo: { 'pic.png': png(2, 2, [0, 0, 0]) } });
});

after(async () => {
  await preview?.close();
  await browser?.close();
});

// Runs in the page: the lowest ratio of the element's text colour against
// the colours behind it (a gradient counts with each of its colours).
function lowestRatio(selector) {
  const el = document.querySelector(selector);
  if (!el) return null;
  const parse = (text) => {
    const m = /rgba?\(([^)]+)\)/.exec(text);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[,\s/]+/).filter(Boolean).map(Number);
    return { r, g, b, a };
  };
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a),
    g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a),
    a: 1,
  });
  const luminance = ({ r, g, b }) => {
    const channel = (v) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  // The layers behind the text, innermost first, down to the page.
  const layers = [];
  for (let node = el; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    const stops = (style.backgroundImage.match(/rgba?\([^)]+\)/g) || []).map(parse);
    const colour = parse(style.backgroundColor);
    layers.push({ colour, stops });
  }
  let behind = [{ r: 255, g: 255, b: 255, a: 1 }];
  for (const { colour, stops } of layers.reverse()) {
    if (colour && colour.a > 0) behind = behind.map((b) => over(colour, b));
    if (stops.length) behind = behind.flatMap((b) => stops.map((s) => over(s, b)));
  }
  const fg = parse(getComputedStyle(el).color);
  const ratios = behind.map((b) => {
    const text = over(fg, b);
    const [hi, lo] = [luminance(text), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  });
  return Math.min(...ratios);
}

for (const theme of ['light', 'dark']) {
  test(`every page text stands at 4.5:1 or better in the ${theme} theme`, async (t) => {
    await preview.render({ text: TEXT, theme });
    await preview.waitForMessage('rendered');
    await preview.page.waitForFunction(() => document.querySelector('#content .broken-image'));
    const seen = [];
    for (const [what, selector] of TEXTS) {
      const ratio = await preview.page.evaluate(lowestRatio, selector);
      assert.notEqual(ratio, null, `${what} is on the page`);
      seen.push(`${what} ${ratio.toFixed(2)}`);
    }
    t.diagnostic(`${theme}: ${seen.join(', ')}`);
    const low = seen.filter((s) => Number(s.split(' ').pop()) < 4.5);
    assert.deepEqual(low, []);
    await preview.clearMessages();
  });
}

test('the Metadata box has the theme\'s own border', async () => {
  const borders = {};
  for (const theme of ['light', 'dark']) {
    await preview.render({ text: TEXT, theme });
    borders[theme] = await preview.page.$eval('#content details.frontmatter', (el) => getComputedStyle(el).borderTopColor);
  }
  assert.deepEqual(borders, { light: 'rgb(209, 217, 224)', dark: 'rgb(61, 68, 77)' });
});
