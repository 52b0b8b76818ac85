// The plugins view and the install flows in the real shell, against the
// simulated host with scripted installs and a service answering from memory.
import { beforeEach, describe, expect, test, vi } from "vitest";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { JSDOM } from "jsdom";
import { boot } from "../../app/boot.js";
import { SimulatedHost } from "../../app/bridge/simulatedHost.js";
import { AppError } from "../../app/model/appError.js";
import { texts } from "../../app/i18n/index.js";
import { detailsPanel } from "../../app/views/details.js";
import { progressOf } from "../../app/views/pluginsFlows.js";
import { productRow as rowOf } from "../../app/views/productRow.js";
import { fixtureCatalog, fixtureService } from "../fixtures/catalog.js";
import { programWindow } from "../fixtures/hostGlue.js";

const indexHtml = readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../index.html"), "utf8");

// The simulated host whose installs report the steps a test gives, wait for
// the test's go-ahead when asked, and leave the version the bundle reports.
class ScriptedHost extends SimulatedHost {
  constructor(win) {
    super(win);
    this.calls = [];
    this.reported = {}; // product id → version the bundle reports after install
    this.failInstall = null;
    this.gates = {};
  }

  hold(id) {
    let release;
    this.gates[id] = new Promise((resolve) => (release = resolve));
    return () => release();
  }

  async install(descriptor, name, onProgress, kind) {
    this.calls.push(["install", descriptor.product_id, name, kind ?? null]);
    const total = descriptor.size_bytes;
    onProgress({ product_id: descriptor.product_id, phase: "download", received: total / 2, total });
    await this.gates[descriptor.product_id];
    if (this.failInstall) throw new AppError(this.failInstall.fr ?? this.failInstall, "error", this.failInstall);
    onProgress({ product_id: descriptor.product_id, phase: "install", received: total, total });
    this.installed.set(descriptor.product_id, this.reported[descriptor.product_id] ?? descriptor.version);
  }

  async uninstall(productId, name) {
    this.calls.push(["uninstall", productId, name]);
    await this.gates[productId];
    await super.uninstall(productId);
  }

  async removeLegacy(name) {
    this.calls.push(["removeLegacy", name]);
    await this.gates[name];
  }

  async openApp(name, key, bundle) {
    this.calls.push(["openApp", name, key ?? null, bundle ?? null]);
  }
}

function catalogWith(edit = () => {}) {
  const catalog = fixtureCatalog();
  edit(catalog);
  return catalog;
}

async function start({ catalog = fixtureCatalog(), service, lang = "fr" } = {}) {
  localStorage.setItem("mervanto-tarn-lang", lang);
  const win = new JSDOM(indexHtml, { url: "http://localhost/", pretendToBeVisual: true }).window;
  const host = new ScriptedHost(win);
  service ??= fixtureService(catalog);
  service.installs = [];
  service.reports = [];
  service.install = async (id, channel, kind) => {
    service.installs.push([id, channel, kind]);
    const product = catalog.products.find((p) => p.id === id);
    return { product_id: id, url: `https://example.com/${id}.zip`, sha256: "ab".repeat(32), size_bytes: 1000, version: product.stable.version };
  };
  service.uninstalled = async (...args) => service.reports.push(args);
  // What the program reported placing, with what the host held at that moment.
  service.placed = [];
  service.installed = async (...args) => service.placed.push([...args, host.installed.get(args[0]) ?? null]);
  const ctx = boot({ win, service, host });
  await ctx.ready;
  ctx.state.view = "plugins";
  ctx.render();
  return { ctx, host, service };
}

const $ = (ctx, selector) => ctx.root.querySelector(selector);
const row = (ctx, id) => $(ctx, `[data-row="${id}"]`);
// The words of an element as a reader meets them: its text pieces joined by spaces.
function text(el) {
  if (!el) return null;
  const walker = el.ownerDocument.createTreeWalker(el, 4);
  const parts = [];
  while (walker.nextNode()) parts.push(walker.currentNode.data);
  return parts.join(" ").replace(/\s+/g, " ").trim();
}
const click = (ctx, selector) => {
  const el = $(ctx, selector);
  if (!el) throw new Error(`nothing matches ${selector}`);
  el.dispatchEvent(new ctx.win.MouseEvent("click", { bubbles: true }));
};
const toast = (ctx) => ctx.doc.getElementById("toast").textContent;

beforeEach(() => localStorage.clear());

