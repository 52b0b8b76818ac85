// The plugins view: the count of installed plugins, the update-all button, the
// filter chips and one row per plugin of the catalogue.
import { esc } from "../base/html.js";
import { texts } from "../i18n/index.js";
import { productStatus } from "../model/inventory.js";
import { isPlugin } from "../model/products.js";
import { announceBlock } from "./announce.js";
import { productRow } from "./productRow.js";
import { banner, sectionBanners } from "./banner.js";
import { carousel, carouselIndex } from "./carousel.js";

export const FILTERS = [
  ["all", "filter.all"],
  ["updates", "filter.updates"],
  ["installed", "filter.installed"],
  ["available", "filter.available"],
];

const PASSES = {
  all: () => true,
  updates: (status) => status.action === "update",
  installed: (status) => Boolean(status.installed),
  available: (status) => !status.installed,
};

export function updateAllButton(count, scope, lang) {
  const { t } = texts(lang);
  const scopeAttr = scope ? ` data-scope="${esc(scope)}"` : "";
  const label = count > 0 ? t("plugins.updateAll", { n: count }) : t("plugins.allUpToDate");
  return `<button type="button" id="updateAll" class="btn primary"${scopeAttr}${count > 0 ? "" : " disabled"}>${esc(label)}</button>`;
}

function filterChips(current, t) {
  const chips = FILTERS.map(
    ([name, key]) =>
      `<button type="button" class="chip" data-filter="${name}" aria-pressed="${current === name}">${esc(t(key))}</button>`,
  );
  return `<div class="chips" role="group" aria-label="${esc(t("filter.aria"))}">${chips.join("")}</div>`;
}

export function pluginsView(state) {
  const { platform, lang } = state;
  const { t } = texts(lang);
  const catalog = state.catalog;
  const plugins = (catalog.products ?? []).filter(isPlugin).map((product) => ({
    product,
    status: productStatus(product, state, platform),
  }));
  const installed = plugins.filter(({ status }) => status.installed).length;
  const updates = plugins.filter(({ status }) => status.action === "update").length;
  const countKey = installed === 1 ? "plugins.countOne" : "plugins.count";
  const pass = PASSES[state.filter] ?? PASSES.all;
  const shown = plugins.filter(({ status }) => pass(status));
  const list = shown.length
    ? `<div class="list">${shown.map(({ product, status }) => productRow(state, product, { status })).join("")}</div>`
    : `<p class="empty">${esc(t("empty"))}</p>`;

  return (
    `<section class="view view-plugins">` +
    carousel("plugins", sectionBanners(catalog, "plugins").map((b) => banner(state, b)), carouselIndex(state, "plugins"), lang) +
    `<header class="head"><div><h1>${esc(t("plugins.title"))}</h1>` +
    `<p class="sub">${esc(t(countKey, { n: installed, machine: state.machineName }))}</p></div>` +
    `${updateAllButton(updates, "plugins", lang)}</header>` +
    announceBlock(catalog.announcements?.[0], lang) +
    filterChips(state.filter, t) +
    list +
    `</section>`
  );
}
