// Renders a sample spec in light and dark mode and saves both as PNG, to look
// at the page as a person would.
//
//   node preview/tests/screenshot.mjs [output folder]   (default: the temp folder)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, openPreview, png } from './harness.mjs';

const SPEC = `---
id: FEAT-brave-otter-7K2M
type: feature
status: proposed
---
# Product spec

Scrivana keeps the **spec** and the work items together.[^1] See [the tasks](.plans/tasks) or [the web](https://example.com/).

> [!NOTE]
> Items are Markdown files with YAML front matter.

## Tasks

- [x] Write the outline
- [ ] ! @docs Describe the preview · due 2026-12-24
- [ ] Review weekly · every week from 2026-12-01

## Formulas

Inline $e^{i\\pi} + 1 = 0$ and a block:

$$
\\int_0^1 x^2\\,dx = \\frac{1}{3}
$$

## Diagram

\`\`\`mermaid
graph LR; Spec-->Items; Items-->Code
\`\`\`

## Code

\`\`\`cpp
int main() { return 0; } // entry
\`\`\`

| column | value |
|---|---|
| cost | $5 and $6 |

![diagram](images/pic.png) ![icon](images/icon.png)

Auto-tagged: #preview #safety

A <mark>marked phrase</mark>, a missing ![gone](images/gone.png) and a refused ![outside](../x.png) picture.

<details>
<summary>Raw HTML details</summary>

Inside the details block.

</details>

\`\`\`powershell
Get-ChildItem -Path $env:TEMP | Where-Object { $_.Length -gt 0 }
\`\`\`

\`\`\`mermaid
graph LR; Broken-->
\`\`\`

[^1]: The front matter above shows as "Metadata".
`;

const outDir = process.argv[2] || os.tmpdir();
fs.mkdirSync(outDir, { recursive: true });
const browser = await launch();
try {
  for (const theme of ['light', 'dark']) {
    const preview = await openPreview(browser, {
      repo: { 'spec.md': SPEC, 'images/pic.png': png(160, 60, [80, 140, 220]), 'images/icon.png': png(12, 12, [220, 120, 40]) },
      viewport: { width: 900, height: 1600 },
    });
    try {
      await preview.render({ text: SPEC, theme });
      await preview.waitForMessage('rendered');
      await preview.page.waitForFunction(() => document.querySelectorAll('#content img').length === 2
        && Array.from(document.querySelectorAll('#content img')).every((img) => img.complete)
        && document.querySelector('#content .broken-image'));
      await preview.page.evaluate(() => document.fonts.ready);
      const file = path.join(outDir, `preview-${theme}.png`);
      await preview.page.screenshot({ path: file, fullPage: true });
      console.log(file);
    } finally {
      await preview.close();
    }
  }
} finally {
  await browser.close();
}
