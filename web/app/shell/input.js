// Delegated input: one click and one keydown listener on #root, installed once,
// reading data- attributes of the clicked element or its ancestors.
import { pickTheme } from "./theme.js";
import { writeJson } from "../base/storage.js";
import { SEEN_KEY, endSession } from "./state.js";
import { openableUrl } from "../base/html.js";
import { goToProduct, openNews, showView } from "./navigation.js";
import { LANGUAGES, storeLanguage } from "../i18n/index.js";

export function changeLanguage(ctx, code) {
  const { state, host, service, signIn } = ctx;
  if (!LANGUAGES.includes(code) || code === state.lang) return;
  state.lang = code;
  storeLanguage(code);
  ctx.doc.documentElement.lang = code;
  host.setTrayLanguage(code);
  if (state.catalog) Promise.resolve().then(() => service.syncLocale(code)).catch(() => {});
  if (state.signIn.newPasswordActive) signIn.redraw();
  else if (state.catalog && !state.loading) ctx.render();
  else signIn.redraw();
}

async function signOut(ctx) {
  try {
    await ctx.service.signOut();
  } catch {
    // unreachable service: the screen still returns to sign-in
  }
  endSession(ctx.state);
  ctx.signIn.show();
}

function toggleBell(ctx) {
  const { state } = ctx;
  state.notifOpen = !state.notifOpen;
  const ids = (state.catalog?.announcements ?? []).map((a) => a.id);
  state.seen = new Set(ids);
  writeJson(SEEN_KEY, ids);
  ctx.render();
}

function closePopups(ctx) {
  ctx.state.menuFor = null;
  ctx.state.notifOpen = false;
  ctx.render();
}

// The first match acts and ends the handling, except the two rows that close
// an open menu or drop-down and let the click go on to its own target.
function click(ctx, target) {
  const { state, flows } = ctx;
  const at = (selector) => target.closest?.(selector) ?? null;
  let el;

  if (at("#retry")) return ctx.enterApp();
  if (ctx.signIn.click?.(target)) return;
  if ((el = at("[data-theme-pick]"))) return pickTheme(ctx, el.dataset.themePick);
  if ((el = at("[data-lang]"))) return changeLanguage(ctx, el.dataset.lang);
  if ((el = at("[data-act]"))) return flows.productAction?.(ctx, el.dataset.act, el.dataset.id, el.dataset.ch || "stable");
  if ((el = at("[data-more]"))) {
    if (state.busy[el.dataset.more]) return;
    state.menuFor = state.menuFor === el.dataset.more ? null : el.dataset.more;
    return ctx.render();
  }
  if ((el = at("[data-menu]"))) return flows.menuEntry?.(ctx, el.dataset.menu, el.dataset.id);
  if (state.menuFor != null && !at(".menu")) {
    state.menuFor = null;
    ctx.render();
  }
  if ((el = at("[data-hero-go]"))) return flows.heroGo?.(ctx, el);
  if ((el = at("[data-goto]"))) return goToProduct(ctx, el.dataset.goto);
  if ((el = at("[data-zoom]"))) return flows.zoom?.(ctx, el);
  if ((el = at("[data-toggle]"))) {
    const id = el.dataset.toggle;
    if (state.openNotes.has(id)) state.openNotes.delete(id);
    else state.openNotes.add(id);
    return ctx.render();
  }
  if ((el = at("[data-filter]"))) {
    state.filter = el.dataset.filter;
    return ctx.render();
  }
  if ((el = at("[data-news]"))) return openNews(ctx, el.dataset.news);
  if ((el = at("[data-view]"))) return showView(ctx, el.dataset.view);
  if ((el = at("[data-tarn-download],[data-tarn-later],[data-tarn-check]"))) return flows.programUpdate?.(ctx, el);
  if ((el = at("[data-vst3-choose],[data-vst3-reset],[data-vst3-system]"))) {
    return flows.vst3Folder?.(ctx, el.hasAttribute("data-vst3-reset"), el.hasAttribute("data-vst3-system"));
  }
  if ((el = at("[data-open]"))) {
    const url = openableUrl(el.dataset.open);
    if (!url) return;
    return ctx.host.openUrl(url).catch((failure) => ctx.showToast(ctx.errorText(failure)));
  }
  if (at("#bell")) return toggleBell(ctx);
  if (state.notifOpen && !at(".drop")) {
    state.notifOpen = false;
    ctx.render();
  }
  if ((el = at("#updateAll"))) return flows.updateAll?.(ctx, el.dataset.scope);
  if ((el = at(".switch"))) return flows.toggleSwitch?.(ctx, el);
  if (at("#logout")) return signOut(ctx);
}

export function installInput(ctx) {
  const { root, state, doc } = ctx;
  root.addEventListener("click", (event) => {
    if (event.target instanceof ctx.win.Element) click(ctx, event.target);
  });
  root.addEventListener("submit", (event) => {
    event.preventDefault();
    ctx.signIn.submit?.(event.target);
  });
  root.addEventListener("keydown", (event) => {
    const target = event.target;
    if ((event.key === "Enter" || event.key === " ") && target?.hasAttribute?.("data-toggle")) {
      event.preventDefault();
      target.click();
    } else if (event.key === "Escape" && (state.menuFor != null || state.notifOpen)) {
      closePopups(ctx);
    }
  });
  // The picture viewer lives outside #root.
  const closeViewer = () => {
    if (!state.zoom) return;
    state.zoom = null;
    ctx.render();
  };
  doc.addEventListener("keydown", (event) => {
    if (event.key === "Escape") closeViewer();
  });
  doc.addEventListener("click", (event) => {
    if (event.target instanceof ctx.win.Element && event.target.closest(".lightbox")) closeViewer();
  });
}
