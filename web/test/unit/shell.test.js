import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { JSDOM } from "jsdom";
import { boot } from "../../app/boot.js";
import { esc } from "../../app/base/html.js";
import { platformFrom } from "../../app/base/platform.js";
import { tile } from "../../app/views/tile.js";
import { loadingHtml } from "../../app/views/frame.js";
import { views as defaultViews } from "../../app/views/index.js";
import { SimulatedHost } from "../../app/bridge/simulatedHost.js";
import { AppError } from "../../app/model/appError.js";
import { tables } from "../../app/i18n/index.js";
import { fixtureCatalog, fixtureService } from "../fixtures/catalog.js";
import { programWindow } from "../fixtures/hostGlue.js";

const indexHtml = readFileSync(
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../index.html"),
  "utf8",
);

function programPage() {
  // The document itself, without loading its script: the test boots the shell.
  return new JSDOM(indexHtml, { url: "http://localhost/", pretendToBeVisual: true }).window;
}

async function start({ catalog = fixtureCatalog(), service = fixtureService(catalog), host, flows, views, win = programPage() } = {}) {
  const ctx = boot({ win, service, host: host ?? new SimulatedHost(win), flows, views });
  await ctx.ready;
  await ctx.drawn;
  return ctx;
}

const click = (ctx, selector) => {
  const el = ctx.root.querySelector(selector);
  if (!el) throw new Error(`nothing matches ${selector}`);
  el.dispatchEvent(new ctx.win.MouseEvent("click", { bubbles: true }));
};

function watch(root) {
  const records = [];
  const observer = new root.ownerDocument.defaultView.MutationObserver((r) => records.push(...r));
  observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
  return () => {
    records.push(...observer.takeRecords());
    observer.disconnect();
    return records;
  };
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("mervanto-tarn-lang", "fr");
});
afterEach(() => {
  vi.useRealTimers();
});

describe("document", () => {
  test("root language fr, the title, one script module, one style sheet, exactly three body elements", () => {
    const win = programPage();
    const doc = win.document;
    expect(doc.documentElement.lang).toBe("fr");
    expect(doc.title).toBe("Mervanto Tarn");
    expect(doc.querySelectorAll('script[type="module"]')).toHaveLength(1);
    expect(doc.querySelectorAll('link[rel="stylesheet"]')).toHaveLength(1);
    const body = [...doc.body.children].map((el) => `${el.tagName}.${el.className}#${el.id}`);
    expect(body).toEqual(["DIV.drag-strip#", "DIV.#root", "DIV.toast#toast"]);
    expect(doc.querySelector(".drag-strip").hasAttribute("data-drag-region")).toBe(true);
    expect(doc.getElementById("toast").hidden).toBe(true);
  });

  test.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", "windows"],
    ["mozilla/5.0 (WINDOWS nt 10.0)", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "macos"],
    [undefined, "macos"],
  ])("platform of %j is %s", (agent, platform) => {
    expect(platformFrom(agent)).toBe(platform);
  });
});

