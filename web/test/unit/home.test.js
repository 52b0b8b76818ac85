// The home, showcase and news views as pure functions of the state: what each
// home section holds and in which order, the showcase action of every case,
// the apps list's order and de-duplication.
import { afterEach, describe, expect, test } from "vitest";
import { homeModel, homeView } from "../../app/views/home.js";
import { showcaseAction, showcaseItems, showcaseRow, showcaseView } from "../../app/views/showcase.js";
import { newsView } from "../../app/views/news.js";
import { detailsPanel } from "../../app/views/details.js";
import { banner } from "../../app/views/banner.js";
import { installImageFallback } from "../../app/shell/images.js";


const release = (version, published_at) => ({ version, published_at, notes: [] });
const product = (id, extra = {}) => ({
  id,
  name: id[0].toUpperCase() + id.slice(1),
  category: "plugin",
  tagline: `${id} en bref`,
  accent: "#5B7CFA",
  accent_deep: "#23318A",
  stable: release("1.0.0", ""),
  ...extra,
});
const entry = (id, category, extra = {}) => ({
  id,
  category,
  name: id[0].toUpperCase() + id.slice(1),
  tagline: `${id} en bref`,
  accent: "#1FA3B8",
  accent_deep: "#0B4852",
  link: { fr: `https://example.com/fr/${id}`, en: `https://example.com/en/${id}`, kind: "open" },
  ...extra,
});
const post = (id, productId, date) => ({
  id,
  product: productId,
  published_at: date,
  fr: { title: `Titre ${id}`, lead: `Chapeau ${id}`, story: [] },
  en: { title: `Title ${id}`, lead: `Lead ${id}`, story: [] },
});

// The state the views read.
function context(catalog, { local = {}, external = {}, platform = "windows", appLatest = {}, lang = "fr" } = {}) {
  return {
    catalog: { announcements: [], showcase: [], news: [], banners: [], user: { email: "ana@example.com" }, ...catalog },
    local: Object.fromEntries(Object.entries(local).map(([id, version]) => [id, { version, bundles: [] }])),
    external,
    appLatest,
    busy: {},
    openNotes: new Set(),
    menuFor: null,
    machineName: "Studio",
    platform,
    lang,
    failedImages: new Set(),
  };
}

function dom(html) {
  const el = document.createElement("div");
  el.innerHTML = html;
  return el;
}
// The words of an element as a reader meets them: its text pieces joined by spaces.
function words(el) {
  if (!el) return null;
  const walker = document.createTreeWalker(el, 4);
  const parts = [];
  while (walker.nextNode()) parts.push(walker.currentNode.data);
  return parts.join(" ").replace(/\s+/g, " ").trim();
}
const ids = (items) => items.map((i) => i.id);

