// The program's own update, through the host's real glue script: the checks and
// their schedule, the banner, "Plus tard", and the update run with its progress
// and its fallback to the release's page.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { boot } from "../../app/boot.js";
import { updatePercent } from "../../app/views/programUpdate.js";
import { flows } from "../../app/views/index.js";
import { fixtureService } from "../fixtures/catalog.js";
import { programWindow } from "../fixtures/hostGlue.js";

const indexHtml = readFileSync(
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../index.html"),
  "utf8",
);

const MINUTE = 60 * 1000;
const release = (version, notes = { fr: ["Un mixeur plus rapide"], en: ["A faster mixer"] }) => ({
  version,
  url: "https://example.com/tarn/",
  notes,
});

// The program's window answering the update commands as `host` says; the glue
// script reports the version "0.2.46".
async function start({ latest = () => release("0.2.46"), selfUpdate = () => false, signedIn = true } = {}) {
  const host = { latestCalls: 0, opened: [], latest, selfUpdate };
  const { win, emit } = programWindow(async (m) => {
    if (m.kind === "open_url") return host.opened.push(m.url), null;
    switch (m.command) {
      case "machine_info":
        return { name: "Studio" };
      case "install_location":
        return { platform: "windows", vst3: "C:\\VST3", custom: false };
      case "scan_installed":
      case "detect_external":
        return {};
      case "tarn_latest":
        host.latestCalls++;
        return host.latest();
      case "tarn_self_update":
        return host.selfUpdate();
      default:
        return null;
    }
  }, indexHtml);
  const service = fixtureService(undefined, signedIn ? {} : { email: null });
  const ctx = boot({
    win,
    service,
    // Without the carousel's one-second timer, which would tick 21,600 times
    // in the six hours these tests let pass.
    flows: { ...flows, startCarousel: undefined },
    makeSignIn: () => ({ show() {}, redraw() {}, routeDeepLink() {} }),
  });
  await ctx.ready;
  // The checks start after the first frame; under fake timers the frame's
  // timer has to be moved on by hand.
  let drawn = null;
  ctx.drawn.then(() => (drawn = Date.now()));
  while (drawn === null) await (vi.isFakeTimers() ? vi.advanceTimersByTimeAsync(16) : settle());
  await vi.waitFor(() => expect(host.latestCalls).toBe(1));
  await settle();
  return { ctx, host, emit, win, checksFrom: drawn };
}

// Lets the answers of the host's glue (promises) arrive.
const settle = () => new Promise((resolve) => setImmediate(resolve));
const banner = (ctx) => ctx.root.querySelector(".app-update");
const toast = (ctx) => ctx.doc.getElementById("toast").textContent;
const click = (ctx, selector) => ctx.root.querySelector(selector).dispatchEvent(new ctx.win.MouseEvent("click", { bubbles: true }));

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("mervanto-tarn-lang", "fr");
});
afterEach(() => {
  vi.useRealTimers();
});

