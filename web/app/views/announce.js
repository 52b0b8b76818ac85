// The catalogue's announcement as a block at the top of a view.
import { esc, openableUrl } from "../base/html.js";
import { texts } from "../i18n/index.js";

// The announcement's button, or nothing without an address that can be opened.
export function announceButton(announcement, cls, lang) {
  const url = openableUrl(announcement?.cta_url);
  if (!url) return "";
  return `<button type="button" class="btn ${cls}" data-open="${esc(url)}">${esc(announcement.cta_label || texts(lang).t("learnMore"))}</button>`;
}

export function announceBlock(announcement, lang) {
  if (!announcement) return "";
  return (
    `<div class="announce"><span class="sun" aria-hidden="true"></span>` +
    `<div class="announce-text"><h3>${esc(announcement.title)}</h3><p>${esc(announcement.body)}</p></div>` +
    `${announceButton(announcement, "primary", lang)}</div>`
  );
}
