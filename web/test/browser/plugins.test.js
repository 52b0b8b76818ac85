// @vitest-environment node
// The plugins view in headless chromium with the simulated host: an install
// with its progress bar, the menu and details, update-all, the narrow layout,
// with screenshots.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { artifactsDir, startDocument, webDir } from "./server.js";

let doc;
let page;
const problems = [];

beforeAll(async () => {
  await mkdir(artifactsDir, { recursive: true });
  doc = await startDocument(path.join(webDir, "test/browser/pluginsHarness.js"));
  page = await doc.browser.newPage();
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("response", (r) => r.status() >= 400 && !r.url().endsWith("/favicon.ico") && problems.push(`${r.status()}: ${r.url()}`));
  page.on("request", (r) => !r.url().startsWith(doc.origin) && problems.push(`outside request: ${r.url()}`));
  await page.goto(doc.origin);
  await page.waitForSelector(".app .side");
  await page.click('.side .nav[data-view="plugins"]');
  await page.waitForSelector(".view-plugins .list");
});

afterAll(async () => {
  await doc?.close();
});

const shot = (name) => page.screenshot({ path: path.join(artifactsDir, name) });
// Each look-up and measure in one step: a progress event may rewrite the
// screen between a handle's look-up and its use.
const box = (selector) => page.evaluate((s) => document.querySelector(s).getBoundingClientRect().toJSON(), selector);
const style = (selector, property) =>
  page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s))[p], [selector, property]);
const rowSel = (id) => `.list [data-row="${id}"]`;

