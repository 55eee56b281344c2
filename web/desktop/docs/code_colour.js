// Colours the code blocks of a rendered document with highlight.js, loaded on first use, in short
// slices so a long document stays responsive.
import { raw, render } from '../../shared/html.js';
import { loadModule } from '../../shared/model.js';
import { COLOUR_SLICE_MS, LONGEST_COLOURED_BLOCK, languageOf } from './doc_view_model.js';

let highlighter = null;

function loadHighlighter() {
  highlighter ??= loadModule(() => import('highlight.js/lib/common')).then((module) => module.default ?? module);
  // A failed load may be tried again with the next document.
  highlighter.catch(() => (highlighter = null));
  return highlighter;
}

// blocks: the code elements; isCurrent(): false once another document is shown; afterSlice(done):
// called after each slice with the blocks coloured in it.
export async function colourBlocks({ blocks, isCurrent, afterSlice, log, timers = globalThis }) {
  if (blocks.length === 0) return;
  let hljs;
  try {
    hljs = await loadHighlighter();
  } catch (error) {
    log('warn', `docs: code colouring is unavailable: ${error?.message ?? error}`);
    return;
  }
  let next = 0;
  while (next < blocks.length && isCurrent()) {
    const started = Date.now();
    const done = [];
    while (next < blocks.length && Date.now() - started < COLOUR_SLICE_MS) {
      const block = blocks[next++];
      const language = languageOf(block.className);
      const text = block.textContent;
      if (!language || !hljs.getLanguage(language) || text.length > LONGEST_COLOURED_BLOCK) continue;
      const result = hljs.highlight(text, { language, ignoreIllegals: true });
      if (!result?.value) continue;
      // highlight.js writes the text escaped, inside its own span elements.
      render(block, raw(result.value));
      block.classList.add('hljs');
      done.push(block);
    }
    afterSlice(done);
    await new Promise((resolve) => timers.setTimeout(resolve, 0));
  }
}
