// The HostBridge against the host's own glue script (host/core/bridge_script.js),
// loaded into a page of the program's scheme. The native side of the message
// channel is played by `answer` below.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { JSDOM } from "jsdom";
import { programWindow } from "../fixtures/hostGlue.js";
import { HostBridge } from "../../app/bridge/hostBridge.js";
import { SimulatedHost } from "../../app/bridge/simulatedHost.js";
import { chooseHost } from "../../app/bridge/index.js";
import { AppError } from "../../app/model/appError.js";
import { programVersion } from "../../scripts/version.mjs";

describe("HostBridge over the host's command bridge", () => {
  test("the bridge is chosen when the glue is present, the simulation otherwise", () => {
    const { win } = programWindow(() => null);
    expect(win.tarnHost).toBeTruthy();
    expect(chooseHost(win)).toBeInstanceOf(HostBridge);
    expect(chooseHost(win).simulated).toBe(false);
    expect(chooseHost(new JSDOM("").window)).toBeInstanceOf(SimulatedHost);
  });

  test.each([
    ["machineInfo", [], "machine_info", {}],
    ["scan", [[{ id: "orvane", name: "Orvane" }]], "scan_installed", { products: [{ id: "orvane", name: "Orvane" }] }],
    ["detectExternal", [[{ id: "a", kind: "app", name: "A" }]], "detect_external", { items: [{ id: "a", kind: "app", name: "A" }] }],
    ["uninstall", ["orvane", "Orvane"], "uninstall_product", { productId: "orvane", name: "Orvane" }],
    ["openApp", ["Cindral", "CindralKey", undefined], "open_external_app", { name: "Cindral", winUninstallKey: "CindralKey", bundleId: null }],
    ["removeLegacy", ["Mirolane"], "remove_legacy_copy", { name: "Mirolane" }],
    ["latestRelease", [], "tarn_latest", {}],
    ["installLocation", [], "install_location", {}],
    ["chooseVst3Folder", [true], "choose_vst3_folder", { reset: true }],
    ["chooseVst3Folder", [false, true], "choose_vst3_folder", { reset: false, system: true }],
    ["setTrayLanguage", ["en"], "set_tray_language", { lang: "en" }],
  ])("%s invokes %s", async (operation, args, command, sentArgs) => {
    const { win, sent } = programWindow(() => ({ answered: command }));
    await new HostBridge(win)[operation](...args);
    expect(sent).toEqual([{ kind: "invoke", command, args: sentArgs }]);
  });

  test("a host failure becomes an AppError with the host's text and code error", async () => {
    const { win } = programWindow(() => {
      throw "Le fichier téléchargé est abîmé (empreinte différente). Réessaie.";
    });
    const failure = await new HostBridge(win).scan([]).catch((e) => e);
    expect(failure).toBeInstanceOf(AppError);
    expect(failure.code).toBe("error");
    expect(failure.message).toBe("Le fichier téléchargé est abîmé (empreinte différente). Réessaie.");
  });

  test("setTrayLanguage swallows failures", async () => {
    const { win } = programWindow(() => {
      throw "pas de tray";
    });
    await expect(new HostBridge(win).setTrayLanguage("fr")).resolves.toBeUndefined();
  });

  test("two installs together: each sees only its own progress, and listeners end with the command", async () => {
    let finish = {};
    const { win, sent, emit } = programWindow(
      (m) => new Promise((resolve, reject) => (finish[m.args.args.product_id] = { resolve, reject })),
    );
    const bridge = new HostBridge(win);
    const seen = { a: [], b: [] };
    const descriptor = (id) => ({ product_id: id, url: `https://dl.example.com/${id}.zip`, sha256: "ab", size_bytes: 10, version: "1.0.0" });
    const a = bridge.install(descriptor("a"), "Plugin A", (p) => seen.a.push(p.received));
    const b = bridge.install(descriptor("b"), "App B", (p) => seen.b.push(p.received), "installer").catch((e) => e);
    await vi.waitFor(() => expect(Object.keys(finish)).toEqual(["a", "b"]));

    emit("install-progress", { product_id: "a", phase: "download", received: 1, total: 10 });
    emit("install-progress", { product_id: "b", phase: "download", received: 2, total: 10 });
    emit("install-progress", { product_id: "a", phase: "install", received: 10, total: 10 });
    finish.b.reject("Téléchargement refusé (HTTP 403). Le lien a peut-être expiré : réessaie.");
    const failure = await b;
    emit("install-progress", { product_id: "b", phase: "download", received: 9, total: 10 });
    finish.a.resolve({ version: "1.0.0" });
    await a;
    emit("install-progress", { product_id: "a", phase: "download", received: 7, total: 10 });

    expect(seen).toEqual({ a: [1, 10], b: [2] });
    expect(failure).toBeInstanceOf(AppError);
    expect(failure.message).toMatch(/^Téléchargement refusé/);
    expect(sent[0].args).toEqual({ args: { ...descriptor("a"), name: "Plugin A" } });
    expect(sent[1].args.args.kind).toBe("installer");
  });

  test("selfUpdate reports received and total while it runs and returns the host's answer", async () => {
    let finish;
    const { win, emit } = programWindow(() => new Promise((resolve) => (finish = resolve)));
    const reports = [];
    const run = new HostBridge(win).selfUpdate((received, total) => reports.push([received, total]));
    await vi.waitFor(() => expect(finish).toBeTypeOf("function"));
    emit("tarn-update-progress", { received: 5, total: null });
    finish(false);
    await expect(run).resolves.toBe(false);
    emit("tarn-update-progress", { received: 6, total: 10 });
    expect(reports).toEqual([[5, null]]);
  });

  test("deep links: the start-up links first, in order, then each later one", async () => {
    const { win, emit } = programWindow((m) => (m.kind === "startup_links" ? ["mervantotarn://auth?code=1", "mervantotarn://reset"] : null));
    const links = [];
    await new HostBridge(win).onDeepLink((url) => links.push(url));
    emit("deep-link", ["mervantotarn://confirmed"]);
    expect(links).toEqual(["mervantotarn://auth?code=1", "mervantotarn://reset", "mervantotarn://confirmed"]);
  });

  test("a failure to read the start-up links still lets later links arrive", async () => {
    const { win, emit } = programWindow(() => {
      throw "indisponible";
    });
    const links = [];
    await new HostBridge(win).onDeepLink((url) => links.push(url));
    emit("deep-link", ["mervantotarn://auth?code=2"]);
    expect(links).toEqual(["mervantotarn://auth?code=2"]);
  });

  test("tray choices reach one subscription for the life of the document", async () => {
    const { win, emit } = programWindow(() => null);
    const bridge = new HostBridge(win);
    const choices = [];
    await bridge.onTray((c) => choices.push(c));
    await bridge.onTray((c) => choices.push(`again ${c}`));
    emit("tray", "settings");
    emit("tray", "updates");
    expect(choices).toEqual(["settings", "updates"]);
  });

  test("appVersion and openUrl use the window shell's facilities", async () => {
    const { win, sent } = programWindow(() => null);
    const bridge = new HostBridge(win);
    expect(await bridge.appVersion()).toBe("0.2.46");
    await bridge.openUrl("https://example.com/tarn/");
    expect(sent).toEqual([{ kind: "open_url", url: "https://example.com/tarn/" }]);
  });
});

