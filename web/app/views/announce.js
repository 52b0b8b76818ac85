// The catalogue's announcement as a block at the top of a view.
import { esc } from "../shell/html.js";
import { t } from "../i18n/index.js";

export function announceBlock(announcement) {
  if (!announcement) return "";
  const cta = announcement.cta_url
    ? `<button type="button" class="btn primary" data-open="${esc(announcement.cta_url)}">${esc(announcement.cta_label || t("learnMore"))}</button>`
    : "";
  return (
    `<div class="announce"><span class="sun" aria-hidden="true"></span>` +
    `<div class="announce-text"><h3>${esc(announcement.title)}</h3><p>${esc(announcement.body)}</p></div>${cta}</div>`
  );
}
