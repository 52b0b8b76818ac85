// Carousels: the banners of one view stacked in one place, one shown at a time,
// with a dot per slide. The slide shown is kept per carousel key for the whole
// run (`state.carousel`), so a re-render or a return to the view shows it again;
// its dots and timer are flows (carouselFlows.js).
import { esc } from "../base/html.js";
import { texts } from "../i18n/index.js";

export function createCarouselState(now = Date.now()) {
  return { index: {}, lastChange: now, lastKey: null };
}

export const carouselIndex = (state, key) => state.carousel?.index?.[key] ?? 0;

// Any index, negative ones too, lands on a slide.
export const wrapIndex = (index, count) => (count > 0 ? (((Math.trunc(index) || 0) % count) + count) % count : 0);

// The region is one unit of the morphing writer (`data-row`), so that a slide
// change parses and morphs the carousel alone, as a progress event does its row.
export function carousel(key, slides, index = 0, lang = "fr") {
  const shown = slides.filter(Boolean);
  if (shown.length === 0) return "";
  if (shown.length === 1) return shown[0];
  const current = Math.min(Math.max(0, index), shown.length - 1);
  const total = shown.length;
  const { t } = texts(lang);
  const slideHtml = shown
    .map((html, i) => `<div class="hero-slide${i === current ? " on" : ""}"${i === current ? "" : " inert"}>${html}</div>`)
    .join("");
  const dots = shown
    .map(
      (_, i) =>
        `<button type="button" class="hero-dot" data-hero-go="${i}" aria-label="${esc(t("hero.go", { n: i + 1, total }))}"` +
        `${i === current ? ' aria-current="true"' : ""}></button>`,
    )
    .join("");
  return (
    `<div class="hero" data-hero="${esc(key)}" data-row="hero:${esc(key)}" role="region" aria-roledescription="carousel" aria-label="${esc(t("hero.aria"))}">` +
    `<div class="hero-slides">${slideHtml}</div><div class="hero-dots">${dots}</div></div>`
  );
}
