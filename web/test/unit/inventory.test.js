import { beforeEach, describe, expect, test } from "vitest";
import { MEMO_KEY, productStatus, readMemo, rescanInventory } from "../../app/model/inventory.js";
import { SimulatedHost } from "../../app/bridge/simulatedHost.js";
import { fixtureCatalog } from "../fixtures/catalog.js";

beforeEach(() => localStorage.clear());

const plugin = (id, stable) => ({ id, name: id, stable: stable ? { version: stable } : undefined });
const app = (id, stable, detect = {}) => ({ id, name: id, category: "app", detect, stable: stable ? { version: stable } : undefined });
const storeApp = (id) => app(id, "1.0.0", { appstore_url: "https://apps.example.com/x" });

describe("productStatus", () => {
  // [product, local entry, appLatest, platform, expected fields]
  test.each([
    ["not installed", plugin("p", "1.0.0"), undefined, {}, "windows", { installed: null, action: "install", latest: "1.0.0" }],
    ["newer stable", plugin("p", "2.0.0"), { version: "1.9.2" }, {}, "windows", { installed: "1.9.2", action: "update" }],
    ["beta installed, stable final", plugin("p", "2.0.0"), { version: "2.0.0-beta3" }, {}, "windows", { action: "update" }],
    ["ahead of stable", plugin("p", "2.0.0"), { version: "2.0.1" }, {}, "windows", { action: "uptodate" }],
    ["unreadable installed", plugin("p", "2.0.0"), { version: "2.0" }, {}, "windows", { installed: "2.0", action: "uptodate" }],
    ["memo version wins", plugin("p", "1.3.0"), { version: "1.3", tarn_version: "1.3.0" }, {}, "windows", { installed: "1.3.0", action: "uptodate" }],
    ["no stable, not installed", plugin("p"), undefined, {}, "windows", { action: "uptodate", target: null, latest: null }],
    ["no stable, installed", plugin("p"), { version: "1.0.0" }, {}, "windows", { action: "uptodate" }],
    ["legacy copy", plugin("p", "1.0.0"), { version: "1.0.0", has_legacy_system_copy: true }, {}, "windows", { legacy: true }],
    ["app detected without version", app("a", "1.0.0"), { version: "0.0.0" }, {}, "windows", { action: "update" }],
    ["store app not installed, latest unknown", storeApp("s"), undefined, {}, "macos", { action: "appstore", latest: null, target: null }],
    ["store app behind the store", storeApp("s"), { version: "1.0.0" }, { s: "1.1.0" }, "macos", { action: "update", latest: "1.1.0" }],
    ["store app current", storeApp("s"), { version: "1.1.0" }, { s: "1.1.0" }, "macos", { action: "uptodate" }],
    ["store page ignored on windows", storeApp("s"), undefined, {}, "windows", { action: "install" }],
  ])("%s", (_, product, entry, appLatest, platform, expected) => {
    const local = entry ? { [product.id]: entry } : {};
    expect(productStatus(product, { local, appLatest }, platform)).toMatchObject(expected);
  });
});