describe("product rows", () => {
  // A folded row's string is kept between renders; after every change it must
  // be what a product never drawn before gives.
  test("a kept row follows every change of what it shows", async () => {
    const { ctx } = await start();
    const product = ctx.state.catalog.products.find((p) => p.id === "orvane");
    const fresh = () => rowOf(ctx.state, structuredClone(product));
    const steps = [
      ["as loaded", () => {}],
      ["downloading", () => (ctx.state.busy.orvane = { pct: 10, label: "Téléchargement 10 %" })],
      ["further on", () => (ctx.state.busy.orvane = { pct: 40, label: "Téléchargement 42 %" })],
      ["installed", () => {
        delete ctx.state.busy.orvane;
        ctx.state.local.orvane = { version: "2.1.0" };
      }],
      ["a legacy copy", () => (ctx.state.local.orvane = { version: "2.1.0", has_legacy_system_copy: true })],
      ["in English", () => (ctx.state.lang = "en")],
      ["on the other platform", () => (ctx.state.platform = ctx.state.platform === "windows" ? "macos" : "windows")],
      ["its menu open", () => (ctx.state.menuFor = "orvane")],
      ["menu closed, details open", () => {
        ctx.state.menuFor = null;
        ctx.state.openNotes.add("orvane");
      }],
      ["folded again", () => ctx.state.openNotes.delete("orvane")],
    ];
    let before = null;
    for (const [label, change] of steps) {
      change();
      const html = rowOf(ctx.state, product);
      expect(html, label).toBe(fresh());
      expect(rowOf(ctx.state, product), `${label}, drawn again`).toBe(html);
      if (label !== "on the other platform") expect(html, `${label} shows a change`).not.toBe(before);
      before = html;
    }
  });

  test.each([
    // id, version line, class of the latest version, caption, action cell
    ["orvane", "2.0.0 → 2.1.0", "up", "mise à jour disponible", "Mettre à jour ···"],
    ["mirolane", "1.3.0 → 2.0.0", "major", "mise à jour majeure", "Mettre à jour ···"],
    ["tilbec", "1.0.0", null, "dernière version", "À jour ···"],
    ["fennick", "1.0.0", null, "non installé", "Installer ···"],
  ])("%s: %s, %s", async (id, line, cls, caption, act) => {
    const { ctx } = await start();
    const r = row(ctx, id);
    expect(text(r.querySelector(".ver-line"))).toBe(line);
    if (cls) expect(r.querySelector(`.ver .${cls}`).textContent).toBe(line.split(" → ")[1]);
    else expect(r.querySelector(".ver .up, .ver .major")).toBeNull();
    expect(text(r.querySelector(".ver small"))).toBe(caption);
    expect(text(r.querySelector(".act"))).toBe(act);
  });

  test("an update from 1.9.2 to 1.10.0 is ordinary, to 2.0.0 major", async () => {
    const catalog = catalogWith((c) => {
      c.products.find((p) => p.id === "tilbec").stable.version = "1.10.0";
      c.products.find((p) => p.id === "quentor").stable.version = "2.0.0";
    });
    const { ctx, host } = await start({ catalog });
    host.installed.set("tilbec", "1.9.2");
    host.installed.set("quentor", "1.9.2");
    await ctx.rescanInventory();
    ctx.render();
    expect(row(ctx, "tilbec").querySelector(".ver .up").textContent).toBe("1.10.0");
    expect(row(ctx, "quentor").querySelector(".ver .major").textContent).toBe("2.0.0");
  });

  test("a product without stable release and not installed: the mark, no button, a dash", async () => {
    const catalog = catalogWith((c) => delete c.products.find((p) => p.id === "fennick").stable);
    const { ctx } = await start({ catalog });
    const r = row(ctx, "fennick");
    expect(r.querySelector("[data-act]")).toBeNull();
    expect(text(r.querySelector(".act .uptodate"))).toBe("À jour");
    expect(text(r.querySelector(".ver"))).toBe("— non installé");
  });

  test("the title block: toggle, chevron state, beta pill and English tagline", async () => {
    const { ctx } = await start({ lang: "en" });
    const who = row(ctx, "stavik").querySelector(".who");
    expect(who.getAttribute("data-toggle")).toBe("stavik");
    expect(who.getAttribute("role")).toBe("button");
    expect(who.getAttribute("tabindex")).toBe("0");
    expect(who.getAttribute("aria-expanded")).toBe("false");
    expect(text(who.querySelector(".pill.beta"))).toBe("BETA 1.2.0-beta.1");
    expect(text(who.querySelector(".tagline"))).toBe("Stavik, demo plugin");
    click(ctx, '[data-row="stavik"] .who');
    expect(row(ctx, "stavik").querySelector(".who").getAttribute("aria-expanded")).toBe("true");
    expect(text(row(ctx, "stavik").querySelector(".notes"))).toBe("What's new in 1.1.0 Fixes and improvements.");
  });

  test("the more menu lists what fits the product, and an entry closes it", async () => {
    const { ctx, host } = await start();
    const entries = (id) => {
      ctx.state.menuFor = id;
      ctx.render();
      return [...row(ctx, id).querySelectorAll(".menu[role=menu] [data-menu]")].map((b) => [b.dataset.menu, b.dataset.id, b.textContent]);
    };
    expect(entries("mirolane")).toEqual([
      ["reinstall", "mirolane", "Réinstaller"],
      ["notes", "mirolane", "Nouveautés"],
      ["legacy", "mirolane", "Supprimer l'ancienne installation"],
      ["uninstall", "mirolane", "Désinstaller"],
    ]);
    expect(row(ctx, "mirolane").querySelector(".menu .danger").dataset.menu).toBe("uninstall");
    expect(entries("fennick")).toEqual([["notes", "fennick", "Nouveautés"]]);
    click(ctx, '[data-row="fennick"] [data-menu="notes"]');
    expect(ctx.state.menuFor).toBeNull();
    expect(ctx.state.openNotes.has("fennick")).toBe(true);
    expect(host.calls).toEqual([]);
  });

  test("the legacy notice sits under the row with its button", async () => {
    const { ctx, host } = await start();
    expect(text(row(ctx, "mirolane").querySelector(".legacy"))).toBe(
      "Une ancienne installation existe dans le dossier Bibliothèque du Mac. La supprimer pour éviter les doublons dans ton logiciel audio.",
    );
    expect(row(ctx, "orvane").querySelector(".legacy")).toBeNull();
    click(ctx, '.legacy [data-menu="legacy"]');
    await vi.waitFor(() => expect(toast(ctx)).toBe("Ancienne installation supprimée"));
    expect(host.calls).toEqual([["removeLegacy", "Mirolane"]]);
  });

  test("every catalogue text is escaped in a row", async () => {
    const catalog = catalogWith((c) => {
      const p = c.products.find((x) => x.id === "fennick");
      p.name = '<img src=x onerror="alert(1)">';
      p.tagline = "<b>gras</b>";
      p.beta = { version: '"><script>', notes: [] };
      p.stable.version = "<i>1</i>";
    });
    const { ctx } = await start({ catalog });
    const r = row(ctx, "fennick");
    expect(r.querySelector("img[onerror], script, .tagline b, i")).toBeNull();
    expect(r.querySelector(".who-name b").textContent).toBe('<img src=x onerror="alert(1)">');
  });
});