describe("home sections", () => {
  test("in order: carousel, head, announcement, products, news, suggestions, account", () => {
    const banners = [
      { id: "b1", home: true, product: "alpha", fr: { title: "Un", cta: "Voir" }, style: {} },
      { id: "b2", home: true, product: "beta", fr: { title: "Deux", cta: "Voir" }, style: {} },
    ];
    const state = context({
      products: [product("alpha"), product("beta")],
      announcements: [{ id: "a", title: "Premier avis", body: "Texte" }, { id: "b", title: "Second", body: "" }],
      showcase: [entry("strata", "tool")],
      news: [post("n1", "alpha", "2026-12-01T00:00:00Z")],
      banners,
    });
    const el = dom(homeView(state));
    const order = [...el.querySelector(".view-home").children].map((c) =>
      c.classList.contains("hero") ? "hero" : c.classList.contains("head") ? "head" : c.classList.contains("announce") ? "announce" : c.className.split(" ")[1],
    );
    expect(order).toEqual(["hero", "head", "announce", "home-mine", "home-new", "home-discover", "home-account"]);
    expect(words(el.querySelector(".announce h3"))).toBe("Premier avis");
    expect(words(el.querySelector(".head .lead"))).toBe("Tout Mervanto Audio au même endroit : tes plugins, nos apps et nos outils.");
    expect(el.querySelector(".home-mine .sec-head [data-view]").dataset.view).toBe("plugins");
    const account = el.querySelector(".home-account");
    expect(words(account.querySelector("b"))).toBe("ana@example.com");
    expect(account.querySelector("[data-view=account]").textContent).toBe("Mon compte");
  });

  test("without visible plugins the lead speaks of apps and the products link goes to the apps", () => {
    const el = dom(homeView(context({ plugins_visible: false, products: [] })));
    expect(words(el.querySelector(".head .lead"))).toMatch(/^Tout Mervanto Audio au même endroit : nos apps/);
    expect(el.querySelector(".home-mine .sec-head [data-view]").dataset.view).toBe("apps");
    expect(words(el.querySelector(".mine-count"))).toBe(
      "Rien d'installé sur cet ordinateur pour l'instant : choisis un produit ci-dessous.",
    );
    expect(el.querySelector("#updateAll")).toBeNull();
    expect(el.querySelector(".home-new")).toBeNull();
    expect(el.querySelector(".home-discover")).toBeNull();
  });

  test.each([
    // installed products, detected showcase apps, count line, tiles, update-all
    ["one plugin", { alpha: "1.0.0" }, {}, "1 installé sur Studio", ["alpha"], "Tout est à jour"],
    ["two and a showcase app", { alpha: "0.9.0", beta: "1.0.0" }, { pelagio: { installed: true } }, "3 installés sur Studio", ["alpha", "beta", "pelagio"], "Tout mettre à jour (1)"],
    // a showcase entry that is also a product counts once, as the product
    ["a showcase entry with a product's id", { cindral: "1.0.0" }, { cindral: { installed: true, version: "1.0.0" } }, "1 installé sur Studio", ["cindral"], "Tout est à jour"],
  ])("Tes produits: %s", (_, local, external, count, tiles, updateAll) => {
    const state = context(
      {
        products: [product("alpha"), product("beta"), product("cindral", { category: "app", detect: { kind: "app" } })],
        showcase: [entry("pelagio", "app"), entry("cindral", "app")],
      },
      { local, external },
    );
    const el = dom(homeView(state));
    expect(words(el.querySelector(".mine-count"))).toBe(count);
    expect([...el.querySelectorAll(".mine-tile")].map((b) => b.dataset.goto)).toEqual(tiles);
    expect(el.querySelector(".mine-tile").getAttribute("aria-label")).toBe(el.querySelector(".mine-tile").title);
    const button = el.querySelector("#updateAll");
    expect(button.textContent).toBe(updateAll);
    expect(button.hasAttribute("data-scope")).toBe(false);
    expect(button.disabled).toBe(updateAll === "Tout est à jour");
  });

  test("update-all counts plugins and apps to update but leaves out store-distributed apps", () => {
    const store = product("tallyo", { category: "app", stable: release("2.0.0", ""), detect: { appstore_url: "https://apps.example.com/tallyo" } });
    const app = product("cindral", { category: "app", stable: release("2.0.0", "") });
    const catalog = { products: [product("alpha", { stable: release("1.1.0", "") }), app, store] };
    const local = { alpha: "1.0.0", cindral: "1.0.0", tallyo: "1.0.0" };
    expect(homeModel(context(catalog, { local, platform: "macos", appLatest: { tallyo: "2.0.0" } })).updates).toBe(2);
    expect(homeModel(context(catalog, { local, platform: "windows" })).updates).toBe(3);
  });

  test("Nouveautés: the first three posts, with a link to all news", () => {
    const news = ["n1", "n2", "n3", "n4"].map((id, i) => post(id, i === 0 ? "alpha" : i === 1 ? "strata" : "gone", `2026-12-0${4 - i}T00:00:00Z`));
    const state = context({ products: [product("alpha", { accent: "#E8743B" })], showcase: [entry("strata", "tool")], news });
    const el = dom(homeView(state));
    const section = el.querySelector(".home-new");
    expect(section.querySelector(".sec-head [data-view=news]").textContent).toBe("Toutes les actualités");
    const cards = [...section.querySelectorAll(".card")];
    expect(cards.map((c) => c.querySelector(".card-foot [data-news]").dataset.news)).toEqual(["n1", "n2", "n3"]);
    // the related item's accent, else the program's own
    expect(cards[0].getAttribute("style")).toContain("--accent:#E8743B");
    expect(cards[2].getAttribute("style")).toContain("--accent:#FFC94D;--accent-deep:#94752D");
    expect(words(cards[0].querySelector(".card-foot"))).toBe("Lire");
    expect(cards[0].querySelector(".card-shot").dataset.view).toBe("news");
    expect(cards[0].querySelector(".card-shot").getAttribute("aria-label")).toBe("Titre n1");
    expect(cards[0].querySelector("time").getAttribute("datetime")).toBe("2026-12-04T00:00:00Z");
  });

  test("Nouveautés without posts: the three newest stable releases with their version, no link", () => {
    const products = [
      product("alpha", { stable: release("1.0.0", "2026-10-01T00:00:00Z") }),
      product("beta", { stable: release("2.1.0", "2026-12-01T00:00:00Z") }),
      product("gamma", { stable: release("3.0.0", "2026-11-01T00:00:00Z") }),
      product("delta", { stable: release("0.9.0", "2026-12-05T00:00:00Z") }),
      product("eps", { stable: undefined }),
    ];
    const el = dom(homeView(context({ products })));
    const section = el.querySelector(".home-new");
    expect(section.querySelector(".sec-head button")).toBeNull();
    expect([...section.querySelectorAll(".card-foot [data-goto]")].map((b) => b.dataset.goto)).toEqual(["delta", "beta", "gamma"]);
    expect([...section.querySelectorAll(".card-name .pill")].map((p) => p.textContent)).toEqual(["0.9.0", "2.1.0", "3.0.0"]);
  });

  test.each([
    // showcase suggestions, products not installed → cards shown
    ["four showcase entries leave room for two products", 6, 8, ["s0", "s1", "s2", "s3", "p0", "p1"]],
    ["one showcase entry and five products", 1, 8, ["s0", "p0", "p1", "p2", "p3", "p4"]],
    ["no showcase entry: up to six products", 0, 8, ["p0", "p1", "p2", "p3", "p4", "p5"]],
    ["few products", 5, 1, ["s0", "s1", "s2", "s3", "p0"]],
  ])("À découvrir: %s", (_, showcaseCount, productCount, expected) => {
    const products = Array.from({ length: productCount }, (_, i) => product(`p${i}`));
    const showcase = Array.from({ length: showcaseCount }, (_, i) => entry(`s${i}`, "tool"));
    const el = dom(homeView(context({ products, showcase })));
    const cards = [...el.querySelectorAll(".home-discover .card .card-foot .linkbtn")].map((b) => b.dataset.goto);
    expect(cards).toEqual(expected);
  });

  test("À découvrir: soon entries last, installed ones and products' twins out, newest releases out", () => {
    const products = [
      product("alpha", { stable: release("1.0.0", "2026-12-01T00:00:00Z") }),
      product("beta"),
      product("gamma"),
    ];
    const soon = entry("forum", "ecosystem", { link: { fr: "https://example.com/forum", kind: "open", soon: true } });
    const showcase = [soon, entry("strata", "tool"), entry("quillon", "app"), entry("beta", "app"), entry("larkspur", "tool")];
    const news = [post("n1", null, "2026-12-01T00:00:00Z")];
    const model = homeModel(context({ products, showcase, news }, { local: { gamma: "1.0.0" }, external: { quillon: { installed: true } } }));
    expect(ids(model.discover.showcase)).toEqual(["strata", "larkspur", "forum"]);
    // alpha is a newest release (left out even though news posts fill Nouveautés), gamma is installed
    expect(ids(model.discover.products)).toEqual(["beta"]);
    const el = dom(homeView(context({ products, showcase, news }, { external: { quillon: { installed: true } } })));
    const forum = [...el.querySelectorAll(".home-discover .card")].find((c) => c.querySelector("[data-goto=forum]"));
    expect(forum.querySelector(".card-name .pill").textContent).toBe("BIENTÔT");
    expect(forum.querySelector(".card-foot .btn").className).toBe("btn secondary");
  });
});