describe("SimulatedHost", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("a 14 MB install reports fourteen download steps 90 ms apart, then installing for 400 ms", async () => {
    const host = new SimulatedHost();
    const reports = [];
    const size = 14_000_000;
    const done = host.install({ product_id: "fennick", size_bytes: size, version: "1.0.0" }, "Fennick", (p) =>
      reports.push({ ...p, at: Date.now() }),
    );
    const start = Date.now();
    await vi.advanceTimersByTimeAsync(14 * 90 + 399);
    expect((await host.scan([{ id: "fennick" }])).fennick.version).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    const downloads = reports.filter((r) => r.phase === "download");
    expect(downloads.map((r) => r.received)).toEqual(Array.from({ length: 14 }, (_, i) => i * 1_000_000));
    expect(downloads.map((r) => r.at - start)).toEqual(Array.from({ length: 14 }, (_, i) => i * 90));
    expect(reports.at(-1)).toMatchObject({ product_id: "fennick", phase: "install", received: size, total: size, at: start + 1260 });
    expect((await host.scan([{ id: "fennick" }])).fennick.version).toBe("1.0.0");
  });

  test.each([1, 13, 15, 1_000_003])("a size of %i gives exactly fourteen download steps", async (size) => {
    const host = new SimulatedHost();
    const phases = [];
    const done = host.install({ product_id: "x", size_bytes: size, version: "1.0.0" }, "X", (p) => phases.push(p.phase));
    await vi.runAllTimersAsync();
    await done;
    expect(phases.filter((p) => p === "download")).toHaveLength(14);
  });

  test("a size of 0 gives only the install report", async () => {
    const host = new SimulatedHost();
    const reports = [];
    const done = host.install({ product_id: "x", size_bytes: 0, version: "2.0.0" }, "X", (p) => reports.push(p));
    await vi.runAllTimersAsync();
    await done;
    expect(reports).toEqual([{ product_id: "x", phase: "install", received: 0, total: 0 }]);
  });

  test("answers of the simulation", async () => {
    const host = new SimulatedHost();
    expect(host.simulated).toBe(true);
    const version = programVersion();
    expect(await host.machineInfo()).toEqual({ name: "Ce Mac (démo)", os: "navigateur", app_version: version });
    expect(await host.appVersion()).toBe(version);
    expect(await host.selfUpdate()).toBe(false);
    const release = await host.latestRelease();
    expect(release).toMatchObject({ version, notes: { fr: [], en: [] } });
    expect(release.url).toMatch(/\/tarn\/$/);
    expect(await host.detectExternal([{ id: "a" }, { id: "b" }])).toEqual({ a: { installed: true, version: "1.0.8", latest: "1.0.8" } });
    expect(await host.installLocation()).toEqual({
      platform: "macos", vst3: "~/Library/Audio/Plug-Ins/VST3", au: "~/Library/Audio/Plug-Ins/Components", custom: false,
    });
    const scan = await host.scan([{ id: "mirolane" }, { id: "orvane" }, { id: "nope" }]);
    expect(scan).toEqual({
      mirolane: { version: "1.3.0", bundles: [], has_legacy_system_copy: true },
      orvane: { version: "2.0.0", bundles: [], has_legacy_system_copy: false },
      nope: { version: null, bundles: [], has_legacy_system_copy: false },
    });
    await host.uninstall("mirolane");
    expect((await host.scan([{ id: "mirolane" }])).mirolane).toEqual({ version: null, bundles: [], has_legacy_system_copy: false });
  });
});