describe("apps in a row", () => {
  test("an installed app without a detected version counts as 0.0.0: update, then a secondary Ouvrir", async () => {
    const { ctx, host } = await start();
    host.detectExternal = async () => ({ "cindral-app": { installed: true, version: "" } });
    await ctx.rescanInventory();
    ctx.state.view = "apps";
    ctx.views.apps = (state) => `<section class="view-apps">${(state.catalog.products.filter((p) => p.category === "app")).map((p) => rowOf(state, p)).join("")}</section>`;
    ctx.render();
    const r = row(ctx, "cindral-app");
    expect(r.classList.contains("launch")).toBe(true);
    expect(text(r.querySelector(".ver-line"))).toBe("0.0.0 → 1.1.0");
    const buttons = [...r.querySelectorAll(".act .btn")].map((b) => [b.className, b.dataset.act, b.textContent]);
    expect(buttons).toEqual([
      ["btn primary", "update", "Mettre à jour"],
      ["btn secondary", "launch", "Ouvrir"],
    ]);
    ctx.state.menuFor = "cindral-app";
    ctx.render();
    expect([...row(ctx, "cindral-app").querySelectorAll("[data-menu]")].map((b) => b.dataset.menu)).toEqual(["reinstall", "notes"]);
  });

  test("an app up to date offers one primary Ouvrir; a failed launch says so and rescans", async () => {
    const { ctx, host } = await start();
    let detected = { "cindral-app": { installed: true, version: "1.1.0" } };
    host.detectExternal = async () => detected;
    await ctx.rescanInventory();
    ctx.state.view = "apps";
    ctx.views.apps = (state) => rowOf(state, state.catalog.products.find((p) => p.id === "cindral-app"));
    ctx.render();
    expect([...row(ctx, "cindral-app").querySelectorAll(".act .btn")].map((b) => b.className)).toEqual(["btn primary"]);
    host.openApp = async (...args) => {
      host.calls.push(["openApp", ...args.map((a) => a ?? null)]);
      throw new AppError("Application introuvable.");
    };
    detected = {};
    click(ctx, '[data-act="launch"]');
    await vi.waitFor(() => expect(toast(ctx)).toBe("Impossible d'ouvrir Cindral. Est-il toujours installé ?"));
    expect(host.calls).toEqual([["openApp", "Cindral", "Cindral", null]]);
    await vi.waitFor(() => expect(row(ctx, "cindral-app").querySelector('[data-act="launch"]')).toBeNull());
  });

  test("on macOS a store-distributed app links to its store page and is never installed", async () => {
    const catalog = catalogWith((c) => {
      c.products.find((p) => p.id === "cindral-app").detect.appstore_url = "https://apps.example.com/cindral";
    });
    const { ctx, host } = await start({ catalog });
    ctx.state.platform = "macos";
    host.detectExternal = async () => ({});
    await ctx.rescanInventory();
    ctx.views.apps = (state) => rowOf(state, state.catalog.products.find((p) => p.id === "cindral-app"));
    ctx.state.view = "apps";
    ctx.render();
    const button = row(ctx, "cindral-app").querySelector(".act .btn");
    expect([button.dataset.open, button.textContent, button.hasAttribute("data-act")]).toEqual([
      "https://apps.example.com/cindral",
      "App Store",
      false,
    ]);
  });
});