describe("boot and enterApp", () => {
  test("the document shows the loading screen before its script runs, as the render pass writes it but for the text", () => {
    const win = programPage();
    const written = win.document.createElement("div");
    written.innerHTML = loadingHtml("fr", "");
    expect(win.document.getElementById("root").innerHTML).toBe(written.innerHTML);
  });

  test("an empty store shows the loading screen, then the sign-in screen", async () => {
    const win = programPage();
    const service = fixtureService(fixtureCatalog(), { email: null });
    const ctx = boot({ win, service, host: new SimulatedHost(win) });
    expect(ctx.root.querySelector(".loading[data-drag-region]")?.textContent).toBe("Connexion à Mervanto Tarn…");
    await ctx.ready;
    expect(ctx.root.querySelector(".login .login-art[data-drag-region]")).not.toBeNull();
    expect(ctx.root.querySelector(".app")).toBeNull();
  });

  test("a stored session goes from loading to the main screen without the sign-in screen", async () => {
    const win = programPage();
    const shown = [];
    const ctx = boot({
      win,
      service: fixtureService(),
      host: new SimulatedHost(win),
      makeSignIn: () => ({ show: (m) => shown.push(m), redraw() {}, routeDeepLink() {} }),
    });
    expect(ctx.root.querySelector(".loading")).not.toBeNull();
    await ctx.ready;
    expect(shown).toEqual([]);
    expect(ctx.root.querySelector(".titlebar[data-drag-region] .tb-title[data-drag-region]").textContent).toBe("Mervanto Tarn");
    expect(ctx.root.querySelector(".machine b").textContent).toBe("Ce Mac (démo)");
    expect(ctx.state.installLocation.platform).toBe("macos");
    expect(ctx.state.local.orvane.version).toBe("2.0.0");
  });

  test.each([
    ["turns out to be gone", null, ".login #formMsg.info"],
    ["still holds", "ana@example.test", ".app"],
  ])("a start-up confirmation link takes the screen while the stored session is checked; it %s", async (_, email, shows) => {
    // The link was opened on another computer, so this one cannot finish the
    // exchange: the sign-in screen says the address is confirmed. The check of the
    // stored session ends after that and must not wipe the note, nor keep a
    // valid session out.
    let answer;
    const service = {
      ...fixtureService(),
      currentEmail: () => new Promise((resolve) => (answer = resolve)),
      completeOAuth: async () => {
        throw new AppError("Code d'échange inconnu.");
      },
    };
    const win = programPage();
    const host = new SimulatedHost(win);
    const ctx = boot({ win, service, host });
    await vi.waitFor(() => expect(host.deepLinkCallback).toBeTypeOf("function"));
    host.deepLinkCallback("mervantotarn://confirmed?code=1");
    await vi.waitFor(() =>
      expect(ctx.root.querySelector("#formMsg")?.textContent).toBe(
        "Adresse confirmée : connecte-toi avec ton e-mail et ton mot de passe.",
      ),
    );
    answer(email);
    await ctx.ready;
    await vi.waitFor(() => expect(ctx.root.querySelector(shows)).not.toBeNull());
    if (!email) expect(ctx.root.querySelector("#formMsg").textContent).toMatch(/^Adresse confirmée/);
  });

  test("a failure of the computer information shows the error screen, and retry enters again", async () => {
    const win = programPage();
    const host = new SimulatedHost(win);
    const machineInfo = host.machineInfo.bind(host);
    host.machineInfo = async () => {
      throw new AppError("Nom de l'ordinateur illisible.");
    };
    const ctx = await start({ win, host });
    expect(ctx.root.querySelector(".fatal h1").textContent).toBe("Impossible de charger tes produits");
    expect(ctx.root.querySelector(".fatal p").textContent).toBe("Nom de l'ordinateur illisible.");
    host.machineInfo = machineInfo;
    click(ctx, "#retry");
    await vi.waitFor(() => expect(ctx.root.querySelector(".app")).not.toBeNull());
  });

  test("a catalogue failure with code auth signs out and shows the service's message in English", async () => {
    localStorage.setItem("mervanto-tarn-lang", "en");
    const service = fixtureService();
    service.catalog = async () => {
      throw new AppError("Connexion requise.", "auth", { fr: "Connexion requise.", en: "Sign-in required." });
    };
    const ctx = await start({ service });
    expect(service.calls).toContainEqual(["signOut"]);
    expect(ctx.root.querySelector(".login #formMsg").textContent).toBe("Sign-in required.");
    expect(ctx.state.catalog).toBeNull();
  });

  test("the signed-out event while inside shows the sign-in screen with the session message", async () => {
    const service = fixtureService();
    const ctx = await start({ service });
    service.endSession();
    expect(ctx.state.catalog).toBeNull();
    expect(ctx.root.querySelector(".login #formMsg").textContent).toBe("Session terminée : reconnecte-toi.");
  });

  test("after entering, the language is sent to the account", async () => {
    const service = fixtureService();
    await start({ service });
    await vi.waitFor(() => expect(service.calls).toContainEqual(["syncLocale", "fr"]));
  });
});

