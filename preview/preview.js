// The preview page: Markdown in, a cleaned GitHub-styled article out.
//
// The page never acts on its own: task boxes, links, images and copy buttons
// become messages to the host (window.chrome.webview), which decides what to
// do. The host drives the page with MD.render(...) and MD.scrollToLine(...).
//
// Trust. The document is untrusted (it may come from a cloned repository) and
// its raw HTML lands in the same markup as the page's own elements. Every
// attribute value the page writes that gives an element meaning (class, style,
// data-*) starts with MARK, a random text made when the page loads that no
// document can know. The cleaning keeps those values, without MARK, and
// treats every other one as the document's: no classes, no data attributes,
// inline styles only from a short list that cannot lift or stretch an element
// over others, nothing that fetches. Clicks are answered only for elements the
// page itself made or checked (task boxes, framed images, copy buttons), and
// links post a path the page worked out.
//
// Speed. A render parses the whole text, renders each top-level block to HTML
// (formulas, code colouring and SVG cleaning are remembered), and cleans and
// builds only the blocks whose HTML changed; the others stay in the article as
// they are. A block whose raw HTML leaves elements open is joined with the
// blocks after it until the HTML parser is back at the top level, so the
// article is the one a render of the whole text gives. Diagrams are kept by
// source and theme. Renders asked for before the pending one ran merge into
// the latest.
'use strict';