describe("the plugins view", () => {
  test("head: count on the computer, update-all with the number of updates, first announcement", async () => {
    const { ctx } = await start();
    expect(text($(ctx, ".view-plugins h1"))).toBe("Plugins");
    expect(text($(ctx, ".view-plugins .head .sub"))).toBe("7 installés sur Ce Mac (démo)");
    const all = $(ctx, "#updateAll");
    expect([all.dataset.scope, all.textContent, all.disabled]).toEqual(["plugins", "Tout mettre à jour (3)", false]);
    expect(text($(ctx, ".announce h3"))).toBe("Soldes d'hiver");
    expect(ctx.root.querySelectorAll(".announce")).toHaveLength(1);
    expect([...ctx.root.querySelectorAll(".list [data-row]")].map((r) => r.dataset.row)).toEqual([
      "orvane", "tilbec", "mirolane", "stavik", "quentor", "keld-mora", "keld-sira", "fennick",
    ]);
  });

  test.each([
    [{}, "0 installés sur Ce Mac (démo)"],
    [{ tilbec: "1.0.0" }, "1 installé sur Ce Mac (démo)"],
    [{ tilbec: "1.0.0", orvane: "2.1.0" }, "2 installés sur Ce Mac (démo)"],
  ])("inventory %j reads %j", async (inventory, line) => {
    const { ctx, host } = await start();
    host.installed = new Map(Object.entries(inventory));
    await ctx.rescanInventory();
    ctx.render();
    expect(text($(ctx, ".view-plugins .head .sub"))).toBe(line);
  });

  test.each([
    ["all", ["orvane", "tilbec", "mirolane", "stavik", "quentor", "keld-mora", "keld-sira", "fennick"]],
    ["updates", ["orvane", "mirolane", "keld-sira"]],
    ["installed", ["orvane", "tilbec", "mirolane", "stavik", "quentor", "keld-mora", "keld-sira"]],
    ["available", ["fennick"]],
  ])("filter %s", async (filter, ids) => {
    const { ctx } = await start();
    click(ctx, `[data-filter="${filter}"]`);
    expect([...ctx.root.querySelectorAll(".chips [aria-pressed=true]")].map((c) => c.dataset.filter)).toEqual([filter]);
    expect([...ctx.root.querySelectorAll(".list [data-row]")].map((r) => r.dataset.row)).toEqual(ids);
    expect($(ctx, ".chips").getAttribute("aria-label")).toBe("Filtrer");
  });

  test("nothing to update: the empty line, and update-all reads all up to date, disabled", async () => {
    const { ctx, host } = await start();
    for (const p of ctx.state.catalog.products) if (p.stable) host.installed.set(p.id, p.stable.version);
    await ctx.rescanInventory();
    click(ctx, '[data-filter="updates"]');
    expect(ctx.root.querySelector(".list")).toBeNull();
    expect(text($(ctx, ".empty"))).toBe("Rien ici pour le moment.");
    expect([$(ctx, "#updateAll").textContent, $(ctx, "#updateAll").disabled]).toEqual(["Tout est à jour", true]);
  });
});

