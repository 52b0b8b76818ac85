// The betas, settings and account views as HTML from state, and what their
// controls do against the simulated host and a service answering from memory.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { JSDOM } from "jsdom";
import { boot } from "../../app/boot.js";
import { SimulatedHost } from "../../app/bridge/simulatedHost.js";
import { AppError } from "../../app/model/appError.js";
import { betaView } from "../../app/views/beta.js";
import { settingsView } from "../../app/views/settings.js";
import { accountView, journalLine } from "../../app/views/account.js";
import { fixtureCatalog, fixtureService } from "../fixtures/catalog.js";

const indexHtml = readFileSync(
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../index.html"),
  "utf8",
);

async function start({ catalog = fixtureCatalog(), service = fixtureService(catalog), host } = {}) {
  const win = new JSDOM(indexHtml, { url: "http://localhost/", pretendToBeVisual: true }).window;
  const ctx = boot({ win, service, host: host ?? new SimulatedHost(win) });
  await ctx.ready;
  return ctx;
}

const click = (ctx, selector) => {
  const el = ctx.root.querySelector(selector);
  if (!el) throw new Error(`nothing matches ${selector}`);
  el.dispatchEvent(new ctx.win.MouseEvent("click", { bubbles: true }));
};
const toast = (ctx) => ctx.doc.getElementById("toast").textContent;
const go = (ctx, view) => {
  ctx.state.view = view;
  ctx.render();
};

// A view's HTML in a scratch element, for reading.
function drawn(html) {
  const el = new JSDOM("").window.document.createElement("div");
  el.innerHTML = html;
  return el;
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("mervanto-tarn-lang", "fr");
});

describe("betas view", () => {
  const stavik = (beta) => ({
    id: "stavik",
    name: "Stavik",
    tagline: "Le compresseur",
    stable: { version: "1.1.0" },
    beta,
  });
  const viewOf = (products, local = {}, busy = {}) =>
    drawn(betaView({ catalog: { products }, local, busy }));

  test.each([
    ["not installed", {}, "Installer la bêta", "install", "beta", "version de test"],
    ["the stable release installed", { stavik: { version: "1.1.0" } }, "Installer la bêta", "install", "beta", "version de test"],
    ["the beta installed, by the program's record", { stavik: { version: "1.2", tarn_version: "1.2.0-beta.1" } }, "Revenir à la version stable", "reinstall", "stable", "installée"],
    ["the beta installed, by the host's reading", { stavik: { version: "1.2.0-beta.1" } }, "Revenir à la version stable", "reinstall", "stable", "installée"],
    ["the program's record wins over the host's reading", { stavik: { version: "1.2.0-beta.1", tarn_version: "1.1.0" } }, "Installer la bêta", "install", "beta", "version de test"],
  ])("%s", (_, local, label, act, channel, caption) => {
    const view = viewOf([stavik({ version: "1.2.0-beta.1", notes: ["Nouveau moteur", "autre"] })], local);
    const button = view.querySelector(".beta-list .act button");
    expect(button.textContent).toBe(label);
    expect(button.dataset.act).toBe(act);
    expect(button.dataset.ch).toBe(channel);
    expect(button.classList.contains(act === "install" ? "primary" : "secondary")).toBe(true);
    expect(view.querySelector(".ver .v").textContent).toBe("1.2.0-beta.1");
    expect(view.querySelector(".ver small").textContent).toBe(caption);
    expect(view.querySelector(".tagline").textContent).toBe("Nouveau moteur");
    // No details, no menu.
    expect(view.querySelector("[data-toggle], [data-more]")).toBeNull();
  });

  test("a beta whose version equals the installed stable version counts as installed", () => {
    const view = viewOf([stavik({ version: "1.1.0" })], { stavik: { version: "1.1.0" } });
    expect(view.querySelector("[data-act]").textContent).toBe("Revenir à la version stable");
  });

  test("a beta without notes shows the tagline; a busy product its progress; products without a beta are left out", () => {
    const products = [
      stavik({ version: "1.2.0-beta.1", notes: [] }),
      { id: "orvane", name: "Orvane", tagline: "x", stable: { version: "2.1.0" } },
    ];
    let view = viewOf(products);
    expect(view.querySelectorAll(".row")).toHaveLength(1);
    expect(view.querySelector(".pill.beta").textContent).toBe("BÊTA");
    expect(view.querySelector(".tagline").textContent).toBe("Le compresseur");
    view = viewOf(products, {}, { stavik: { pct: 40, label: "Téléchargement 42 %" } });
    expect(view.querySelector(".act .progress small").textContent).toBe("Téléchargement 42 %");
    expect(view.querySelector(".act button")).toBeNull();
  });

  test("no beta at all", () => {
    const view = viewOf([{ id: "orvane", name: "Orvane", stable: { version: "2.1.0" } }]);
    expect(view.querySelector(".list")).toBeNull();
    expect(view.querySelector("p.empty").textContent).toBe("Aucune bêta en cours.");
  });

  test("install beta and back to stable send their channel and action; a refusal ends in a toast", async () => {
    const service = fixtureService();
    const asked = [];
    service.install = async (...args) => {
      asked.push(args);
      throw new AppError("Active « Participer aux bêtas » dans les réglages pour installer une bêta.", "beta");
    };
    const ctx = await start({ service });
    go(ctx, "beta");
    click(ctx, '[data-act="install"][data-id="stavik"]');
    await vi.waitFor(() => expect(toast(ctx)).toBe("Active « Participer aux bêtas » dans les réglages pour installer une bêta."));
    expect(ctx.root.querySelector('[data-act="install"][data-id="stavik"]')).not.toBeNull();

    ctx.host.installed.set("stavik", "1.2.0-beta.1");
    await ctx.rescanInventory();
    ctx.render();
    click(ctx, '[data-act="reinstall"][data-id="stavik"]');
    await vi.waitFor(() => expect(asked).toHaveLength(2));
    expect(asked).toEqual([
      ["stavik", "beta", "install"],
      ["stavik", "stable", "reinstall"],
    ]);
  });
});