describe("inside the program's window", () => {
  test("boot talks to the host: tray language, start-up and later deep links, tray settings", async () => {
    const answers = {
      machine_info: { name: "Studio", os: "linux", app_version: "0.2.46" },
      install_location: { platform: "windows", vst3: "/usr/lib/vst3", custom: false },
      scan_installed: {},
      detect_external: {},
    };
    const { win, sent, emit } = programWindow(
      (m) => (m.kind === "startup_links" ? ["mervantotarn://auth?code=1"] : answers[m.command] ?? null),
      indexHtml,
    );
    const links = [];
    const ctx = boot({
      win,
      service: fixtureService(),
      makeSignIn: () => ({ show() {}, redraw() {}, routeDeepLink: (url) => links.push(url) }),
    });
    await ctx.ready;
    await ctx.drawn;
    expect(ctx.host.simulated).toBe(false);
    expect(sent).toContainEqual({ kind: "invoke", command: "set_tray_language", args: { lang: "fr" } });
    expect(ctx.root.querySelector(".machine b").textContent).toBe("Studio");
    await vi.waitFor(() => expect(links).toEqual(["mervantotarn://auth?code=1"]));
    emit("deep-link", ["mervantotarn://reset?code=2"]);
    expect(links).toEqual(["mervantotarn://auth?code=1", "mervantotarn://reset?code=2"]);
    emit("tray", "settings");
    expect(ctx.state.view).toBe("settings");
  });

  test("a failed host command shows the error screen with the host's text in English", async () => {
    localStorage.setItem("mervanto-tarn-lang", "en");
    const { win } = programWindow((m) => {
      if (m.command === "scan_installed")
        throw { error: "Archive illisible : zip tronqué", text: { fr: "Archive illisible : zip tronqué", en: "Unreadable archive: zip tronqué" } };
      return m.command === "machine_info" ? { name: "Studio" } : null;
    }, indexHtml);
    const ctx = boot({ win, service: fixtureService() });
    await ctx.ready;
    expect(ctx.root.querySelector(".fatal p").textContent).toBe("Unreadable archive: zip tronqué");
    expect(ctx.root.querySelector("#retry").textContent).toBe("Try again");
  });
});