describe("install flow", () => {
  test("progress from preparing to installing, then the memo, the toast and an idle row", async () => {
    const { ctx, host, service } = await start();
    host.reported.fennick = "1.0";
    const go = host.hold("fennick");
    const seen = [];
    const render = ctx.render;
    ctx.render = () => {
      render();
      const r = row(ctx, "fennick");
      const bar = r?.querySelector(".progress[role=status] .bar span");
      if (bar) seen.push([bar.style.width, text(r.querySelector(".progress small"))]);
    };
    click(ctx, '[data-row="fennick"] [data-act="install"]');
    expect(seen[0]).toEqual(["0%", "Préparation…"]);
    await vi.waitFor(() => expect(seen.at(-1)).toEqual(["47.5%", "Téléchargement 50 %"]));
    click(ctx, '[data-row="fennick"] .more'); // no menu while busy
    expect(ctx.state.menuFor).toBeNull();
    expect(row(ctx, "fennick").querySelector(".menu")).toBeNull();
    go();
    await vi.waitFor(() => expect(toast(ctx)).toBe("Fennick 1.0.0 est installé"));
    expect(seen).toContainEqual(["98%", "Installation…"]);
    expect(service.installs).toEqual([["fennick", "stable", "install"]]);
    expect(host.calls).toEqual([["install", "fennick", "Fennick", null]]);
    expect(JSON.parse(localStorage.getItem("tarn-installed"))).toEqual({ fennick: { v: "1.0.0", plist: "1.0" } });
    expect(ctx.state.busy).toEqual({});
    expect(text(row(ctx, "fennick").querySelector(".ver"))).toBe("1.0.0 dernière version");
    expect(row(ctx, "fennick").querySelector(".progress")).toBeNull();
  });

  test("the memo keeps 1.3.0 over a bundle reporting 1.3, and is dropped when the plugin changes behind our back", async () => {
    const catalog = catalogWith((c) => (c.products.find((p) => p.id === "fennick").stable.version = "1.3.0"));
    const { ctx, host } = await start({ catalog });
    host.reported.fennick = "1.3";
    click(ctx, '[data-row="fennick"] [data-act="install"]');
    await vi.waitFor(() => expect(toast(ctx)).toBe("Fennick 1.3.0 est installé"));
    expect(JSON.parse(localStorage.getItem("tarn-installed")).fennick).toEqual({ v: "1.3.0", plist: "1.3" });
    await ctx.rescanInventory();
    ctx.render();
    expect(text(row(ctx, "fennick").querySelector(".ver"))).toBe("1.3.0 dernière version");
    host.installed.set("fennick", "1.2.9");
    await ctx.rescanInventory();
    ctx.render();
    expect(JSON.parse(localStorage.getItem("tarn-installed"))).toEqual({});
    expect(text(row(ctx, "fennick").querySelector(".ver-line"))).toBe("1.2.9 → 1.3.0");
  });

  test("two quick clicks start one flow; another product may install meanwhile", async () => {
    const { ctx, host, service } = await start();
    const go = host.hold("fennick");
    click(ctx, '[data-row="fennick"] [data-act="install"]');
    await ctx.flows.productAction(ctx, "install", "fennick", "stable"); // the second click, ignored at once
    click(ctx, '[data-row="orvane"] [data-act="update"]');
    await vi.waitFor(() => expect(toast(ctx)).toBe("Orvane 2.1.0 est installé"));
    expect(Object.keys(ctx.state.busy)).toEqual(["fennick"]);
    go();
    await vi.waitFor(() => expect(ctx.state.busy).toEqual({}));
    expect(service.installs).toEqual([
      ["fennick", "stable", "install"],
      ["orvane", "stable", "update"],
    ]);
  });

  test.each([
    ["the service refuses", "service", "Aucune version disponible pour le moment.", "No version available yet."],
    ["the host fails to place", "host", "Le fichier téléchargé est abîmé (empreinte différente). Réessaie.", "The downloaded file is damaged (checksum mismatch). Try again."],
    ["the rescan fails", "rescan", "Dossier VST3 illisible.", "Dossier VST3 illisible."],
  ])("%s: the message as toast, no memo, not busy", async (_, where, message, english) => {
    const { ctx, host, service } = await start({ lang: "en" });
    const both = { fr: message, en: english };
    if (where === "service") service.install = async () => Promise.reject(new AppError(message, "no_release", both));
    if (where === "host") host.failInstall = both;
    if (where === "rescan") {
      const scan = host.scan.bind(host);
      host.scan = async (products) => {
        if (host.installed.get("fennick")) throw new AppError(message);
        return scan(products);
      };
    }
    click(ctx, '[data-row="fennick"] [data-act="install"]');
    await vi.waitFor(() => expect(toast(ctx)).toBe(english));
    expect(localStorage.getItem("tarn-installed")).toBeNull();
    expect(ctx.state.busy).toEqual({});
    // Only what the host placed enters the history.
    expect(service.placed).toEqual(where === "rescan" ? [["fennick", "1.0.0", "stable", "install", "1.0.0"]] : []);
    expect(row(ctx, "fennick").querySelector('[data-act="install"]')).not.toBeNull();
  });

  test("an app goes to the host as an installer under its detection name; no memo for apps", async () => {
    const { ctx, host } = await start();
    await ctx.flows.productAction(ctx, "install", "cindral-app", "stable");
    expect(host.calls).toEqual([["install", "cindral-app", "Cindral", "installer"]]);
    expect(toast(ctx)).toBe("Cindral 1.1.0 est installé");
    expect(localStorage.getItem("tarn-installed")).toBeNull();
  });

  // An installer may end well without installing anything (cancelled by the
  // person, or it installed elsewhere): the inventory decides what is said.
  test.each([
    ["fr", "finds nothing", null, "L'installateur de Cindral s'est terminé, mais Cindral 1.1.0 est introuvable sur cet ordinateur."],
    ["en", "finds nothing", null, "The Cindral installer ended, but Cindral 1.1.0 was not found on this computer."],
    ["fr", "finds the older version", "1.0.2", "L'installateur de Cindral s'est terminé, mais Cindral 1.1.0 est introuvable sur cet ordinateur."],
    ["en", "finds the new version", "1.1.0", "Cindral 1.1.0 is installed"],
    ["en", "finds it without a version", "", "Cindral 1.1.0 is installed"],
  ])("(%s) after the app's installer ends, the inventory %s", async (lang, _, left, said) => {
    const { ctx, host, service } = await start({ lang });
    // What the system's detection answers once the installer has run.
    let ran = false;
    const install = host.install.bind(host);
    host.install = async (...args) => {
      await install(...args);
      ran = true;
    };
    host.detectExternal = async (items) =>
      Object.fromEntries(
        items
          .filter(({ id }) => id === "cindral-app" && ran && left !== null)
          .map(({ id }) => [id, { installed: true, version: left, latest: null }]),
      );
    await ctx.flows.productAction(ctx, "install", "cindral-app", "stable");
    expect(toast(ctx)).toBe(said);
    expect(ctx.state.busy).toEqual({});
    const found = said.endsWith("installed");
    // Nothing enters the history that the inventory does not show.
    expect(service.placed.map(([id, v]) => `${id} ${v}`)).toEqual(found ? ["cindral-app 1.1.0"] : []);
    ctx.state.view = "apps";
    ctx.render();
    expect(row(ctx, "cindral-app").querySelector('[data-act="install"]') !== null).toBe(left === null);
  });

  test("reinstall from the menu asks for the stable release with the word reinstall", async () => {
    const { ctx, service } = await start();
    click(ctx, '[data-row="tilbec"] .more');
    click(ctx, '[data-row="tilbec"] [data-menu="reinstall"]');
    expect(ctx.state.menuFor).toBeNull();
    await vi.waitFor(() => expect(toast(ctx)).toBe("Tilbec 1.0.0 est installé"));
    expect(service.installs).toEqual([["tilbec", "stable", "reinstall"]]);
    expect(service.placed).toEqual([["tilbec", "1.0.0", "stable", "reinstall", "1.0.0"]]);
  });

  test("the history hears of an install once the host has placed it, not when the link is handed out", async () => {
    const { ctx, host, service } = await start();
    const go = host.hold("fennick");
    click(ctx, '[data-row="fennick"] [data-act="install"]');
    await vi.waitFor(() => expect(service.installs).toHaveLength(1));
    expect(service.placed).toEqual([]); // downloading: nothing reported yet
    go();
    await vi.waitFor(() => expect(toast(ctx)).toBe("Fennick 1.0.0 est installé"));
    expect(service.placed).toEqual([["fennick", "1.0.0", "stable", "install", "1.0.0"]]);

    // A report the service refuses costs the history its line, not the install.
    service.installed = async () => {
      throw new AppError("Erreur du serveur. Réessaie dans un instant.");
    };
    click(ctx, '[data-row="orvane"] [data-act="update"]');
    await vi.waitFor(() => expect(toast(ctx)).toBe("Orvane 2.1.0 est installé"));
    expect(ctx.state.busy).toEqual({});
  });

  test.each([
    [{ phase: "download", received: 0, total: 0 }, 0, "Téléchargement 0 %"],
    [{ phase: "download", received: 333, total: 1000 }, 31.635, "Téléchargement 33 %"],
    [{ phase: "download", received: 2000, total: 1000 }, 95, "Téléchargement 100 %"],
    [{ phase: "download", received: 5000, total: 0 }, 95, "Téléchargement 100 %"],
    [{ phase: "download", received: 1000, total: 1000 }, 95, "Téléchargement 100 %"],
    [{ phase: "install", received: 1000, total: 1000 }, 98, "Installation…"],
    [{ phase: "done" }, 98, "Installation…"],
  ])("progress of %j", (event, pct, label) => {
    const p = progressOf(event, texts("fr").t);
    expect(p.pct).toBeCloseTo(pct, 6);
    expect(p.label).toBe(label);
  });
});

