// The picture viewer: a full-window layer over the document, outside #root so
// that the screen's morphing leaves it alone. `state.zoom` says what it shows;
// the render pass writes it. A click anywhere on it or Escape closes it (the
// delegated input); a picture's zoom button opens it (pictureViewerFlows.js).
import { esc } from "../base/html.js";
import { texts } from "../i18n/index.js";

export function pictureViewerHtml({ src, alt }, lang) {
  return (
    `<div class="lightbox" role="dialog" aria-modal="true" aria-label="${esc(alt)}">` +
    `<img src="${esc(src)}" alt="${esc(alt)}" draggable="false">` +
    `<button type="button" class="lightbox-close" aria-label="${esc(texts(lang).t("about.close"))}">×</button></div>`
  );
}
