// The picture viewer: a full-window layer over the document, outside #root so
// that re-renders of the screen leave it alone. A click anywhere or Escape
// closes it (Escape is handled with the other document-level keys).
import { t } from "../i18n/index.js";

export function openPictureViewer(ctx, trigger) {
  const { doc } = ctx;
  const src = trigger.dataset.zoom;
  if (!src) return;
  for (const open of doc.querySelectorAll(".lightbox")) open.remove();

  const layer = doc.createElement("div");
  layer.className = "lightbox";
  layer.setAttribute("role", "dialog");
  layer.setAttribute("aria-modal", "true");
  layer.setAttribute("aria-label", trigger.dataset.zoomAlt ?? "");
  const picture = doc.createElement("img");
  picture.src = src;
  picture.alt = trigger.dataset.zoomAlt ?? "";
  picture.draggable = false;
  const close = doc.createElement("button");
  close.type = "button";
  close.className = "lightbox-close";
  close.setAttribute("aria-label", t("about.close"));
  close.textContent = "×";
  layer.append(picture, close);
  layer.addEventListener("click", () => layer.remove());
  doc.body.append(layer);
  close.focus();
}
