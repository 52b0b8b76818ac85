// Banners (colours, themes, the light-text rule, layouts, pictures, buttons)
// and carousels (slides, dots, index wrap, the timer and its pause rules).
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import {
  banner, bannerColours, homeBanners, lightTextWins, luminance, mix, readColour, sectionBanners,
} from "../../app/views/banner.js";
import { carousel, createCarouselState, wrapIndex } from "../../app/views/carousel.js";
import { carouselTick, goToSlide, heroGo } from "../../app/views/carouselFlows.js";
import { createMorphWriter } from "../../app/shell/morph.js";

const fennick = {
  id: "fennick",
  name: "Fennick",
  accent: "#E8743B",
  accent_deep: "#7A2E12",
  about: { image: "https://cdn.example.com/{lang}/fennick.png", image_large: "https://cdn.example.com/{lang}/fennick-large.png" },
};
const larkspur = { id: "larkspur", category: "tool", name: "Larkspur", accent: "#8E7DBE", accent_deep: "#3F3363", about: { image: "https://cdn.example.com/larkspur.png" } };

// The state the banners read.
function context(banners = [], failed = [], lang = "fr") {
  return { catalog: { products: [fennick], showcase: [larkspur], banners }, failedImages: new Set(failed), lang };
}
const make = (extra = {}) => ({
  id: "b",
  product: "fennick",
  fr: { eyebrow: "Nouveau", title: "Fennick 2", lead: "Le limiteur.", cta: "Installer" },
  en: { eyebrow: "New", title: "Fennick 2", lead: "The limiter.", cta: "Install" },
  ...extra,
});
function dom(html) {
  const el = document.createElement("div");
  el.innerHTML = html;
  return el.firstElementChild;
}
const draw = (b, failed, lang) => dom(banner(context([b], failed, lang), b));

describe("colours", () => {
  test.each([
    ["#FFC94D", [255, 201, 77]],
    ["081820", [8, 24, 32]],
    ["  #a0B1c2 ", [160, 177, 194]],
    ["abc", [255, 201, 77]],
    ["#12345g", [255, 201, 77]],
    ["#1234567", [255, 201, 77]],
    ["##123456", [255, 201, 77]],
    ["red", [255, 201, 77]],
    [null, [255, 201, 77]],
  ])("%j reads as %j", (text, rgb) => expect(readColour(text)).toEqual(rgb));

  test("mixing rounds each channel to the nearest integer", () => {
    expect(mix([0, 0, 0], [255, 255, 255], 0.5)).toEqual([128, 128, 128]);
    expect(mix([10, 20, 30], [20, 20, 20], 0.35)).toEqual([14, 20, 27]);
  });

  test.each([
    [[255, 255, 255], 1, false],
    [[0, 0, 0], 0, true],
    [[8, 24, 32], 0.0081, true],
    [[255, 201, 77], 0.6357, false],
    [[232, 116, 59], 0.2996, false],
    [[91, 124, 250], 0.2354, false],
    [[71, 98, 211], 0.1478, true],
  ])("%j: luminance %f, light text wins: %s", (rgb, l, light) => {
    expect(luminance(rgb)).toBeCloseTo(l, 3);
    expect(lightTextWins(rgb)).toBe(light);
  });

  test.each([
    ["ink", "#5B7CFA", "#23318A",
      { background: "radial-gradient(120% 140% at 88% 10%, rgba(91,124,250,0.38) 0%, transparent 55%), #0B1F27", cover: "#0B1F27", light: true, eyebrow: "#5B7CFA" }],
    ["night", "#5B7CFA", "#23318A",
      { background: "linear-gradient(160deg, #081820 0%, #142350 100%)", cover: "#081820", light: true, eyebrow: "#5B7CFA" }],
    ["paper", "#5B7CFA", "#23318A",
      { background: "radial-gradient(90% 120% at 100% 100%, rgba(91,124,250,0.22) 0%, transparent 60%), #FFF8EC", cover: "#FFF8EC", light: false, eyebrow: "#23318A" }],
    ["duo", "#FFFFFF", "#1B1B1B",
      { background: "linear-gradient(115deg, #FFFFFF 0 57%, #1B1B1B 57% 100%)", cover: "#FFFFFF", light: false, eyebrow: null }],
    ["duo", "#081820", "#000000",
      { background: "linear-gradient(115deg, #081820 0 57%, #000000 57% 100%)", cover: "#081820", light: true, eyebrow: null }],
    ["accent", "#FFC94D", "#94752D",
      { background: "linear-gradient(105deg, #FFC94D 0%, #DAAC42 100%)", cover: "#FFC94D", light: false, eyebrow: null }],
    ["neon", "#5B7CFA", "#23318A",
      { background: "linear-gradient(105deg, #5B7CFA 0%, #4762D3 100%)", cover: "#5B7CFA", light: true, eyebrow: null }],
    ["accent", "url(x)", "expression(1)",
      { background: "linear-gradient(105deg, #FFC94D 0%, #FFC94D 100%)", cover: "#FFC94D", light: false, eyebrow: null }],
  ])("theme %s with %s and %s", (theme, accent, deep, expected) => {
    expect(bannerColours(theme, accent, deep)).toEqual(expected);
  });
});