describe("inside the program's window", () => {
  test("an install goes to install_release; only its own product's progress reaches the row, and only while it runs", async () => {
    localStorage.setItem("mervanto-tarn-lang", "fr");
    const installed = { orvane: "2.0.0" };
    let release;
    const gate = new Promise((resolve) => (release = resolve));
    let emit;
    const answers = {
      machine_info: { name: "Studio", os: "linux", app_version: "0.2.46" },
      install_location: { platform: "windows", vst3: "/usr/lib/vst3", custom: false },
      detect_external: {},
    };
    const page = programWindow(async (m) => {
      if (m.command === "scan_installed") {
        return Object.fromEntries(m.args.products.map(({ id }) => [id, { version: installed[id] ?? null, bundles: [], has_legacy_system_copy: false }]));
      }
      if (m.command === "install_release") {
        emit("install-progress", { product_id: "orvane", phase: "download", received: 900, total: 1000 });
        emit("install-progress", { product_id: "fennick", phase: "download", received: 250, total: 1000 });
        await gate;
        installed.fennick = "1.0.0";
        return { version: "1.0.0", bundles: [], has_legacy_system_copy: false };
      }
      return answers[m.command] ?? null;
    }, indexHtml);
    emit = page.emit;
    const service = fixtureService();
    service.install = async (id) => ({ product_id: id, url: "https://example.com/f.zip", sha256: "c".repeat(64), size_bytes: 1000, version: "1.0.0" });
    const ctx = boot({ win: page.win, service });
    await ctx.ready;
    ctx.state.view = "plugins";
    ctx.render();
    click(ctx, '[data-row="fennick"] [data-act="install"]');
    await vi.waitFor(() => expect(text(row(ctx, "fennick").querySelector(".progress small"))).toBe("Téléchargement 25 %"));
    expect(Object.keys(ctx.state.busy)).toEqual(["fennick"]);
    expect(row(ctx, "orvane").querySelector(".progress")).toBeNull();
    expect(page.sent).toContainEqual({
      kind: "invoke",
      command: "install_release",
      args: { args: { product_id: "fennick", name: "Fennick", url: "https://example.com/f.zip", sha256: "c".repeat(64), size_bytes: 1000, version: "1.0.0" } },
    });
    release();
    await vi.waitFor(() => expect(toast(ctx)).toBe("Fennick 1.0.0 est installé"));
    emit("install-progress", { product_id: "fennick", phase: "download", received: 10, total: 1000 });
    expect(ctx.state.busy).toEqual({});
    expect(row(ctx, "fennick").querySelector(".progress")).toBeNull();
  });
});