describe("showcase action", () => {
  const app = (extra = {}) =>
    entry("quillon", "app", {
      link: { fr: "https://example.com/q", en: "https://example.com/en/q", kind: "download", detect: { kind: "app", name: "Quillon" }, ...extra },
    });
  test.each([
    // link extras, detection, where → controls (class and label, data-act or data-open)
    ["row, launchable, update", {}, { installed: true, version: "1.0.0", latest: "1.2.0" }, true, ["btn primary:Mettre à jour:open", "btn secondary:Ouvrir:launch"]],
    ["row, launchable, up to date", {}, { installed: true, version: "1.2.0", latest: "1.2.0" }, true, ["btn primary:Ouvrir:launch"]],
    ["row, launchable, no version", {}, { installed: true, version: null }, true, ["btn primary:Ouvrir:launch"]],
    ["card, installed with version", {}, { installed: true, version: "1.2.0", latest: "1.2.0" }, false, ["uptodate:À jour"]],
    ["card, installed without version", {}, { installed: true, version: "" }, false, ["uptodate:Installé"]],
    ["card, update available", {}, { installed: true, version: "1.0.0", latest: "1.2.0" }, false, ["btn primary:Mettre à jour:open"]],
    ["row, installed but not an app", { detect: { kind: "web" } }, { installed: true, version: "1.0.0" }, true, ["uptodate:À jour"]],
    ["row, not installed", {}, undefined, true, ["btn primary:Télécharger:open"]],
    ["not installed, soon", { soon: true, kind: "discover" }, undefined, false, ["btn secondary:Découvrir:open"]],
    ["not installed, store", { kind: "appstore" }, undefined, true, ["btn primary:App Store:open"]],
    ["not installed, open", { kind: "open" }, undefined, true, ["btn primary:Ouvrir:open"]],
  ])("%s", (_, link, detected, inRow, expected) => {
    const e = app(link);
    const state = context({ showcase: [e] }, { external: detected ? { quillon: detected } : {} });
    const el = dom(showcaseAction(state, e, { inRow }));
    const controls = [...el.children].map((c) => {
      const how = c.dataset.act === "launch" ? ":launch" : c.dataset.open ? ":open" : "";
      return `${c.className}:${words(c)}${how}`;
    });
    expect(controls).toEqual(expected);
    const open = el.querySelector("[data-open]");
    if (open) expect(open.dataset.open).toBe("https://example.com/q");
  });

  test("in English the English link opens", () => {
    const e = app();
    expect(dom(showcaseAction(context({ showcase: [e] }, { lang: "en" }), e, { inRow: true })).firstChild.dataset.open).toBe("https://example.com/en/q");
  });

  test.each([
    ["installed with a version", { installed: true, version: "1.0.0", latest: "1.2.0" }, "1.0.0 mise à jour disponible"],
    ["installed, up to date", { installed: true, version: "1.2.0", latest: "1.2.0" }, "1.2.0 dernière version"],
    ["installed without version", { installed: true }, "installé"],
    ["not installed", undefined, "Windows et macOS"],
  ])("the row's version cell: %s", (_, detected, cell) => {
    const e = entry("quillon", "app", {
      link: { fr: "https://example.com/q", kind: "download", platforms: { fr: "Windows et macOS", en: "Windows and macOS" }, detect: { kind: "app" } },
    });
    const state = context({ showcase: [e] }, { external: detected ? { quillon: detected } : {} });
    const row = dom(showcaseRow(state, e)).firstChild;
    expect(words(row.querySelector(".ver"))).toBe(cell);
    expect(row.classList.contains("launch")).toBe(Boolean(detected));
  });
});