describe("settings view", () => {
  const settings = ({ plugins = true, location = null, version = "", user = {}, lang = "fr" } = {}) =>
    drawn(
      settingsView({
        lang,
        catalog: { plugins_visible: plugins, user: { beta_opt_in: false, news_opt_in: true, ...user } },
        themeChoice: "dark",
        installLocation: location,
        update: version ? { version } : undefined,
      }),
    );

  test("rows in order; with plugins hidden neither the betas switch nor the plugin location", () => {
    const rows = (view) => [...view.querySelectorAll(".set-row b")].map((b) => b.textContent);
    expect(rows(settings())).toEqual([
      "Langue",
      "Apparence",
      "Mervanto Tarn",
      "Participer aux bêtas",
      "Annonces et offres",
      "Emplacement des plugins",
    ]);
    expect(rows(settings({ plugins: false }))).toEqual(["Langue", "Apparence", "Mervanto Tarn", "Annonces et offres"]);
  });

  test("switches carry their role, id, state and the row's title", () => {
    const view = settings({ user: { beta_opt_in: true, news_opt_in: false } });
    const attrs = (id) => {
      const el = view.querySelector(`#${id}`);
      return [el.className, el.getAttribute("role"), el.getAttribute("aria-checked"), el.getAttribute("aria-label")];
    };
    expect(attrs("betaSwitch")).toEqual(["switch", "switch", "true", "Participer aux bêtas"]);
    expect(attrs("newsSwitch")).toEqual(["switch", "switch", "false", "Annonces et offres"]);
    const theme = view.querySelector('[role="group"][aria-label="Apparence"]');
    expect([...theme.querySelectorAll("[aria-pressed=true]")].map((b) => b.dataset.themePick)).toEqual(["dark"]);
  });

  test("the program's version reads … until the first check has read it", () => {
    const lead = (view) => view.querySelector(".set-app p").textContent;
    expect(lead(settings())).toBe("Version …. L'app vérifie à chaque ouverture si une nouvelle version est disponible.");
    expect(lead(settings({ version: "0.2.46" }))).toMatch(/^Version 0\.2\.46\. /);
    expect(settings().querySelector(".set-app [data-tarn-check]").textContent).toBe("Rechercher les mises à jour");
  });

  test.each([
    ["unknown", null, /^VST3 et Audio Unit, dans le dossier Bibliothèque/, []],
    ["macOS", { platform: "macos", vst3: "~/Library/Audio/Plug-Ins/VST3", custom: false }, /^VST3 et Audio Unit/, []],
    [
      "Windows, the common folder",
      { platform: "windows", vst3: "C:\\Program Files\\Common Files\\VST3", custom: false },
      /^VST3, dans le dossier commun de Windows \(C:\\Program Files\\Common Files\\VST3\), que tous/,
      ["Choisir un dossier…"],
    ],
    [
      "Windows, a folder of the user's",
      { platform: "windows", vst3: "D:\\<Mes plugins>", custom: true },
      /^VST3, dans le dossier que tu as choisi \(D:\\<Mes plugins>\)\. Vérifie/,
      ["Choisir un dossier…", "Dossier commun"],
    ],
  ])("plugin location: %s", (_, location, lead, buttons) => {
    const row = settings({ location }).querySelector(".set-location");
    expect(row.querySelector("p").textContent).toMatch(lead);
    expect([...row.querySelectorAll("button")].map((b) => b.textContent)).toEqual(buttons);
    if (buttons.length) expect(row.querySelector("[data-vst3-choose]")).not.toBeNull();
    if (buttons.length === 2) expect(row.querySelector("[data-vst3-reset]")).not.toBeNull();
  });

  // Linux: the user's own folder by default, the system's folder as a choice.
  test.each([
    [
      "fr",
      "the own folder",
      { platform: "linux", vst3: "/home/ana/.vst3", au: null, custom: false, system: "/usr/lib/vst3" },
      "VST3, dans ton propre dossier VST3 (/home/ana/.vst3), où les logiciels audio de Linux cherchent en premier. Aucune autorisation administrateur n'est demandée.",
      [["data-vst3-choose", "Choisir un dossier…"], ["data-vst3-system", "Dossier du système"]],
    ],
    [
      "en",
      "the system folder",
      { platform: "linux", vst3: "/usr/lib/vst3", au: null, custom: true, system: "/usr/lib/vst3" },
      "VST3, in the system folder (/usr/lib/vst3), shared by every session on this computer. Linux asks for administrator permission at each install or update.",
      [["data-vst3-choose", "Choose a folder…"], ["data-vst3-reset", "My folder"]],
    ],
    [
      "en",
      "a folder of the user's",
      { platform: "linux", vst3: "/data/<plugins>", au: null, custom: true, system: "/usr/lib/vst3" },
      "VST3, in the folder you chose (/data/<plugins>). Make sure your audio app scans this folder.",
      [["data-vst3-choose", "Choose a folder…"], ["data-vst3-system", "System folder"], ["data-vst3-reset", "My folder"]],
    ],
  ])("plugin location on Linux (%s): %s", (lang, _, location, lead, buttons) => {
    const row = settings({ location, lang }).querySelector(".set-location");
    expect(row.querySelector("p").textContent).toBe(lead);
    expect(row.textContent).not.toMatch(/Windows/);
    const found = [...row.querySelectorAll("button")].map((b) => [b.getAttributeNames().find((n) => n.startsWith("data-vst3-")), b.textContent]);
    expect(found).toEqual(buttons);
  });

  test("turning the betas on and off: the preference, the reloaded catalogue, the toast and the sidebar", async () => {
    const catalog = fixtureCatalog();
    catalog.user.beta_opt_in = false;
    const service = fixtureService(catalog);
    const sent = [];
    service.setPrefs = async (pref) => {
      sent.push(pref);
      Object.assign(catalog.user, pref);
    };
    const ctx = await start({ catalog, service });
    go(ctx, "settings");
    expect(ctx.root.querySelector('.nav[data-view="beta"]')).toBeNull();
    click(ctx, "#betaSwitch");
    await vi.waitFor(() => expect(toast(ctx)).toBe("Programme bêta activé : onglet « Bêtas » ajouté"));
    expect(ctx.root.querySelector("#betaSwitch").getAttribute("aria-checked")).toBe("true");
    expect(ctx.root.querySelector('.nav[data-view="beta"]')).not.toBeNull();

    // Leaving the programme on the betas view keeps the view; its entry goes at once.
    go(ctx, "beta");
    catalog.user.beta_opt_in = false;
    await ctx.flows.toggleSwitch(ctx, { id: "betaSwitch", getAttribute: () => "true" });
    expect(toast(ctx)).toBe("Programme bêta désactivé");
    expect(ctx.state.view).toBe("beta");
    expect(ctx.root.querySelector('.nav[data-view="beta"]')).toBeNull();

    go(ctx, "settings");
    click(ctx, "#newsSwitch");
    await vi.waitFor(() => expect(ctx.root.querySelector("#newsSwitch").getAttribute("aria-checked")).toBe("false"));
    expect(sent).toEqual([{ beta_opt_in: true }, { beta_opt_in: false }, { news_opt_in: false }]);
  });

  test("a failing preference: the service's message in the interface language, the switch unchanged", async () => {
    localStorage.setItem("mervanto-tarn-lang", "en");
    const service = fixtureService();
    let loads = 0;
    const catalog = service.catalog;
    service.catalog = async () => (loads++, catalog());
    service.setPrefs = async () => {
      throw new AppError("Erreur du serveur. Réessaie dans un instant.", "server", {
        fr: "Erreur du serveur. Réessaie dans un instant.",
        en: "Server error. Try again in a moment.",
      });
    };
    const ctx = await start({ service });
    go(ctx, "settings");
    loads = 0;
    click(ctx, "#newsSwitch");
    await vi.waitFor(() => expect(toast(ctx)).toBe("Server error. Try again in a moment."));
    expect(loads).toBe(0);
    expect(ctx.root.querySelector("#newsSwitch").getAttribute("aria-checked")).toBe("true");
  });

  test("a second click while the first is on its way sends nothing more", async () => {
    const service = fixtureService();
    let release;
    const sent = [];
    service.setPrefs = (pref) => {
      sent.push(pref);
      return new Promise((resolve) => (release = resolve));
    };
    const ctx = await start({ service });
    go(ctx, "settings");
    click(ctx, "#newsSwitch");
    click(ctx, "#newsSwitch");
    release();
    await vi.waitFor(() => expect(toast(ctx)).toBe(""));
    expect(sent).toEqual([{ news_opt_in: false }]);
  });

  test("choosing a folder and going back to the common one: the new location, then the inventory read there", async () => {
    class WindowsHost extends SimulatedHost {
      asked = [];
      scans = 0;
      async installLocation() {
        return { platform: "windows", vst3: "C:\\Common\\VST3", au: null, custom: false };
      }
      async chooseVst3Folder(reset) {
        this.asked.push(reset);
        if (this.fail) throw this.fail;
        return reset
          ? { platform: "windows", vst3: "C:\\Common\\VST3", au: null, custom: false }
          : { platform: "windows", vst3: "D:\\Plugins", au: null, custom: true };
      }
      async scan(products) {
        this.scans++;
        return super.scan(products);
      }
    }
    const win = new JSDOM(indexHtml, { url: "http://localhost/", pretendToBeVisual: true }).window;
    const host = new WindowsHost(win);
    const ctx = boot({ win, service: fixtureService(), host });
    await ctx.ready;
    go(ctx, "settings");
    const lead = () => ctx.root.querySelector(".set-location p").textContent;
    expect(lead()).toMatch(/dossier commun de Windows \(C:\\Common\\VST3\)/);
    expect(ctx.root.querySelector("[data-vst3-reset]")).toBeNull();

    const scans = host.scans;
    click(ctx, "[data-vst3-choose]");
    await vi.waitFor(() => expect(lead()).toMatch(/que tu as choisi \(D:\\Plugins\)/));
    expect(host.scans).toBe(scans + 1);

    click(ctx, "[data-vst3-reset]");
    await vi.waitFor(() => expect(lead()).toMatch(/dossier commun de Windows/));
    expect(host.asked).toEqual([false, true]);
    expect(host.scans).toBe(scans + 2);

    host.fail = new AppError("Impossible d'écrire les réglages : disque plein");
    click(ctx, "[data-vst3-choose]");
    await vi.waitFor(() => expect(toast(ctx)).toBe("Impossible d'écrire les réglages : disque plein"));
    expect(ctx.state.installLocation.vst3).toBe("C:\\Common\\VST3");
    expect(host.scans).toBe(scans + 2);
  });
});