describe("update all, uninstall", () => {
  test("update all runs the plugins to update one after the other; a failure does not stop the pass", async () => {
    const { ctx, host, service } = await start();
    let running = 0;
    let overlap = false;
    const install = host.install.bind(host);
    host.install = async (descriptor, ...rest) => {
      overlap ||= running > 0;
      running++;
      try {
        if (descriptor.product_id === "mirolane") throw new AppError("Autorisation administrateur refusée : rien n'a été modifié.");
        return await install(descriptor, ...rest);
      } finally {
        running--;
      }
    };
    const toasts = [];
    const showToast = ctx.showToast;
    ctx.showToast = (t) => toasts.push(t) && showToast(t);
    click(ctx, "#updateAll");
    // Three installs one after the other: more than the default second on a busy machine.
    await vi.waitFor(() => expect(toasts).toHaveLength(3), { timeout: 10000 });
    expect(overlap).toBe(false);
    expect(service.installs.map(([id, ch, kind]) => `${id}/${ch}/${kind}`)).toEqual([
      "orvane/stable/update", "mirolane/stable/update", "keld-sira/stable/update",
    ]);
    expect(toasts).toEqual([
      "Orvane 2.1.0 est installé",
      "Autorisation administrateur refusée : rien n'a été modifié.",
      "Keld Sira 1.2.1 est installé",
    ]);
    expect(service.placed.map(([id, v, ch, kind]) => `${id} ${v} ${ch} ${kind}`)).toEqual([
      "orvane 2.1.0 stable update", "keld-sira 1.2.1 stable update",
    ]);
    expect(text($(ctx, "#updateAll"))).toBe("Tout mettre à jour (1)");
  });

  test("update all without scope takes apps too", async () => {
    const { ctx, service } = await start();
    await ctx.flows.updateAll(ctx);
    expect(service.installs.map(([id]) => id)).toEqual(["orvane", "mirolane", "keld-sira", "cindral-app"]);
  });

  test("uninstall reports the installed version, rescans and says so; a refused report changes nothing", async () => {
    const { ctx, host, service } = await start();
    localStorage.setItem("tarn-installed", JSON.stringify({ tilbec: { v: "1.0.0", plist: "1.0.0" } }));
    service.uninstalled = async (...args) => {
      service.reports.push(args);
      throw new AppError("Erreur du serveur. Réessaie dans un instant.");
    };
    click(ctx, '[data-row="tilbec"] .more');
    click(ctx, '[data-row="tilbec"] [data-menu="uninstall"]');
    await vi.waitFor(() => expect(toast(ctx)).toBe("Tilbec est désinstallé"));
    expect(host.calls).toEqual([["uninstall", "tilbec", "Tilbec"]]);
    expect(service.reports).toEqual([["tilbec", "1.0.0", "stable"]]);
    expect(text(row(ctx, "tilbec").querySelector(".ver"))).toBe("1.0.0 non installé");
  });

  // Each flow that changes a product on the computer holds its row: a second
  // flow of any kind asked for meanwhile (a click, update all, the legacy
  // notice) is ignored, and the row's menu stays closed until the first ends.
  test.each([
    ["uninstall", "tilbec", "tilbec", "Désinstallation…", "Uninstalling…", ["uninstall", "tilbec", "Tilbec"], "Tilbec est désinstallé"],
    ["legacy", "mirolane", "Mirolane", "Suppression…", "Removing…", ["removeLegacy", "Mirolane"], "Ancienne installation supprimée"],
    ["reinstall", "tilbec", "tilbec", "Préparation…", "Preparing…", ["install", "tilbec", "Tilbec", null], "Tilbec 1.0.0 est installé"],
  ])("%s marks the row busy and keeps every other flow out of it", async (entry, id, gate, french, englishLabel, call, done) => {
    const { ctx, host, service } = await start();
    const go = host.hold(gate);
    click(ctx, `[data-row="${id}"] .more`);
    click(ctx, `[data-row="${id}"] [data-menu="${entry}"]`);
    expect(text(row(ctx, id).querySelector(".progress small"))).toBe(french);
    expect(ctx.state.menuFor).toBeNull();
    expect(row(ctx, id).querySelector(".more").disabled).toBe(true);
    click(ctx, `[data-row="${id}"] .more`);
    expect(row(ctx, id).querySelector(".menu")).toBeNull();
    for (const other of ["uninstall", "legacy", "reinstall"]) await ctx.flows.menuEntry(ctx, other, id);
    await ctx.flows.productAction(ctx, "update", id, "stable");
    go();
    await vi.waitFor(() => expect(ctx.state.busy).toEqual({}));
    expect(host.calls).toEqual([call]);
    expect(service.installs.length).toBe(entry === "reinstall" ? 1 : 0);
    expect(toast(ctx)).toBe(done);
    expect(row(ctx, id).querySelector(".progress")).toBeNull();
    expect(row(ctx, id).querySelector(".more").disabled).toBe(false);

    // The label in English too (a label is written in the language of the moment).
    const english = await start({ lang: "en" });
    const goOn = english.host.hold(gate);
    const flow = english.ctx.flows.menuEntry(english.ctx, entry, id);
    expect(text(row(english.ctx, id).querySelector(".progress small"))).toBe(englishLabel);
    goOn();
    await flow;
  });

  test("a refused uninstall shows the host's words and tells the service nothing", async () => {
    const { ctx, host, service } = await start();
    host.uninstall = async () => {
      throw new AppError("Autorisation administrateur refusée : rien n'a été modifié.");
    };
    await ctx.flows.menuEntry(ctx, "uninstall", "orvane");
    expect(toast(ctx)).toBe("Autorisation administrateur refusée : rien n'a été modifié.");
    expect(service.reports).toEqual([]);
    expect(ctx.state.local.orvane.version).toBe("2.0.0");
  });
});

