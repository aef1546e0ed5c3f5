// Which image addresses load, from where, and what stands in for the others.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPreview, png, ASSET_BASE } from './harness.mjs';

let browser;
let preview;

before(async () => {
  browser = await launch();
  preview = await openPreview(browser, {
    repo: {
      'pic.png': png(4, 3, [200, 30, 30]),
      'docs/img/a b.png': png(5, 2, [30, 200, 30]),
      'docs/shot.png': png(2, 2, [30, 30, 200]),
      'wide.png': png(2000, 300, [90, 90, 90]),
      // Every picture a case below loads exists, so none turns into a notice
      // while the case looks at it.
      'docs/\u2713.png': png(2, 2, [0, 0, 0]),
      '%zz.png': png(2, 2, [0, 0, 0]),
      'shot.PNG': png(2, 2, [0, 0, 0]),
      'a.jpeg': png(2, 2, [0, 0, 0]),
      'a.webp': png(2, 2, [0, 0, 0]),
      'a.svg': '<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>',
    },
  });
});

after(async () => {
  await preview?.close();
  await browser?.close();
});

async function imageOf(markdown, noteFolder) {
  await preview.render({ text: markdown, noteFolder });
  return preview.page.evaluate(() => {
    const content = document.querySelector('#content');
    const img = content.querySelector('img');
    const unavailable = content.querySelector('.image-unavailable');
    return {
      src: img ? img.getAttribute('src') : null,
      raw: img ? img.getAttribute('data-raw-src') : null,
      unavailable: unavailable ? [unavailable.textContent, unavailable.title] : null,
    };
  });
}

// [note folder, markdown, expected repository path or null for refused]
const CASES = [
  ['', '![](pic.png)', 'pic.png'],
  ['', '![](./pic.png)', 'pic.png'],
  ['docs', '![](<img/a b.png>)', 'docs/img/a%20b.png'],
  ['docs', '![](img/a%20b.png)', 'docs/img/a%20b.png'],
  ['docs', '![](../pic.png)', 'pic.png'],
  ['docs/deeper', '![](../shot.png)', 'docs/shot.png'],
  ['docs', '![](img//./a%20b.png)', 'docs/img/a%20b.png'],
  ['', '![](docs/%E2%9C%93.png)', 'docs/%E2%9C%93.png'],
  ['', '![](../pic.png)', null],
  ['docs', '![](../../pic.png)', null],
  ['', '![](a/../../pic.png)', null],
  ['', '![](..\\pic.png)', null],
  ['docs', '<img src="..\\..\\pic.png">', null],
  ['docs', '<img src="img\\..\\..\\..\\pic.png">', null],
  ['', '![](pic.png?raw=1)', null],
  ['', '![](pic.png#frag)', null],
  ['', '![](/pic.png)', null],
  ['', '![](C:\\pic.png)', null],
  ['', '![](https://remote.example/x.png)', null],
  ['', '![](http://remote.example/x.png)', null],
  ['', '![](nimbet-remote://x.png)', null],
  ['', '![](data:image/png;base64,iVBORw0KGgo=)', null],
  ['', '![](%zz.png)', '%25zz.png'],
  ['', '<img src="%zz.png">', null],
  ['', '![](%00.png)', null],
  ['', '![](./)', null],
  ['', '<img src="//remote.example/x.png">', null],
  ['', '<img src="file:///C:/pic.png">', null],
  ['', '<img src="\\\\server\\share\\pic.png">', null],
  ['', '![](tools/run.hta)', null],
  ['', '![](setup.bat)', null],
  ['', '![](pic)', null],
  ['', '![](pic.png.exe)', null],
  ['', '![](shot.PNG)', 'shot.PNG'],
  ['', '![](a.jpeg)', 'a.jpeg'],
  ['', '![](a.svg)', 'a.svg'],
  ['', '![](a.webp)', 'a.webp'],
];

for (const [folder, markdown, expected] of CASES) {
  test(`image ${markdown} in ${JSON.stringify(folder)} ${expected ? `loads ${expected}` : 'is refused'}`, async () => {
    const seen = await imageOf(markdown, folder);
    if (expected) {
      assert.equal(seen.src, ASSET_BASE + expected);
      assert.equal(seen.unavailable, null);
    } else {
      assert.equal(seen.src, null, 'no image element is left');
      assert.equal(seen.unavailable?.[0], '[image unavailable]');
    }
  });
}

