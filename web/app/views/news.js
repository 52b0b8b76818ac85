// The news view: the announcements as a grid, then the illustrated posts.
import { colour, esc } from "../base/html.js";
import { texts } from "../i18n/index.js";
import { announceButton } from "./announce.js";
import { postBlock, relatedItem } from "./cards.js";
import { NEUTRAL_ITEM, usablePicture } from "./items.js";
import { MAGNIFIER } from "./glyphs.js";

function announcementArticle(a, lang) {
  const { shortDate } = texts(lang);
  return (
    `<article class="news-item"><time datetime="${esc(a.published_at)}">${esc(shortDate(a.published_at))}</time>` +
    `<h3>${esc(a.title)}</h3><p>${esc(a.body)}</p>${announceButton(a, "ghost", lang)}</article>`
  );
}

export function newsPost(state, post) {
  const { t, longDate } = texts(state.lang);
  const related = relatedItem(state.catalog, post);
  const name = related?.name ?? NEUTRAL_ITEM.name;
  const block = postBlock(post, state.lang);
  const picture = usablePicture(post.image, state.failedImages, state.lang);
  const large = usablePicture(post.image_large, null, state.lang) || picture;
  const shot = picture
    ? `<button type="button" class="post-shot" data-zoom="${esc(large)}" data-zoom-alt="${esc(block.title)}" ` +
      `aria-label="${esc(t("about.zoom", { name }))}"><img src="${esc(picture)}" alt="${esc(block.title)}" ` +
      `loading="lazy" decoding="async" draggable="false">${MAGNIFIER}</button>`
    : "";
  const story = (Array.isArray(block.story) ? block.story : []).map((p) => `<p>${esc(p)}</p>`).join("");
  const points =
    Array.isArray(block.points) && block.points.length > 0
      ? `<ul class="points">${block.points.map((p) => `<li>${esc(p)}</li>`).join("")}</ul>`
      : "";
  const sheet = related
    ? `<button type="button" class="linkbtn" data-goto="${esc(related.id)}">${esc(t("news.sheet", { name }))} →</button>`
    : "";
  return (
    `<article class="post${picture ? "" : " no-shot"}" data-post="${esc(post.id)}" style="--accent:${colour(related?.accent, NEUTRAL_ITEM.accent)}">` +
    shot +
    `<div class="post-body"><div class="post-meta"><time datetime="${esc(post.published_at)}">${esc(longDate(post.published_at))}</time>` +
    `<span class="pill">${esc(name)}</span></div>` +
    `<h2>${esc(block.title)}</h2><p class="post-lead">${esc(block.lead)}</p>${story}${points}${sheet}</div></article>`
  );
}

export function newsView(state) {
  const { t } = texts(state.lang);
  const catalog = state.catalog;
  const announcements = (catalog.announcements ?? []).filter(Boolean);
  const posts = (catalog.news ?? []).filter(Boolean);
  let body = "";
  if (announcements.length > 0) body += `<div class="news">${announcements.map((a) => announcementArticle(a, state.lang)).join("")}</div>`;
  if (posts.length > 0) body += `<div class="posts">${posts.map((post) => newsPost(state, post)).join("")}</div>`;
  else if (announcements.length === 0) body += `<p class="empty">${esc(t("news.none"))}</p>`;
  return (
    `<section class="view view-news"><header class="head"><div><h1>${esc(t("news.title"))}</h1>` +
    `<p class="lead">${esc(t("news.lead"))}</p></div></header>${body}</section>`
  );
}