describe("showcase views", () => {
  test("apps: app products and showcase apps by name in French order, each id once, with aligned actions", () => {
    const catalog = {
      products: [
        product("alpha"),
        product("zeta", { name: "Zéta", category: "app" }),
        product("cindral", { name: "cindral", category: "app" }),
      ],
      showcase: [
        entry("eclair", "app", { name: "Éclair" }),
        entry("cindral", "app", { name: "Cindral (vitrine)" }),
        entry("abeille", "app", { name: "abeille" }),
        entry("eclair", "app", { name: "Éclair en double" }),
        entry("strata", "tool"),
      ],
    };
    expect(showcaseItems(catalog, "app").map((i) => `${i.product ? "product" : "entry"}:${(i.product ?? i.entry).name}`)).toEqual([
      "entry:abeille", "product:cindral", "entry:Éclair", "product:Zéta",
    ]);
    const el = dom(showcaseView(context(catalog), "apps"));
    expect(el.querySelector(".list").className).toBe("list apps");
    const placeholder = el.querySelector('[data-row="eclair"] .act .more');
    expect(placeholder.disabled).toBe(true);
    expect(placeholder.getAttribute("aria-hidden")).toBe("true");
    expect(el.querySelector('[data-row="cindral"] .act [data-more]')).not.toBeNull();
    expect(words(el.querySelector("h1"))).toBe("Apps");
  });

  test.each([
    ["tools", "tool", "Outils", ["larkspur", "strata"]],
    ["ecosystem", "ecosystem", "Écosystème", ["forum"]],
  ])("%s: the entries of the category in catalogue order", (view, _, title, rows) => {
    const catalog = {
      products: [product("strata")],
      showcase: [entry("larkspur", "tool"), entry("forum", "ecosystem"), entry("strata", "tool")],
    };
    const el = dom(showcaseView(context(catalog), view));
    expect(words(el.querySelector("h1"))).toBe(title);
    expect([...el.querySelectorAll("[data-row]")].map((r) => r.dataset.row)).toEqual(rows);
    expect(el.querySelector(".more")).toBeNull();
  });

  test("an empty category says so; an unfolded entry shows its details without release", () => {
    expect(words(dom(showcaseView(context({ products: [] }), "tools")).querySelector(".empty"))).toBe("Rien à afficher pour l'instant.");
    const e = entry("larkspur", "tool", { about: { fr: { lead: "Masterise.", points: ["Vite"] } } });
    const state = context({ showcase: [e] });
    state.openNotes.add("larkspur");
    const row = dom(showcaseRow(state, e)).firstChild;
    expect(row.querySelector(".who").getAttribute("aria-expanded")).toBe("true");
    expect(words(row.querySelector(".about"))).toBe("Masterise. Vite");
    expect(row.querySelector(".about-notes, .notes")).toBeNull();
  });
});