describe("render", () => {
  test("the same state twice writes nothing to the DOM", async () => {
    const ctx = await start();
    const records = watch(ctx.root);
    ctx.render();
    ctx.render();
    expect(records()).toEqual([]);
    const stop = watch(ctx.root);
    ctx.state.view = "news";
    ctx.render();
    expect(stop().length).toBeGreaterThan(0);
  });

  test("every data field is escaped", async () => {
    const hostile = `<img src=x onerror="alert(1)">&'"`;
    const catalog = fixtureCatalog();
    catalog.user.email = hostile;
    catalog.announcements = [{ id: hostile, title: hostile, body: hostile, published_at: hostile }];
    const win = programPage();
    const host = new SimulatedHost(win);
    host.machineInfo = async () => ({ name: hostile });
    const ctx = await start({ catalog, host, win });
    click(ctx, "#bell");
    expect(ctx.root.querySelector("img[src=x]")).toBeNull();
    expect(ctx.root.querySelector(".machine b").textContent).toBe(hostile);
    expect(ctx.root.querySelector(".notif b").textContent).toBe(hostile);
    expect(ctx.root.querySelector(".notif time").getAttribute("datetime")).toBe(hostile);
    expect(ctx.root.querySelector(".avatar").textContent).toBe("<");
  });

  test.each([
    [`<b>&"'`, "&lt;b&gt;&amp;&quot;&#39;"],
    [null, ""],
    [undefined, ""],
    [0, "0"],
  ])("esc(%j) → %j", (value, escaped) => {
    expect(esc(value)).toBe(escaped);
  });

  test("tiles escape the name and colours and use our own pictures for the known ids", () => {
    const dom = new JSDOM(`<div>${tile({ id: `"x`, name: `<Écho>`, accent: `red"><script>`, accent_deep: "#000" })}</div>`);
    const el = dom.window.document.querySelector(".tile");
    expect(el.querySelector("b").textContent).toBe("<");
    expect(dom.window.document.querySelector("script")).toBeNull();
    expect(el.getAttribute("style")).toBe("background:linear-gradient(150deg, #FFC94D, #94752D)");
    expect(tile({ id: "x", name: "X", accent: " #12abEF ", accent_deep: "#000000" })).toContain("linear-gradient(150deg, #12abEF, #000000)");
    expect(tile({ id: "fennick", name: "Fennick" })).toContain('class="tile tile-icon"><img src="assets/icons/fennick.svg"');
    expect(tile({ id: "strata", name: "Strata" })).toContain('class="tile tile-icon tile-bare"');
  });

  test("hidden plugins hide their entries and turn a plugins view into home", async () => {
    const catalog = fixtureCatalog();
    catalog.plugins_visible = false;
    const ctx = await start({ catalog });
    const shown = () => [ctx.root.querySelector(".main > section")?.className, ctx.root.querySelector('.nav[aria-current="true"]')?.dataset.view];
    ctx.state.view = "plugins";
    ctx.render();
    expect(shown()).toEqual(["view view-home", "home"]);
    const entries = [...ctx.root.querySelectorAll(".nav")].map((b) => b.dataset.view);
    expect(entries).toEqual(["home", "apps", "tools", "ecosystem", "news", "settings", "account"]);
    ctx.state.view = "beta";
    ctx.render();
    expect(shown()).toEqual(["view view-home", "home"]);
    ctx.state.view = "nowhere";
    ctx.render();
    expect(shown()).toEqual(["view view-home", "home"]);
  });

  test("sidebar entries, counters and the current view", async () => {
    const ctx = await start();
    const entries = [...ctx.root.querySelectorAll(".side > .nav, .side > .nav-sep")].map((b) => b.dataset.view ?? "sep");
    expect(entries).toEqual(["home", "plugins", "apps", "tools", "ecosystem", "sep", "news", "beta", "settings", "account"]);
    // orvane 2.0.0 < 2.1.0, mirolane 1.3.0 < 2.0.0, keld-sira 1.2.0 < 1.2.1; the app at 1.0.8 < 1.1.0
    expect(ctx.root.querySelector('[data-view="plugins"] .count').textContent).toBe("3");
    expect(ctx.root.querySelector('[data-view="apps"] .count').textContent).toBe("1");
    expect(ctx.root.querySelector('[data-view="beta"] .tag').textContent).toBe("1");
    expect(ctx.root.querySelector('[data-view="home"]').getAttribute("aria-current")).toBe("true");
    expect(ctx.root.querySelector('[data-view="news"]').getAttribute("aria-current")).toBe("false");
    expect(ctx.root.querySelector(".side").getAttribute("aria-label")).toBe("Sections");
  });
});