(function () {
  const DARK_BACKGROUND = '#0d1117';
  const LIGHT_BACKGROUND = '#ffffff';
  const MERMAID_FONTS = '-apple-system, BlinkMacSystemFont, "Segoe UI Variable", "Segoe UI", sans-serif';
  const COPY_PREFIX = 'nimbet-image://copy/';
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const HTML_NS = 'http://www.w3.org/1999/xhtml';

  const MARK = (() => {
    const bytes = new Uint8Array(12);
    crypto.getRandomValues(bytes);
    return `pv${Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')}:`;
  })();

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

  // Results that the last two renders used; anything older is let go.
  class Memo {
    constructor() {
      this.now = new Map();
      this.before = new Map();
    }

    get(key) {
      let value = this.now.get(key);
      if (value === undefined) {
        value = this.before.get(key);
        if (value !== undefined) this.now.set(key, value);
      }
      return value;
    }

    set(key, value) {
      this.now.set(key, value);
    }

    turn() {
      this.before = this.now;
      this.now = new Map();
    }
  }

  // The most recently used results, up to a number of them: for what is
  // dear to make again and may come back a few renders later (a diagram in
  // the other theme).
  class Recent {
    constructor(limit) {
      this.limit = limit;
      this.map = new Map();
    }

    get(key) {
      const value = this.map.get(key);
      if (value !== undefined) {
        this.map.delete(key);
        this.map.set(key, value);
      }
      return value;
    }

    set(key, value) {
      this.map.delete(key);
      this.map.set(key, value);
      if (this.map.size > this.limit) this.map.delete(this.map.keys().next().value);
    }
  }

  // Marks the class and style attributes of markup that a library made from
  // escaped text (KaTeX, highlight.js), so that they count as the page's own.
  function markOwn(html) {
    return html.replace(/ (class|style)="/g, ` $1="${MARK}`);
  }

  // ---------------------------------------------------------------- formulas

  const formulas = new Memo();

  function renderFormula(source, display) {
    const key = (display ? 'D' : 'I') + source;
    let html = formulas.get(key);
    if (html === undefined) {
      try {
        html = markOwn(katex.renderToString(source, { displayMode: display, throwOnError: false, errorColor: 'var(--preview-danger)' }));
      } catch (e) {
        html = `<span class="${MARK}math-error">${escapeHtml(source)}</span>`;
      }
      formulas.set(key, html);
    }
    return html;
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
        `<p class="${MARK}markdown-alert-title"><svg class="${MARK}octicon" viewBox="0 0 16 16" width="16" height="16" fill="currentColor" aria-hidden="true">${CALLOUT_ICONS[kind]}</svg>${name}</p>\n`;
      title.meta = { calloutTitle: true };
      if (inline.content.trim() === '') {
        tokens.splice(i + 1, 3, title);
      } else {
        tokens.splice(i + 1, 0, title);
      }
    }
  }

  // ---------------------------------------------------------------- markdown

  const highlights = new Memo();

  function highlight(code, lang) {
    if (!lang) return '';
    const name = lang.toLowerCase();
    if (name === 'mermaid') return '';
    if (typeof hljs === 'undefined' || !hljs.getLanguage(name)) return '';
    const key = `${name}\n${code}`;
    let html = highlights.get(key);
    if (html === undefined) {
      try {
        html = markOwn(hljs.highlight(code, { language: name, ignoreIllegals: true }).value);
      } catch (e) {
        html = '';
      }
      highlights.set(key, html);
    }
    return html;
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

  // The task-list plugin writes its box as raw inline HTML; it becomes a
  // token of the page's own, so it can't be told from a box in the document.
  const PLUGIN_BOX = /^<input class="task-list-item-checkbox"( checked="")?type="checkbox">$/;

  function taskBoxes(state) {
    const tokens = state.tokens;
    for (let i = 2; i < tokens.length; i += 1) {
      const item = tokens[i - 2];
      if (tokens[i].type !== 'inline' || item.type !== 'list_item_open') continue;
      if (!(item.attrGet('class') || '').split(' ').includes('task-list-item')) continue;
      const first = tokens[i].children && tokens[i].children[0];
      const match = first && first.type === 'html_inline' ? PLUGIN_BOX.exec(first.content) : null;
      if (!match) continue;
      first.type = 'task_box';
      first.meta = { checked: !!match[1] };
    }
  }

  // Runs last: the attributes every rule before set become the page's own.
  function markAttributes(state) {
    const mark = (token) => {
      if (!token.attrs) return;
      for (const attr of token.attrs) {
        const name = attr[0];
        if ((name === 'class' || name === 'style' || name.startsWith('data-')) && !String(attr[1]).startsWith(MARK)) attr[1] = MARK + attr[1];
      }
    };
    for (const token of state.tokens) {
      mark(token);
      if (token.children) token.children.forEach(mark);
    }
  }

  // "<!-- island: name -->" and "<!-- /island: name -->". Written without
  // two quantifiers that can share the same spaces, so a long run of them
  // costs one pass.
  const ISLAND = /^ {0,3}<!--\s*(?:(\/)\s*)?island\s*:(.*)-->$/i;

  function trimLineEnds(text) {
    let end = text.length;
    while (end > 0 && (text[end - 1] === '\n' || text[end - 1] === '\r')) end -= 1;
    return text.slice(0, end);
  }

  function islandOf(token) {
    if (token.level !== 0) return null;
    const match = ISLAND.exec(trimLineEnds(token.content));
    return match ? { end: !!match[1], name: match[2].trim() } : null;
  }

  function isRawHtml(token) {
    return token.type === 'html_block' && !(token.meta && token.meta.calloutTitle) && !islandOf(token);
  }

  // The first start tag of a raw HTML block, which gets the block's line.
  const FIRST_TAG = /^[ \t]*<[A-Za-z][A-Za-z0-9-]*(?=[\s/>])/;

  const cleanSvgs = new Memo();

  function cleanSvg(source) {
    if (typeof DOMPurify === 'undefined') return `<pre>${escapeHtml(source)}</pre>`;
    let html = cleanSvgs.get(source);
    if (html === undefined) {
      // The drawing is cleaned again with the article, which also takes out
      // style references to anything but the drawing's own "#id"s.
      html = String(clean(source, 'svg', {
        USE_PROFILES: { svg: true, svgFilters: true },
        FORBID_TAGS: ['script', 'foreignObject', 'use', 'image', 'a'],
        FORBID_ATTR: ['xlink:href', 'href'],
      }));
      cleanSvgs.set(source, html);
    }
    return html;
  }

  function buildMarkdown() {
    const md = window.markdownit({ html: true, linkify: true, typographer: false, highlight, langPrefix: `${MARK}language-` });
    md.use(window.markdownitFootnote);
    md.use(window.markdownitTaskLists, { enabled: true, label: false });

    md.core.ruler.push('source_lines', sourceLines);
    md.renderer.rules.html_block = (tokens, idx) => {
      const token = tokens[idx];
      if (token.meta && token.meta.calloutTitle) return token.content;
      const island = islandOf(token);
      if (island) {
        return `<span class="${MARK}island-marker" hidden data-island="${MARK}${escapeHtml(island.name)}" data-island-end="${MARK}${island.end ? '1' : '0'}"></span>\n`;
      }
      const line = token.attrGet('data-line');
      const open = FIRST_TAG.exec(token.content);
      // A repeated attribute is ignored by the HTML parser, so the block's own
      // "data-line" (if it wrote one) loses to this one.
      if (line && open) return `${open[0]} data-line="${escapeHtml(line)}"${token.content.slice(open[0].length)}`;
      return token.content;
    };
    md.core.ruler.push('heading_ids', headingIds);
    md.core.ruler.after('block', 'callouts', callouts);
    md.inline.ruler.after('escape', 'math_inline', mathInline);
    md.block.ruler.after('blockquote', 'math_block', mathBlock, { alt: ['paragraph', 'reference', 'blockquote', 'list'] });
    md.core.ruler.push('task_boxes', taskBoxes);
    md.core.ruler.push('mark_attributes', markAttributes);

    md.renderer.rules.task_box = (tokens, idx) =>
      `<input class="${MARK}task-list-item-checkbox"${tokens[idx].meta.checked ? ' checked=""' : ''} type="checkbox">`;
    md.renderer.rules.math_inline = (tokens, idx) => renderFormula(tokens[idx].content, false);
    md.renderer.rules.math_inline_display = (tokens, idx) => renderFormula(tokens[idx].content, true);
    md.renderer.rules.math_block = (tokens, idx) => {
      const token = tokens[idx];
      return `<div class="${MARK}math-block" data-line="${escapeHtml(token.attrGet('data-line') || '')}">${renderFormula(token.content, true)}</div>\n`;
    };

    const renderFence = md.renderer.rules.fence;
    md.renderer.rules.fence = (tokens, idx, options, env, self) => {
      const token = tokens[idx];
      const lang = fenceLanguage(md.utils.unescapeAll(token.info));
      const line = escapeHtml(token.attrGet('data-line') || '');
      if (lang === 'mermaid') return `<pre class="${MARK}mermaid" data-line="${line}">${escapeHtml(token.content)}</pre>\n`;
      if (lang === 'svg') return `<div class="${MARK}svg-block" data-line="${line}">${cleanSvg(token.content)}</div>\n`;
      return renderFence(tokens, idx, options, env, self).replace(/^<pre>/, `<pre class="${MARK}hljs-block">`);
    };

    const renderImage = md.renderer.rules.image;
    md.renderer.rules.image = (tokens, idx, options, env, self) => {
      const token = tokens[idx];
      token.attrSet('data-raw-src', MARK + (token.attrGet('src') || ''));
      return renderImage(tokens, idx, options, env, self);
    };

    // The footnotes' own markup, marked; the section has its rule from the
    // style sheet, so the plugin's separator line is left out.
    const rules = md.renderer.rules;
    for (const name of ['footnote_ref', 'footnote_open', 'footnote_anchor']) {
      const rule = rules[name];
      rules[name] = (...args) => markOwn(rule(...args));
    }
    rules.footnote_block_open = () => `<section class="${MARK}footnotes">\n<ol class="${MARK}footnotes-list">\n`;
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

  // Elements that fetch, overlay the page, take input or make a click mean
  // something else; the page's own task boxes are the only inputs (see the
  // element hook).
  const FORBID_TAGS = [
    'style', 'link', 'iframe', 'object', 'embed', 'form', 'base', 'script', 'foreignObject',
    'map', 'area', 'image', 'feImage', 'use', 'dialog', 'video', 'audio', 'source', 'track',
  ];
  const FORBID_ATTR = [
    'background', 'poster', 'srcset', 'usemap', 'ismap', 'popover', 'popovertarget', 'popovertargetaction', 'command', 'commandfor',
  ];
  // DOMPurify's own list without "file:": a file address in a document could
  // reach network shares and leak the user's credentials.
  const ALLOWED_URI = /^(?:(?:(?:f|ht)tps?|mailto|tel|callto|sms|cid|xmpp|matrix):|[^a-z]|[a-z+.\-]+(?:[^a-z+.\-:]|$))/i;
  const HEADING = /^h[1-6]$/;
  const PLAIN_ID = /^[\p{L}\p{N}_-]+$/u;

  const DOCUMENT_CONFIG = {
    FORBID_TAGS,
    FORBID_ATTR,
    ALLOWED_URI_REGEXP: ALLOWED_URI,
    FORCE_BODY: true,
    RETURN_DOM_FRAGMENT: true,
  };
  // A diagram keeps Mermaid's classes, styles and HTML labels, but nothing in
  // it links, shows a picture or fetches.
  const DIAGRAM_CONFIG = {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ['foreignObject'],
    ADD_ATTR: ['dominant-baseline'],
    HTML_INTEGRATION_POINTS: { foreignobject: true },
    FORBID_TAGS: [...FORBID_TAGS.filter((t) => t !== 'style' && t !== 'foreignObject'), 'a', 'img', 'input'],
    FORBID_ATTR,
    ALLOWED_URI_REGEXP: ALLOWED_URI,
    FORCE_BODY: true,
    RETURN_DOM_FRAGMENT: true,
  };

  // Inline styles the document may set on its HTML: colours and type only.
  // Position, offsets, sizes, margins, padding, borders, transforms, opacity
  // and the like could lay one element over another.
  const HTML_STYLE = /^(?:color|background-color|font-(?:style|weight|size|family|variant(?:-[a-z-]+)?)|text-(?:align|transform)|text-decoration-(?:line|color|style)|vertical-align|baseline-shift|alignment-baseline|baseline-source|list-style-type)$/;
  // CSS functions that load something; url() is let through for "#id" only.
  const FETCH_FUNCTION = /(?:^|[^\w-])(?:-webkit-)?(?:image-set|image|cross-fade|element|src)\(/i;
  const URL_FUNCTION = /url\(\s*(?:["']\s*)?([^"')\s]*)/gi;

  // A CSS value with every url() to outside the drawing replaced by "none";
  // null when it uses escapes or another function that fetches.
  function safeCssValue(value) {
    if (!value.includes('(') && !value.includes('\\')) return value;
    if (value.includes('\\') || FETCH_FUNCTION.test(value)) return null;
    let outside = false;
    URL_FUNCTION.lastIndex = 0;
    for (let match = URL_FUNCTION.exec(value); match; match = URL_FUNCTION.exec(value)) {
      if (!match[1].startsWith('#')) outside = true;
    }
    if (!outside) return value;
    return value.replace(/url\((?:\s*"[^"]*"|\s*'[^']*'|[^)]*)\s*\)?/gi, (whole) => {
      URL_FUNCTION.lastIndex = 0;
      const target = URL_FUNCTION.exec(whole);
      return target && target[1].startsWith('#') ? whole : 'none';
    });
  }

  const scratch = document.implementation.createHTMLDocument('').createElement('div');

  // An inline style as the browser reads it (escapes resolved), keeping what
  // the element may have: everything inside a drawing, the short list on
  // HTML and on the outermost <svg>; never anything that fetches.
  function cleanStyle(value, anyProperty) {
    scratch.setAttribute('style', value);
    const style = scratch.style;
    const kept = [];
    for (let i = 0; i < style.length; i += 1) {
      const property = style[i];
      if (!anyProperty && !HTML_STYLE.test(property)) continue;
      const safe = safeCssValue(style.getPropertyValue(property));
      if (safe !== null && safe !== '') kept.push(`${property}: ${safe}`);
    }
    scratch.removeAttribute('style');
    return kept.join('; ');
  }

  const SAFE_RULES = new Set([
    'CSSStyleRule', 'CSSMediaRule', 'CSSSupportsRule', 'CSSKeyframesRule', 'CSSKeyframeRule',
    'CSSLayerBlockRule', 'CSSLayerStatementRule', 'CSSContainerRule', 'CSSNestedDeclarations',
  ]);

  function scrubRules(group) {
    for (let i = group.cssRules.length - 1; i >= 0; i -= 1) {
      const rule = group.cssRules[i];
      if (!SAFE_RULES.has(rule.constructor.name)) {
        group.deleteRule(i);
        continue;
      }
      if (rule.style) {
        for (let j = rule.style.length - 1; j >= 0; j -= 1) {
          const property = rule.style[j];
          const value = rule.style.getPropertyValue(property);
          const safe = safeCssValue(value);
          if (safe === null) rule.style.removeProperty(property);
          else if (safe !== value) rule.style.setProperty(property, safe, rule.style.getPropertyPriority(property));
        }
      }
      if (rule.cssRules) scrubRules(rule);
    }
  }

  // A diagram's style sheet as the browser reads it, without imports, fonts
  // or values that fetch.
  function cleanStyleSheet(text) {
    if (!/url|image|cross-fade|element|src\(|@|\\/i.test(text)) return text;
    const sheet = new CSSStyleSheet();
    try {
      sheet.replaceSync(text);
      scrubRules(sheet);
    } catch (e) {
      return '';
    }
    return Array.from(sheet.cssRules, (rule) => rule.cssText).join('\n');
  }

  function isOutermostSvg(node) {
    return node.namespaceURI === SVG_NS && !(node.parentNode && node.parentNode.namespaceURI === SVG_NS);
  }

  function keepOrDrop(data, value) {
    if (value === null || value === '') data.keepAttr = false;
    else data.attrValue = value;
  }

  function svgAttribute(node, data) {
    const name = data.attrName;
    if (name === 'href' || name === 'xlink:href') {
      // A link is a link; any other reference stays inside the document.
      if (node.localName !== 'a' && !data.attrValue.startsWith('#')) data.keepAttr = false;
      return;
    }
    if ((name === 'overflow' || name === 'transform') && isOutermostSvg(node)) {
      data.keepAttr = false;
      return;
    }
    keepOrDrop(data, safeCssValue(data.attrValue));
  }

  function documentAttribute(node, data) {
    const name = data.attrName;
    const own = data.attrValue.startsWith(MARK);
    if (own) data.attrValue = data.attrValue.slice(MARK.length);
    if (name === 'class' || name.startsWith('data-')) {
      if (!own) data.keepAttr = false;
      return;
    }
    if (name === 'style') {
      if (!own) keepOrDrop(data, cleanStyle(data.attrValue, node.namespaceURI === SVG_NS && !isOutermostSvg(node)));
      return;
    }
    // DOMPurify drops ids that shadow document properties ("links", "title",
    // "images"...), which would make those headings unreachable as anchors.
    // A heading id made only of letters, digits, "_" and "-" can't shadow
    // anything the page relies on, so it is kept.
    if (name === 'id' && HEADING.test(node.nodeName.toLowerCase()) && PLAIN_ID.test(data.attrValue)) {
      data.forceKeepAttr = true;
      return;
    }
    if (node.namespaceURI === SVG_NS) svgAttribute(node, data);
  }

  function diagramAttribute(node, data) {
    const name = data.attrName;
    if (name === 'href' || name === 'xlink:href') {
      if (!data.attrValue.startsWith('#')) data.keepAttr = false;
      return;
    }
    if (name === 'style') keepOrDrop(data, cleanStyle(data.attrValue, true));
    else keepOrDrop(data, safeCssValue(data.attrValue));
  }

  // Which rules the hooks apply: those of the article, of an svg fence (the
  // fixed configuration only) or of a drawn diagram.
  let profile = '';

  function clean(html, kind, config) {
    profile = kind;
    try {
      return DOMPurify.sanitize(html, config);
    } finally {
      profile = '';
    }
  }

  if (typeof DOMPurify !== 'undefined') {
    DOMPurify.addHook('uponSanitizeElement', (node, data) => {
      if (profile === 'document' && data.tagName === 'input' && !(node.getAttribute('class') || '').startsWith(MARK)) {
        node.remove();
      } else if (profile === 'diagram' && data.tagName === 'style') {
        node.textContent = cleanStyleSheet(node.textContent);
      }
    });
    DOMPurify.addHook('uponSanitizeAttribute', (node, data) => {
      if (profile === 'document') documentAttribute(node, data);
      else if (profile === 'diagram') diagramAttribute(node, data);
    });
  }

  // ------------------------------------------------------------------ images

  const SCHEME = /^[A-Za-z][A-Za-z0-9+.\-]*:/;
  // The image kinds of the attachments: a click opens the file with its
  // default program, which for other kinds could run it.
  const IMAGE_FILE = /\.(?:png|jpe?g|gif|svg|bmp|tiff?|ico|webp|heic|heif)$/i;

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
    if (!parts.length || !IMAGE_FILE.test(parts[parts.length - 1])) return null;
    return parts.map(encodeURIComponent).join('/');
  }

  const COPY_ICON =
    '<svg viewBox="0 0 16 16" width="14" height="14" fill="currentColor" aria-hidden="true"><path d="M5.5 1h7A1.5 1.5 0 0 1 14 2.5v7a1.5 1.5 0 0 1-1.5 1.5h-7A1.5 1.5 0 0 1 4 9.5v-7A1.5 1.5 0 0 1 5.5 1Zm0 1.3a.2.2 0 0 0-.2.2v7c0 .1.1.2.2.2h7a.2.2 0 0 0 .2-.2v-7a.2.2 0 0 0-.2-.2Z"/><path d="M2 5.5A1.5 1.5 0 0 1 3 4.1v1.5a.2.2 0 0 0 0 .1v7c0 .1.1.2.2.2h7a.2.2 0 0 0 .1 0H12a1.5 1.5 0 0 1-1.5 1.1h-7A1.5 1.5 0 0 1 2 12.5Z"/></svg>';

  // What the page made and checked; a click is answered only for these.
  const pageImages = new WeakMap(); // img -> { src, raw }
  const pageCopies = new WeakMap(); // copy button -> local path
  const pageBoxes = new WeakSet();

  function brokenImage(doc, raw) {
    const notice = doc.createElement('span');
    notice.className = 'broken-image';
    notice.textContent = `\u26a0\ufe0e Image not found: ${raw}`;
    return notice;
  }

  function processImages(root, piece) {
    const doc = root.ownerDocument;
    for (const img of Array.from(root.querySelectorAll('img'))) {
      const raw = img.getAttribute('data-raw-src') ?? img.getAttribute('src') ?? '';
      img.setAttribute('data-raw-src', raw);
      img.removeAttribute('srcset');
      const local = localImagePath(raw, state.noteFolder);
      if (local === null) {
        img.removeAttribute('src');
        const unavailable = doc.createElement('span');
        unavailable.className = 'image-unavailable';
        unavailable.textContent = '[image unavailable]';
        unavailable.title = raw;
        img.replaceWith(unavailable);
        continue;
      }
      let shown = img;
      if (!img.closest('a')) {
        const frame = doc.createElement('span');
        frame.className = 'image-frame';
        img.replaceWith(frame);
        frame.appendChild(img);
        const copy = doc.createElement('a');
        copy.className = 'copy-image';
        copy.setAttribute('href', COPY_PREFIX + local);
        copy.setAttribute('aria-label', 'Copy image');
        copy.title = 'Copy image';
        copy.innerHTML = COPY_ICON;
        frame.appendChild(copy);
        pageCopies.set(copy, local);
        shown = frame;
      }
      img.addEventListener('error', () => {
        if (!shown.isConnected) return;
        const notice = brokenImage(shown.ownerDocument, raw);
        shown.replaceWith(notice);
        // Built again next time, so a picture added since gets its chance.
        piece.stale = true;
        const at = piece.nodes.indexOf(shown);
        if (at >= 0) piece.nodes[at] = notice;
      }, { once: true });
      const src = state.assetBase + local;
      img.setAttribute('src', src);
      pageImages.set(img, { src, raw });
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
    const walker = item.ownerDocument.createTreeWalker(item, NodeFilter.SHOW_TEXT);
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

  function span(doc, className, text, title) {
    const el = doc.createElement('span');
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
    const doc = item.ownerDocument;
    const parts = [doc.createTextNode(' ')];
    if (important) parts.push(span(doc, 'todo-important', '!', 'Important'));
    if (category) parts.push(span(doc, 'todo-category', category[1]));
    parts.push(doc.createTextNode(` ${rest}`));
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
    const doc = item.ownerDocument;
    const chip = span(doc, repeating ? 'todo-due repeating' : 'todo-due', repeating ? `\u21bb ${phrase}` : match[2], phrase);
    text.replaceWith(doc.createTextNode(`${text.data.slice(0, match.index)} `), chip);
  }

  const AUTO_TAGGED = /^Auto-tagged:\s*(#\S*(?:\s+#\S*)*)$/;

  function autoTagged(root) {
    for (const p of Array.from(root.querySelectorAll('p'))) {
      if (p.children.length) continue;
      const match = AUTO_TAGGED.exec(p.textContent.trim());
      if (!match) continue;
      p.classList.add('auto-tagged');
      const doc = p.ownerDocument;
      const parts = [doc.createTextNode('Auto-tagged: ')];
      match[1].split(/\s+/).forEach((tag, i) => {
        if (i) parts.push(doc.createTextNode(' '));
        parts.push(span(doc, 'auto-tag', tag));
      });
      p.replaceChildren(...parts);
    }
  }

  function decorate(root) {
    const items = Array.from(root.querySelectorAll('li.task-list-item'));
    items.forEach(taskMarkers);
    items.forEach(dueDate);
    autoTagged(root);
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

  // Drawn diagrams by theme and source: { drawing } (a cleaned fragment) or
  // { error } (Mermaid's message).
  const diagrams = new Recent(200);
  const inFlight = new Map();
  let diagramIds = 0;
  let mermaidTheme = null; // the theme Mermaid was last set up for
  let drawQueue = Promise.resolve();

  function diagramKey(theme, source) {
    return `${theme}\n${source}`;
  }

  function diagramSource(pre) {
    return pre.textContent.trim();
  }

  function fillDiagram(pre, result) {
    if (result.drawing) {
      pre.replaceChildren(result.drawing.cloneNode(true));
    } else {
      const box = pre.ownerDocument.createElement('div');
      box.className = 'diagram-error';
      box.textContent = result.error;
      pre.replaceChildren(box);
    }
    pre.setAttribute('data-processed', 'true');
  }

  function fillKnownDiagrams(root) {
    for (const pre of root.querySelectorAll('pre.mermaid:not([data-processed])')) {
      const key = diagramKey(state.theme, diagramSource(pre));
      const result = diagrams.get(key);
      if (result) fillDiagram(pre, result);
    }
  }

  // Mermaid lays a diagram out in the page itself before the drawing can be
  // cleaned, so a picture or a style that loads something would be fetched
  // on the way. Such a diagram isn't drawn. The text is looked at with
  // entities and CSS escapes resolved, as the browser would read it.
  const FETCHING_DIAGRAM = /url\(|image-set\(|image\(|cross-fade\(|element\(|src\(|@import|@font-face|<\s*(?:\/\s*)?(?:img|image|svg|video|audio|source|picture|input|iframe|object|embed|link|use|feimage|track|frame)\b|\b(?:srcset|poster|background|src)\s*=|\bimg\s*:/i;
  const NOT_DRAWN = 'This diagram isn\u2019t drawn: it refers to a picture or another file, which the preview doesn\u2019t load.';

  function loadsSomething(source) {
    const read = source
      .replace(/&#x([0-9a-f]+);?|&#([0-9]+);?|#([0-9]+);/gi, (m, hex, dec, mer) => {
        const code = hex ? parseInt(hex, 16) : parseInt(dec || mer, 10);
        return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '';
      })
      .replace(/&lt;?/gi, '<')
      .replace(/\\([0-9a-f]{1,6})\s?|\\(.)/gi, (m, hex, ch) => {
        if (ch !== undefined) return ch;
        const code = parseInt(hex, 16);
        return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '';
      });
    return FETCHING_DIAGRAM.test(source) || FETCHING_DIAGRAM.test(read);
  }

  // One diagram at a time: Mermaid's settings are global, and each drawing
  // must use the theme it was asked for.
  function drawDiagram(key, theme, source) {
    let promise = inFlight.get(key);
    if (promise) return promise;
    if (loadsSomething(source)) promise = Promise.resolve({ error: NOT_DRAWN });
    else promise = drawQueue.then(async () => {
      diagramIds += 1;
      const id = `preview-diagram-${diagramIds}`;
      try {
        if (mermaidTheme !== theme) {
          mermaid.initialize({
            startOnLoad: false,
            theme: theme === 'dark' ? 'dark' : 'default',
            securityLevel: 'strict',
            fontFamily: MERMAID_FONTS,
            suppressErrorRendering: true,
          });
          mermaidTheme = theme;
        }
        const { svg } = await mermaid.render(id, source);
        return { drawing: clean(svg, 'diagram', DIAGRAM_CONFIG) };
      } catch (e) {
        for (const el of document.querySelectorAll(`[id="d${id}"], [id="${id}"]`)) el.remove();
        const message = (e && (e.str || e.message)) || String(e);
        return { error: `Mermaid: ${message}` };
      }
    });
    drawQueue = promise.catch(() => {});
    inFlight.set(key, promise);
    promise.then((result) => {
      diagrams.set(key, result);
      inFlight.delete(key);
    });
    return promise;
  }

  function delay(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  // After the next frame has been painted; a hidden page gets no frames, so
  // a timer stands in.
  function afterPaint() {
    return new Promise((resolve) => {
      let done = false;
      const go = () => {
        if (!done) resolve();
        done = true;
      };
      requestAnimationFrame(() => setTimeout(go, 0));
      setTimeout(go, 200);
    });
  }

  async function drawDiagrams(article, render, scrollLine) {
    // The text first.
    await afterPaint();
    for (;;) {
      // A newer render owns the page now; it draws and reports for itself.
      if (state.renders !== render) return;
      const pre = article.querySelector('pre.mermaid:not([data-processed])');
      if (!pre) break;
      const source = diagramSource(pre);
      const key = diagramKey(state.theme, source);
      let result = diagrams.get(key);
      if (!result) {
        result = await drawDiagram(key, state.theme, source);
        // Renders sent meanwhile go first.
        await delay(0);
        if (state.renders !== render) return;
      }
      for (const other of article.querySelectorAll('pre.mermaid:not([data-processed])')) {
        if (diagramSource(other) === source) fillDiagram(other, result);
      }
    }
    post({ type: 'rendered' });
    if (typeof scrollLine === 'number') scrollToLine(scrollLine, false);
  }

  // ------------------------------------------------------------------ render

  // The top-level blocks of the token stream: [first, end, has raw HTML].
  function topBlocks(tokens) {
    const blocks = [];
    let start = 0;
    let depth = 0;
    let raw = false;
    for (let i = 0; i < tokens.length; i += 1) {
      const token = tokens[i];
      if (isRawHtml(token) || (token.children && token.children.some((c) => c.type === 'html_inline'))) raw = true;
      depth += token.nesting;
      if (depth <= 0) {
        blocks.push([start, i + 1, raw]);
        start = i + 1;
        depth = 0;
        raw = false;
      }
    }
    if (start < tokens.length) blocks.push([start, tokens.length, raw]);
    return blocks;
  }

  // Whether the HTML parser, after this markup, is back at the top level of
  // the body with nothing open, pending or to be reconstructed: then what
  // follows parses the same on its own. Probed with an unknown element,
  // which lands anywhere else when anything is left open.
  const balance = new Memo();

  function balanced(html) {
    let ok = balance.get(html);
    if (ok === undefined) {
      const doc = new DOMParser().parseFromString(`<remove></remove>${html}<x-probe></x-probe>`, 'text/html');
      const last = doc.body && doc.body.lastChild;
      ok = !!last && last.nodeType === Node.ELEMENT_NODE && last.localName === 'x-probe' && last.namespaceURI === HTML_NS && !last.firstChild;
      balance.set(html, ok);
    }
    return ok;
  }

  // Past this size an open piece of raw HTML simply takes the rest of the
  // text with it, so probing never costs more than a few parses.
  const OPEN_LIMIT = 64 * 1024;
  // A frameset start tag parses differently at the top of a piece.
  const FRAMESET = /<frameset/i;
  const LINE_ATTRIBUTE = new RegExp(` data-line="${MARK}(-?\\d+)"`, 'g');

  // Pieces of markup that parse on their own, each with its line numbers
  // made relative to its first one.
  function pieces(blocks) {
    const whole = blocks.some((b) => b.raw && FRAMESET.test(b.html));
    const out = [];
    let html = '';
    let open = false;
    let probe = true;
    blocks.forEach((block, i) => {
      html += block.html;
      if (block.raw) open = true;
      if (open && block.raw && probe) {
        if (balanced(html)) open = false;
        else if (html.length > OPEN_LIMIT) probe = false;
      }
      if ((!open && !whole) || i === blocks.length - 1) {
        out.push(html);
        html = '';
        open = false;
        probe = true;
      }
    });
    return out.map((markup) => {
      LINE_ATTRIBUTE.lastIndex = 0;
      const first = LINE_ATTRIBUTE.exec(markup);
      const base = first ? Number(first[1]) : 0;
      const relative = base ? markup.replace(LINE_ATTRIBUTE, (m, n) => ` data-line="${MARK}${Number(n) - base}"`) : markup;
      return { relative, base };
    });
  }

  // The article as a row of built pieces: { key, nodes, lines: [element,
  // relative line], base, stale }.
  let shown = [];

  function finishPiece(fragment, key) {
    const piece = { key, nodes: [], lines: [], base: null, stale: false };
    processImages(fragment, piece);
    for (const box of fragment.querySelectorAll('input.task-list-item-checkbox')) pageBoxes.add(box);
    decorate(fragment);
    fillKnownDiagrams(fragment);
    piece.nodes = Array.from(fragment.childNodes);
    piece.lines = Array.from(fragment.querySelectorAll('[data-line]'), (el) => [el, parseInt(el.getAttribute('data-line'), 10)]);
    return piece;
  }

  // Cleans the markup of several pieces in one pass (a first render, a new
  // theme) and cuts the result apart again at separators of the page's own.
  // Every piece but the last parses on its own, so a separator after it
  // stands at the top level.
  function cleanPieces(markups) {
    if (markups.length === 1) return [clean(markups[0], 'document', DOCUMENT_CONFIG)];
    const whole = clean(markups.join(`<hr data-cut="${MARK}">`), 'document', DOCUMENT_CONFIG);
    const doc = whole.ownerDocument;
    const out = [doc.createDocumentFragment()];
    for (const node of Array.from(whole.childNodes)) {
      if (node.nodeType === Node.ELEMENT_NODE && node.localName === 'hr' && node.hasAttribute('data-cut')) out.push(doc.createDocumentFragment());
      else out[out.length - 1].appendChild(node);
    }
    if (out.length === markups.length) return out;
    return markups.map((markup) => clean(markup, 'document', DOCUMENT_CONFIG));
  }

  function show(article, parts) {
    const context = `${state.theme}\u0001${state.noteFolder}\u0001${state.assetBase}\u0001`;
    const pool = new Map();
    for (const piece of shown) {
      if (piece.stale) continue;
      const same = pool.get(piece.key);
      if (same) same.push(piece);
      else pool.set(piece.key, [piece]);
    }
    const wanted = parts.map(({ relative, base }) => {
      const key = context + relative;
      const same = pool.get(key);
      return { key, relative, base, piece: (same && same.shift()) || null };
    });
    const missing = wanted.filter((w) => !w.piece);
    if (missing.length) {
      const fragments = cleanPieces(missing.map((w) => w.relative));
      missing.forEach((w, i) => {
        w.piece = finishPiece(fragments[i], w.key);
      });
    }
    const next = wanted.map(({ piece, base }) => {
      if (piece.base !== base) {
        for (const [el, line] of piece.lines) el.setAttribute('data-line', String(line + base));
        piece.base = base;
      }
      return piece;
    });
    const kept = new Set(next);
    for (const piece of shown) {
      if (!kept.has(piece)) piece.nodes.forEach((node) => node.remove());
    }
    let cursor = article.firstChild;
    for (const piece of next) {
      for (const node of piece.nodes) {
        if (node === cursor) cursor = cursor.nextSibling;
        else article.insertBefore(node, cursor);
      }
    }
    while (cursor) {
      const after = cursor.nextSibling;
      cursor.remove();
      cursor = after;
    }
    shown = next;
  }

  function renderNow(options) {
    if (typeof options.assetBase === 'string' && options.assetBase !== '') state.assetBase = options.assetBase;
    state.noteFolder = typeof options.noteFolder === 'string' ? options.noteFolder : '';
    state.showFrontMatter = options.showFrontMatter === true;
    state.theme = options.theme === 'dark' ? 'dark' : 'light';
    applyTheme(state.theme);

    const text = typeof options.text === 'string' ? options.text : '';
    const front = splitFrontMatter(text);
    const env = {};
    const tokens = md.parse(front ? front.body : text, env);
    const blocks = [];
    if (front && state.showFrontMatter) {
      blocks.push({
        html: `<details class="${MARK}frontmatter" data-line="${MARK}0"><summary>Metadata</summary><pre>${escapeHtml(front.yaml)}</pre></details>\n`,
        raw: false,
      });
    }
    for (const [from, to, raw] of topBlocks(tokens)) {
      blocks.push({ html: md.renderer.render(tokens.slice(from, to), md.options, env), raw });
    }

    state.renders += 1;
    const thisRender = state.renders;
    const article = document.getElementById('content');
    show(article, pieces(blocks));

    for (const memo of [formulas, highlights, cleanSvgs, balance]) memo.turn();

    const scrollLine = typeof options.scrollLine === 'number' ? options.scrollLine : undefined;
    if (scrollLine !== undefined) scrollToLine(scrollLine, false);
    if (article.querySelector('pre.mermaid') && typeof mermaid !== 'undefined') {
      drawDiagrams(article, thisRender, scrollLine);
    }
  }

  // The host sends a render after each pause in typing; when several arrive
  // while the page is busy, only the latest is rendered. The promise settles
  // once the input (or a later one that replaced it) has been rendered.
  let pendingInput = null;
  let waiting = [];
  const wake = new MessageChannel();
  wake.port1.onmessage = () => {
    const input = pendingInput;
    const done = waiting;
    pendingInput = null;
    waiting = [];
    try {
      renderNow(input);
    } catch (e) {
      console.error(e);
    }
    done.forEach((resolve) => resolve());
  };

  function render(input) {
    const first = pendingInput === null;
    pendingInput = input && typeof input === 'object' ? input : {};
    const done = new Promise((resolve) => waiting.push(resolve));
    if (first) wake.port2.postMessage(null);
    return done;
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

  // The consumer's own decoding: "%XX" escapes to bytes, any other "%" kept,
  // then UTF-8 with U+FFFD for what isn't.
  function percentDecode(text) {
    const bytes = new TextEncoder().encode(text);
    const out = [];
    const hex = (b) => (b >= 48 && b <= 57) || (b >= 65 && b <= 70) || (b >= 97 && b <= 102);
    for (let i = 0; i < bytes.length; i += 1) {
      if (bytes[i] === 37 && i + 2 < bytes.length && hex(bytes[i + 1]) && hex(bytes[i + 2])) {
        out.push(parseInt(String.fromCharCode(bytes[i + 1], bytes[i + 2]), 16));
        i += 2;
      } else {
        out.push(bytes[i]);
      }
    }
    return new TextDecoder().decode(Uint8Array.from(out));
  }

  const WEB_ADDRESS = /^(?:https?:\/\/|mailto:)/;

  // What a link click tells the host: a web or mail address as written, or
  // the repository file it names as a clean path from the document's folder,
  // which the host resolves to that same file. Null when it names nothing
  // the host would open.
  function linkTarget(href) {
    if (WEB_ADDRESS.test(href)) return href;
    if (SCHEME.test(href)) return null;
    const hash = href.indexOf('#');
    const path = hash < 0 ? href : href.slice(0, hash);
    const fragment = hash < 0 ? '' : href.slice(hash);
    const decoded = percentDecode(path);
    if (decoded === '' || decoded.includes(':') || decoded.includes('\0')) return null;
    const folder = state.noteFolder.split('/').filter((p) => p !== '');
    const target = folder.slice();
    // Like the host: ".." above the root stays at the root; a backslash
    // separates folders as it does on Windows.
    for (const part of decoded.split(/[/\\]/)) {
      if (part === '' || part === '.') continue;
      if (part === '..') target.pop();
      else target.push(part);
    }
    let common = 0;
    while (common < folder.length && common < target.length && folder[common] === target[common]) common += 1;
    const relative = [...folder.slice(common).map(() => '..'), ...target.slice(common).map(encodeURIComponent)].join('/');
    return (relative || '.') + fragment;
  }

  // Whether the pointer was on the element's own boxes: content drawn
  // outside them (a formula's overhang, a diagram's styles) doesn't count.
  function onOwnBox(event, el) {
    if (event.detail === 0) return true; // from the keyboard: no pointer
    const x = event.clientX;
    const y = event.clientY;
    for (const r of el.getClientRects()) {
      if (x >= r.left - 1 && x <= r.right + 1 && y >= r.top - 1 && y <= r.bottom + 1) return true;
    }
    return false;
  }

  function onClick(event) {
    const target = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    if (!target) return;

    const box = target.closest('input.task-list-item-checkbox');
    if (box) {
      event.preventDefault();
      const item = box.closest('li');
      if (pageBoxes.has(box) && onOwnBox(event, box) && item && item.hasAttribute('data-line')) {
        const line = lineOf(item);
        if (!Number.isNaN(line)) post({ type: 'task', line });
      }
      return;
    }

    const copy = target.closest('a.copy-image');
    if (copy && pageCopies.has(copy)) {
      event.preventDefault();
      if (onOwnBox(event, copy)) post({ type: 'copyImage', href: COPY_PREFIX + pageCopies.get(copy) });
      return;
    }

    const img = target.closest('img');
    if (img && !img.closest('a')) {
      event.preventDefault();
      const seen = pageImages.get(img);
      if (seen && onOwnBox(event, img)) post({ type: 'image', src: seen.src, raw: seen.raw });
      return;
    }

    const link = target.closest('a');
    if (link) {
      event.preventDefault();
      if (link.closest('math, pre.mermaid') || !onOwnBox(event, link)) return;
      const href = (link.getAttribute('href') ?? link.getAttribute('xlink:href') ?? '').trim();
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
      const where = linkTarget(href);
      if (where !== null) post({ type: 'link', href: where });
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
    if (target && target.closest('a')) event.preventDefault();
  }

  if (typeof mermaid !== 'undefined') mermaid.initialize({ startOnLoad: false });
  document.addEventListener('click', onClick, true);
  document.addEventListener('auxclick', onAuxClick, true);
  window.addEventListener('scroll', onScroll, { passive: true });
  window.addEventListener('load', () => post({ type: 'ready' }));

  window.MD = { render, scrollToLine, topLine, scrollToAnchor };
})();