describe("news view", () => {
  test("announcements as a grid, then the posts with their pictures, pills and links", () => {
    const posts = [
      { ...post("p1", "alpha", "2026-12-08T10:00:00Z"), image: "https://cdn.example.com/{lang}/p1.png", image_large: "https://cdn.example.com/{lang}/p1-large.png" },
      { ...post("p2", null, "2026-11-02T10:00:00Z"), fr: { title: "Tarn", lead: "Lead", story: ["Un", "Deux"], points: ["A", "B"] } },
    ];
    const catalog = {
      products: [product("alpha", { name: "Écho", accent: "#E8743B" })],
      announcements: [
        { id: "a1", title: "Avis", body: "Corps", cta_url: "https://example.com/a", published_at: "2026-12-03T00:00:00Z" },
        { id: "a2", title: "Sans lien", body: "Corps" },
        { id: "a3", title: "Lien sans libellé", body: "Corps", cta_url: "https://example.com/b", cta_label: "Voir" },
      ],
      news: posts,
    };
    const el = dom(newsView(context(catalog)));
    const items = [...el.querySelectorAll(".news > article")];
    expect(items.map((a) => words(a.querySelector(".btn")))).toEqual(["En savoir plus", null, "Voir"]);
    expect(items[0].querySelector(".btn").className).toBe("btn ghost");
    expect(items[0].querySelector("time").textContent).toBe("3 déc.");

    const [first, second] = el.querySelectorAll(".posts > article.post");
    expect(first.dataset.post).toBe("p1");
    expect(first.getAttribute("style")).toBe("--accent:#E8743B");
    const zoom = first.querySelector(".post-shot");
    expect(zoom.dataset.zoom).toBe("https://cdn.example.com/fr/p1-large.png");
    expect(zoom.getAttribute("aria-label")).toBe("Agrandir l'interface d'Écho");
    expect(zoom.querySelector("img").getAttribute("src")).toBe("https://cdn.example.com/fr/p1.png");
    expect(zoom.querySelector("img").alt).toBe("Titre p1");
    expect(first.querySelector(".post-meta time").getAttribute("datetime")).toBe("2026-12-08T10:00:00Z");
    expect(first.querySelector(".post-meta time").textContent).toBe("8 décembre 2026");
    expect(first.querySelector(".post-meta .pill").textContent).toBe("Écho");
    expect(words(first.querySelector("[data-goto=alpha]"))).toBe("Voir la fiche d'Écho →");

    expect(second.className).toBe("post no-shot");
    expect(second.querySelector(".post-meta .pill").textContent).toBe("Mervanto Tarn");
    expect([...second.querySelectorAll(".post-body > p:not(.post-lead)")].map(words)).toEqual(["Un", "Deux"]);
    expect(second.querySelectorAll(".points li")).toHaveLength(2);
    expect(second.querySelector("[data-goto]")).toBeNull();
  });

  test.each([
    ["nothing at all", [], [], "Aucune actualité pour le moment."],
    ["announcements only", [{ id: "a", title: "T", body: "B" }], [], null],
  ])("%s", (_, announcements, news, empty) => {
    const el = dom(newsView(context({ announcements, news })));
    expect(words(el.querySelector(".empty"))).toBe(empty);
    expect(el.querySelector(".posts")).toBeNull();
  });

  test("a picture that failed is left out and the post keeps its layout without it", () => {
    const p = { ...post("p1", null, ""), image: "https://cdn.example.com/p1.png" };
    const state = context({ news: [p] });
    state.failedImages.add("https://cdn.example.com/p1.png");
    const el = dom(newsView(state));
    expect(el.querySelector(".post").className).toBe("post no-shot");
    expect(el.querySelector("img")).toBeNull();
  });
});

