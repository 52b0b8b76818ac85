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

// Another view in the main column shares next to nothing with the last one:
// its content is put in place as parsed, without comparing the two.
function replacingOptions(selector) {
  const options = morphOptions(true);
  const morph = options.onBeforeElUpdated;
  options.onBeforeElUpdated = (fromEl, toEl) => {
    if (!fromEl.matches(selector)) return morph(fromEl, toEl);
    fromEl.replaceChildren(...toEl.childNodes);
    return false;
  };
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

// The screen string cut into its outermost rows (id → markup) and the frame
// around them, in which each row stands as its id. Null when the string cannot
// be cut safely (a row id twice, an unbalanced row). With the previous cut, a
// row whose markup is unchanged is recognised by comparing it, not by counting
// its tags again: the element that starts with the same balanced markup ends
// where that markup ends.
export function splitRows(html, previous = null) {
  const rows = new Map();
  const frame = [];
  let from = 0;
  let at = html.indexOf(ROW_ATTR);
  while (at >= 0) {
    const start = html.lastIndexOf("<", at);
    const idEnd = html.indexOf('"', at + ROW_ATTR.length);
    if (start < from || idEnd < 0) return null;
    const id = html.slice(at + ROW_ATTR.length, idEnd);
    const before = previous?.rows.get(id);
    const same = before !== undefined && html.startsWith(before, start);
    const end = same ? start + before.length : elementEnd(html, start);
    if (end < 0) return null;
    if (rows.has(id)) return null;
    // The last cut's own string for an unchanged row, so that comparing the two
    // cuts row by row is comparing the same string.
    rows.set(id, same ? before : html.slice(start, end));
    frame.push(html.slice(from, start), "\u0000", id, "\u0000");
    from = end;
    at = html.indexOf(ROW_ATTR, end);
  }
  frame.push(html.slice(from));
  return { frame: frame.join(""), rows };
}

function cssId(value) {
  return String(value).replace(/["\\]/g, "\\$&");
}

// One writer per root; it remembers the last string it wrote, cut into rows.
export function createMorphWriter(root) {
  const doc = root.ownerDocument;
  let last = null;

  function whole(html, replace) {
    const next = doc.createElement(root.tagName);
    next.innerHTML = html;
    morphdom(root, next, replace ? replacingOptions(replace) : WHOLE);
  }

  // Only rows changed: each changed row is parsed alone and morphed in place.
  function rowsOnly(next) {
    const template = doc.createElement("template");
    for (const [id, markup] of next.rows) {
      if (last.rows.get(id) === markup) continue;
      const live = root.querySelectorAll(`[data-row="${cssId(id)}"]`);
      if (live.length !== 1) return false;
      template.innerHTML = markup;
      const fresh = template.content.firstElementChild;
      if (!fresh) return false;
      morphdom(live[0], fresh, ONE);
    }
    return true;
  }

  return {
    // `replace`: the selector of an element whose content is replaced rather
    // than morphed (the main column when the view changed).
    write(html, { replace = null } = {}) {
      const next = splitRows(html, last);
      const done = !replace && next && last && next.frame === last.frame && rowsOnly(next);
      if (!done) whole(html, replace);
      last = next;
    },
    // Something else changed #root's content: the next write compares nothing.
    forget() {
      last = null;
    },
  };
}
