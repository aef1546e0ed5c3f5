// One formula or one diagram at a time, measured, for callers that want a
// picture of it rather than a whole document.
'use strict';

(function () {
  let counter = 0;

  function showError(out, text) {
    const box = document.createElement('div');
    box.className = 'err';
    box.textContent = text;
    out.replaceChildren(box);
  }

  function nextFrame() {
    return new Promise((resolve) => requestAnimationFrame(() => resolve()));
  }

  async function render(kind, source, dark) {
    const out = document.getElementById('out');
    out.replaceChildren();
    if (kind === 'math') {
      try {
        katex.render(String(source), out, { displayMode: true, throwOnError: true });
      } catch (e) {
        showError(out, e && e.message ? e.message : String(e));
      }
    } else {
      counter += 1;
      const id = `inline-mermaid-${counter}`;
      try {
        mermaid.initialize({ startOnLoad: false, theme: dark ? 'dark' : 'default', securityLevel: 'strict' });
        const { svg } = await mermaid.render(id, String(source));
        out.innerHTML = svg;
      } catch (e) {
        showError(out, `Mermaid: ${e && e.message ? e.message : String(e)}`);
        // A failed render leaves its scratch element behind in the body.
        for (const el of document.querySelectorAll('[id^="dinline-mermaid-"]')) el.remove();
      }
    }
    await document.fonts.ready;
    await nextFrame();
    await nextFrame();
    const box = out.getBoundingClientRect();
    return { width: Math.ceil(box.width), height: Math.ceil(box.height) };
  }

  window.Inline = { render };
})();