test("Linux: taking the system folder asks the host for it, then reads the inventory there", async () => {
  class LinuxHost extends SimulatedHost {
    asked = [];
    scans = 0;
    own = { platform: "linux", vst3: "/home/ana/.vst3", au: null, custom: false, system: "/usr/lib/vst3" };
    async installLocation() {
      return this.own;
    }
    async chooseVst3Folder(reset, system) {
      this.asked.push([reset, system]);
      return system ? { ...this.own, vst3: "/usr/lib/vst3", custom: true } : this.own;
    }
    async scan(products) {
      this.scans++;
      return super.scan(products);
    }
  }
  const win = new JSDOM(indexHtml, { url: "http://localhost/", pretendToBeVisual: true }).window;
  const host = new LinuxHost(win);
  const ctx = boot({ win, service: fixtureService(), host });
  await ctx.ready;
  go(ctx, "settings");
  const lead = () => ctx.root.querySelector(".set-location p").textContent;
  expect(lead()).toMatch(/^VST3, dans ton propre dossier VST3 \(\/home\/ana\/\.vst3\)/);
  const scans = host.scans;
  click(ctx, "[data-vst3-system]");
  await vi.waitFor(() => expect(lead()).toMatch(/^VST3, dans le dossier du système \(\/usr\/lib\/vst3\)/));
  expect(host.scans).toBe(scans + 1);
  click(ctx, "[data-vst3-reset]");
  await vi.waitFor(() => expect(lead()).toMatch(/ton propre dossier VST3/));
  expect(host.asked).toEqual([[false, true], [true, false]]);
});

