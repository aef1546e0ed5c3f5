// Typing benchmark: the host sends a render after each pause in typing, here
// every 200 ms, one character more each time, into a paragraph far from any
// diagram. It prints how long after being sent the last render was painted
// and how many renders and diagram drawings the page did; the figures are
// printed, not asserted (the machine may be busy). What is asserted: the last
// text is the one shown, and no diagram was drawn again while typing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPreview, ASSET_BASE } from './harness.mjs';
import { makeSpec } from './specs.mjs';

const EDITS = 15;
const INTERVAL = 200;

let browser;

before(async () => {
  browser = await launch();
});

after(async () => {
  await browser?.close();
});

// Counts the diagrams Mermaid lays out and notes when each new text of the
// typing paragraph reaches the page and the frame that paints it.
function instrument({ line }) {
  window.__bench = { draws: 0, shown: [] };
  const run = mermaid.run.bind(mermaid);
  mermaid.run = async (options = {}) => {
    window.__bench.draws += Array.from(options.nodes || []).filter((n) => !n.getAttribute('data-processed')).length;
    return run(options);
  };
  const render = mermaid.render.bind(mermaid);
  mermaid.render = async (...args) => {
    window.__bench.draws += 1;
    return render(...args);
  };
  let last = null;
  const observer = new MutationObserver(() => {
    const el = document.querySelector(`#content [data-line="${line}"]`);
    const text = el ? el.textContent : null;
    if (text === last) return;
    last = text;
    const entry = { text, shownAt: Date.now(), paintedAt: 0 };
    window.__bench.shown.push(entry);
    requestAnimationFrame(() => {
      entry.paintedAt = Date.now();
    });
  });
  observer.observe(document.getElementById('content'), { childList: true, subtree: true, characterData: true });
}

function idle(page, ms) {
  return page.evaluate((wait) => new Promise((resolve) => setTimeout(resolve, wait)), ms);
}

async function typing(name, spec) {
  const preview = await openPreview(browser, { viewport: { width: 1000, height: 800 } });
  try {
    const { page } = preview;
    const input = { assetBase: ASSET_BASE, theme: 'light', noteFolder: '', showFrontMatter: true };
    const started = Date.now();
    await page.evaluate((arg) => MD.render(arg), { ...input, text: spec.text });
    await preview.waitForMessage('rendered');
    const firstRender = Date.now() - started;
    await idle(page, 500);
    await page.evaluate(instrument, { line: spec.typingLine });
    await preview.clearMessages();

    const sent = [];
    const calls = [];
    const begin = Date.now() + 50;
    for (let i = 1; i <= EDITS; i += 1) {
      const wait = begin + i * INTERVAL - Date.now();
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      const text = spec.text.replace(spec.marker, spec.marker + 'x'.repeat(i));
      sent.push(Date.now());
      // Sent without waiting for an answer, as the host's scripts are.
      calls.push(page.evaluate((arg) => {
        MD.render(arg);
      }, { ...input, text }));
    }
    await Promise.all(calls);
    const finalText = `${spec.marker}${'x'.repeat(EDITS)}`.trim();
    await page.waitForFunction((t) => window.__bench.shown.some((s) => s.text === t && s.paintedAt), finalText, { timeout: 60000 });
    await idle(page, 1500);
    const bench = await page.evaluate(() => window.__bench);

    const shownTexts = bench.shown.filter((s) => s.text && s.text.startsWith('Typing here: x'));
    const last = shownTexts.find((s) => s.text === finalText);
    const latency = (s) => s.paintedAt - sent[s.text.length - finalText.length + EDITS - 1];
    const lags = shownTexts.map(latency);
    const figures = {
      document: `${Math.round(spec.text.length / 1024)} KB`,
      firstRenderWithDiagramsMs: firstRender,
      lastPaintedAfterSentMs: last.paintedAt - sent[EDITS - 1],
      worstLagMs: Math.max(...lags),
      rendersShown: shownTexts.length,
      diagramsDrawnWhileTyping: bench.draws,
    };
    return { figures, last, preview };
  } catch (e) {
    await preview.close();
    throw e;
  }
}

for (const [name, size, diagrams] of [['100 KB spec, 3 diagrams', 100 * 1024, 3], ['30 KB spec, 10 diagrams', 30 * 1024, 10]]) {
  test(`typing into a ${name}: the last text is painted, no diagram is drawn again`, async (t) => {
    const spec = makeSpec({ size, diagrams });
    const { figures, last, preview } = await typing(name, spec);
    try {
      t.diagnostic(`${name}: ${JSON.stringify(figures)}`);
      assert.ok(last, 'the last text was shown');
      assert.equal(figures.diagramsDrawnWhileTyping, 0, 'edits outside diagrams redraw none');
      const drawn = await preview.page.evaluate(() => document.querySelectorAll('#content pre.mermaid svg').length);
      assert.equal(drawn, diagrams, 'every diagram is still on the page');
    } finally {
      await preview.close();
    }
  });
}

test('a comment of 20,000 spaces is one comment, not a marker (time printed)', async (t) => {
  const preview = await openPreview(browser);
  try {
    const text = `# Long comment\n\n<!--${' '.repeat(20000)}x -->\n\nAfter it.\n`;
    const ms = await preview.page.evaluate(async (arg) => {
      const started = performance.now();
      await MD.render(arg);
      return Math.round(performance.now() - started);
    }, { assetBase: ASSET_BASE, text });
    t.diagnostic(`render with a 20,000-space comment: ${ms} ms`);
    const seen = await preview.page.evaluate(() => ({
      markers: document.querySelectorAll('#content .island-marker').length,
      text: document.getElementById('content').textContent.replace(/\s+/g, ' ').trim(),
    }));
    assert.deepEqual(seen, { markers: 0, text: 'Long comment After it.' });
  } finally {
    await preview.close();
  }
});