describe("picture fallback", () => {
  // The listener records the failure and draws again; what is drawn then
  // comes from the views with the failed set, as the render pass does.
  const failedImages = new Set();
  let draw = () => "";
  const render = () => (document.body.innerHTML = draw(failedImages));
  installImageFallback({ doc: document, win: window, state: { failedImages }, render });
  const image = "https://cdn.example.com/shot.png";
  const item = product("alpha", { about: { fr: { lead: "Texte" }, image } });
  const withFailed = (state, failed) => ({ ...state, failedImages: failed });

  test.each([
    // what is drawn, what must remain, what must go
    ["details panel", (failed) => detailsPanel(item, null, failed, "fr"), ".about.no-shot", ".about-shot"],
    ["news post", (failed) => newsView(withFailed(context({ news: [{ ...post("p", null, ""), image }] }), failed)), ".post.no-shot", ".post-shot"],
    ["card", (failed) => homeView(withFailed(context({ products: [item] }), failed)), ".card .card-shot", ".card-shot img"],
    [
      "banner",
      (failed) => banner(withFailed(context({ products: [item] }), failed), { product: "alpha", fr: { title: "T", cta: "Voir" } }),
      ".bn.bn-noimg",
      ".bn-media",
    ],
  ])("%s: a picture that fails leaves the layout without it", async (_, view, remains, goes) => {
    failedImages.clear();
    draw = view;
    render();
    const img = document.body.querySelector(`img[src="${image}"]`);
    expect(img).not.toBeNull();
    img.dispatchEvent(new Event("error"));
    await Promise.resolve();
    expect(document.body.querySelector(remains)).not.toBeNull();
    expect(document.body.querySelector(goes)).toBeNull();
    expect(failedImages.has(image)).toBe(true);
    document.body.innerHTML = "";
  });
});