describe("account view", () => {
  const catalog = {
    products: [{ id: "orvane", name: "Orvane" }],
    showcase: [{ id: "pelagio", name: "Pelagio" }, { id: "orvane", name: "Pas celui-ci" }],
  };

  test.each([
    [
      "a product, with its computer",
      { product_id: "orvane", version: "2.1.0", action: "install", machine: "Studio", created_at: "2026-03-03T10:00:00Z" },
      "Orvane 2.1.0 installé · Studio · 3 mars",
    ],
    ["a showcase entry", { product_id: "pelagio", version: "1.0.8", action: "update", created_at: "2026-12-01T10:00:00Z" }, "Pelagio 1.0.8 mis à jour · 1 déc."],
    ["a product that left the catalogue", { product_id: "vieux-plugin", version: "0.9.0", action: "uninstall", created_at: "2026-12-01T10:00:00Z" }, "vieux-plugin 0.9.0 désinstallé · 1 déc."],
    ["a reinstall without a date", { product_id: "orvane", version: "2.1.0", action: "reinstall", machine: "Portable" }, "Orvane 2.1.0 réinstallé · Portable"],
    ["an action the program does not know", { product_id: "orvane", version: "2.0.0", action: "rollback", created_at: "2026-12-01T10:00:00Z" }, "Orvane 2.0.0 · 1 déc."],
    ["an action named like an object's own key", { product_id: "orvane", version: "2.0.0", action: "toString" }, "Orvane 2.0.0"],
    ["markup in every field", { product_id: "<i>x</i>", version: "<b>1</b>", action: "install", machine: "<img src=x onerror=alert(1)>" }, "<i>x</i> <b>1</b> installé · <img src=x onerror=alert(1)>"],
  ])("journal line: %s", (_, entry, text) => {
    const line = drawn(`<ul>${journalLine(catalog, entry, "fr")}</ul>`);
    expect(line.textContent).toBe(text);
    expect(line.querySelectorAll("li")).toHaveLength(1);
    expect(line.querySelector("i, img, li b b")).toBeNull();
  });

  test("English verbs and dates", () => {
    const line = drawn(journalLine(catalog, { product_id: "orvane", version: "2.1.0", action: "update", created_at: "2026-03-03T10:00:00Z" }, "en"));
    expect(line.textContent).toBe("Orvane 2.1.0 updated · Mar 3");
  });

  test.each([
    [null, "Chargement…"],
    [[], "Aucune installation pour le moment."],
  ])("journal %j reads %s", (journal, text) => {
    const view = drawn(accountView({ catalog: { user: { email: "ana@example.com" } }, journal }));
    expect(view.querySelector(".journal").textContent).toBe(text);
  });

  test("head, e-mail and the journal box: scrolling, focusable, a named group, one line per entry in the order received", () => {
    const journal = ["a", "b", "c"].map((id) => ({ product_id: id, version: "1.0.0", action: "install" }));
    const view = drawn(accountView({ catalog: { user: { email: "ana@example.com" } }, journal }));
    expect(view.querySelector("h1").textContent).toBe("Mon compte");
    expect(view.querySelector(".head #logout").textContent).toBe("Se déconnecter");
    expect(view.querySelector(".kv dt").textContent).toBe("Compte");
    expect(view.querySelector(".kv dd").textContent).toBe("ana@example.com");
    const box = view.querySelector(".journal");
    expect([box.getAttribute("tabindex"), box.getAttribute("role"), box.getAttribute("aria-label")]).toEqual([
      "0",
      "group",
      "Journal des installations",
    ]);
    expect([...box.querySelectorAll("li b")].map((b) => b.textContent)).toEqual(["a", "b", "c"]);
  });

  test("a journal that cannot be read shows that nothing was installed yet", async () => {
    const service = fixtureService();
    service.journal = async () => {
      throw new Error("hors ligne");
    };
    const ctx = await start({ service });
    click(ctx, '.nav[data-view="account"]');
    await vi.waitFor(() => expect(ctx.root.querySelector(".journal").textContent).toBe("Aucune installation pour le moment."));
  });

  test("signing out from the account view: the service, the sign-in screen, and no journal left for the next account", async () => {
    const service = fixtureService();
    service.journal = async () => [{ product_id: "orvane", version: "2.1.0", action: "install" }];
    const ctx = await start({ service });
    click(ctx, '.nav[data-view="account"]');
    await vi.waitFor(() => expect(ctx.root.querySelectorAll(".journal li")).toHaveLength(1));
    click(ctx, "#logout");
    await vi.waitFor(() => expect(ctx.root.querySelector("#loginForm")).not.toBeNull());
    expect(service.calls).toContainEqual(["signOut"]);
    expect(ctx.state.catalog).toBeNull();
    expect(ctx.state.journal).toBeNull();
  });
});