describe("the plugins view in chromium", () => {
  test("the list: four grid columns, versions in the monospaced font, colours of the update kinds", async () => {
    expect(await page.textContent(".view-plugins .head .sub")).toBe("7 installés sur Ce Mac (démo)");
    expect(await page.textContent("#updateAll")).toBe("Tout mettre à jour (3)");
    const columns = await page.$eval(`${rowSel("orvane")} .row-main`, (el) => getComputedStyle(el).gridTemplateColumns.split(" "));
    expect(columns).toHaveLength(4);
    expect(columns[0]).toBe("44px");
    expect(columns[3]).toBe("160px");
    expect(parseFloat(columns[1]) / parseFloat(columns[2])).toBeCloseTo(1.6, 1);
    expect(await page.$eval(`${rowSel("orvane")} .ver .v`, (el) => getComputedStyle(el).fontFamily)).toContain("IBM Plex Mono");
    const colour = (selector) => page.$eval(selector, (el) => getComputedStyle(el).color);
    expect(await colour(`${rowSel("mirolane")} .ver .major`)).toBe("rgb(255, 106, 85)");
    expect(await colour(`${rowSel("orvane")} .ver .up`)).toBe("rgb(124, 199, 232)");
    expect(await colour(`${rowSel("tilbec")} .uptodate`)).toBe("rgb(61, 176, 125)");
    await shot("web-plugins.png");
  });

  test("installing a plugin: the bar fills with the download, then installing, then the toast and the new version", async () => {
    await page.evaluate(() => {
      // Every state of the fennick row's progress block as the screen shows it.
      window.__progress = [];
      window.__cutLabels = [];
      new MutationObserver(() => {
        const block = document.querySelector('[data-row="fennick"] .progress');
        if (!block) return;
        const label = block.querySelector("small");
        if (label.scrollWidth > label.clientWidth) window.__cutLabels.push(label.textContent);
        const entry = [block.querySelector(".bar span").style.width, label.textContent];
        const last = window.__progress.at(-1);
        if (!last || last[0] !== entry[0] || last[1] !== entry[1]) window.__progress.push(entry);
      }).observe(document.getElementById("root"), { childList: true, subtree: true, attributes: true, characterData: true });
    });
    await page.click(`${rowSel("fennick")} [data-act="install"]`);
    await page.waitForFunction(() => /Téléchargement [1-9]\d? %/.test(document.querySelector('[data-row="fennick"] .progress small')?.textContent ?? ""));
    expect(await page.evaluate((s) => document.querySelector(s).getAttribute("role"), `${rowSel("fennick")} .progress`)).toBe("status");
    expect((await box(`${rowSel("fennick")} .progress .bar`)).height).toBe(6);
    expect(await style(`${rowSel("fennick")} .progress .bar span`, "transitionDuration")).toBe("0.12s");
    await shot("web-plugins-installing.png");
    // A second click on the same row finds no button: the progress block replaced it.
    expect(await page.$(`${rowSel("fennick")} [data-act]`)).toBeNull();
    await page.waitForFunction(() => document.getElementById("toast").textContent === "Fennick 1.0.0 est installé");
    expect(await page.isVisible("#toast")).toBe(true);
    await page.waitForSelector(`${rowSel("fennick")} .uptodate`);
    expect(await page.textContent(`${rowSel("fennick")} .ver small`)).toBe("dernière version");
    expect(await page.textContent(".view-plugins .head .sub")).toBe("8 installés sur Ce Mac (démo)");

    const progress = await page.evaluate(() => window.__progress);
    expect(progress[0]).toEqual(["0%", "Préparation…"]);
    expect(progress.at(-1)).toEqual(["98%", "Installation…"]);
    const downloads = progress.filter(([, label]) => label.startsWith("Téléchargement"));
    expect(downloads.length).toBeGreaterThan(5);
    const widths = downloads.map(([w]) => parseFloat(w));
    expect(widths).toEqual([...widths].sort((a, b) => a - b));
    expect(Math.max(...widths)).toBeLessThanOrEqual(95);
    expect(await page.evaluate(() => window.__cutLabels)).toEqual([]);
    expect(await page.evaluate(() => window.__service.installs)).toEqual([["fennick", "stable", "install"]]);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("tarn-installed")))).toEqual({
      fennick: { v: "1.0.0", plist: "1.0.0" },
    });
    await shot("web-plugins-installed.png");
  });

  test("the more menu opens under the row's right edge above the next rows; details unfold with the picture", async () => {
    await page.click(`${rowSel("mirolane")} .more`);
    const menu = await box(`${rowSel("mirolane")} .menu`);
    const act = await box(`${rowSel("mirolane")} .act`);
    const next = await box(rowSel("stavik"));
    expect(menu.width).toBeGreaterThanOrEqual(230);
    expect(Math.abs(menu.right - act.right)).toBeLessThan(2);
    expect(menu.bottom).toBeGreaterThan(next.top); // it overlaps the next row…
    const onTop = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest(".menu") != null, {
      x: menu.left + 20,
      y: menu.bottom - 10,
    });
    expect(onTop).toBe(true); // …and is drawn above it
    expect(await page.$$eval(`${rowSel("mirolane")} .menu [data-menu]`, (els) => els.map((e) => e.textContent))).toEqual([
      "Réinstaller", "Nouveautés", "Supprimer l'ancienne installation", "Désinstaller",
    ]);
    await shot("web-plugins-menu.png");
    await page.click(`${rowSel("mirolane")} [data-menu="notes"]`);
    expect(await page.$(".menu")).toBeNull();
    expect(await page.textContent(`${rowSel("mirolane")} .notes h4`)).toBe("Nouveautés 2.0.0");
    // With the notice and the details below, the menu still opens right under the button.
    await page.click(`${rowSel("mirolane")} .more`);
    const reopened = await box(`${rowSel("mirolane")} .menu`);
    const button = await box(`${rowSel("mirolane")} .more`);
    expect(reopened.top - button.bottom).toBeGreaterThanOrEqual(0);
    expect(reopened.top - button.bottom).toBeLessThan(24);
    await page.click(".view-plugins h1");
    expect(await page.$(".menu")).toBeNull();
    const legacy = await box(`${rowSel("mirolane")} .legacy`);
    const who = await box(`${rowSel("mirolane")} .who`);
    expect(Math.round(legacy.left - who.left)).toBe(0);

    await page.click(`${rowSel("fennick")} .who`);
    await page.waitForFunction(() => document.querySelector('[data-row="fennick"] .about img')?.naturalWidth > 0);
    expect(await page.getAttribute(`${rowSel("fennick")} .about img`, "src")).toBe("assets/icons/fennick.svg?lang=fr");
    expect(await page.getAttribute(`${rowSel("fennick")} .who`, "aria-expanded")).toBe("true");
    await page.$eval(rowSel("fennick"), (el) => el.scrollIntoView());
    await shot("web-plugins-details.png");

    await page.click(`${rowSel("fennick")} .about-shot`);
    await page.waitForFunction(() => document.querySelector(".lightbox img")?.naturalWidth > 0);
    const layer = await box(".lightbox");
    expect([layer.width, layer.height]).toEqual([1180, 760]);
    expect((await box(".lightbox img")).height).toBeGreaterThan(400);
    expect(await page.evaluate(() => document.activeElement?.className)).toBe("lightbox-close");
    await shot("web-plugins-zoom.png");
    await page.keyboard.press("Escape");
    expect(await page.$(".lightbox")).toBeNull();
  });

  test("update all: the three plugins one after the other, then all up to date", async () => {
    await page.click('[data-filter="updates"]');
    expect(await page.$$eval(".list [data-row]", (els) => els.map((e) => e.dataset.row))).toEqual(["orvane", "mirolane", "keld-sira"]);
    // Clicked twice: one pass all the same, one product at a time.
    await page.dblclick("#updateAll");
    let most = 0;
    await page.waitForFunction(() => document.querySelectorAll(".progress").length > 0);
    while ((await page.textContent("#updateAll")) !== "Tout est à jour") {
      most = Math.max(most, await page.$$eval(".progress", (els) => els.length));
      await page.waitForTimeout(40);
    }
    expect(most).toBe(1);
    expect(await page.textContent(".empty")).toBe("Rien ici pour le moment.");
    expect(await page.isDisabled("#updateAll")).toBe(true);
    const installs = await page.evaluate(() => window.__service.installs.slice(1));
    expect(installs).toEqual([
      ["orvane", "stable", "update"],
      ["mirolane", "stable", "update"],
      ["keld-sira", "stable", "update"],
    ]);
    await page.click('[data-filter="all"]');
  });

  test("at 860 px or less the version cell is hidden and the actions keep their place", async () => {
    await page.setViewportSize({ width: 820, height: 640 });
    expect(await page.$eval(`${rowSel("orvane")} .ver`, (el) => getComputedStyle(el).display)).toBe("none");
    const act = await box(`${rowSel("orvane")} .act`);
    const list = await box(".list");
    expect(act.right).toBeLessThanOrEqual(list.right);
    expect(act.width).toBeGreaterThanOrEqual(150);
    await shot("web-plugins-narrow.png");
    await page.setViewportSize({ width: 1180, height: 760 });
  });

  test("light appearance", async () => {
    await page.click('.side .nav[data-view="settings"]');
    await page.click('[data-theme-pick="light"]');
    await page.click('.side .nav[data-view="plugins"]');
    expect(await page.$eval(".list", (el) => getComputedStyle(el).backgroundColor)).toBe("rgb(255, 251, 240)");
    await shot("web-plugins-light.png");
  });

  test("nothing went wrong: no script error, every request served by our own files", () => {
    expect(problems).toEqual([]);
  });
});