describe("delegated input", () => {
  const testViews = {
      ...defaultViews,
      home: () =>
        `<section><button data-more="orvane" id="more">···</button>` +
        `<div class="menu"><button data-menu="notes" data-id="orvane" id="entry">Nouveautés</button></div>` +
        `<div data-lang="en"><button data-theme-pick="light" id="nested-theme">Clair</button></div>` +
        `<div data-goto="cindral-app"><button data-act="install" data-id="orvane" id="nested-act">Installer</button></div>` +
        `<button data-goto="cindral-app" id="goto">Cindral</button>` +
        `<div data-row="orvane" data-toggle="orvane" role="button" tabindex="0" id="toggle">Orvane</div>` +
        `<button data-open="https://example.com/page" id="open">page</button>` +
        `<button data-news="n1" id="news">Lire</button>` +
        `<button data-filter="updates" id="filter">Mises à jour</button>` +
        `<button id="logout">Se déconnecter</button>` +
        `<p id="plain">texte</p></section>`,
  };

  async function withFlows() {
    const calls = [];
    const record = (name) => (ctx, ...args) => calls.push([name, ...args.map((a) => (a?.nodeType ? a.id : a))]);
    const flows = { menuEntry: record("menuEntry"), productAction: record("productAction") };
    const ctx = await start({ views: testViews, flows });
    return { ctx, calls };
  }

  test("filters, news posts, links and sign-out", async () => {
    localStorage.setItem("mervanto-tarn-lang", "en");
    const win = programPage();
    const host = new SimulatedHost(win);
    const opened = [];
    host.openUrl = async (url) => {
      opened.push(url);
      throw new AppError("Nom de plugin inattendu.", "error", { fr: "Nom de plugin inattendu.", en: "Unexpected plugin name." });
    };
    const service = fixtureService();
    const ctx = await start({ win, host, service, views: testViews });
    click(ctx, "#filter");
    expect(ctx.state.filter).toBe("updates");
    click(ctx, "#open");
    expect(opened).toEqual(["https://example.com/page"]);
    await vi.waitFor(() => expect(ctx.doc.getElementById("toast").textContent).toBe("Unexpected plugin name."));
    click(ctx, "#news");
    expect(ctx.state.view).toBe("news");
    ctx.state.view = "home";
    ctx.render();
    click(ctx, "#logout");
    await vi.waitFor(() => expect(ctx.root.querySelector(".login")).not.toBeNull());
    expect(service.calls).toContainEqual(["signOut"]);
    expect(ctx.state.catalog).toBeNull();
  });

  test("a click anywhere closes an open menu and still performs its own action", async () => {
    const { ctx } = await withFlows();
    click(ctx, "#more");
    expect(ctx.state.menuFor).toBe("orvane");
    click(ctx, '.nav[data-view="news"]');
    expect(ctx.state.menuFor).toBeNull();
    expect(ctx.state.view).toBe("news");
  });

  test("a menu entry acts without the outside-click close; the more button toggles", async () => {
    const { ctx, calls } = await withFlows();
    click(ctx, "#more");
    click(ctx, "#entry");
    expect(calls).toEqual([["menuEntry", "notes", "orvane"]]);
    expect(ctx.state.menuFor).toBe("orvane");
    click(ctx, "#more");
    expect(ctx.state.menuFor).toBeNull();
  });

  test("the first matching selector wins over its ancestors: theme before language, action before goto", async () => {
    const { ctx, calls } = await withFlows();
    click(ctx, "#nested-theme");
    expect(ctx.doc.documentElement.getAttribute("data-theme")).toBe("light");
    expect(ctx.doc.documentElement.lang).toBe("fr");
    click(ctx, "#nested-act");
    expect(calls).toEqual([["productAction", "install", "orvane", "stable"]]);
    expect(ctx.state.view).toBe("home");
  });

  test("going to an app product opens its details on the apps view with every filter", async () => {
    const { ctx } = await withFlows();
    ctx.state.filter = "updates";
    click(ctx, "#goto");
    expect(ctx.state).toMatchObject({ view: "apps", filter: "all" });
    expect(ctx.state.openNotes.has("cindral-app")).toBe(true);
  });

  test("Enter and Space on a row header toggle its details; Escape closes menu and drop-down", async () => {
    const { ctx } = await withFlows();
    const key = (selector, k) =>
      ctx.root.querySelector(selector).dispatchEvent(new ctx.win.KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
    key("#toggle", "Enter");
    expect(ctx.state.openNotes.has("orvane")).toBe(true);
    key("#toggle", " ");
    expect(ctx.state.openNotes.has("orvane")).toBe(false);
    click(ctx, "#more");
    click(ctx, "#bell");
    expect(ctx.state).toMatchObject({ menuFor: null, notifOpen: true });
    click(ctx, "#more");
    key("#plain", "Escape");
    expect(ctx.state).toMatchObject({ menuFor: null, notifOpen: false });
  });

  test("the bell marks every announcement as seen; a new one brings the badge back with 1", async () => {
    const catalog = fixtureCatalog();
    const service = fixtureService(catalog);
    const ctx = await start({ catalog, service });
    expect(ctx.root.querySelector("#bell .badge").textContent).toBe("2");
    click(ctx, "#bell");
    expect(JSON.parse(localStorage.getItem("tarn-seen"))).toEqual(["a1", "a2"]);
    expect(ctx.root.querySelector("#bell").getAttribute("aria-expanded")).toBe("true");
    expect(ctx.root.querySelector(".drop h3").textContent).toBe("Actualités");
    expect(ctx.root.querySelector("#bell .badge")).toBeNull();
    click(ctx, ".main");
    expect(ctx.state.notifOpen).toBe(false);
    catalog.announcements.unshift({ id: "a3", title: "Nouveau", body: "", published_at: "2026-12-10T00:00:00Z" });
    await ctx.loadCatalog();
    ctx.render();
    expect(ctx.root.querySelector("#bell .badge").textContent).toBe("1");
  });

  test.each([
    ["one seen in an earlier run", '["a1"]', "1"],
    ["a kept list that is not a list", '{"a1":true}', "2"],
    ["a kept list that is not JSON", "[a1", "2"],
  ])("the badge counts announcements not yet shown: %s", async (_, kept, badge) => {
    localStorage.setItem("tarn-seen", kept);
    const ctx = await start({});
    expect(ctx.root.querySelector("#bell .badge").textContent).toBe(badge);
  });

  test("entering the account view resets the journal and fetches it again", async () => {
    const service = fixtureService();
    let fetched = 0;
    service.journal = async () => [{ product_id: "orvane", version: String(++fetched), action: "install" }];
    const ctx = await start({ service });
    click(ctx, '.nav[data-view="account"]');
    await vi.waitFor(() => expect(ctx.state.journal).toHaveLength(1));
    click(ctx, '.nav[data-view="home"]');
    click(ctx, '.iconbtn[data-view="account"]');
    expect(ctx.state.journal).toBeNull();
    await vi.waitFor(() => expect(ctx.state.journal?.[0].version).toBe("2"));
  });

  test("changing the language redraws in English, tells the tray and the account", async () => {
    const win = programPage();
    const host = new SimulatedHost(win);
    const trayLanguages = [];
    host.setTrayLanguage = async (lang) => trayLanguages.push(lang);
    const service = fixtureService();
    const ctx = await start({ win, host, service });
    click(ctx, '.nav[data-view="settings"]');
    click(ctx, '[data-lang="fr"]');
    expect(trayLanguages).toEqual(["fr"]);
    click(ctx, '[data-lang="en"]');
    expect(ctx.doc.documentElement.lang).toBe("en");
    expect(localStorage.getItem("mervanto-tarn-lang")).toBe("en");
    expect(trayLanguages).toEqual(["fr", "en"]);
    expect(ctx.root.querySelector('.nav[data-view="home"] .label').textContent).toBe("Home");
    expect(ctx.root.querySelector('[data-lang="en"]').getAttribute("aria-pressed")).toBe("true");
    expect(ctx.state.lang).toBe("en");
    // The home view, drawn in French before and kept while away, comes back in English.
    click(ctx, '.nav[data-view="home"]');
    expect(ctx.root.querySelector(".view-home h1").textContent).toBe(tables.en["home.title"]);
    await vi.waitFor(() => expect(service.calls).toContainEqual(["syncLocale", "en"]));
  });

  test("the tray choice settings opens the settings view", async () => {
    const win = programPage();
    const host = new SimulatedHost(win);
    let tray;
    host.onTray = async (callback) => (tray = callback);
    const ctx = await start({ win, host });
    ctx.state.notifOpen = true;
    tray("settings");
    expect(ctx.state).toMatchObject({ view: "settings", notifOpen: false });
    expect(ctx.root.querySelector(".view-settings")).not.toBeNull();
  });
});

describe("appearance", () => {
  function withScheme(win, light) {
    const listeners = [];
    const query = { matches: light, addEventListener: (_, f) => listeners.push(f) };
    win.matchMedia = () => query;
    return (value) => {
      query.matches = value;
      listeners.forEach((f) => f());
    };
  }

  test.each([
    ["dark", true, "dark"],
    ["light", false, "light"],
    ["system", true, "light"],
    ["system", false, "dark"],
    ["sepia", true, "light"],
    [null, false, "dark"],
  ])("stored %j with a light scheme %j → %s", async (stored, light, theme) => {
    if (stored) localStorage.setItem("mervanto-tarn-theme", stored);
    const win = programPage();
    withScheme(win, light);
    const ctx = await start({ win });
    expect(ctx.doc.documentElement.getAttribute("data-theme")).toBe(theme);
  });

  test("system follows the colour scheme and focus; picking a theme needs no render", async () => {
    const win = programPage();
    const setScheme = withScheme(win, false);
    const ctx = await start({ win });
    setScheme(true);
    expect(ctx.doc.documentElement.getAttribute("data-theme")).toBe("light");
    click(ctx, '.nav[data-view="settings"]');
    const records = watch(ctx.root);
    click(ctx, '[data-theme-pick="dark"]');
    const changed = records();
    expect(changed.every((r) => r.type === "attributes" && r.attributeName === "aria-pressed")).toBe(true);
    expect(localStorage.getItem("mervanto-tarn-theme")).toBe("dark");
    expect(ctx.doc.documentElement.getAttribute("data-theme")).toBe("dark");
    setScheme(true);
    win.dispatchEvent(new win.Event("focus"));
    expect(ctx.doc.documentElement.getAttribute("data-theme")).toBe("dark");
  });
});

describe("timers", () => {
  test("a toast shows for 3,200 ms and a new one restarts the delay", async () => {
    const ctx = await start();
    vi.useFakeTimers();
    const toast = ctx.doc.getElementById("toast");
    ctx.showToast("un");
    vi.advanceTimersByTime(3000);
    ctx.showToast("deux");
    vi.advanceTimersByTime(3199);
    expect(toast.textContent).toBe("deux");
    expect(toast.classList.contains("show")).toBe(true);
    vi.advanceTimersByTime(1);
    expect(toast.classList.contains("show")).toBe(false);
  });

  test("focus refreshes the catalogue at most every 15 s and never while a product is busy", async () => {
    const service = fixtureService();
    let loads = 0;
    const catalog = service.catalog;
    service.catalog = async () => (loads++, catalog());
    const ctx = await start({ service });
    vi.useFakeTimers();
    const focus = () => ctx.win.dispatchEvent(new ctx.win.Event("focus"));
    loads = 0;
    focus();
    focus();
    expect(loads).toBe(1);
    vi.advanceTimersByTime(15000);
    ctx.state.busy.orvane = { pct: 10, label: "x" };
    focus();
    expect(loads).toBe(1);
    delete ctx.state.busy.orvane;
    focus();
    expect(loads).toBe(2);
  });

  test("a failing picture falls back at once and is retried after 5 s, 30 s and 120 s", async () => {
    const win = programPage();
    const outcomes = { "https://img.example.com/a.png": ["error", "error", "error"], "https://img.example.com/b.png": ["error", "load"] };
    const probes = [];
    win.Image = class {
      set src(url) {
        probes.push([url, Date.now()]);
        const next = outcomes[url].shift();
        queueMicrotask(() => (next === "load" ? this.onload() : this.onerror()));
      }
    };
    const views = {
      ...defaultViews,
      home: (state) =>
        ["a", "b"]
          .map((n) => `https://img.example.com/${n}.png`)
          .map((u) => (state.failedImages.has(u) ? "" : `<div class="card-shot"><img src="${u}"></div>`))
          .join(""),
    };
    const ctx = await start({ win, views });
    vi.useFakeTimers();
    const t0 = Date.now();
    for (const img of [...ctx.root.querySelectorAll(".card-shot img")]) img.dispatchEvent(new win.Event("error"));
    await Promise.resolve(); // the drawing that follows the failures of one task
    expect(ctx.root.querySelectorAll(".card-shot img")).toHaveLength(0);
    expect([...ctx.state.failedImages]).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(200000);
    const at = (u) => probes.filter(([url]) => url.endsWith(u)).map(([, time]) => time - t0);
    expect(at("a.png")).toEqual([5000, 35000, 155000]);
    expect(at("b.png")).toEqual([5000, 35000]);
    ctx.render();
    expect([...ctx.root.querySelectorAll(".card-shot img")].map((i) => i.getAttribute("src"))).toEqual(["https://img.example.com/b.png"]);
  });
});
