// Cards of the home view: a product, a showcase entry or a news post, each with
// a picture (or the item's tile) on a glow of its accent, a short text and an
// action at the foot.
import { colour, esc } from "../base/html.js";
import { tile } from "./tile.js";
import { texts } from "../i18n/index.js";
import { productStatus } from "../model/inventory.js";
import { actionButton } from "./productRow.js";
import { findItem, NEUTRAL_ITEM, tagline, usablePicture } from "./items.js";
import { showcaseAction } from "./showcase.js";

const accentStyle = (item) =>
  `--accent:${colour(item?.accent, NEUTRAL_ITEM.accent)};--accent-deep:${colour(item?.accent_deep, NEUTRAL_ITEM.accent_deep)}`;

// The picture inside the card's picture button, lazy-loaded, or the item's tile.
function shotContent(picture, item) {
  return picture
    ? `<img src="${esc(picture)}" alt="" loading="lazy" decoding="async" draggable="false">`
    : `<span class="card-tile">${tile(item)}</span>`;
}

function card(item, { shot, body, foot }) {
  return (
    `<article class="card" style="${accentStyle(item)}">${shot}` +
    `<div class="card-body">${body}</div><div class="card-foot">${foot}</div></article>`
  );
}

function itemCard(state, item, { badge = "", text, action }) {
  const { t } = texts(state.lang);
  const id = esc(item.id);
  const picture = usablePicture(item.about?.image, state.failedImages, state.lang);
  const shot =
    `<button type="button" class="card-shot" data-goto="${id}" aria-label="${esc(t("home.open", { name: item.name }))}">` +
    `${shotContent(picture, item)}</button>`;
  const pill = badge ? ` <span class="pill">${esc(badge)}</span>` : "";
  return card(item, {
    shot,
    body: `<div class="card-name"><b>${esc(item.name)}</b>${pill}</div><p>${esc(text)}</p>`,
    foot: `<button type="button" class="linkbtn" data-goto="${id}">${esc(t("home.more"))}</button>${action}`,
  });
}

export function productCard(state, product, { badge = "", text } = {}) {
  const status = productStatus(product, state, state.platform);
  return itemCard(state, product, {
    badge,
    text: text ?? tagline(product, state.lang),
    action: actionButton(state, product, status.action),
  });
}

export function showcaseCard(state, entry) {
  return itemCard(state, entry, {
    badge: entry.link?.soon ? texts(state.lang).t("pill.soon") : "",
    text: tagline(entry, state.lang),
    action: showcaseAction(state, entry, { inRow: false }),
  });
}

// The product or showcase entry a post is about, or null for the program's own.
export const relatedItem = (catalog, post) => findItem(catalog, post?.product);

// A post's text in `lang`.
export const postBlock = (post, lang) => post?.[lang] ?? post?.fr ?? {};

export function newsCard(state, post) {
  const { t, longDate } = texts(state.lang);
  const related = relatedItem(state.catalog, post);
  const item = related ?? NEUTRAL_ITEM;
  const block = postBlock(post, state.lang);
  const id = esc(post.id);
  const picture = usablePicture(post.image, state.failedImages, state.lang);
  const shot =
    `<button type="button" class="card-shot" data-view="news" data-news="${id}" aria-label="${esc(block.title)}">` +
    `${shotContent(picture, item)}</button>`;
  return card(item, {
    shot,
    body:
      `<time datetime="${esc(post.published_at)}">${esc(longDate(post.published_at))}</time>` +
      `<b class="card-title">${esc(block.title)}</b><p>${esc(block.lead)}</p>`,
    foot: `<button type="button" class="linkbtn" data-view="news" data-news="${id}">${esc(t("home.read"))}</button>`,
  });
}
