// The whole-window screens as HTML strings: the main screen's frame (title bar,
// sidebar, main column), the loading screen and the failure screen.
import { esc } from "../base/html.js";
import { icons } from "./icons.js";
import { updateBanner } from "./programUpdate.js";
import { pluginsVisible } from "../shell/state.js";
import { texts } from "../i18n/index.js";
import { productStatus } from "../model/inventory.js";
import { isPlugin } from "../model/products.js";

export function countsFor(state) {
  const { platform } = state;
  const catalog = state.catalog;
  let pluginUpdates = 0;
  let appUpdates = 0;
  let betas = 0;
  for (const product of catalog.products ?? []) {
    if (productStatus(product, state, platform).action === "update") {
      if (isPlugin(product)) pluginUpdates++;
      else appUpdates++;
    }
    if (product.beta) betas++;
  }
  const seen = state.seen ?? new Set();
  const unseen = (catalog.announcements ?? []).filter((a) => !seen.has(a.id)).length;
  return { pluginUpdates, appUpdates, betas, unseen };
}

// The loading screen's sun is a picture rather than a painted box: the document
// carries this screen in its markup (index.html), and the web view draws a first
// frame before any script has run only once it has a picture or text to show.
// The text waits for the script, which knows the language.
const SUN_DISC =
  "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 46 46'%3E" +
  "%3Ccircle cx='23' cy='23' r='23' fill='%23FFC94D'/%3E%3C/svg%3E";

export function loadingHtml(lang, text = texts(lang).t("loading")) {
  return (
    `<div class="loading" data-drag-region><img class="sun pulse" src="${SUN_DISC}" alt="" width="46" height="46">` +
    `<p>${esc(text)}</p></div>`
  );
}

export function fatalHtml(message, lang) {
  const { t } = texts(lang);
  return (
    `<div class="fatal"><h1>${esc(t("fatal.title"))}</h1><p>${esc(message ?? "")}</p>` +
    `<button type="button" id="retry" class="btn primary">${esc(t("retry"))}</button></div>`
  );
}

function dropDown(catalog, lang) {
  const { t, shortDate } = texts(lang);
  const announcements = catalog.announcements ?? [];
  const items = announcements.length
    ? announcements
        .map(
          (a) =>
            `<div class="notif"><b>${esc(a.title)}</b><time datetime="${esc(a.published_at)}">${esc(shortDate(a.published_at))}</time></div>`,
        )
        .join("")
    : `<p class="notif-none">${esc(t("news.nothingNew"))}</p>`;
  return `<div class="drop"><h3>${esc(t("news.title"))}</h3>${items}</div>`;
}

function titleBar(state, counts) {
  const { t } = texts(state.lang);
  const email = state.catalog.user?.email ?? "";
  const initial = email ? Array.from(email)[0].toUpperCase() : "?";
  const badge = counts.unseen > 0 ? `<span class="badge">${counts.unseen}</span>` : "";
  // The name carries the number the button shows, so both say the same.
  const bellName = t("shell.news") + (counts.unseen > 0 ? ` ${counts.unseen}` : "");
  return (
    `<header class="titlebar" data-row="frame:titlebar" data-drag-region><div class="tb-title" data-drag-region>Mervanto Tarn</div>` +
    `<div class="tb-actions">` +
    `<button type="button" id="bell" class="iconbtn" aria-label="${esc(bellName)}" aria-expanded="${state.notifOpen}">${icons.bell}${badge}</button>` +
    `<button type="button" class="iconbtn" data-view="account" aria-label="${esc(t("shell.account"))}"><span class="avatar">${esc(initial)}</span></button>` +
    (state.notifOpen ? dropDown(state.catalog, state.lang) : "") +
    `</div></header>`
  );
}

// The label doubles as the accessible name and tooltip: a narrow window hides it.
// The counter is part of the name too, as it is of the button's text.
function navEntryIn(t, view, current, icon, labelKey, count = 0, cls = "count") {
  const label = esc(t(labelKey));
  const name = count > 0 ? `${label} ${count}` : label;
  return (
    `<button type="button" class="nav" data-row="nav:${view}" data-view="${view}" aria-current="${view === current}" aria-label="${name}" title="${label}">` +
    `${icon}<span class="label">${label}</span>${count > 0 ? ` <span class="${cls}">${count}</span>` : ""}</button>`
  );
}

function sideBar(state, counts, v) {
  const { t } = texts(state.lang);
  const navEntry = (...args) => navEntryIn(t, ...args);
  const catalog = state.catalog;
  const showcase = catalog.showcase ?? [];
  const has = (category) => showcase.some((e) => e?.category === category);
  const plugins = pluginsVisible(catalog);
  const entries = [navEntry("home", v, icons.home, "nav.home")];
  if (plugins) entries.push(navEntry("plugins", v, icons.grid, "nav.plugins", counts.pluginUpdates));
  if (has("app") || (catalog.products ?? []).some((p) => !isPlugin(p))) {
    entries.push(navEntry("apps", v, icons.app, "nav.apps", counts.appUpdates));
  }
  if (has("tool")) entries.push(navEntry("tools", v, icons.tool, "nav.tools"));
  if (has("ecosystem")) entries.push(navEntry("ecosystem", v, icons.isles, "nav.ecosystem"));
  entries.push(`<div class="nav-sep" role="separator"></div>`);
  entries.push(navEntry("news", v, icons.horn, "nav.news"));
  if (catalog.user?.beta_opt_in && plugins) {
    entries.push(navEntry("beta", v, icons.flask, "nav.beta", counts.betas, "tag"));
  }
  entries.push(navEntry("settings", v, icons.sliders, "nav.settings"));
  entries.push(navEntry("account", v, icons.user, "nav.account"));
  return (
    `<nav class="side" aria-label="${esc(t("shell.sections"))}">` +
    `<div class="brand">${icons.logo}<span>Mervanto <small>Tarn</small></span></div>` +
    entries.join("") +
    `<div class="spacer"></div>` +
    `<div class="machine"><span class="dot"></span><span class="machine-text"><small>${esc(t("machine.connected"))}</small>` +
    `<b>${esc(state.machineName)}</b></span></div></nav>`
  );
}

// The main screen in two parts: the frame, whose main column is left empty,
// and the column's content. The title bar and each entry of the sidebar are
// rows of the frame, so that a change of view rewrites the two entries whose
// mark moves rather than comparing the whole window, long column included.
// `view` is the view shown (the state's, or home where that one is not
// offered), `table` the views by name.
export function mainScreenParts(state, table, view) {
  const counts = countsFor(state);
  return {
    frame: titleBar(state, counts) + `<div class="app">${sideBar(state, counts, view)}<main class="main"></main></div>`,
    column: updateBanner(state) + table[view](state),
  };
}
