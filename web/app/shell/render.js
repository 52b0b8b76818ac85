// The render pass: the whole screen rebuilt as one string from AppState and
// morphed into #root only when it changed. This is the one module that writes
// #root. It only draws: it reads the state and changes nothing in it. The
// screens it draws come from above (views/index.js), handed in by the boot.
import { createMorphWriter } from "./morph.js";

const ANCHOR_HOLD_MS = 2000;

function cssId(value) {
  return String(value).replace(/["\\]/g, "\\$&");
}

export function rowIn(main, id) {
  return main?.querySelector(`[data-row="${cssId(id)}"]`) ?? null;
}

// Puts the row's top edge `offset` px below the column's top edge.
export function alignRow(main, row, offset) {
  if (!main || !row) return;
  const delta = row.getBoundingClientRect().top - main.getBoundingClientRect().top - offset;
  main.scrollTop += delta;
}

// The first row still visible at the top of the column, and where it sits.
function findAnchor(main) {
  const top = main.getBoundingClientRect().top;
  for (const row of main.querySelectorAll("[data-row]")) {
    const box = row.getBoundingClientRect();
    if (box.bottom > top + 1) return { id: row.getAttribute("data-row"), offset: box.top - top };
  }
  return null;
}

// Where a focused control gives way to another one in its row (the install
// button to the progress block, the progress block to the row's action), the
// focus goes to what stands in its place rather than to the document's body.
const STAND_IN = ".act :is(button, a[href], [tabindex])";
const ROW_HEADER = "[data-toggle]";

function focusedRow(doc) {
  const active = doc.activeElement;
  if (!active || active === doc.body) return null;
  return { element: active, row: active.closest?.("[data-row]")?.getAttribute("data-row") ?? null };
}

function refocus(root, doc, before) {
  if (!before?.row || before.element.isConnected) return;
  if (doc.activeElement && doc.activeElement !== doc.body) return;
  const row = rowIn(root, before.row);
  const target = row?.querySelector(STAND_IN) ?? row?.querySelector(ROW_HEADER);
  target?.focus({ preventScroll: true });
}

// `screens`: the whole-window screens as strings from the state — `main(state,
// view)`, `shownView(state)`, `loading(state)`, `fatal(state)`, `signIn(state)`,
// `newPassword(state)` — and `pictureViewer(state)`.
export function createRenderer({ root, state, screens }) {
  let lastView = null;
  let lastHtml = null; // the last whole-window screen, or the main screen's frame
  let anchor = null;
  const doc = root.ownerDocument;

  const main = () => root.querySelector(".main");

  // The frame's writer leaves the main column to the column's writer. A view
  // left for another one keeps its elements, set aside with what the column's
  // writer knows of them: a return to it puts them back and morphs only what
  // changed meanwhile, instead of parsing, styling and laying out a long list
  // again.
  const frameWriter = createMorphWriter(root, { leave: ".main" });
  let column = null; // { main, writer, kept: Map(view → { nodes, saved }) }

  function columnOf(element) {
    if (column?.main !== element) column = { main: element, writer: createMorphWriter(element), kept: new Map() };
    return column;
  }

  function showColumn(col, from, to) {
    const { main: element, writer, kept } = col;
    if (from !== null) kept.set(from, { nodes: [...element.childNodes], saved: writer.save() });
    const back = kept.get(to);
    kept.delete(to);
    element.replaceChildren(...(back?.nodes ?? []));
    writer.restore(back?.saved ?? null);
  }

  // The first frame of a view draws only the rows in sight (views/plugins.css);
  // the frame after it draws the others, before anyone can scroll to them.
  let settling = 0;
  function settleLater(element) {
    element.classList.remove("settled");
    const win = doc.defaultView;
    if (!win?.requestAnimationFrame) return void element.classList.add("settled");
    const mine = ++settling;
    win.requestAnimationFrame(() =>
      win.requestAnimationFrame(() => {
        if (mine === settling) element.classList.add("settled");
      }),
    );
  }

  function write(writer, html) {
    const before = focusedRow(doc);
    writer.write(html);
    refocus(root, doc, before);
  }

  function holdAnchor() {
    if (!anchor) return;
    if (Date.now() > anchor.until) {
      anchor = null;
      return;
    }
    alignRow(main(), rowIn(main(), anchor.id), anchor.offset);
  }

  // What grows above the anchored row — a picture that finishes loading, rows
  // drawn in a view's second frame — pushes it down. A size observer is called
  // after layout and before paint, so the row is put back in the very frame
  // that moved it; a picture's load event may come a frame after its size.
  const Observer = doc.defaultView?.ResizeObserver;
  const sizes = Observer ? new Observer(holdAnchor) : null;
  const watched = new WeakSet();
  function watchSizes(element) {
    if (!sizes) return;
    for (const child of element.children) {
      if (watched.has(child)) continue;
      watched.add(child);
      sizes.observe(child);
    }
  }

  // A whole-window screen other than the main one.
  function writeScreen(html, marker) {
    if (lastHtml !== html || !root.querySelector(marker)) write(frameWriter, html);
    lastHtml = html;
    lastView = null;
    column = null;
    anchor = null;
  }

  // The picture viewer lives outside #root: written when it opens or shows
  // another picture, removed when it closes, left alone otherwise.
  let viewerShown = null;
  function writeViewer() {
    const open = doc.querySelector("body > .lightbox");
    const zoom = state.zoom;
    if (!zoom) {
      open?.remove();
      viewerShown = null;
      return;
    }
    if (open && viewerShown && viewerShown.src === zoom.src && viewerShown.alt === zoom.alt) return;
    const holder = doc.createElement("div");
    holder.innerHTML = screens.pictureViewer(state);
    const layer = holder.firstElementChild;
    if (open) open.replaceWith(layer);
    else doc.body.append(layer);
    viewerShown = { ...zoom };
    layer.querySelector("button")?.focus();
  }

  function render() {
    writeViewer();
    // The sign-in and new-password screens are screens of this pass too; while
    // a reset link's new password is awaited the main screen stays as it is.
    const signIn = state.signIn;
    if (signIn.showing === "newPassword" && signIn.newPasswordActive) return writeScreen(screens.newPassword(state), ".login");
    if (signIn.showing === "signin") return writeScreen(screens.signIn(state), ".login");
    if (signIn.newPasswordActive) return;
    if (state.fatal !== null) return writeScreen(screens.fatal(state), ".fatal");
    if (state.loading || !state.catalog) return writeScreen(screens.loading(state), ".loading");

    const view = screens.shownView(state);
    let offset = 0;
    let nextAnchor = null;
    const shown = main();
    if (lastView === view && shown) {
      offset = shown.scrollTop;
      nextAnchor = findAnchor(shown);
    } else if (shown && shown.scrollTop !== 0) {
      // A new view starts at its top. Scrolled here, while the last frame's
      // layout still holds, this costs nothing; after the writes below, reading
      // or setting the offset would lay out the whole new view at once.
      shown.scrollTop = 0;
    }

    const { frame, column: content } = screens.main(state, view);
    const drawn = root.querySelector(".app") !== null;
    // Unchanged: keep focus, hover and half-typed input as they are.
    if (drawn && frame === lastHtml && lastView === view && column?.writer.save()?.html === content) return;

    if (!drawn || frame !== lastHtml) write(frameWriter, frame);
    lastHtml = frame;
    const col = columnOf(main());
    if (lastView !== view) {
      showColumn(col, lastView, view);
      settleLater(col.main);
    }
    write(col.writer, content);
    if (lastView === view && col.main.scrollTop !== offset) col.main.scrollTop = offset;
    anchor = nextAnchor ? { ...nextAnchor, until: Date.now() + ANCHOR_HOLD_MS } : null;
    holdAnchor();
    watchSizes(col.main);

    lastView = view;
  }

  function forget() {
    lastView = null;
    lastHtml = null;
    column = null;
    anchor = null;
    frameWriter.forget();
  }

  return {
    render,
    // Something other than this pass wrote #root: compare nothing next time.
    forget,
    // A picture finished loading: for a web view without size observers.
    imageLoaded: holdAnchor,
    // The user scrolls: the row is theirs to move.
    dropAnchor() {
      anchor = null;
    },
  };
}