describe("details panel", () => {
  const about = {
    fr: { lead: "Un égaliseur", points: ["Rapide", "Précis"], page: "https://example.com/fr/orvane" },
    en: { lead: "An equaliser", points: ["Fast"], page: "https://example.com/en/orvane" },
    image: "https://cdn.example.com/{lang}/orvane.png",
    image_large: "https://cdn.example.com/{lang}/orvane-large.png",
  };
  const item = { id: "orvane", name: "Orvane", accent: "#5B7CFA", about };
  const release = { version: "2.1.0", notes: ["<b>Nouveau</b> moteur"] };
  const panel = (html) => JSDOM.fragment(`<div>${html}</div>`).firstChild;

  test("the interface language's block, its picture with {lang} replaced, notes and page link", () => {
    const el = panel(detailsPanel(item, release, new Set(), "en"));
    expect(el.querySelector(".about").className).toBe("about");
    expect(el.querySelector(".about").getAttribute("style")).toBe("--accent:#5B7CFA");
    const shot = el.querySelector("button.about-shot");
    expect(shot.dataset.zoom).toBe("https://cdn.example.com/en/orvane-large.png");
    expect(shot.dataset.zoomAlt).toBe("The Orvane interface");
    expect(shot.getAttribute("aria-label")).toBe("Enlarge the Orvane interface");
    const img = shot.querySelector("img");
    expect([img.getAttribute("src"), img.getAttribute("loading"), img.getAttribute("draggable")]).toEqual([
      "https://cdn.example.com/en/orvane.png", "lazy", "false",
    ]);
    expect(text(el.querySelector(".lead"))).toBe("An equaliser");
    expect(text(el.querySelector(".about-notes"))).toBe("What's new in 2.1.0 <b>Nouveau</b> moteur");
    const page = el.querySelector("[data-open]");
    expect([page.dataset.open, text(page)]).toEqual(["https://example.com/en/orvane", "See the Orvane page ↗"]);
  });

  test("a failed picture gives the no-shot panel; a missing English block falls back to French", () => {
    const failed = new Set(["https://cdn.example.com/en/orvane.png"]);
    const el = panel(detailsPanel({ ...item, about: { ...about, en: undefined } }, null, failed, "en"));
    expect(el.querySelector(".about").className).toBe("about no-shot");
    expect(el.querySelector("[data-zoom], img")).toBeNull();
    expect(text(el.querySelector(".lead"))).toBe("Un égaliseur");
    expect(el.querySelector(".about-notes")).toBeNull();
  });

  test("without an about block: the notes alone, the default line for an empty list, or nothing", () => {
    expect(text(panel(detailsPanel({ name: "X" }, { version: "1.0.0", notes: [] })))).toBe("Nouveautés 1.0.0 Corrections et améliorations.");
    expect(detailsPanel({ name: "X" }, null)).toBe("");
  });

  test("the zoom button opens one picture viewer over the screen; a click or Escape closes it", async () => {
    const catalog = catalogWith((c) => (c.products.find((p) => p.id === "orvane").about = about));
    const { ctx } = await start({ catalog });
    click(ctx, '[data-row="orvane"] .who');
    click(ctx, '[data-row="orvane"] [data-zoom]');
    click(ctx, '[data-row="orvane"] [data-zoom] img'); // a second open replaces the first
    const boxes = ctx.doc.querySelectorAll("body > .lightbox");
    expect(boxes).toHaveLength(1);
    const box = boxes[0];
    expect([box.getAttribute("role"), box.getAttribute("aria-modal"), box.getAttribute("aria-label")]).toEqual([
      "dialog", "true", "L'interface d'Orvane",
    ]);
    expect(box.querySelector("img").getAttribute("src")).toBe("https://cdn.example.com/fr/orvane-large.png");
    expect(ctx.doc.activeElement).toBe(box.querySelector("button"));
    expect(ctx.doc.activeElement.getAttribute("aria-label")).toBe("Fermer");
    ctx.render(); // the screen's re-renders leave it alone
    ctx.state.menuFor = "orvane";
    ctx.render();
    expect(ctx.doc.querySelector(".lightbox")).toBe(box);
    box.dispatchEvent(new ctx.win.MouseEvent("click", { bubbles: true }));
    expect(ctx.doc.querySelector(".lightbox")).toBeNull();
    click(ctx, '[data-row="orvane"] [data-zoom]');
    ctx.doc.dispatchEvent(new ctx.win.KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(ctx.doc.querySelector(".lightbox")).toBeNull();
  });
});
