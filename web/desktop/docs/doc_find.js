// The places of a text search marked in a rendered document, counted and stepped through.
import { matchBlock, splitMatches } from '../../shared/model.js';
import { MAX_FIND_MARKS, findCount, findTitle, wrapIndex } from './doc_view_model.js';

const BLOCKS = 'p, li, td, th, h1, h2, h3, h4, h5, h6, pre, dt, dd, summary';

// doc, body (what is searched), scroller, bar (shown while a find is on), count (its text).
export function findMarks({ doc, body, scroller, bar, count }) {
  let query = null;
  let marks = [];
  let index = 0;

  function markIn(root, budget) {
    const walker = doc.createTreeWalker(root, 4 /* text */);
    const texts = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.parentElement?.closest('mark.tb-find')) texts.push(node);
    }
    let made = 0;
    for (const node of texts) {
      if (made > budget) break;
      const parts = splitMatches(node.data, query);
      if (parts.length < 2) continue;
      node.replaceWith(
        ...parts.map((part, i) => {
          if (i % 2 === 0) return doc.createTextNode(part);
          made++;
          const mark = doc.createElement('mark');
          mark.className = 'tb-find';
          mark.textContent = part;
          return mark;
        }),
      );
    }
  }

  function collect() {
    marks = [...body.querySelectorAll('mark.tb-find')];
    index = Math.min(index, Math.max(0, marks.length - 1));
  }

  function show() {
    bar.hidden = query === null;
    if (query === null) return;
    marks.forEach((mark, i) => mark.classList.toggle('current', i === index));
    count.textContent = findCount(index, marks.length);
    count.title = findTitle(query, marks.length);
    for (const button of bar.querySelectorAll('[data-find="prev"], [data-find="next"]')) button.disabled = marks.length < 2;
  }

  function reveal() {
    const mark = marks[index];
    if (!mark) return;
    for (let details = mark.closest('details'); details; details = details.parentElement?.closest('details')) details.open = true;
    const box = scroller.getBoundingClientRect();
    const place = mark.getBoundingClientRect();
    scroller.scrollTop += place.top - box.top - (box.height - place.height) / 2;
  }

  function markAll() {
    markIn(body, MAX_FIND_MARKS - body.querySelectorAll('mark.tb-find').length);
    collect();
  }

  return {
    active: () => query !== null,
    // find: {query, line?}; the first place, or the one in the block that holds the found line.
    start(find) {
      query = String(find.query ?? '');
      index = 0;
      if (!query) {
        query = null;
        show();
        return;
      }
      markAll();
      if (find.line !== undefined && marks.length > 0) {
        const blocks = marks.map((mark) => (mark.closest(BLOCKS) ?? mark.parentElement).textContent);
        index = Math.max(0, matchBlock(blocks, find.line, query));
      }
      show();
      reveal();
    },
    // After the page was drawn again.
    refresh() {
      if (query !== null) markAll();
      show();
    },
    // After code blocks were coloured (their marks went with their old text).
    remark(blocks) {
      if (query === null || blocks.length === 0) return;
      for (const block of blocks) markIn(block, MAX_FIND_MARKS - marks.length);
      collect();
      show();
    },
    step(direction) {
      if (marks.length === 0) return;
      index = wrapIndex(index, marks.length, direction);
      show();
      reveal();
    },
    clear() {
      for (const mark of body.querySelectorAll('mark.tb-find')) {
        const parent = mark.parentNode;
        mark.replaceWith(doc.createTextNode(mark.textContent));
        parent?.normalize();
      }
      query = null;
      marks = [];
      index = 0;
      show();
    },
  };
}
