// The render pass: the whole screen rebuilt as one string from AppState and
// written to #root only when it changed. This is the one module that writes the
// main screen into the DOM.
import { countsFor, loadingHtml, mainScreenHtml } from "./screen.js";
import { pluginsVisible } from "./state.js";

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

export function createRenderer(ctx) {
  const { state, root } = ctx;
  let lastView = null;
  let lastHtml = null;
  let anchor = null;
  let journalPending = false;

  const main = () => root.querySelector(".main");

  function holdAnchor() {
    if (!anchor) return;
    if (Date.now() > anchor.until) {
      anchor = null;
      return;
    }
    alignRow(main(), rowIn(main(), anchor.id), anchor.offset);
  }

  function fetchJournal() {
    if (journalPending) return;
    journalPending = true;
    Promise.resolve()
      .then(() => ctx.service.journal())
      .then(
        (entries) => (state.journal = Array.isArray(entries) ? entries : []),
        () => (state.journal = []),
      )
      .finally(() => {
        journalPending = false;
        render();
      });
  }

  function render() {
    if (ctx.signIn?.newPasswordActive) return;

    if (state.loading || !state.catalog) {
      const html = loadingHtml();
      if (lastHtml !== html || !root.querySelector(".loading")) root.innerHTML = html;
      lastHtml = html;
      lastView = null;
      anchor = null;
      return;
    }

    if (!pluginsVisible(state.catalog) && (state.view === "plugins" || state.view === "beta")) {
      state.view = "home";
    }
    if (!ctx.views.table[state.view]) state.view = "home";

    let offset = 0;
    let nextAnchor = null;
    const column = main();
    if (lastView === state.view && column) {
      offset = column.scrollTop;
      nextAnchor = findAnchor(column);
    }

    ctx.counts = countsFor(ctx);
    const html = mainScreenHtml(ctx, ctx.counts);

    // Unchanged: keep focus, hover and half-typed input as they are.
    if (html === lastHtml && root.querySelector(".app")) return;

    root.innerHTML = html;
    lastHtml = html;
    const written = main();
    if (written) written.scrollTop = offset;
    anchor = nextAnchor ? { ...nextAnchor, until: Date.now() + ANCHOR_HOLD_MS } : null;
    holdAnchor();

    lastView = state.view;
    if (state.view === "account" && state.journal === null) fetchJournal();
  }

  return {
    render,
    // Another screen (sign-in, error) was written into #root.
    forget() {
      lastView = null;
      lastHtml = null;
      anchor = null;
    },
    // Pictures above the anchored row that finish loading push it down.
    imageLoaded: holdAnchor,
    // The user scrolls: the row is theirs to move.
    dropAnchor() {
      anchor = null;
    },
  };
}
