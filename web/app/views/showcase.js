// The showcase views (apps, online tools, ecosystem): the maker's offers that
// the program presents but does not install, as rows in the frame of the
// product rows. The apps view lists the app products among them.
import { esc, openableUrl } from "../base/html.js";
import { tile } from "./tile.js";
import { texts } from "../i18n/index.js";
import { isPlugin } from "../model/products.js";
import { productRow } from "./productRow.js";
import { detailsPanel } from "./details.js";
import { CHECK, CHEVRON } from "./glyphs.js";
import { linkOf, showcaseState, tagline } from "./items.js";
import { carousel, carouselIndex } from "./carousel.js";
import { banner, sectionBanners } from "./banner.js";

export const SHOWCASE_CATEGORIES = { apps: "app", tools: "tool", ecosystem: "ecosystem" };

const LINK_LABELS = { open: "act.open", download: "act.download", appstore: "act.appstore", discover: "act.discover" };

const openButton = (id, cls, t) =>
  `<button type="button" class="btn ${cls}" data-act="launch" data-id="${esc(id)}">${esc(t("act.open"))}</button>`;

function linkButton(entry, label, cls, lang) {
  const url = openableUrl(linkOf(entry, lang));
  const target = url ? ` data-open="${esc(url)}"` : " disabled";
  return `<button type="button" class="btn ${cls}"${target}>${esc(texts(lang).t(label))}</button>`;
}

// The entry's next step: launch it, say it is installed, or open its page.
export function showcaseAction(state, entry, { inRow }) {
  const { lang } = state;
  const { t } = texts(lang);
  const s = showcaseState(entry, state);
  if (inRow && s.launchable) {
    if (s.update) return linkButton(entry, "act.update", "primary", lang) + openButton(entry.id, "secondary", t);
    return openButton(entry.id, "primary", t);
  }
  if (s.installed && !s.update) {
    return `<span class="uptodate">${CHECK}${esc(t(s.version ? "act.uptodate" : "act.installed"))}</span>`;
  }
  const label = s.update ? "act.update" : (LINK_LABELS[entry.link?.kind] ?? "act.open");
  return linkButton(entry, label, entry.link?.soon ? "secondary" : "primary", lang);
}

function showcaseVersion(entry, s, lang) {
  const { t } = texts(lang);
  if (s.installed && s.version) {
    return (
      `<div class="ver"><div class="ver-line"><span class="v">${esc(s.version)}</span></div>` +
      `<small>${esc(t(s.update ? "ver.available" : "ver.latest"))}</small></div>`
    );
  }
  if (s.installed) return `<div class="ver"><small>${esc(t("ver.installed"))}</small></div>`;
  const platforms = entry.link?.platforms?.[lang] ?? "";
  return `<div class="ver"><small class="platforms">${esc(platforms)}</small></div>`;
}

export function showcaseRow(state, entry, { placeholder = false } = {}) {
  const { lang } = state;
  const { t } = texts(lang);
  const s = showcaseState(entry, state);
  const id = esc(entry.id);
  const open = state.openNotes?.has(entry.id) ?? false;
  const soon = entry.link?.soon ? ` <span class="pill">${esc(t("pill.soon"))}</span>` : "";
  const who =
    `<div class="who" data-toggle="${id}" role="button" tabindex="0" aria-expanded="${open}">` +
    `<div class="who-name"><b>${esc(entry.name)}</b>${CHEVRON}${soon}</div>` +
    `<p class="tagline">${esc(tagline(entry, lang))}</p></div>`;
  // Keeps the actions of app rows in line with those of product rows, which
  // end with their "more" button.
  const spacer = placeholder ? `<button type="button" class="more more-placeholder" disabled aria-hidden="true" tabindex="-1"></button>` : "";
  return (
    `<div class="row${s.launchable ? " launch" : ""}" data-row="${id}">` +
    `<div class="row-main">${tile(entry)}${who}${showcaseVersion(entry, s, lang)}` +
    `<div class="act">${showcaseAction(state, entry, { inRow: true })}${spacer}</div></div>` +
    (open ? detailsPanel(entry, null, state.failedImages, lang) : "") +
    `</div>`
  );
}

// French collation at base strength: case and accents do not order names.
const byName = new Intl.Collator("fr", { sensitivity: "base" });

// The apps view lists the app products and the showcase apps that are not
// also products, each id once, by name. Other categories keep catalogue order.
export function showcaseItems(catalog, category) {
  const entries = (catalog?.showcase ?? []).filter((e) => e?.category === category);
  const seen = new Set();
  const once = (item) => item?.id != null && !seen.has(item.id) && seen.add(item.id);
  if (category !== "app") return entries.filter(once).map((entry) => ({ entry }));
  const products = (catalog?.products ?? []).filter((p) => !isPlugin(p)).filter(once);
  const items = [...products.map((product) => ({ product })), ...entries.filter(once).map((entry) => ({ entry }))];
  return items.sort((a, b) => byName.compare((a.product ?? a.entry).name ?? "", (b.product ?? b.entry).name ?? ""));
}

export function showcaseView(state, view) {
  const { t } = texts(state.lang);
  const category = SHOWCASE_CATEGORIES[view];
  const catalog = state.catalog;
  const apps = category === "app";
  const items = showcaseItems(catalog, category);
  const list = items.length
    ? `<div class="list${apps ? " apps" : ""}">` +
      items.map(({ product, entry }) => (product ? productRow(state, product) : showcaseRow(state, entry, { placeholder: apps }))).join("") +
      `</div>`
    : `<p class="empty">${esc(t("show.empty"))}</p>`;
  const slides = sectionBanners(catalog, view).map((b) => banner(state, b));
  return (
    `<section class="view view-${view}">` +
    carousel(view, slides, carouselIndex(state, view), state.lang) +
    `<header class="head"><div><h1>${esc(t(`show.${category}.title`))}</h1>` +
    `<p class="lead">${esc(t(`show.${category}.lead`))}</p></div></header>` +
    list +
    `</section>`
  );
}
