// The home view: the home carousel, the user's products on this computer, what
// is new, suggestions, and the account. `homeModel` decides what each section
// holds; `homeView` draws it.
import { esc } from "../base/html.js";
import { tile } from "./tile.js";
import { texts } from "../i18n/index.js";
import { pluginsVisible } from "../shell/state.js";
import { productStatus } from "../model/inventory.js";
import { isStoreDistributed } from "../model/products.js";
import { announceBlock } from "./announce.js";
import { updateAllButton } from "./plugins.js";
import { newsCard, productCard, showcaseCard } from "./cards.js";
import { banner, homeBanners } from "./banner.js";
import { carousel, carouselIndex } from "./carousel.js";

export const NEWS_CARDS = 3;
export const DISCOVER_SHOWCASE = 4;
export const DISCOVER_TOTAL = 6;
export const DISCOVER_PRODUCTS_MIN = 2;

// The products with the most recent stable release, newest first; the
// timestamps are written in one form by the service, so text order is time order.
function newestReleases(products) {
  return products
    .filter((p) => typeof p?.stable?.published_at === "string" && p.stable.published_at !== "")
    .sort((a, b) => (a.stable.published_at < b.stable.published_at ? 1 : a.stable.published_at > b.stable.published_at ? -1 : 0))
    .slice(0, NEWS_CARDS);
}

export function homeModel(state) {
  const { platform } = state;
  const catalog = state.catalog;
  const products = catalog.products ?? [];
  const showcase = (catalog.showcase ?? []).filter(Boolean);
  const productIds = new Set(products.map((p) => p.id));
  const detected = (e) => Boolean(state.external?.[e.id]?.installed);
  const statusOf = (p) => productStatus(p, state, platform);

  const mine = [
    ...products.filter((p) => statusOf(p).installed),
    ...showcase.filter((e) => detected(e) && !productIds.has(e.id)),
  ];
  const updates = products.filter((p) => !isStoreDistributed(p, platform) && statusOf(p).action === "update").length;

  const recent = newestReleases(products);
  const posts = (catalog.news ?? []).filter(Boolean).slice(0, NEWS_CARDS);
  const news = posts.length > 0 ? { posts } : recent.length > 0 ? { products: recent } : null;

  const suggestions = showcase.filter((e) => !detected(e) && !productIds.has(e.id));
  const discoverShowcase = [
    ...suggestions.filter((e) => !e.link?.soon),
    ...suggestions.filter((e) => e.link?.soon),
  ].slice(0, DISCOVER_SHOWCASE);
  const recentIds = new Set(recent.map((p) => p.id));
  const discoverProducts = products
    .filter((p) => !statusOf(p).installed && !recentIds.has(p.id))
    .slice(0, Math.max(DISCOVER_PRODUCTS_MIN, DISCOVER_TOTAL - discoverShowcase.length));

  return { mine, updates, news, discover: { showcase: discoverShowcase, products: discoverProducts } };
}

const sectionHead = (t, titleKey, link = "") =>
  `<header class="sec-head"><h2>${esc(t(titleKey))}</h2>${link}</header>`;
const viewLink = (t, view, key) => `<button type="button" class="linkbtn" data-view="${view}">${esc(t(key))}</button>`;

function mineSection(state, model, plugins) {
  const { t } = texts(state.lang);
  const { mine, updates } = model;
  const n = mine.length;
  const count =
    n === 0
      ? t("home.mineNone")
      : t(n === 1 ? "plugins.countOne" : "plugins.count", { n, machine: state.machineName });
  const tiles = mine
    .map(
      (item) =>
        `<button type="button" class="mine-tile" data-goto="${esc(item.id)}" title="${esc(item.name)}" aria-label="${esc(item.name)}">${tile(item)}</button>`,
    )
    .join("");
  return (
    `<section class="home-sec home-mine">` +
    sectionHead(t, "home.mine", plugins ? viewLink(t, "plugins", "home.seePlugins") : viewLink(t, "apps", "home.seeApps")) +
    `<div class="mine-box"><div class="mine-text"><p class="mine-count">${esc(count)}</p>` +
    (n > 0 ? `<div class="mine-tiles">${tiles}</div>` : "") +
    `</div>${n > 0 ? updateAllButton(updates, null, state.lang) : ""}</div></section>`
  );
}

function newsSection(state, news) {
  if (!news) return "";
  const { t } = texts(state.lang);
  if (news.posts) {
    return (
      `<section class="home-sec home-new">${sectionHead(t, "home.new", viewLink(t, "news", "home.allNews"))}` +
      `<div class="cards">${news.posts.map((post) => newsCard(state, post)).join("")}</div></section>`
    );
  }
  return (
    `<section class="home-sec home-new">${sectionHead(t, "home.new")}` +
    `<div class="cards">${news.products.map((p) => productCard(state, p, { badge: p.stable.version })).join("")}</div></section>`
  );
}

function discoverSection(state, discover) {
  const cards = [
    ...discover.showcase.map((entry) => showcaseCard(state, entry)),
    ...discover.products.map((product) => productCard(state, product)),
  ];
  if (cards.length === 0) return "";
  return `<section class="home-sec home-discover">${sectionHead(texts(state.lang).t, "home.discover")}<div class="cards">${cards.join("")}</div></section>`;
}

function accountSection(catalog, t) {
  return (
    `<section class="home-sec home-account">${sectionHead(t, "home.account")}` +
    `<div class="account-box"><div><b>${esc(catalog.user?.email)}</b><p>${esc(t("home.accountLead"))}</p></div>` +
    `<button type="button" class="btn secondary" data-view="account">${esc(t("nav.account"))}</button></div></section>`
  );
}

export function homeView(state) {
  const { t } = texts(state.lang);
  const catalog = state.catalog;
  const plugins = pluginsVisible(catalog);
  const model = homeModel(state);
  const slides = homeBanners(catalog).map((b) => banner(state, b));
  return (
    `<section class="view view-home">` +
    carousel("home", slides, carouselIndex(state, "home"), state.lang) +
    `<header class="head"><div><h1>${esc(t("home.title"))}</h1>` +
    `<p class="lead">${esc(t(plugins ? "home.lead" : "home.leadApps"))}</p></div></header>` +
    announceBlock(catalog.announcements?.[0], state.lang) +
    mineSection(state, model, plugins) +
    newsSection(state, model.news) +
    discoverSection(state, model.discover) +
    accountSection(catalog, t) +
    `</section>`
  );
}