describe("rescanInventory", () => {
  function scanWith(reports, products, detection = {}) {
    const state = { catalog: { products }, local: {}, appLatest: {}, external: {}, loading: false };
    const host = {
      scanned: null,
      detected: [],
      async scan(refs) {
        this.scanned = refs;
        return Object.fromEntries(refs.map(({ id }) => [id, { version: reports[id] ?? null, bundles: [], has_legacy_system_copy: false }]));
      },
      async detectExternal(items) {
        this.detected.push(items);
        if (detection instanceof Error) throw detection;
        return detection;
      },
    };
    return { state, host };
  }

  test.each([
    // memo, host report, installed shown, memo afterwards
    ["same short version", { v: "1.3.0", plist: "1.3" }, "1.3", "1.3.0", { v: "1.3.0", plist: "1.3" }],
    ["replaced behind our back", { v: "1.3.0", plist: "1.3" }, "1.4", "1.4", undefined],
    ["plugin gone", { v: "1.3.0", plist: "1.3" }, null, null, undefined],
    ["recorded without report", { v: "1.3.0", plist: null }, "1.3", "1.3", undefined],
  ])("memo: %s", async (_, entry, report, shown, after) => {
    localStorage.setItem(MEMO_KEY, JSON.stringify({ p: entry }));
    const { state, host } = scanWith({ p: report }, [plugin("p", "1.3.0")]);
    await rescanInventory({ state, host, platform: "windows", render() {} });
    expect(productStatus(plugin("p", "1.3.0"), state, "windows").installed).toBe(shown);
    expect(readMemo().p).toEqual(after);
  });

  test.each(["not json", "[1,2]", "42", "null"])("an unreadable memo %j reads as empty", async (stored) => {
    localStorage.setItem(MEMO_KEY, stored);
    const { state, host } = scanWith({ p: "1.0.0" }, [plugin("p", "1.0.0")]);
    await rescanInventory({ state, host, platform: "windows", render() {} });
    expect(state.local.p.version).toBe("1.0.0");
    expect(state.local.p.tarn_version).toBeUndefined();
  });

  test("scans plugins only and detects apps; an app without version counts as 0.0.0", async () => {
    const products = [
      { ...plugin("p", "1.0.0"), category: undefined },
      app("a", "1.2.0", { name: "App A", win_uninstall_key: "AppA" }),
      app("b", "1.0.0"),
    ];
    const { state, host } = scanWith({}, products, { a: { installed: true, version: null, latest: null } });
    await rescanInventory({ state, host, platform: "windows", render() {} });
    expect(host.scanned).toEqual([{ id: "p", name: "p" }]);
    expect(host.detected[0]).toEqual([
      { id: "a", kind: "app", name: "App A", win_uninstall_key: "AppA", bundle_id: null },
      { id: "b", kind: "app", name: "b", win_uninstall_key: null, bundle_id: null },
    ]);
    expect(state.local.a).toEqual({ version: "0.0.0", bundles: [], has_legacy_system_copy: false });
    expect(state.local.b.version).toBeNull();
    expect(productStatus(products[1], state, "windows").action).toBe("update");
  });

  test("a store app on macOS sends its latest address and records the store version", async () => {
    const store = { ...storeApp("s"), detect: { appstore_url: "https://apps.example.com/s", latest_url: "https://example.com/s.json" } };
    const { state, host } = scanWith({}, [store], { s: { installed: true, version: "1.0.0", latest: "1.2.0" } });
    await rescanInventory({ state, host, platform: "macos", render() {} });
    expect(host.detected[0][0].latest_url).toBe("https://example.com/s.json");
    expect(state.appLatest).toEqual({ s: "1.2.0" });
  });

  test("a failed app detection leaves every app not installed", async () => {
    const { state, host } = scanWith({}, [app("a", "1.0.0")], new Error("réseau"));
    await rescanInventory({ state, host, platform: "windows", render() {} });
    expect(state.local.a.version).toBeNull();
  });

  test("a failed plugin scan fails the operation and keeps the inventory", async () => {
    const { state, host } = scanWith({}, [plugin("p", "1.0.0")]);
    state.local = { p: { version: "0.9.0" } };
    host.scan = async () => {
      throw new Error("Dossier illisible");
    };
    await expect(rescanInventory({ state, host, platform: "windows", render() {} })).rejects.toThrow("Dossier illisible");
    expect(state.local).toEqual({ p: { version: "0.9.0" } });
  });

  test("the simulated host: seven plugins, a legacy copy, the first detected app at 1.0.8", async () => {
    const state = { catalog: fixtureCatalog(), local: {}, appLatest: {}, external: {}, loading: false };
    let rendered = 0;
    await rescanInventory({ state, host: new SimulatedHost(), platform: "windows", render: () => rendered++ });
    const versions = Object.fromEntries(Object.entries(state.local).map(([id, e]) => [id, e.version]));
    expect(versions).toEqual({
      orvane: "2.0.0", tilbec: "1.0.0", mirolane: "1.3.0", stavik: "1.1.0", quentor: "1.0.0",
      "keld-mora": "1.3.0", "keld-sira": "1.2.0", fennick: null, "cindral-app": "1.0.8",
    });
    expect(state.local.mirolane.has_legacy_system_copy).toBe(true);
    expect(state.local.orvane.has_legacy_system_copy).toBe(false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(state.external).toEqual({ pelagio: { installed: true, version: "1.0.8", latest: "1.0.8" } });
    expect(rendered).toBe(1);
  });
  // The answer may come while the main screen is still loading (the catalogue
  // is set, loading not yet cleared): it is kept for the render that ends the
  // loading, instead of leaving the showcase apps "not installed" until the
  // next refresh.
  test.each([
    // loading, catalogue loaded, external afterwards, renders
    ["while loading", true, true, { pelagio: { installed: true } }, 0],
    ["once loaded", false, true, { pelagio: { installed: true } }, 1],
    ["after sign-out", false, false, { old: { installed: true } }, 0],
  ])("the showcase detection answering %s", async (_, loading, loaded, external, renders) => {
    const catalog = { products: [], showcase: [{ id: "pelagio", link: { detect: { kind: "app" } } }] };
    const state = { catalog, local: {}, appLatest: {}, external: { old: { installed: true } }, loading };
    let answer;
    const host = { scan: async () => ({}), detectExternal: () => new Promise((resolve) => (answer = resolve)) };
    let rendered = 0;
    await rescanInventory({ state, host, platform: "windows", render: () => rendered++ });
    if (!loaded) state.catalog = null;
    answer({ pelagio: { installed: true } });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(state.external).toEqual(external);
    expect(rendered).toBe(renders);
  });
});
