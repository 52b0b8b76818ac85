// The unfolded details of a product or showcase entry: the about block with its
// picture, and the release notes. Shared by every list that unfolds a row.
import { colour, esc, openableUrl } from "../base/html.js";
import { texts } from "../i18n/index.js";
import { usablePicture } from "./items.js";
import { MAGNIFIER } from "./glyphs.js";

function releasePart(release, t) {
  const notes = Array.isArray(release.notes) && release.notes.length > 0 ? release.notes : [t("notes.default")];
  return (
    `<h4>${esc(t("notes.title", { v: release.version }))}</h4>` +
    `<ul class="notes-list">${notes.map((line) => `<li>${esc(line)}</li>`).join("")}</ul>`
  );
}

// `failedImages` is the shell's set of picture addresses that did not load.
export function detailsPanel(item, release, failedImages, lang) {
  const { t } = texts(lang);
  const about = item?.about ?? null;
  const block = about?.[lang] ?? about?.fr ?? null;
  if (!block) return release ? `<div class="notes">${releasePart(release, t)}</div>` : "";

  const name = item.name ?? "";
  const shown = usablePicture(about.image, failedImages, lang);
  const large = usablePicture(about.image_large, null, lang) || shown;
  const shot = shown
    ? `<button type="button" class="about-shot" data-zoom="${esc(large)}" data-zoom-alt="${esc(t("about.alt", { name }))}" ` +
      `aria-label="${esc(t("about.zoom", { name }))}"><img src="${esc(shown)}" alt="${esc(t("about.alt", { name }))}" ` +
      `loading="lazy" draggable="false">${MAGNIFIER}</button>`
    : "";
  const points = Array.isArray(block.points) && block.points.length > 0
    ? `<ul class="points">${block.points.map((p) => `<li>${esc(p)}</li>`).join("")}</ul>`
    : "";
  const notes = release ? `<div class="about-notes">${releasePart(release, t)}</div>` : "";
  const page = openableUrl(block.page)
    ? `<button type="button" class="btn ghost page-link" data-open="${esc(openableUrl(block.page))}">${esc(t("about.page", { name }))} ↗</button>`
    : "";
  const cls = shown ? "about" : "about no-shot";
  return (
    `<div class="${cls}" style="--accent:${colour(item.accent, "#FFC94D")}">${shot}` +
    `<div class="about-text">${block.lead ? `<p class="lead">${esc(block.lead)}</p>` : ""}${points}${notes}${page}</div></div>`
  );
}