describe("the check", () => {
  test.each([
    ["a newer release", "0.3.0", true],
    ["the running version", "0.2.46", false],
    ["an older one", "0.2.9", false],
    ["a letter prefix", "v0.3.0", false],
    ["two numbers only", "0.3", false],
    ["a pre-release of the running version", "0.2.46-beta.1", false],
  ])("%s (%s) gives a banner: %s", async (_, version, shown) => {
    const { ctx } = await start({ latest: () => release(version) });
    expect(Boolean(banner(ctx))).toBe(shown);
    expect(ctx.state.update.update?.version ?? null).toBe(shown ? version : null);
  });

  test("the banner: title, the running version, the first note in the interface language, its buttons", async () => {
    const { ctx } = await start({ latest: () => release("0.3.0", { fr: ["Un mixeur plus rapide", "autre"], en: ["Ends well."] }) });
    const el = banner(ctx);
    expect(el.getAttribute("role")).toBe("status");
    expect(el.parentElement.classList.contains("main")).toBe(true);
    expect(el.parentElement.firstElementChild).toBe(el);
    expect(el.querySelector("h3").textContent).toBe("Mervanto Tarn 0.3.0 est disponible");
    expect(el.querySelector("p").textContent).toBe(
      "Tu as la version 0.2.46. Tarn télécharge la nouvelle, l'installe et redémarre tout seul ; " +
        "tes produits et tes réglages sont conservés. Nouveau : Un mixeur plus rapide.",
    );
    expect([...el.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Plus tard", "Mettre à jour"]);
    ctx.state.view = "settings";
    ctx.render();
    click(ctx, '[data-lang="en"]');
    expect(banner(ctx).querySelector("p").textContent).toMatch(/settings are kept\. New: Ends well\.$/);
  });

  test("a release without a note in the interface language has no \"Nouveau\" sentence", async () => {
    const { ctx } = await start({ latest: () => release("0.3.0", { en: ["Only in English"] }) });
    expect(banner(ctx).querySelector("p").textContent).not.toContain("Nouveau");
  });

  test("a manual check: up to date, failing, and one that brings back a dismissed banner", async () => {
    let answer = () => release("0.2.46");
    const { ctx, host } = await start({ latest: () => answer() });
    ctx.state.view = "settings";
    ctx.render();
    expect(ctx.root.querySelector(".set-app p").textContent).toMatch(/^Version 0\.2\.46\./);
    click(ctx, "[data-tarn-check]");
    await vi.waitFor(() => expect(toast(ctx)).toBe("Mervanto Tarn est à jour (version 0.2.46)."));

    answer = () => Promise.reject("Vérification impossible (500 Internal Server Error).");
    click(ctx, "[data-tarn-check]");
    await vi.waitFor(() => expect(toast(ctx)).toBe("Impossible de vérifier les mises à jour pour le moment."));

    answer = () => release("0.3.0");
    click(ctx, "[data-tarn-check]");
    await vi.waitFor(() => expect(banner(ctx)).not.toBeNull());
    click(ctx, "[data-tarn-later]");
    expect(banner(ctx)).toBeNull();
    // A failing silent check keeps what the last one knew.
    answer = () => Promise.reject("hors ligne");
    ctx.doc.getElementById("toast").textContent = "";
    await ctx.flows.checkProgramUpdate(ctx, false);
    expect(ctx.state.update.update.version).toBe("0.3.0");
    expect(toast(ctx)).toBe("");
    // A silent check leaves the dismissal; a manual one brings the banner back.
    answer = () => release("0.3.0");
    await ctx.flows.checkProgramUpdate(ctx, false);
    expect(banner(ctx)).toBeNull();
    click(ctx, "[data-tarn-check]");
    await vi.waitFor(() => expect(banner(ctx)).not.toBeNull());
    expect(host.latestCalls).toBe(7);
  });

  test("dismissing 0.3.0 and then learning of 0.4.0 shows the banner again", async () => {
    let version = "0.3.0";
    const { ctx } = await start({ latest: () => release(version) });
    click(ctx, "[data-tarn-later]");
    expect(banner(ctx)).toBeNull();
    version = "0.4.0";
    await ctx.flows.checkProgramUpdate(ctx, false);
    expect(banner(ctx).querySelector("h3").textContent).toBe("Mervanto Tarn 0.4.0 est disponible");
  });

  test("the tray's updates choice runs a manual check", async () => {
    const { ctx, host, emit } = await start();
    emit("tray", "updates");
    await vi.waitFor(() => expect(toast(ctx)).toBe("Mervanto Tarn est à jour (version 0.2.46)."));
    expect(host.latestCalls).toBe(2);
  });

  test("the check at start runs before sign-in; the banner shows once the main screen does", async () => {
    const { ctx, host } = await start({ latest: () => release("0.3.0"), signedIn: false });
    expect(host.latestCalls).toBe(1);
    expect(ctx.state.update.update.version).toBe("0.3.0");
    expect(banner(ctx)).toBeNull();
    await ctx.enterApp();
    expect(banner(ctx)).not.toBeNull();
  });
});

describe("the schedule", () => {
  test("every six hours; focus and visibility only after 30 minutes of quiet and 60 s since the last try", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    // The checks begin once the first frame is drawn.
    const { ctx, host, win, checksFrom } = await start();
    const focus = async () => {
      win.dispatchEvent(new win.Event("focus"));
      await settle();
    };
    const visible = async (state) => {
      Object.defineProperty(ctx.doc, "visibilityState", { value: state, configurable: true });
      ctx.doc.dispatchEvent(new win.Event("visibilitychange"));
      await settle();
    };
    expect(host.latestCalls).toBe(1);

    await focus();
    await vi.advanceTimersByTimeAsync(10 * 1000);
    await focus();
    await vi.advanceTimersByTimeAsync(25 * MINUTE);
    await focus();
    expect(host.latestCalls).toBe(1);

    await vi.advanceTimersByTimeAsync(5 * MINUTE);
    await visible("hidden");
    expect(host.latestCalls).toBe(1);
    await visible("visible");
    expect(host.latestCalls).toBe(2);

    // A failed try counts as an attempt but not as a success: the next one
    // waits 60 s, not 30 minutes.
    host.latest = () => Promise.reject("hors ligne");
    await vi.advanceTimersByTimeAsync(31 * MINUTE);
    await focus();
    expect(host.latestCalls).toBe(3);
    await vi.advanceTimersByTimeAsync(59 * 1000);
    await focus();
    expect(host.latestCalls).toBe(3);
    await vi.advanceTimersByTimeAsync(1000);
    await focus();
    expect(host.latestCalls).toBe(4);

    // While an update runs, focus does not disturb it.
    host.latest = () => release("0.2.46");
    ctx.state.update.updating = 10;
    await vi.advanceTimersByTimeAsync(31 * MINUTE);
    await focus();
    expect(host.latestCalls).toBe(4);
    ctx.state.update.updating = null;

    // The six-hour timer ticks whatever happened in between.
    await vi.advanceTimersByTimeAsync(checksFrom + 6 * 60 * MINUTE - 1 - Date.now());
    expect(host.latestCalls).toBe(4);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.latestCalls).toBe(5);
    await vi.advanceTimersByTimeAsync(6 * 60 * MINUTE);
    expect(host.latestCalls).toBe(6);
    // Silent checks never toast.
    expect(toast(ctx)).toBe("");
  });
});

