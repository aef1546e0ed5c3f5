// The preview page: Markdown in, a cleaned GitHub-styled article out.
//
// The page never acts on its own: task boxes, links, images and copy buttons
// become messages to the host (window.chrome.webview), which decides what to
// do. The host drives the page with MD.render(...) and MD.scrollToLine(...).
'use strict';

(function () {
  const DARK_BACKGROUND = '#0d1117';
  const LIGHT_BACKGROUND = '#ffffff';
  const MERMAID_FONTS = '-apple-system, BlinkMacSystemFont, "Segoe UI Variable", "Segoe UI", sans-serif';
  const COPY_PREFIX = 'nimbet-image://copy/';

  const state = {
    assetBase: 'nimbet-asset://local/',
    noteFolder: '',
    theme: 'light',
    showFrontMatter: true,
    renders: 0,
  };

  function post(message) {
    const host = window.chrome && window.chrome.webview;
    if (!host || typeof host.postMessage !== 'function') return;
    try {
      host.postMessage(message);
    } catch (e) {
      // Outside a web view there is nobody to tell.
    }
  }

  function escapeHtml(text) {
    return String(text)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;');
  }

  // Heading ids: lower-case, trimmed, tags out, only letters, digits, "_",
  // "-" and spaces kept, spaces to "-".
  function slug(text) {
    return String(text)
      .toLowerCase()
      .trim()
      .replace(/<[^>]*>/g, '')
      .replace(/[^\p{L}\p{N}_\- ]/gu, '')
      .replace(/ /g, '-');
  }

  // ---------------------------------------------------------------- formulas

  function renderFormula(source, display) {
    try {
      return katex.renderToString(source, { displayMode: display, throwOnError: false });
    } catch (e) {
      return `<span class="math-error">${escapeHtml(source)}</span>`;
    }
  }

  function isSpaceOrTab(ch) {
    return ch === ' ' || ch === '\t';
  }

  // "$x$" inline and "$$x$$" within a paragraph. A lone "$" stays text unless
  // it opens a formula that closes properly, so prices like "$5 and $6" survive.
  function mathInline(state, silent) {
    const src = state.src;
    const start = state.pos;
    if (src[start] !== '$') return false;

    if (src[start + 1] === '$') {
      const close = src.indexOf('$$', start + 2);
      if (close < 0) return false;
      if (!silent) {
        const token = state.push('math_inline_display', 'math', 0);
        token.content = src.slice(start + 2, close);
        token.markup = '$$';
      }
      state.pos = close + 2;
      return true;
    }

    const next = src[start + 1];
    if (next === undefined || isSpaceOrTab(next)) return false;
    let close = start + 1;
    for (;;) {
      close = src.indexOf('$', close);
      if (close < 0) return false;
      if (src[close - 1] !== '\\') break;
      close += 1;
    }
    const content = src.slice(start + 1, close);
    if (content === '' || isSpaceOrTab(content[content.length - 1])) return false;
    const after = src[close + 1];
    if (after !== undefined && after >= '0' && after <= '9') return false;
    if (!silent) {
      const token = state.push('math_inline', 'math', 0);
      token.content = content;
      token.markup = '$';
    }
    state.pos = close + 1;
    return true;
  }

  // "$$ ... $$" blocks, on one line or over several.
  function mathBlock(state, startLine, endLine, silent) {
    const src = state.src;
    if (state.sCount[startLine] - state.blkIndent >= 4) return false;
    const begin = state.bMarks[startLine] + state.tShift[startLine];
    const lineEnd = state.eMarks[startLine];
    if (begin + 2 > lineEnd || src.slice(begin, begin + 2) !== '$$') return false;

    const rest = src.slice(begin + 2, lineEnd);
    const trimmed = rest.trim();
    let content;
    let last;
    if (trimmed.length > 2 && trimmed.endsWith('$$')) {
      content = trimmed.slice(0, -2);
      last = startLine;
    } else {
      const lines = [rest];
      let line = startLine + 1;
      for (; line < endLine; line += 1) {
        const from = state.bMarks[line] + state.tShift[line];
        const to = state.eMarks[line];
        if (from < to && state.sCount[line] < state.blkIndent) return false;
        const text = src.slice(from, to);
        const end = text.trimEnd();
        if (end.endsWith('$$')) {
          lines.push(end.slice(0, -2));
          break;
        }
        lines.push(text);
      }
      if (line >= endLine) return false;
      content = lines.join('\n');
      last = line;
    }
    if (silent) return true;

    const token = state.push('math_block', 'math', 0);
    token.block = true;
    token.content = content;
    token.markup = '$$';
    token.map = [startLine, last + 1];
    state.line = last + 1;
    return true;
  }

  // ---------------------------------------------------------------- callouts

  const CALLOUT_ICONS = {
    note: '<circle cx="8" cy="8" r="6.25" fill="none" stroke="currentColor" stroke-width="1.5"/><rect x="7.25" y="7" width="1.5" height="4.5" rx=".75"/><circle cx="8" cy="4.9" r=".95"/>',
    tip: '<path d="M8 1.5a4.5 4.5 0 0 0-2.7 8.1c.4.3.7.8.7 1.3v.6h4v-.6c0-.5.3-1 .7-1.3A4.5 4.5 0 0 0 8 1.5Z" fill="none" stroke="currentColor" stroke-width="1.4"/><rect x="6" y="12.5" width="4" height="1.5" rx=".75"/>',
    important: '<path d="M2.5 2h11a1 1 0 0 1 1 1v7.5a1 1 0 0 1-1 1H8l-3.5 3v-3h-2a1 1 0 0 1-1-1V3a1 1 0 0 1 1-1Z" fill="none" stroke="currentColor" stroke-width="1.4"/><rect x="7.25" y="4" width="1.5" height="4" rx=".75"/><circle cx="8" cy="9.6" r=".9"/>',
    warning: '<path d="M8 1.8 14.6 13.5H1.4Z" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linejoin="round"/><rect x="7.25" y="5.8" width="1.5" height="4" rx=".75"/><circle cx="8" cy="11.6" r=".9"/>',
    caution: '<path d="M5.3 1.5h5.4l3.8 3.8v5.4l-3.8 3.8H5.3l-3.8-3.8V5.3Z" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linejoin="round"/><rect x="7.25" y="4.3" width="1.5" height="4.5" rx=".75"/><circle cx="8" cy="11" r=".9"/>',
  };
  const CALLOUT_MARKER = /^\[!(note|tip|important|warning|caution)\][ \t]*(?:\r?\n|$)/i;

  function callouts(state) {
    const tokens = state.tokens;
    for (let i = 0; i + 2 < tokens.length; i += 1) {
      const open = tokens[i];
      if (open.type !== 'blockquote_open') continue;
      if (tokens[i + 1].type !== 'paragraph_open' || tokens[i + 2].type !== 'inline') continue;
      const inline = tokens[i + 2];
      const match = CALLOUT_MARKER.exec(inline.content);
      if (!match) continue;
      const kind = match[1].toLowerCase();
      const name = kind[0].toUpperCase() + kind.slice(1);
      open.attrJoin('class', `markdown-alert markdown-alert-${kind}`);
      inline.content = inline.content.slice(match[0].length);

      const title = new state.Token('html_block', '', 0);
      title.level = open.level + 1;
      title.content =
        `<p class="markdown-alert-title"><svg class="octicon" viewBox="0 0 16 16" width="16" height="16" fill="currentColor" aria-hidden="true">${CALLOUT_ICONS[kind]}</svg>${name}</p>\n`;
      title.meta = { calloutTitle: true };
      if (inline.content.trim() === '') {
        tokens.splice(i + 1, 3, title);
      } else {
        tokens.splice(i + 1, 0, title);
      }
    }
  }

  // ---------------------------------------------------------------- markdown

  function highlight(code, lang) {
    if (!lang) return '';
    const name = lang.toLowerCase();
    if (name === 'mermaid') return '';
    if (typeof hljs !== 'undefined' && hljs.getLanguage(name)) {
      try {
        return hljs.highlight(code, { language: name, ignoreIllegals: true }).value;
      } catch (e) {
        return '';
      }
    }
    return '';
  }

  function fenceLanguage(info) {
    return (info || '').trim().split(/\s+/)[0].toLowerCase();
  }

  const LINE_TYPES = new Set(['fence', 'code_block', 'hr', 'html_block', 'math_block']);

  function sourceLines(state) {
    for (const token of state.tokens) {
      if (!token.map) continue;
      if (token.nesting === 1 || LINE_TYPES.has(token.type)) token.attrSet('data-line', String(token.map[0]));
    }
  }

  function headingIds(state) {
    const seen = new Map();
    const tokens = state.tokens;
    for (let i = 0; i + 1 < tokens.length; i += 1) {
      if (tokens[i].type !== 'heading_open') continue;
      const inline = tokens[i + 1];
      const text = (inline.children || [])
        .filter((t) => t.type === 'text' || t.type === 'code_inline')
        .map((t) => t.content)
        .join('');
      const base = slug(text);
      const count = seen.get(base) || 0;
      seen.set(base, count + 1);
      tokens[i].attrSet('id', count === 0 ? base : `${base}-${count}`);
    }
  }

  const ISLAND = /^ {0,3}<!--\s*(\/?)\s*island\s*:\s*(.*?)\s*-->$/i;

  function cleanSvg(source) {
    if (typeof DOMPurify === 'undefined') return `<pre>${escapeHtml(source)}</pre>`;
    const clean = DOMPurify.sanitize(source, {
      USE_PROFILES: { svg: true, svgFilters: true },
      FORBID_TAGS: ['script', 'foreignObject', 'use', 'image', 'a'],
      FORBID_ATTR: ['xlink:href', 'href'],
    });
    // Only references inside the drawing itself ("#id") may stay. In the
    // serialised markup a quote inside an attribute reads "&quot;".
    return String(clean).replace(/url\(\s*(?!(?:\s|"|'|&quot;|&#39;|&apos;)*#)[^)]*\)/gi, 'none');
  }

  function buildMarkdown() {
    const md = window.markdownit({ html: true, linkify: true, typographer: false, highlight });
    md.use(window.markdownitFootnote);
    md.use(window.markdownitTaskLists, { enabled: true, label: false });

    md.core.ruler.push('source_lines', sourceLines);
    const renderHtmlBlock = md.renderer.rules.html_block;
    md.renderer.rules.html_block = (tokens, idx, options, env, self) => {
      const token = tokens[idx];
      if (token.level === 0) {
        const match = ISLAND.exec(token.content.replace(/[\r\n]+$/, ''));
        if (match) {
          return `<span class="island-marker" hidden data-island="${escapeHtml(match[2])}" data-island-end="${match[1] ? '1' : '0'}"></span>\n`;
        }
      }
      return renderHtmlBlock(tokens, idx, options, env, self);
    };
    md.core.ruler.push('heading_ids', headingIds);
    md.core.ruler.after('block', 'callouts', callouts);
    md.inline.ruler.after('escape', 'math_inline', mathInline);
    md.block.ruler.after('blockquote', 'math_block', mathBlock, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });

    md.renderer.rules.math_inline = (tokens, idx) => renderFormula(tokens[idx].content, false);
    md.renderer.rules.math_inline_display = (tokens, idx) => renderFormula(tokens[idx].content, true);
    md.renderer.rules.math_block = (tokens, idx) => {
      const token = tokens[idx];
      return `<div class="math-block" data-line="${escapeHtml(token.attrGet('data-line') || '')}">${renderFormula(token.content, true)}</div>\n`;
    };

    const renderFence = md.renderer.rules.fence;
    md.renderer.rules.fence = (tokens, idx, options, env, self) => {
      const token = tokens[idx];
      const lang = fenceLanguage(md.utils.unescapeAll(token.info));
      const line = escapeHtml(token.attrGet('data-line') || '');
      if (lang === 'mermaid') return `<pre class="mermaid" data-line="${line}">${escapeHtml(token.content)}</pre>\n`;
      if (lang === 'svg') return `<div class="svg-block" data-line="${line}">${cleanSvg(token.content)}</div>\n`;
      return renderFence(tokens, idx, options, env, self).replace(/^<pre>/, '<pre class="hljs-block">');
    };

    const renderImage = md.renderer.rules.image;
    md.renderer.rules.image = (tokens, idx, options, env, self) => {
      const token = tokens[idx];
      token.attrSet('data-raw-src', token.attrGet('src') || '');
      return renderImage(tokens, idx, options, env, self);
    };
    return md;
  }

  const md = buildMarkdown();

  // ------------------------------------------------------------ front matter

  const OPEN_FENCE = /^---[ \t]*$/;
  const CLOSE_FENCE = /^(?:---|\.\.\.)[ \t]*$/;

  // Splits a leading YAML block off. The body keeps one LF per front-matter
  // line so markdown-it's line numbers stay those of the whole document.
  function splitFrontMatter(text) {
    const lines = [];
    let pos = 0;
    while (pos <= text.length) {
      const lf = text.indexOf('\n', pos);
      const end = lf < 0 ? text.length : lf;
      const body = text.slice(pos, end).replace(/\r$/, '');
      lines.push({ body, next: lf < 0 ? text.length : lf + 1 });
      if (lf < 0) break;
      pos = lf + 1;
    }
    if (!lines.length || !OPEN_FENCE.test(lines[0].body)) return null;
    for (let i = 2; i < lines.length; i += 1) {
      if (CLOSE_FENCE.test(lines[i].body)) {
        return {
          yaml: lines.slice(1, i).map((l) => l.body).join('\n'),
          body: '\n'.repeat(i + 1) + text.slice(lines[i].next),
        };
      }
    }
    return null;
  }

  // --------------------------------------------------------------- sanitizer

  const FORBID_TAGS = ['style', 'link', 'iframe', 'object', 'embed', 'form', 'base', 'script', 'foreignObject'];
  // DOMPurify's own list without "file:": a file address in a document could
  // reach network shares and leak the user's credentials.
  const ALLOWED_URI = /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|matrix):|[^a-z]|[a-z+.\-]+(?:[^a-z+.\-:]|$))/i;
  const HEADING = /^h[1-6]$/;
  const PLAIN_ID = /^[\p{L}\p{N}_-]+$/u;

  // DOMPurify drops ids that shadow document properties ("links", "title",
  // "images"...), which would make those headings unreachable as anchors. A
  // heading id made only of letters, digits, "_" and "-" can't shadow anything
  // the page relies on, so it is kept.
  if (typeof DOMPurify !== 'undefined') {
    DOMPurify.addHook('uponSanitizeAttribute', (node, data) => {
      if (data.attrName === 'id' && HEADING.test(node.nodeName.toLowerCase()) && PLAIN_ID.test(data.attrValue)) {
        data.forceKeepAttr = true;
      }
    });
  }

  function sanitize(html) {
    return DOMPurify.sanitize(html, { FORBID_TAGS, ALLOWED_URI_REGEXP: ALLOWED_URI });
  }

  // ------------------------------------------------------------------ images

  const SCHEME = /^[A-Za-z][A-Za-z0-9+.\-]*:/;

  // The repository-relative, URI-encoded path of an image written in the
  // document, or null when the address must not be loaded.
  function localImagePath(address, noteFolder) {
    let text = String(address).trim();
    if (text.length >= 2 && text[0] === '<' && text[text.length - 1] === '>') text = text.slice(1, -1);
    if (text === '' || text[0] === '/' || text[0] === '\\') return null;
    if (text.includes('?') || text.includes('#') || SCHEME.test(text)) return null;
    let decoded;
    try {
      decoded = decodeURIComponent(text);
    } catch (e) {
      return null;
    }
    if (decoded.includes('\0')) return null;
    const parts = noteFolder.split('/').filter((p) => p !== '');
    // A backslash separates folders on Windows too, so "..\" climbs as well.
    for (const part of decoded.split(/[/\\]/)) {
      if (part === '' || part === '.') continue;
      if (part === '..') {
        if (!parts.length) return null;
        parts.pop();
        continue;
      }
      parts.push(part);
    }
    if (!parts.length) return null;
    return parts.map(encodeURIComponent).join('/');
  }

  const COPY_ICON =
    '<svg viewBox="0 0 16 16" width="14" height="14" fill="currentColor" aria-hidden="true"><path d="M5.5 1h7A1.5 1.5 0 0 1 14 2.5v7a1.5 1.5 0 0 1-1.5 1.5h-7A1.5 1.5 0 0 1 4 9.5v-7A1.5 1.5 0 0 1 5.5 1Zm0 1.3a.2.2 0 0 0-.2.2v7c0 .1.1.2.2.2h7a.2.2 0 0 0 .2-.2v-7a.2.2 0 0 0-.2-.2Z"/><path d="M2 5.5A1.5 1.5 0 0 1 3 4.1v1.5a.2.2 0 0 0 0 .1v7c0 .1.1.2.2.2h7a.2.2 0 0 0 .1 0H12a1.5 1.5 0 0 1-1.5 1.1h-7A1.5 1.5 0 0 1 2 12.5Z"/></svg>';

  function brokenImage(raw) {
    const span = document.createElement('span');
    span.className = 'broken-image';
    span.textContent = `\u26a0\ufe0e Image not found: ${raw}`;
    return span;
  }

  function processImages(article) {
    for (const img of Array.from(article.querySelectorAll('img'))) {
      const raw = img.getAttribute('data-raw-src') ?? img.getAttribute('src') ?? '';
      img.setAttribute('data-raw-src', raw);
      img.removeAttribute('srcset');
      const local = localImagePath(raw, state.noteFolder);
      if (local === null) {
        img.removeAttribute('src');
        const span = document.createElement('span');
        span.className = 'image-unavailable';
        span.textContent = '[image unavailable]';
        span.title = raw;
        img.replaceWith(span);
        continue;
      }
      let shown = img;
      if (!img.closest('a')) {
        const frame = document.createElement('span');
        frame.className = 'image-frame';
        img.replaceWith(frame);
        frame.appendChild(img);
        const copy = document.createElement('a');
        copy.className = 'copy-image';
        copy.setAttribute('href', COPY_PREFIX + local);
        copy.setAttribute('aria-label', 'Copy image');
        copy.title = 'Copy image';
        copy.innerHTML = COPY_ICON;
        frame.appendChild(copy);
        shown = frame;
      }
      img.addEventListener('error', () => {
        if (shown.isConnected) shown.replaceWith(brokenImage(raw));
      }, { once: true });
      img.setAttribute('src', state.assetBase + local);
    }
  }

  // ------------------------------------------------------------- decorations

  function insideNestedList(node, item) {
    for (let el = node.parentElement; el && el !== item; el = el.parentElement) {
      if (el.tagName === 'UL' || el.tagName === 'OL') return true;
    }
    return false;
  }

  function ownTexts(item) {
    const walker = document.createTreeWalker(item, NodeFilter.SHOW_TEXT);
    const texts = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!insideNestedList(node, item)) texts.push(node);
    }
    return texts;
  }

  function ownBox(item) {
    for (const child of item.children) {
      if (child.matches('input.task-list-item-checkbox')) return child;
      if (child.tagName === 'P') {
        const box = child.querySelector(':scope > input.task-list-item-checkbox');
        if (box) return box;
        break;
      }
    }
    return null;
  }

  function span(className, text, title) {
    const el = document.createElement('span');
    el.className = className;
    el.textContent = text;
    if (title) el.title = title;
    return el;
  }

  const IMPORTANT = /^!\s+/;
  const CATEGORY = /^@(\p{L}[\p{L}\p{N}_\-/]*)\s+/u;

  function taskMarkers(item) {
    const box = ownBox(item);
    if (!box) return;
    const text = ownTexts(item).find(
      (node) => box.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING && node.data.trim() !== '');
    if (!text) return;
    let rest = text.data.replace(/^\s+/, '');
    const important = IMPORTANT.exec(rest);
    if (important) rest = rest.slice(important[0].length);
    const category = CATEGORY.exec(rest);
    if (category) rest = rest.slice(category[0].length);
    if (!important && !category) return;
    const parts = [document.createTextNode(' ')];
    if (important) parts.push(span('todo-important', '!', 'Important'));
    if (category) parts.push(span('todo-category', category[1]));
    parts.push(document.createTextNode(` ${rest}`));
    text.replaceWith(...parts);
  }

  const DUE = / · (due (\d{4}-\d{2}-\d{2})|every .+ from \d{4}-\d{2}-\d{2})\s*$/u;

  function dueDate(item) {
    const texts = ownTexts(item).filter((node) => node.data.trim() !== '');
    const text = texts[texts.length - 1];
    if (!text) return;
    const match = DUE.exec(text.data);
    if (!match) return;
    const phrase = match[1];
    const repeating = !match[2];
    const chip = span(repeating ? 'todo-due repeating' : 'todo-due', repeating ? `\u21bb ${phrase}` : match[2], phrase);
    text.replaceWith(document.createTextNode(`${text.data.slice(0, match.index)} `), chip);
  }

  const AUTO_TAGGED = /^Auto-tagged:\s*(#\S*(?:\s+#\S*)*)$/;

  function autoTagged(article) {
    for (const p of Array.from(article.querySelectorAll('p'))) {
      if (p.children.length) continue;
      const match = AUTO_TAGGED.exec(p.textContent.trim());
      if (!match) continue;
      p.classList.add('auto-tagged');
      const parts = [document.createTextNode('Auto-tagged: ')];
      match[1].split(/\s+/).forEach((tag, i) => {
        if (i) parts.push(document.createTextNode(' '));
        parts.push(span('auto-tag', tag));
      });
      p.replaceChildren(...parts);
    }
  }

  function decorate(article) {
    const items = Array.from(article.querySelectorAll('li.task-list-item'));
    items.forEach(taskMarkers);
    items.forEach(dueDate);
    autoTagged(article);
  }

  // ------------------------------------------------------------------- theme

  function applyTheme(theme) {
    const dark = theme === 'dark';
    const sheet = (id) => document.getElementById(id);
    for (const [id, on] of [['css-light', !dark], ['css-dark', dark], ['hl-light', !dark], ['hl-dark', dark]]) {
      const el = sheet(id);
      if (el) el.disabled = !on;
    }
    const background = dark ? DARK_BACKGROUND : LIGHT_BACKGROUND;
    document.documentElement.style.colorScheme = dark ? 'dark' : 'light';
    document.documentElement.style.background = background;
    if (document.body) document.body.style.background = background;
    const custom = sheet('custom-css');
    if (custom) custom.textContent = '';
  }

  // --------------------------------------------------------------- diagrams

  async function drawDiagrams(article, render, scrollLine) {
    try {
      mermaid.initialize({
        startOnLoad: false,
        theme: state.theme === 'dark' ? 'dark' : 'default',
        securityLevel: 'strict',
        fontFamily: MERMAID_FONTS,
      });
      await mermaid.run({ nodes: Array.from(article.querySelectorAll('pre.mermaid')), suppressErrors: true });
    } catch (e) {
      console.error(e);
    }
    // A newer render owns the page now; it reports and scrolls for itself.
    if (state.renders !== render) return;
    post({ type: 'rendered' });
    if (typeof scrollLine === 'number') scrollToLine(scrollLine, false);
  }

  // ------------------------------------------------------------------ render

  function render(input) {
    const options = input && typeof input === 'object' ? input : {};
    if (typeof options.assetBase === 'string' && options.assetBase !== '') state.assetBase = options.assetBase;
    state.noteFolder = typeof options.noteFolder === 'string' ? options.noteFolder : '';
    state.showFrontMatter = options.showFrontMatter === true;
    state.theme = options.theme === 'dark' ? 'dark' : 'light';
    applyTheme(state.theme);

    const text = typeof options.text === 'string' ? options.text : '';
    const front = splitFrontMatter(text);
    let html = md.render(front ? front.body : text);
    if (front && state.showFrontMatter) {
      html = `<details class="frontmatter" data-line="0"><summary>Metadata</summary><pre>${escapeHtml(front.yaml)}</pre></details>\n${html}`;
    }

    state.renders += 1;
    const thisRender = state.renders;
    const article = document.getElementById('content');
    article.innerHTML = sanitize(html);
    processImages(article);
    decorate(article);

    const scrollLine = typeof options.scrollLine === 'number' ? options.scrollLine : undefined;
    if (scrollLine !== undefined) scrollToLine(scrollLine, false);
    if (article.querySelector('pre.mermaid') && typeof mermaid !== 'undefined') {
      drawDiagrams(article, thisRender, scrollLine);
    }
  }

  // ------------------------------------------------------------------ scroll

  function lineOf(el) {
    return parseInt(el.getAttribute('data-line'), 10);
  }

  function scrollToLine(line, flash) {
    let target = null;
    for (const el of document.querySelectorAll('[data-line]')) {
      const n = lineOf(el);
      if (Number.isNaN(n)) continue;
      if (n > line) break;
      target = el;
    }
    if (!target) {
      window.scrollTo(0, 0);
      return;
    }
    const top = target.getBoundingClientRect().top + window.scrollY - 12;
    window.scrollTo(0, Math.max(0, top));
    if (flash) {
      target.classList.remove('flash');
      void target.offsetWidth; // restart the animation
      target.classList.add('flash');
    }
  }

  function topLine() {
    for (const el of document.querySelectorAll('[data-line]')) {
      if (el.getBoundingClientRect().bottom > 8) {
        const n = lineOf(el);
        return Number.isNaN(n) ? 0 : n;
      }
    }
    return 0;
  }

  function scrollToAnchor(id) {
    const el = document.getElementById(id) || document.getElementById(slug(id));
    if (!el) return false;
    el.scrollIntoView({ block: 'start' });
    el.classList.remove('flash');
    void el.offsetWidth;
    el.classList.add('flash');
    return true;
  }

  // ------------------------------------------------------------------ clicks

  function onClick(event) {
    const target = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    if (!target) return;

    const box = target.closest('input.task-list-item-checkbox');
    if (box) {
      event.preventDefault();
      const item = box.closest('li');
      if (item && item.hasAttribute('data-line')) {
        const line = lineOf(item);
        if (!Number.isNaN(line)) post({ type: 'task', line });
      }
      return;
    }

    const copy = target.closest('a.copy-image');
    if (copy) {
      event.preventDefault();
      post({ type: 'copyImage', href: copy.getAttribute('href') || '' });
      return;
    }

    const img = target.closest('img');
    if (img && !img.closest('a, area')) {
      event.preventDefault();
      post({ type: 'image', src: img.src || '', raw: img.getAttribute('data-raw-src') || '' });
      return;
    }

    const link = target.closest('a, area');
    if (link) {
      event.preventDefault();
      const href = link.getAttribute('href') ?? link.getAttribute('xlink:href') ?? '';
      if (href.startsWith('#')) {
        const rest = href.slice(1);
        let id = rest;
        try {
          id = decodeURIComponent(rest);
        } catch (e) {
          // keep it as written
        }
        if (!scrollToAnchor(id)) {
          const el = document.getElementById(rest);
          if (el) el.scrollIntoView({ block: 'center' });
        }
        return;
      }
      post({ type: 'link', href });
    }
  }

  let scrollTimer = 0;
  function onScroll() {
    clearTimeout(scrollTimer);
    scrollTimer = setTimeout(() => post({ type: 'scroll', line: topLine() }), 120);
  }

  // A middle click would open the address in a new window; links leave the
  // page only as messages.
  function onAuxClick(event) {
    const target = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    if (target && target.closest('a, area')) event.preventDefault();
  }

  document.addEventListener('click', onClick, true);
  document.addEventListener('auxclick', onAuxClick, true);
  window.addEventListener('scroll', onScroll, { passive: true });
  window.addEventListener('load', () => post({ type: 'ready' }));

  window.MD = { render, scrollToLine, topLine, scrollToAnchor };
})();
