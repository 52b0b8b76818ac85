// Moves that take the user to a view, to one product or to one news post.
import { alignRow, rowIn } from "./render.js";
import { pluginsVisible } from "./state.js";
import { isPlugin } from "../model/products.js";

// The account view shows the installation journal, asked of the service each
// time the view is opened.
export function fetchJournalIfShown(ctx) {
  const { state } = ctx;
  if (state.view !== "account" || state.journal !== null || state.journalPending) return;
  state.journalPending = true;
  // An answer that comes after its session ended belongs to no one now.
  const session = state.session;
  const mine = () => session === state.session;
  Promise.resolve()
    .then(() => ctx.service.journal())
    .then(
      (entries) => mine() && (state.journal = Array.isArray(entries) ? entries : []),
      () => mine() && (state.journal = []),
    )
    .finally(() => {
      if (!mine()) return;
      state.journalPending = false;
      ctx.render();
    });
}

export function showView(ctx, view) {
  const { state } = ctx;
  state.view = view;
  state.notifOpen = false;
  if (view === "account") state.journal = null;
  ctx.render();
  fetchJournalIfShown(ctx);
}

const ROW_OFFSET_PX = 16;
const NEWS_HOLD_MS = 1500;
const SHOWCASE_VIEW = { app: "apps", tool: "tools", ecosystem: "ecosystem" };

export function viewForItem(catalog, id) {
  const product = (catalog.products ?? []).find((p) => p.id === id);
  if (product && !isPlugin(product)) return "apps";
  const entry = (catalog.showcase ?? []).find((e) => e.id === id);
  if (entry && SHOWCASE_VIEW[entry.category]) return SHOWCASE_VIEW[entry.category];
  return pluginsVisible(catalog) ? "plugins" : "home";
}

export function goToProduct(ctx, id) {
  const { state } = ctx;
  state.view = viewForItem(state.catalog, id);
  state.filter = "all";
  state.openNotes.add(id);
  ctx.render();
  ctx.renderer.dropAnchor();
  const main = ctx.root.querySelector(".main");
  alignRow(main, rowIn(main, id), ROW_OFFSET_PX);
}

// What stands above the post may still change height: pictures that finish
// loading, and the posts out of sight in the view's first frame, drawn in the
// next. A size observer is called after layout and before paint, so the post
// is put back in the frame that moved it; a picture's load event comes later.
function watchColumn(ctx, main) {
  const Observer = ctx.win?.ResizeObserver;
  if (!Observer || !main) return null;
  const observer = new Observer(() => holdNews(ctx));
  for (const child of main.children) observer.observe(child);
  return observer;
}

// Opening a post: it is brought into view, and what changes height above it
// within a moment pushes it back into place, until the user scrolls.
export function openNews(ctx, id) {
  const { state } = ctx;
  state.view = "news";
  state.notifOpen = false;
  ctx.render();
  ctx.renderer.dropAnchor();
  const main = ctx.root.querySelector(".main");
  const post = () => main?.querySelector(`[data-post="${String(id).replace(/["\\]/g, "\\$&")}"]`);
  alignRow(main, post(), ROW_OFFSET_PX);
  ctx.newsHold?.observer?.disconnect();
  // The observer's first call comes after this task, once the hold is in place.
  ctx.newsHold = { until: Date.now() + NEWS_HOLD_MS, top: main?.scrollTop ?? 0, main, post, observer: watchColumn(ctx, main) };
}

export function holdNews(ctx) {
  const hold = ctx.newsHold;
  if (!hold) return;
  if (Date.now() > hold.until || !hold.main.isConnected || Math.abs(hold.main.scrollTop - hold.top) > 2) {
    hold.observer?.disconnect();
    ctx.newsHold = null;
    return;
  }
  alignRow(hold.main, hold.post(), ROW_OFFSET_PX);
  hold.top = hold.main.scrollTop;
}
