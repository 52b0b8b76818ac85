// Applies a new screen string to the live DOM by morphing: elements that did
// not change are left alone, so focus, caret, selection, scroll, hover, playing
// transitions and loaded pictures survive a render. Rows are matched by their
// `data-row` id, so a list that reorders or filters moves rows instead of
// rewriting them.
//
// Most renders change one row (a progress event, a menu, a details panel).
// Parsing the whole screen for that costs more than everything else together on
// a long list, so the writer compares the new string with the last one row by
// row and, when only rows changed, parses and morphs just those rows.
import morphdom from "morphdom";

const CHECKABLE = new Set(["checkbox", "radio"]);
const VOID = new Set(["area", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"]);
const ROW_ATTR = ' data-row="';

function nodeKey(node) {
  if (node.nodeType !== 1) return undefined;
  const row = node.getAttribute("data-row");
  if (row !== null) return `row:${row}`;
  return node.id ? `id:${node.id}` : undefined;
}

// What the user typed belongs to the user: a field keeps its text unless the
// screen itself changed the field's value attribute.
function keepTyped(fromEl, toEl) {
  const typed =
    (fromEl.tagName === "INPUT" && !CHECKABLE.has(fromEl.type)) || fromEl.tagName === "TEXTAREA";
  if (!typed) return;
  const before = fromEl.tagName === "TEXTAREA" ? fromEl.defaultValue : fromEl.getAttribute("value");
  const after = toEl.tagName === "TEXTAREA" ? toEl.defaultValue : toEl.getAttribute("value");
  if (before === after) toEl.value = fromEl.value;
}

const morphOptions = (childrenOnly) => ({
  childrenOnly,
  getNodeKey: nodeKey,
  onBeforeElUpdated(fromEl, toEl) {
    // Unchanged subtrees are not walked.
    if (fromEl.isEqualNode(toEl)) return false;
    keepTyped(fromEl, toEl);
    return true;
  },
});
const WHOLE = morphOptions(true);
const ONE = morphOptions(false);

// Leaves the children of the elements matching `selector` to another writer
// (the main column's, below the frame's).
function leavingOptions(selector) {
  const options = morphOptions(true);
  const morph = options.onBeforeElUpdated;
  options.onBeforeElUpdated = (fromEl, toEl) => (fromEl.matches(selector) ? false : morph(fromEl, toEl));
  return options;
}

const TAG_NAME = /<([a-z][a-z0-9-]*)/y;
const NAME_END = new Set([" ", ">", "/", "\t", "\n", "\r", "\f"]);

// The next "<name" at or after `from` that is that tag and not a longer name.
function nextTag(html, prefix, from) {
  for (let at = html.indexOf(prefix, from); at >= 0; at = html.indexOf(prefix, at + 1)) {
    if (NAME_END.has(html[at + prefix.length])) return at;
  }
  return -1;
}

// Where the element opening at `start` (its "<") ends, counting nested
// elements of the same name. Our views write balanced lower-case markup and
// escape every "<" of data, so counting tags of that name is enough.
function elementEnd(html, start) {
  TAG_NAME.lastIndex = start;
  const name = TAG_NAME.exec(html)?.[1];
  if (!name) return -1;
  const open = html.indexOf(">", start);
  if (open < 0) return -1;
  if (VOID.has(name) || html[open - 1] === "/") return open + 1;
  let depth = 1;
  let nextOpen = nextTag(html, `<${name}`, open + 1);
  let nextClose = nextTag(html, `</${name}`, open + 1);
  while (nextClose >= 0) {
    if (nextOpen >= 0 && nextOpen < nextClose) {
      depth++;
      nextOpen = nextTag(html, `<${name}`, nextOpen + 1);
      continue;
    }
    if (--depth === 0) {
      const close = html.indexOf(">", nextClose);
      return close < 0 ? -1 : close + 1;
    }
    nextClose = nextTag(html, `</${name}`, nextClose + 1);
  }
  return -1;
}

// The screen string cut into its outermost rows (id → markup), the frame
// around them, in which each row stands as its id, and where each row starts
// and ends in the string. Null when the string cannot be cut safely (a row id
// twice, an unbalanced row).
export function splitRows(html) {
  const rows = new Map();
  const spans = [];
  const frame = [];
  let from = 0;
  let at = html.indexOf(ROW_ATTR);
  while (at >= 0) {
    const start = html.lastIndexOf("<", at);
    const idEnd = html.indexOf('"', at + ROW_ATTR.length);
    if (start < from || idEnd < 0) return null;
    const id = html.slice(at + ROW_ATTR.length, idEnd);
    const end = elementEnd(html, start);
    if (end < 0) return null;
    if (rows.has(id)) return null;
    rows.set(id, html.slice(start, end));
    spans.push({ id, start, end });
    frame.push(html.slice(from, start), "\u0000", id, "\u0000");
    from = end;
    at = html.indexOf(ROW_ATTR, end);
  }
  frame.push(html.slice(from));
  return { frame: frame.join(""), rows, spans };
}

// How many leading (or, with `fromEnd`, trailing) characters two strings share,
// found by halving: each step compares one slice natively, so the whole search
// reads each string about once instead of comparing it character by character
// in script.
export function sharedLength(a, b, fromEnd = false, limit = Math.min(a.length, b.length)) {
  let lo = 0;
  let hi = limit;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    const same = fromEnd
      ? a.slice(a.length - mid, a.length - lo) === b.slice(b.length - mid, b.length - lo)
      : a.slice(lo, mid) === b.slice(lo, mid);
    if (same) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// The one row of the last cut that holds every difference between the last
// string and `html`, with the row's new markup; null when the change reaches
// the frame or more than one row. What lies before the row and after it is the
// same text in both strings, so the row's new markup is what lies between.
export function changedRow(lastHtml, spans, html) {
  const head = sharedLength(lastHtml, html);
  const tail = sharedLength(lastHtml, html, true, Math.min(lastHtml.length, html.length) - head);
  const changedEnd = lastHtml.length - tail;
  // The last row starting at or before the first difference.
  let lo = 0;
  let hi = spans.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (spans[mid].start <= head) lo = mid + 1;
    else hi = mid - 1;
  }
  const index = hi;
  const span = spans[index];
  // A change at a row's very end may be the next row's start; a change outside
  // any row belongs to the frame.
  if (!span || changedEnd > span.end || head >= span.end) return null;
  const delta = html.length - lastHtml.length;
  return { index, id: span.id, markup: html.slice(span.start, span.end + delta), delta };
}

function cssId(value) {
  return String(value).replace(/["\\]/g, "\\$&");
}

// One writer per root; it remembers the last string it wrote, cut into rows.
// `leave`: the selector of elements whose content another writer owns.
export function createMorphWriter(root, { leave = null } = {}) {
  const doc = root.ownerDocument;
  const template = doc.createElement("template");
  let last = null; // { html, cut }

  const wholeOptions = leave ? leavingOptions(leave) : WHOLE;
  function whole(html) {
    const next = doc.createElement(root.tagName);
    next.innerHTML = html;
    morphdom(root, next, wholeOptions);
  }

  // The row's markup parsed alone, when it is that one row and nothing else.
  function parseRow(id, markup) {
    template.innerHTML = markup;
    const nodes = template.content.childNodes;
    const fresh = nodes.length === 1 ? template.content.firstElementChild : null;
    return fresh?.getAttribute("data-row") === id ? fresh : null;
  }

  function morphRow(id, markup) {
    const live = root.querySelectorAll(`[data-row="${cssId(id)}"]`);
    const fresh = live.length === 1 ? parseRow(id, markup) : null;
    if (!fresh) return false;
    morphdom(live[0], fresh, ONE);
    return true;
  }

  // Only rows changed: each changed row is parsed alone and morphed in place.
  function rowsOnly(next) {
    for (const [id, markup] of next.rows) {
      if (last.cut.rows.get(id) !== markup && !morphRow(id, markup)) return false;
    }
    return true;
  }

  // The usual render changes one row (a progress event): found by comparing
  // the two strings from both ends, it is written without cutting the new
  // string into rows again, and the last cut is moved along.
  function oneRow(html) {
    const change = changedRow(last.html, last.cut.spans, html);
    if (!change || !morphRow(change.id, change.markup)) return false;
    const { spans, rows } = last.cut;
    spans[change.index].end += change.delta;
    for (let i = change.index + 1; i < spans.length; i++) {
      spans[i].start += change.delta;
      spans[i].end += change.delta;
    }
    rows.set(change.id, change.markup);
    last.html = html;
    return true;
  }

  return {
    root,
    write(html) {
      if (last?.cut && (html === last.html || oneRow(html))) return;
      const cut = splitRows(html);
      const done = cut && last?.cut && cut.frame === last.cut.frame && rowsOnly(cut);
      if (!done) whole(html);
      last = { html, cut };
    },
    // What the writer knows of the content it wrote, to be handed back with
    // that content (a view kept aside while another one shows).
    save() {
      return last;
    },
    restore(saved) {
      last = saved;
    },
    // Something else changed the root's content: the next write compares nothing.
    forget() {
      last = null;
    },
  };
}