describe("one banner", () => {
  test("classes and style variables; the promoted item's picture; the button goes to the item", () => {
    const el = draw(make({ style: { layout: "port", theme: "night", focus: "40% 60%", zoom: 1.2 } }));
    expect(el.className).toBe("bn bn-L-port bn-T-night light");
    expect(el.getAttribute("style")).toBe(
      "background:linear-gradient(160deg, #081820 0%, #3B221A 100%);--bn-cover:#081820;--bn-accent:#E8743B;--fx:40%;--fy:60%;--z:1.2;--bn-eyebrow:#E8743B",
    );
    const media = el.querySelector(".bn-media");
    expect(media.className).toBe("bn-media bn-port");
    const img = media.querySelector("img");
    expect(img.getAttribute("src")).toBe("https://cdn.example.com/fr/fennick.png");
    expect(img.getAttribute("decoding")).toBe("sync");
    expect(img.getAttribute("draggable")).toBe("false");
    expect(el.querySelector(".bn-side .bn-cta").dataset.goto).toBe("fennick");
    expect(el.querySelector(".bn-text .bn-cta")).toBeNull();
    expect(el.querySelector(".bn-deco")).toBeNull();
  });

  test("defaults: tilt with the sun, the accent theme, a solid button; English text in English", () => {
    const el = draw(make(), [], "en");
    expect(el.className).toBe("bn bn-L-tilt bn-T-accent dark");
    expect(el.getAttribute("style")).toContain("--fx:50%;--fy:50%;--z:1");
    expect(el.querySelector(".bn-deco").className).toBe("bn-deco bn-sun");
    expect(el.querySelector(".bn-media").className).toBe("bn-media bn-tilt");
    expect(el.querySelector(".bn-media img").getAttribute("src")).toBe("https://cdn.example.com/en/fennick.png");
    expect(el.querySelector(".bn-cta").className).toBe("bn-cta bn-cta-solid");
    expect(el.querySelector(".bn-cta").textContent).toBe("Install");
    expect(el.querySelector(".bn-eyebrow").textContent).toBe("New");
  });

  test.each([
    // style → media block, decoration, where the button sits
    [{ layout: "window", deco: "rings" }, "bn-media bn-win", "bn-deco bn-rings", ".bn-side"],
    [{ layout: "bleed", deco: "dots" }, "bn-media bn-bleed", "bn-deco bn-dots", ".bn-text"],
    [{ layout: "bleed-left" }, "bn-media bn-bleed-left", null, ".bn-text"],
    [{ layout: "strip", deco: "waves" }, "bn-media bn-strip", "bn-deco bn-waves", ".bn-text"],
    [{ layout: "tilt", deco: "none" }, "bn-media bn-tilt", null, ".bn-side"],
    [{ layout: "mosaic", deco: "confetti" }, "bn-media bn-mosaic", null, ".bn-text"],
  ])("%j", (style, mediaClass, decoClass, buttonIn) => {
    const el = draw(make({ style }));
    expect(el.querySelector(".bn-media").className).toBe(mediaClass);
    expect(el.querySelector(".bn-deco")?.getAttribute("class") ?? null).toBe(decoClass);
    expect(el.querySelector(`${buttonIn} .bn-cta`)).not.toBeNull();
  });

  test("the window frame has a bar of three dots", () => {
    expect(draw(make({ style: { layout: "window" } })).querySelectorAll(".bn-win-bar i")).toHaveLength(3);
  });

  test.each([
    ["its own picture first", { image: "https://cdn.example.com/own-{lang}.png", style: { large: true } }, [], "https://cdn.example.com/own-fr.png"],
    ["large: the item's large picture", { style: { large: true } }, [], "https://cdn.example.com/fr/fennick-large.png"],
    ["not large: the item's picture", { style: {} }, [], "https://cdn.example.com/fr/fennick.png"],
    ["a picture that failed: none", { style: {} }, ["https://cdn.example.com/fr/fennick.png"], null],
    ["large without a large picture", { product: "larkspur", style: { large: true } }, [], "https://cdn.example.com/larkspur.png"],
  ])("picture: %s", (_, extra, failed, src) => {
    const el = draw(make(extra), failed);
    expect(el.querySelector(".bn-media img")?.getAttribute("src") ?? null).toBe(src);
    expect(el.classList.contains("bn-noimg")).toBe(src === null);
  });

  test("the type layout writes the name in large letters, never a picture, never bn-noimg", () => {
    const el = draw(make({ image: "https://cdn.example.com/own.png", style: { layout: "type", theme: "duo" } }));
    expect(el.className).toBe("bn bn-L-type bn-T-duo dark");
    expect(el.querySelector(".bn-type").textContent).toBe("Fennick");
    expect(el.querySelector("img")).toBeNull();
  });

  test("an address opens in the browser; link buttons get an arrow; the badge comes before the button", () => {
    const el = draw(make({ url: { fr: "https://example.com/fr", en: "https://example.com/en" }, style: { layout: "strip", cta: "link" }, fr: { title: "T", cta: "Voir", badge: "Offert" } }));
    const cta = el.querySelector(".bn-cta");
    expect(cta.dataset.open).toBe("https://example.com/fr");
    expect(cta.hasAttribute("data-goto")).toBe(false);
    expect(cta.className).toBe("bn-cta bn-cta-link");
    expect(cta.textContent).toBe("Voir →");
    expect(cta.previousElementSibling.className).toBe("bn-badge");
    expect(el.querySelector(".bn-eyebrow")).toBeNull();
  });

  test.each([
    ["neither item nor address", { product: null }, false],
    ["an item nobody knows, no address", { product: "gone" }, false],
    ["an address that cannot be opened", { product: null, url: { fr: "javascript:alert(1)" } }, false],
    ["an address without item: default colours", { product: "gone", url: { fr: "https://example.com" } }, true],
  ])("%s", (_, extra, drawn) => {
    const html = banner(context(), make(extra));
    expect(html !== "").toBe(drawn);
    if (drawn) expect(dom(html).getAttribute("style")).toContain("linear-gradient(105deg, #FFC94D 0%, #DAAC42 100%)");
  });

  test.each([
    ["a focus with a style rule in it", { focus: "50%;background:url(https://evil.example) 10%" }, "--fx:50%;--fy:10%"],
    ["one word of focus", { focus: "30%" }, "--fx:30%;--fy:50%"],
    ["keywords and lengths", { focus: "left 12px" }, "--fx:left;--fy:12px"],
    ["a zoom that is not a number", { zoom: "2;color:red" }, "--z:1"],
    ["a layout with spaces and quotes", { layout: 'tilt" onclick="x' }, "--fx:50%"],
  ])("style words from data are checked: %s", (_, style, expected) => {
    const el = draw(make({ style }));
    expect(el.getAttribute("style")).toContain(expected);
    expect(el.getAttribute("style")).not.toMatch(/url\(|color:red|evil/);
    expect(el.hasAttribute("onclick")).toBe(false);
  });

  test("home banners: the marked ones, else all; section banners in catalogue order", () => {
    const a = { id: "a", home: true, section: "plugins" };
    const b = { id: "b", section: "apps" };
    const c = { id: "c", section: "plugins" };
    expect(homeBanners({ banners: [a, b, c] })).toEqual([a]);
    expect(homeBanners({ banners: [b, c] })).toEqual([b, c]);
    expect(sectionBanners({ banners: [a, b, c] }, "plugins")).toEqual([a, c]);
    expect(sectionBanners({}, "plugins")).toEqual([]);
  });
});

describe("carousel", () => {
  test("no slide: nothing; one slide: the slide alone; empty slides dropped", () => {
    expect(carousel("home", [])).toBe("");
    expect(carousel("home", ["", ""])).toBe("");
    expect(carousel("home", ["", "<div>un</div>"])).toBe("<div>un</div>");
  });

  test("two or more: a region with stacked slides, the current one on, the others inert, one dot each", () => {
    const el = dom(carousel("plugins", ["<p>a</p>", "", "<p>b</p>", "<p>c</p>"], 1));
    expect(el.dataset.hero).toBe("plugins");
    expect(el.getAttribute("role")).toBe("region");
    expect(el.getAttribute("aria-roledescription")).toBe("carousel");
    expect(el.getAttribute("aria-label")).toBe("À la une");
    const slides = [...el.querySelectorAll(".hero-slide")];
    expect(slides.map((s) => [s.textContent, s.classList.contains("on"), s.hasAttribute("inert")])).toEqual([
      ["a", false, true], ["b", true, false], ["c", false, true],
    ]);
    const dots = [...el.querySelectorAll("[data-hero-go]")];
    expect(dots.map((d) => [d.dataset.heroGo, d.getAttribute("aria-label"), d.getAttribute("aria-current")])).toEqual([
      ["0", "Bannière 1 sur 3", null], ["1", "Bannière 2 sur 3", "true"], ["2", "Bannière 3 sur 3", null],
    ]);
  });

  test("a stored index past the last slide shows the last one", () => {
    const el = dom(carousel("home", ["<p>a</p>", "<p>b</p>"], 5));
    expect(el.querySelector(".hero-slide.on").textContent).toBe("b");
  });

  test.each([
    [0, 3, 0], [2, 3, 2], [3, 3, 0], [4, 3, 1], [-1, 3, 2], [-4, 3, 2], [7, 1, 0], [Number.NaN, 3, 0],
  ])("index %s of %s slides is %s", (index, count, expected) => expect(wrapIndex(index, count)).toBe(expected));
});

describe("going to a slide and the timer", () => {
  let ctx;
  let hero;
  let reduced;

  // The screen: a button and one carousel, drawn from the carousel state by a
  // render that morphs, as the shell's does.
  let key;
  let slides;
  beforeEach(() => {
    vi.useFakeTimers();
    reduced = false;
    key = "home";
    slides = ["<a href='#'>a</a>", "<a href='#'>b</a>", "<a href='#'>c</a>"];
    document.body.innerHTML = '<div id="root"></div>';
    const root = document.getElementById("root");
    const writer = createMorphWriter(root);
    ctx = {
      win: { matchMedia: () => ({ matches: reduced }) },
      doc: document,
      root,
      state: { carousel: createCarouselState() },
      render: () => writer.write(`<button id="elsewhere">x</button>${carousel(key, slides, ctx.state.carousel.index[key] ?? 0)}`),
    };
    ctx.render();
    hero = ctx.root.querySelector("[data-hero]");
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  const shown = () => [...hero.querySelectorAll(".hero-slide")].findIndex((s) => s.classList.contains("on"));
  const tick = (seconds) => {
    for (let i = 0; i < seconds; i++) {
      vi.advanceTimersByTime(1000);
      carouselTick(ctx);
    }
  };

  test("a dot changes the slide through the render, wrapping and stored per key", () => {
    heroGo(ctx, hero.querySelector('[data-hero-go="2"]'));
    expect(shown()).toBe(2);
    expect(ctx.state.carousel.index.home).toBe(2);
    const slides = hero.querySelectorAll(".hero-slide");
    expect([...slides].map((s) => s.hasAttribute("inert"))).toEqual([true, true, false]);
    expect(hero.querySelector('[data-hero-go="2"]').getAttribute("aria-current")).toBe("true");
    expect(hero.querySelector('[data-hero-go="0"]').hasAttribute("aria-current")).toBe(false);
    goToSlide(ctx, hero, -1);
    expect(shown()).toBe(2);
    goToSlide(ctx, hero, 3);
    expect(shown()).toBe(0);
  });

  test("the first tick on a carousel starts the wait; then one slide every 7 s", () => {
    tick(1); // sees the key for the first time
    tick(6);
    expect(shown()).toBe(0);
    tick(1);
    expect(shown()).toBe(1);
    tick(7);
    expect(shown()).toBe(2);
    tick(7);
    expect(shown()).toBe(0);
  });

  test("a dot click restarts the wait", () => {
    tick(5);
    heroGo(ctx, hero.querySelector('[data-hero-go="1"]'));
    tick(6);
    expect(shown()).toBe(1);
    tick(1);
    expect(shown()).toBe(2);
  });

  test.each([
    ["the focus inside", () => hero.querySelector(".hero-slide.on a").focus(), () => document.getElementById("elsewhere").focus()],
    ["reduced motion", () => (reduced = true), () => (reduced = false)],
    ["the picture viewer", () => document.body.insertAdjacentHTML("beforeend", '<div class="lightbox" role="dialog"></div>'), () => document.querySelector(".lightbox").remove()],
    ["a hidden document", () => Object.defineProperty(document, "hidden", { value: true, configurable: true }), () => delete document.hidden],
  ])("%s holds the slide; it moves on once released", (_, hold, release) => {
    tick(1);
    hold();
    tick(20);
    expect(shown()).toBe(0);
    release();
    tick(1);
    expect(shown()).toBe(1);
  });

  test("another view's carousel starts its own wait; coming back shows the slide it was left on", () => {
    tick(8);
    expect(shown()).toBe(1);
    const show = (view) => {
      key = view;
      slides = ["<p>a</p>", "<p>b</p>", "<p>c</p>"];
      ctx.render();
      hero = ctx.root.querySelector("[data-hero]");
    };
    show("apps");
    tick(1);
    tick(6);
    expect(shown()).toBe(0);
    tick(1);
    expect(shown()).toBe(1);
    expect(ctx.state.carousel.index).toEqual({ home: 1, apps: 1 });
    show("home");
    expect(shown()).toBe(1);
    tick(7);
    expect(shown()).toBe(1); // the wait starts again on coming back
    tick(1);
    expect(shown()).toBe(2);
  });
});
