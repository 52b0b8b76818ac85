// Carousels: the banners of one view stacked in one place, one shown at a time,
// with a dot per slide and a slow timer. The slide shown is kept per carousel
// key for the whole run, so a re-render or a return to the view shows it again.
// Slide changes are made in place, without a render.
import { esc } from "../shell/html.js";
import { t } from "../i18n/index.js";

export const TICK_MS = 1000;
export const SLIDE_MS = 7000;

export function createCarouselState(now = Date.now()) {
  return { index: {}, lastChange: now, lastKey: null };
}

export const carouselIndex = (ctx, key) => ctx.carousel?.index?.[key] ?? 0;

// Any index, negative ones too, lands on a slide.
export const wrapIndex = (index, count) => (count > 0 ? (((Math.trunc(index) || 0) % count) + count) % count : 0);

export function carousel(key, slides, index = 0) {
  const shown = slides.filter(Boolean);
  if (shown.length === 0) return "";
  if (shown.length === 1) return shown[0];
  const current = Math.min(Math.max(0, index), shown.length - 1);
  const total = shown.length;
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
    `<div class="hero" data-hero="${esc(key)}" role="region" aria-roledescription="carousel" aria-label="${esc(t("hero.aria"))}">` +
    `<div class="hero-slides">${slideHtml}</div><div class="hero-dots">${dots}</div></div>`
  );
}

// Shows slide `index` of the carousel element `hero`, in place.
export function goToSlide(ctx, hero, index) {
  const slides = [...hero.querySelectorAll(":scope > .hero-slides > .hero-slide")];
  if (slides.length === 0) return;
  const next = wrapIndex(index, slides.length);
  ctx.carousel ??= createCarouselState();
  ctx.carousel.index[hero.dataset.hero] = next;
  ctx.carousel.lastChange = Date.now();
  slides.forEach((slide, i) => {
    slide.classList.toggle("on", i === next);
    slide.inert = i !== next;
    if (i === next) slide.removeAttribute("inert");
    else slide.setAttribute("inert", "");
  });
  hero.querySelectorAll(":scope > .hero-dots > [data-hero-go]").forEach((dot, i) => {
    if (i === next) dot.setAttribute("aria-current", "true");
    else dot.removeAttribute("aria-current");
  });
}

export function heroGo(ctx, dot) {
  const hero = dot.closest("[data-hero]");
  if (hero) goToSlide(ctx, hero, Number(dot.dataset.heroGo));
}

function hovered(el) {
  try {
    return el.matches(":hover");
  } catch {
    return false; // an engine without the pseudo-class
  }
}

// Someone is looking at it, or something stands in front of it.
function held(ctx, hero) {
  const { win, doc } = ctx;
  if (win.matchMedia?.("(prefers-reduced-motion: reduce)").matches) return true;
  if (doc.hidden) return true;
  if (hovered(hero) || hero.contains(doc.activeElement)) return true;
  return Boolean(doc.querySelector(".lightbox, dialog[open], [role='dialog'], [role='alertdialog']"));
}

// One tick of the timer: a carousel that just appeared (another view) starts
// its wait; one that waited 7 s with nobody on it moves on.
export function carouselTick(ctx) {
  const c = (ctx.carousel ??= createCarouselState());
  const hero = ctx.root.querySelector("[data-hero]");
  const key = hero?.dataset.hero ?? null;
  if (!hero || key !== c.lastKey) {
    c.lastKey = key;
    c.lastChange = Date.now();
    return;
  }
  if (Date.now() - c.lastChange < SLIDE_MS || held(ctx, hero)) return;
  goToSlide(ctx, hero, (c.index[key] ?? 0) + 1);
}

export function startCarousel(ctx) {
  ctx.carousel ??= createCarouselState();
  ctx.win.setInterval(() => carouselTick(ctx), TICK_MS);
}

export const carouselFlows = { heroGo, startCarousel };