test('a refused image keeps its address as the tooltip', async () => {
  const seen = await imageOf('![](pic.png?raw=1)', '');
  assert.deepEqual(seen.unavailable, ['[image unavailable]', 'pic.png?raw=1']);
});

test('accepted images load from the repository host and get a copy button', async () => {
  await preview.render({ text: '![one](<img/a b.png>)', noteFolder: 'docs' });
  await preview.page.waitForFunction(() => document.querySelector('#content img')?.complete);
  const seen = await preview.page.evaluate(() => {
    const img = document.querySelector('#content img');
    const frame = img.parentElement;
    const copy = frame.querySelector('a.copy-image');
    return {
      size: [img.naturalWidth, img.naturalHeight],
      raw: img.dataset.rawSrc,
      frame: frame.className,
      copy: copy && [copy.getAttribute('href'), copy.getAttribute('aria-label'), copy.title, !!copy.querySelector('svg')],
    };
  });
  assert.deepEqual(seen, {
    size: [5, 2],
    raw: 'img/a%20b.png',
    frame: 'image-frame',
    copy: ['nimbet-image://copy/docs/img/a%20b.png', 'Copy image', 'Copy image', true],
  });
});

test('an image inside a link has no frame and no copy button', async () => {
  await preview.render({ text: '[![x](img/a%20b.png)](other.md)', noteFolder: 'docs' });
  const seen = await preview.page.evaluate(() => ({
    frames: document.querySelectorAll('#content .image-frame').length,
    copies: document.querySelectorAll('#content .copy-image').length,
    src: document.querySelector('#content a > img').getAttribute('src'),
  }));
  assert.deepEqual(seen, { frames: 0, copies: 0, src: `${ASSET_BASE}docs/img/a%20b.png` });
});

test('an image that fails to load is replaced by a notice', async () => {
  await preview.render({ text: '![gone](missing.png)\n\n[![gone](missing2.png)](x.md)' });
  await preview.page.waitForFunction(() => document.querySelectorAll('#content .broken-image').length === 2);
  const seen = await preview.page.evaluate(() => ({
    notices: Array.from(document.querySelectorAll('#content .broken-image'), (s) => s.textContent),
    frames: document.querySelectorAll('#content .image-frame').length,
    images: document.querySelectorAll('#content img').length,
  }));
  assert.deepEqual(seen, {
    notices: ['⚠︎ Image not found: missing.png', '⚠︎ Image not found: missing2.png'],
    frames: 0,
    images: 0,
  });
});

test('srcset is removed and raw HTML images follow the same rules', async () => {
  await preview.render({ text: '<img src="pic.png" srcset="https://remote.example/big.png 2x">' });
  const seen = await preview.page.evaluate(() => {
    const img = document.querySelector('#content img');
    return [img.getAttribute('src'), img.hasAttribute('srcset'), img.dataset.rawSrc];
  });
  assert.deepEqual(seen, [`${ASSET_BASE}pic.png`, false, 'pic.png']);
});

test('no image request leaves the two hosts', async () => {
  assert.deepEqual(preview.outside, []);
});

test('the copy button stands beside its picture, level with its top, never over it or below it', async () => {
  await preview.render({ text: '![tiny](pic.png)\n\n![wide](wide.png)', noteFolder: '' });
  await preview.page.waitForFunction(() => Array.from(document.querySelectorAll('#content img')).every((i) => i.complete && i.naturalWidth));
  const boxes = await preview.page.evaluate(() => Array.from(document.querySelectorAll('#content .image-frame'), (frame) => {
    const rect = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    };
    return { frame: rect(frame), img: rect(frame.querySelector('img')), copy: rect(frame.querySelector('.copy-image')) };
  }));
  assert.equal(boxes.length, 2);
  for (const { frame, img, copy } of boxes) {
    const overlap = copy.left < img.right && img.left < copy.right && copy.top < img.bottom && img.top < copy.bottom;
    assert.equal(overlap, false, 'the button covers no part of the picture');
    assert.ok(copy.left >= img.right, 'the button is to the right of the picture');
    assert.equal(Math.round(copy.top), Math.round(img.top), 'level with the picture\'s top');
    assert.ok(copy.bottom <= frame.bottom + 0.5, 'inside the frame, not hanging below it');
  }
  const article = await preview.page.$eval('#content', (el) => el.getBoundingClientRect().right);
  assert.ok(boxes[1].copy.right <= article, 'a wide picture leaves room for its button');
});