describe("the update run", () => {
  test.each([
    [50, 100, 50],
    [999, 1000, 99],
    [1000, 1000, 99],
    [5, null, 0],
    [5, 0, 0],
    [5, undefined, 0],
    [1, 3, 33],
  ])("received %j of %j is %j %", (received, total, pct) => {
    expect(updatePercent(received, total)).toBe(pct);
  });

  test("progress changes the button's text in place; the host's restart ends it", async () => {
    const { ctx, emit } = await start({ latest: () => release("0.3.0"), selfUpdate: () => new Promise(() => {}) });
    click(ctx, "[data-tarn-download]");
    await settle();
    const button = ctx.root.querySelector("[data-tarn-progress]");
    expect(button.disabled).toBe(true);
    expect(button.textContent).toBe("Mise à jour… 0 %");
    const records = [];
    const observer = new ctx.win.MutationObserver((r) => records.push(...r));
    observer.observe(ctx.root, { subtree: true, childList: true, attributes: true, characterData: true });
    emit("tarn-update-progress", { received: 250, total: 1000 });
    emit("tarn-update-progress", { received: 259, total: 1000 });
    records.push(...observer.takeRecords());
    observer.disconnect();
    expect(ctx.root.querySelector("[data-tarn-progress]")).toBe(button);
    expect(button.textContent).toBe("Mise à jour… 25 %");
    expect(records.every((r) => r.target === button || r.target.parentNode === button)).toBe(true);
    emit("tarn-update-progress", { received: 1000, total: 1000 });
    expect(button.textContent).toBe("Mise à jour… 99 %");
    // The install button does nothing more while it runs, and focus checks wait.
    expect(ctx.root.querySelector("[data-tarn-download]")).toBeNull();
    expect(ctx.state.update.updating).toBe(99);
  });

  test("reports without a total keep 0 %; away from the banner the screen is drawn again", async () => {
    const { ctx, emit } = await start({ latest: () => release("0.3.0"), selfUpdate: () => new Promise(() => {}) });
    click(ctx, "[data-tarn-download]");
    await settle();
    emit("tarn-update-progress", { received: 4096, total: null });
    expect(ctx.root.querySelector("[data-tarn-progress]").textContent).toBe("Mise à jour… 0 %");
    // The main column is replaced by something without the banner (as the sign-in screen does).
    ctx.root.innerHTML = "<p>ailleurs</p>";
    ctx.forgetRender();
    emit("tarn-update-progress", { received: 40, total: 100 });
    expect(ctx.root.querySelector("[data-tarn-progress]").textContent).toBe("Mise à jour… 40 %");
  });

  test("the host answers false: the release's page opens and the install button returns", async () => {
    const { ctx, host } = await start({ latest: () => release("0.3.0"), selfUpdate: () => false });
    click(ctx, "[data-tarn-download]");
    await vi.waitFor(() => expect(host.opened).toEqual(["https://example.com/tarn/"]));
    await vi.waitFor(() => expect(ctx.root.querySelector("[data-tarn-download]")).not.toBeNull());
    expect(ctx.state.update.updating).toBeNull();
    expect(toast(ctx)).toBe("");
  });

  test("the self-update fails: the toast says why and the page opens in the browser", async () => {
    localStorage.setItem("mervanto-tarn-lang", "en");
    const { ctx, host } = await start({
      latest: () => release("0.3.0"),
      selfUpdate: () => Promise.reject("Signature invalide"),
    });
    click(ctx, "[data-tarn-download]");
    await vi.waitFor(() => expect(host.opened).toEqual(["https://example.com/tarn/"]));
    expect(toast(ctx)).toBe(
      "Automatic update failed: the new version opens in your browser, install it by hand. (Signature invalide)",
    );
    await vi.waitFor(() => expect(ctx.root.querySelector("[data-tarn-download]")).not.toBeNull());
  });
});
