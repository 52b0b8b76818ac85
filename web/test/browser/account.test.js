// @vitest-environment node
// The betas, settings and account views and the program-update banner in
// chromium against the local service, which publishes a newer program version.
// Screenshots of the banner land in test/artifacts/ beside those of every view.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { artifactsDir, signedInPage } from "./server.js";

let page;
let started;

beforeAll(async () => {
  await mkdir(artifactsDir, { recursive: true });
  started = await signedInPage({ serviceArgs: ["--program-version", "0.2.47"], entry: "accountHarness.js", lang: "fr" });
  ({ page } = started);
});

afterAll(async () => {
  await started?.close();
});

const toast = () => page.textContent("#toast");
const nav = (view) => page.click(`.nav[data-view="${view}"]`);

describe("in chromium against the local service", () => {
  test("the update banner, \"Plus tard\", and a manual check that brings it back", async () => {
    await page.waitForSelector(".app-update");
    expect(await page.textContent(".app-update h3")).toBe("Mervanto Tarn 0.2.47 est disponible");
    expect(await page.textContent(".app-update p")).toMatch(/^Tu as la version 0\.2\.46\./);
    await page.click("[data-tarn-later]");
    expect(await page.$(".app-update")).toBeNull();
    await nav("settings");
    expect(await page.textContent(".set-app p")).toMatch(/^Version 0\.2\.46\./);
    await page.click("[data-tarn-check]");
    await page.waitForSelector(".app-update");
    // The banner sits first in the main column, over the settings.
    expect(await page.$eval(".main", (main) => main.firstElementChild.className)).toBe("app-update");
  });

  test("beta on, the betas view, install the beta, back to stable, then the journal", async () => {
    await nav("settings");
    expect(await page.$('.nav[data-view="beta"]')).toBeNull();
    expect(await page.getAttribute("#betaSwitch", "aria-checked")).toBe("false");
    await page.click("#betaSwitch");
    await page.waitForSelector('#betaSwitch[aria-checked="true"]');
    expect(await toast()).toBe("Programme bêta activé : onglet « Bêtas » ajouté");

    await nav("beta");
    const install = '[data-act="install"][data-id="orvane"][data-ch="beta"]';
    await page.click(install);
    await page.waitForSelector('.row[data-row="orvane"] .progress');
    const back = '[data-act="reinstall"][data-id="orvane"][data-ch="stable"]';
    await page.waitForSelector(back, { timeout: 15000 });
    expect(await page.textContent('.row[data-row="orvane"] .ver small')).toBe("installée");
    expect(await toast()).toBe("Orvane 2.2.0-beta.1 est installé");

    await page.click(back);
    await page.waitForSelector(install, { timeout: 15000 });
    expect(await toast()).toBe("Orvane 2.1.0 est installé");

    // The service wrote both, newest first, with this computer's name.
    await nav("account");
    await page.waitForSelector(".journal li");
    const lines = await page.$$eval(".journal li", (items) => items.slice(0, 2).map((li) => li.textContent));
    expect(lines[0]).toMatch(/^Orvane 2\.1\.0 réinstallé · Ce Mac \(démo\) · \d+ \S+$/);
    expect(lines[1]).toMatch(/^Orvane 2\.2\.0-beta\.1 installé · Ce Mac \(démo\) · /);
    // The demo history: a product gone from the catalogue shows its id, a showcase entry its name.
    const all = await page.$$eval(".journal li", (items) => items.map((li) => li.textContent));
    expect(all.some((l) => l.startsWith("lumen 0.8.2 désinstallé · Portable"))).toBe(true);
    expect(all.some((l) => /^Quillon 1\.0\.0 installé · \d/.test(l))).toBe(true);
    // The box scrolls by itself.
    const box = await page.$eval(".journal", (el) => [el.clientHeight, el.scrollHeight]);
    expect(box[0]).toBeLessThanOrEqual(236);
    expect(box[1]).toBeGreaterThan(box[0]);
  });

  test("screenshots of the banner at both sizes, both themes, both languages", async () => {
    await page.evaluate(() => {
      window.__tarn.state.update.dismissed = "";
      window.__tarn.render();
    });
    for (const [width, height] of [
      [1100, 740],
      [800, 600],
    ]) {
      await page.setViewportSize({ width, height });
      for (const theme of ["dark", "light"]) {
        await page.emulateMedia({ colorScheme: theme });
        for (const lang of ["fr", "en"]) {
          await nav("settings");
          await page.click(`[data-lang="${lang}"]`);
          await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
          await page.waitForSelector(".app-update");
          // Nothing of the banner reaches past the main column.
          const overflow = await page.$eval(".main", (main) => main.scrollWidth - main.clientWidth);
          expect(overflow).toBe(0);
          await page.screenshot({ path: path.join(artifactsDir, `update-banner-${width}x${height}-${theme}-${lang}.png`) });
        }
      }
    }
    await page.click('[data-lang="fr"]');
    await page.setViewportSize({ width: 1180, height: 760 });
    await page.emulateMedia({ colorScheme: "dark" });
  }, 120000);

  test("signing out from the account view; a journal that comes after is not the next account's", async () => {
    // The journal the view asks for is held until the account has signed out.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let asked = 0;
    await page.route("**/functions/v1/tarn-account", async (route) => {
      if (!route.request().postData()?.includes('"journal"')) return route.continue();
      asked += 1;
      if (asked === 1) await held;
      return route.continue();
    });
    await nav("account");
    await page.click("#logout");
    await page.waitForSelector("#loginForm");
    expect(await page.evaluate(() => window.__tarn.state.catalog)).toBeNull();
    const late = page.waitForResponse((r) => r.url().includes("/functions/v1/tarn-account"));
    release();
    await late;
    await page.waitForTimeout(100);
    expect(await page.evaluate(() => window.__tarn.state.journal)).toBeNull();
    // Another account of the demo data signs in on the same view: its own journal.
    await page.fill("#email", "beta@mervanto.test");
    await page.fill("#password", "tarn-beta-2026");
    await page.click("#loginSubmit");
    await page.waitForSelector(".app .side");
    await page.waitForFunction(() => window.__tarn.state.journal !== null && !window.__tarn.state.journalPending);
    expect(asked).toBe(2);
    const lines = await page.$$eval(".journal li", (items) => items.map((li) => li.textContent));
    expect(lines.filter((l) => l.startsWith("Quillon 1.0.0"))).toEqual([]);
    await page.unroute("**/functions/v1/tarn-account");
    // A catalogue asked for on coming back to the window and answered after
    // the sign-out is dropped as well.
    let releaseCatalog, catalogAsked;
    const heldCatalog = new Promise((resolve) => (releaseCatalog = resolve));
    const catalogSeen = new Promise((resolve) => (catalogAsked = resolve));
    await page.route("**/functions/v1/tarn-catalog", async (route) => {
      // Answered by the service at once, handed to the page only later.
      const response = await route.fetch();
      catalogAsked();
      await heldCatalog;
      return route.fulfill({ response });
    });
    await page.evaluate(() => {
      window.__tarn.state.lastFocusRefresh = -Infinity;
      window.dispatchEvent(new Event("focus"));
    });
    await catalogSeen;
    await page.click("#logout");
    await page.waitForSelector("#loginForm");
    const banners = page.waitForResponse((r) => r.url().includes("/rest/v1/tarn_banners"));
    releaseCatalog();
    expect((await banners).ok()).toBe(true);
    await page.waitForTimeout(100);
    expect(await page.evaluate(() => window.__tarn.state.catalog)).toBeNull();
    await page.unroute("**/functions/v1/tarn-catalog");
    // The session is gone from the store: a reload stays signed out.
    await page.reload();
    await page.waitForSelector("#loginForm");
    expect(started.problems).toEqual([]);
  });
});
