// @vitest-environment node
// Accessibility of every view and dialog, checked by axe-core in headless
// chromium, in both appearances and both languages: no serious or critical
// violation. And the keyboard alone reaches the screen's actions.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { startDocument, webDir } from "./server.js";

const require = createRequire(import.meta.url);
let axeSource;
let doc;
let page;

beforeAll(async () => {
  axeSource = await readFile(require.resolve("axe-core/axe.min.js"), "utf8");
  doc = await startDocument(path.join(webDir, "test/browser/pluginsHarness.js"));
  page = await doc.browser.newPage();
});

afterAll(async () => {
  await doc?.close();
});

// The serious and critical findings of axe on the whole document, one line each.
async function violations() {
  // Evaluated through the debugging protocol, which the page's policy does not cover.
  await page.evaluate(`if (!window.axe) { ${axeSource} }`);
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => `${n.target.join(" ")}: ${n.failureSummary.split("\n").slice(1).join(" ")}`),
    }));
  });
  return found.filter((v) => v.impact === "serious" || v.impact === "critical");
}

const VIEWS = ["home", "plugins", "apps", "tools", "ecosystem", "news", "beta", "settings", "account"];

// Each state is reached from the main screen and undone after its check.
const DIALOGS = [
  ["the bell's drop-down", () => page.click("#bell"), () => page.click(".main")],
  [
    "a more menu",
    async () => {
      await page.click('.side .nav[data-view="plugins"]');
      await page.click('[data-row="mirolane"] .more');
    },
    () => page.keyboard.press("Escape"),
  ],
  [
    "a details panel and the picture viewer",
    async () => {
      await page.click('.side .nav[data-view="plugins"]');
      await page.click('[data-row="fennick"] .who');
      await page.click('[data-row="fennick"] [data-zoom]');
      await page.waitForFunction(() => document.querySelector(".lightbox img")?.naturalWidth > 0);
    },
    async () => {
      await page.keyboard.press("Escape");
      await page.click('[data-row="fennick"] .who');
    },
  ],
];

async function open(query, lang, theme) {
  await page.goto(`${doc.origin}/${query}`);
  await page.evaluate(
    ([l, t]) => {
      localStorage.setItem("mervanto-tarn-lang", l);
      localStorage.setItem("mervanto-tarn-theme", t);
    },
    [lang, theme],
  );
  await page.goto(`${doc.origin}/${query}`);
}

const COMBINATIONS = [
  ["fr", "dark"],
  ["fr", "light"],
  ["en", "dark"],
  ["en", "light"],
];

describe("axe finds no serious or critical violation", () => {
  test.each(COMBINATIONS)("the main screen's views and dialogs, %s, %s", { timeout: 120000 }, async (lang, theme) => {
    await open("", lang, theme);
    await page.waitForSelector(".app .side");
    expect(await page.getAttribute("html", "data-theme")).toBe(theme);
    const report = {};
    for (const view of VIEWS) {
      await page.click(`.side .nav[data-view="${view}"]`);
      report[view] = await violations();
    }
    for (const [name, enter, leave] of DIALOGS) {
      await enter();
      report[name] = await violations();
      await leave();
    }
    expect(report).toEqual(Object.fromEntries(Object.keys(report).map((k) => [k, []])));
  });

  test.each(COMBINATIONS)("the sign-in screen in its three modes, %s, %s", async (lang, theme) => {
    await open("?signedOut=1", lang, theme);
    await page.waitForSelector("#loginForm");
    const report = { signin: await violations() };
    await page.click('[data-mode="signup"]');
    report.signup = await violations();
    await page.click('[data-mode="signin"]');
    await page.click('[data-mode="reset"]');
    report.reset = await violations();
    // A message in place.
    await page.click("#loginSubmit");
    report.message = await violations();
    expect(report).toEqual({ signin: [], signup: [], reset: [], message: [] });
  });
});

describe("the keyboard alone", () => {
  test("Tab reaches every control of the main screen, in the order of the screen", async () => {
    await open("", "fr", "dark");
    await page.waitForSelector(".app .side");
    await page.click('.side .nav[data-view="plugins"]');
    // One full round of Tab, which passes through the document between rounds.
    const reached = [];
    for (let i = 0; i < 200; i++) {
      await page.keyboard.press("Tab");
      const at = await page.evaluate(() => {
        const el = document.activeElement;
        if (!el || el === document.body) return null;
        const box = el.getBoundingClientRect();
        return { key: el.outerHTML.slice(0, 120), visible: box.width > 0 && box.height > 0 };
      });
      if (!at) continue;
      if (reached.length && reached[0].key === at.key) break;
      reached.push(at);
    }
    const controls = await page.evaluate(() =>
      [...document.querySelectorAll("button:not([disabled]), a[href], [tabindex='0'], input, select, textarea")]
        .filter((el) => el.getBoundingClientRect().width > 0)
        .map((el) => el.outerHTML.slice(0, 120)),
    );
    const first = reached.findIndex((r) => r.key === controls[0]);
    expect(first).toBeGreaterThanOrEqual(0);
    reached.push(...reached.splice(0, first));
    expect(reached.every((r) => r.visible)).toBe(true);
    expect(reached.map((r) => r.key)).toEqual(controls);
  });
});
