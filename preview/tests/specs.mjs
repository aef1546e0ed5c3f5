// Generated spec documents of a given size for the typing benchmark and the
// incremental-render checks: headings, prose with inline code, links and
// formulas, lists, task lists, tables, code fences, callouts, footnotes, raw
// HTML and a number of diagrams spread evenly through the text. The same
// arguments always give the same text.

const WORDS = (
  'the item list shows every open feature bug and task of the repository with its status priority and due date ' +
  'a user edits the spec in the editor while the preview follows the caret and the assistant proposes changes ' +
  'each change is reviewed hunk by hunk before anything is written to disk and no data is ever lost on failure ' +
  'attachments live beside the document in images and attachments folders and are listed in the front matter ' +
  'settings are read afresh at every use and written whole so a crash never leaves a half written file behind'
).split(' ');

// A small deterministic generator, so the documents never change between runs.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 0x100000000;
  };
}

function sentence(rnd) {
  const n = 8 + Math.floor(rnd() * 14);
  const words = Array.from({ length: n }, () => WORDS[Math.floor(rnd() * WORDS.length)]);
  const k = Math.floor(rnd() * n);
  if (rnd() < 0.3) words[k] = `\`${words[k]}_id\``;
  else if (rnd() < 0.2) words[k] = `[${words[k]}](docs/${words[k]}.md)`;
  else if (rnd() < 0.15) words[k] = `**${words[k]}**`;
  else if (rnd() < 0.08) words[k] = `$x_{${k}}^2$`;
  words[0] = words[0][0].toUpperCase() + words[0].slice(1);
  return `${words.join(' ')}.`;
}

function paragraph(rnd) {
  return Array.from({ length: 3 + Math.floor(rnd() * 4) }, () => sentence(rnd)).join(' ');
}

const DIAGRAMS = [
  (i) => `graph TD\n  A${i}[Editor] -->|text| B${i}(Preview)\n  B${i} --> C${i}{Diagrams?}\n  C${i} -->|yes| D${i}[Draw]\n  C${i} -->|no| E${i}[Done]`,
  (i) => `sequenceDiagram\n  participant App\n  participant Page\n  App->>Page: MD.render ${i}\n  Page-->>App: rendered\n  App->>Page: MD.scrollToLine`,
  (i) => `graph LR\n  S${i}[spec.md] --> I${i}[items]\n  I${i} --> T${i}[tasks]\n  I${i} --> F${i}[features]\n  T${i} --> R${i}[review]`,
];

function block(rnd, i) {
  const kind = i % 9;
  switch (kind) {
    case 0:
      return `## ${i}. ${sentence(rnd).slice(0, 40).replace(/[`*[\]().$_^{}]/g, '')}`;
    case 1:
      return Array.from({ length: 4 }, () => `- ${sentence(rnd)}`).join('\n');
    case 2:
      return [
        `- [ ] ! @docs ${sentence(rnd)} · due 2026-0${1 + (i % 9)}-1${i % 10}`,
        `- [x] ${sentence(rnd)}`,
        `- [ ] ${sentence(rnd)}`,
      ].join('\n');
    case 3:
      return ['| field | type | meaning |', '|---|:-:|---|', ...Array.from({ length: 4 }, (_, r) => `| f${r} | text | ${sentence(rnd)} |`)].join('\n');
    case 4:
      return ['```cpp', `int handle_${i}(const Item& item) {`, '  if (item.done) return 0; // nothing to do', `  return item.priority * ${i};`, '}', '```'].join('\n');
    case 5:
      return `> [!NOTE]\n> ${sentence(rnd)}`;
    case 6:
      return `${paragraph(rnd)}[^n${i}]\n\n[^n${i}]: ${sentence(rnd)}`;
    case 7:
      return `<details>\n<summary>More on ${i}</summary>\n\n${sentence(rnd)}\n\n</details>`;
    default:
      return paragraph(rnd);
  }
}

// A spec of about `size` characters with `diagrams` Mermaid fences. The
// paragraph "Typing here: ..." sits in the middle, away from every diagram;
// `typingLine` is its 0-based source line.
export function makeSpec({ size, diagrams, seed = 7 }) {
  const rnd = random(seed);
  const blocks = ['---', 'id: SPEC-1', 'title: Generated spec', '---', '# Product spec'];
  let length = 0;
  for (let i = 0; length < size; i += 1) {
    const text = block(rnd, i);
    blocks.push(text);
    length += text.length + 2;
  }
  // Diagrams at even intervals, none next to the typing paragraph.
  const body = blocks.slice(5);
  const middle = Math.floor(body.length / 2);
  body.splice(middle, 0, 'Typing here: ');
  for (let d = 0; d < diagrams; d += 1) {
    let at = Math.floor(((d + 0.5) * body.length) / diagrams);
    if (Math.abs(at - body.indexOf('Typing here: ')) < 3) at += 4;
    body.splice(at, 0, `\`\`\`mermaid\n${DIAGRAMS[d % DIAGRAMS.length](d)}\n\`\`\``);
  }
  const head = `${blocks.slice(0, 4).join('\n')}\n${blocks[4]}`;
  const text = `${head}\n\n${body.join('\n\n')}\n`;
  const before = text.slice(0, text.indexOf('Typing here: '));
  return { text, typingLine: before.split('\n').length - 1, marker: 'Typing here: ' };
}
